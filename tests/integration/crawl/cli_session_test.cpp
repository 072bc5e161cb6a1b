// The five session commands through the command-line program: one call per process with
// `qaymora invoke`, and a whole conversation over `qaymora invoke --stdio`, where cancel_session
// and close_session are answered while a fetch_batch of the same session is still running.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "common/json.hpp"
#include "support/fault_server.hpp"
#include "support/line_process.hpp"
#include "support/process.hpp"

namespace qaymora::net {
namespace {

using test::FaultRequest;
using test::FaultResponse;
using test::FaultServer;
using namespace std::chrono_literals;

constexpr auto kGuard = 30s;  // bounds a hang; nothing is measured with it

// Records a parse failure but returns a null Json, so the test goes on and reports the later
// mismatches too.
Json parsed(const std::string& text) {
  auto j = parseJson(text);
  EXPECT_TRUE(j) << text;
  return j ? *j : Json();
}

TEST(SessionCommands, OneCallPerProcess) {
  FaultServer server;
  server.route("/robots.txt", [](const FaultRequest&) {
    return FaultResponse::withType("text/plain", "User-agent: DadidadEzo\nDisallow: /private\n");
  });
  Json args = {{"rootUrl", server.url("/")}, {"allowInsecure", false}};
  auto open = test::runCli({"invoke", "open_session", dumpJson(args)});
  ASSERT_EQ(open.exitCode, 0) << open.err;
  Json facts = parsed(open.out);
  EXPECT_TRUE(std::regex_match(facts["runId"].get<std::string>(), std::regex("s-[0-9]+-0")))
      << facts["runId"];
  EXPECT_EQ(facts["robots"]["namedOurAgent"], true);
  EXPECT_EQ(facts["robots"]["allowsRoot"], true);
  EXPECT_EQ(facts["securityTxt"]["note"],
            "/.well-known/security.txt: الحالة 404 · /security.txt: الحالة 404");
  // The count is what open_session reports after reading robots.txt and both security.txt
  // locations.
  EXPECT_EQ(facts["requestsSent"], 4);

  // Each process has its own registry: the run id is unknown to the next one.
  const std::string unknown =
      "لا جلسة بالمعرّف «" + facts["runId"].get<std::string>() + "» — فُتحت من قبل أم انتهت مدتها\n";
  Json batchArgs = {{"runId", facts["runId"]}, {"urls", {"/"}}, {"mode", "get"}};
  auto batch = test::runCli({"invoke", "fetch_batch", dumpJson(batchArgs)});
  EXPECT_EQ(batch.exitCode, 1);
  EXPECT_EQ(batch.err, unknown);
  auto factsCall =
      test::runCli({"invoke", "session_facts", dumpJson(Json{{"runId", facts["runId"]}})});
  EXPECT_EQ(factsCall.exitCode, 1);
  EXPECT_EQ(factsCall.err, unknown);
  // Cancelling or closing an unknown session is not an error: exit code 0 with the answer false.
  for (const char* command : {"cancel_session", "close_session"}) {
    auto r = test::runCli({"invoke", command, R"({"runId":"s-1-0"})"});
    EXPECT_EQ(r.exitCode, 0) << command << r.err;
    EXPECT_EQ(r.out, "false\n") << command;
  }

  auto invalidRoot = test::runCli(
      {"invoke", "open_session", R"({"rootUrl":"ftp://x.example/","allowInsecure":false})"});
  EXPECT_EQ(invalidRoot.exitCode, 1);
  EXPECT_FALSE(invalidRoot.err.empty());

  // Argument errors exit with 2, which separates them from command failures, which exit with 1.
  auto missing = test::runCli({"invoke", "open_session", R"({"rootUrl":"http://127.0.0.1/"})"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, "command open_session missing required key allowInsecure\n");
  auto mistyped =
      test::runCli({"invoke", "fetch_batch", R"({"runId":"s-1-0","urls":"/","mode":"get"})"});
  EXPECT_EQ(mistyped.exitCode, 2);
  EXPECT_EQ(mistyped.err.rfind("invalid args `urls` for command `fetch_batch`: ", 0), 0u)
      << mistyped.err;

  auto commands = test::runCli({"commands"});
  EXPECT_NE(commands.out.find("open_session"), std::string::npos);
  // The first pattern must match only the two fetching commands. The second catches any of the
  // other three wrongly marked async.
  std::regex async("(open_session|fetch_batch) .*\\[async\\]");
  std::regex sync("(session_facts|cancel_session|close_session) .*\\[async\\]");
  std::size_t asyncRows = 0, syncAsyncRows = 0;
  std::istringstream lines(commands.out);
  for (std::string line; std::getline(lines, line);) {
    asyncRows += std::regex_search(line, async);
    syncAsyncRows += std::regex_search(line, sync);
  }
  EXPECT_EQ(asyncRows, 2u) << commands.out;
  EXPECT_EQ(syncAsyncRows, 0u) << commands.out;
}

TEST(SessionCommands, CancelAndCloseAreAnsweredWhileABatchRuns) {
  FaultServer server;
  // Only /slow/ paths answer, and each waits 1500 ms before headers, which keeps the batch in
  // flight while later requests arrive.
  server.fallback([](const FaultRequest& r) {
    if (r.path.rfind("/slow/", 0) != 0) return FaultResponse::withStatus(404);
    FaultResponse slow = FaultResponse::html("slow");
    slow.delayBeforeHeaders = 1500ms;
    return slow;
  });
  test::LineProcess bridge(test::cliCommand({"invoke", "--stdio"}));
  auto request = [&](int id, const std::string& command, const Json& args) {
    bridge.writeLine(dumpJson(Json{{"id", id}, {"command", command}, {"args", args}}));
  };
  auto next = [&] {
    auto line = bridge.readLine(kGuard);
    EXPECT_TRUE(line) << "no answer from the bridge";
    return line ? parsed(*line) : Json();
  };

  request(1, "open_session", {{"rootUrl", server.url("/")}, {"allowInsecure", false}});
  Json opened = next();
  ASSERT_EQ(opened["id"], 1);
  ASSERT_EQ(opened["ok"], true) << dumpJson(opened);
  const Json runId = opened["value"]["runId"];

  request(
      2, "fetch_batch",
      {{"runId", runId}, {"urls", {"/slow/1", "/slow/2", "/slow/3", "/slow/4"}}, {"mode", "get"}});
  // Polls for up to 1000 × 10 ms until the first slow request reaches the server, so the cancel
  // surely lands mid-batch.
  for (int i = 0; i < 1000 && server.count("/slow/1") == 0; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.count("/slow/1"), 1u);
  request(3, "cancel_session", {{"runId", runId}});
  request(4, "close_session", {{"runId", runId}});
  request(5, "session_facts", {{"runId", runId}});

  // The three quick answers come first, in order; the batch answers last.
  Json cancelled = next();
  EXPECT_EQ(cancelled["id"], 3);
  EXPECT_EQ(cancelled["value"], true);
  Json closed = next();
  EXPECT_EQ(closed["id"], 4);
  EXPECT_EQ(closed["value"], true);
  Json facts = next();
  EXPECT_EQ(facts["id"], 5);
  // After close_session the run id is gone, so session_facts fails even though the batch still
  // holds its session.
  EXPECT_EQ(facts["ok"], false);
  EXPECT_EQ(facts["error"],
            "لا جلسة بالمعرّف «" + runId.get<std::string>() + "» — فُتحت من قبل أم انتهت مدتها");
  Json batch = next();
  ASSERT_EQ(batch["id"], 2);
  ASSERT_EQ(batch["ok"], true) << dumpJson(batch);
  const Json& items = batch["value"]["items"];
  ASSERT_EQ(items.size(), 4u);
  // The request in flight ends as refused with kind cancelled, the other three are skipped, and
  // the server count shows /slow/2 was never sent.
  EXPECT_EQ(items[0]["refusal"]["kind"], "cancelled");
  for (std::size_t i = 1; i < 4; ++i)
    EXPECT_EQ(items[i]["skipped"], "أُلغي التشغيل فلم يُطلب هذا الرابط");
  EXPECT_EQ(batch["value"]["cancelled"], true);
  EXPECT_EQ(server.count("/slow/2"), 0u);
  EXPECT_EQ(bridge.wait(), 0);
}

}  // namespace
}  // namespace qaymora::net
