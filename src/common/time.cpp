/*
 * Converts between Unix time and proleptic Gregorian dates with era-based day arithmetic, and
 * formats and parses timestamps on top of it. floorDiv splits a signed count into whole days or
 * seconds so that instants before 1970 land on the earlier day, civilFromDays turns the days into
 * a date, and the remainder gives the time of day. parseRfc3339 keeps the UTC instant together
 * with the written offset, and canonicalRfc3339 adds that offset back to print the wall-clock time
 * in it.
 */
#include "common/time.hpp"

#include <chrono>
#include <cstdio>

namespace qaymora {

std::int64_t nowUnixMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March so the leap day is the last day of its year; January and February
  // belong to the previous year.
  y -= m <= 2;
  // Rounds the 400-year era toward negative infinity, so year -1 is in era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months are renumbered March=0 to February=11, and (153*mp+2)/5 gives the days before month mp;
  // January (mp 10) gives 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 days make one era, and the constant moves day 0 to 1970-01-01. For example, 2000-03-01
  // gives era 5 and doe 0, so 730485-719468 = 11017.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& year, unsigned& month, unsigned& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out leap days before dividing by 365, so even the era's last day (doe 146096) maps to
  // year 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  // Adding (month <= 2) undoes the shift that put January and February in the previous year.
  year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // C++ division truncates toward zero, so one is taken off when there is a remainder and the
  // signs differ: floorDiv(-1, 86400) is -1, not 0.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

namespace {

std::string formatCivil(std::int64_t unixSeconds) {
  std::int64_t days = floorDiv(unixSeconds, 86400);
  // Because days is floored, secs is always 0..86399; -1 gives day -1 and 86399, which prints
  // 1969-12-31T23:59:59.
  std::int64_t secs = unixSeconds - days * 86400;
  std::int64_t y;
  unsigned mo, d;
  civilFromDays(days, y, mo, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(y), mo,
                d, static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                static_cast<int>(secs % 60));
  return buf;
}

bool isLeap(std::int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
unsigned daysInMonth(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12; parseRfc3339 checks the range first.
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}
}  // namespace

std::string isoUtcMillis(std::int64_t unixMillis) {
  std::int64_t secs = floorDiv(unixMillis, 1000);
  // ms stays 0..999 for negative input too: -1 gives secs -1 and ms 999.
  int ms = static_cast<int>(unixMillis - secs * 1000);
  char frac[8];
  std::snprintf(frac, sizeof frac, ".%03dZ", ms);
  return formatCivil(secs) + frac;
}

std::string isoUtcSeconds(std::int64_t unixSeconds) {
  return formatCivil(unixSeconds) + "Z";
}

std::optional<Rfc3339Time> parseRfc3339(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&](int n, int& out) {
    if (i + n > s.size()) return false;
    out = 0;
    for (int k = 0; k < n; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    i += n;
    return true;
  };
  auto expect = [&](char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  int year, month, day, hour, minute, second;
  if (!digits(4, year) || !expect('-') || !digits(2, month) || !expect('-') || !digits(2, day)) {
    return std::nullopt;
  }
  if (i >= s.size() || (s[i] != 'T' && s[i] != 't' && s[i] != ' ')) return std::nullopt;
  ++i;
  if (!digits(2, hour) || !expect(':') || !digits(2, minute) || !expect(':') ||
      !digits(2, second)) {
    return std::nullopt;
  }
  std::uint32_t nanos = 0;
  if (expect('.')) {
    int count = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Every digit is consumed, but only the first nine count.
      if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(s[i] - '0');
      ++count;
      ++i;
    }
    if (count == 0) return std::nullopt;
    // Scales by the digits missing from nine, so ".5" gives count 1 and 500000000 nanoseconds.
    for (int k = count; k < 9; ++k)
      nanos *= 10;
  }
  int offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int sign = s[i] == '-' ? -1 : 1;
    ++i;
    int oh, om;
    if (!digits(2, oh) || !expect(':') || !digits(2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset = sign * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // month is range-checked before daysInMonth so the table index stays valid; second 60 passes for
  // a leap second.
  if (month < 1 || month > 12 || day < 1 ||
      day > static_cast<int>(daysInMonth(year, static_cast<unsigned>(month))) || hour > 23 ||
      minute > 59 || second > 60) {
    return std::nullopt;
  }
  if (second == 60) second = 59;  // a leap second reads as the last second of the minute
  Rfc3339Time t;
  // Subtracting the offset turns the written local time into UTC: 10:00+05:30 has offset 330 and
  // becomes 04:30 UTC.
  t.unixSeconds =
      daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
      hour * 3600 + minute * 60 + second - offset * 60;
  t.nanos = nanos;
  t.offsetMinutes = offset;
  return t;
}

std::string canonicalRfc3339(const Rfc3339Time& t) {
  // Adding the offset back shows the time as written, so 04:30 UTC with offset 330 prints 10:00.
  std::string out = formatCivil(t.unixSeconds + t.offsetMinutes * 60);
  if (t.nanos != 0) {
    char frac[16];
    // 500000000 prints .500, 123456000 prints .123456, and 1 prints .000000001.
    if (t.nanos % 1000000 == 0) {
      std::snprintf(frac, sizeof frac, ".%03u", t.nanos / 1000000);
    } else if (t.nanos % 1000 == 0) {
      std::snprintf(frac, sizeof frac, ".%06u", t.nanos / 1000);
    } else {
      std::snprintf(frac, sizeof frac, ".%09u", t.nanos);
    }
    out += frac;
  }
  int off = t.offsetMinutes;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", sign, off / 60, off % 60);
  return out + zone;
}

std::string canonicalUtc(std::int64_t unixMillis) {
  Rfc3339Time t;
  t.unixSeconds = floorDiv(unixMillis, 1000);
  // offset stays 0, so 1500 ms prints 1970-01-01T00:00:01.500+00:00.
  t.nanos = static_cast<std::uint32_t>(unixMillis - t.unixSeconds * 1000) * 1000000u;
  return canonicalRfc3339(t);
}

std::string nowCanonicalRfc3339() {
  return canonicalUtc(nowUnixMillis());
}

}  // namespace qaymora
