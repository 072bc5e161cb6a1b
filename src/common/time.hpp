#pragma once
// Time formats: the engine's ISO 8601 UTC instants with milliseconds and "Z", the whole-second
// UTC form with "Z", and RFC 3339 parsing with the canonical stored form ("+00:00", never "Z").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qaymora {

std::int64_t nowUnixMillis();

// 2026-11-20T08:15:30.123Z
std::string isoUtcMillis(std::int64_t unixMillis);
// 2026-11-20T08:15:30Z
std::string isoUtcSeconds(std::int64_t unixSeconds);

struct Rfc3339Time {
  std::int64_t unixSeconds = 0;  // the instant, in UTC
  std::uint32_t nanos = 0;       // sub-second part, 0..999999999
  int offsetMinutes = 0;         // the offset as written
};

// Accepts "T", "t" or a space between date and time and "Z", "z" or ±hh:mm as offset; any number
// of fraction digits (beyond nine are cut). Checks the calendar (days per month, leap years).
std::optional<Rfc3339Time> parseRfc3339(std::string_view text);

// YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]±hh:mm in the written offset; the fraction only
// when non-zero, the shortest of 3, 6 or 9 digits that holds it exactly.
std::string canonicalRfc3339(const Rfc3339Time& time);
// A moment in milliseconds since the epoch in canonical form with offset +00:00.
std::string canonicalUtc(std::int64_t unixMillis);
// The current moment in canonical form with offset +00:00.
std::string nowCanonicalRfc3339();

// Division rounding toward negative infinity (times before 1970 stay on their own day).
std::int64_t floorDiv(std::int64_t a, std::int64_t b);

// Civil-date helpers (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day);

}  // namespace qaymora
