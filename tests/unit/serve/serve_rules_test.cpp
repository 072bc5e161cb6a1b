// The rules `qaymora serve` holds every request to, without a socket: its options, the Host and
// Origin checks, token comparison, the invoke envelope and event framing, the screens' MIME
// types and policy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "app/serve.hpp"
#include "app/ui_assets.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/outcome.hpp"
#include "support/temp_dir.hpp"

namespace qaymora::app {
namespace {

TEST(ServeOptions, PortOpenAndRefusedAddresses) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    int port;
    bool open;
    const char* errorPart;
  };
  const Case cases[] = {
      {{}, true, 0, true, ""},
      {{"--port", "8080", "--no-open"}, true, 8080, false, ""},
      {{"--port=65535"}, true, 65535, true, ""},
      {{"--port", "0"}, true, 0, true, ""},
      {{"--port", "65536"}, false, 0, true, "65536"},
      {{"--port", "-1"}, false, 0, true, "-1"},
      {{"--port", "80a"}, false, 0, true, "80a"},
      {{"--port"}, false, 0, true, "--port needs a number"},
      {{"--bind", "0.0.0.0"}, false, 0, true, "127.0.0.1 only; --bind"},
      {{"--host=::"}, false, 0, true, "127.0.0.1 only; --host"},
      {{"--address", "192.168.1.2"}, false, 0, true, "127.0.0.1 only; --address"},
      {{"--verbose"}, false, 0, true, "unknown argument '--verbose'"},
  };
  for (const auto& c : cases) {
    std::string error;
    auto options = parseServeOptions(c.args, error);
    ASSERT_EQ(options.has_value(), c.ok) << ::testing::PrintToString(c.args) << " " << error;
    if (c.ok) {
      EXPECT_EQ(options->port, c.port);
      EXPECT_EQ(options->open, c.open);
    } else {
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
  }
}

TEST(ServeChecks, HostAndOriginAreTheServersOwnAddress) {
  struct Case {
    const char* value;
    bool host;    // as a Host header on port 8080
    bool origin;  // "http://" + value as an Origin header
  };
  const Case cases[] = {
      {"127.0.0.1:8080", true, true},
      {"localhost:8080", true, true},
      {"LocalHost:8080", true, true},
      {"127.0.0.1", false, false},
      {"127.0.0.1:80", false, false},
      {"127.0.0.1:18080", false, false},
      {"127.0.0.1:8080.evil.example", false, false},
      {"evil.example:8080", false, false},
      {"127.0.0.1.evil.example:8080", false, false},
      {"localhost.:8080", false, false},
      {"[::1]:8080", false, false},
      {"0.0.0.0:8080", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isAllowedHost(c.value, 8080), c.host) << c.value;
    EXPECT_EQ(isAllowedOrigin(std::string("http://") + c.value, 8080), c.origin) << c.value;
  }
  EXPECT_FALSE(isAllowedOrigin("https://127.0.0.1:8080", 8080));
  EXPECT_FALSE(isAllowedOrigin("null", 8080));
  EXPECT_FALSE(isAllowedOrigin("http://127.0.0.1:8080/", 8080));
}

TEST(ServeChecks, TokensCompareWholeAndAreFresh) {
  const std::string token = newLaunchToken();
  ASSERT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  EXPECT_NE(newLaunchToken(), token);
  EXPECT_TRUE(sameToken(token, token));
  std::string last = token;
  last.back() = last.back() == '0' ? '1' : '0';
  EXPECT_FALSE(sameToken(last, token));
  EXPECT_FALSE(sameToken(token.substr(0, 63), token));
  EXPECT_FALSE(sameToken(token + "0", token));
  EXPECT_FALSE(sameToken("", ""));
  EXPECT_EQ(launchAddress(8080, token), "http://127.0.0.1:8080/?token=" + token);
}

TEST(ServeLaunch, APassOpensOnceAndOnlyWithinItsLifetime) {
  using Clock = LaunchPasses::Clock;
  const Clock::time_point start{};
  LaunchPasses passes;
  const std::string first = passes.issue(start);
  const std::string second = passes.issue(start);
  EXPECT_EQ(first.size(), 64u);
  EXPECT_NE(first, second);
  EXPECT_FALSE(passes.redeem("", start));
  EXPECT_FALSE(passes.redeem(std::string(64, '0'), start));
  EXPECT_TRUE(passes.redeem(first, start + kLaunchPassLifetime - std::chrono::milliseconds(1)));
  EXPECT_FALSE(passes.redeem(first, start)) << "a used pass opened again";
  EXPECT_FALSE(passes.redeem(second, start + kLaunchPassLifetime)) << "an expired pass opened";
  EXPECT_FALSE(passes.redeem(second, start)) << "a refused expired pass stayed";
  EXPECT_EQ(launchPassAddress(8080, "ab12"), "http://127.0.0.1:8080/launch/ab12");
}

TEST(ServeLaunch, TheSessionCookieIsPrivateToItsPortAndFoundAmongOthers) {
  EXPECT_EQ(sessionCookie(8080, "t0k"),
            "qaymora_session_8080=t0k; HttpOnly; SameSite=Strict; Path=/");
  struct Case {
    const char* header;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"qaymora_session_8080=t0k", "t0k"},
      {"a=1; qaymora_session_8080=t0k; b=2", "t0k"},
      {"a=1;qaymora_session_8080=t0k", "t0k"},
      {"qaymora_session_80800=t0k; qaymora_session_8080=x", "x"},
      {"qaymora_session_9090=t0k", std::nullopt},
      {"xqaymora_session_8080=t0k", std::nullopt},
      {"qaymora_session_8080", std::nullopt},
      {"", std::nullopt},
      {"qaymora_session_8080=", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cookieValue(c.header, sessionCookieName(8080)), c.value) << c.header;
  }
}

// A head of `fields` fields of `fieldBytes` bytes each (name and value), ended by a blank line.
std::string requestHead(std::size_t fields, std::size_t fieldBytes = 20) {
  std::string head = "GET / HTTP/1.1\r\n";
  for (std::size_t i = 0; i < fields; ++i) {
    std::string name = "X-F" + std::to_string(i) + ": ";
    head +=
        name + std::string(fieldBytes > name.size() ? fieldBytes - name.size() : 1, 'a') + "\r\n";
  }
  return head + "\r\n";
}

TEST(ServeHeads, AHeadIsWholeWithinItsLimitsWhicheverWayItArrives) {
  struct Case {
    const char* name;
    std::string text;
    RequestHead state;
  };
  const Case cases[] = {
      {"no fields", "GET / HTTP/1.1\r\n\r\n", RequestHead::whole},
      {"100 fields", requestHead(100), RequestHead::whole},
      {"101 fields", requestHead(101), RequestHead::tooLarge},
      {"64 KiB exactly", requestHead(7, 8190) /* padded below */, RequestHead::whole},
      {"past 64 KiB in few fields", requestHead(9, 8000), RequestHead::tooLarge},
      {"not yet ended", "GET / HTTP/1.1\r\nHost: a\r\n", RequestHead::partial},
      {"lines ended by LF alone", "GET / HTTP/1.1\nHost: a\n\n", RequestHead::partial},
      {"endless fields", requestHead(1000).substr(0, 30000), RequestHead::tooLarge},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    if (std::string_view(c.name) == "64 KiB exactly") {
      // Pads the last field so the head is exactly the limit.
      text.insert(text.size() - 4, 64 * 1024 - text.size(), 'b');
      ASSERT_EQ(text.size(), 64u * 1024);
    }
    RequestHeadScanner whole;
    EXPECT_EQ(whole.scan(text), c.state) << c.name;
    // The same bytes one at a time: the same verdict, at the first byte that settles it.
    RequestHeadScanner trickled;
    RequestHead state = RequestHead::partial;
    std::size_t at = 0;
    while (at < text.size() && state == RequestHead::partial)
      state = trickled.scan(std::string_view(text).substr(0, ++at));
    EXPECT_EQ(state, c.state) << c.name;
    if (c.state == RequestHead::whole) {
      EXPECT_EQ(at, text.size()) << c.name;
      EXPECT_EQ(trickled.headSize(), text.size()) << c.name;
    }
  }
  // What follows the head (a body, the next request) is not part of it.
  RequestHeadScanner scanner;
  EXPECT_EQ(scanner.scan("POST /api/invoke HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}"),
            RequestHead::whole);
  EXPECT_EQ(scanner.headSize(), 48u);
}

TEST(ServeUploads, RoomIsMadeByDroppingTheOldestFirst) {
  using Time = std::filesystem::file_time_type;
  const Time t0{};
  auto at = [&](int minutes) { return t0 + std::chrono::minutes(minutes); };
  const UploadLimits limits{3, 100};
  struct Case {
    const char* name;
    std::vector<StoredUpload> stored;
    std::vector<std::filesystem::path> removed;
  };
  const Case cases[] = {
      {"room left", {{"a", 10, at(1)}, {"b", 10, at(2)}}, {}},
      {"count reached", {{"c", 1, at(3)}, {"a", 1, at(1)}, {"b", 1, at(2)}}, {"a"}},
      {"far past the count",
       {{"d", 1, at(4)}, {"c", 1, at(3)}, {"a", 1, at(1)}, {"b", 1, at(2)}},
       {"a", "b"}},
      {"size exceeded", {{"big", 90, at(1)}, {"new", 20, at(2)}}, {"big"}},
      {"size exactly at the limit", {{"a", 50, at(1)}, {"b", 50, at(2)}}, {}},
      {"nothing stored", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uploadsToMakeRoom(c.stored, limits), c.removed) << c.name;
  }
}

TEST(ServeUploads, StaleFoldersOfDeadServersAreRemovedAndLiveOnesKept) {
  namespace fs = std::filesystem;
  test::TempDir scratch{"qaymora-uploads"};
  const fs::path parent = scratch.path();
  auto folder = [&](const std::string& name) {
    fs::create_directory(parent / name);
    std::ofstream(parent / name / "upload-1.json") << "{}";
    return parent / name;
  };
  const fs::path dead = folder("qaymora-serve-4242-dead00");
  const fs::path live = folder("qaymora-serve-4343-live00");
  const fs::path oldUnlocked = folder("qaymora-serve-Ab12Cd");
  const fs::path newUnlocked = folder("qaymora-serve-Ef34Gh");
  const fs::path other = folder("something-else-4242-x");
  fs::last_write_time(oldUnlocked, fs::file_time_type::clock::now() - std::chrono::hours(2));
  // A living server holds its folder locked.
  const int lock = ::open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ(removeStaleUploadFolders(parent, std::chrono::hours(1)), 2u);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(oldUnlocked));
  EXPECT_TRUE(fs::exists(live / "upload-1.json"));
  EXPECT_TRUE(fs::exists(newUnlocked));
  EXPECT_TRUE(fs::exists(other));
  ::close(lock);
  EXPECT_EQ(removeStaleUploadFolders(parent, std::chrono::hours(1)), 1u);
  EXPECT_FALSE(fs::exists(live)) << "a folder its server let go of stayed";
}

TEST(ServeBridge, InvokeBodiesAndAnswers) {
  std::string command, error;
  Json args;
  ASSERT_TRUE(parseInvokeRequest(R"({"command":"app_info"})", command, args, error));
  EXPECT_EQ(command, "app_info");
  EXPECT_EQ(args, Json::object());
  ASSERT_TRUE(parseInvokeRequest(R"({"command":"x","args":[1]})", command, args, error));
  EXPECT_EQ(args, Json::array({1}));  // the dispatcher refuses it, as it does on every transport
  for (const char* bad : {"", "nul", "[]", R"({"args":{}})", R"({"command":5})", "\"app_info\""}) {
    EXPECT_FALSE(parseInvokeRequest(bad, command, args, error)) << bad;
    EXPECT_FALSE(error.empty());
  }

  bridge::Outcome answered;
  answered.ok = true;
  answered.value = Json::object();
  answered.value["zeta"] = 1;
  answered.value["alpha"] = Json{{"y", "قيمورة"}, {"b", nullptr}};
  EXPECT_EQ(invokeAnswer(answered),
            R"({"ok":true,"value":{"zeta":1,"alpha":{"y":"قيمورة","b":null}}})");
  bridge::Outcome failed;
  failed.error = "تعذّر \"الحفظ\"\n";
  EXPECT_EQ(invokeAnswer(failed), R"({"ok":false,"error":"تعذّر \"الحفظ\"\n","refused":false})");
  failed.rejectedByBridge = true;
  EXPECT_EQ((*parseJson(invokeAnswer(failed)))["refused"], true);
}

TEST(ServeBridge, AnEventIsOneFrameWithOneDataLine) {
  Json data = Json{{"stage", "pages"}, {"note", "line one\nline two"}, {"n", 3}};
  EXPECT_EQ(serverSentEvent("audit-progress", data),
            "event: audit-progress\n"
            "data: {\"stage\":\"pages\",\"note\":\"line one\\nline two\",\"n\":3}\n\n");
}

TEST(UiAssets, MimeTypesByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"app.js", "text/javascript; charset=utf-8"},
      {"app.css", "text/css; charset=utf-8"},
      {"fonts/plex-arabic-400.woff2", "font/woff2"},
      {"fonts/plex-arabic-400.woff", "font/woff"},
      {"img/logo.svg", "image/svg+xml"},
      {"img/shot.jpg", "image/jpeg"},
      {"app.js.map", "application/json; charset=utf-8"},
      {"LICENSE", "application/octet-stream"},
      {"fonts.d/README", "application/octet-stream"},
      {"x.exe", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases)
    EXPECT_EQ(ui_assets::mimeType(path), type) << path;
}

TEST(UiAssets, PolicyKeepsScriptsAndConnectionsToTheApplication) {
  const std::string& policy = ui_assets::contentSecurityPolicy();
  // Each directive once, by name.
  std::map<std::string, std::string> directives;
  std::size_t start = 0;
  while (start < policy.size()) {
    std::size_t end = policy.find(';', start);
    std::string item = policy.substr(start, end == std::string::npos ? end : end - start);
    item.erase(0, item.find_first_not_of(' '));
    std::string name = item.substr(0, item.find(' '));
    EXPECT_TRUE(directives.emplace(name, item.substr(name.size() + 1)).second) << name;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  EXPECT_EQ(directives["default-src"], "'self'");
  EXPECT_EQ(directives["script-src"], "'self'");
  EXPECT_EQ(directives["font-src"], "'self' data:");
  EXPECT_EQ(directives["connect-src"], "'self'");
  EXPECT_EQ(directives["object-src"], "'none'");
  EXPECT_EQ(directives["frame-ancestors"], "'none'");
  EXPECT_EQ(directives["form-action"], "'none'");
  EXPECT_EQ(directives["style-src"], "'self' 'unsafe-inline'");
  EXPECT_EQ(directives["frame-src"].rfind("https://", 0), 0u) << directives["frame-src"];
  EXPECT_EQ(directives["frame-src"].find('/', 8), std::string::npos) << directives["frame-src"];
}

}  // namespace
}  // namespace qaymora::app
