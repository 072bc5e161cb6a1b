// Crawl sessions against a fixture site served by a private nginx on 127.0.0.1: one port per
// robots.txt variant, each with an access log of its own, so the server's own clock tells what
// was requested, when, and how many requests were in flight together.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "net/crawl_session.hpp"
#include "support/nginx_server.hpp"
#include "support/temp_dir.hpp"

namespace qaymora::net {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Each value is an index into both the sites vector and the per-site log files. The order must
// match the loop in SetUpTestSuite, and kSiteCount must equal the number of enumerators (8).
enum Site { kMain, kAbsolute, kSecond, kDelay, kRobots503, kNothing, kDisallowAll, kPaced };
constexpr int kSiteCount = 8;

// The /slow/ location is rate-limited to 20k. This size keeps each slow page in flight long enough
// for the pacing test to see two requests overlap.
constexpr std::size_t kSlowPageBytes = 40'000;  // sent at 20 kB/s after the first 20 kB

// One access-log line in the "timed" format. end comes from $msec, the time the line was written,
// and start is that minus $request_time.
struct LoggedRequest {
  double start = 0, end = 0;  // seconds, the server's clock
  std::string method, uri;
  int status = 0;
};

// The temp directory and nginx are built once for the whole suite and held through raw static
// pointers. The log helpers read their files while tests run.
class SiteSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A skip here skips every test of the suite, and dir_ and nginx_ stay null. Deleting those
    // null pointers in teardown is harmless.
    if (!test::NginxServer::available()) GTEST_SKIP() << "nginx is not installed";
    dir_ = new test::TempDir("qaymora-crawl-site");
    const auto www = dir_->path() / "www";
    auto page = [](const std::string& title, const std::string& links) {
      return "<!DOCTYPE html><html lang=\"ar\"><title>" + title + "</title><body>" + links +
             "</body></html>";
    };
    test::writeFile(www / "index.html",
                    page("home", "<a href=\"/page-a.html\">a</a><a href=\"/page-b.html\">b</a>"));
    test::writeFile(www / "page-a.html", page("page a", "<a href=\"/page-b.html\">b</a>"));
    test::writeFile(www / "page-b.html", page("page b", "<a href=\"/page-a.html\">a</a>"));
    test::writeFile(www / "private/secret.html", page("secret", ""));
    for (int i = 1; i <= 6; ++i) {
      test::writeFile(www / ("slow/s" + std::to_string(i) + ".html"),
                      std::string(kSlowPageBytes, 's'));
    }
    // Served as a file only by sites that do not override /robots.txt (kMain and kPaced). It
    // forbids /private and declares /maps/site.xml.
    test::writeFile(www / "robots.txt",
                    "# fixture\nUser-agent: *\nDisallow: /private\nSitemap: /maps/site.xml\n");
    std::string declared = "<?xml version=\"1.0\"?><urlset>";
    for (int i = 1; i <= 6; ++i)
      declared += "<url><loc>http://fixture.test/p" + std::to_string(i) + "</loc></url>";
    declared += "<url><loc> http://fixture.test/q?x=1&amp;y=2 </loc></url></urlset>";
    test::writeFile(www / "maps/site.xml", declared);
    test::writeFile(www / "sitemap.xml",
                    "<urlset><url><loc>http://fixture.test/root-1</loc></url>"
                    "<url><loc>http://fixture.test/root-2</loc></url></urlset>");
    test::writeFile(www / ".well-known/security.txt",
                    "Contact: mailto:sec@fixture.test\nContact: https://fixture.test/report\n"
                    "Expires: 2030-01-01T00:00:00.000Z\n");
    // Uses an upper-case field name with a space before the colon. The second-location test
    // expects it still read as a Contact line.
    test::writeFile(www / "security.txt", "# second location\nCONTACT : mailto:alt@fixture.test\n");

    // Puts the text inside a quoted nginx return directive. Callers therefore write line breaks as
    // the two characters backslash and n, not as real newlines.
    auto robotsText = [](const std::string& text) {
      return "    location = /robots.txt { default_type text/plain; return 200 \"" + text +
             "\"; }\n";
    };
    // Shared by every site: /gone answers 410 and /down 503, both without Retry-After, and /slow/
    // is rate-limited.
    const std::string common =
        "    location = /gone { return 410; }\n"
        "    location = /down { return 503; }\n"
        "    location /slow/ { limit_rate 20k; }\n";
    const std::string robots404 = "    location = /robots.txt { return 404; }\n";
    const std::string wellKnown404 = "    location = /.well-known/security.txt { return 404; }\n";
    std::vector<std::string> extras(kSiteCount, common);
    // $server_port is filled in by nginx, so the absolute Sitemap URL points back at the same site
    // whatever port it got. A second, relative Sitemap follows it.
    extras[kAbsolute] += robotsText(
        "User-agent: *\\nAllow: /\\nSitemap: http://127.0.0.1:$server_port/maps/site.xml\\n"
        "Sitemap: /sitemap.xml\\n");
    extras[kSecond] += robots404 + wellKnown404;
    extras[kDelay] += robotsText("User-agent: *\\nCrawl-delay: 2\\n");
    extras[kRobots503] += "    location = /robots.txt { return 503; }\n";
    extras[kNothing] += robots404 + wellKnown404 +
                        "    location = /sitemap.xml { return 404; }\n"
                        "    location = /security.txt { return 404; }\n";
    extras[kDisallowAll] += robotsText("User-agent: *\\nDisallow: /\\nSitemap: /maps/site.xml\\n");
    std::vector<test::NginxSite> sites;
    for (int i = 0; i < kSiteCount; ++i) {
      // Appends a per-site access_log in the "timed" format. Each site's requests can then be read
      // apart from every other test's.
      sites.push_back({false, {}, {}, extras[i] + "    access_log " + logPath(i) + " timed;\n"});
    }
    nginx_ = new test::NginxServer(
        www, sites,
        "  log_format timed '$msec $request_time $request_method $request_uri $status';");
  }
  static void TearDownTestSuite() {
    delete nginx_;
    delete dir_;
    nginx_ = nullptr;
    dir_ = nullptr;
  }

  static std::string logPath(int site) {
    return (dir_->path() / ("site-" + std::to_string(site) + ".log")).string();
  }
  static std::string url(Site site, const std::string& path = "/") {
    return nginx_->url(site, path);
  }
  // Every request the site logged, by start. nginx writes a line once it has finished a
  // request, which may be just after the client has its answer: wait (bounded) for `expected`
  // lines, and a moment more for any line that should not be there.
  static std::vector<LoggedRequest> logged(Site site, std::size_t expected) {
    // Polls at most 500 times at 10 ms for the expected number of lines. It then waits 100 ms
    // more, so an unexpected extra line can still appear and fail a size assertion.
    for (int i = 0; i < 500 && readLog(site).size() < expected; ++i)
      std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    return readLog(site);
  }
  static std::vector<LoggedRequest> readLog(Site site) {
    std::vector<LoggedRequest> out;
    std::ifstream in(logPath(site));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      LoggedRequest r;
      double requestTime = 0;
      fields >> r.end >> requestTime >> r.method >> r.uri >> r.status;
      r.start = r.end - requestTime;
      out.push_back(r);
    }
    // nginx writes lines in completion order, so they are re-sorted by derived start time before
    // gaps and overlaps are measured.
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.start < b.start; });
    return out;
  }
  static Strings uris(Site site, std::size_t expected) {
    Strings out;
    for (const auto& r : logged(site, expected))
      out.push_back(r.uri);
    return out;
  }

  static test::TempDir* dir_;
  static test::NginxServer* nginx_;
};

test::TempDir* SiteSession::dir_ = nullptr;
test::NginxServer* SiteSession::nginx_ = nullptr;

// nginx logs whole milliseconds and a start is derived from two of them; a fresh connection's
// setup also shifts one arrival against the next. Gaps are checked with this much allowance.
constexpr double kClockAllowance = 0.010;

// Surrounding spaces in the root URL are trimmed, and both requestedUrl and rootUrl hold the
// trimmed form. The runId must match "s-", 13 or more digits, "-", digits.
TEST_F(SiteSession, OpeningReadsRobotsTheDeclaredSitemapAndSecurityTxt) {
  SessionRegistry registry;
  records::SessionFacts f = registry.open("  " + url(kMain) + "  ", false);
  EXPECT_TRUE(std::regex_match(f.runId, std::regex("s-[0-9]{13,}-[0-9]+"))) << f.runId;
  EXPECT_EQ(f.requestedUrl, url(kMain));
  EXPECT_EQ(f.rootUrl, url(kMain));
  EXPECT_EQ(f.authorizedIps, Strings{"127.0.0.1"});

  EXPECT_TRUE(f.robots.attempted);
  EXPECT_TRUE(f.robots.found);
  EXPECT_EQ(f.robots.status, 200);
  EXPECT_EQ(f.robots.allowsRoot, true);
  EXPECT_FALSE(f.robots.crawlDelaySecs);
  EXPECT_EQ(f.robots.sitemapsDeclared, Strings{"/maps/site.xml"});
  EXPECT_FALSE(f.robots.namedOurAgent);
  EXPECT_FALSE(f.robots.note);

  EXPECT_EQ(f.sitemap.url, url(kMain, "/maps/site.xml"));
  EXPECT_TRUE(f.sitemap.found);
  EXPECT_TRUE(f.sitemap.answered);
  EXPECT_EQ(f.sitemap.status, 200);
  EXPECT_EQ(f.sitemap.locCount, 7);
  ASSERT_EQ(f.sitemap.locUrls.size(), 7u);
  EXPECT_EQ(f.sitemap.locUrls.back(), "http://fixture.test/q?x=1&y=2");
  EXPECT_EQ(f.sitemap.locSamples,
            (Strings{"http://fixture.test/p1", "http://fixture.test/p2", "http://fixture.test/p3",
                     "http://fixture.test/p4", "http://fixture.test/p5"}));
  EXPECT_FALSE(f.sitemap.truncated);
  EXPECT_FALSE(f.sitemap.note);

  EXPECT_TRUE(f.securityTxt.found);
  EXPECT_TRUE(f.securityTxt.answered);
  EXPECT_EQ(f.securityTxt.path, "/.well-known/security.txt");
  EXPECT_EQ(f.securityTxt.status, 200);
  EXPECT_EQ(f.securityTxt.contactLines,
            (Strings{"mailto:sec@fixture.test", "https://fixture.test/report"}));
  EXPECT_FALSE(f.securityTxt.note);

  // 3 = robots.txt + the declared /maps/site.xml + the well-known security.txt. 250 ms is the
  // default interval when robots.txt sets no Crawl-delay.
  EXPECT_EQ(f.requestsSent, 3);
  EXPECT_EQ(f.minIntervalMs, 250);
  EXPECT_GT(f.openedAtMs, 1'600'000'000'000);

  // The same facts later, with the current counters.
  records::SessionFacts again = registry.facts(f.runId);
  EXPECT_EQ(again.runId, f.runId);
  EXPECT_EQ(again.sitemap.locUrls, f.sitemap.locUrls);
  EXPECT_GE(again.openedAtMs, f.openedAtMs);
  // The first close returns true, and a second close of the same id returns false.
  EXPECT_TRUE(registry.close(f.runId));
  EXPECT_FALSE(registry.close(f.runId));
}

// Two sitemaps are declared, but only the first, absolute one is fetched. The log holds exactly
// three URIs, and /sitemap.xml is not among them.
TEST_F(SiteSession, AnAbsoluteDeclaredSitemapIsTheOnlyOneRequested) {
  SessionRegistry registry;
  records::SessionFacts f = registry.open(url(kAbsolute), false);
  EXPECT_EQ(f.robots.sitemapsDeclared.size(), 2u);
  EXPECT_EQ(f.sitemap.url, url(kAbsolute, "/maps/site.xml"));
  EXPECT_EQ(f.sitemap.locCount, 7);
  EXPECT_EQ(uris(kAbsolute, 3),
            (Strings{"/robots.txt", "/maps/site.xml", "/.well-known/security.txt"}));
}

// A robots.txt answering 404 allows the root and declares nothing, so /sitemap.xml is read. The
// well-known 404 sends the reader to /security.txt, for 4 requests in all.
TEST_F(SiteSession, NoRobotsFileAndSecurityTxtAtTheSecondLocation) {
  SessionRegistry registry;
  records::SessionFacts f = registry.open(url(kSecond), false);
  EXPECT_FALSE(f.robots.found);
  EXPECT_EQ(f.robots.status, 404);
  EXPECT_EQ(f.robots.allowsRoot, true);
  EXPECT_EQ(f.robots.note, "robots.txt أعاد الحالة 404 — لا قيود منشورة على هذا المسار");
  EXPECT_TRUE(f.robots.sitemapsDeclared.empty());

  EXPECT_EQ(f.sitemap.url, url(kSecond, "/sitemap.xml"));
  EXPECT_EQ(f.sitemap.locUrls,
            (Strings{"http://fixture.test/root-1", "http://fixture.test/root-2"}));

  EXPECT_TRUE(f.securityTxt.found);
  EXPECT_TRUE(f.securityTxt.answered);
  EXPECT_EQ(f.securityTxt.status, 200);
  EXPECT_EQ(f.securityTxt.path, "/security.txt");
  EXPECT_EQ(f.securityTxt.contactLines, Strings{"mailto:alt@fixture.test"});
  EXPECT_FALSE(f.securityTxt.note);
  EXPECT_EQ(f.requestsSent, 4);
  // Empty rules allow everything, /private included.
  records::BatchResult b = registry.fetchBatch(f.runId, {"/private/secret.html"}, "get");
  EXPECT_EQ(b.items[0].status, 200);
}

// A 503 robots.txt leaves allowsRoot nullopt. The test still expects the /sitemap.xml read to go
// ahead and find the file.
TEST_F(SiteSession, AnUnavailableRobotsFileLeavesTheRootUndecided) {
  SessionRegistry registry;
  records::SessionFacts f = registry.open(url(kRobots503), false);
  EXPECT_FALSE(f.robots.found);
  EXPECT_EQ(f.robots.status, 503);
  EXPECT_EQ(f.robots.allowsRoot, std::nullopt);
  EXPECT_EQ(f.robots.note,
            "robots.txt أعاد الحالة 503 فلم نقرأ القواعد، وتحفّظنا عن الزحف جهلاً لا منعاً");
  // Nothing was parsed, so /sitemap.xml is the sitemap.
  EXPECT_EQ(f.sitemap.url, url(kRobots503, "/sitemap.xml"));
  EXPECT_TRUE(f.sitemap.found);
}

// Every discovery path answers 404. The sitemap counts as answered but not found, and the
// security.txt note joins the two 404s with " · ".
TEST_F(SiteSession, NothingPublished) {
  SessionRegistry registry;
  records::SessionFacts f = registry.open(url(kNothing), false);
  const std::string sitemap = url(kNothing, "/sitemap.xml");
  EXPECT_TRUE(f.sitemap.answered);
  EXPECT_FALSE(f.sitemap.found);
  EXPECT_EQ(f.sitemap.status, 404);
  EXPECT_FALSE(f.sitemap.locCount);
  EXPECT_EQ(f.sitemap.note,
            "الخريطة على " + sitemap + " أعادت الحالة 404 — لا خريطة منشورة في هذا الموضع");

  EXPECT_FALSE(f.securityTxt.found);
  EXPECT_TRUE(f.securityTxt.answered);
  EXPECT_EQ(f.securityTxt.status, 404);
  EXPECT_FALSE(f.securityTxt.path);
  EXPECT_EQ(f.securityTxt.note,
            "/.well-known/security.txt: الحالة 404 · /security.txt: الحالة 404");
  EXPECT_EQ(f.requestsSent, 4);
}

// "Disallow: /" refuses the sitemap and both security.txt reads before sending. The nginx log must
// show only /robots.txt.
TEST_F(SiteSession, ARobotsDisallowRefusesTheDiscoveryReadsBeforeSending) {
  SessionRegistry registry;
  records::SessionFacts f = registry.open(url(kDisallowAll), false);
  EXPECT_TRUE(f.robots.found);
  EXPECT_EQ(f.robots.allowsRoot, false);
  // Builds the refusal text naming the host, the path and the governing pattern "/".
  auto refused = [](const std::string& path) {
    return "robots.txt على 127.0.0.1 يمنع «" + path + "» — النمط الحاكم «/»، فلم يُرسل الطلب أصلاً";
  };
  EXPECT_FALSE(f.sitemap.answered);
  EXPECT_FALSE(f.sitemap.status);
  EXPECT_EQ(f.sitemap.note, "لم نجلب الخريطة: " + refused("/maps/site.xml"));
  EXPECT_FALSE(f.securityTxt.answered);
  EXPECT_EQ(f.securityTxt.note,
            "/.well-known/security.txt: " + refused("/.well-known/security.txt") +
                " · /security.txt: " + refused("/security.txt"));
  EXPECT_EQ(f.requestsSent, 1);
  EXPECT_EQ(uris(kDisallowAll, 1), Strings{"/robots.txt"});
}

// Nine URLs, one of each kind. Only items 0 to 4 and item 8 reach the server, which gives
// requestsInBatch 6. The refused, the external and the invalid URL each cost nothing.
TEST_F(SiteSession, ABatchWithEveryKindOfItem) {
  SessionRegistry registry;
  records::SessionFacts f = registry.open(url(kMain), false);
  const Strings urls{"/page-a.html",
                     url(kMain, "/page-b.html"),
                     "/missing.html",
                     "/gone",
                     "/down",
                     "/private/secret.html",
                     "http://other.example/page",
                     "http://[::1",
                     "page-a.html?from=relative"};
  records::BatchResult b = registry.fetchBatch(f.runId, urls, "get");
  ASSERT_EQ(b.items.size(), urls.size());
  for (std::size_t i = 0; i < urls.size(); ++i)
    EXPECT_EQ(b.items[i].requestedUrl, urls[i]);

  // For a GET item, wireBytes is expected to equal the body length, and the time to first byte
  // must be present.
  const records::BatchItem& a = b.items[0];  // a bare path, resolved against the root
  EXPECT_EQ(a.finalUrl, url(kMain, "/page-a.html"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.contentType, "text/html");
  ASSERT_TRUE(a.body);
  EXPECT_NE(a.body->find("<title>page a</title>"), std::string::npos);
  EXPECT_EQ(a.wireBytes, static_cast<std::int64_t>(a.body->size()));
  EXPECT_EQ(a.method, "get");
  EXPECT_FALSE(a.retriedWithGet);
  EXPECT_TRUE(a.ttfbMs);
  EXPECT_EQ(a.requestsSent, 1);
  EXPECT_FALSE(a.refusal);
  EXPECT_FALSE(a.skipped);

  EXPECT_EQ(b.items[1].status, 200);
  EXPECT_EQ(b.items[2].status, 404);
  EXPECT_EQ(b.items[3].status, 410);
  EXPECT_EQ(b.items[4].status, 503);  // without Retry-After: the breaker stays closed
  EXPECT_TRUE(b.items[4].body);

  const records::BatchItem& secret = b.items[5];
  ASSERT_TRUE(secret.refusal);
  EXPECT_EQ(secret.refusal->kind, "robots-disallowed");
  EXPECT_EQ(secret.refusal->reason,
            "robots.txt على 127.0.0.1 يمنع «/private/secret.html» — النمط الحاكم «/private»، "
            "فلم يُرسل الطلب أصلاً");
  EXPECT_EQ(secret.requestsSent, 0);
  EXPECT_FALSE(secret.status);
  EXPECT_FALSE(secret.skipped);

  const records::BatchItem& external = b.items[6];
  EXPECT_EQ(external.skipped,
            "رابط على مضيف خارجي (other.example) — قواعد robots.txt له لم تُجلب بعد، فلا نطلبه "
            "ولا نحكم عليه");
  EXPECT_FALSE(external.refusal);
  EXPECT_EQ(external.requestsSent, 0);

  // An invalid URL is both skipped and refused with kind "invalid-url" and fatal set. The refusal
  // reason repeats the skipped text's detail after the quoted URL.
  const records::BatchItem& invalid = b.items[7];
  ASSERT_TRUE(invalid.skipped);
  EXPECT_EQ(invalid.skipped->rfind("رابط غير صالح: ", 0), 0u) << *invalid.skipped;
  ASSERT_TRUE(invalid.refusal);
  EXPECT_EQ(invalid.refusal->kind, "invalid-url");
  EXPECT_EQ(invalid.refusal->url, "http://[::1");
  EXPECT_TRUE(invalid.refusal->fatal);
  EXPECT_EQ(invalid.refusal->reason,
            "رابط غير صالح «http://[::1»: " +
                invalid.skipped->substr(std::string("رابط غير صالح: ").size()));

  // A path without a leading slash is resolved against the root "/", which gives
  // /page-a.html?from=relative.
  EXPECT_EQ(b.items[8].finalUrl, url(kMain, "/page-a.html?from=relative"));

  EXPECT_EQ(b.ignoredItems, 0);
  EXPECT_EQ(b.requestsInBatch, 6);
  EXPECT_EQ(b.totalRequests, 3 + 6);
  EXPECT_FALSE(b.circuitOpen);
  EXPECT_FALSE(b.circuitReason);
  EXPECT_FALSE(b.cancelled);
  EXPECT_EQ(registry.facts(f.runId).requestsSent, 9);

  // Any mode other than exactly "get" is HEAD: no bodies.
  records::BatchResult head =
      registry.fetchBatch(f.runId, {"/page-a.html", "/missing.html"}, "GET");
  // "GET" is not exactly "get", so this batch runs as HEAD: no body and zero wireBytes. The two
  // requests bring the session total from 9 to 11.
  EXPECT_EQ(head.items[0].method, "head");
  EXPECT_EQ(head.items[0].status, 200);
  EXPECT_FALSE(head.items[0].body);
  EXPECT_EQ(head.items[0].wireBytes, 0);
  EXPECT_EQ(head.items[1].status, 404);
  EXPECT_EQ(head.totalRequests, 11);
}

// One session first sends a three-page batch, then runs three batches of two slow pages at once.
// From nginx's log, every pair of consecutive starts must be at least 250 ms apart across all
// batches, and never more than two requests may be in flight together.
TEST_F(SiteSession, PacingAndPermitsFromTheServersOwnLog) {
  SessionRegistry registry;
  records::SessionFacts f = registry.open(url(kPaced), false);
  records::BatchResult one =
      registry.fetchBatch(f.runId, {"/", "/page-a.html", "/page-b.html"}, "get");
  EXPECT_EQ(one.requestsInBatch, 3);
  // Three batches of one session at once: they share the host's two permits.
  std::vector<std::future<records::BatchResult>> batches;
  for (int i = 0; i < 3; ++i) {
    batches.push_back(std::async(std::launch::async, [&, i] {
      return registry.fetchBatch(f.runId,
                                 {"/slow/s" + std::to_string(2 * i + 1) + ".html",
                                  "/slow/s" + std::to_string(2 * i + 2) + ".html"},
                                 "get");
    }));
  }
  for (auto& batch : batches) {
    records::BatchResult b = batch.get();
    for (const auto& item : b.items) {
      EXPECT_EQ(item.status, 200);
      EXPECT_EQ(item.wireBytes, static_cast<std::int64_t>(kSlowPageBytes));
    }
  }

  // 12 = 3 discovery reads + 3 pages + 6 slow pages.
  auto log = logged(kPaced, 12);
  ASSERT_EQ(log.size(), 3u + 3u + 6u);
  for (std::size_t i = 1; i < log.size(); ++i) {
    EXPECT_GE(log[i].start - log[i - 1].start, 0.250 - kClockAllowance)
        << log[i - 1].uri << " then " << log[i].uri;
  }
  // Requests in flight together, by the server's start and end times.
  std::size_t most = 0;
  // Counts the requests that had started by r's start and had not yet ended. r counts itself when
  // it lasted longer than the allowance. A result of 2 therefore means one other request
  // overlapped it, and the allowance keeps a request ending just as the next starts from counting.
  for (const auto& r : log) {
    std::size_t together = 0;
    for (const auto& other : log) {
      together += other.start <= r.start && r.start < other.end - kClockAllowance;
    }
    most = std::max(most, together);
  }
  EXPECT_EQ(most, 2u);  // never more than two, and the slow pages did overlap
}

// "Crawl-delay: 2" raises the interval to 2000 ms. The 6 logged requests are robots.txt,
// /sitemap.xml (nothing was declared), the well-known security.txt and three pages, and every gap
// between them, discovery reads included, must reach 2 s.
TEST_F(SiteSession, ACrawlDelayOfTwoSecondsSpacesEveryRequest) {
  SessionRegistry registry;
  records::SessionFacts f = registry.open(url(kDelay), false);
  EXPECT_EQ(f.robots.crawlDelaySecs, 2u);
  EXPECT_EQ(f.minIntervalMs, 2000);
  records::BatchResult b =
      registry.fetchBatch(f.runId, {"/", "/page-a.html", "/page-b.html"}, "get");
  for (const auto& item : b.items)
    EXPECT_EQ(item.status, 200);
  auto log = logged(kDelay, 6);
  ASSERT_EQ(log.size(), 6u);
  for (std::size_t i = 1; i < log.size(); ++i) {
    EXPECT_GE(log[i].start - log[i - 1].start, 2.000 - kClockAllowance)
        << log[i - 1].uri << " then " << log[i].uri;
  }
}

}  // namespace
}  // namespace qaymora::net
