// Results whose crawl was stopped early, built by the real pipeline over a small scripted site:
// the completeness fact they carry (also when read from a body saved before it existed), and a
// comparison that neither names a winner nor calls unvisited dead links fixed.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <nlohmann/json.hpp>

#include "app/compare_cli.hpp"
#include "compare/comparison.hpp"
#include "compare/trend.hpp"
#include "engine/pipeline.hpp"
#include "engine/standards.hpp"
#include "support/rule_contexts.hpp"

namespace qaymora::compare {
namespace {

using engine::CancelCause;
using engine::CompletenessCode;

// Home links /a and /c; /a links /b, which is gone. A full crawl finds the dead link in its
// second batch; a crawl stopped after its first batch never requests /b.
class ThreePageSite : public engine::CrawlTransport {
 public:
  // Run at the end of every fetchBatch call; auditSite sets it to raise the cancel flag, so the
  // pipeline sees the stop once the first batch has returned and before it would ask for /b.
  std::function<void()> afterBatch;
  // Every URL asked for, across all batches, in request order; auditSite searches it to prove
  // whether /b was ever requested.
  std::vector<std::string> requested;

  records::SessionFacts openSession(const std::string&, bool) override {
    return test::openedSession("https://example.com/");
  }
  records::SessionFacts sessionFacts(const std::string&) override {
    return test::openedSession("https://example.com/");
  }
  records::BatchResult fetchBatch(const std::string&, const std::vector<std::string>& urls,
                                  engine::BatchMode) override {
    // Any URL missing from this table is answered 404 with no body, just like /b.
    static const std::map<std::string, std::pair<int, std::string>> pages{
        {"https://example.com/a", {200, page("<a href=\"/b\">B</a>")}},
        {"https://example.com/b", {404, ""}},
        {"https://example.com/c", {200, page("<a href=\"/\">Home</a>")}},
    };
    records::BatchResult result;
    for (const std::string& url : urls) {
      requested.push_back(url);
      records::BatchItem item;
      item.requestedUrl = url;
      item.finalUrl = url;
      auto found = pages.find(url);
      item.status = found == pages.end() ? 404 : found->second.first;
      // Only 200 pages carry a body, so the 404 for /b gives the crawler no links to follow.
      if (found != pages.end() && found->second.first == 200) item.body = found->second.second;
      result.items.push_back(item);
    }
    // Cumulative, not per batch: it grows with every URL requested in all calls so far, on top of
    // a base of 3.
    result.totalRequests = 3 + static_cast<std::int64_t>(requested.size());
    if (afterBatch) afterBatch();
    return result;
  }
  bool cancelSession(const std::string&) override { return true; }
  bool closeSession(const std::string&) override { return true; }

  // Wraps the given links in a small but complete HTML page; the probe in auditSite also uses it
  // for the home page, so every page has the same shape and only the links differ.
  static std::string page(std::string_view links) {
    return "<!doctype html><html lang=en><head><title>Page</title></head><body><main><h1>Page"
           "</h1>" +
           std::string(links) + "</main></body></html>";
  }
};

// How the crawl is ended: not at all, by a user cancel, or by the time limit.
enum class Stop { None, User, TimeLimit };

// Runs the real pipeline over ThreePageSite. For either stop, the flag goes up after the first
// batch. Only TimeLimit also reports a cause, so the User case depends on the pipeline treating an
// unnamed cause as a user cancel. The result is dereferenced on the assumption that the outcome
// was Audited.
engine::AuditResult auditSite(Stop stop) {
  ThreePageSite site;
  std::atomic<bool> flag = false;
  if (stop != Stop::None) site.afterBatch = [&flag] { flag = true; };
  engine::AuditRunOptions options;
  options.transport = &site;
  // The home page comes from the probe, not from the transport; its links to /a and /c give the
  // crawl its first batch.
  options.probe = [](const std::string& url, bool) {
    return test::htmlProbe(url, ThreePageSite::page("<a href=\"/a\">A</a><a href=\"/c\">C</a>"));
  };
  options.isCancelled = [&flag] { return flag.load(); };
  if (stop == Stop::TimeLimit) options.cancelCause = [] { return CancelCause::TimeLimit; };
  engine::AuditOutcome outcome = engine::runAudit("https://example.com/", options);
  EXPECT_EQ(outcome.kind, engine::AuditOutcomeKind::Audited);
  const bool requestedB = std::find(site.requested.begin(), site.requested.end(),
                                    "https://example.com/b") != site.requested.end();
  // Checks that the stop really worked: /b is requested exactly when the crawl runs to the end, so
  // the dead link is visible only to the full run.
  EXPECT_EQ(requestedB, stop == Stop::None);
  return *outcome.result;
}

// The body as a result saved before the completeness fact existed: the same, without it.
engine::AuditResult asOlderBody(const engine::AuditResult& result) {
  // Serialises the result, removes the stored fact and parses it again, so the reader has to
  // rebuild completeness from the rest of the body.
  Json body = engine::toJson(result);
  body.erase("completeness");
  return engine::auditResultFromJson(body);
}

const engine::Finding& deadLinks(const engine::AuditResult& r) {
  // The dead-link finding lives in the pillar at index 4, the same index whose comparison row is
  // asserted to be named crawl.
  return test::findingOf(r.pillars[4].findings, "crawl-dead-internal-link");
}

std::vector<std::string> ids(const std::vector<ChangeEntry>& list) {
  std::vector<std::string> out;
  for (const auto& e : list)
    out.push_back(e.ruleId);
  return out;
}

bool contains(const std::vector<ChangeEntry>& list, const std::string& id) {
  auto all = ids(list);
  return std::find(all.begin(), all.end(), id) != all.end();
}

class IncompleteCrawl : public ::testing::Test {
 protected:
  // Standards are loaded once, before any test in the suite runs an audit.
  static void SetUpTestSuite() { engine::loadStandards(); }
};

// Each stop is checked twice, on the fresh result and on its older-body copy, so the derived fact
// must match the stored one in code, stop kind and reason, and also in what the crawl finding
// says.
TEST_F(IncompleteCrawl, TheFactNamesWhoStoppedTheCrawlAndOlderBodiesDeriveIt) {
  struct Case {
    Stop stop;
    CompletenessCode code;
    std::optional<engine::CrawlStop> crawlStop;
    const char* reasonWords;  // what the crawl finding must say, and what it must not
    const char* notWords;
  };
  const Case cases[] = {
      {Stop::None, CompletenessCode::Complete, std::nullopt, "", "cancelled"},
      {Stop::User, CompletenessCode::CrawlCancelled, engine::CrawlStop::Cancelled,
       "The user cancelled the run after 3 pages", "time limit"},
      {Stop::TimeLimit, CompletenessCode::CrawlTimeLimit, engine::CrawlStop::TimeLimit,
       "The run's time limit was reached after 3 pages", "The user cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.stop));
    engine::AuditResult fresh = auditSite(c.stop);
    // The copy is made from the fresh result, so any difference between the two comes from the
    // derivation alone.
    for (const engine::AuditResult& r : {fresh, asOlderBody(fresh)}) {
      EXPECT_EQ(r.completeness.code, c.code);
      EXPECT_EQ(r.completeness.crawlStop, c.crawlStop);
      EXPECT_FALSE(r.completeness.partialSource);
      EXPECT_EQ(r.completeness.reason.has_value(), c.stop != Stop::None);
      const std::string said = deadLinks(r).description.en;
      EXPECT_NE(said.find(c.reasonWords), std::string::npos) << said;
      EXPECT_EQ(said.find(c.notWords), std::string::npos) << said;
    }
    // Written last, after every member the stored format already had.
    Json body = engine::toJson(fresh);
    // The serialised body must begin with url and end with completeness, so bodies written before
    // the new member keep their existing order of keys.
    EXPECT_EQ(body.items().begin().key(), "url");
    std::string last;
    for (const auto& item : body.items())
      last = item.key();
    EXPECT_EQ(last, "completeness");
    EXPECT_EQ(body["completeness"]["code"], engine::toString(c.code));
  }
}

// A probe answered 404 gives a partial-source result. The second half edits the stored fact to
// claim completeness, and completenessOfBody still returns PartialSource, so that code does not
// come from the stored field.
TEST_F(IncompleteCrawl, APartialSourceIsMarkedAndAStoredFactCannotHideIt) {
  test::RuleContext ctx = test::notAnalysedContext(404);
  engine::ProbeEvaluation evaluation = engine::evaluateProbe(
      ctx.probe, ctx.requestedUrl, {2026, "2026-12-13T10:00:00.000Z"}, ctx.crawl);
  ASSERT_TRUE(evaluation.result);
  EXPECT_EQ(evaluation.result->completeness.code, CompletenessCode::PartialSource);
  Json body = engine::toJson(*evaluation.result);
  body["completeness"]["code"] = "complete";
  body["completeness"]["partialSource"] = false;
  EXPECT_EQ(engine::completenessOfBody(body).code, CompletenessCode::PartialSource);
}

TEST_F(IncompleteCrawl, ComparisonWithAStoppedSideNamesNoWinnerAndFixesNothingUnseen) {
  const engine::AuditResult full = auditSite(Stop::None);
  // The full crawl requested /b and found the dead link; the stopped crawl below never did, so on
  // that side the rule passes only because nothing was seen.
  ASSERT_EQ(deadLinks(full).status, engine::Status::Issue);
  for (Stop stop : {Stop::User, Stop::TimeLimit}) {
    SCOPED_TRACE(static_cast<int>(stop));
    const engine::AuditResult stopped = auditSite(stop);
    ASSERT_EQ(deadLinks(stopped).status, engine::Status::Pass);
    // Both orders are checked, plus an older-body copy of the stopped side, so the refusal depends
    // neither on which side is stopped nor on whether its fact was stored or derived.
    for (const auto& [a, b] : {std::pair{full, stopped}, std::pair{stopped, full},
                               std::pair{full, asOlderBody(stopped)}}) {
      Comparison c = compareResults(a, b);
      EXPECT_FALSE(c.winner.has_value());
      ASSERT_FALSE(c.rankBlockers.empty());
      // The crawl blocker is expected last in the list, after any other blockers the comparison
      // raises.
      EXPECT_EQ(c.rankBlockers.back().kind, BlockerKind::CrawlIncomplete);
      EXPECT_EQ(c.rankBlockers.back().title.en, "One side’s crawl was stopped early");
      EXPECT_FALSE(c.rankBlockers.back().title.ar.empty());
      // The dead link the stopped side never requested is not fixed, nor regressed.
      EXPECT_TRUE(contains(c.findings.notExamined, "crawl-dead-internal-link"));
      EXPECT_FALSE(contains(c.findings.resolved, "crawl-dead-internal-link"));
      EXPECT_FALSE(contains(c.findings.regressed, "crawl-dead-internal-link"));
      // Only crawl rules are held back; every rule still falls in exactly one list.
      for (const auto& e : c.findings.notExamined)
        EXPECT_EQ(e.ruleId.rfind("crawl-", 0), 0u) << e.ruleId;
      // Adding all seven lists and expecting 72 catches a rule that is placed in two lists or in
      // none.
      std::size_t listed = c.findings.resolved.size() + c.findings.regressed.size() +
                           c.findings.persistent.size() + c.findings.unchanged.size() +
                           c.findings.noJudgment.size() + c.findings.notEvaluated.size() +
                           c.findings.notExamined.size();
      EXPECT_EQ(listed, 72u);
      // The crawl pillar's row names no winner either; the other rows are decided as before.
      const PillarRow& crawlRow = c.pillars[4];
      ASSERT_EQ(crawlRow.pillar, "crawl");
      EXPECT_FALSE(crawlRow.winner.has_value());
      EXPECT_EQ(crawlRow.refusal, Refusal::CrawlIncomplete);
      EXPECT_NE(crawlRow.copyText.en.find("Verdict: Crawl stopped early"), std::string::npos);
      // Pillar 0 still gets a winner, so the refusal applies to the crawl row alone.
      EXPECT_TRUE(c.pillars[0].winner.has_value());
      Json record = toJson(c);
      EXPECT_EQ(record["pillars"][4]["refusal"], "crawl-incomplete");
      EXPECT_EQ(record["rankBlockers"].back()["kind"], "crawl-incomplete");
      EXPECT_TRUE(record["findings"].contains("notExamined"));
    }
  }
  // Two finished crawls are ranked as before: the dead link is an issue on both.
  Comparison same = compareResults(full, full);
  EXPECT_TRUE(same.findings.notExamined.empty());
  for (const auto& blocker : same.rankBlockers)
    EXPECT_NE(blocker.kind, BlockerKind::CrawlIncomplete);
}

// The command line says what the screen says: the blocker, the not-examined list, the marked point.
TEST_F(IncompleteCrawl, CommandLineOutputNamesTheBlockerAndTheNotExaminedList) {
  // One record, full crawl against a user-stopped crawl, is rendered in each language and format
  // below.
  const Json record = toJson(compareResults(auditSite(Stop::None), auditSite(Stop::User)));
  struct Case {
    report::Language language;
    app::CompareFormat format;
    const char* blocker;
    const char* list;
  };
  const Case cases[] = {
      {report::Language::En, app::CompareFormat::Text, "One side’s crawl was stopped early",
       "Not examined: a crawl stopped early passed it ("},
      {report::Language::En, app::CompareFormat::Markdown, "One side’s crawl was stopped early",
       "### Not examined: a crawl stopped early passed it ("},
      {report::Language::Ar, app::CompareFormat::Text, "زحف أحد الطرفين أُوقف قبل اكتماله",
       "لم تُفحص: نجحت في زحفٍ أُوقف قبل اكتماله ("},
  };
  for (const Case& c : cases) {
    std::string out =
        app::renderComparison(record, "example.com", "example.com", c.language, c.format);
    EXPECT_NE(out.find(c.blocker), std::string::npos) << out;
    const auto at = out.find(c.list);
    ASSERT_NE(at, std::string::npos) << out;
    // The search starts at the heading, so the rule id has to appear after it, inside the
    // not-examined list.
    EXPECT_NE(out.find("crawl-dead-internal-link", at), std::string::npos);
  }

  // Both summaries have the same coverage, engine and score, so the only difference is the
  // time-limit completeness on the later point, which the trend must label and leave off the line.
  engine::AuditSummary complete, stopped;
  for (auto* s : {&complete, &stopped}) {
    s->domain = "example.com";
    s->engineVersion = "1.0.0";
    s->score = 70;
    s->coveragePercent = 100;
  }
  complete.savedAt = "2026-09-01T00:00:00+00:00";
  stopped.savedAt = "2026-09-02T00:00:00+00:00";
  stopped.completeness = "crawl-time-limit";
  std::string trend = app::renderTrend(toJson(buildTrend({complete, stopped}, "example.com")),
                                       report::Language::En);
  EXPECT_NE(trend.find("[Stopped by the time limit]"), std::string::npos) << trend;
  EXPECT_NE(trend.find("left out of the line"), std::string::npos) << trend;
}

}  // namespace
}  // namespace qaymora::compare
