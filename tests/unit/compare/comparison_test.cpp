/*
 * Tests the comparison of two audit results. Small helpers are checked first: rounding to a tenth,
 * the decision table and the day distance. Then compareResults is run on results assembled from
 * fixture findings, covering score deltas, winners and refusals, rank blockers, notices, the
 * change lists, gaps and per-pillar rows. The last test sends the same kind of input through the
 * bridge dispatcher's "compare_results" command and checks the JSON it returns.
 */
#include "compare/comparison.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "bridge/dispatcher.hpp"
#include "bridge/outcome.hpp"
#include "engine/scoring.hpp"
#include "fixtures/audit_fixtures.hpp"

namespace qaymora::compare {
namespace {

using engine::AuditResult;
using engine::Finding;
using engine::Severity;
using engine::Status;

Finding rule(const char* pillar, const char* id, Status status,
             Severity severity = Severity::Medium) {
  // Each Issue finding gets one measured "count" metric; other statuses carry none.
  auto f = test::makeFinding(pillar, id, status, severity);
  if (status == Status::Issue)
    f.metrics.push_back(engine::measuredMetric("count", 1, {"عدد", "Count"}, "count"));
  return f;
}

// Only the security pillar measured, with passes and issues of one severity: the overall score is
// the share of passes, and the decided checks are their sum.
AuditResult scored(const std::string& domain, int passes, int issues) {
  std::vector<Finding> f;
  for (int i = 0; i < passes; ++i)
    f.push_back(rule("security", ("sec-pass-" + std::to_string(i)).c_str(), Status::Pass));
  for (int i = 0; i < issues; ++i)
    f.push_back(rule("security", ("sec-issue-" + std::to_string(i)).c_str(), Status::Issue));
  // Every finding is in the security pillar, so the other pillars have nothing decided.
  return test::assemble(domain, f, test::analyzableSource("https://" + domain + "/"));
}

TEST(Compare, RoundToTenthHalvesUpAndNeverNegativeZero) {
  // Halves round upward, not away from zero: 1.25 gives 1.3 but -1.25 gives -1.2. 36/24 checks
  // that 1.5 comes out exact.
  const std::pair<double, double> cases[] = {{1.25, 1.3},     {1.24, 1.2}, {-1.25, -1.2},
                                             {-1.26, -1.3},   {0.05, 0.1}, {7.0, 7.0},
                                             {36.0 / 24, 1.5}};
  for (const auto& [value, expected] : cases)
    EXPECT_DOUBLE_EQ(roundToTenth(value), expected) << value;
  // -0.04 rounds to zero, and the sign bit must be cleared so JSON never shows "-0".
  double zero = roundToTenth(-0.04);
  EXPECT_EQ(zero, 0.0);
  EXPECT_FALSE(std::signbit(zero));
  // EXPECT_EQ rather than DOUBLE_EQ, because the written number must be exactly 1.5.
  EXPECT_EQ(roundToTenth(1.5), 1.5);  // exactly, for the JSON text
}

TEST(Compare, DecisionTable) {
  struct Case {
    std::optional<double> a, b;
    int decidedA, decidedB;
    std::optional<double> delta;
    std::optional<Winner> winner;
    std::optional<Refusal> refusal;
  };
  // Delta is b − a. Equal scores are a tie whatever the decided counts. Otherwise the higher side
  // wins unless it decided fewer checks, in which case the result is refused, though delta is
  // still kept. Equal counts (30/30) allow a winner, and a missing score gives Unmeasurable with
  // no delta.
  const Case cases[] = {
      {80, 80, 10, 10, 0, Winner::Tie, std::nullopt},
      {70, 75, 40, 30, 5, std::nullopt, Refusal::FewerDecidedChecks},   // B ahead, knows less
      {75, 70, 30, 40, -5, std::nullopt, Refusal::FewerDecidedChecks},  // A ahead, knows less
      {70, 75, 30, 40, 5, Winner::B, std::nullopt},
      {75, 70, 40, 30, -5, Winner::A, std::nullopt},
      {70, 75, 30, 30, 5, Winner::B, std::nullopt},
      {80, 80, 10, 3, 0, Winner::Tie, std::nullopt},  // a tie is never refused
      {std::nullopt, 75, 0, 30, std::nullopt, std::nullopt, Refusal::Unmeasurable},
      {75, std::nullopt, 30, 0, std::nullopt, std::nullopt, Refusal::Unmeasurable},
  };
  for (const auto& c : cases) {
    Decision d = decide(c.a, c.b, c.decidedA, c.decidedB);
    EXPECT_EQ(d.delta, c.delta);
    EXPECT_EQ(d.winner, c.winner);
    EXPECT_EQ(d.refusal, c.refusal);
  }
}

TEST(Compare, DaysApart) {
  // The distance is absolute and fractional: 00:00 to 12:00 the next day is 1.5. Offsets count, so
  // 02:00+02:00 equals 00:00Z and gives 0. Unparseable text gives nullopt.
  const std::tuple<const char*, const char*, std::optional<double>> cases[] = {
      {"2026-09-06T10:00:00.000Z", "2026-09-13T10:00:00.000Z", 7.0},
      {"2026-09-13T10:00:00.000Z", "2026-09-06T10:00:00.000Z", 7.0},
      {"2026-09-13T00:00:00.000Z", "2026-09-14T12:00:00.000Z", 1.5},
      {"2026-09-13T00:00:00.000Z", "2026-09-13T02:00:00+02:00", 0.0},
      {"2026-09-13T00:00:00.000Z", "not a date", std::nullopt},
  };
  for (const auto& [a, b, expected] : cases)
    EXPECT_EQ(daysApart(a, b), expected) << a << " " << b;
}

TEST(Compare, EqualScoresAndEqualKnowledgeIsATie) {
  auto a = scored("example.com", 8, 2), b = scored("example.com", 8, 2);
  // Copying the time keeps a date notice out of the warnings.
  b.auditedAt = a.auditedAt;
  Comparison c = compareResults(a, b);
  // 8 passes out of 10 decided gives 80.
  EXPECT_EQ(c.overall.a, 80);
  EXPECT_EQ(c.overall.delta, 0.0);
  EXPECT_TRUE(c.rankBlockers.empty());
  EXPECT_EQ(c.winner, Winner::Tie);
  EXPECT_TRUE(c.sameDomain);
  // Same moment, same domain: only the excluded-pillars notices (both sides measured one pillar).
  ASSERT_EQ(c.warnings.size(), 2u);
  EXPECT_EQ(c.warnings[0].kind, NoticeKind::ExcludedPillars);
  EXPECT_EQ(c.warnings[0].side, Side::A);
  EXPECT_EQ(c.warnings[1].side, Side::B);
  EXPECT_EQ(c.warnings[0].text.en,
            "First side (A): Pillars excluded from the average on this side");
}

TEST(Compare, TheApparentWinnerKnowsLess) {
  // A: 70 over 10 decided; B: 75 over 4 decided (3 pass, 1 issue).
  auto a = scored("example.com", 7, 3), b = scored("example.com", 3, 1);
  Comparison c = compareResults(a, b);
  EXPECT_EQ(c.overall.a, 70);
  EXPECT_EQ(c.overall.b, 75);
  EXPECT_EQ(c.overall.delta, 5.0);  // the numbers stay
  EXPECT_FALSE(c.winner.has_value());
  ASSERT_EQ(c.rankBlockers.size(), 1u);
  EXPECT_EQ(c.rankBlockers[0].kind, BlockerKind::FewerDecidedChecks);
  EXPECT_EQ(c.rankBlockers[0].title.en, "The apparent winner knows less");
  EXPECT_EQ(c.rankBlockers[0].title.ar, "الفائز الظاهر يعرف أقلّ");
  // Row 0 is security, the only measured pillar, so its row carries the same refusal as the
  // overall result.
  EXPECT_EQ(c.pillars[0].refusal, Refusal::FewerDecidedChecks);
  EXPECT_EQ(c.pillars[0].delta, 5.0);
  ASSERT_FALSE(c.warnings.empty());
  // The notice is placed last and names B, the side with the smaller denominator.
  EXPECT_EQ(c.warnings.back().kind, NoticeKind::DecidedChecksDiffer);
  EXPECT_EQ(c.warnings.back().side, Side::B);
  EXPECT_EQ(
      c.warnings.back().text.en,
      "Second side (B): This side’s denominator is smaller — its score rests on less knowledge");
}

TEST(Compare, BlockersInTheirFixedOrder) {
  struct Case {
    const char* name;
    AuditResult a, b;
    std::vector<BlockerKind> expected;
  };
  // Each case varies one thing from base. The expected lists show the blockers in a fixed order,
  // not the order they were detected.
  auto base = scored("example.com", 8, 2);
  auto newerEngine = base;
  newerEngine.engineVersion = "1.1.0";
  auto partial = test::httpErrorResult();
  partial.domain = "example.com";
  auto nothing = test::allUnavailableResult();
  auto wider = base;  // same score, another pillar measured
  // Replacing pillar 1 gives this side a second measured pillar while base still has one.
  wider.pillars[1] = engine::scorePillar("seo", {rule("seo", "seo-x", Status::Pass)});
  // Overall is recomputed because it is not derived from pillars on read; without this it would
  // still reflect only security.
  wider.overall = engine::scoreOverall(wider.pillars);
  std::vector<Case> cases;
  cases.push_back({"engine versions only", base, newerEngine, {BlockerKind::EngineVersionDiffers}});
  cases.push_back({"partial source with its own coverage",
                   base,
                   partial,
                   {BlockerKind::SourceNotAnalyzable, BlockerKind::CoverageDiffers,
                    BlockerKind::ExcludedPillarsDiffer}});
  cases.push_back({"nothing measured on one side",
                   base,
                   nothing,
                   {BlockerKind::CoverageDiffers, BlockerKind::ExcludedPillarsDiffer,
                    BlockerKind::OverallUnmeasurable}});
  cases.push_back({"coverage and excluded pillars",
                   base,
                   wider,
                   {BlockerKind::CoverageDiffers, BlockerKind::ExcludedPillarsDiffer}});
  for (const auto& c : cases) {
    Comparison out = compareResults(c.a, c.b);
    std::vector<BlockerKind> kinds;
    for (const auto& b : out.rankBlockers)
      kinds.push_back(b.kind);
    EXPECT_EQ(kinds, c.expected) << c.name;
    // Any blocker removes the winner.
    EXPECT_FALSE(out.winner.has_value()) << c.name;
  }
}

TEST(Compare, NoticesForDatesAndDomains) {
  auto a = scored("example.com", 8, 2), b = scored("example.com", 8, 2);
  a.auditedAt = "2026-09-06T08:00:00.000Z";
  b.auditedAt = "2026-09-13T08:00:00.000Z";
  // 6 September to 13 September at the same hour is exactly 7 days. The date notice comes first
  // among the warnings.
  Comparison week = compareResults(a, b);
  ASSERT_EQ(week.warnings[0].kind, NoticeKind::AuditDateDiffers);
  EXPECT_EQ(week.warnings[0].days, 7.0);
  EXPECT_EQ(week.warnings[0].text.en, "The two sides come from different dates — Time apart 7");
  EXPECT_EQ(week.daysApart, 7.0);
  for (const auto& n : week.warnings)
    EXPECT_NE(n.kind, NoticeKind::DifferentDomain);

  // 08:00 to 20:00 the next day is 36 hours, which is 1.5 days.
  b.auditedAt = "2026-09-07T20:00:00.000Z";
  EXPECT_EQ(compareResults(a, b).warnings[0].text.en,
            "The two sides come from different dates — Time apart 1.5");
  b.auditedAt = "garbage";
  // An unparseable time still raises the date notice, but without days, and the text loses its
  // "Time apart" part.
  Comparison unknown = compareResults(a, b);
  EXPECT_EQ(unknown.warnings[0].days, std::nullopt);
  EXPECT_EQ(unknown.warnings[0].text.en, "The two sides come from different dates");
  EXPECT_EQ(unknown.daysApart, std::nullopt);

  auto other = scored("other.example", 8, 2);
  // Same time, different domain, so the first notice is the domain one.
  other.auditedAt = a.auditedAt;
  Comparison rivals = compareResults(a, other);
  EXPECT_FALSE(rivals.sameDomain);
  EXPECT_EQ(rivals.warnings[0].kind, NoticeKind::DifferentDomain);
  EXPECT_EQ(rivals.warnings[0].text.ar, "الطرفان نطاقان مختلفان — مقارنة تنافسية لا زمنية");
}

TEST(Compare, ChangeListsAreACompletePartition) {
  // Rule ids are chosen to sort in the order they are listed: sec, seo, spd, each with a letter.
  auto a = test::assemble("example.com",
                          {rule("security", "sec-a-fixed", Status::Issue),
                           rule("security", "sec-b-regressed", Status::Pass),
                           rule("security", "sec-c-persistent", Status::Issue, Severity::Low),
                           rule("seo", "seo-d-unchanged", Status::Pass),
                           rule("seo", "seo-e-unavailable", Status::Unavailable),
                           rule("speed", "spd-f-manual", Status::Manual),
                           rule("speed", "spd-h-gone", Status::Issue, Severity::Info)},
                          test::analyzableSource("https://example.com/"));
  auto b = test::assemble(
      "example.com",
      {rule("security", "sec-a-fixed", Status::Pass),
       rule("security", "sec-b-regressed", Status::Issue, Severity::High),
       rule("security", "sec-c-persistent", Status::Issue, Severity::High),
       rule("seo", "seo-d-unchanged", Status::Pass),
       rule("seo", "seo-e-unavailable", Status::Issue), rule("speed", "spd-f-manual", Status::Pass),
       rule("speed", "spd-g-new", Status::Pass)},
      test::analyzableSource("https://example.com/"));
  // Trace: Issue→Pass is resolved; Pass→Issue is regressed; Issue→Issue is persistent even though
  // the severity rose; Pass→Pass is unchanged. Unavailable or Manual on one side gives noJudgment.
  // A rule present on only one side (g, h) is notEvaluated.
  Comparison c = compareResults(a, b);
  auto ids = [](const std::vector<ChangeEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list)
      out.push_back(e.ruleId);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(ids(c.findings.resolved), V{"sec-a-fixed"});
  EXPECT_EQ(ids(c.findings.regressed), V{"sec-b-regressed"});
  EXPECT_EQ(ids(c.findings.persistent), V{"sec-c-persistent"});
  EXPECT_EQ(ids(c.findings.unchanged), V{"seo-d-unchanged"});
  EXPECT_EQ(ids(c.findings.noJudgment), (V{"seo-e-unavailable", "spd-f-manual"}));
  EXPECT_EQ(ids(c.findings.notEvaluated), (V{"spd-g-new", "spd-h-gone"}));
  std::multiset<std::string> all;
  for (const auto* list :
       {&c.findings.resolved, &c.findings.regressed, &c.findings.persistent, &c.findings.unchanged,
        &c.findings.noJudgment, &c.findings.notEvaluated}) {
    for (const auto& e : *list)
      all.insert(e.ruleId);
  }
  // Eight distinct rules give a multiset of 8 and a set of 8, so each rule appears in exactly one
  // list.
  EXPECT_EQ(all.size(), 8u);
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 8u);
  // The issue side names the rule.
  EXPECT_EQ(c.findings.regressed[0].title->en, "Title of sec-b-regressed");

  // Gaps: every rule that is an issue somewhere, most severe first, then pillar, then id.
  std::vector<std::string> gaps;
  // Gap order: high comes first, then medium, then info. sec-c is high, which is B's severity and
  // the higher of the two. Medium ties fall back to pillar order, security before seo.
  for (const auto& g : c.gaps) {
    gaps.push_back(g.ruleId + "|" + std::string(engine::toString(g.severity)) + "|" +
                   std::string(toString(g.side)));
  }
  EXPECT_EQ(gaps, (V{"sec-b-regressed|high|b", "sec-c-persistent|high|both", "sec-a-fixed|medium|a",
                     "seo-e-unavailable|medium|b", "spd-h-gone|info|a"}));
}

TEST(Compare, GapsCarryTheFixFlagAndTheFirstIssuePillar) {
  auto withFix = rule("security", "sec-csp-missing", Status::Issue, Severity::Low);
  withFix.fix =
      test::makeFix("nginx", "add_header Content-Security-Policy \"default-src 'self'\";");
  auto a = test::assemble("example.com",
                          {rule("security", "sec-csp-missing", Status::Issue, Severity::Low)});
  // Only B's finding carries a fix, yet the gap for the shared rule still reports hasFix.
  auto b = test::assemble("example.com", {withFix});
  Comparison c = compareResults(a, b);
  ASSERT_EQ(c.gaps.size(), 1u);
  EXPECT_TRUE(c.gaps[0].hasFix);
  EXPECT_EQ(c.gaps[0].pillar, "security");
  EXPECT_EQ(c.gaps[0].side, GapSide::Both);

  // With no issues on either side, there are no gaps.
  auto clean = compareResults(test::cleanResult(), test::cleanResult());
  EXPECT_TRUE(clean.gaps.empty());
}

TEST(Compare, PillarRowsAndTheirCopyText) {
  auto a = scored("a.example", 8, 2), b = scored("b.example", 9, 1);
  Comparison c = compareResults(a, b);
  // There are nine pillar rows whatever was measured, and only security is comparable here.
  ASSERT_EQ(c.pillars.size(), 9u);
  EXPECT_EQ(c.comparablePillars, 1);
  const PillarRow& security = c.pillars[0];
  EXPECT_EQ(security.pillar, "security");
  EXPECT_EQ(security.weightPercent, 18);
  EXPECT_TRUE(security.comparable);
  EXPECT_EQ(security.winner, Winner::B);
  EXPECT_TRUE(security.excludedIn.empty());
  // 8/10 = 80 and 9/10 = 90 give +10, so B wins. Each side is labelled by its domain.
  EXPECT_EQ(security.copyText.en,
            "Security — Weight: 18% | Decided: 10 / 10 | a.example: 80 (measured) | b.example: 90 "
            "(measured) | Difference: +10 (estimated — B − A, judged at a tenth of a point (the "
            "display precision)) | Verdict: B wins");
  const PillarRow& compliance = c.pillars[7];
  EXPECT_EQ(compliance.pillar, "compliance");
  EXPECT_FALSE(compliance.comparable);
  EXPECT_EQ(compliance.refusal, Refusal::Unmeasurable);
  // Excluded on both sides, listed A then B. In the copy text this becomes "A·B".
  EXPECT_EQ(compliance.excludedIn, (std::vector<Side>{Side::A, Side::B}));
  EXPECT_EQ(
      compliance.copyText.en,
      "Compliance — Weight: 7% | Decided: 0 / 0 | a.example: Not measured (unavailable) | "
      "b.example: Not measured (unavailable) | Difference: — (unavailable) | Verdict: "
      "Unmeasurable (No score ⇒ no difference ⇒ no ranking, and zero is never substituted for "
      "the unknown.) | Pillars excluded from the average on this side: A·B");
  // rfind(prefix, 0) == 0 tests for a prefix. The percent sign sits between U+200E left-to-right
  // marks, which must match byte for byte.
  EXPECT_EQ(
      compliance.copyText.ar.rfind("الامتثال — الوزن: 7\u200E%\u200E | المحسومة: 0 / 0 | ", 0), 0u);
}

TEST(Compare, RecordAsJsonThroughTheBridge) {
  auto a = scored("example.com", 8, 2), b = scored("example.com", 9, 1);
  bridge::Dispatcher dispatcher;
  bridge::CallContext context;
  auto out = dispatcher.invoke("compare_results",
                               Json{{"a", engine::toJson(a)}, {"b", engine::toJson(b)}}, context);
  ASSERT_TRUE(out.ok) << out.error;
  std::vector<std::string> keys;
  for (const auto& [k, v] : out.value.items())
    keys.push_back(k);
  // Member order is fixed, not sorted, so the key list is compared in sequence.
  EXPECT_EQ(keys, (std::vector<std::string>{"overall", "pillars", "comparablePillars", "winner",
                                            "rankBlockers", "warnings", "findings", "gaps",
                                            "sameDomain", "daysApart"}));
  EXPECT_EQ(out.value["winner"], "b");
  // A whole-number delta is written as the integer 10.
  EXPECT_EQ(out.value["overall"]["delta"], 10);
  EXPECT_EQ(out.value["overall"]["decidedChecks"], (Json{{"a", 10}, {"b", 10}}));
  // An unmeasured pillar's delta is null, never 0.
  EXPECT_EQ(out.value["pillars"][7]["delta"], nullptr);
  EXPECT_EQ(out.value["pillars"][7]["excludedIn"], Json::array({"a", "b"}));
  EXPECT_EQ(out.value["daysApart"], 0);

  auto bad = dispatcher.invoke("compare_results",
                               Json{{"a", engine::toJson(a)}, {"b", Json{{"url", "x"}}}}, context);
  // A b that is not an audit result fails the command itself, not the bridge. The error starts
  // with an Arabic prefix naming the argument.
  EXPECT_FALSE(bad.ok);
  EXPECT_FALSE(bad.rejectedByBridge);
  EXPECT_EQ(bad.error.rfind("الوسيط «b» ليس نتيجة تدقيق بالشكل المعروف: ", 0), 0u) << bad.error;
}

}  // namespace
}  // namespace qaymora::compare
