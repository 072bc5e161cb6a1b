// The assembly end to end over probe records in hand: every context kind yields a complete,
// valid result or the unreachable outcome, and the context guards refuse inconsistent input.
#include "engine/assembly.hpp"

#include "bridge/dispatcher.hpp"
#include "bridge/outcome.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/model.hpp"
#include "engine/scoring.hpp"
#include "engine/standards.hpp"
#include "engine/verdicts.hpp"
#include "net/sample_site.hpp"
#include "support/rule_contexts.hpp"

namespace qaymora::engine {
namespace {

// A fixed audit moment. Its year feeds prepareAudit, and its instant must reappear as the result's
// auditedAt.
const AuditMoment kMoment{2026, "2026-12-13T10:00:00.000Z"};

class Assembly : public ::testing::Test {
 protected:
  // The standards are loaded once for the whole suite, before any test evaluates a probe.
  static void SetUpTestSuite() { loadStandards(); }
};

// Checks the shape every assembled result must have. It needs one block per pillar in the order of
// pillars(), with each block's findings being that pillar's rule catalogue in catalogue order, and
// 72 findings in all. manualChecks must hold exactly the Manual findings. The result's JSON must
// pass validateStoredResult at version 1.
void expectCompleteResult(const AuditResult& result) {
  ASSERT_EQ(result.pillars.size(), pillars().size());
  int total = 0;
  for (std::size_t i = 0; i < result.pillars.size(); ++i) {
    const PillarScore& block = result.pillars[i];
    EXPECT_EQ(block.pillar, pillars()[i].id);
    std::vector<std::string> ids;
    for (const Finding& f : block.findings)
      ids.push_back(f.ruleId);
    std::vector<std::string> expected;
    for (const RuleSpec& rule : ruleCatalogue(block.pillar))
      expected.emplace_back(rule.id);
    EXPECT_EQ(ids, expected) << block.pillar;
    total += static_cast<int>(block.findings.size());
  }
  EXPECT_EQ(total, 72);
  EXPECT_EQ(result.overall.totalChecks, 72);
  std::size_t manual = 0;
  for (const PillarScore& block : result.pillars)
    for (const Finding& f : block.findings)
      manual += f.status == Status::Manual;
  EXPECT_EQ(result.manualChecks.size(), manual);
  for (const Finding& f : result.manualChecks)
    EXPECT_EQ(f.status, Status::Manual);
  // What is assembled must be what a stored result may hold.
  std::string body = dumpJson(toJson(result));
  // Serializing and validating the result ties assembly to what a stored result may hold.
  StoredResultCheck check = validateStoredResult(body, 1);
  EXPECT_TRUE(check.result) << (check.reason ? check.reason->en : "");
}

// Crosses every document kind with every crawl kind. When the response class is not auditable, the
// evaluation must hold no result and serialize with kind unreachable. Otherwise it must be a
// complete result stamped with the moment, the domain and the engine version.
TEST_F(Assembly, EveryDocumentAndCrawlKindAssemblesAValidResult) {
  for (test::DocumentKind document : test::kDocumentKinds) {
    for (test::CrawlKind crawl : test::kCrawlKinds) {
      SCOPED_TRACE(std::string(test::name(document)) + " / " + std::string(test::name(crawl)));
      test::RuleContext ctx = test::contextFor(document, crawl);
      ProbeEvaluation evaluation = evaluateProbe(ctx.probe, ctx.requestedUrl, kMoment, ctx.crawl);
      if (!isAuditable(classifyResponse(ctx.probe).kind)) {
        EXPECT_FALSE(evaluation.audited);
        EXPECT_FALSE(evaluation.result.has_value());
        // A position of 1 means the text starts right after the opening brace, so kind is the
        // first member.
        EXPECT_EQ(dumpJson(toJson(evaluation)).find("\"kind\":\"unreachable\""), 1u);
        continue;
      }
      ASSERT_TRUE(evaluation.result.has_value());
      expectCompleteResult(*evaluation.result);
      EXPECT_EQ(evaluation.result->auditedAt, kMoment.auditedAt);
      EXPECT_EQ(evaluation.result->domain, "example.com");
      EXPECT_EQ(evaluation.result->engineVersion, "1.0.0");
    }
  }
}

// The built-in sample record is audited without any request. Its page has an image without alt
// text, which the img-alt-missing rule of the last pillar must report as an issue.
TEST_F(Assembly, SampleSiteIsAuditedOfflineAndReportsTheImageWithoutAlt) {
  records::ProbeRecord probe = net::sampleRecord(
      "https://demo.qaymora.test/", std::chrono::steady_clock::now(), kMoment.auditedAt);
  ProbeEvaluation evaluation = evaluateProbe(probe, "https://demo.qaymora.test/", kMoment);
  ASSERT_TRUE(evaluation.audited);
  const AuditResult& result = *evaluation.result;
  expectCompleteResult(result);
  EXPECT_EQ(result.url, "https://demo.qaymora.test/");
  EXPECT_EQ(result.domain, "demo.qaymora.test");
  EXPECT_EQ(result.source.verdict, Verdict::Analyzable);
  ASSERT_TRUE(result.overall.score.has_value());
  // The grade must be the one gradeFor gives for the same overall score.
  EXPECT_EQ(result.overall.grade, gradeFor(result.overall.score));
  const Finding& alt = test::findingOf(result.pillars.back().findings, "img-alt-missing");
  EXPECT_EQ(alt.status, Status::Issue);
}

// With finalUrl cleared, the result's url falls back to the requested URL. The probe's errors are
// copied into the result.
TEST_F(Assembly, ResultCarriesTheProbeErrorsAndFallsBackToTheRequestedUrl) {
  test::RuleContext ctx = test::notAnalysedContext();
  ctx.probe.finalUrl.reset();
  ctx.probe.errors.push_back({"http", "fetch", "Something went wrong", false, std::nullopt});
  ctx.refreshDom();
  ProbeEvaluation evaluation = evaluateProbe(ctx.probe, "https://example.com/start", kMoment);
  ASSERT_TRUE(evaluation.audited);
  EXPECT_EQ(evaluation.result->url, "https://example.com/start");
  ASSERT_EQ(evaluation.result->probeErrors.size(), 1u);
  EXPECT_EQ(evaluation.result->probeErrors[0].message, "Something went wrong");
}

// assembleResult re-checks what it is given. Each of these throws logic_error: a source verdict
// that disagrees with the prepared one, a documentAnalyzed flag that disagrees, or a not-performed
// crawl without a skip reason.
TEST_F(Assembly, InconsistentContextsAreRefusedAsProgrammingErrors) {
  test::RuleContext ctx = test::analysedContext();
  PreparedAudit prepared = prepareAudit(ctx.probe, kMoment.currentYear);
  ASSERT_TRUE(prepared.ready());

  SourceState wrongVerdict = prepared.source;
  wrongVerdict.verdict = Verdict::HttpError;
  EXPECT_THROW(assembleResult(ctx.probe, ctx.requestedUrl, wrongVerdict, *prepared.dom,
                              crawlNotPerformed(), kMoment),
               std::logic_error);

  SourceState wrongFlag = prepared.source;
  wrongFlag.documentAnalyzed = false;
  EXPECT_THROW(assembleResult(ctx.probe, ctx.requestedUrl, wrongFlag, *prepared.dom,
                              crawlNotPerformed(), kMoment),
               std::logic_error);

  CrawlFacts noReason = crawlNotPerformed();
  noReason.skipReason.reset();
  EXPECT_THROW(assembleResult(ctx.probe, ctx.requestedUrl, prepared.source, *prepared.dom, noReason,
                              kMoment),
               std::logic_error);
}

// An HTTP error is still audited. Its verdict is HttpError, the document is not analysed, and the
// page facts report not ok with a parse error text.
TEST_F(Assembly, HttpErrorIsAuditedWithPageFactsNotOk) {
  test::RuleContext ctx = test::notAnalysedContext();
  PreparedAudit prepared = prepareAudit(ctx.probe, kMoment.currentYear);
  ASSERT_TRUE(prepared.ready());
  EXPECT_EQ(prepared.source.verdict, Verdict::HttpError);
  EXPECT_FALSE(prepared.source.documentAnalyzed);
  EXPECT_FALSE(prepared.dom->ok);
  ASSERT_TRUE(prepared.dom->parseError.has_value());
  EXPECT_EQ(prepared.dom->parseError->en,
            "No HTML text reached the analyzer from the probe — there is nothing to parse");
}

TEST_F(Assembly, EvaluateProbeCommandAuditsARecordSentThroughTheBridge) {
  bridge::Dispatcher dispatcher;
  bridge::CallContext context;
  test::RuleContext ctx = test::analysedContext();
  Json args{{"probe", records::toJson(ctx.probe)},
            {"requestedUrl", "example.com"},
            {"currentYear", 2024},
            {"auditedAt", "2024-05-01T08:00:00.000Z"}};
  // A host without a scheme is accepted as the requested URL, and the answer carries the given
  // instant and nine pillars.
  auto audited = dispatcher.invoke("evaluate_probe", args, context);
  ASSERT_TRUE(audited.ok) << audited.error;
  EXPECT_EQ(audited.value["kind"], "audited");
  EXPECT_EQ(audited.value["result"]["auditedAt"], "2024-05-01T08:00:00.000Z");
  EXPECT_EQ(audited.value["result"]["pillars"].size(), 9u);

  test::RuleContext down = test::noResponseContext();
  // The unreachable case is accepted without currentYear and auditedAt.
  auto unreachable = dispatcher.invoke(
      "evaluate_probe",
      Json{{"probe", records::toJson(down.probe)}, {"requestedUrl", "example.com"}}, context);
  ASSERT_TRUE(unreachable.ok) << unreachable.error;
  EXPECT_EQ(unreachable.value["kind"], "unreachable");
  EXPECT_EQ(unreachable.value["source"]["verdict"], "transport-failure");
  EXPECT_FALSE(unreachable.value.contains("result"));

  Json badUrl = args;
  badUrl["requestedUrl"] = "intranet";
  auto refused = dispatcher.invoke("evaluate_probe", badUrl, context);
  EXPECT_FALSE(refused.ok);
  // The bridge accepted these arguments, and the refusal came from the command itself. A malformed
  // auditedAt, by contrast, is rejected by the bridge's argument checks.
  EXPECT_FALSE(refused.rejectedByBridge);
  EXPECT_NE(refused.error.find("\"intranet\" is not a valid one"), std::string::npos);

  Json badInstant = args;
  badInstant["auditedAt"] = "yesterday";
  auto rejected = dispatcher.invoke("evaluate_probe", badInstant, context);
  EXPECT_TRUE(rejected.rejectedByBridge);
  EXPECT_EQ(rejected.error.rfind("invalid args `auditedAt` for command `evaluate_probe`", 0), 0u);
}

}  // namespace
}  // namespace qaymora::engine
