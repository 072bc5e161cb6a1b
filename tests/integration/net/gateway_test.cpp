// The gateway against the programmable fault server on 127.0.0.1: redirects, the guard, the
// breaker, pacing, caps, decoding and every refusal.
#include "net/gateway.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/fault_server.hpp"

namespace qaymora::net {
namespace {

using test::FaultRequest;
using test::FaultResponse;
using test::FaultServer;
using namespace std::chrono_literals;

// Turns text built by a test into a url::Url, and records the offending text as a test failure
// when url::parse yields nothing.
url::Url parseUrl(const std::string& text) {
  auto u = url::parse(text);
  EXPECT_TRUE(u) << text;
  return *u;
}

// The system resolver, with some names answered by the test itself.
Resolver resolverWith(std::map<std::string, std::vector<std::string>> names) {
  // The map is captured by value, so the Resolver keeps its own copy after resolverWith returns.
  // Hosts not in the map go to the real resolve with the same port and limit. Mapped hosts get one
  // address per listed IP, each with the requested port. An empty list yields a result with no
  // addresses, which is the case /empty needs.
  return [names](const std::string& host, std::uint16_t port, std::chrono::milliseconds limit) {
    auto it = names.find(host);
    if (it == names.end()) return resolve(host, port, limit);
    ResolveResult r;
    for (const auto& ip : it->second)
      r.addresses.push_back({*IpAddress::parse(ip), port});
    return r;
  };
}

// Returns nullptr after recording the GatewayFailure message. Tests that must survive a failed
// build check the pointer before use, as the internationalised-host test does.
std::shared_ptr<Gateway> gatewayFor(const std::string& root, GatewayConfig config = {}) {
  auto built = Gateway::build(parseUrl(root), std::move(config));
  if (auto* failure = std::get_if<GatewayFailure>(&built)) {
    ADD_FAILURE() << failure->message;
    return nullptr;
  }
  return std::get<std::shared_ptr<Gateway>>(built);
}

// Parses the text and fetches it, with default FetchOptions unless a test passes its own.
FetchOutcome get(Gateway& g, const std::string& url, FetchOptions options = {}) {
  return g.fetch(parseUrl(url), options);
}

// "/hop/{n}" redirects to "/hop/{n-1}" until "/hop/0", which answers 200.
void addHopChain(FaultServer& server) {
  // The fallback answers every path that has no route of its own. rfind(prefix, 0) == 0 is a
  // prefix test. For example, /hop/3 goes to 302 /hop/2, then /hop/1, then /hop/0 and 200, so
  // /hop/n costs n + 1 requests. Any other path gets 404.
  server.fallback([](const FaultRequest& r) {
    if (r.path.rfind("/hop/", 0) == 0) {
      // std::stoi throws on a suffix that is not a number, so only numeric hop paths may be
      // requested.
      int n = std::stoi(r.path.substr(5));
      if (n == 0) return FaultResponse::html("arrived");
      return FaultResponse::redirect(302, "/hop/" + std::to_string(n - 1));
    }
    FaultResponse missing = FaultResponse::html("missing");
    missing.status = 404;
    return missing;
  });
}

// The chain is /hop/10 down to /hop/0, so the first fetch sees ten 302s and one 200, which makes
// eleven requests and ten recorded hops. The second fetch needs eleven redirects. The eleventh hop
// is recorded, but its target is never requested, so requestsSent stays at 11. The gateway's own
// counter spans both fetches: 11 + 11 = 22.
TEST(Gateway, TenRedirectsAreFollowedAndTheEleventhIsRefused) {
  FaultServer server;
  addHopChain(server);
  GatewayConfig config;
  config.minInterval = 0ms;  // pacing has a test of its own
  auto g = gatewayFor(server.url("/"), config);
  FetchOutcome ok = get(*g, server.url("/hop/10"));
  // On failure the refusal reason is streamed, so the test log shows why the chain stopped.
  ASSERT_TRUE(ok.response) << (ok.refusal ? ok.refusal->reason : "");
  EXPECT_EQ(ok.response->status, 200);
  EXPECT_EQ(ok.hops.size(), 10u);
  EXPECT_EQ(ok.requestsSent, 11);
  EXPECT_EQ(ok.response->finalUrl, server.url("/hop/0"));
  EXPECT_EQ(ok.hops[0].url, server.url("/hop/10"));
  EXPECT_EQ(ok.hops[0].location, "/hop/9");  // the raw header; resolved against the hop URL
  EXPECT_EQ(ok.hops[0].status, 302);
  for (std::size_t i = 1; i < ok.hops.size(); ++i) {
    EXPECT_GE(ok.hops[i].elapsedMs, ok.hops[i - 1].elapsedMs);  // cumulative
  }

  FetchOutcome tooMany = get(*g, server.url("/hop/11"));
  EXPECT_FALSE(tooMany.response);
  ASSERT_TRUE(tooMany.refusal);
  EXPECT_EQ(tooMany.refusal->kind, "too-many-redirects");
  EXPECT_EQ(tooMany.refusal->reason,
            "تجاوز عدد إعادة التوجيه الحدّ الأقصى (10) — آخر رابط: " + server.url("/hop/0"));
  // The refusal names the target that would have been fetched next, not the last URL that
  // answered.
  EXPECT_EQ(tooMany.refusal->url, server.url("/hop/0"));
  EXPECT_EQ(tooMany.hops.size(), 11u);
  EXPECT_EQ(tooMany.requestsSent, 11);
  EXPECT_EQ(g->requestsSent(), 22u);
}

// Covers three redirect refusals. A redirect status with no Location header is kind "http" and is
// still recorded as a hop. A Location that fails to parse is also kind "http". An unsupported
// scheme is kind "invalid-url".
TEST(Gateway, RedirectRefusals) {
  FaultServer server;
  server.route("/no-location", [](const FaultRequest&) {
    FaultResponse r;
    // 304 is used here as a redirect-class status without Location. The hop check below shows it
    // is recorded with no location.
    r.status = 304;
    return r;
  });
  server.route("/bad-location",
               [](const FaultRequest&) { return FaultResponse::redirect(301, "http://[::1"); });
  server.route("/to-ftp", [](const FaultRequest&) {
    return FaultResponse::redirect(301, "ftp://files.example/x");
  });
  auto g = gatewayFor(server.url("/"));

  FetchOutcome r = get(*g, server.url("/no-location"));
  ASSERT_TRUE(r.refusal);
  EXPECT_EQ(r.refusal->kind, "http");
  EXPECT_EQ(r.refusal->reason, "استجابة تحويل بلا ترويسة Location");
  ASSERT_EQ(r.hops.size(), 1u);
  EXPECT_EQ(r.hops[0].status, 304);
  EXPECT_FALSE(r.hops[0].location);

  r = get(*g, server.url("/bad-location"));
  ASSERT_TRUE(r.refusal);
  EXPECT_EQ(r.refusal->kind, "http");
  // Only the prefix is compared, because the parser's own message follows the quoted header value.
  EXPECT_EQ(r.refusal->reason.rfind("ترويسة Location غير صالحة «http://[::1»: ", 0), 0u)
      << r.refusal->reason;

  r = get(*g, server.url("/to-ftp"));
  ASSERT_TRUE(r.refusal);
  EXPECT_EQ(r.refusal->kind, "invalid-url");
  EXPECT_EQ(r.refusal->reason, "مخطط غير مدعوم «ftp» — المدعوم http و https فقط");
  // One request means the ftp target was judged before any request was sent to it.
  EXPECT_EQ(r.requestsSent, 1);
}

TEST(Gateway, TheAddressGuardStopsARedirectToAnotherLoopbackHost) {
  FaultServer server;
  // Same port as the server, so only the address differs from the authorised target.
  std::string elsewhere = "http://127.0.0.2:" + std::to_string(server.port()) + "/inside";
  server.route("/", [&](const FaultRequest&) { return FaultResponse::redirect(302, elsewhere); });
  auto g = gatewayFor(server.url("/"));
  FetchOutcome r = get(*g, server.url("/"));
  EXPECT_FALSE(r.response);
  ASSERT_TRUE(r.refusal);
  EXPECT_EQ(r.refusal->kind, "private-address");
  EXPECT_TRUE(r.refusal->fatal);
  EXPECT_EQ(r.refusal->reason, "أُوقف الانتقال إلى " + elsewhere +
                                   ": \u200F127.0.0.2 يحلّ إلى عنوان مقصور (127.0.0.2) وهو خارج "
                                   "الهدف المأذون، فلا نتبعه ضمنياً");
  EXPECT_EQ(r.hops.size(), 1u);
  EXPECT_EQ(r.requestsSent, 1);  // nothing was sent to 127.0.0.2
}

// A different host name is allowed when it resolves to an address that is already authorised. The
// Host header then carries the alias and its port, and the authorised list does not grow.
TEST(Gateway, AnotherNameOnAnAuthorisedAddressPasses) {
  FaultServer server;
  std::string port = std::to_string(server.port());
  server.route("/", [&](const FaultRequest&) {
    return FaultResponse::redirect(302, "http://alias.test:" + port + "/there");
  });
  server.route("/there", [](const FaultRequest& r) {
    return FaultResponse::html("host " + r.headers.at("host"));
  });
  GatewayConfig config;
  config.resolver = resolverWith({{"alias.test", {"127.0.0.1"}}});
  auto g = gatewayFor(server.url("/"), config);
  FetchOutcome r = get(*g, server.url("/"));
  ASSERT_TRUE(r.response) << r.refusal->reason;
  EXPECT_EQ(r.response->body, "host alias.test:" + port);
  EXPECT_EQ(r.response->finalUrl, "http://alias.test:" + port + "/there");
  // The list still holds only the address found when the gateway was built, even after following
  // the alias.
  EXPECT_EQ(g->authorizedIps(), std::vector<std::string>{"127.0.0.1"});
}

// The gateway is built on a Unicode host. The resolver map holds only the ASCII form, so a
// successful fetch shows that lookup, rootHost and the Host header all use that form.
TEST(Gateway, InternationalisedHostsTravelAsALabels) {
  FaultServer server;
  server.fallback(
      [](const FaultRequest& r) { return FaultResponse::html("host " + r.headers.at("host")); });
  std::string port = std::to_string(server.port());
  GatewayConfig config;
  config.resolver = resolverWith({{"xn--mgbh0fb.test", {"127.0.0.1"}}});
  auto g = gatewayFor("http://مثال.test:" + port + "/", config);
  // ASSERT first, since gatewayFor returns nullptr when build fails.
  ASSERT_TRUE(g);
  EXPECT_EQ(g->authorizedTarget().rootHost, "xn--mgbh0fb.test");
  FetchOutcome r = get(*g, "http://مثال.test:" + port + "/صفحة");
  ASSERT_TRUE(r.response) << r.refusal->reason;
  EXPECT_EQ(r.response->body, "host xn--mgbh0fb.test:" + port);
  // The Unicode path reaches the wire percent-encoded, byte by byte.
  EXPECT_EQ(server.requests().back().path, "/%D8%B5%D9%81%D8%AD%D8%A9");
}

// Resolver outcomes map to refusal kinds and error codes. A failing real lookup gives
// "dns"/DnsFailed, an empty answer gives DnsNoAddress, and a result flagged timedOut gives
// "timeout"/DnsTimeout. gone.invalid goes to the system resolver; .invalid is a reserved top-level
// name that never resolves.
TEST(Gateway, NameResolutionRefusals) {
  FaultServer server;
  server.route("/dns", [](const FaultRequest&) {
    return FaultResponse::redirect(302, "http://gone.invalid/");
  });
  server.route("/empty", [](const FaultRequest&) {
    return FaultResponse::redirect(302, "http://empty.test/");
  });
  server.route("/slow", [](const FaultRequest&) {
    return FaultResponse::redirect(302, "http://slow.test/");
  });
  GatewayConfig config;
  auto base = resolverWith({{"empty.test", {}}});
  // Wraps base so that three hosts get crafted results, while every other host falls through to
  // the map and then to the system resolver.
  config.resolver = [base](const std::string& host, std::uint16_t port,
                           std::chrono::milliseconds limit) {
    if (host == "slow.test") {
      ResolveResult r;
      // The message is built from the limit the gateway passes. The expected reason below names 10
      // seconds, so that is the limit used here.
      r.error = dnsTimeoutMessage(limit);
      r.timedOut = true;
      return r;
    }
    // The flag decides, never the words: a reworded time-out is still one, and a failure
    // whose words speak of a time limit is not.
    if (host == "late.test") {
      ResolveResult r;
      r.error = "the resolver gave up";
      r.timedOut = true;
      return r;
    }
    if (host == "worded.test") {
      ResolveResult r;
      r.error = "انتهت مهلة شيءٍ آخر";
      return r;
    }
    return base(host, port, limit);
  };
  auto g = gatewayFor(server.url("/"), config);
  FetchOutcome r = get(*g, server.url("/dns"));
  ASSERT_TRUE(r.refusal);
  EXPECT_EQ(r.refusal->kind, "dns");
  EXPECT_EQ(r.refusal->reason.rfind("تعذّر تحليل اسم النطاق «gone.invalid»: ", 0), 0u);
  r = get(*g, server.url("/empty"));
  EXPECT_EQ(r.refusal->kind, "dns");
  EXPECT_EQ(r.refusal->reason, "لم يُعد «empty.test» أي عنوان IP");
  ASSERT_TRUE(r.refusal->error);
  EXPECT_EQ(r.refusal->error->code, ErrorCode::DnsNoAddress);
  r = get(*g, server.url("/slow"));
  EXPECT_EQ(r.refusal->kind, "timeout");
  EXPECT_EQ(r.refusal->reason, "انتهت مهلة تحليل DNS بعد 10 ثانية");
  ASSERT_TRUE(r.refusal->error);
  EXPECT_EQ(r.refusal->error->code, ErrorCode::DnsTimeout);
  // Fetched directly rather than through a redirect. The resolver's own text becomes the reason
  // unchanged.
  r = get(*g, "http://late.test/");
  ASSERT_TRUE(r.refusal);
  EXPECT_EQ(r.refusal->kind, "timeout");
  EXPECT_EQ(r.refusal->reason, "the resolver gave up");
  EXPECT_EQ(r.refusal->error->code, ErrorCode::DnsTimeout);
  r = get(*g, "http://worded.test/");
  ASSERT_TRUE(r.refusal);
  EXPECT_EQ(r.refusal->kind, "dns");
  EXPECT_EQ(r.refusal->error->code, ErrorCode::DnsFailed);

  // Building on a name that does not resolve fails with the resolver's message.
  auto built = Gateway::build(parseUrl("http://gone.invalid/"));
  ASSERT_TRUE(std::holds_alternative<GatewayFailure>(built));
  const GatewayFailure& failure = std::get<GatewayFailure>(built);
  EXPECT_EQ(failure.message.rfind("تعذّر تحليل اسم النطاق «gone.invalid»", 0), 0u);
  EXPECT_EQ(failure.error.code, ErrorCode::DnsFailed);
  // The failure carries the unresolved name as its "host" parameter.
  EXPECT_EQ(*failure.error.param("host"), "gone.invalid");
}

// A plain 503 leaves the breaker closed. A 503 with Retry-After opens it, yet that response is
// still returned in full. After that, every fetch is refused as "circuit-open" without reaching
// the server, and the reason names the status and URL that opened the breaker.
TEST(Gateway, BreakerOpensOnRefusalsAndStaysOpen) {
  FaultServer server;
  server.route("/busy", [](const FaultRequest&) {
    FaultResponse r = FaultResponse::html("busy");
    r.status = 503;
    return r;
  });
  server.route("/busy-later", [](const FaultRequest&) {
    FaultResponse r = FaultResponse::html("come back later");
    r.status = 503;
    r.headers.emplace_back("Retry-After", "120");
    return r;
  });
  server.route("/ok", [](const FaultRequest&) { return FaultResponse::html("fine"); });
  GatewayConfig config;
  config.minInterval = 0ms;
  auto g = gatewayFor(server.url("/"), config);

  FetchOutcome r = get(*g, server.url("/busy"));
  EXPECT_EQ(r.response->status, 503);
  EXPECT_FALSE(g->breaker().isOpen());

  r = get(*g, server.url("/busy-later"));
  ASSERT_TRUE(r.response);  // the response that opened it is still returned in full
  EXPECT_EQ(r.response->body, "come back later");
  EXPECT_EQ(r.response->reasonPhrase, "Service Unavailable");
  EXPECT_TRUE(g->breaker().isOpen());

  r = get(*g, server.url("/ok"));
  EXPECT_FALSE(r.response);
  ASSERT_TRUE(r.refusal);
  EXPECT_EQ(r.refusal->kind, "circuit-open");
  EXPECT_EQ(r.refusal->reason,
            "المضيف ردّ بـ503 على " + server.url("/busy-later") + " (غير متاح مع Retry-After)");
  EXPECT_EQ(server.count("/ok"), 0u);

  // Pairs a status with the parenthetical wording its refusal reason must carry.
  struct Case {
    int status;
    const char* text;
  };
  // Each case uses a fresh server and gateway, so breaker state never carries over from the 503
  // checks or from the other case.
  for (Case c : {Case{429, "تحديد معدل"}, Case{403, "رفض صريح"}}) {
    FaultServer other;
    other.route("/", [c](const FaultRequest&) {
      FaultResponse resp = FaultResponse::html("no");
      resp.status = c.status;
      return resp;
    });
    auto g2 = gatewayFor(other.url("/"), config);
    get(*g2, other.url("/"));
    EXPECT_EQ(
        get(*g2, other.url("/")).refusal->reason,
        "المضيف ردّ بـ" + std::to_string(c.status) + " على " + other.url("/") + " (" + c.text + ")");
  }
}

// A body exactly at the cap is not truncated. One byte over is truncated, and wireBytes stops at
// the cap, so reading ends there rather than draining the rest. Truncation alone is not a refusal.
TEST(Gateway, BodyCapAndTruncation) {
  FaultServer server;
  server.route("/exact",
               [](const FaultRequest&) { return FaultResponse::html(std::string(100'000, 'a')); });
  server.route("/over",
               [](const FaultRequest&) { return FaultResponse::html(std::string(100'001, 'a')); });
  auto g = gatewayFor(server.url("/"));
  FetchOptions capped;
  capped.bodyCap = 100'000;
  FetchOutcome r = get(*g, server.url("/exact"), capped);
  EXPECT_FALSE(r.response->truncated);
  EXPECT_EQ(r.response->wireBytes, 100'000);
  EXPECT_EQ(r.response->body->size(), 100'000u);
  r = get(*g, server.url("/over"), capped);
  EXPECT_TRUE(r.response->truncated);
  EXPECT_EQ(r.response->wireBytes, 100'000);
  EXPECT_EQ(r.response->body->size(), 100'000u);
  EXPECT_FALSE(r.refusal);
}

// Route lambdas capture by reference. text lives until the test ends, and the static bombs outlive
// it.
TEST(Gateway, ContentCodings) {
  const std::string text = "<html><body>" + std::string(5000, 'z') + "</body></html>";
  FaultServer server;
  auto encoded = [](std::string encoding, std::string body) {
    FaultResponse r = FaultResponse::html(std::move(body));
    r.headers.emplace_back("Content-Encoding", std::move(encoding));
    return r;
  };
  server.route("/gzip-br", [&](const FaultRequest&) {
    // The gzip output is then brotli-compressed, listed in that order. The body check shows both
    // layers were removed to recover the original text.
    return encoded("gzip, br", test::brotliCompress(test::gzipCompress(text)));
  });
  server.route("/zstd", [&](const FaultRequest&) { return encoded("zstd", "(\xb5/\xfd junk"); });
  // 64u << 20 is 67,108,864 zero bytes. It is static, so it is compressed once per process.
  static const std::string gzipBomb = test::gzipOfZeros(64u << 20);
  static const std::string brotliBomb = test::brotliOfZeros(64u << 20);
  server.route("/gzip-bomb", [&](const FaultRequest&) { return encoded("gzip", gzipBomb); });
  server.route("/br-bomb", [&](const FaultRequest&) { return encoded("br", brotliBomb); });
  auto g = gatewayFor(server.url("/"));

  FetchOutcome r = get(*g, server.url("/gzip-br"));
  ASSERT_TRUE(r.response);
  EXPECT_EQ(r.response->contentEncoding, "gzip, br");
  EXPECT_EQ(r.response->body, text);
  // 5,000 repeated bytes compress well, so fewer bytes cross the wire than the decoded text holds.
  EXPECT_LT(r.response->wireBytes, static_cast<std::int64_t>(text.size()));

  // A coding the gateway does not decode leaves the body absent and puts a note naming the coding
  // in decodeNote.
  r = get(*g, server.url("/zstd"));
  EXPECT_FALSE(r.response->body);
  EXPECT_EQ(r.response->decodeNote->rfind("ترميز محتوى لم نفكّه: zstd", 0), 0u);

  // Under 200,000 wire bytes expand to far more than kDefaultBodyCap. The body stops at exactly
  // the cap and is marked truncated, so the cap applies to decoded bytes.
  for (const char* path : {"/gzip-bomb", "/br-bomb"}) {
    r = get(*g, server.url(path));
    ASSERT_TRUE(r.response) << path;
    EXPECT_LT(r.response->wireBytes, 200'000) << path;
    ASSERT_TRUE(r.response->body) << r.response->decodeNote.value_or("");
    EXPECT_EQ(r.response->body->size(), kDefaultBodyCap) << path;
    EXPECT_TRUE(r.response->truncated) << path;
  }
}

// Header names come back lower-cased, and a name repeated with different case keeps both values in
// arrival order. A value that is not text is replaced by a fixed placeholder.
TEST(Gateway, HeadersAsTheyArrived) {
  FaultServer server;
  server.route("/", [](const FaultRequest&) {
    FaultResponse r = FaultResponse::html("x");
    r.headers.emplace_back("X-Odd", std::string("ok\x80", 3));
    r.headers.emplace_back("X-Multi", "one");
    r.headers.emplace_back("x-multi", "two");
    return r;
  });
  auto g = gatewayFor(server.url("/"));
  FetchOutcome r = get(*g, server.url("/"));
  ASSERT_TRUE(r.response);
  EXPECT_EQ(r.response->headers["x-odd"], std::vector<std::string>{"<غير نصّي>"});
  EXPECT_EQ(r.response->headers["x-multi"], (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(r.response->httpVersion, "HTTP/1.1");
  EXPECT_EQ(r.response->remoteIp, "127.0.0.1");
  EXPECT_EQ(r.response->reasonPhrase, "OK");
}

// The route returns an HTML body, yet a HEAD fetch records no body, no transfer time and zero wire
// bytes.
TEST(Gateway, HeadReadsNoBody) {
  FaultServer server;
  server.route("/", [](const FaultRequest&) { return FaultResponse::html("body"); });
  auto g = gatewayFor(server.url("/"));
  FetchOptions head;
  head.method = FetchMethod::Head;
  FetchOutcome r = get(*g, server.url("/"), head);
  ASSERT_TRUE(r.response);
  EXPECT_EQ(server.requests().back().method, "HEAD");
  EXPECT_FALSE(r.response->body);
  EXPECT_FALSE(r.response->transferMs);
  EXPECT_EQ(r.response->wireBytes, 0);
}

// The server cuts the connection after 20,000 of 50,000 bytes. The outcome holds both the partial
// response, marked incomplete but not truncated, and a non-fatal "body" refusal.
TEST(Gateway, AConnectionDroppedMidBodyKeepsWhatArrived) {
  FaultServer server;
  server.route("/", [](const FaultRequest&) {
    FaultResponse r = FaultResponse::html(std::string(50'000, 'q'));
    r.dropAfterBodyBytes = 20'000;
    return r;
  });
  auto g = gatewayFor(server.url("/"));
  FetchOutcome r = get(*g, server.url("/"));
  ASSERT_TRUE(r.response);
  EXPECT_EQ(r.response->status, 200);
  EXPECT_EQ(r.response->wireBytes, 20'000);
  EXPECT_EQ(r.response->body->size(), 20'000u);
  EXPECT_TRUE(r.response->incomplete);
  EXPECT_FALSE(r.response->truncated);
  ASSERT_TRUE(r.refusal);
  EXPECT_EQ(r.refusal->kind, "body");
  EXPECT_FALSE(r.refusal->fatal);
  EXPECT_EQ(r.refusal->reason.rfind("تعذّر تنزيل المتن: ", 0), 0u) << r.refusal->reason;
}

// Leaving the inner scope closes the server, so the port refuses connections. The connect attempt
// still counts as one sent request.
TEST(Gateway, ConnectionRefusedIsAConnectRefusal) {
  std::uint16_t port;
  {
    FaultServer closed;  // a port that was ours a moment ago and now refuses connections
    port = closed.port();
  }
  std::string root = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto g = gatewayFor(root);
  FetchOutcome r = get(*g, root);
  ASSERT_TRUE(r.refusal);
  EXPECT_EQ(r.refusal->kind, "connect") << r.refusal->reason;
  EXPECT_EQ(r.requestsSent, 1);
}

// A policy that disallows any path starting with /private and names that pattern, and disallows
// exactly "/odd?x=1" with no pattern. Every other path gets a default RobotsDecision.
class RobotsStub : public RobotsPolicy {
 public:
  explicit RobotsStub(std::string host) : host_(std::move(host)) {}
  const std::string& host() const override { return host_; }
  RobotsDecision decide(std::string_view path) const override {
    if (path.rfind("/private", 0) == 0) return {true, "/private"};
    // Matching the full "/odd?x=1" shows that decide receives the path with its query.
    if (path == "/odd?x=1") return {true, std::nullopt};
    return {};
  }

 private:
  std::string host_;
};

// A disallowed path is refused before anything is sent. A missing pattern is shown as a
// placeholder. A policy whose host differs from the request's host is ignored.
TEST(Gateway, RobotsRulesGuardTheirOwnHostOnly) {
  FaultServer server;
  server.fallback([](const FaultRequest&) { return FaultResponse::html("ok"); });
  auto g = gatewayFor(server.url("/"));
  FetchOptions options;
  options.robots = std::make_shared<RobotsStub>("127.0.0.1");
  FetchOutcome r = get(*g, server.url("/private/a"), options);
  ASSERT_TRUE(r.refusal);
  EXPECT_EQ(r.refusal->kind, "robots-disallowed");
  EXPECT_EQ(r.refusal->reason,
            "robots.txt على 127.0.0.1 يمنع «/private/a» — النمط الحاكم «/private»، فلم يُرسل "
            "الطلب أصلاً");
  EXPECT_EQ(r.requestsSent, 0);
  r = get(*g, server.url("/odd?x=1"), options);
  EXPECT_EQ(r.refusal->reason,
            "robots.txt على 127.0.0.1 يمنع «/odd?x=1» — النمط الحاكم «(لم يُعرف)»، فلم يُرسل "
            "الطلب أصلاً");
  EXPECT_TRUE(get(*g, server.url("/public"), options).response);
  EXPECT_EQ(server.count("/private/a"), 0u);

  options.robots = std::make_shared<RobotsStub>("other.example");
  EXPECT_TRUE(get(*g, server.url("/private/a"), options).response);
}

// Options are captured by reference in each async lambda. They are reassigned only after
// pending.get() has returned, so no fetch ever sees them change mid-flight.
TEST(Gateway, CancellationAtEachStage) {
  FaultServer server;
  server.route("/slow-body", [](const FaultRequest&) {
    // 40,000 bytes in 10,000-byte chunks sent 3 s apart. After 500 ms exactly one chunk has
    // arrived, which is why the reason below reports 10000 bytes.
    FaultResponse r = FaultResponse::html(std::string(40'000, 's'));
    r.chunkSize = 10'000;
    r.chunkDelay = 3000ms;
    return r;
  });
  server.route("/silent", [](const FaultRequest&) {
    FaultResponse r;
    r.neverAnswer = true;
    return r;
  });
  server.route("/ok", [](const FaultRequest&) { return FaultResponse::html("ok"); });
  auto g = gatewayFor(server.url("/"));

  std::stop_source before;
  before.request_stop();
  FetchOptions options;
  options.cancel = before.get_token();
  FetchOutcome r = get(*g, server.url("/ok"), options);
  EXPECT_EQ(r.refusal->kind, "cancelled");
  EXPECT_EQ(r.refusal->reason, "أُلغي التشغيل قبل إرسال الطلب");
  EXPECT_EQ(r.requestsSent, 0);

  std::stop_source whileBody;
  options.cancel = whileBody.get_token();
  auto pending =
      std::async(std::launch::async, [&] { return get(*g, server.url("/slow-body"), options); });
  std::this_thread::sleep_for(500ms);
  whileBody.request_stop();
  r = pending.get();
  // Unlike a dropped connection, cancellation during the body returns no response at all.
  EXPECT_FALSE(r.response);
  EXPECT_EQ(r.refusal->reason, "أُلغي التشغيل أثناء تنزيل المتن (وصل 10000 بايت قبل الإلغاء)");

  std::stop_source whileWaiting;
  options.cancel = whileWaiting.get_token();
  pending = std::async(std::launch::async, [&] { return get(*g, server.url("/silent"), options); });
  std::this_thread::sleep_for(500ms);
  whileWaiting.request_stop();
  EXPECT_EQ(pending.get().refusal->reason, "أُلغي التشغيل أثناء انتظار الاستجابة");

  // The pacing wait of a crawl-delay ends on cancellation too.
  g->raiseMinInterval(std::chrono::hours(1));
  EXPECT_EQ(g->minIntervalMs(), 3'600'000);
  g->raiseMinInterval(1000ms);
  EXPECT_EQ(g->minIntervalMs(), 3'600'000);
  std::stop_source whilePacing;
  options.cancel = whilePacing.get_token();
  pending = std::async(std::launch::async, [&] { return get(*g, server.url("/ok"), options); });
  std::this_thread::sleep_for(300ms);
  whilePacing.request_stop();
  // Waits at most 5 s, so a pacing wait that ignored cancellation would fail here instead of
  // hanging.
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(pending.get().refusal->kind, "cancelled");
}

// The route starts a thread that stops the session 300 ms later. By then the redirect's 2,000-byte
// body is mid-way, sent in 1,000-byte chunks 2 s apart. The refusal names /next, one hop is
// recorded, and /next is never requested.
TEST(Gateway, CancellationBetweenHops) {
  FaultServer server;
  std::stop_source session;
  std::thread canceller;
  server.route("/", [&](const FaultRequest&) {
    // The run is cancelled while the redirect's body is still on its way.
    canceller = std::thread([&] {
      std::this_thread::sleep_for(300ms);
      session.request_stop();
    });
    FaultResponse r = FaultResponse::redirect(302, "/next");
    r.body = std::string(2000, 'r');
    r.chunkSize = 1000;
    r.chunkDelay = 2000ms;
    return r;
  });
  auto g = gatewayFor(server.url("/"));
  FetchOptions options;
  options.cancel = session.get_token();
  FetchOutcome r = get(*g, server.url("/"), options);
  ASSERT_TRUE(r.refusal);
  EXPECT_EQ(r.refusal->kind, "cancelled");
  EXPECT_EQ(r.refusal->reason, "أُلغي التشغيل أثناء الرحلة");
  EXPECT_EQ(r.refusal->url, server.url("/next"));
  EXPECT_EQ(r.hops.size(), 1u);
  EXPECT_EQ(server.count("/next"), 0u);
  // The thread is created inside the route and must be joined before canceller is destroyed,
  // because destroying a joinable std::thread terminates the program.
  canceller.join();
}

// Headers are delayed 3 s against a 500 ms request limit. The result is a fatal "timeout" whose
// reason carries the transport's own message.
TEST(Gateway, ARequestThatOutlivesItsLimitTimesOut) {
  FaultServer server;
  server.route("/", [](const FaultRequest&) {
    FaultResponse r = FaultResponse::html("late");
    r.delayBeforeHeaders = 3000ms;
    return r;
  });
  GatewayConfig config;
  config.requestTimeout = 500ms;
  auto g = gatewayFor(server.url("/"), config);
  FetchOutcome r = get(*g, server.url("/"));
  EXPECT_FALSE(r.response);
  ASSERT_TRUE(r.refusal);
  EXPECT_EQ(r.refusal->kind, "timeout");
  EXPECT_TRUE(r.refusal->fatal);
  EXPECT_NE(r.refusal->reason.find("Timeout was reached"), std::string::npos) << r.refusal->reason;
}

// Uses the default config's pacing. Three concurrent fetches start at least about 250 ms apart.
// The 590 ms bound shows the third could not start until the first answer came back after 600 ms.
TEST(Gateway, PacingAndPermitsPerHost) {
  FaultServer server;
  server.route("/slow", [](const FaultRequest&) {
    FaultResponse r = FaultResponse::html("slow");
    r.delayBeforeHeaders = 600ms;
    return r;
  });
  auto g = gatewayFor(server.url("/"));
  // Three at once: starts at least 250 ms apart, and the third only when a permit is free.
  std::vector<std::future<FetchOutcome>> fetches;
  for (int i = 0; i < 3; ++i) {
    fetches.push_back(std::async(std::launch::async, [&] { return get(*g, server.url("/slow")); }));
  }
  for (auto& f : fetches)
    EXPECT_TRUE(f.get().response);
  auto log = server.requests();
  ASSERT_EQ(log.size(), 3u);
  std::vector<std::chrono::steady_clock::time_point> starts;
  for (const auto& r : log)
    starts.push_back(r.receivedAt);
  // Sorting makes the spacing checks independent of the order in which the server logged arrivals.
  std::sort(starts.begin(), starts.end());
  EXPECT_GE(starts[1] - starts[0], 240ms);
  EXPECT_GE(starts[2] - starts[0], 590ms);  // waited for the first answer (600 ms)
}

}  // namespace
}  // namespace qaymora::net
