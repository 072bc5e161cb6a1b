/*
 * Parses Set-Cookie header values into ProbeCookie records and turns cookie dates into Unix
 * seconds. DateCursor walks one date text from left to right, and each format reader chains its
 * matchers with &&, so the first mismatch abandons that format. parseCookieDate tries the spaced
 * RFC form, then the dashed one, then the asctime form, and validates the first one that reads
 * fully. parseSetCookie takes the name and value from the first segment and folds each later
 * attribute into the record; a repeated attribute replaces the earlier one.
 */
#include "net/cookies.hpp"

#include <array>
#include <charconv>
#include <limits>

#include "common/text.hpp"
#include "common/time.hpp"

namespace qaymora::net {

namespace {

// A cursor over one date text; every reader consumes on success and leaves the position
// unspecified on failure (the caller gives up).
class DateCursor {
 public:
  explicit DateCursor(std::string_view text) : text_(text) {}

  bool atEnd() const { return pos_ == text_.size(); }

  bool literal(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // A space in a format matches one or more blanks.
  bool spaces() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t'))
      ++pos_;
    return pos_ > start;
  }

  bool word(std::string_view expected) {
    // Checking the remaining length first keeps substr inside the text.
    if (text_.size() - pos_ < expected.size()) return false;
    if (!equalsIgnoreAsciiCase(text_.substr(pos_, expected.size()), expected)) return false;
    pos_ += expected.size();
    return true;
  }

  // Between minDigits and maxDigits decimal digits.
  bool number(int minDigits, int maxDigits, int& out) {
    int n = 0, value = 0;
    // Reading stops at maxDigits, so number(1, 2) on "123" takes 12 and leaves 3 for the next
    // matcher.
    while (n < maxDigits && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
      ++n;
    }
    if (n < minDigits) return false;
    out = value;
    return true;
  }

  // An abbreviated or full English name from `names` (case-insensitive); its index.
  template <std::size_t N>
  bool name(const std::array<std::string_view, N>& full, int& index) {
    // Full names are tried before three-letter forms; otherwise "Monday" would match "Mon" and
    // leave "day" for the next matcher, which then fails.
    for (std::size_t i = 0; i < N; ++i) {
      if (word(full[i])) {
        index = static_cast<int>(i);
        return true;
      }
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (word(full[i].substr(0, 3))) {
        index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

constexpr std::array<std::string_view, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

struct DateParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

bool readClock(DateCursor& c, DateParts& d) {
  return c.number(1, 2, d.hour) && c.literal(':') && c.number(1, 2, d.minute) && c.literal(':') &&
         c.number(1, 2, d.second);
}

// "%a, %d %b %Y %H:%M:%S GMT" (separator ' ') and "%a, %d-%b-%Y %H:%M:%S GMT" (separator '-').
bool readRfcForm(std::string_view text, char separator, DateParts& d) {
  DateCursor c(text);
  int weekday = 0;
  // In the spaced form any run of blanks separates day, month and year; in the dashed form exactly
  // one dash does.
  auto sep = [&] { return separator == ' ' ? c.spaces() : c.literal(separator); };
  if (!(c.name(kDays, weekday) && c.literal(',') && c.spaces() && c.number(1, 2, d.day) && sep() &&
        c.name(kMonths, d.month) && sep() && c.number(4, 4, d.year) && c.spaces() &&
        readClock(c, d) && c.spaces() && c.word("GMT"))) {
    return false;
  }
  // name gives a zero-based index, so January becomes 1; atEnd then rejects anything after GMT.
  d.month += 1;
  return c.atEnd();
}

// "%a %b %d %H:%M:%S %Y", the form of asctime.
bool readAsctimeForm(std::string_view text, DateParts& d) {
  DateCursor c(text);
  int weekday = 0;
  if (!(c.name(kDays, weekday) && c.spaces() && c.name(kMonths, d.month) && c.spaces() &&
        c.number(1, 2, d.day) && c.spaces() && readClock(c, d) && c.spaces() &&
        c.number(4, 4, d.year))) {
    return false;
  }
  d.month += 1;
  return c.atEnd();
}

std::optional<std::int64_t> toUnix(const DateParts& d) {
  static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // kMonthDays allows February 29 so that the leap rule below can decide it. "30 Feb" fails here,
  // and "29 Feb 2023" fails below.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > kMonthDays[d.month - 1]) {
    return std::nullopt;
  }
  // Under this rule 2000 is a leap year and 1900 is not.
  bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  if (d.month == 2 && d.day == 29 && !leap) return std::nullopt;
  if (d.hour > 23 || d.minute > 59 || d.second > 59) return std::nullopt;
  // The day count from daysFromCivil times 86400, plus the clock's seconds. A second value above
  // 59 was refused above, so a leap second fails.
  return daysFromCivil(d.year, static_cast<unsigned>(d.month), static_cast<unsigned>(d.day)) *
             86400 +
         d.hour * 3600 + d.minute * 60 + d.second;
}

std::optional<std::int64_t> parseSignedInteger(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  // Parsing the magnitude as unsigned and applying the sign afterwards lets
  // "-9223372036854775808", one past the positive maximum, map to the int64 minimum. A leftover
  // character or an overflow gives nullopt.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace

std::optional<std::int64_t> parseCookieDate(std::string_view text) {
  DateParts d;
  // d is cleared between tries because a failed reader may already have filled some fields.
  if (readRfcForm(text, ' ', d)) return toUnix(d);
  d = {};
  if (readRfcForm(text, '-', d)) return toUnix(d);
  d = {};
  if (readAsctimeForm(text, d)) return toUnix(d);
  return std::nullopt;
}

std::optional<records::ProbeCookie> parseSetCookie(std::string_view header) {
  std::size_t semi = header.find(';');
  std::string_view first = header.substr(0, semi);
  std::size_t eq = first.find('=');
  // A first segment without '=', or with an empty name, rejects the whole header; an empty value
  // is allowed.
  if (eq == std::string_view::npos) return std::nullopt;
  records::ProbeCookie cookie;
  cookie.name = trim(first.substr(0, eq));
  if (cookie.name.empty()) return std::nullopt;
  cookie.value = trim(first.substr(eq + 1));

  std::string_view rest =
      semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
  while (!rest.empty()) {
    std::size_t next = rest.find(';');
    std::string part = trim(rest.substr(0, next));
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    if (part.empty()) continue;
    std::size_t peq = part.find('=');
    std::string key = asciiLower(trim(std::string_view(part).substr(0, peq)));
    std::optional<std::string> value;
    if (peq != std::string::npos) value = trim(std::string_view(part).substr(peq + 1));

    if (key == "domain") {
      if (value) {
        // Leading dots are dropped, so ".example.org" becomes "example.org" and a value of only
        // dots becomes empty. Domain with no '=' clears any earlier domain.
        std::size_t skip = value->find_first_not_of('.');
        cookie.domain = skip == std::string::npos ? std::string() : value->substr(skip);
      } else {
        cookie.domain.reset();
      }
    } else if (key == "path") {
      cookie.path = value;
    } else if (key == "secure") {
      cookie.secure = true;
    } else if (key == "httponly") {
      cookie.httpOnly = true;
    } else if (key == "samesite") {
      // A missing or unrecognized SameSite value clears the field instead of keeping an earlier
      // one.
      std::string lowered = value ? asciiLower(*value) : std::string();
      if (lowered == "strict") {
        cookie.sameSite = "Strict";
      } else if (lowered == "lax") {
        cookie.sameSite = "Lax";
      } else if (lowered == "none") {
        cookie.sameSite = "None";
      } else {
        cookie.sameSite.reset();
      }
    } else if (key == "expires") {
      // An Expires that does not parse clears expires; one that parses is stored as ISO UTC text
      // from isoUtcSeconds.
      std::optional<std::int64_t> instant = value ? parseCookieDate(*value) : std::nullopt;
      cookie.expires = instant ? std::optional<std::string>(isoUtcSeconds(*instant)) : std::nullopt;
    } else if (key == "max-age") {
      // Max-Age keeps its sign, and text that is not a whole int64 leaves maxAge empty. Attributes
      // with any other key are ignored.
      cookie.maxAge = value ? parseSignedInteger(*value) : std::nullopt;
    }
  }
  return cookie;
}

}  // namespace qaymora::net
