// `qaymora audit` as people meet it, against real local servers: the gate on a page that is not
// the site's document, an interrupted crawl, hostile header values in the Markdown exports, a
// plain-HTTP server typed without a scheme, and the program's own usage.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "common/json.hpp"
#include "support/fault_server.hpp"
#include "support/nginx_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qaymora::engine {
namespace {

namespace fs = std::filesystem;
using test::FaultRequest;
using test::FaultResponse;
using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> scratchEnv(const test::TempDir& dir) {
  return {"XDG_DATA_HOME=" + dir.path().string(), "XDG_CACHE_HOME=" + dir.path().string(),
          "LC_ALL=", "LC_MESSAGES=", "LANG=C.UTF-8"};
}

FaultResponse withHeaders(int status, std::vector<std::pair<std::string, std::string>> headers,
                          std::string body) {
  FaultResponse r = FaultResponse::withStatus(status, std::move(body));
  r.headers = std::move(headers);
  return r;
}

TEST(AuditCliOutcomes, APageAnswering404NeverPassesTheGate) {
  test::FaultServer server;
  server.fallback([](const FaultRequest&) {
    return withHeaders(404, {{"Content-Type", "text/html"}},
                       "<!doctype html><html lang=en><title>Not here</title><body><h1>Missing"
                       "</h1><p>Nothing at this address.</p></body></html>");
  });
  test::TempDir data("qaymora-cli-404");
  auto run = test::runCli({"audit", server.url("/missing"), "--fail-under", "60", "--no-save"}, "",
                          scratchEnv(data));
  EXPECT_EQ(run.exitCode, 4) << run.out << run.err;
  EXPECT_TRUE(contains(run.err,
                       "A partial report cannot meet the required 60 (--fail-under): what "
                       "answered was not the site's document (HTTP error from the server)"))
      << run.err;
  EXPECT_TRUE(contains(run.out,
                       "This report is partial: what answered was not the site's "
                       "document (HTTP error from the server)"))
      << run.out;
  EXPECT_TRUE(contains(run.out, "Status code: 404 Not Found"));

  // The same page without the gate is an audit like any other.
  auto plain = test::runCli({"audit", server.url("/missing"), "--no-save"}, "", scratchEnv(data));
  EXPECT_EQ(plain.exitCode, 0) << plain.err;

  // Nothing was saved, so no history database was made either (reading the page-cap setting
  // must not create one).
  for (const auto& entry : fs::recursive_directory_iterator(data.path()))
    EXPECT_NE(entry.path().filename(), "qaymora.db") << entry.path();
}

// A site whose crawl pages answer slowly, so the run is still in its first batch when Ctrl-C
// arrives.
void serveSlowPages(test::FaultServer& server) {
  server.fallback([](const FaultRequest& r) {
    if (r.path == "/robots.txt") return FaultResponse::withType("text/plain", "User-agent: *\n");
    std::string links;
    if (r.path == "/") {
      for (int i = 0; i < 6; ++i)
        links += "<a href=\"/p" + std::to_string(i) + "\">page " + std::to_string(i) + "</a>";
    }
    if (r.path != "/" && r.path.rfind("/p", 0) != 0) return FaultResponse::withStatus(404);
    FaultResponse page = FaultResponse::html(
        "<!doctype html><html lang=en><title>t</title><body><h1>t</h1><p>Words here.</p>" + links +
        "</body></html>");
    if (r.path != "/") page.delayBeforeHeaders = 6s;
    return page;
  });
}

TEST(AuditCliOutcomes, CtrlCPrintsTheResultThenExits130AndTheSarifSaysSo) {
  test::FaultServer server;
  serveSlowPages(server);
  test::TempDir data("qaymora-cli-sigint");
  const fs::path sarif = data.path() / "run.sarif";
  const fs::path log = data.path() / "stderr.txt";
  // The shell hands its process over to the program, so the signal reaches the program itself;
  // stderr goes to a file, as in a CI log.
  auto child = test::startProcess(
      {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$LOG\"", QAYMORA_CLI_PATH, "audit", server.url("/"),
       "--format", "sarif", "--output", sarif.string(), "--max-pages", "3"},
      "/dev/null", [&] {
        auto env = scratchEnv(data);
        env.push_back("LOG=" + log.string());
        return env;
      }());
  // Wait for the first crawl page to be asked for (a guard against a hang, not a measurement).
  for (int i = 0; i < 600 && server.count("/p0") == 0 && server.count("/p1") == 0; ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(server.count("/p0") + server.count("/p1") > 0) << "the crawl never started";
  // Let the batch run long enough for a log line to repeat the state, then interrupt.
  std::this_thread::sleep_for(5500ms);
  ASSERT_EQ(::kill(child.pid, SIGINT), 0);
  EXPECT_EQ(test::waitProcess(child), 130);

  const std::string err = test::readFile(log);
  EXPECT_TRUE(contains(err, "Cancelling: the crawl stops after the batch in flight")) << err;
  EXPECT_TRUE(contains(err, "(still working after ")) << err;
  EXPECT_TRUE(contains(err, "Report written to " + sarif.string())) << err;
  EXPECT_TRUE(contains(err, "Result saved to the history")) << err;
  auto log2 = parseJson(test::readFile(sarif));
  ASSERT_TRUE(log2) << "the export was written before the exit";
  const Json& invocation = (*log2)["runs"][0]["invocations"][0];
  EXPECT_EQ(invocation["executionSuccessful"], false);
  ASSERT_EQ(invocation["toolExecutionNotifications"].size(), 1u);
  EXPECT_EQ(invocation["toolExecutionNotifications"][0]["properties"]["reason"], "crawl-cancelled");
  // No page after the batch in flight was asked for.
  EXPECT_EQ(server.count("/p3") + server.count("/p4") + server.count("/p5"), 0u);
}

// A site that accepts the first request and never answers it, or trickles its body: the time
// limit and Ctrl-C end the run at once, long before the probe's own 45 s, with their own
// statuses and nothing printed or saved.
TEST(AuditCliOutcomes, TheFirstRequestEndsWithTheTimeLimitOrCtrlC) {
  test::FaultServer server;
  server.route("/silent", [](const FaultRequest&) {
    FaultResponse r = FaultResponse::html("never");
    r.neverAnswer = true;
    return r;
  });
  server.route("/trickle", [](const FaultRequest&) {
    FaultResponse r = FaultResponse::html(std::string(300, 'x'));
    r.chunkSize = 1;
    r.chunkDelay = 1s;
    return r;
  });
  test::TempDir data("qaymora-cli-first-request");
  for (const char* path : {"/silent", "/trickle"}) {
    const auto started = std::chrono::steady_clock::now();
    auto run = test::runCli({"audit", server.url(path), "--timeout", "2"}, "", scratchEnv(data));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.exitCode, 124) << path << run.out << run.err;
    EXPECT_LT(took, 10s) << path;  // a bound against a hang, not a measurement
    EXPECT_TRUE(contains(run.err,
                         "The audit reached its time limit (2 s, --timeout) before the site "
                         "answered the first request"))
        << run.err;
    EXPECT_FALSE(contains(run.out, "Could not reach")) << run.out;
    EXPECT_FALSE(contains(run.out, "Site Audit Report")) << run.out;
  }

  // Ctrl-C during the first request.
  const fs::path log = data.path() / "stderr.txt";
  const std::size_t before = server.count("/silent");
  auto child =
      test::startProcess({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"$LOG\"", QAYMORA_CLI_PATH,
                          "audit", server.url("/silent"), "--lang", "ar"},
                         "/dev/null", [&] {
                           auto env = scratchEnv(data);
                           env.push_back("LOG=" + log.string());
                           return env;
                         }());
  for (int i = 0; i < 600 && server.count("/silent") == before; ++i)
    std::this_thread::sleep_for(20ms);
  ASSERT_GT(server.count("/silent"), before) << "the probe never asked";
  const auto interrupted = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(child.pid, SIGINT), 0);
  EXPECT_EQ(test::waitProcess(child), 130);
  EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 10s);
  EXPECT_TRUE(contains(test::readFile(log), "أُلغي التدقيق بطلبك قبل أن يجيب الموقع عن الطلب الأول"))
      << test::readFile(log);

  // Nothing was measured, so nothing was saved: no history database was made.
  for (const auto& entry : fs::recursive_directory_iterator(data.path()))
    EXPECT_NE(entry.path().filename(), "qaymora.db") << entry.path();
}

// The HTML a Markdown text renders to with Python-Markdown (fenced code on, as most renderers
// have it), a common renderer that passes raw HTML through.
std::string rendered(const fs::path& markdown) {
  auto run =
      test::runProcess({"/usr/bin/python3", "-c",
                        "import sys, markdown\n"
                        "text = open(sys.argv[1], encoding='utf-8').read()\n"
                        "sys.stdout.write(markdown.markdown(text, extensions=['fenced_code']))\n",
                        markdown.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

TEST(AuditCliOutcomes, HostileHeaderValuesStayTextInTheMarkdownExports) {
  test::FaultServer server;
  server.fallback([](const FaultRequest&) {
    return withHeaders(404,
                       {{"Content-Type", "text/html<script>alert(1)</script>"},
                        {"Server", "<img src=x onerror=alert(2)>"},
                        {"X-Powered-By", "[click](javascript:alert(3)) <iframe src=//evil>"}},
                       "<!doctype html><title>t</title><p>x</p>");
  });
  test::TempDir data("qaymora-cli-md");
  const std::regex tag("<([a-zA-Z][a-zA-Z0-9]*)([^>]*)>");
  for (const char* format : {"markdown", "agents"}) {
    for (const char* lang : {"en", "ar"}) {
      SCOPED_TRACE(std::string(format) + " " + lang);
      const fs::path out = data.path() / (std::string(format) + "-" + lang + ".md");
      auto run = test::runCli({"audit", server.url("/"), "--no-save", "--format", format, "--lang",
                               lang, "--output", out.string()},
                              "", scratchEnv(data));
      ASSERT_EQ(run.exitCode, 0) << run.err;
      ASSERT_TRUE(contains(test::readFile(out), "text/html<script>alert(1)</script>"));
      const std::string html = rendered(out);
      // The site's values are there, as text.
      EXPECT_TRUE(contains(html, "text/html&lt;script&gt;alert(1)&lt;/script&gt;")) << html;
      EXPECT_TRUE(contains(html, "&lt;img src=x onerror=alert(2)&gt;"));
      EXPECT_TRUE(contains(html, "[click](javascript:alert(3)) &lt;iframe src=//evil&gt;"));
      // Every element is Markdown's own, with no attribute but a code block's language: nothing
      // of the site's (and no tag an engine text names) became an element.
      const std::set<std::string> markdownTags = {"h1", "h2", "h3",         "h4",    "p",
                                                  "ul", "ol", "li",         "code",  "pre",
                                                  "em", "hr", "blockquote", "strong"};
      for (auto it = std::sregex_iterator(html.begin(), html.end(), tag);
           it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1], attributes = (*it)[2];
        EXPECT_TRUE(markdownTags.count(name)) << it->str();
        EXPECT_TRUE(attributes.empty() || attributes == " /" ||
                    std::regex_match(attributes, std::regex(" class=\"language-[a-z]+\"")))
            << it->str();
      }
    }
  }
}

TEST(AuditCliOutcomes, APlainHttpServerTypedWithoutASchemeGetsAHint) {
  if (!test::NginxServer::available()) GTEST_SKIP() << "nginx is not installed";
  test::TempDir www("qaymora-cli-plain");
  test::writeFile(www.path() / "index.html", "<!doctype html><title>plain</title><p>hello</p>");
  test::NginxServer server(www.path(), {test::NginxSite{}});
  const std::string typed = "127.0.0.1:" + std::to_string(server.port());
  const std::string http = "http://" + typed + "/";
  auto run = test::runCli({"audit", typed, "--no-save"}, "", scratchEnv(www));
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_TRUE(contains(run.out, "[Untrusted HTTPS certificate]")) << run.out;
  EXPECT_TRUE(contains(run.out, "Hint: The server on port " + std::to_string(server.port()) +
                                    " answered the HTTPS handshake with something that is not "
                                    "TLS, most likely plain HTTP."))
      << run.out;
  EXPECT_TRUE(contains(run.out, "try " + http + " instead")) << run.out;

  // The same hint is in the data the source card gets.
  auto invoke = test::runCli(
      {"invoke", "run_audit", dumpJson(Json{{"url", typed}, {"allowInsecure", false}})}, "",
      scratchEnv(www));
  ASSERT_EQ(invoke.exitCode, 0) << invoke.err;
  auto outcome = parseJson(invoke.out);
  ASSERT_TRUE(outcome);
  EXPECT_EQ((*outcome)["kind"], "unreachable");
  EXPECT_EQ((*outcome)["hint"]["kind"], "plain-http");
  EXPECT_EQ((*outcome)["hint"]["url"], http);

  // Typed with its scheme, the address is what the user meant: no hint.
  auto explicitHttps =
      test::runCli({"audit", "https://" + typed, "--no-save"}, "", scratchEnv(www));
  EXPECT_EQ(explicitHttps.exitCode, 3);
  EXPECT_FALSE(contains(explicitHttps.out, "Hint:")) << explicitHttps.out;
  // And the address of the hint really is the site.
  EXPECT_EQ(test::runCli({"audit", http, "--no-save"}, "", scratchEnv(www)).exitCode, 0);
}

TEST(AuditCliOutcomes, WhatTheProgramSaysWithoutBeingAsked) {
  // No arguments: the usage is an error message.
  auto bare = test::runCli({});
  EXPECT_EQ(bare.exitCode, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_TRUE(contains(bare.err, "qaymora audit <url>")) << bare.err;

  // The locale chooses the language when --lang is not given.
  test::TempDir data("qaymora-cli-locale");
  auto env = scratchEnv(data);
  env.back() = "LANG=ar_SA.UTF-8";
  auto arabic = test::runCli({"audit", "demo.qaymora.test", "--no-save"}, "", env);
  EXPECT_EQ(arabic.exitCode, 0) << arabic.err;
  EXPECT_TRUE(contains(arabic.out, "تقرير تدقيق الموقع")) << arabic.out;
  auto english = test::runCli({"audit", "demo.qaymora.test", "--no-save", "--lang", "en"}, "", env);
  EXPECT_TRUE(contains(english.out, "Site Audit Report"));
  // Times on the terminal carry their zone.
  auto utc = scratchEnv(data);
  utc.push_back("TZ=UTC");
  auto zoned = test::runCli({"audit", "demo.qaymora.test", "--no-save"}, "", utc);
  EXPECT_TRUE(std::regex_search(zoned.out, std::regex("Audited at:[^\n]* UTC\n"))) << zoned.out;
}

}  // namespace
}  // namespace qaymora::engine
