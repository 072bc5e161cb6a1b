// Audits through the command-line program: run_audit and cancel_audit over the JSON-lines
// bridge with its progress events, and `qaymora audit` against a live local site.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "common/json.hpp"
#include "common/uuid.hpp"
#include "support/fault_server.hpp"
#include "support/line_process.hpp"
#include "support/nginx_server.hpp"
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
  // Every event names the run the answer names.
  EXPECT_EQ(events.front(),
            Json({{"stage", "opening-session"}, {"runId", (*answer)["value"]["runId"]}}));
  for (const auto& event : events)
    EXPECT_EQ(event["runId"], (*answer)["value"]["runId"]);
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

// A site of 36 pages on nginx whose home page links to all the others, so the crawl asks for
// them in one batch, paced by the session's per-host interval.
constexpr int kPacedPages = 36;

std::filesystem::path writePacedSite(const std::filesystem::path& www) {
  auto html = [](const std::string& body) {
    return "<!doctype html><html lang=en><title>t</title><body><main><h1>t</h1>" + body +
           "</main></body></html>";
  };
  std::string links;
  for (int i = 1; i < kPacedPages; ++i) {
    links += "<a href=\"/p" + std::to_string(i) + ".html\">page</a>";
    test::writeFile(www / ("p" + std::to_string(i) + ".html"), html("<p>page</p>"));
  }
  test::writeFile(www / "index.html", html(links));
  test::writeFile(www / "robots.txt", "User-agent: *\nAllow: /\n");
  return www;
}

TEST(AuditCommands, ProgressOfAPacedCrawlArrivesAsPagesAreAnswered) {
  if (!test::NginxServer::available()) GTEST_SKIP() << "nginx is not installed";
  test::TempDir dir("qaymora-paced");
  test::NginxServer server(writePacedSite(dir.path() / "www"), {test::NginxSite{}});
  std::vector<std::string> argv = test::cliCommand({"invoke", "--stdio"});
  argv.insert(argv.begin(), {"/usr/bin/env", "XDG_DATA_HOME=" + (dir.path() / "data").string()});
  test::LineProcess bridge(argv);
  bridge.writeLine(
      dumpJson(Json{{"id", 1},
                    {"command", "run_audit"},
                    {"args", {{"url", server.url(0, "/")}, {"allowInsecure", false}}}}));

  std::vector<Json> crawlEvents;
  std::optional<Json> answer;
  while (!answer) {
    auto line = bridge.readLine(kGuard);
    ASSERT_TRUE(line) << "no answer from the bridge";
    Json message = *parseJson(*line);
    if (!message.contains("event")) {
      answer = message;
    } else if (message["data"].contains("phase")) {
      crawlEvents.push_back(message["data"]);
    }
  }
  ASSERT_EQ((*answer)["ok"], true) << dumpJson(*answer);
  bridge.closeInput();
  EXPECT_EQ(bridge.wait(), 0);

  // At least one event for every few pages, and the counters only go up.
  EXPECT_GE(crawlEvents.size(), static_cast<std::size_t>(kPacedPages / 3));
  std::set<std::int64_t> pagesSeen;
  for (std::size_t i = 0; i < crawlEvents.size(); ++i) {
    pagesSeen.insert(crawlEvents[i]["pagesVisited"].get<std::int64_t>());
    if (i == 0) continue;
    for (const char* key : {"pagesVisited", "linksChecked", "requestsSent"}) {
      EXPECT_GE(crawlEvents[i][key].get<std::int64_t>(),
                crawlEvents[i - 1][key].get<std::int64_t>())
          << key << " at event " << i;
    }
  }
  EXPECT_GE(pagesSeen.size(), static_cast<std::size_t>(kPacedPages / 3));
  // The address answered last moves with them: a page of the site, many of them along the way.
  std::set<std::string> urlsSeen;
  for (const Json& event : crawlEvents) {
    if (event["currentUrl"].is_null()) continue;
    const std::string current = event["currentUrl"].get<std::string>();
    EXPECT_EQ(current.rfind(server.url(0, "/"), 0), 0u) << current;
    urlsSeen.insert(current);
  }
  EXPECT_GE(urlsSeen.size(), static_cast<std::size_t>(kPacedPages / 3));
  ASSERT_FALSE(crawlEvents.empty());
  EXPECT_EQ(crawlEvents.back()["pagesVisited"], kPacedPages);
}

TEST(AuditCommands, TwoConcurrentRunsAreCancelledByTheirOwnIds) {
  test::FaultServer first, second;
  serveSlowSite(first);
  serveSlowSite(second);
  test::TempDir data("qaymora-audit-two");
  std::vector<std::string> argv = test::cliCommand({"invoke", "--stdio"});
  argv.insert(argv.begin(), {"/usr/bin/env", "XDG_DATA_HOME=" + data.path().string()});
  test::LineProcess bridge(argv);
  auto request = [&](int id, const std::string& command, const Json& args) {
    bridge.writeLine(dumpJson(Json{{"id", id}, {"command", command}, {"args", args}}));
  };
  request(1, "run_audit", {{"url", first.url("/")}, {"allowInsecure", false}, {"runId", "run-a"}});
  request(2, "run_audit", {{"url", second.url("/")}, {"allowInsecure", false}, {"runId", "run-b"}});

  std::map<std::string, std::vector<Json>> events;
  std::map<int, Json> answers;
  bool cancelSent = false, duplicateSent = false;
  while (!answers.contains(1) || !answers.contains(2) || !answers.contains(3) ||
         !answers.contains(4) || !answers.contains(5)) {
    auto line = bridge.readLine(kGuard);
    ASSERT_TRUE(line) << "no answer from the bridge";
    Json message = *parseJson(*line);
    if (message.contains("event")) {
      ASSERT_TRUE(message["data"].contains("runId")) << *line;
      const std::string runId = message["data"]["runId"];
      events[runId].push_back(message["data"]);
      if (!duplicateSent && runId == "run-a") {
        // While run-a runs its id is taken; an unknown id cancels nothing.
        request(4, "run_audit",
                {{"url", first.url("/")}, {"allowInsecure", false}, {"runId", "run-a"}});
        request(5, "cancel_audit", {{"runId", "no-such-run"}});
        duplicateSent = true;
      }
      // Only run-a is cancelled, once both crawls are reporting pages.
      if (!cancelSent && events["run-a"].size() >= 2 && events["run-b"].size() >= 2) {
        request(3, "cancel_audit", {{"runId", "run-a"}});
        cancelSent = true;
      }
    } else {
      answers[message["id"].get<int>()] = message;
    }
  }
  ASSERT_EQ(answers[1]["ok"], true) << dumpJson(answers[1]);
  ASSERT_EQ(answers[2]["ok"], true) << dumpJson(answers[2]);
  EXPECT_EQ(answers[1]["value"]["runId"], "run-a");
  EXPECT_EQ(answers[2]["value"]["runId"], "run-b");
  EXPECT_EQ(answers[3]["value"], true);
  EXPECT_EQ(answers[4]["ok"], false);
  EXPECT_NE(answers[4]["error"].get<std::string>().find("run-a"), std::string::npos);
  EXPECT_EQ(answers[5]["value"], false);
  for (const char* id : {"run-a", "run-b"}) {
    ASSERT_FALSE(events[id].empty()) << id;
    EXPECT_EQ(events[id].front(), Json({{"stage", "opening-session"}, {"runId", id}}));
  }
  // run-a stopped early; run-b crawled its whole chain.
  EXPECT_EQ(first.count("/p10"), 0u);
  EXPECT_EQ(second.count("/p10"), 1u);

  // Without an id the run gets one of the core's, announced first and in the answer.
  request(6, "run_audit", {{"url", "https://demo.qaymora.test/"}, {"allowInsecure", false}});
  std::string announced;
  for (;;) {
    auto line = bridge.readLine(kGuard);
    ASSERT_TRUE(line);
    Json message = *parseJson(*line);
    if (message.contains("event")) {
      if (announced.empty()) announced = message["data"]["runId"];
      continue;
    }
    ASSERT_EQ(message["id"], 6);
    EXPECT_EQ(message["value"]["runId"], announced);
    break;
  }
  EXPECT_TRUE(isUuidV4(announced)) << announced;
  // A malformed id is refused before anything runs.
  request(7, "run_audit", {{"url", first.url("/")}, {"allowInsecure", false}, {"runId", "a b"}});
  auto refused = bridge.readLine(kGuard);
  ASSERT_TRUE(refused);
  EXPECT_EQ((*parseJson(*refused))["ok"], false) << *refused;
  bridge.closeInput();
  EXPECT_EQ(bridge.wait(), 0);
}

// cancel_audit while the first request is held open by a site that never answers: run_audit
// ends at once with a cancelled outcome (nothing measured, nothing to show or save), while a
// second run on another site is untouched.
TEST(AuditCommands, CancelAuditEndsARunStillWaitingForTheFirstAnswer) {
  test::FaultServer silent, healthy;
  silent.fallback([](const FaultRequest&) {
    FaultResponse r = FaultResponse::html("never");
    r.neverAnswer = true;
    return r;
  });
  serveSlowSite(healthy);
  test::TempDir data("qaymora-audit-first");
  std::vector<std::string> argv = test::cliCommand({"invoke", "--stdio"});
  argv.insert(argv.begin(), {"/usr/bin/env", "XDG_DATA_HOME=" + data.path().string()});
  test::LineProcess bridge(argv);
  auto request = [&](int id, const std::string& command, const Json& args) {
    bridge.writeLine(dumpJson(Json{{"id", id}, {"command", command}, {"args", args}}));
  };
  request(1, "run_audit", {{"url", silent.url("/")}, {"allowInsecure", false}, {"runId", "held"}});
  request(2, "run_audit",
          {{"url", healthy.url("/")},
           {"allowInsecure", false},
           {"runId", "other"},
           {"crawlMaxPages", 2}});
  // The cancel goes once the held run's request has reached the site.
  for (int i = 0; i < 600 && silent.count("/") == 0; ++i)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(silent.count("/"), 1u) << "the probe never asked";
  const auto cancelled = std::chrono::steady_clock::now();
  request(3, "cancel_audit", {{"runId", "held"}});

  std::map<int, Json> answers;
  std::optional<std::chrono::steady_clock::duration> heldEnded;
  while (answers.size() < 3) {
    auto line = bridge.readLine(kGuard);
    ASSERT_TRUE(line) << "no answer from the bridge";
    Json message = *parseJson(*line);
    if (message.contains("event")) continue;
    const int id = message["id"].get<int>();
    if (id == 1) heldEnded = std::chrono::steady_clock::now() - cancelled;
    answers[id] = message;
  }
  EXPECT_EQ(answers[3]["value"], true);
  ASSERT_EQ(answers[1]["ok"], true) << dumpJson(answers[1]);
  EXPECT_EQ(answers[1]["value"], Json({{"kind", "cancelled"}, {"runId", "held"}}));
  ASSERT_TRUE(heldEnded);
  // Far below the request's own 45 s limit; a bound against a hang, not a measurement.
  EXPECT_LT(*heldEnded, 10s);
  ASSERT_EQ(answers[2]["ok"], true) << dumpJson(answers[2]);
  EXPECT_EQ(answers[2]["value"]["kind"], "audited");
  EXPECT_EQ(silent.count("/robots.txt"), 0u) << "no session is opened after a cancelled probe";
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

// The progress line of a log shows counts from within the one batch of pages, not only the
// batch's total.
TEST(AuditCommands, CommandLineProgressShowsCountsWhileTheBatchRuns) {
  if (!test::NginxServer::available()) GTEST_SKIP() << "nginx is not installed";
  test::TempDir dir("qaymora-paced-cli");
  test::NginxServer server(writePacedSite(dir.path() / "www"), {test::NginxSite{}});
  auto run = test::runCli({"audit", server.url(0, "/"), "--no-save", "--lang", "en"}, "",
                          {"XDG_DATA_HOME=" + (dir.path() / "data").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Every "pages N/50" of the progress lines.
  std::set<int> shown;
  const std::regex counts(R"(pages (\d+)/50)");
  for (auto it = std::sregex_iterator(run.err.begin(), run.err.end(), counts);
       it != std::sregex_iterator(); ++it) {
    shown.insert(std::stoi((*it)[1]));
  }
  ASSERT_FALSE(shown.empty()) << run.err;
  EXPECT_LT(*shown.begin(), kPacedPages) << run.err;
}

}  // namespace
}  // namespace qaymora::engine
