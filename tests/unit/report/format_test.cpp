/*
 * Tests the locale formatting helpers the reports use for numbers, durations, byte sizes, days,
 * percentages, dates, lists and metric values, in Arabic and English, along with the grade and
 * tone lookups and the message tables. Most expectations go through expectAll, which compares each
 * optional result and also rejects any Arabic-Indic digit, so Arabic output must use Latin digits.
 * The expected strings spell out the invisible direction marks and narrow spaces that ICU inserts,
 * so a change in ICU's locale data shows up as a failure here. A threaded test checks that cached
 * formatters give identical text under concurrent use.
 */
#include "report/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

#include "common/text.hpp"
#include "report/messages.hpp"

namespace qaymora::report {
namespace {

using engine::Severity;
using engine::Status;
using engine::Verdict;

constexpr Language kAr = Language::Ar;
constexpr Language kEn = Language::En;

// ICU's marks, spelled out so the expectations show them.
#define LRM "\u200E"
#define RLM "\u200F"
#define NNBSP "\u202F"

// Scans decoded code points, not bytes, over both Arabic-Indic digit ranges: U+0660 to U+0669 and
// the extended U+06F0 to U+06F9.
bool hasArabicIndicDigit(const std::string& text) {
  for (char32_t c : decodeUtf8(text)) {
    if ((c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9)) return true;
  }
  return false;
}

// got and expected are optional because the formatters return nullopt for a null, NaN or
// unparseable input; what names the case in failure output.
struct Case {
  const char* what;
  std::optional<std::string> got;
  std::optional<std::string> expected;
};

// A null result is compared but never scanned for digits.
void expectAll(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, c.expected) << c.what;
    if (c.got) {
      EXPECT_FALSE(hasArabicIndicDigit(*c.got)) << c.what;
    }
  }
}

// Half-way values round away from zero, so 0.5 gives 1 and 2.5 gives 3. The digit count is a
// maximum, not a minimum, so 2.5 with two digits stays "2.5". An Arabic negative or an explicit
// plus sign gets a leading LRM, and zero gets no sign.
TEST(Format, NumbersUseLatinDigitsAndRoundHalfAwayFromZero) {
  expectAll({
      {"grouping en", formatNumber(1234567.5, kEn), "1,234,568"},
      {"grouping ar", formatNumber(1234567.5, kAr), "1,234,568"},
      {"two digits en", formatNumber(-1234.567, kEn, 2), "-1,234.57"},
      {"two digits ar", formatNumber(-1234.567, kAr, 2), LRM "-1,234.57"},
      {"no minimum digits", formatNumber(2.5, kEn, 2), "2.5"},
      {"half up", formatNumber(0.5, kEn), "1"},
      {"half up again", formatNumber(2.5, kEn), "3"},
      {"null", formatNumber(std::nullopt, kEn), std::nullopt},
      {"NaN", formatNumber(std::nan(""), kAr), std::nullopt},
      {"signed positive en", formatSignedNumber(5, kEn, 1), "+5"},
      {"signed positive ar", formatSignedNumber(5, kAr, 1), LRM "+5"},
      {"signed zero", formatSignedNumber(0, kEn, 1), "0"},
      {"signed negative tenth", formatSignedNumber(-0.5, kEn, 1), "-0.5"},
  });
}

// Durations switch from ms to seconds at 1000 and keep at most two decimals, so 1234 gives 1.23.
// Bytes step by 1024: 1536 gives 1.5 kB and 1048576 gives 1 MB, and negatives are scaled by
// magnitude. Days round to a whole count, so 1.2 gives one day. The Arabic percent sign is wrapped
// in LRMs.
TEST(Format, DurationsBytesDaysAndPercentages) {
  expectAll({
      {"999 ms en", formatDuration(999, kEn), "999 ms"},
      {"999 ms ar", formatDuration(999, kAr), "999 ملي ث"},
      {"999.4 ms rounds", formatDuration(999.4, kEn), "999 ms"},
      {"1000 ms", formatDuration(1000, kEn), "1 sec"},
      {"1000 ms ar", formatDuration(1000, kAr), "1 ث"},
      {"1234 ms", formatDuration(1234, kEn), "1.23 sec"},
      {"1234 ms ar", formatDuration(1234, kAr), "1.23 ث"},
      {"null duration", formatDuration(std::nullopt, kEn), std::nullopt},
      {"1023 B", formatBytes(1023, kEn), "1,023 byte"},
      {"1023 B ar", formatBytes(1023, kAr), "1,023 بايت"},
      {"1024 B", formatBytes(1024, kEn), "1 kB"},
      {"1536 B", formatBytes(1536, kEn), "1.5 kB"},
      {"1536 B ar", formatBytes(1536, kAr), "1.5 كيلوبايت"},
      {"1 MiB", formatBytes(1048576, kEn), "1 MB"},
      {"1 MiB ar", formatBytes(1048576, kAr), "1 م.ب"},
      {"negative sizes by magnitude", formatBytes(-2048, kEn), "-2 kB"},
      {"7 days", formatDays(7, kEn), "7 days"},
      {"7 days ar", formatDays(7, kAr), "7 أيام"},
      {"one day", formatDays(1.2, kEn), "1 day"},
      {"one day ar (the locale's singular has no digit)", formatDays(1, kAr), "يوم"},
      {"coverage 85", formatPercent(85, kEn), "85%"},
      {"coverage 85 ar", formatPercent(85, kAr), "85" LRM "%" LRM},
      {"coverage null", formatPercent(std::nullopt, kEn), std::nullopt},
      {"percent with a digit", formatPercent(12.34, kEn, 1), "12.3%"},
  });
}

// Every case names its zone so the output does not depend on the host. Asia/Riyadh shows the same
// instant three hours later. An offset input is converted first, so 20:15 at +02:00 is 6:15 PM in
// UTC. A bare date means midnight, and an impossible day gives nullopt instead of rolling over
// into March.
TEST(Format, DatesAreGregorianMediumDateShortTime) {
  const char* iso = "2026-09-13T08:15:30.123Z";
  expectAll({
      {"en UTC", formatDateIn(iso, kEn, "UTC"), "Sep 13, 2026, 8:15" NNBSP "AM"},
      {"ar UTC", formatDateIn(iso, kAr, "UTC"), "13" RLM "/09" RLM "/2026، 8:15 ص"},
      {"ar Riyadh", formatDateIn(iso, kAr, "Asia/Riyadh"), "13" RLM "/09" RLM "/2026، 11:15 ص"},
      {"offset form", formatDateIn("2026-09-13T20:15:30+02:00", kEn, "UTC"),
       "Sep 13, 2026, 6:15" NNBSP "PM"},
      {"bare date", formatDateIn("2026-09-13", kEn, "UTC"), "Sep 13, 2026, 12:00" NNBSP "AM"},
      {"unparseable", formatDateIn("yesterday", kEn, "UTC"), std::nullopt},
      {"impossible day", formatDateIn("2026-02-30T00:00:00Z", kEn, "UTC"), std::nullopt},
  });
  // A text read away from the machine that wrote it names its zone.
  expectAll({
      {"en UTC zoned", formatDateWithZone(iso, kEn, "UTC"), "Sep 13, 2026, 8:15" NNBSP "AM UTC"},
      {"en Riyadh zoned", formatDateWithZone(iso, kEn, "Asia/Riyadh"),
       "Sep 13, 2026, 11:15" NNBSP "AM GMT+3"},
      {"ar UTC zoned", formatDateWithZone(iso, kAr, "UTC"), "13" RLM "/09" RLM "/2026، 8:15 ص UTC"},
      {"unparseable zoned", formatDateWithZone("yesterday", kEn, "UTC"), std::nullopt},
  });
  // The host zone is used when none is named; it still parses the same instant.
  EXPECT_TRUE(formatDate(iso, kAr).has_value());
  EXPECT_EQ(formatDate("not a date", kEn), std::nullopt);
}

// English puts a serial comma before "and" when there are three items. Arabic joins the items with
// its conjunction and no commas. An empty list gives an empty string.
TEST(Format, ListsUseTheLocaleConjunction) {
  EXPECT_EQ(formatList({"Security", "SEO", "Speed"}, kEn), "Security, SEO, and Speed");
  EXPECT_EQ(formatList({"Security", "SEO"}, kEn), "Security and SEO");
  EXPECT_EQ(formatList({"Security"}, kEn), "Security");
  EXPECT_EQ(formatList({}, kEn), "");
  EXPECT_EQ(formatList({"الأمان", "المحتوى", "الوصولية"}, kAr), "الأمان والمحتوى والوصولية");
}

TEST(Format, MetricValuesFollowTheirUnit) {
  // A measured metric with a fixed bilingual label, so only the value and the unit vary between
  // cases.
  auto metric = [](double v, const char* unit) {
    return engine::measuredMetric("x", v, {"س", "x"}, unit);
  };
  // ms goes through the duration format and days through the days format. A ratio keeps two
  // decimals and a count becomes a grouped integer. kB is not read as bytes, so 12.6 just rounds
  // to 13. An unavailable metric has no value.
  expectAll({
      {"ms", formatMetricValue(metric(1234, "ms"), kEn), "1.23 sec"},
      {"days", formatMetricValue(metric(54.4, "days"), kEn), "54 days"},
      {"ratio", formatMetricValue(metric(0.4251, "ratio"), kEn), "0.43"},
      {"count", formatMetricValue(metric(1234.5, "count"), kEn), "1,235"},
      {"kB is a plain number", formatMetricValue(metric(12.6, "kB"), kEn), "13"},
      {"unavailable",
       formatMetricValue(engine::unavailableMetric("x", {"س", "x"}, {"سبب", "why"}), kEn),
       std::nullopt},
  });
  // metricNote gives an estimate's formula or an unavailable metric's reason in the chosen
  // language, and nullopt for a plain measurement.
  auto estimate = engine::estimatedMetric("x", 5, {"س", "x"}, "ms", {"صيغة", "formula"});
  EXPECT_EQ(metricNote(estimate, kAr), "صيغة");
  EXPECT_EQ(metricNote(estimate, kEn), "formula");
  EXPECT_EQ(metricNote(engine::unavailableMetric("x", {"س", "x"}, {"سبب", "why"}), kEn), "why");
  EXPECT_EQ(metricNote(metric(1, "ms"), kEn), std::nullopt);
}

TEST(Format, GradesAndTones) {
  // Bands are 95 and up A+, 85 to 94 A, 70 to 84 B, 55 to 69 C, 40 to 54 D and below 40 F; a null
  // score has no grade. Each cut is tested on both sides.
  const std::pair<std::optional<int>, std::optional<std::string>> grades[] = {
      {95, "A+"}, {94, "A"}, {85, "A"}, {84, "B"}, {70, "B"}, {69, "C"},
      {55, "C"},  {54, "D"}, {40, "D"}, {39, "F"}, {0, "F"},  {std::nullopt, std::nullopt}};
  for (const auto& [score, grade] : grades) {
    // value_or(-1) only labels the null case in failure output.
    EXPECT_EQ(gradeForScore(score), grade) << score.value_or(-1);
  }
  const std::pair<std::optional<std::string>, Tone> gradeTones[] = {{"A+", Tone::Good},
                                                                    {"A", Tone::Good},
                                                                    {"B", Tone::Warn},
                                                                    {"C", Tone::Warn},
                                                                    {"D", Tone::Bad},
                                                                    {"F", Tone::Bad},
                                                                    {std::nullopt, Tone::Neutral}};
  for (const auto& [grade, tone] : gradeTones)
    EXPECT_EQ(toneForGrade(grade), tone);
  EXPECT_EQ(toneForStatus(Status::Pass), Tone::Good);
  EXPECT_EQ(toneForStatus(Status::Manual), Tone::Warn);
  EXPECT_EQ(toneForStatus(Status::Issue), Tone::Bad);
  EXPECT_EQ(toneForStatus(Status::Unavailable), Tone::Neutral);
  // Analyzable is the one good verdict and HttpError the one bad one; Blocked, RateLimited and
  // TransportFailure stay neutral.
  const std::pair<Verdict, Tone> verdictTones[] = {
      {Verdict::Analyzable, Tone::Good},         {Verdict::InsecureCertificate, Tone::Warn},
      {Verdict::UnreadableSource, Tone::Warn},   {Verdict::HttpError, Tone::Bad},
      {Verdict::Blocked, Tone::Neutral},         {Verdict::RateLimited, Tone::Neutral},
      {Verdict::TransportFailure, Tone::Neutral}};
  for (const auto& [verdict, tone] : verdictTones) {
    EXPECT_EQ(toneForVerdict(verdict), tone) << engine::toString(verdict);
  }
  EXPECT_EQ(severityClass(Severity::High), "sev-high");
  EXPECT_EQ(severityClass(Severity::Info), "sev-info");
}

TEST(Format, CachedFormattersGiveTheSameTextFromManyThreads) {
  // The expected text is built once on the main thread. Each of eight threads then rebuilds it two
  // hundred times and counts mismatches in its own slot of the vector, so no counter is shared
  // between threads.
  const std::string expected = *formatDateIn("2026-01-02T03:04:05Z", kAr, "UTC") +
                               *formatBytes(1536, kAr) + formatList({"أ", "ب"}, kAr) +
                               *formatDuration(1234, kEn);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        std::string got = *formatDateIn("2026-01-02T03:04:05Z", kAr, "UTC") +
                          *formatBytes(1536, kAr) + formatList({"أ", "ب"}, kAr) +
                          *formatDuration(1234, kEn);
        if (got != expected) ++mismatches[t];
      }
    });
  }
  for (auto& t : threads)
    t.join();
  for (int m : mismatches)
    EXPECT_EQ(m, 0);
}

// Ids must be unique within each table, every text must be non-blank, and the two id sets must be
// equal, so a message added to one language must also be added to the other.
TEST(Messages, BothLanguagesHoldTheSameIdentifiers) {
  std::set<std::string_view> ar, en;
  for (const auto& e : messageTable(kAr)) {
    EXPECT_TRUE(ar.insert(e.id).second) << "repeated ar id " << e.id;
    EXPECT_FALSE(isBlank(e.text)) << e.id;
  }
  for (const auto& e : messageTable(kEn)) {
    EXPECT_TRUE(en.insert(e.id).second) << "repeated en id " << e.id;
    EXPECT_FALSE(isBlank(e.text)) << e.id;
  }
  EXPECT_EQ(ar, en);
  // An unknown id throws out_of_range instead of returning empty or fallback text.
  EXPECT_THROW(message(kEn, "noSuchMessage"), std::out_of_range);
  // messagePair returns both languages' texts for one id.
  EXPECT_EQ(messagePair("statusManual").ar, "تحقّق بشري");
}

}  // namespace
}  // namespace qaymora::report
