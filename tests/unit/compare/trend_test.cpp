/*
 * Covers how buildTrend turns saved audit summaries into a trend record and how trendDrawing turns
 * that record into coordinates. Summaries for other domains are dropped, and the rest are sorted
 * by their stored savedAt text. Blockers (no history, too few points, differing engine or
 * coverage) decide both comparable and whether a line is drawn. Points stopped early are marked
 * and left out of the line without blocking it. The tests also cover summary JSON round trips and
 * the build_trend bridge command, which reports summaries it cannot read.
 */
#include "compare/trend.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge/dispatcher.hpp"
#include "bridge/outcome.hpp"

namespace qaymora::compare {
namespace {

using engine::AuditSummary;

// Builds a summary for the given domain. The requested URL adds www while the final URL does not,
// and only the domain field decides which trend the summary joins. A score gets grade B at 70 or
// above and D below it; with no score the grade is left unset.
AuditSummary summary(const std::string& id, const std::string& savedAt, std::optional<double> score,
                     double coverage, const std::string& domain = "example.com",
                     const std::string& engine = "1.0.0") {
  AuditSummary s;
  s.id = id;
  s.savedAt = savedAt;
  s.requestedUrl = "https://www." + domain + "/";
  s.finalUrl = "https://" + domain + "/";
  s.domain = domain;
  s.engineVersion = engine;
  s.score = score;
  if (score) s.grade = *score >= 70 ? "B" : "D";
  s.coveragePercent = coverage;
  s.totalChecks = 72;
  s.passedChecks = 40;
  s.resultBytes = 120000;
  return s;
}

// Blocker kinds in the order buildTrend produced them, so the table checks order as well as
// membership.
std::vector<std::string> kinds(const TrendRecord& t) {
  std::vector<std::string> out;
  for (const auto& b : t.blockers)
    out.push_back(b.kind);
  return out;
}

TEST(Trend, Coordinates) {
  // A lone point sits at the centre, 320. Otherwise points spread from 24 across a width of 592 in
  // n-1 steps: for n=5, index 1 is 24+148=172.
  EXPECT_DOUBLE_EQ(trendX(0, 1), 320);
  EXPECT_DOUBLE_EQ(trendX(0, 3), 24);
  EXPECT_DOUBLE_EQ(trendX(1, 3), 320);
  EXPECT_DOUBLE_EQ(trendX(2, 3), 616);
  EXPECT_DOUBLE_EQ(trendX(1, 5), 24 + 592.0 / 4);
  // Scores map linearly from 134 at 0 to 16 at 100, a span of 118; 50 gives 134-59=75.
  EXPECT_DOUBLE_EQ(trendY(100), 16);
  EXPECT_DOUBLE_EQ(trendY(0), 134);
  EXPECT_DOUBLE_EQ(trendY(50), 75);
}

TEST(Trend, BlockersTable) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<AuditSummary> summaries;
    V blockers;
  };
  // Summaries for other domains are filtered out before anything is counted, so one matching point
  // among others is too-few-points rather than no-history. A scoreless point with coverage 0 next
  // to coverage 100 counts as differing coverage.
  const Case cases[] = {
      {"no history", {}, V{"no-history"}},
      {"only other domains",
       {summary("1", "2026-09-01T00:00:00+00:00", 80, 100, "other.example")},
       V{"no-history"}},
      {"one audit", {summary("1", "2026-09-01T00:00:00+00:00", 80, 100)}, V{"too-few-points"}},
      {"two alike",
       {summary("1", "2026-09-01T00:00:00+00:00", 80, 100),
        summary("2", "2026-09-08T00:00:00+00:00", 84, 100)},
       V{}},
      {"coverage differs (a cancelled crawl excluded a pillar)",
       {summary("1", "2026-09-01T00:00:00+00:00", 80, 100),
        summary("2", "2026-09-08T00:00:00+00:00", 84, 90)},
       V{"coverage-differs"}},
      {"a point without a score",
       {summary("1", "2026-09-01T00:00:00+00:00", 80, 100),
        summary("2", "2026-09-02T00:00:00+00:00", std::nullopt, 0),
        summary("3", "2026-09-03T00:00:00+00:00", 82, 100)},
       V{"coverage-differs"}},
      {"engine versions differ",
       {summary("1", "2026-09-01T00:00:00+00:00", 80, 100, "example.com", "1.0.0"),
        summary("2", "2026-09-08T00:00:00+00:00", 84, 90, "example.com", "1.1.0")},
       V{"engine-version-differs", "coverage-differs"}},
      {"one of ours among other domains",
       {summary("1", "2026-09-01T00:00:00+00:00", 80, 100),
        summary("2", "2026-09-08T00:00:00+00:00", 84, 90, "other.example")},
       V{"too-few-points"}},
  };
  for (const auto& c : cases) {
    TrendRecord t = buildTrend(c.summaries, "example.com");
    EXPECT_EQ(kinds(t), c.blockers) << c.name;
    EXPECT_EQ(t.comparable, c.blockers.empty()) << c.name;
    // A line is drawn exactly when there are no blockers.
    EXPECT_EQ(trendDrawing(t).line, c.blockers.empty()) << c.name;
  }
}

TEST(Trend, NoHistorySaysSoInBothLanguages) {
  TrendRecord none = buildTrend({}, "example.com");
  ASSERT_EQ(none.blockers.size(), 1u);
  EXPECT_EQ(none.blockers[0].text.en, "No history for this domain");
  EXPECT_EQ(none.blockers[0].text.ar, "لا سجلّ محفوظاً لهذا النطاق");
  TrendRecord one = buildTrend({summary("1", "2026-09-01T00:00:00+00:00", 80, 100)}, "example.com");
  ASSERT_EQ(one.blockers.size(), 1u);
  EXPECT_EQ(one.blockers[0].text.en, "One point makes no trend");
}

TEST(Trend, PointsSortedByStoredTextAndDrawn) {
  TrendRecord t = buildTrend({summary("c", "2026-09-03T00:00:00+00:00", 82, 100),
                              summary("x", "2026-09-02T00:00:00+00:00", 10, 100, "www.example.com"),
                              summary("a", "2026-09-01T00:00:00+00:00", 80, 100),
                              summary("b", "2026-09-02T00:00:00+00:00", std::nullopt, 0)},
                             "example.com");
  ASSERT_EQ(t.points.size(), 3u);
  EXPECT_EQ(t.points[0].id, "a");
  EXPECT_EQ(t.points[1].id, "b");
  EXPECT_EQ(t.points[2].id, "c");
  EXPECT_EQ(t.blockers[0].text.en, "The points have different coverage");
  EXPECT_EQ(t.blockers[0].text.ar, "تغطية النقاط مختلفة");
  TrendDrawing d = trendDrawing(t);
  EXPECT_FALSE(d.line);
  ASSERT_EQ(d.dots.size(), 3u);
  EXPECT_TRUE(d.dots[0].filled);
  // With three points the first sits at 24, and at a score of 80 its y is 134-94.4=39.6.
  EXPECT_DOUBLE_EQ(d.dots[0].x, 24);
  EXPECT_DOUBLE_EQ(d.dots[0].y, trendY(80));
  EXPECT_DOUBLE_EQ(d.dots[0].radius, 3.5);
  // A missing score is a hollow circle at mid-height, never a point at zero.
  EXPECT_FALSE(d.dots[1].filled);
  // Mid-height is trendY(50), 75.
  EXPECT_DOUBLE_EQ(d.dots[1].y, 75);
  EXPECT_DOUBLE_EQ(d.dots[1].radius, 3);
  // Three horizontal guides run from y 134 (score 0) up to y 16 (score 100), each spanning the
  // full x range 24 to 616.
  ASSERT_EQ(d.guides.size(), 3u);
  EXPECT_DOUBLE_EQ(d.guides[0].y, 134);
  EXPECT_DOUBLE_EQ(d.guides[2].y, 16);
  EXPECT_DOUBLE_EQ(d.guides[1].x1, 24);
  EXPECT_DOUBLE_EQ(d.guides[1].x2, 616);

  TrendRecord single =
      buildTrend({summary("a", "2026-09-01T00:00:00+00:00", 80, 100)}, "example.com");
  EXPECT_DOUBLE_EQ(trendDrawing(single).dots[0].x, 320);
  EXPECT_EQ(single.blockers[0].text.en, "One point makes no trend");
}

// A result stopped early (same coverage, so no blocker) is marked and left out of the line, which
// joins the complete points around it.
TEST(Trend, IncompletePointsAreMarkedAndNotJoined) {
  // Both stopped summaries keep coverage 100, so they raise no coverage blocker and the trend
  // stays comparable.
  auto stopped = summary("b", "2026-09-02T00:00:00+00:00", 95, 100);
  stopped.completeness = "crawl-cancelled";
  auto timed = summary("d", "2026-09-04T00:00:00+00:00", 97, 100);
  timed.completeness = "crawl-time-limit";
  TrendRecord t = buildTrend({summary("a", "2026-09-01T00:00:00+00:00", 60, 100), stopped,
                              summary("c", "2026-09-03T00:00:00+00:00", 62, 100), timed},
                             "example.com");
  EXPECT_TRUE(t.comparable);
  EXPECT_TRUE(t.blockers.empty());
  EXPECT_EQ(t.incompletePoints, 2u);
  ASSERT_TRUE(t.incompleteNote);
  EXPECT_FALSE(t.incompleteNote->ar.empty());
  TrendDrawing d = trendDrawing(t);
  EXPECT_TRUE(d.line);
  ASSERT_EQ(d.dots.size(), 4u);
  // Complete points a and c are joined by the line across the stopped points b and d; every dot
  // stays filled because each has a score.
  const bool incomplete[] = {false, true, false, true};
  const bool joined[] = {true, false, true, false};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(d.dots[i].incomplete, incomplete[i]) << i;
    EXPECT_EQ(d.dots[i].joined, joined[i]) << i;
    EXPECT_TRUE(d.dots[i].filled) << i;
  }
  Json record = toJson(t);
  EXPECT_EQ(record["incompletePoints"], 2);
  EXPECT_EQ(record["drawing"]["dots"][1]["incomplete"], true);
  EXPECT_EQ(record["drawing"]["dots"][1]["joined"], false);
  EXPECT_EQ(record["points"][1]["completeness"], "crawl-cancelled");

  // One complete point left: nothing to join, though the trend stays comparable.
  TrendRecord lone =
      buildTrend({summary("a", "2026-09-01T00:00:00+00:00", 60, 100), stopped}, "example.com");
  // With only one complete point there is no second point to join it to, so no dot is joined.
  for (const auto& dot : trendDrawing(lone).dots)
    EXPECT_FALSE(dot.joined);
  // All complete: no note, every point joined as before.
  TrendRecord whole = buildTrend({summary("a", "2026-09-01T00:00:00+00:00", 60, 100),
                                  summary("c", "2026-09-03T00:00:00+00:00", 62, 100)},
                                 "example.com");
  EXPECT_FALSE(whole.incompleteNote);
  for (const auto& dot : trendDrawing(whole).dots)
    EXPECT_TRUE(dot.joined);
}

TEST(Trend, SummariesReadBackAndTheCommand) {
  AuditSummary s = summary("id-1", "2026-09-01T00:00:00+00:00", std::nullopt, 33.5);
  Json j = engine::toJson(s);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items())
    keys.push_back(k);
  // Keys are expected in this exact order, with completeness last.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "savedAt", "requestedUrl", "finalUrl", "domain",
                                            "schemaVersion", "engineVersion", "score", "grade",
                                            "coveragePercent", "totalChecks", "passedChecks",
                                            "resultBytes", "completeness"}));
  EXPECT_EQ(j["score"], nullptr);
  // Reading the JSON back and writing it again must give identical JSON, null score included.
  EXPECT_EQ(engine::toJson(engine::auditSummaryFromJson(j)), j);
  Json wrong = j;
  wrong["totalChecks"] = "72";
  // A count stored as a string is rejected rather than converted.
  EXPECT_THROW(engine::auditSummaryFromJson(wrong), std::invalid_argument);
  // A summary from before the completeness code reads as complete; an unknown code is refused.
  Json older = j;
  older.erase("completeness");
  EXPECT_EQ(engine::auditSummaryFromJson(older).completeness, "complete");
  Json unknown = j;
  unknown["completeness"] = "mostly";
  EXPECT_THROW(engine::auditSummaryFromJson(unknown), std::invalid_argument);

  bridge::Dispatcher dispatcher;
  bridge::CallContext context;
  Json summaries =
      Json::array({engine::toJson(summary("2", "2026-09-08T00:00:00+00:00", 84, 100)),
                   engine::toJson(summary("1", "2026-09-01T00:00:00+00:00", 80, 100))});
  // The summaries are passed newest first; the command returns them sorted, so the 1 September
  // point comes first and, with two points, the second dot is at 616.
  auto out = dispatcher.invoke("build_trend",
                               Json{{"summaries", summaries}, {"domain", "example.com"}}, context);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value["domain"], "example.com");
  EXPECT_EQ(out.value["points"][0]["id"], "1");
  EXPECT_EQ(out.value["comparable"], true);
  EXPECT_EQ(out.value["blockers"], Json::array());
  EXPECT_EQ(out.value["drawing"]["line"], true);
  EXPECT_EQ(out.value["drawing"]["dots"][1]["x"], 616);

  // An entry with only an id is added at index 2.
  summaries.push_back(Json{{"id", "3"}});
  auto bad = dispatcher.invoke("build_trend",
                               Json{{"summaries", summaries}, {"domain", "example.com"}}, context);
  EXPECT_FALSE(bad.ok);
  // The failure comes from the command rather than from the bridge. The message names the element
  // by its zero-based index and ends with the reader's own text about the missing savedAt.
  EXPECT_FALSE(bad.rejectedByBridge);
  EXPECT_EQ(bad.error,
            "العنصر 2 من «summaries» ليس ملخّص تدقيق بالشكل المعروف: `summary.savedAt` is missing");
}

}  // namespace
}  // namespace qaymora::compare
