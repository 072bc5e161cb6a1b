// The pipeline around the probe and the crawl: each crawl-start check in its order, the session
// always closed once opened, and every outcome kind, with the probe and the transport replaced.
#include "engine/pipeline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <nlohmann/json.hpp>

#include "engine/standards.hpp"
#include "support/rule_contexts.hpp"

namespace qaymora::engine {
namespace {

constexpr std::string_view kLinkedPage =
    "<!doctype html><html lang=en><head><title>Home</title></head><body><main><h1>Home</h1>"
    "<a href=\"/a\">A</a><a href=\"/b\">B</a></main></body></html>";

class ScriptedTransport : public CrawlTransport {
 public:
  net::SessionFacts session = test::openedSession("https://example.com/");
  bool failOpen = false;
  bool failClose = false;
  int opened = 0, closed = 0, batches = 0;
  std::string openedRoot;
  std::function<void()> onOpen;

  net::SessionFacts openSession(const std::string& rootUrl, bool) override {
    ++opened;
    openedRoot = rootUrl;
    if (onOpen) onOpen();
    if (failOpen) throw CrawlTransportError::commandFailed("open_session", "تعذّر حلّ الاسم");
    return session;
  }
  net::SessionFacts sessionFacts(const std::string&) override { return session; }
  net::BatchResult fetchBatch(const std::string&, const std::vector<std::string>& urls,
                              BatchMode) override {
    ++batches;
    net::BatchResult result;
    for (const std::string& url : urls) {
      net::BatchItem item;
      item.requestedUrl = url;
      item.finalUrl = url;
      item.status = 200;
      item.body = "<!doctype html><title>x</title><p>page</p>";
      result.items.push_back(item);
    }
    result.totalRequests = session.requestsSent + static_cast<std::int64_t>(urls.size());
    return result;
  }
  bool cancelSession(const std::string&) override { return true; }
  bool closeSession(const std::string&) override {
    ++closed;
    if (failClose) throw CrawlTransportError("closing failed");
    return true;
  }
};

struct AuditRun {
  ScriptedTransport transport;
  std::map<std::string, net::ProbeRecord> probes;
  int probeCalls = 0;
  std::atomic<bool> cancelled = false;
  std::vector<CrawlProgress> progress;

  AuditOutcome audit(std::string_view url) {
    AuditRunOptions options;
    options.transport = &transport;
    options.probe = [this](const std::string& requested, bool) {
      ++probeCalls;
      auto found = probes.find(requested);
      if (found == probes.end()) throw AuditFailure("probe_url", "لا سبر معدّ لهذا العنوان");
      return found->second;
    };
    options.isCancelled = [this] { return cancelled.load(); };
    options.onProgress = [this](const CrawlProgress& p) { progress.push_back(p); };
    return runAudit(url, options);
  }
};

class Pipeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { loadStandards(); }
};

std::string crawlReasonEn(const AuditOutcome& outcome) {
  // Every crawl rule that reads a skipped crawl is unavailable with the skip reason inside.
  const Finding& f =
      test::findingOf(outcome.result->pillars[4].findings, "crawl-dead-internal-link");
  return f.metrics.empty() || !f.metrics[0].reason ? "" : f.metrics[0].reason->en;
}

TEST_F(Pipeline, TextsThatDoNotNormaliseAreInvalidAndSendNothing) {
  for (const char* text : {"", "   ", "intranet", "ftp://example.com", "http://"}) {
    AuditRun run;
    AuditOutcome outcome = run.audit(text);
    EXPECT_EQ(outcome.kind, AuditOutcomeKind::InvalidUrl) << text;
    EXPECT_EQ(run.probeCalls, 0) << text;
    EXPECT_EQ(dumpJson(toJson(outcome)), R"({"kind":"invalid-url"})");
  }
}

TEST_F(Pipeline, UnreachableSourcesOpenNoSession) {
  AuditRun run;
  run.probes["https://example.com/"] = test::noResponseProbe("https://example.com/");
  AuditOutcome outcome = run.audit("example.com");
  ASSERT_EQ(outcome.kind, AuditOutcomeKind::Unreachable);
  EXPECT_EQ(run.transport.opened, 0);
  Json json = toJson(outcome);
  EXPECT_EQ(json["kind"], "unreachable");
  EXPECT_EQ(json["source"]["verdict"], "transport-failure");
  EXPECT_EQ(json["probe"]["requestedUrl"], "https://example.com/");
}

TEST_F(Pipeline, ProbeFailurePropagatesAsTheCommandError) {
  AuditRun run;
  try {
    run.audit("example.org");
    FAIL() << "the probe failure must end the run";
  } catch (const AuditFailure& failure) {
    EXPECT_EQ(failure.text().en, "The command probe_url failed: لا سبر معدّ لهذا العنوان");
    EXPECT_EQ(failure.text().ar, "الأمر «probe_url» فشل: لا سبر معدّ لهذا العنوان");
  }
}

// Each start check that ends the crawl without a session, with the reason's English start.
TEST_F(Pipeline, CrawlStartChecksWithoutASession) {
  struct Case {
    const char* name;
    std::function<void(net::ProbeRecord&)> change;
    bool cancelled;
    const char* reasonStart;
  };
  const Case cases[] = {
      {"cancelled before", [](net::ProbeRecord&) {}, true,
       "The user cancelled the run before the crawl session was opened"},
      {"http error page", [](net::ProbeRecord& p) { p.status = 404; }, false,
       "The audited document was not analyzed (No HTML text reached the analyzer from the probe "
       "— there is nothing to parse), so its internal links were never extracted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AuditRun run;
    net::ProbeRecord probe = test::htmlProbe("https://example.com/", kLinkedPage);
    c.change(probe);
    run.probes["https://example.com/"] = probe;
    run.cancelled = c.cancelled;
    AuditOutcome outcome = run.audit("https://example.com/");
    ASSERT_EQ(outcome.kind, AuditOutcomeKind::Audited);
    EXPECT_EQ(run.transport.opened, 0);
    EXPECT_EQ(crawlReasonEn(outcome).find(c.reasonStart), 0u) << crawlReasonEn(outcome);
  }
}

TEST_F(Pipeline, CrawlStartChecksAfterTheSessionKeepItsFiguresAndCloseIt) {
  struct Case {
    const char* name;
    std::optional<bool> allowsRoot;
    bool cancelDuringOpen;
    const char* reasonStart;
  };
  const Case cases[] = {
      {"robots forbids", false, false, "robots.txt forbids our agent from fetching"},
      {"robots unread", std::nullopt, false, "We did not read robots.txt"},
      {"cancelled while opening", true, true, "The user cancelled the run before the crawl began"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AuditRun run;
    run.probes["https://example.com/"] = test::htmlProbe("https://example.com/", kLinkedPage);
    run.transport.session.robots.allowsRoot = c.allowsRoot;
    run.transport.session.requestsSent = 3;
    if (c.cancelDuringOpen) run.transport.onOpen = [&run] { run.cancelled = true; };
    AuditOutcome outcome = run.audit("example.com");
    ASSERT_EQ(outcome.kind, AuditOutcomeKind::Audited);
    EXPECT_EQ(run.transport.opened, 1);
    EXPECT_EQ(run.transport.closed, 1);
    EXPECT_EQ(run.transport.batches, 0);
    EXPECT_EQ(run.transport.openedRoot, "https://example.com/");
    EXPECT_EQ(crawlReasonEn(outcome).find(c.reasonStart), 0u) << crawlReasonEn(outcome);
  }
}

TEST_F(Pipeline, SessionThatCannotOpenBecomesAReasonNotAFailure) {
  AuditRun run;
  run.probes["https://example.com/"] = test::htmlProbe("https://example.com/", kLinkedPage);
  run.transport.failOpen = true;
  AuditOutcome outcome = run.audit("example.com");
  ASSERT_EQ(outcome.kind, AuditOutcomeKind::Audited);
  EXPECT_EQ(run.transport.closed, 0);
  EXPECT_EQ(crawlReasonEn(outcome).find(
                "The crawl session could not be opened — a failure in our own tooling, not in "
                "the site: The command open_session failed: تعذّر حلّ الاسم. The session's three "
                "requests"),
            0u)
      << crawlReasonEn(outcome);
}

TEST_F(Pipeline, CrawlRunsFromTheFinalUrlsRootAndTheSessionIsClosedEvenWhenClosingFails) {
  AuditRun run;
  net::ProbeRecord probe = test::htmlProbe("https://example.com/start?x=1#top", kLinkedPage);
  probe.requestedUrl = "https://example.com/";
  run.probes["https://example.com/"] = probe;
  run.transport.failClose = true;
  AuditOutcome outcome = run.audit("example.com");
  ASSERT_EQ(outcome.kind, AuditOutcomeKind::Audited);
  EXPECT_EQ(run.transport.openedRoot, "https://example.com/");
  EXPECT_EQ(run.transport.closed, 1);
  EXPECT_GE(run.transport.batches, 1);
  ASSERT_FALSE(run.progress.empty());
  EXPECT_EQ(run.progress.front().phase, "pages");
  EXPECT_EQ(run.progress.front().maxPages, 50);
  const Finding& dead =
      test::findingOf(outcome.result->pillars[4].findings, "crawl-dead-internal-link");
  EXPECT_EQ(dead.status, Status::Pass);
}

TEST_F(Pipeline, SampleSiteIsNeverCrawled) {
  AuditRun run;
  AuditRunOptions options;
  options.transport = &run.transport;
  AuditOutcome outcome = runAudit("Demo.Qaymora.Test", options);
  ASSERT_EQ(outcome.kind, AuditOutcomeKind::Audited);
  EXPECT_EQ(run.transport.opened, 0);
  EXPECT_EQ(crawlReasonEn(outcome).find("The sample site was not crawled"), 0u)
      << crawlReasonEn(outcome);
}

}  // namespace
}  // namespace qaymora::engine
