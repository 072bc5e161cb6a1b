// Crawl sessions against the programmable fault server on 127.0.0.1: the breaker, HEAD refused
// with 405/501, oversized and unreadable discovery files, cancellation, closing and expiry.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "net/crawl_session.hpp"
#include "net/target_validation.hpp"
#include "support/fault_server.hpp"

namespace qaymora::net {
namespace {

using test::FaultRequest;
using test::FaultResponse;
using test::FaultServer;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The exact skipped text the cancellation tests expect on every item that a cancel kept from being
// sent. It applies both to the later items of the batch that was running and to each item of any
// batch run on the session after the cancel.
constexpr const char* kCancelledSkip = "أُلغي التشغيل فلم يُطلب هذا الرابط";

// Pacing has tests of its own (against nginx's log); here it would only slow things down.
SessionRegistryConfig unpaced() {
  // Only the gateway's minimum interval is zeroed, and every other default of
  // SessionRegistryConfig stays. The crawl-delay test needs the default pacing, so it builds a
  // plain SessionRegistry instead of calling this.
  SessionRegistryConfig config;
  config.gateway.minInterval = 0ms;
  return config;
}

// Shared 404 for any path a handler does not serve. Discovery reads of robots.txt, sitemap.xml and
// both security.txt locations therefore get a plain 404 unless a test routes them.
FaultResponse notFound() {
  return FaultResponse::withStatus(404, "not found");
}

// Waits (bounded) until the server has seen a request for `path`.
bool waitForRequest(const FaultServer& server, const std::string& path) {
  // Polls at most 1000 times at 10 ms, about ten seconds in all, then gives up with false instead
  // of hanging. Callers wrap it in ASSERT_TRUE, so a request that never arrives fails the test
  // rather than letting it cancel or close at the wrong moment.
  for (int i = 0; i < 1000; ++i) {
    if (server.count(path) > 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Turns a thrown SessionFailure into its message, so tests can compare exact text with EXPECT_EQ.
// A call that returns normally yields the marker "(no failure)", which never equals an expected
// message. Any other exception type is not caught and fails the test.
std::string failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const SessionFailure& failure) {
    return failure.what();
  }
  return "(no failure)";
}

// Every /p path answers 200 except /p3, which answers 429. The batch must send p1, p2 and p3 and
// then stop. p4 and p5 each get a skipped message naming the URL that drew the 429, with no status
// and zero requests. The breaker's reason keeps the signal, the status and that URL.
TEST(FaultSession, ARateLimitOnTheThirdUrlOpensTheBreaker) {
  FaultServer server;
  server.fallback([](const FaultRequest& r) {
    if (r.path == "/p3") return FaultResponse::withStatus(429, "slow down");
    if (r.path.rfind("/p", 0) == 0) return FaultResponse::html("page " + r.path);
    return notFound();
  });
  SessionRegistry registry(unpaced());
  records::SessionFacts f = registry.open(server.url("/"), false);
  records::BatchResult b = registry.fetchBatch(f.runId, {"/p1", "/p2", "/p3", "/p4", "/p5"}, "get");
  ASSERT_EQ(b.items.size(), 5u);
  EXPECT_EQ(b.items[0].status, 200);
  EXPECT_EQ(b.items[1].status, 200);
  EXPECT_EQ(b.items[2].status, 429);
  EXPECT_EQ(b.items[2].body, "slow down");
  // Built from server.url("/p3") because the message quotes the full URL that tripped the breaker,
  // including the server's port.
  const std::string skipped =
      "لم يُطلب: القاطع مفتوح — المضيف ردّ بـ429 على " + server.url("/p3") + " (تحديد معدل)";
  for (std::size_t i = 3; i < 5; ++i) {
    EXPECT_EQ(b.items[i].skipped, skipped);
    EXPECT_EQ(b.items[i].requestsSent, 0);
    EXPECT_FALSE(b.items[i].status);
  }
  EXPECT_TRUE(b.circuitOpen);
  ASSERT_TRUE(b.circuitReason);
  EXPECT_EQ(b.circuitReason->signal, "rate-limited");
  EXPECT_EQ(b.circuitReason->status, 429);
  EXPECT_EQ(b.circuitReason->url, server.url("/p3"));
  // 3 = p1 + p2 + p3. The two skipped items cost nothing, and the server log below confirms that
  // /p4 never arrived.
  EXPECT_EQ(b.requestsInBatch, 3);
  // f.requestsSent holds the discovery reads made by open(), so the session total is those plus
  // the 3 sent in this batch.
  EXPECT_EQ(b.totalRequests, f.requestsSent + 3);
  EXPECT_EQ(server.count("/p4"), 0u);

  // The breaker never closes: the next batch sends nothing.
  records::BatchResult next = registry.fetchBatch(f.runId, {"/p6"}, "head");
  EXPECT_EQ(next.items[0].skipped, skipped);
  EXPECT_EQ(next.requestsInBatch, 0);
  EXPECT_EQ(server.count("/p6"), 0u);
}

// HEAD on a /no-head path is answered 405, or 501 for /no-head-501, while GET on the same path
// answers 200 with a body. Each of those items is expected to report method "get", two requests
// and the GET body. /plain accepts HEAD: one request, no body. The batch total is 2 + 2 + 1 = 5.
TEST(FaultSession, AHeadRefusedWith405Or501IsFetchedAgainWithGet) {
  FaultServer server;
  server.fallback([](const FaultRequest& r) {
    if (r.method == "HEAD" && r.path.rfind("/no-head", 0) == 0) {
      return FaultResponse::withStatus(r.path == "/no-head-501" ? 501 : 405);
    }
    if (r.path.rfind("/no-head", 0) == 0 || r.path == "/plain") {
      return FaultResponse::html("body of " + r.path);
    }
    return notFound();
  });
  SessionRegistry registry(unpaced());
  records::SessionFacts f = registry.open(server.url("/"), false);
  records::BatchResult b =
      registry.fetchBatch(f.runId, {"/no-head-405", "/no-head-501", "/plain"}, "head");
  for (std::size_t i = 0; i < 2; ++i) {
    const records::BatchItem& item = b.items[i];
    EXPECT_TRUE(item.retriedWithGet) << item.requestedUrl;
    EXPECT_EQ(item.method, "get");
    EXPECT_EQ(item.requestsSent, 2);
    EXPECT_EQ(item.status, 200);
    EXPECT_EQ(item.body, "body of " + item.requestedUrl);
  }
  EXPECT_FALSE(b.items[2].retriedWithGet);
  EXPECT_EQ(b.items[2].method, "head");
  EXPECT_EQ(b.items[2].requestsSent, 1);
  EXPECT_FALSE(b.items[2].body);
  EXPECT_EQ(b.requestsInBatch, 5);

  // The server's own record shows the order for /no-head-405: HEAD first, then GET. This rules out
  // sending GET alone.
  Strings methods;
  for (const auto& r : server.requests()) {
    if (r.path == "/no-head-405") methods.push_back(r.method);
  }
  EXPECT_EQ(methods, (Strings{"HEAD", "GET"}));
}

TEST(FaultSession, OversizedDiscoveryFilesAreNotRead) {
  FaultServer server;
  server.route("/robots.txt", [](const FaultRequest&) {
    // Rules that would forbid everything, padded past the cap: none of them may be kept.
    std::string text = "User-agent: *\nDisallow: /\n";
    // Pads with '#' so the whole body is exactly 300000 bytes, over the 262144-byte cap that the
    // note names. The Disallow rule sits inside those first bytes.
    text += std::string(300'000 - text.size(), '#');
    return FaultResponse::withType("text/plain", text);
  });
  server.route("/sitemap.xml", [](const FaultRequest&) {
    std::string xml;
    // Appends whole <url> entries until the size reaches 3 * 1024 * 1024 = 3145728 bytes, past the
    // 2097152-byte sitemap cap.
    while (xml.size() < 3 * 1024 * 1024)
      xml += "<url><loc>http://x.test/a</loc></url>";
    return FaultResponse::withType("application/xml", xml);
  });
  server.route("/.well-known/security.txt", [](const FaultRequest&) {
    return FaultResponse::withType("text/plain",
                                   "Contact: mailto:a@x.test\n" + std::string(70'000, '#'));
  });
  server.fallback([](const FaultRequest& r) {
    return r.path == "/page" ? FaultResponse::html("page") : notFound();
  });
  SessionRegistry registry(unpaced());
  records::SessionFacts f = registry.open(server.url("/"), false);

  // An over-cap robots.txt keeps its 200 status but counts as not found. allowsRoot stays nullopt,
  // so the root is neither allowed nor forbidden.
  EXPECT_FALSE(f.robots.found);
  EXPECT_EQ(f.robots.status, 200);
  EXPECT_EQ(f.robots.allowsRoot, std::nullopt);
  EXPECT_EQ(f.robots.note, "robots.txt أكبر من السقف (262144 بايت) فاعتبرناه غير مقروء كاملاً");

  // truncated is set while answered is false: an over-cap sitemap is treated as unread, so no loc
  // is counted or kept.
  EXPECT_EQ(f.sitemap.status, 200);
  EXPECT_TRUE(f.sitemap.truncated);
  EXPECT_FALSE(f.sitemap.answered);
  EXPECT_FALSE(f.sitemap.found);
  EXPECT_FALSE(f.sitemap.locCount);
  EXPECT_TRUE(f.sitemap.locUrls.empty());
  EXPECT_EQ(f.sitemap.note, "الخريطة أكبر من السقف (2097152 بايت) فاعتبرناه غير مقروء كاملاً");

  // The well-known location is over its 65536-byte cap, so /security.txt is tried next and gets
  // the fallback 404. The note joins the outcomes of both locations with " · ".
  EXPECT_FALSE(f.securityTxt.found);
  EXPECT_TRUE(f.securityTxt.answered);  // the second location answered 404
  EXPECT_EQ(f.securityTxt.status, 404);
  EXPECT_FALSE(f.securityTxt.path);
  EXPECT_EQ(f.securityTxt.note,
            "/.well-known/security.txt: تجاوز السقف (65536 بايت) فلم نقرأه كاملاً · "
            "/security.txt: الحالة 404");
  // 4 = robots.txt + sitemap.xml + the two security.txt locations.
  EXPECT_EQ(f.requestsSent, 4);

  // The unread rules were not kept: nothing is held back.
  records::BatchResult b = registry.fetchBatch(f.runId, {"/page"}, "get");
  EXPECT_EQ(b.items[0].status, 200);
}

// Four different failures: robots.txt carries a zstd Content-Encoding, the sitemap answers 503,
// the well-known security.txt breaks after 100 of its 1000 bytes, and /security.txt has an Expires
// line but no Contact.
TEST(FaultSession, UnreadableAndUnavailableDiscoveryFiles) {
  FaultServer server;
  server.route("/robots.txt", [](const FaultRequest&) {
    FaultResponse r = FaultResponse::withType("text/plain", "(zstd bytes)");
    r.headers.emplace_back("Content-Encoding", "zstd");
    return r;
  });
  server.route("/sitemap.xml",
               [](const FaultRequest&) { return FaultResponse::withStatus(503, "later"); });
  server.route("/.well-known/security.txt", [](const FaultRequest&) {
    FaultResponse r = FaultResponse::withType("text/plain", std::string(1000, 'c'));
    r.dropAfterBodyBytes = 100;  // the connection breaks mid-body
    return r;
  });
  server.route("/security.txt", [](const FaultRequest&) {
    return FaultResponse::withType("text/plain", "Expires: 2030-01-01T00:00:00.000Z\n");
  });
  SessionRegistry registry(unpaced());
  records::SessionFacts f = registry.open(server.url("/"), false);

  EXPECT_FALSE(f.robots.found);
  EXPECT_EQ(f.robots.status, 200);
  EXPECT_EQ(f.robots.allowsRoot, std::nullopt);
  ASSERT_TRUE(f.robots.note);
  // rfind(prefix, 0) == 0 only checks that the note starts with the prefix. The text after the
  // dash is not pinned.
  EXPECT_EQ(f.robots.note->rfind("لم نقرأ robots.txt: ترميز محتوى لم نفكّه: zstd — ", 0), 0u)
      << *f.robots.note;

  // A 503 sitemap keeps its status but is not "answered": unlike a 404, it says nothing about
  // whether a sitemap exists.
  EXPECT_FALSE(f.sitemap.answered);
  EXPECT_EQ(f.sitemap.status, 503);
  EXPECT_EQ(f.sitemap.note, "الخريطة على " + server.url("/sitemap.xml") +
                                " أعادت الحالة 503 فلم نقرأها، وتحفّظنا عن الحكم جهلاً لا غياباً");

  // The broken first location falls through to /security.txt, which arrives with status 200. found
  // stays false because the body has no Contact line.
  EXPECT_FALSE(f.securityTxt.found);
  EXPECT_TRUE(f.securityTxt.answered);
  EXPECT_EQ(f.securityTxt.path, "/security.txt");
  EXPECT_EQ(f.securityTxt.status, 200);
  EXPECT_TRUE(f.securityTxt.contactLines.empty());
  // A body was read at the second location, so only its own note is given.
  EXPECT_EQ(f.securityTxt.note, "/security.txt وصل بلا سطر Contact — ملفّ لا يُبلّغ أحداً");
}

// Cuts robots.txt after 10 bytes, serves a sitemap of 2500 locs, and serves a security.txt with 7
// Contact lines. The expectations below show the caps: 2000 loc URLs, 5 samples starting at p0,
// and 5 contact lines ending at c5.
TEST(FaultSession, ARobotsFileCutMidBodyIsARefusalAndLargeListsAreBounded) {
  FaultServer server;
  server.route("/robots.txt", [](const FaultRequest&) {
    FaultResponse r = FaultResponse::withType("text/plain", "User-agent: *\nDisallow: /\n");
    r.dropAfterBodyBytes = 10;
    return r;
  });
  server.route("/sitemap.xml", [](const FaultRequest&) {
    std::string xml = "<urlset>";
    for (int i = 0; i < 2500; ++i)
      xml += "<url><loc>http://x.test/p" + std::to_string(i) + "</loc></url>";
    return FaultResponse::withType("application/xml", xml + "</urlset>");
  });
  server.route("/.well-known/security.txt", [](const FaultRequest&) {
    std::string text;
    for (int i = 1; i <= 7; ++i)
      text += "Contact: mailto:c" + std::to_string(i) + "@x.test\n";
    return FaultResponse::withType("text/plain", text);
  });
  SessionRegistry registry(unpaced());
  records::SessionFacts f = registry.open(server.url("/"), false);

  EXPECT_FALSE(f.robots.found);
  // The status is kept even though the body was lost. The note's prefix marks it as a body
  // download failure, and allowsRoot stays nullopt.
  EXPECT_EQ(f.robots.status, 200);  // an answer arrived before the refusal
  EXPECT_EQ(f.robots.allowsRoot, std::nullopt);
  ASSERT_TRUE(f.robots.note);
  EXPECT_EQ(f.robots.note->rfind("لم نقرأ robots.txt: تعذّر تنزيل المتن: ", 0), 0u)
      << *f.robots.note;

  EXPECT_EQ(f.sitemap.locCount, 2000);
  EXPECT_EQ(f.sitemap.locUrls.size(), 2000u);
  EXPECT_EQ(f.sitemap.locSamples.size(), 5u);
  EXPECT_EQ(f.sitemap.locSamples.front(), "http://x.test/p0");
  EXPECT_EQ(f.securityTxt.contactLines.size(), 5u);
  EXPECT_EQ(f.securityTxt.contactLines.back(), "mailto:c5@x.test");
  EXPECT_EQ(server.count("/security.txt"), 0u);  // the first location answered
}

// The Crawl-delay value overflows uint64 and is expected back saturated at its maximum, while the
// session interval is capped at 60000 ms. Only 5 of the 7 Sitemap lines are kept. "Disallow: /"
// blocks /s1.xml and both security.txt paths before sending, so only robots.txt was sent.
TEST(FaultSession, AHugeCrawlDelayIsReportedAsAskedButHonouredOnlyUpToAMinute) {
  FaultServer server;
  server.route("/robots.txt", [](const FaultRequest&) {
    std::string text =
        "User-agent: *\nDisallow: /\nAllow: /open\nCrawl-delay: 99999999999999999999\n";
    for (int i = 1; i <= 7; ++i)
      text += "Sitemap: /s" + std::to_string(i) + ".xml\n";
    return FaultResponse::withType("text/plain", text);
  });
  server.fallback([](const FaultRequest&) { return FaultResponse::html("open"); });
  SessionRegistry registry;  // default pacing: the crawl-delay raises it
  records::SessionFacts f = registry.open(server.url("/"), false);
  EXPECT_TRUE(f.robots.found);
  EXPECT_EQ(f.robots.crawlDelaySecs, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(f.minIntervalMs, 60'000);
  EXPECT_EQ(f.robots.sitemapsDeclared,
            (Strings{"/s1.xml", "/s2.xml", "/s3.xml", "/s4.xml", "/s5.xml"}));
  // The first declared sitemap is disallowed: refused before sending, as is security.txt.
  EXPECT_EQ(f.sitemap.url, server.url("/s1.xml"));
  EXPECT_FALSE(f.sitemap.status);
  EXPECT_EQ(f.requestsSent, 1);

  // The next request would wait a minute; cancelling ends the wait at once.
  auto batch = std::async(std::launch::async, [&] {
    return registry.fetchBatch(f.runId, {"/open", "/open2"}, "get");
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(registry.cancel(f.runId));
  ASSERT_EQ(batch.wait_for(20s), std::future_status::ready);
  records::BatchResult b = batch.get();
  // The item that was waiting gets a "cancelled" refusal, because the wait ended before anything
  // was sent. /open2 behind it is skipped, and the server never saw /open.
  ASSERT_TRUE(b.items[0].refusal);
  EXPECT_EQ(b.items[0].refusal->kind, "cancelled");
  EXPECT_EQ(b.items[0].refusal->reason, "أُلغي التشغيل قبل إرسال الطلب");
  EXPECT_EQ(b.items[1].skipped, kCancelledSkip);
  EXPECT_TRUE(b.cancelled);
  EXPECT_EQ(server.count("/open"), 0u);
}

// Every /slow/ page holds its headers for 3 s. The cancel is issued once /slow/2 has reached the
// server, so /slow/1 has completed and /slow/2 is in flight.
TEST(FaultSession, CancellingDuringABatch) {
  FaultServer server;
  server.fallback([](const FaultRequest& r) {
    if (r.path.rfind("/slow/", 0) != 0) return notFound();
    // Longer than the HTTP client takes to notice a cancellation while it waits.
    FaultResponse slow = FaultResponse::html("slow " + r.path);
    slow.delayBeforeHeaders = 3000ms;
    return slow;
  });
  SessionRegistry registry(unpaced());
  records::SessionFacts f = registry.open(server.url("/"), false);
  auto batch = std::async(std::launch::async, [&] {
    return registry.fetchBatch(f.runId, {"/slow/1", "/slow/2", "/slow/3", "/slow/4", "/slow/5"},
                               "get");
  });
  ASSERT_TRUE(waitForRequest(server, "/slow/2"));
  EXPECT_TRUE(registry.cancel(f.runId));
  records::BatchResult b = batch.get();
  EXPECT_EQ(b.items[0].status, 200);
  // The in-flight item counts its one request and carries a "cancelled" refusal. Items 2 to 4 are
  // skipped with zero requests, so the batch total is 1 + 1 = 2.
  ASSERT_TRUE(b.items[1].refusal);
  EXPECT_EQ(b.items[1].refusal->kind, "cancelled");
  EXPECT_EQ(b.items[1].refusal->reason, "أُلغي التشغيل أثناء انتظار الاستجابة");
  EXPECT_EQ(b.items[1].requestsSent, 1);
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(b.items[i].skipped, kCancelledSkip);
    EXPECT_EQ(b.items[i].requestsSent, 0);
  }
  EXPECT_TRUE(b.cancelled);
  EXPECT_EQ(b.requestsInBatch, 2);
  EXPECT_EQ(server.count("/slow/3"), 0u);

  // A cancelled session stays until closed; its batches send nothing.
  records::BatchResult after = registry.fetchBatch(f.runId, {"/slow/6"}, "head");
  EXPECT_EQ(after.items[0].skipped, kCancelledSkip);
  EXPECT_TRUE(after.cancelled);
  // The session's counter still holds exactly the two requests sent before the cancel. The later
  // batch added none.
  EXPECT_EQ(registry.facts(f.runId).requestsSent, f.requestsSent + 2);
  // Cancelling an already cancelled session still returns true, because the session exists until
  // close. After close, any call with the id fails with unknownRunIdMessage.
  EXPECT_TRUE(registry.cancel(f.runId));
  EXPECT_TRUE(registry.close(f.runId));
  EXPECT_EQ(failureOf([&] { registry.fetchBatch(f.runId, {"/slow/7"}, "get"); }),
            unknownRunIdMessage(f.runId));
}

// Closing while a batch runs removes the id from the registry at once, so facts() already fails.
// The running batch still completes all three pages with 200 and is not marked cancelled.
TEST(FaultSession, ClosingDuringABatchLetsItFinish) {
  FaultServer server;
  server.fallback([](const FaultRequest& r) {
    if (r.path.rfind("/slow/", 0) != 0) return notFound();
    FaultResponse slow = FaultResponse::html("slow");
    slow.delayBeforeHeaders = 200ms;
    return slow;
  });
  SessionRegistry registry(unpaced());
  records::SessionFacts f = registry.open(server.url("/"), false);
  auto batch = std::async(std::launch::async, [&] {
    return registry.fetchBatch(f.runId, {"/slow/1", "/slow/2", "/slow/3"}, "get");
  });
  ASSERT_TRUE(waitForRequest(server, "/slow/1"));
  EXPECT_TRUE(registry.close(f.runId));
  EXPECT_EQ(failureOf([&] { registry.facts(f.runId); }), unknownRunIdMessage(f.runId));
  records::BatchResult b = batch.get();
  for (const auto& item : b.items)
    EXPECT_EQ(item.status, 200) << item.requestedUrl;
  EXPECT_FALSE(b.cancelled);
}

// Only the first 200 of 250 URLs are handled. The other 50 are counted in ignoredItems, never
// become items, and are never sent, so /n/200 stays unrequested.
TEST(FaultSession, ABatchHandlesTwoHundredUrlsAndCountsTheRest) {
  FaultServer server;
  server.fallback([](const FaultRequest& r) {
    return r.path.rfind("/n/", 0) == 0 ? FaultResponse::withStatus(204) : notFound();
  });
  SessionRegistry registry(unpaced());
  records::SessionFacts f = registry.open(server.url("/"), false);
  Strings urls;
  for (int i = 0; i < 250; ++i)
    urls.push_back("/n/" + std::to_string(i));
  records::BatchResult b = registry.fetchBatch(f.runId, urls, "head");
  ASSERT_EQ(b.items.size(), 200u);
  EXPECT_EQ(b.items.back().requestedUrl, "/n/199");
  EXPECT_EQ(b.ignoredItems, 50);
  EXPECT_EQ(b.requestsInBatch, 200);
  EXPECT_EQ(server.count("/n/200"), 0u);
}

// A 301 from /old to /new costs two requests. Both appear in the item's requestsSent and in the
// batch total, and the hop keeps its status and its Location value as given ("/new", not
// absolute).
TEST(FaultSession, RedirectsCountEveryRequest) {
  FaultServer server;
  server.route("/old", [](const FaultRequest&) { return FaultResponse::redirect(301, "/new"); });
  server.route("/new", [](const FaultRequest&) { return FaultResponse::html("new"); });
  SessionRegistry registry(unpaced());
  records::SessionFacts f = registry.open(server.url("/"), false);
  records::BatchResult b = registry.fetchBatch(f.runId, {"/old"}, "get");
  const records::BatchItem& item = b.items[0];
  EXPECT_EQ(item.finalUrl, server.url("/new"));
  EXPECT_EQ(item.status, 200);
  EXPECT_EQ(item.requestsSent, 2);
  ASSERT_EQ(item.redirectHops.size(), 1u);
  EXPECT_EQ(item.redirectHops[0].status, 301);
  EXPECT_EQ(item.redirectHops[0].location, "/new");
  EXPECT_EQ(b.requestsInBatch, 2);
}

// The resolver is replaced by one that always fails with a message naming the host. A bad scheme
// or a non-URL must fail with exactly validateSessionRoot's failure text, and an unresolvable host
// with the resolver's text unchanged.
TEST(FaultSession, FailuresOfTheCommands) {
  SessionRegistryConfig config;
  config.gateway.resolver = [](const std::string& host, std::uint16_t, std::chrono::milliseconds) {
    ResolveResult r;
    r.error = "تعذّر حلّ «" + host + "» (اختبار)";
    return r;
  };
  SessionRegistry registry(config);
  EXPECT_EQ(failureOf([&] { registry.open("ftp://files.example/", false); }),
            validateSessionRoot("ftp://files.example/").failure);
  EXPECT_EQ(failureOf([&] { registry.open("not a url", false); }),
            validateSessionRoot("not a url").failure);
  EXPECT_EQ(failureOf([&] { registry.open("https://unresolvable.example/", false); }),
            "تعذّر حلّ «unresolvable.example» (اختبار)");

  // An unknown id makes fetchBatch and facts throw, while cancel and close just return false.
  // size() of 0 shows that none of the failed opens left a session behind.
  EXPECT_EQ(failureOf([&] { registry.fetchBatch("s-1-0", {"/"}, "get"); }),
            "لا جلسة بالمعرّف «s-1-0» — فُتحت من قبل أم انتهت مدتها");
  EXPECT_EQ(failureOf([&] { registry.facts("s-1-0"); }),
            "لا جلسة بالمعرّف «s-1-0» — فُتحت من قبل أم انتهت مدتها");
  EXPECT_FALSE(registry.cancel("s-1-0"));
  EXPECT_FALSE(registry.close("s-1-0"));
  EXPECT_EQ(registry.size(), 0u);
}

// The clock is injected by reference, so the test moves time by adding to now. Expiry is checked
// only when a session opens. A session aged 30 minutes or more is dropped at that point, even if
// it was reachable a moment before.
TEST(FaultSession, SessionsExpireThirtyMinutesAfterOpeningWhenAnotherOpens) {
  FaultServer server;
  auto now = std::chrono::steady_clock::now();
  SessionRegistryConfig config = unpaced();
  config.monotonicNow = [&now] { return now; };
  SessionRegistry registry(config);
  const std::string root = server.url("/");

  std::string a = registry.open(root, false).runId;
  now += 29min;
  std::string b = registry.open(root, false).runId;
  EXPECT_EQ(registry.facts(a).runId, a);  // 29 minutes old: still there
  // Parses the counter after the id's last '-'. Successive opens give consecutive counters.
  auto counter = [](const std::string& runId) {
    return std::stoull(runId.substr(runId.rfind('-') + 1));
  };
  EXPECT_EQ(counter(b), counter(a) + 1);

  now += 1min;  // a is exactly 30 minutes old, but nothing purges until a session opens
  EXPECT_EQ(registry.facts(a).runId, a);
  std::string c = registry.open(root, false).runId;
  EXPECT_EQ(failureOf([&] { registry.fetchBatch(a, {"/"}, "get"); }), unknownRunIdMessage(a));
  EXPECT_EQ(failureOf([&] { registry.facts(a); }), unknownRunIdMessage(a));
  EXPECT_FALSE(registry.cancel(a));
  EXPECT_FALSE(registry.close(a));
  EXPECT_EQ(registry.facts(b).runId, b);
  EXPECT_EQ(registry.facts(c).runId, c);
  EXPECT_EQ(registry.size(), 2u);

  // b was opened at 29 min and c at 30 min. At 61 min they are 32 and 31 minutes old, so this open
  // purges both and leaves only itself.
  now += 31min;
  registry.open(root, false);
  EXPECT_EQ(failureOf([&] { registry.facts(b); }), unknownRunIdMessage(b));
  EXPECT_EQ(failureOf([&] { registry.facts(c); }), unknownRunIdMessage(c));
  EXPECT_EQ(registry.size(), 1u);
}

}  // namespace
}  // namespace qaymora::net
