// The rules `qaymora serve` holds every request to, without a socket: its options, the Host and
// Origin checks, token comparison, the invoke envelope and event framing, the screens' MIME
// types and policy.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "app/serve.hpp"
#include "app/ui_assets.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/outcome.hpp"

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
