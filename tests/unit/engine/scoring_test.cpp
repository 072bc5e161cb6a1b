/*
 * Checks the scoring engine: scorePillar turns one pillar's findings into a severity-weighted
 * share of passed checks, and scoreOverall combines pillar scores by each pillar's weight and
 * counts statuses. gradeFor maps a score to a letter, and validatePillars checks a pillar list
 * against pillars(). The local helpers finding and allPillars build these inputs by hand, so each
 * test sets statuses, severities and scores directly.
 */
#include "engine/scoring.hpp"

#include <gtest/gtest.h>

#include <map>

namespace qaymora::engine {
namespace {

// Uses one string for both id and ruleId, so repeating an id also repeats the rule.
Finding finding(std::string id, std::string pillar, Status status, Severity severity) {
  Finding f;
  f.id = f.ruleId = std::move(id);
  f.pillar = std::move(pillar);
  f.status = status;
  f.severity = severity;
  return f;
}

// Only Pass and Issue count as decided; Manual and Unavailable raise totalChecks alone, and no
// decided check means no score. The expected scores fit weights of 10, 5, 2 and 1 for High,
// Medium, Low and Info: 10 of 12 = 83.3 gives 83, and 1 of 6 = 16.7 gives 17.
TEST(ScorePillar, SettledChecksOnly) {
  struct Case {
    std::vector<std::pair<Status, Severity>> findings;
    std::optional<int> score;
    int decided, passed;
  };
  const Case cases[] = {
      {{{Status::Pass, Severity::High}, {Status::Issue, Severity::Low}}, 83, 2, 1},
      {{{Status::Issue, Severity::Medium}, {Status::Pass, Severity::Info}}, 17, 2, 1},
      {{{Status::Manual, Severity::High}, {Status::Unavailable, Severity::Low}},
       std::nullopt,
       0,
       0},
      {{{Status::Pass, Severity::Low},
        {Status::Pass, Severity::Low},
        {Status::Issue, Severity::Low},
        {Status::Issue, Severity::Info},
        {Status::Pass, Severity::Info},
        {Status::Issue, Severity::Info},
        {Status::Issue, Severity::Info},
        {Status::Pass, Severity::Info},
        {Status::Pass, Severity::Info},
        {Status::Pass, Severity::Info}},
       62,
       10,
       6},  // 8/13 = 61.5 rounds up
      {{}, std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<Finding> list;
    int n = 0;
    for (auto [status, severity] : c.findings) {
      list.push_back(finding("sec-" + std::to_string(n++), "security", status, severity));
    }
    PillarScore p = scorePillar("security", list);
    EXPECT_EQ(p.score, c.score);
    EXPECT_EQ(p.measurable, c.score.has_value());
    EXPECT_EQ(p.decidedChecks, c.decided);
    EXPECT_EQ(p.passedChecks, c.passed);
    EXPECT_EQ(p.totalChecks, static_cast<int>(c.findings.size()));
    EXPECT_EQ(p.weightPercent, 18);
  }
}

TEST(ScorePillar, HalfRoundsUp) {
  // earned 5 of 8 = 62.5 → 63
  std::vector<Finding> list = {finding("a", "seo", Status::Pass, Severity::Medium),
                               finding("b", "seo", Status::Issue, Severity::Low),
                               finding("c", "seo", Status::Issue, Severity::Info)};
  EXPECT_EQ(scorePillar("seo", list).score, 63);
}

// A finding from another pillar, a repeated rule id and an unknown pillar name are each treated as
// a logic_error.
TEST(ScorePillar, RuleSetDefectsRaise) {
  EXPECT_THROW(scorePillar("speed", {finding("sec-x", "security", Status::Pass, Severity::High)}),
               std::logic_error);
  EXPECT_THROW(scorePillar("speed", {finding("spd-a", "speed", Status::Pass, Severity::High),
                                     finding("spd-a", "speed", Status::Issue, Severity::High)}),
               std::logic_error);
  EXPECT_THROW(scorePillar("nonsense", {}), std::logic_error);
}

// Follows pillars() in order with its weights; only names found in scores get a score and the
// measurable flag, and no pillar gets findings.
std::vector<PillarScore> allPillars(const std::map<std::string, int>& scores) {
  std::vector<PillarScore> out;
  for (const auto& p : pillars()) {
    PillarScore s;
    s.pillar = std::string(p.id);
    s.weightPercent = p.weightPercent;
    auto it = scores.find(s.pillar);
    if (it != scores.end()) {
      s.score = it->second;
      s.measurable = true;
    }
    out.push_back(s);
  }
  return out;
}

// Unmeasured weights are spread over the measured ones. Security's 18 and a seo weight of 15 fit
// the coverage of 33, and (80·18 + 60·15) / 33 = 70.9 rounds to 71, grade B. Excluded pillars keep
// the order of pillars().
TEST(ScoreOverall, WeightsOfUnmeasuredPillarsAreSpread) {
  OverallScore o = scoreOverall(allPillars({{"security", 80}, {"seo", 60}}));
  EXPECT_EQ(o.coveragePercent, 33);
  EXPECT_EQ(o.score, 71);
  EXPECT_EQ(o.grade, "B");
  EXPECT_EQ(o.excludedPillars.size(), 7u);
  EXPECT_EQ(o.excludedPillars.front(), "speed");
}

// With nothing measured, score and grade stay empty rather than zero.
TEST(ScoreOverall, NothingMeasuredHasNoScoreAndNoGrade) {
  OverallScore o = scoreOverall(allPillars({}));
  EXPECT_FALSE(o.score);
  EXPECT_FALSE(o.grade);
  EXPECT_EQ(o.coveragePercent, 0);
  EXPECT_EQ(o.excludedPillars.size(), 9u);
}

// Statuses are counted over all findings, but severities only over issues.
TEST(ScoreOverall, CountsStatusesAndIssueSeverities) {
  auto list = allPillars({});
  list[0].findings = {finding("a", "security", Status::Pass, Severity::High),
                      finding("b", "security", Status::Issue, Severity::High),
                      finding("c", "security", Status::Manual, Severity::Medium),
                      finding("d", "security", Status::Unavailable, Severity::Low),
                      finding("e", "security", Status::Issue, Severity::Info)};
  OverallScore o = scoreOverall(list);
  EXPECT_EQ(o.statusCounts.pass, 1);
  EXPECT_EQ(o.statusCounts.issue, 2);
  EXPECT_EQ(o.statusCounts.manual, 1);
  EXPECT_EQ(o.statusCounts.unavailable, 1);
  EXPECT_EQ(o.severityCounts.high, 1);  // the high pass is not counted
  EXPECT_EQ(o.severityCounts.info, 1);
  EXPECT_EQ(o.severityCounts.medium, 0);
}

// Each lower edge is inclusive: 95 A+, 85 A, 70 B, 55 C, 40 D, and below that F.
TEST(Grade, Thresholds) {
  const std::pair<std::optional<int>, std::optional<std::string>> cases[] = {
      {100, "A+"},
      {95, "A+"},
      {94, "A"},
      {85, "A"},
      {84, "B"},
      {70, "B"},
      {69, "C"},
      {55, "C"},
      {54, "D"},
      {40, "D"},
      {39, "F"},
      {0, "F"},
      {std::nullopt, std::nullopt}};
  for (const auto& [score, grade] : cases)
    EXPECT_EQ(gradeFor(score), grade);
}

// Dropping the third entry must name speed in the error. A repeated pillar, a changed weight or a
// measurable flag with no score are refused too.
TEST(ValidatePillars, RefusesIncompleteOrInconsistentLists) {
  EXPECT_NO_THROW(validatePillars(allPillars({{"seo", 50}})));
  auto missing = allPillars({});
  missing.erase(missing.begin() + 2);
  try {
    validatePillars(missing);
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("speed"), std::string::npos);
  }
  auto twice = allPillars({});
  twice.push_back(twice[0]);
  EXPECT_THROW(validatePillars(twice), std::logic_error);
  auto weight = allPillars({});
  weight[1].weightPercent = 16;
  EXPECT_THROW(validatePillars(weight), std::logic_error);
  auto flag = allPillars({});
  flag[3].measurable = true;
  EXPECT_THROW(validatePillars(flag), std::logic_error);
}

}  // namespace
}  // namespace qaymora::engine
