/*
 * Tests the desktop shell's helpers with hand-built input. Covered areas: which URIs belong to the
 * embedded application; how the custom scheme answers them from a table of embedded files; the
 * content security policy; parsing of invoke messages; the script that raises an event in the
 * page; the stack size of the context thread; the back-off for reloading after the web process
 * ends; and the localized page shown when it ends. Each test calls one helper directly and
 * compares its whole answer, or the parts that matter, with exact values.
 */
#include <pthread.h>

#include <array>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "app/desktop_shell.hpp"
#include "app/ui_assets.hpp"
#include "platform/platform.hpp"

namespace qaymora::app::desktop {
namespace {

// The embedded file table the scheme tests answer from. The bodies are short texts, so a test can
// compare the served body exactly. The nested font path checks lookup inside a subdirectory.
constexpr std::array<ui_assets::File, 3> kFiles{{
    {"app.js", "js"},
    {"fonts/plex.woff2", "font"},
    {"index.html", "<!doctype html>"},
}};

// Only the exact app host of the scheme counts, and letter case of scheme and host is ignored. The
// bare host and the host followed by a query or fragment match. A longer host, a port, user info,
// another scheme or an empty string do not.
TEST(DesktopShell, OnlyTheAppHostOfTheSchemeIsTheApplication) {
  EXPECT_TRUE(isAppUri("qaymora://app/index.html"));
  EXPECT_TRUE(isAppUri("QAYMORA://APP/app.js"));
  EXPECT_TRUE(isAppUri("qaymora://app"));
  EXPECT_TRUE(isAppUri("qaymora://app?x#y"));
  EXPECT_FALSE(isAppUri("qaymora://application/index.html"));
  EXPECT_FALSE(isAppUri("qaymora://app.example.com/"));
  EXPECT_FALSE(isAppUri("qaymora://app:8080/"));
  EXPECT_FALSE(isAppUri("qaymora://app@evil/"));
  EXPECT_FALSE(isAppUri("https://app/index.html"));
  EXPECT_FALSE(isAppUri("file:///index.html"));
  EXPECT_FALSE(isAppUri(""));
}

// The root with or without a slash, and index.html with a query and fragment, all resolve to
// index.html. Query and fragment are dropped before the lookup, and the MIME type follows the
// file's extension.
TEST(DesktopShell, TheSchemeAnswersEmbeddedFilesWithTheirTypes) {
  for (const char* uri : {"qaymora://app/", "qaymora://app", "qaymora://app/index.html?x=1#top"}) {
    SchemeAnswer answer = answerAppUri(uri, kFiles);
    EXPECT_EQ(answer.status, 200) << uri;
    EXPECT_EQ(answer.path, "index.html") << uri;
    EXPECT_EQ(answer.body, "<!doctype html>") << uri;
    EXPECT_EQ(answer.mime, "text/html; charset=utf-8") << uri;
  }
  SchemeAnswer font = answerAppUri("qaymora://app/fonts/plex.woff2", kFiles);
  EXPECT_EQ(font.status, 200);
  EXPECT_EQ(font.body, "font");
  EXPECT_EQ(font.mime, "font/woff2");
  EXPECT_EQ(answerAppUri("qaymora://app/app.js#x", kFiles).mime, "text/javascript; charset=utf-8");
}

// Lookup uses the path exactly as written. Dot segments, doubled slashes, percent escapes (even of
// a plain letter or a slash), backslashes, another host or scheme, and a directory path all give
// 404 with an empty body and path. This holds even where normalizing the path would name an
// embedded file.
TEST(DesktopShell, TheSchemeFindsNothingOutsideThePlainPaths) {
  for (const char* uri :
       {"qaymora://app/missing.html", "qaymora://app/../index.html",
        "qaymora://app/fonts/../app.js", "qaymora://app/./app.js",
        "qaymora://app/fonts//plex.woff2", "qaymora://app/%61pp.js",
        "qaymora://app/fonts%2Fplex.woff2", "qaymora://app/fonts\\plex.woff2",
        "qaymora://other/index.html", "https://app/index.html", "qaymora://app/fonts/"}) {
    SchemeAnswer answer = answerAppUri(uri, kFiles);
    EXPECT_EQ(answer.status, 404) << uri;
    EXPECT_TRUE(answer.body.empty()) << uri;
    EXPECT_TRUE(answer.path.empty()) << uri;
  }
}

// The shell's policy must equal the screens' own policy with only the scheme origin added to
// connect-src. The other directives are checked to stay as strict as the screens set them.
TEST(DesktopShell, ThePolicyIsTheScreensOwnWithTheSchemeOriginForConnections) {
  const std::string& policy = contentSecurityPolicy();
  std::string expected = ui_assets::contentSecurityPolicy();
  const std::string connect = "connect-src 'self'";
  ASSERT_NE(expected.find(connect), std::string::npos);
  // The expected text is built by inserting the scheme origin right after the connect-src 'self'
  // directive. That is the only difference the shell may make.
  expected.insert(expected.find(connect) + connect.size(), " qaymora://app");
  EXPECT_EQ(policy, expected);
  EXPECT_NE(policy.find("script-src 'self';"), std::string::npos);
  EXPECT_NE(policy.find("object-src 'none'"), std::string::npos);
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos);
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
}

// A valid message is a JSON object with a string command. Its args keep their members as sent and
// default to an empty object. Anything else is not valid, and the error is itself a JSON answer
// with ok false, refused true and an error text starting with the fixed prefix.
TEST(DesktopShell, InvokeMessagesAreParsedOrRefusedWithAnAnswer) {
  InvokeRequest ok = parseInvokeMessage(R"({"command":"app_info","args":{"b":1,"a":2}})");
  ASSERT_TRUE(ok.valid);
  EXPECT_EQ(ok.command, "app_info");
  // The members b then a come back in that order, so the parsed args are not re-sorted by key.
  EXPECT_EQ(dumpJson(ok.args), R"({"b":1,"a":2})");
  InvokeRequest noArgs = parseInvokeMessage(R"({"command":"storage_info"})");
  ASSERT_TRUE(noArgs.valid);
  EXPECT_EQ(dumpJson(noArgs.args), "{}");

  for (const char* bad : {"", "not json", "[]", R"({"args":{}})", R"({"command":5})"}) {
    InvokeRequest refused = parseInvokeMessage(bad);
    EXPECT_FALSE(refused.valid) << bad;
    auto answer = parseJson(refused.error);
    ASSERT_TRUE(answer) << refused.error;
    EXPECT_EQ((*answer)["ok"], false);
    EXPECT_EQ((*answer)["refused"], true);
    EXPECT_EQ((*answer)["error"].get<std::string>().rfind("invalid invoke message: ", 0), 0u)
        << refused.error;
  }
}

// The script calls the page's event handler only if it is defined (optional call). It passes two
// JSON string literals: the event name and the data serialized to text.
TEST(DesktopShell, EventScriptsCarryNameAndDataAsStringLiterals) {
  Json data = Json::object();
  // Quotes, a closing script tag, a newline and U+2028 check that the data survives inside a
  // string literal.
  data["z"] = "a \"quoted\" </script> line\nbreak \u2028 ";
  data["a"] = 1;
  const std::string script = eventScript("audit-progress", data);
  const std::string prefix = "window.__qaymoraEvent?.(";
  ASSERT_EQ(script.rfind(prefix, 0), 0u) << script;
  ASSERT_EQ(script.substr(script.size() - 2), ");");
  // The arguments are JSON string literals: read back as a JSON array they are the name and
  // the data's own text, members in their order.
  auto args =
      parseJson("[" + script.substr(prefix.size(), script.size() - prefix.size() - 2) + "]");
  ASSERT_TRUE(args) << script;
  ASSERT_EQ(args->size(), 2u);
  EXPECT_EQ((*args)[0], "audit-progress");
  EXPECT_EQ((*args)[1].get<std::string>(), dumpJson(data));
  // The data's newline must be escaped inside the literal, so the whole script stays on one line.
  EXPECT_EQ(script.find('\n'), std::string::npos);
}

// The body reads back the stack size of the thread it runs on. That size must lie in [8 MiB, 9
// MiB), so the requested size is honoured even if it is rounded up a little.
TEST(DesktopShell, TheContextThreadHasAnEightMebibyteStack) {
  std::size_t stack = 0;
  auto error = platform::runOnThreadWithStack(kContextStackBytes, [&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  EXPECT_FALSE(error.has_value());
  // 8 << 20 is 8388608 bytes and 9 << 20 is 9437184 bytes.
  EXPECT_GE(stack, std::size_t{8} << 20);
  EXPECT_LT(stack, std::size_t{9} << 20);
}

// An exception thrown inside the body reaches the caller as the same exception type.
TEST(DesktopShell, AFailureOfTheContextReachesTheCaller) {
  EXPECT_THROW(platform::runOnThreadWithStack(
                   kContextStackBytes, [] { throw std::runtime_error("standards data broken"); }),
               std::runtime_error);
}

// Pauses double from 500 ms while endings come close together. The fourth ending gives up with
// nullopt, and later endings stay given up until reset(). An ending kCalmAfter or more after the
// previous one restarts the count at one.
TEST(DesktopShell, WebProcessEndingsAreReloadedAfterGrowingPausesThenGivenUp) {
  using namespace std::chrono_literals;
  using Pause = std::optional<std::chrono::milliseconds>;
  WebProcessRestarts restarts;
  // Times are fixed offsets from one base point, so the test does not depend on the real clock.
  const auto t0 = WebProcessRestarts::Clock::time_point{} + 1h;
  EXPECT_EQ(restarts.onEnded(t0), Pause(500ms));
  EXPECT_EQ(restarts.onEnded(t0 + 1s), Pause(1000ms));
  EXPECT_EQ(restarts.onEnded(t0 + 3s), Pause(2000ms));
  // Endings at 0, 1, 3 and 6 s are all close together, so the count reaches 4 and the answer is
  // nullopt.
  EXPECT_EQ(restarts.onEnded(t0 + 6s), std::nullopt);
  EXPECT_EQ(restarts.endings(), 4);
  // Still failing: still given up.
  EXPECT_EQ(restarts.onEnded(t0 + 7s), std::nullopt);

  // The user's "try again" starts a fresh count.
  restarts.reset();
  EXPECT_EQ(restarts.onEnded(t0 + 8s), Pause(500ms));

  // An ending long after the one before is a new, single ending.
  EXPECT_EQ(restarts.onEnded(t0 + 9s), Pause(1000ms));
  // The ending at 9 s is followed by one kCalmAfter later. The gap resets the count, so the pause
  // is 500 ms again and endings() reads 1.
  EXPECT_EQ(restarts.onEnded(t0 + 9s + WebProcessRestarts::kCalmAfter), Pause(500ms));
  EXPECT_EQ(restarts.endings(), 1);
}

// The page follows the screen language: English reads left to right, Arabic right to left, and an
// unsupported language such as fr falls back to Arabic. The body names the reason and the number
// of endings. A count of one (and, in Arabic, two) is written as words, larger counts as digits.
TEST(DesktopShell, TheEndedPageSpeaksTheScreensLanguageAndCountsTheEndings) {
  struct Case {
    std::string_view language;
    WebProcessEnd reason;
    int endings;
    bool rightToLeft;
    std::string_view bodyStart;
  };
  const Case cases[] = {
      {"en", WebProcessEnd::Crashed, 4, false,
       "The part of the window that draws the screens ended unexpectedly 4 times in a"},
      {"en", WebProcessEnd::OutOfMemory, 1, false,
       "The part of the window that draws the screens ran out of memory once in a"},
      {"en", WebProcessEnd::Other, 11, false,
       "The part of the window that draws the screens was stopped 11 times in a"},
      {"ar", WebProcessEnd::Crashed, 4, true,
       "انتهى الجزء الذي يرسم الشاشات على نحوٍ غير متوقَّع 4 مرات خلال"},
      {"ar", WebProcessEnd::OutOfMemory, 2, true, "نفدت ذاكرة الجزء الذي يرسم الشاشات مرتين خلال"},
      {"ar", WebProcessEnd::Other, 11, true, "أُوقِف الجزء الذي يرسم الشاشات 11 مرة خلال"},
      {"fr", WebProcessEnd::Crashed, 1, true,
       "انتهى الجزء الذي يرسم الشاشات على نحوٍ غير متوقَّع مرة واحدة خلال"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.endings));
    ProcessEndedPage page = processEndedPage(c.language, c.reason, c.endings);
    EXPECT_EQ(page.rightToLeft, c.rightToLeft);
    EXPECT_TRUE(page.body.starts_with(c.bodyStart)) << page.body;
    // Title and button texts depend only on the direction, so the fr case gets the Arabic texts as
    // well.
    EXPECT_EQ(page.title, c.rightToLeft ? "توقّفت الشاشات عن العمل" : "The screens stopped working");
    EXPECT_EQ(page.retry, c.rightToLeft ? "حاول مرة أخرى" : "Try again");
    EXPECT_EQ(page.close, c.rightToLeft ? "إغلاق" : "Close");
  }
}

}  // namespace
}  // namespace qaymora::app::desktop
