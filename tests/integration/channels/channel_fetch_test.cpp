// Channel files served by the fault server on 127.0.0.1: the contract's edge cases, the cap,
// redirects, statuses and time limits, and the commands through the program with the address
// override and the loopback allowance that only tests set.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "channels/channel_fetch.hpp"
#include "common/time.hpp"
#include "support/fault_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qaymora::channels {
namespace {

using test::FaultRequest;
using test::FaultResponse;
using test::FaultServer;
using Kind = LiveAttempt::Kind;

FaultResponse jsonBody(std::string body) {
  return FaultResponse::withType("application/json", std::move(body));
}

// Sixty items are one more batch than the fifty the sixty-items case expects to be kept, so that
// case shows the list is cut, not refused.
std::string sixtyNews() {
  Json items = Json::array();
  for (int i = 0; i < 60; ++i)
    items.push_back(Json{{"title", "news " + std::to_string(i)}});
  return dumpJson(Json{{"version", 1}, {"items", items}});
}

struct LiveCase {
  const char* name;
  Channel channel;
  FaultResponse response;
  Kind expected;
  // Left at 0 for refused cases, where it is not checked.
  std::size_t listed = 0;  // items or products kept when accepted
};

TEST(ChannelFetch, EdgeCasesAgainstALocalServer) {
  FaultServer server;
  // A 3 MiB pad makes an otherwise valid body, so refusing it can only come from the size cap. It
  // is expected to be Unreachable, not Malformed.
  const std::string threeMiB =
      R"({"version": 1, "items": [], "pad": ")" + std::string(3 << 20, 'x') + "\"}";
  std::vector<LiveCase> cases = {
      {"version as text, no items", Channel::News, jsonBody(R"({"version": "2", "items": []})"),
       Kind::Ok, 0},
      {"no version", Channel::News, jsonBody(R"({"items": [{"title": "a"}]})"), Kind::Malformed},
      {"products without nameAr", Channel::Products,
       jsonBody(R"({"products": [{"nameEn": "A"}, {"nameEn": "B"}]})"), Kind::Malformed},
      {"sixty items", Channel::News, jsonBody(sixtyNews()), Kind::Ok, 50},
      {"three MiB", Channel::News, jsonBody(threeMiB), Kind::Unreachable},
      {"not JSON", Channel::News, jsonBody("<html>maintenance</html>"), Kind::Malformed},
      {"a redirect", Channel::News, FaultResponse::redirect(302, "/elsewhere.json"),
       Kind::Unreachable},
      {"not found", Channel::News, FaultResponse::withStatus(404, "{}"), Kind::Unreachable},
      {"server error", Channel::Products, FaultResponse::withStatus(503), Kind::Unreachable},
      {"gzip body", Channel::News,
       [] {
         auto r = jsonBody(test::gzipCompress(R"({"version": 1, "items": [{"title": "z"}]})"));
         r.headers.emplace_back("Content-Encoding", "gzip");
         return r;
       }(),
       Kind::Ok, 1},
      {"invalid UTF-8 inside a text", Channel::News,
       jsonBody("{\"version\": 1, \"items\": [{\"title\": \"a\xff\"}]}"), Kind::Ok, 1},
  };
  for (auto& c : cases) {
    // The case's index in the vector, via pointer difference, gives each case its own path, e.g.
    // "/0.json", "/1.json".
    const std::string path = "/" + std::to_string(&c - cases.data()) + ".json";
    server.route(path, [r = c.response](const FaultRequest&) { return r; });
    // The redirect target is served so that following the redirect would succeed and be counted by
    // the server.
    server.route("/elsewhere.json",
                 [](const FaultRequest&) { return jsonBody(R"({"version": 1, "items": []})"); });
    // 1234 is the time value, and {8000, true} sets the limit and the loopback allowance these
    // tests rely on.
    LiveAttempt a = fetchLive(c.channel, server.url(path), 1234, {8000, true});
    EXPECT_EQ(a.kind, c.expected) << c.name << ": " << a.detail;
    if (a.kind == Kind::Ok) {
      const char* list = c.channel == Channel::News ? "items" : "products";
      EXPECT_EQ(a.manifest[list].size(), c.listed) << c.name;
    } else {
      // Every refused attempt must explain itself in detail.
      EXPECT_FALSE(a.detail.empty()) << c.name;
    }
  }
  // The server's count for the target proves the redirect case failed without a second request.
  EXPECT_EQ(server.count("/elsewhere.json"), 0u) << "a redirect is never followed";
}

TEST(ChannelFetch, AsksWithTheTimeParameterAndNoCache) {
  FaultServer server;
  server.route("/news.json",
               [](const FaultRequest&) { return jsonBody(R"({"version": 1, "items": []})"); });
  LiveAttempt a =
      fetchLive(Channel::News, server.url("/news.json?lang=ar"), 1700000000123, {8000, true});
  ASSERT_EQ(a.kind, Kind::Ok) << a.detail;
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // The time value is appended after the query already in the address, not in place of it.
  EXPECT_EQ(requests[0].query, "lang=ar&t=1700000000123");
  EXPECT_EQ(requests[0].headers["cache-control"], "no-cache");
  EXPECT_EQ(requests[0].headers["pragma"], "no-cache");
}

TEST(ChannelFetch, TheTimeLimitAndTheGuard) {
  FaultServer server;
  server.route("/slow.json", [](const FaultRequest&) {
    auto r = jsonBody(R"({"version": 1, "items": []})");
    // The server waits 3000 ms before headers against a 600 ms limit. Finishing under 2500 ms
    // shows the limit ends the wait rather than the response.
    r.delayBeforeHeaders = std::chrono::milliseconds(3000);
    return r;
  });
  auto started = std::chrono::steady_clock::now();
  LiveAttempt slow = fetchLive(Channel::News, server.url("/slow.json"), 1, {600, true});
  EXPECT_EQ(slow.kind, Kind::Unreachable);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));

  // Without the test allowance a loopback endpoint is refused before anything is sent.
  server.route("/news.json",
               [](const FaultRequest&) { return jsonBody(R"({"version": 1, "items": []})"); });
  // The same fetch with the allowance off must fail, name the address, and leave the server's
  // count at zero.
  LiveAttempt guarded = fetchLive(Channel::News, server.url("/news.json"), 1, {8000, false});
  EXPECT_EQ(guarded.kind, Kind::Unreachable);
  EXPECT_NE(guarded.detail.find("127.0.0.1"), std::string::npos) << guarded.detail;
  EXPECT_EQ(server.count("/news.json"), 0u);
  // The allowance covers 127.0.0.1 and ::1 only, not the rest of the restricted ranges.
  LiveAttempt other =
      fetchLive(Channel::News, "http://127.0.0.2:" + std::to_string(server.port()) + "/news.json",
                1, {8000, true});
  EXPECT_EQ(other.kind, Kind::Unreachable);
  EXPECT_EQ(server.count("/news.json"), 0u);
}

class ChannelCommands : public ::testing::Test {
 protected:
  test::TempDir tmp;
  FaultServer server;
  std::vector<std::string> env;

  void SetUp() override {
    // Data and home directories point into the temporary folder, so the program's cache never
    // touches the real user's files. The channel addresses point at the local server.
    env = {"XDG_DATA_HOME=" + (tmp / "data").string(),
           "HOME=" + (tmp / "home").string(),
           "QAYMORA_NEWS_URL=" + server.url("/news.json"),
           "QAYMORA_PRODUCTS_URL=" + server.url("/products.json"),
           "QAYMORA_NEWS_PAGE=https://mirror.example/news",
           "QAYMORA_ENDPOINTS_ALLOW_LOOPBACK=1"};
  }
  // The cache path inside the isolated data directory where the program stores a channel's
  // envelope.
  std::filesystem::path cacheFile(const std::string& name) const {
    return tmp / "data" / "com.tarnixsoft.qaymorapro" / "Cache" / (name + ".json");
  }
  // Runs one invoke per call and expects exit code 0. Unparsable output yields a null Json, so the
  // following checks fail instead of throwing.
  Json answer(const std::string& command, const std::string& name) {
    auto r = test::runCli({"invoke", command, R"({"name": ")" + name + "\"}"}, "", env);
    EXPECT_EQ(r.exitCode, 0) << command << ": " << r.err;
    return parseJson(r.out).value_or(Json());
  }
};

TEST_F(ChannelCommands, ALiveSuccessIsStoredAndReadBack) {
  server.route("/news.json", [](const FaultRequest&) {
    return jsonBody(R"({"version": 4, "items": [{"title": "hello", "tag": "sale"}]})");
  });
  // Before any fetch there is no cache, so the read answers null.
  EXPECT_TRUE(answer("read_channel_cache", "news").is_null());
  Json live = answer("fetch_channel", "news");
  ASSERT_TRUE(live["ok"].get<bool>()) << dumpJson(live);
  EXPECT_EQ(live["source"], "live");
  EXPECT_FALSE(live["stale"].get<bool>());
  EXPECT_EQ(live["pageUrl"], "https://mirror.example/news");
  // The served tag "sale" comes back as "news", while the stored raw copy keeps the served version
  // 4.
  EXPECT_EQ(live["manifest"]["items"][0]["tag"], "news");
  Json stored = parseJson(test::readFile(cacheFile("news"))).value_or(Json());
  EXPECT_EQ(stored["fetchedAt"], live["fetchedAt"]);
  EXPECT_EQ(stored["raw"]["version"], 4);
  Json cached = answer("read_channel_cache", "news");
  EXPECT_EQ(cached["source"], "cache");
  EXPECT_EQ(cached["manifest"], live["manifest"]);
  EXPECT_FALSE(cached["stale"].get<bool>());
}

TEST_F(ChannelCommands, AStaleCopyIsShownAndKeptAfterAFailedRefresh) {
  // The copy is dated 361 minutes ago, which these checks expect to be shown as stale.
  const std::string old = isoUtcMillis(nowUnixMillis() - (6 * 60 + 1) * 60'000LL);
  const std::string envelope =
      R"({"fetchedAt": ")" + old +
      R"(", "raw": {"products": [{"nameAr": "قيمورة", "nameEn": "Qaymora Pro"}]}})";
  test::writeFile(cacheFile("products"), envelope);
  server.route("/products.json",
               [](const FaultRequest&) { return FaultResponse::withStatus(500); });

  Json cached = answer("read_channel_cache", "products");
  EXPECT_EQ(cached["fetchedAt"], old);
  EXPECT_TRUE(cached["stale"].get<bool>());
  EXPECT_TRUE(cached["manifest"]["products"][0]["thisApp"].get<bool>());
  // A server error reports unreachable and leaves the stored envelope byte for byte as it was, so
  // the stale copy is still what a read returns.
  Json failed = answer("fetch_channel", "products");
  EXPECT_FALSE(failed["ok"].get<bool>());
  EXPECT_EQ(failed["failure"], "unreachable");
  EXPECT_EQ(test::readFile(cacheFile("products")), envelope);
  EXPECT_EQ(answer("read_channel_cache", "products"), cached);

  // A stored copy that fails the contract counts as none.
  test::writeFile(cacheFile("news"), R"({"fetchedAt": "x", "raw": {"items": []}})");
  EXPECT_TRUE(answer("read_channel_cache", "news").is_null());
  // An unknown channel name fails the command with exit code 1 and a message naming it.
  auto refused = test::runCli({"invoke", "fetch_channel", R"({"name": "weather"})"}, "", env);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("قناةٌ غير معروفة «weather»"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace qaymora::channels
