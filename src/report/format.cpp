/*
 * Formats numbers, units, durations, byte sizes, percentages, dates and lists for the two report
 * languages through ICU. It also maps grades, statuses and verdicts to display tones and severity
 * class names. Number functions funnel into formatWith, which treats an empty or NaN value as
 * absent and fetches a formatter from the process-wide FormatterCache. The cache builds each
 * formatter once per parameter set under a shared mutex. Number formatters are then used without
 * locks, while date and list entries are locked around each format call. ICU failures surface as
 * std::runtime_error.
 */
#include "report/format.hpp"

#include <unicode/datefmt.h>
#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <tuple>

#include "common/time.hpp"
#include "engine/scoring.hpp"

namespace qaymora::report {

// Only the exact codes "ar" and "en" are accepted, so "EN" or "en-US" give nullopt.
std::optional<Language> parseLanguage(std::string_view code) {
  if (code == "ar") return Language::Ar;
  if (code == "en") return Language::En;
  return std::nullopt;
}

// Arabic gives "ar"; every other value gives "en".
std::string_view languageCode(Language language) {
  return language == Language::Ar ? "ar" : "en";
}

namespace {

// Selects what buildNumber adds to the number: nothing, an explicit sign, a unit, or percent.
enum class NumberKind {
  Plain,
  Signed,
  Millisecond,
  Second,
  Byte,
  Kilobyte,
  Megabyte,
  Day,
  Percent
};

// The function-local statics are built once, with thread-safe initialization. If building the
// Arabic locale throws, the exception reaches the caller and the next call tries again.
const icu::Locale& localeFor(Language language) {
  // Plain "ar-SA" would switch to the Hijri calendar and Arabic-Indic digits.
  static const icu::Locale kArabic = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale loc = icu::Locale::forLanguageTag("ar-u-nu-latn", status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU has no locale ar-u-nu-latn");
    return loc;
  }();
  static const icu::Locale kEnglish("en", "US");
  return language == Language::Ar ? kArabic : kEnglish;
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

void check(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string("ICU failed to build the ") + what +
                             " formatter: " + u_errorName(status));
  }
}

// Precision is a maximum, so trailing zeros are dropped: 1.50 at precision 2 prints as 1.5, and
// 0.125 rounds up to 0.13.
icu::number::LocalizedNumberFormatter buildNumber(Language language, NumberKind kind,
                                                  int precision) {
  using namespace icu::number;
  // Half away from zero, as the screens' Intl formatting rounds.
  LocalizedNumberFormatter f = NumberFormatter::withLocale(localeFor(language))
                                   .roundingMode(UNUM_ROUND_HALFUP)
                                   .precision(Precision::maxFraction(precision));
  // Units use their short names. Percent uses NoUnit::percent, which appends the sign without
  // multiplying, so 42 prints as 42%.
  auto unit = [&](const icu::MeasureUnit& u) { return f.unit(u).unitWidth(UNUM_UNIT_WIDTH_SHORT); };
  switch (kind) {
    case NumberKind::Plain:
      return f;
    case NumberKind::Signed:
      // Puts a plus on positives and a minus on negatives, but no sign on zero.
      return f.sign(UNUM_SIGN_EXCEPT_ZERO);
    case NumberKind::Millisecond:
      return unit(icu::MeasureUnit::getMillisecond());
    case NumberKind::Second:
      return unit(icu::MeasureUnit::getSecond());
    case NumberKind::Byte:
      return unit(icu::MeasureUnit::getByte());
    case NumberKind::Kilobyte:
      return unit(icu::MeasureUnit::getKilobyte());
    case NumberKind::Megabyte:
      return unit(icu::MeasureUnit::getMegabyte());
    case NumberKind::Day:
      return unit(icu::MeasureUnit::getDay());
    case NumberKind::Percent:
      return f.unit(icu::NoUnit::percent());
  }
  // Reached only for a value outside the enumerators, which then formats as Plain.
  return f;
}

// Date and list formatters are not safe to share between threads, so each cached one carries
// its own lock; number formatters are immutable and shared freely.
struct DateEntry {
  std::mutex lock;
  std::unique_ptr<icu::DateFormat> format;
};
struct ListEntry {
  std::mutex lock;
  std::unique_ptr<icu::ListFormatter> format;
};

// Process-wide singleton. Entries are only ever added, and each one sits behind a unique_ptr in a
// node-based map, so references handed out stay valid after the lock is released.
class FormatterCache {
 public:
  static FormatterCache& instance() {
    static FormatterCache cache;
    return cache;
  }

  const icu::number::LocalizedNumberFormatter& number(Language language, NumberKind kind,
                                                      int precision) {
    auto key = std::make_tuple(language, kind, precision);
    {
      // Looks up under a shared lock. On a miss the formatter is built with no lock held, so a
      // slow ICU build does not block readers.
      std::shared_lock read(lock_);
      if (auto it = numbers_.find(key); it != numbers_.end()) return *it->second;
    }
    auto built = std::make_unique<icu::number::LocalizedNumberFormatter>(
        buildNumber(language, kind, precision));
    std::unique_lock write(lock_);
    // If another thread inserted the same key meanwhile, try_emplace keeps that one and discards
    // the new build, so every caller gets the same object.
    auto [it, inserted] = numbers_.try_emplace(key, std::move(built));
    return *it->second;
  }

  DateEntry& date(Language language, std::string_view zone, bool withZone) {
    auto key = std::make_tuple(language, std::string(zone), withZone);
    {
      std::shared_lock read(lock_);
      if (auto it = dates_.find(key); it != dates_.end()) return *it->second;
    }
    auto entry = std::make_unique<DateEntry>();
    entry->format.reset(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, localeFor(language)));
    if (!entry->format) throw std::runtime_error("ICU failed to build the date formatter");
    if (withZone) {
      // The locale's own pattern, then the zone's short name ("UTC", "GMT+3").
      auto* simple = dynamic_cast<icu::SimpleDateFormat*>(entry->format.get());
      // Editing the pattern needs a SimpleDateFormat; any other subclass throws rather than
      // formatting without the zone.
      if (!simple) throw std::runtime_error("ICU built a date formatter without a pattern");
      icu::UnicodeString pattern;
      simple->toPattern(pattern);
      simple->applyPattern(pattern + " z");
    }
    // An empty zone leaves ICU's default time zone in place. Otherwise the formatter takes
    // ownership of the zone built from the id. The zone is part of the cache key, so each id gets
    // its own formatter.
    if (!zone.empty()) {
      entry->format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
          icu::StringPiece(zone.data(), static_cast<int32_t>(zone.size())))));
    }
    std::unique_lock write(lock_);
    auto [it, inserted] = dates_.try_emplace(key, std::move(entry));
    return *it->second;
  }

  // Caches wide "and" lists per language only.
  ListEntry& list(Language language) {
    {
      std::shared_lock read(lock_);
      if (auto it = lists_.find(language); it != lists_.end()) return *it->second;
    }
    auto entry = std::make_unique<ListEntry>();
    UErrorCode status = U_ZERO_ERROR;
    entry->format.reset(icu::ListFormatter::createInstance(localeFor(language), ULISTFMT_TYPE_AND,
                                                           ULISTFMT_WIDTH_WIDE, status));
    check(status, "list");
    std::unique_lock write(lock_);
    auto [it, inserted] = lists_.try_emplace(language, std::move(entry));
    return *it->second;
  }

 private:
  std::shared_mutex lock_;
  std::map<std::tuple<Language, NumberKind, int>,
           std::unique_ptr<icu::number::LocalizedNumberFormatter>>
      numbers_;
  std::map<std::tuple<Language, std::string, bool>, std::unique_ptr<DateEntry>> dates_;
  std::map<Language, std::unique_ptr<ListEntry>> lists_;
};

// NaN counts as missing, just like an empty optional.
bool missing(const std::optional<double>& value) {
  return !value || std::isnan(*value);
}

std::optional<std::string> formatWith(NumberKind kind, std::optional<double> value,
                                      Language language, int precision) {
  if (missing(value)) return std::nullopt;
  // Clamping bounds the precision, and with it the number of cached formatters: -1 becomes 0 and
  // 50 becomes 20.
  precision = std::clamp(precision, 0, 20);
  const auto& formatter = FormatterCache::instance().number(language, kind, precision);
  // One status carries through both ICU calls and is checked once. A failure throws instead of
  // returning nullopt.
  UErrorCode status = U_ZERO_ERROR;
  auto formatted = formatter.formatDouble(*value, status);
  icu::UnicodeString text = formatted.toString(status);
  check(status, "number");
  return toUtf8(text);
}

}  // namespace

// A bare date reads as UTC midnight, the way the web platform reads one.
std::optional<double> parseIsoInstant(std::string_view text) {
  // The result is milliseconds since the Unix epoch as a double. Sub-millisecond nanos are
  // floored, so 1,500,000 ns adds 1 ms.
  if (auto t = parseRfc3339(text)) {
    return static_cast<double>(t->unixSeconds) * 1000.0 + std::floor(t->nanos / 1e6);
  }
  // Only a ten-character text shaped like YYYY-MM-DD gets the midnight suffix; anything else that
  // failed to parse yields nullopt.
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    if (auto t = parseRfc3339(std::string(text) + "T00:00:00Z")) {
      return static_cast<double>(t->unixSeconds) * 1000.0;
    }
  }
  return std::nullopt;
}

std::optional<std::string> formatNumber(std::optional<double> value, Language language,
                                        int maxFractionDigits) {
  return formatWith(NumberKind::Plain, value, language, maxFractionDigits);
}

std::optional<std::string> formatSignedNumber(std::optional<double> value, Language language,
                                              int maxFractionDigits) {
  return formatWith(NumberKind::Signed, value, language, maxFractionDigits);
}

std::optional<std::string> formatDuration(std::optional<double> ms, Language language) {
  if (missing(ms)) return std::nullopt;
  // Below one second the value prints as whole milliseconds, and from 1000 up in seconds with up
  // to two decimals. So 850 gives 850 ms and 1234 gives 1.23 s. Negative values fall in the
  // millisecond branch.
  if (*ms < 1000) return formatWith(NumberKind::Millisecond, ms, language, 0);
  return formatWith(NumberKind::Second, *ms / 1000, language, 2);
}

std::optional<std::string> formatBytes(std::optional<double> bytes, Language language) {
  if (missing(bytes)) return std::nullopt;
  // The unit is chosen by absolute value in steps of 1024: 1536 gives 1.5 kilobytes, 1048576 gives
  // 1 megabyte, and -2048 gives -2 kilobytes.
  double magnitude = std::fabs(*bytes);
  if (magnitude < 1024) return formatWith(NumberKind::Byte, bytes, language, 0);
  if (magnitude < 1024.0 * 1024.0) {
    return formatWith(NumberKind::Kilobyte, *bytes / 1024, language, 1);
  }
  return formatWith(NumberKind::Megabyte, *bytes / 1048576, language, 2);
}

std::optional<std::string> formatDays(std::optional<double> days, Language language) {
  return formatWith(NumberKind::Day, days, language, 0);
}

std::optional<std::string> formatPercent(std::optional<double> value0to100, Language language,
                                         int maxFractionDigits) {
  // The percent unit takes the value on the 0–100 scale, which is the value ÷ 100 as a
  // percentage without a second floating-point step.
  return formatWith(NumberKind::Percent, value0to100, language, maxFractionDigits);
}

namespace {

// Unparsable text yields nullopt without touching the cache. The entry's lock is held only for the
// ICU format call, and UTF-8 conversion happens after it is released.
std::optional<std::string> formatInstant(std::string_view isoText, Language language,
                                         std::string_view timeZone, bool withZone) {
  auto millis = parseIsoInstant(isoText);
  if (!millis) return std::nullopt;
  DateEntry& entry = FormatterCache::instance().date(language, timeZone, withZone);
  icu::UnicodeString out;
  {
    std::lock_guard guard(entry.lock);
    entry.format->format(static_cast<UDate>(*millis), out);
  }
  return toUtf8(out);
}

}  // namespace

std::optional<std::string> formatDateIn(std::string_view isoText, Language language,
                                        std::string_view timeZone) {
  return formatInstant(isoText, language, timeZone, false);
}

// No zone means ICU's default zone.
std::optional<std::string> formatDate(std::string_view isoText, Language language) {
  return formatDateIn(isoText, language, "");
}

std::optional<std::string> formatDateWithZone(std::string_view isoText, Language language,
                                              std::string_view timeZone) {
  return formatInstant(isoText, language, timeZone, true);
}

// Items are joined with the locale's "and" pattern. The per-language lock serializes concurrent
// calls that share the one ListFormatter.
std::string formatList(const std::vector<std::string>& items, Language language) {
  std::vector<icu::UnicodeString> parts;
  parts.reserve(items.size());
  for (const auto& item : items)
    parts.push_back(icu::UnicodeString::fromUTF8(item));
  ListEntry& entry = FormatterCache::instance().list(language);
  icu::UnicodeString out;
  UErrorCode status = U_ZERO_ERROR;
  {
    std::lock_guard guard(entry.lock);
    entry.format->format(parts.data(), static_cast<int32_t>(parts.size()), out, status);
  }
  check(status, "list");
  return toUtf8(out);
}

// Picks a formatter by the metric's unit string. "ms" prints as a duration, "days" as whole days,
// and "ratio" with up to two decimals. Any other or absent unit prints as a whole number rounded
// half up, so 3.5 prints as 4.
std::optional<std::string> formatMetricValue(const engine::Metric& metric, Language language) {
  if (!metric.value) return std::nullopt;
  const std::string unit = metric.unit.value_or("");
  if (unit == "ms") return formatDuration(metric.value, language);
  if (unit == "days") return formatDays(metric.value, language);
  if (unit == "ratio") return formatNumber(metric.value, language, 2);
  return formatNumber(metric.value, language, 0);
}

// An estimate shows its formula, an unavailable value shows its reason, and a measured value has
// no note. A missing formula or reason also gives nullopt.
std::optional<std::string> metricNote(const engine::Metric& metric, Language language) {
  switch (metric.provenance) {
    case engine::Provenance::Estimated:
      if (metric.formula) return pick(*metric.formula, language);
      return std::nullopt;
    case engine::Provenance::Unavailable:
      if (metric.reason) return pick(*metric.reason, language);
      return std::nullopt;
    case engine::Provenance::Measured:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> gradeForScore(std::optional<int> score) {
  return engine::gradeFor(score);
}

std::string_view toString(Tone tone) {
  switch (tone) {
    case Tone::Good:
      return "good";
    case Tone::Warn:
      return "warn";
    case Tone::Bad:
      return "bad";
    case Tone::Neutral:
      return "neutral";
  }
  return "neutral";
}

// Grades match exactly; any other string, such as a lowercase "a", gives Neutral.
Tone toneForGrade(const std::optional<std::string>& grade) {
  if (!grade) return Tone::Neutral;
  if (*grade == "A+" || *grade == "A") return Tone::Good;
  if (*grade == "B" || *grade == "C") return Tone::Warn;
  if (*grade == "D" || *grade == "F") return Tone::Bad;
  return Tone::Neutral;
}

Tone toneForStatus(engine::Status status) {
  switch (status) {
    case engine::Status::Pass:
      return Tone::Good;
    case engine::Status::Manual:
      return Tone::Warn;
    case engine::Status::Issue:
      return Tone::Bad;
    case engine::Status::Unavailable:
      return Tone::Neutral;
  }
  return Tone::Neutral;
}

// An insecure certificate or unreadable source is Warn, and an HTTP error is Bad. Blocked,
// rate-limited and transport failures are Neutral, which renderSarif turns into an error-level
// notification.
Tone toneForVerdict(engine::Verdict verdict) {
  using engine::Verdict;
  switch (verdict) {
    case Verdict::Analyzable:
      return Tone::Good;
    case Verdict::InsecureCertificate:
    case Verdict::UnreadableSource:
      return Tone::Warn;
    case Verdict::HttpError:
      return Tone::Bad;
    case Verdict::Blocked:
    case Verdict::RateLimited:
    case Verdict::TransportFailure:
      return Tone::Neutral;
  }
  return Tone::Neutral;
}

// An out-of-range severity falls back to the Info class.
std::string_view severityClass(engine::Severity severity) {
  switch (severity) {
    case engine::Severity::High:
      return "sev-high";
    case engine::Severity::Medium:
      return "sev-medium";
    case engine::Severity::Low:
      return "sev-low";
    case engine::Severity::Info:
      return "sev-info";
  }
  return "sev-info";
}

}  // namespace qaymora::report
