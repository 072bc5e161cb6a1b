// The pipeline around the probe and the crawl: each crawl-start check in its order, the session
// always closed once opened, and every outcome kind, with the probe and the transport replaced.
#include "engine/pipeline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <nlohmann/json.hpp>

#include "engine/standards.hpp"
#include "report/labels.hpp"
#include "report/report.hpp"
#include "support/rule_contexts.hpp"

namespace qaymora::engine {
namespace {

// A minimal page with two internal links, /a and /b, so the crawl has pages to visit after the
// root; the probes built from it hand this body to the analyzer.
constexpr std::string_view kLinkedPage =
    "<!doctype html><html lang=en><head><title>Home</title></head><body><main><h1>Home</h1>"
    "<a href=\"/a\">A</a><a href=\"/b\">B</a></main></body></html>";

// Stands in for the real crawl transport. It counts opens, closes and batches, records the root a
// session was opened on, and runs the onOpen and onBatch hooks so a test can raise cancellation at
// an exact point of the run.
class ScriptedTransport : public CrawlTransport {
 public:
  // Returned by both openSession and sessionFacts; tests edit its robots verdict and request count
  // before the run starts.
  records::SessionFacts session = test::openedSession("https://example.com/");
  bool failOpen = false;
  bool failClose = false;
  // Read by the tests to prove that a session is opened at most once, closed once it was opened,
  // and that no batch was fetched when a start check stopped the crawl.
  int opened = 0, closed = 0, batches = 0;
  std::string openedRoot;
  std::function<void()> onOpen;
  std::function<void()> onBatch;

  records::SessionFacts openSession(const std::string& rootUrl, bool) override {
    ++opened;
    openedRoot = rootUrl;
    // The hook runs before the failure check, so a cancellation raised here is already visible
    // when openSession returns normally.
    if (onOpen) onOpen();
    // Throws after the counter moved, so the open counts as attempted; the pipeline must turn this
    // error into a crawl reason and leave the audit standing.
    if (failOpen) throw CrawlTransportError::commandFailed("open_session", "تعذّر حلّ الاسم");
    return session;
  }
  records::SessionFacts sessionFacts(const std::string&) override { return session; }
  // Answers every requested URL with status 200, the same final URL and a small page with no
  // links, so the crawl ends after the linked pages and no dead link can appear.
  records::BatchResult fetchBatch(const std::string&, const std::vector<std::string>& urls,
                                  BatchMode) override {
    ++batches;
    if (onBatch) onBatch();
    records::BatchResult result;
    for (const std::string& url : urls) {
      records::BatchItem item;
      item.requestedUrl = url;
      item.finalUrl = url;
      item.status = 200;
      item.body = "<!doctype html><title>x</title><p>page</p>";
      result.items.push_back(item);
    }
    // The session's count plus one per URL of this batch, not summed across batches: with
    // requestsSent 3 and two URLs the batch reports 5.
    result.totalRequests = session.requestsSent + static_cast<std::int64_t>(urls.size());
    return result;
  }
  bool cancelSession(const std::string&) override { return true; }
  // Counts before it may throw, so a failing close still shows closed == 1.
  bool closeSession(const std::string&) override {
    ++closed;
    if (failClose) throw CrawlTransportError("closing failed");
    return true;
  }
};

// Wires one transport, a map of prepared probe answers keyed by the exact requested URL, a
// cancellation flag and a progress log into AuditRunOptions for each audit call.
struct AuditRun {
  ScriptedTransport transport;
  std::map<std::string, records::ProbeRecord> probes;
  int probeCalls = 0;
  // Atomic because the transport hooks set it and the isCancelled callback reads it during the
  // run.
  std::atomic<bool> cancelled = false;
  std::vector<CrawlProgress> progress;

  AuditOutcome audit(std::string_view url) {
    AuditRunOptions options;
    options.transport = &transport;
    // An address with no prepared answer throws AuditFailure for the command probe_url; with the
    // map keyed by exact URL, this also proves what the typed text normalised to.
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
  // Runs once before the suite's first test, so every runAudit in these tests has the standards
  // loaded.
  static void SetUpTestSuite() { loadStandards(); }
};

// Reads the dead-link finding from pillar index 4 and returns the English reason of its first
// metric, or "" when there is no metric or no reason; callers check that the reason starts with an
// expected text, so "" fails with the whole text printed.
std::string crawlReasonEn(const AuditOutcome& outcome) {
  // Every crawl rule that reads a skipped crawl is unavailable with the skip reason inside.
  const Finding& f =
      test::findingOf(outcome.result->pillars[4].findings, "crawl-dead-internal-link");
  return f.metrics.empty() || !f.metrics[0].reason ? "" : f.metrics[0].reason->en;
}

// An empty text, blanks only, a bare word with no dot, a non-HTTP scheme and a scheme with no host
// must all be rejected before the probe is called; their JSON holds only the kind.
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

// A probe cancelled before the site answered measured nothing: the run is cancelled, not an
// unreachable site, and no session is opened. A probe that did answer stays an audit.
TEST_F(Pipeline, AProbeCancelledBeforeAnyAnswerEndsTheRunAsCancelled) {
  AuditRun run;
  records::ProbeRecord probe = test::noResponseProbe("https://example.com/");
  // The only difference from the unreachable case below is the error kind "cancelled" on a probe
  // that got no response.
  probe.errors = {records::ProbeError{"cancelled", "request", "أُلغي التشغيل", true, std::nullopt}};
  run.probes["https://example.com/"] = probe;
  AuditOutcome outcome = run.audit("example.com");
  EXPECT_EQ(outcome.kind, AuditOutcomeKind::Cancelled);
  EXPECT_EQ(dumpJson(toJson(outcome)), R"({"kind":"cancelled"})");
  EXPECT_EQ(run.transport.opened, 0);

  // Any other failure without an answer is the site's: unreachable, with its card.
  probe.errors = {records::ProbeError{"timeout", "request", "انتهت المهلة", true, std::nullopt}};
  run.probes["https://example.com/"] = probe;
  EXPECT_EQ(run.audit("example.com").kind, AuditOutcomeKind::Unreachable);
}

// No probe is prepared, so the probe callback throws; the failure wraps the callback's message
// with the command name in both the English and the Arabic text.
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
  // change edits the probe before it is registered, cancelled is set before runAudit, and
  // reasonStart must sit at position 0 of the crawl reason.
  struct Case {
    const char* name;
    std::function<void(records::ProbeRecord&)> change;
    bool cancelled;
    const char* reasonStart;
  };
  const Case cases[] = {
      {"cancelled before", [](records::ProbeRecord&) {}, true,
       "The user cancelled the run before the crawl session was opened"},
      {"http error page", [](records::ProbeRecord& p) { p.status = 404; }, false,
       "The audited document was not analyzed (No HTML text reached the analyzer from the probe "
       "— there is nothing to parse), so its internal links were never extracted"},
  };
  // Each case still yields an Audited result: only the crawl is skipped, and its findings carry
  // the reason.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AuditRun run;
    records::ProbeRecord probe = test::htmlProbe("https://example.com/", kLinkedPage);
    c.change(probe);
    run.probes["https://example.com/"] = probe;
    run.cancelled = c.cancelled;
    AuditOutcome outcome = run.audit("https://example.com/");
    ASSERT_EQ(outcome.kind, AuditOutcomeKind::Audited);
    EXPECT_EQ(run.transport.opened, 0);
    // find returning 0 means the reason begins with the expected text; on a mismatch the full
    // reason is printed.
    EXPECT_EQ(crawlReasonEn(outcome).find(c.reasonStart), 0u) << crawlReasonEn(outcome);
  }
}

// Each case stops the crawl after the session was opened: the session is closed exactly once and
// no batch is fetched.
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
    // false forbids the root, nullopt means robots.txt was not read, and true lets the crawl go
    // on, so the third case is stopped only by the cancellation raised from onOpen.
    run.transport.session.robots.allowsRoot = c.allowsRoot;
    run.transport.session.requestsSent = 3;
    // The flag becomes true inside openSession, so only a cancellation check made after the open
    // can see it.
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

// A session that throws while opening leaves an Audited result; closed stays 0 because there is no
// session to close, and the reason embeds the transport error in its command-failed form.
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
  // The final URL carries a path, a query and a fragment, while the requested URL is overwritten
  // to the bare root.
  records::ProbeRecord probe = test::htmlProbe("https://example.com/start?x=1#top", kLinkedPage);
  probe.requestedUrl = "https://example.com/";
  run.probes["https://example.com/"] = probe;
  // closeSession throws; the test shows the outcome stays Audited and the close was still
  // attempted once.
  run.transport.failClose = true;
  AuditOutcome outcome = run.audit("example.com");
  ASSERT_EQ(outcome.kind, AuditOutcomeKind::Audited);
  // The session root keeps only the scheme and host of the final URL and drops /start, ?x=1 and
  // #top.
  EXPECT_EQ(run.transport.openedRoot, "https://example.com/");
  EXPECT_EQ(run.transport.closed, 1);
  EXPECT_GE(run.transport.batches, 1);
  ASSERT_FALSE(run.progress.empty());
  EXPECT_EQ(run.progress.front().phase, "pages");
  // The options set no page limit, and the first progress event reports 50 pages as its maximum.
  EXPECT_EQ(run.progress.front().maxPages, 50);
  const Finding& dead =
      test::findingOf(outcome.result->pillars[4].findings, "crawl-dead-internal-link");
  // Pass, because every page the scripted transport fetched answered 200.
  EXPECT_EQ(dead.status, Status::Pass);
}

// However the user cancelled, the saved result still says so, and its SARIF run is not a
// successful one.
TEST_F(Pipeline, EveryCancellationLeavesAResultThatSaysSo) {
  // The point at which the flag turns true: never, before runAudit, inside openSession, or inside
  // the first fetchBatch.
  enum class When { Never, BeforeSession, WhileOpening, DuringCrawl };
  for (When when : {When::Never, When::BeforeSession, When::WhileOpening, When::DuringCrawl}) {
    // Traces the enum value as 0 to 3 in declaration order.
    SCOPED_TRACE(static_cast<int>(when));
    AuditRun run;
    run.probes["https://example.com/"] = test::htmlProbe("https://example.com/", kLinkedPage);
    run.cancelled = when == When::BeforeSession;
    if (when == When::WhileOpening) run.transport.onOpen = [&run] { run.cancelled = true; };
    // The flag is raised inside fetchBatch, so one batch has already run when the pipeline sees
    // it.
    if (when == When::DuringCrawl) run.transport.onBatch = [&run] { run.cancelled = true; };
    AuditOutcome outcome = run.audit("example.com");
    ASSERT_EQ(outcome.kind, AuditOutcomeKind::Audited);
    const bool cancelled = when != When::Never;
    // True for each of the three cancelling points, whichever start check or crawl step noticed
    // it.
    EXPECT_EQ(report::crawlWasCancelled(*outcome.result), cancelled);
    auto sarif = parseJson(report::renderSarif(*outcome.result, report::Language::En));
    ASSERT_TRUE(sarif);
    const Json& invocation = (*sarif)["runs"][0]["invocations"][0];
    // executionSuccessful is false exactly when the run was cancelled; one warning notification
    // explains why.
    EXPECT_EQ(invocation["executionSuccessful"], !cancelled);
    if (cancelled) {
      ASSERT_EQ(invocation["toolExecutionNotifications"].size(), 1u);
      const Json& n = invocation["toolExecutionNotifications"][0];
      EXPECT_EQ(n["level"], "warning");
      EXPECT_EQ(n["properties"]["reason"], "crawl-cancelled");
      EXPECT_EQ(n["message"]["text"],
                "The crawl was cancelled before it finished, so the crawl figures cover only "
                "what was crawled, not the whole site.");
    } else {
      // Without a cancellation the key is absent, not an empty array.
      EXPECT_FALSE(invocation.contains("toolExecutionNotifications"));
    }
  }
}

// An address typed without a scheme goes to HTTPS; a server that answers the handshake in plain
// HTTP keeps its verdict and gets a hint naming the http:// address of that port.
TEST_F(Pipeline, PlainHttpOnTheTypedPortGetsAHint) {
  // Builds a failed probe on an https URL with no response: a TLS error carrying the given reason,
  // followed by a certificate error that stopped the probe.
  auto notTls = [](const std::string& url, const std::string& reason) {
    records::ProbeRecord p;
    p.requestedUrl = url;
    p.ok = false;
    p.tls.scheme = "https";
    p.tls.verifyError = "خطأ TLS: " + reason;
    p.errors = {{"tls", "tls", "خطأ TLS: " + reason, true, std::nullopt},
                {"certificate", "tls", "أُوقف السبر: شهادة TLS لم تجتز التحقّق", true, std::nullopt}};
    return p;
  };
  struct Case {
    std::string typed;
    std::string probed;
    std::string reason;
    std::optional<std::string> hint;
  };
  // "wrong version number" and "packet length too long" count as a plain-HTTP answer. Blanks
  // around the text are trimmed and the path and query kept. Typed without a port, the host gets
  // :443 written out, because that is the port that answered in plain HTTP.
  const Case cases[] = {
      {"127.0.0.1:8080", "https://127.0.0.1:8080/", "wrong version number",
       "http://127.0.0.1:8080/"},
      {" localhost:8080/docs?q=1 ", "https://localhost:8080/docs?q=1", "wrong version number",
       "http://localhost:8080/docs?q=1"},
      {"intranet.example", "https://intranet.example/", "packet length too long",
       "http://intranet.example:443/"},
      // A scheme the user typed is what they meant; another TLS failure is not plain HTTP.
      {"https://127.0.0.1:8080", "https://127.0.0.1:8080/", "wrong version number", std::nullopt},
      {"127.0.0.1:8443", "https://127.0.0.1:8443/", "certificate has expired", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    AuditRun run;
    run.probes[c.probed] = notTls(c.probed, c.reason);
    AuditOutcome outcome = run.audit(c.typed);
    ASSERT_EQ(outcome.kind, AuditOutcomeKind::Unreachable);
    // The hint never changes the verdict; the site stays unreachable with an insecure certificate.
    EXPECT_EQ(outcome.source.verdict, Verdict::InsecureCertificate);
    Json j = toJson(outcome);
    if (!c.hint) {
      EXPECT_FALSE(outcome.hint);
      // With no hint the JSON leaves the key out entirely.
      EXPECT_FALSE(j.contains("hint"));
      continue;
    }
    ASSERT_TRUE(outcome.hint);
    EXPECT_EQ(outcome.hint->kind, "plain-http");
    EXPECT_EQ(outcome.hint->url, *c.hint);
    EXPECT_NE(outcome.hint->text.en.find("try " + *c.hint + " instead"), std::string::npos)
        << outcome.hint->text.en;
    // The Arabic text must also carry the hint's address after its phrase.
    EXPECT_NE(outcome.hint->text.ar.find("جرّب بدلاً منه " + *c.hint), std::string::npos);
    EXPECT_EQ(j["hint"]["url"], *c.hint);
    EXPECT_EQ(j["hint"]["text"]["en"], outcome.hint->text.en);
  }
}

// Only the transport is set and no probe callback is given, yet the audit succeeds, so the sample
// host, typed here in mixed case, is recognised before any probe; the crawl reason says it was not
// crawled.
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
