#pragma once
// Locale-aware formatting of numbers, sizes, durations, dates and lists, and the tones of grades,
// statuses and verdicts. Arabic formats with `ar-u-nu-latn` (Latin digits, Gregorian calendar),
// English with `en-US`. A missing value (null or NaN) yields no text; callers draw "—".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/localized_text.hpp"
#include "engine/model.hpp"

namespace qaymora::report {

enum class Language { Ar, En };

std::optional<Language> parseLanguage(std::string_view code);
std::string_view languageCode(Language language);
inline const std::string& pick(const LocalizedText& text, Language language) {
  return language == Language::Ar ? text.ar : text.en;
}

inline constexpr std::string_view kDash = "—";

std::optional<std::string> formatNumber(std::optional<double> value, Language language,
                                        int maxFractionDigits = 0);
// Like formatNumber, with the locale's plus sign before a positive value.
std::optional<std::string> formatSignedNumber(std::optional<double> value, Language language,
                                              int maxFractionDigits = 0);
std::optional<std::string> formatDuration(std::optional<double> milliseconds, Language language);
std::optional<std::string> formatBytes(std::optional<double> bytes, Language language);
std::optional<std::string> formatDays(std::optional<double> days, Language language);
std::optional<std::string> formatPercent(std::optional<double> value0to100, Language language,
                                         int maxFractionDigits = 0);
// An ISO 8601 instant (an RFC 3339 date-time, or a bare date read as UTC midnight) as
// milliseconds since the Unix epoch.
std::optional<double> parseIsoInstant(std::string_view isoText);

// An ISO 8601 instant in the host's time zone, medium date and short time; nothing when the
// text does not parse.
std::optional<std::string> formatDate(std::string_view isoText, Language language);
// The same in a named IANA time zone ("UTC", "Asia/Riyadh").
std::optional<std::string> formatDateIn(std::string_view isoText, Language language,
                                        std::string_view timeZone);
// Like formatDateIn ("" is the host's zone), followed by the zone's short name, for a text read
// away from the machine that wrote it (a terminal, a CI log).
std::optional<std::string> formatDateWithZone(std::string_view isoText, Language language,
                                              std::string_view timeZone = "");
std::string formatList(const std::vector<std::string>& items, Language language);

std::optional<std::string> formatMetricValue(const engine::Metric& metric, Language language);
// The formula of an estimate or the reason of an unavailable value; nothing for a measurement.
std::optional<std::string> metricNote(const engine::Metric& metric, Language language);

std::optional<std::string> gradeForScore(std::optional<int> score);

enum class Tone { Good, Warn, Bad, Neutral };
std::string_view toString(Tone tone);
Tone toneForGrade(const std::optional<std::string>& grade);
Tone toneForStatus(engine::Status status);
Tone toneForVerdict(engine::Verdict verdict);
// Class name of a severity chip: "sev-high", "sev-medium", "sev-low", "sev-info".
std::string_view severityClass(engine::Severity severity);

}  // namespace qaymora::report
