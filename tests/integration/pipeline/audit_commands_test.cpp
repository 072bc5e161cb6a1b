// Audits through the command-line program: run_audit and cancel_audit over the JSON-lines
// bridge with its progress events, and `qaymora audit` against a live local site.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "common/json.hpp"
#include "support/fault_server.hpp"
#include "support/line_process.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qaymora::engine {
namespace {

using test::FaultRequest;
using test::FaultResponse;
using namespace std::chrono_literals;

constexpr auto kGuard = 60s;  // bounds a hang; nothing is measured with it

// A chain of ten slow pages, one per batch, so a run is still crawling when cancelled.
void serveSlowSite(test::FaultServer& server) {
  server.route("/robots.txt", [](const FaultRequest&) {
    return FaultResponse::withType("text/plain", "User-agent: *\nAllow: /\n");
  });
  server.fallback([](const FaultRequest& r) {
    int n = r.path == "/" ? 0 : r.path.rfind("/p", 0) == 0 ? std::atoi(r.path.c_str() + 2) : -1;
    if (n < 0 || n > 10) return FaultResponse::withStatus(404);
    std::string links;
    if (n < 10) links = "<a href=\"/p" + std::to_string(n + 1) + "\">next</a>";
    FaultResponse page = FaultResponse::html(
        "<!doctype html><html lang=en><title>t</title><body><h1>t</h1>" + links + "</body></html>");
    if (r.path != "/") page.delayBeforeHeaders = 300ms;
    return page;
  });
}

TEST(AuditCommands, RunAuditEmitsProgressAndCancelAuditStopsTheCrawl) {
  test::FaultServer server;
  serveSlowSite(server);
  test::TempDir data("qaymora-audit-data");
  std::vector<std::string> argv = test::cliCommand({"invoke", "--stdio"});
  argv.insert(argv.begin(), {"/usr/bin/env", "XDG_DATA_HOME=" + data.path().string()});
  test::LineProcess bridge(argv);
  auto request = [&](int id, const std::string& command, const Json& args) {
    bridge.writeLine(dumpJson(Json{{"id", id}, {"command", command}, {"args", args}}));
  };
  request(1, "run_audit", {{"url", server.url("/")}, {"allowInsecure", false}});

  std::vector<Json> events;
  std::optional<Json> answer;
  bool cancelSent = false;
  while (!answer) {
    auto line = bridge.readLine(kGuard);
    ASSERT_TRUE(line) << "no answer from the bridge";
    Json message = *parseJson(*line);
    if (message.contains("event")) {
      EXPECT_EQ(message["event"], "audit-progress");
      events.push_back(message["data"]);
      // Cancel once the first page batch has been reported.
      if (!cancelSent && message["data"].contains("phase")) {
        request(2, "cancel_audit", Json::object());
        cancelSent = true;
      }
    } else if (message["id"] == 2) {
      EXPECT_EQ(message["value"], true);
    } else {
      answer = message;
    }
  }
  ASSERT_EQ((*answer)["ok"], true) << dumpJson(*answer);
  EXPECT_EQ((*answer)["value"]["kind"], "audited");
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), Json({{"stage", "opening-session"}}));
  EXPECT_EQ(events[1]["phase"], "pages");
  EXPECT_EQ(events[1]["maxPages"], 50);
  for (const char* key : {"pagesVisited", "queued", "linksChecked", "requestsSent"})
    EXPECT_TRUE(events[1].contains(key)) << key;

  // The batch in flight when the flag was raised finishes; nothing after it is asked for.
  EXPECT_EQ(server.count("/p5"), 0u);
  EXPECT_EQ(server.count("/p10"), 0u);
  request(3, "cancel_audit", Json::object());
  auto idle = bridge.readLine(kGuard);
  ASSERT_TRUE(idle);
  EXPECT_EQ((*parseJson(*idle))["value"], false);
  bridge.closeInput();
  EXPECT_EQ(bridge.wait(), 0);
}

TEST(AuditCommands, CommandLineAuditOfALiveSiteSavesAndExports) {
  test::FaultServer server;
  serveSlowSite(server);
  test::TempDir data("qaymora-audit-cli");
  auto run = test::runCli({"audit", server.url("/"), "--max-pages", "2", "--format", "json"}, "",
                          {"XDG_DATA_HOME=" + data.path().string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto result = parseJson(run.out);
  ASSERT_TRUE(result) << run.out.substr(0, 300);
  EXPECT_EQ((*result)["result"]["pillars"].size(), 9u);
  EXPECT_NE(run.err.find("pages"), std::string::npos) << run.err;
  // Saved to the history in the data folder.
  auto list = test::runCli({"invoke", "list_audits_page", R"({"limit":5,"offset":0})"}, "",
                           {"XDG_DATA_HOME=" + data.path().string()});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ((*parseJson(list.out))["total"], 1);

  auto unreachable = test::runCli({"audit", "http://127.0.0.1:1/", "--no-save"}, "",
                                  {"XDG_DATA_HOME=" + data.path().string()});
  EXPECT_EQ(unreachable.exitCode, 3) << unreachable.err;
}

}  // namespace
}  // namespace qaymora::engine
