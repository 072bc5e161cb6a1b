// Whole audits of real local sites: the probe, the session, the crawl driver and the assembly
// together, against a private nginx and the fault server on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/pipeline.hpp"
#include "engine/standards.hpp"
#include "net/crawl_session.hpp"
#include "support/fault_server.hpp"
#include "support/nginx_server.hpp"
#include "support/temp_dir.hpp"

namespace qaymora::engine {
namespace {

// Builds the one page shape every test serves: an Arabic-language document whose title is repeated
// as its h1, one fixed paragraph, then the given links inside main, so pages differ only by title
// and links.
std::string page(const std::string& title, const std::string& links) {
  return "<!doctype html><html lang=\"ar\"><head><title>" + title +
         "</title></head><body><main><h1>" + title + "</h1><p>نص الصفحة.</p>" + links +
         "</main></body></html>";
}

// Every anchor has the same text, so only the href tells links apart for the crawl.
std::string link(const std::string& href) {
  return "<a href=\"" + href + "\">رابط</a>";
}

// Without a cap, crawlMaxPages stays empty and the run uses its own default, which the first test
// sees as 50 in crawl.maxPages.
AuditOutcome audit(const std::string& url, std::optional<std::int64_t> cap = std::nullopt,
                   std::function<bool()> isCancelled = {}) {
  AuditRunOptions options;
  options.crawlMaxPages = cap;
  options.isCancelled = std::move(isCancelled);
  return runAudit(url, options);
}

// A wrong kind is only a non-fatal failure, but a missing crawl throws, so no caller ever reads
// through an empty optional; gtest reports the exception as a failure of the test.
const CrawlFacts& crawlOf(const AuditOutcome& outcome) {
  EXPECT_EQ(outcome.kind, AuditOutcomeKind::Audited);
  if (!outcome.crawl) throw std::logic_error("an audited outcome carries its crawl facts");
  return *outcome.crawl;
}

class AuditOfASite : public ::testing::Test {
 protected:
  // Standards are loaded once for the whole suite, before its first test runs.
  static void SetUpTestSuite() { loadStandards(); }
  void TearDown() override {
    // Whatever happened, the run closed its session.
    EXPECT_EQ(net::SessionRegistry::process().size(), 0u);
  }
};

// A small site whose pages link to each other: the crawl exhausts it, counts the dead and
// erroring links and computes orphans from the sitemap.
TEST_F(AuditOfASite, SmallSiteOnNginxIsCrawledToTheEndWithOrphansFromTheSitemap) {
  if (!test::NginxServer::available()) GTEST_SKIP() << "nginx is not installed";
  test::TempDir dir("qaymora-audit-site");
  // The site lives in a subfolder of the temporary directory, and nginx serves that folder as its
  // root.
  const auto www = dir.path() / "www";
  // The link graph gives the expected counts: index links a and b, a links b, /missing.html (404)
  // and /gone (410), and b links a and /broken (500). That makes 3 pages at depth 0 and 1, two
  // dead links and one erroring link.
  test::writeFile(www / "index.html", page("الرئيسية", link("/a.html") + link("/b.html")));
  test::writeFile(www / "a.html",
                  page("أ", link("/b.html") + link("/missing.html") + link("/gone")));
  test::writeFile(www / "b.html", page("ب", link("/a.html") + link("/broken")));
  test::writeFile(www / "robots.txt", "User-agent: *\nAllow: /\nSitemap: /sitemap.xml\n");
  test::writeFile(www / ".well-known/security.txt", "Contact: mailto:security@example.com\n");
  // The extra location blocks give /gone and /broken their fixed statuses; no files exist for
  // them.
  test::NginxServer server(www, {test::NginxSite{false, {}, {}, R"(
    location = /gone { return 410; }
    location = /broken { return 500; }
  )"}});
  const std::string base = server.url(0, "");
  // The sitemap can only be written once the server is up, because its locations carry the
  // server's port. It lists /orphan.html, which no page links to and which is never written, so it
  // is the single orphan.
  test::writeFile(www / "sitemap.xml", "<urlset><url><loc>" + base + "/</loc></url><url><loc>" +
                                           base + "/a.html</loc></url><url><loc>" + base +
                                           "/b.html</loc></url><url><loc>" + base +
                                           "/orphan.html</loc></url></urlset>");

  AuditOutcome outcome = audit(server.url(0));
  const CrawlFacts& crawl = crawlOf(outcome);
  EXPECT_TRUE(crawl.attempted);
  // The message is only built when the expectation fails, that is when stoppedEarly holds a value,
  // so the dereference has something to read.
  EXPECT_FALSE(crawl.stoppedEarly.has_value()) << crawl.stoppedEarly->en;
  EXPECT_EQ(crawl.pagesVisited, 3);
  EXPECT_EQ(crawl.depthReached, 1);
  EXPECT_EQ(crawl.deadInternal, 2);
  EXPECT_EQ(crawl.errorInternal, 1);
  ASSERT_EQ(crawl.errorLinkSamples.size(), 1u);
  EXPECT_EQ(crawl.errorLinkSamples[0], base + "/broken (500)");
  EXPECT_EQ(crawl.orphanPages, 1);
  EXPECT_EQ(crawl.orphanSamples, std::vector<std::string>{base + "/orphan.html"});
  EXPECT_EQ(crawl.robotsTxtAllowsCrawl, true);
  EXPECT_EQ(crawl.securityTxtFound, true);
  // No cap was passed, so this checks the default.
  EXPECT_EQ(crawl.maxPages, 50);
  ASSERT_TRUE(crawl.requestsSent.has_value());
  EXPECT_GE(*crawl.requestsSent, 3 + 5);
  EXPECT_TRUE(outcome.result->overall.score.has_value());
}

// A programmable site: `pages` pages, each linking to the next two.
struct ChainSite {
  test::FaultServer server;
  // Counts the requests for pages other than the root. It is written inside the server's handler
  // and read by the test, hence atomic.
  std::atomic<int> pageRequests{0};
  // -1 never matches, because the handler has already answered 404 for any negative page number
  // before this comparison.
  int rateLimitedPage = -1;

  // Robots text is captured by value so the route keeps its own copy after the constructor
  // returns.
  explicit ChainSite(int pages, const std::string& robots = "User-agent: *\nAllow: /\n") {
    server.route("/robots.txt", [robots](const test::FaultRequest&) {
      return test::FaultResponse::withType("text/plain", robots);
    });
    // The handler captures this, so a ChainSite must stay where it was built; the atomic member
    // already makes it non-copyable.
    server.fallback([this, pages](const test::FaultRequest& request) {
      // "/" is page 0 and "/pN" is page N through atoi on the text after "/p", so /p11 is 11. Any
      // other path stays at -1 and gets a 404.
      int n = -1;
      if (request.path == "/")
        n = 0;
      else if (request.path.rfind("/p", 0) == 0)
        n = std::atoi(request.path.c_str() + 2);
      // Asking for a page past the end, such as /p12 on a 12-page site, also gets a 404.
      if (n < 0 || n >= pages) return test::FaultResponse::withStatus(404, "not here");
      // The root is not counted, so pageRequests measures only what the crawl asked for beyond its
      // start page.
      if (n > 0) ++pageRequests;
      if (n == rateLimitedPage) {
        auto refusal = test::FaultResponse::withStatus(429, "slow down");
        refusal.headers.push_back({"Retry-After", "120"});
        return refusal;
      }
      std::string links;
      // Page n links to n+1 and n+2 when they exist, so the last page links nowhere and the one
      // before it links once.
      for (int next : {n + 1, n + 2}) {
        if (next < pages) links += link("/p" + std::to_string(next));
      }
      return test::FaultResponse::html(page("صفحة " + std::to_string(n), links));
    });
  }
};

TEST_F(AuditOfASite, SiteLargerThanTheCapStopsWithTheCapReasonAndChecksTheRest) {
  ChainSite site(12);
  AuditOutcome outcome = audit(site.server.url("/"), 3);
  const CrawlFacts& crawl = crawlOf(outcome);
  EXPECT_EQ(crawl.pagesVisited, 3);
  EXPECT_EQ(crawl.maxPages, 3);
  ASSERT_TRUE(crawl.stoppedEarly.has_value());
  // Visited /, p1, p2; queued p3, p4 are checked by the one HEAD batch, none left beyond it.
  EXPECT_NE(crawl.stoppedEarly->en.find("The crawl reached its disclosed cap (3 pages) and "
                                        "stopped, leaving 0 internal links unrequested"),
            std::string::npos)
      << crawl.stoppedEarly->en;
  // The distinct internal targets found on the three visited pages are / → p1, p2; p1 → p2, p3; p2
  // → p3, p4. That is p1 to p4, four links.
  EXPECT_EQ(crawl.linksChecked, 4);
  // The crawl did not cover the whole site, so no orphan count is given, only the reason why.
  EXPECT_FALSE(crawl.orphanPages.has_value());
  ASSERT_TRUE(crawl.orphanReason.has_value());
}

TEST_F(AuditOfASite, RateLimitingMidCrawlOpensTheBreaker) {
  ChainSite site(8);
  site.rateLimitedPage = 2;
  AuditOutcome outcome = audit(site.server.url("/"));
  const CrawlFacts& crawl = crawlOf(outcome);
  ASSERT_TRUE(crawl.stoppedEarly.has_value());
  // rfind(prefix, 0) == 0 is a starts-with test: the search may only begin at position 0.
  EXPECT_EQ(crawl.stoppedEarly->en.rfind("The circuit breaker opened and we stopped: the host "
                                         "answered 429 on " +
                                             site.server.url("/p2") + " — rate limiting",
                                         0),
            0u)
      << crawl.stoppedEarly->en;
  EXPECT_FALSE(crawl.orphanPages.has_value());
  // Nothing after the refusal: p3 and beyond were never asked for.
  EXPECT_EQ(site.server.count("/p3"), 0u);
}

TEST_F(AuditOfASite, RobotsRulesThatForbidOrCannotBeReadPreventTheCrawlButKeepTheSession) {
  struct Case {
    const char* name;
    std::function<void(test::FaultServer&)> robots;
    const char* reasonStart;
  };
  const Case cases[] = {
      {"disallow all",
       [](test::FaultServer& s) {
         s.route("/robots.txt", [](const test::FaultRequest&) {
           return test::FaultResponse::withType("text/plain", "User-agent: *\nDisallow: /\n");
         });
       },
       "robots.txt forbids our agent from fetching"},
      {"503",
       [](test::FaultServer& s) {
         s.route("/robots.txt", [](const test::FaultRequest&) {
           return test::FaultResponse::withStatus(503, "busy");
         });
       },
       "We did not read robots.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh site, so the server's request log and pageRequests start from zero.
    ChainSite site(4);
    c.robots(site.server);
    AuditOutcome outcome = audit(site.server.url("/"));
    const CrawlFacts& crawl = crawlOf(outcome);
    EXPECT_FALSE(crawl.attempted);
    ASSERT_TRUE(crawl.skipReason.has_value());
    EXPECT_EQ(crawl.skipReason->en.rfind(c.reasonStart, 0), 0u) << crawl.skipReason->en;
    // The session's own count is kept: every request the server saw but the probe's.
    ASSERT_TRUE(crawl.requestsSent.has_value());
    EXPECT_EQ(*crawl.requestsSent, static_cast<std::int64_t>(site.server.requests().size()) - 1);
    EXPECT_GE(*crawl.requestsSent, 1);
    // Neither refusal lets the crawl ask for any page beyond the root.
    EXPECT_EQ(site.pageRequests.load(), 0);
  }
}

TEST_F(AuditOfASite, CancellationBeforeTheSessionAndDuringABatch) {
  {
    ChainSite site(4);
    // Cancellation is already set before the run starts, so the run must stop before it even reads
    // robots.txt.
    AuditOutcome outcome = audit(site.server.url("/"), std::nullopt, [] { return true; });
    const CrawlFacts& crawl = crawlOf(outcome);
    EXPECT_FALSE(crawl.attempted);
    EXPECT_EQ(crawl.skipReason->en.rfind("The user cancelled the run before the crawl session was "
                                         "opened",
                                         0),
              0u);
    EXPECT_EQ(site.server.count("/robots.txt"), 0u);
  }
  {
    // The flag is raised while the first page batch runs: that batch finishes, the next turn
    // stops with the pages visited so far.
    ChainSite site(10);
    std::atomic<bool> cancelled{false};
    // The flag is raised from inside the server while /p2 is being served, which is during the
    // first page batch (p1, p2). The reason text therefore counts 3 pages: /, p1 and p2.
    site.server.route("/p2", [&](const test::FaultRequest&) {
      cancelled = true;
      return test::FaultResponse::html(page("p2", link("/p3") + link("/p4")));
    });
    AuditOutcome outcome =
        audit(site.server.url("/"), std::nullopt, [&] { return cancelled.load(); });
    const CrawlFacts& crawl = crawlOf(outcome);
    EXPECT_TRUE(crawl.attempted);
    ASSERT_TRUE(crawl.stoppedEarly.has_value());
    EXPECT_EQ(crawl.stoppedEarly->en,
              "The user cancelled the run after 3 pages were visited — the figures cover what "
              "was actually crawled, not the whole site");
    EXPECT_EQ(site.server.count("/p3"), 0u);
    ASSERT_TRUE(outcome.result.has_value());
  }
}

// A cancellation must end the request in flight, not wait for a slow page: /p1 drips for about a
// minute, the run is cancelled as it starts, and nothing after it is ever asked for.
TEST_F(AuditOfASite, CancellationEndsASlowRequestAndSendsNothingMore) {
  ChainSite site(6);
  std::atomic<bool> cancelled{false};
  site.server.route("/p1", [&](const test::FaultRequest&) {
    cancelled = true;
    // The body is over 600 bytes sent 10 bytes a second, so it would take more than a minute. The
    // test only finishes quickly if cancelling cuts this request off.
    test::FaultResponse drip = test::FaultResponse::html(page("p1", std::string(600, 'x')));
    drip.chunkSize = 10;
    drip.chunkDelay = std::chrono::milliseconds(1'000);
    return drip;
  });
  AuditOutcome outcome =
      audit(site.server.url("/"), std::nullopt, [&] { return cancelled.load(); });
  const CrawlFacts& crawl = crawlOf(outcome);
  ASSERT_TRUE(crawl.stoppedEarly.has_value());
  EXPECT_EQ(crawl.stoppedEarly->en.rfind("The user cancelled the run", 0), 0u)
      << crawl.stoppedEarly->en;
  // Only the root counts as visited; the cut-off /p1 does not.
  EXPECT_EQ(crawl.pagesVisited, 1);
  EXPECT_EQ(site.server.count("/p2"), 0u);
  EXPECT_EQ(site.server.count("/p3"), 0u);
}

// A page whose body stops short of its length is counted as an error of the site, not visited.
TEST_F(AuditOfASite, APageCutShortIsAnErrorNotAPage) {
  ChainSite site(3);
  site.server.route("/p1", [](const test::FaultRequest&) {
    // The 50,000 bytes of padding make the declared length far larger than the 200 body bytes
    // actually sent before the connection drops.
    test::FaultResponse r =
        test::FaultResponse::html(page("p1", link("/p2")) + std::string(50'000, ' '));
    r.dropAfterBodyBytes = 200;
    return r;
  });
  AuditOutcome outcome = audit(site.server.url("/"));
  const CrawlFacts& crawl = crawlOf(outcome);
  // /p2 is still reached through the root's own link to it, since the root links both p1 and p2.
  EXPECT_EQ(crawl.pagesVisited, 2);  // the root and /p2
  EXPECT_EQ(crawl.errorInternal, 1);
  ASSERT_EQ(crawl.errorLinkSamples.size(), 1u);
  // The sample keeps the 200 status the page answered with, even though its body was cut short.
  EXPECT_EQ(crawl.errorLinkSamples[0], site.server.url("/p1") + " (200)");
}

}  // namespace
}  // namespace qaymora::engine
