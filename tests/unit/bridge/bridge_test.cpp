/*
 * Tests the bridge layer at three levels. Dispatcher checks use a small in-file command table to
 * confirm argument decoding and the split between bridge refusals and command failures.
 * runStdioSession checks drive the line protocol from string streams: out-of-order answers,
 * refused deep, long or malformed lines, lines around read-block edges and very many calls.
 * WorkerPool and the real CLI, run as a child process, are checked for thread bounds and exit
 * statuses. The gate globals let one command block until a later line releases it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "bridge/dispatcher.hpp"
#include "bridge/outcome.hpp"
#include "bridge/stdio_transport.hpp"
#include "bridge/worker_pool.hpp"
#include "support/process.hpp"

namespace qaymora::bridge {
namespace {

// Echoes the decoded arguments. A missing or null keep/name is left out, as the second decoding
// case shows.
Json echoLimit(const Args& args, CallContext&) {
  Json out = Json::object();
  out["limit"] = args.integer("limit");
  if (auto keep = args.optionalNonNegative("keep")) out["keep"] = *keep;
  if (auto name = args.optionalString("name")) out["name"] = *name;
  return out;
}

// CommandFailure is reported with its text verbatim and rejectedByBridge false.
Json failing(const Args&, CallContext&) {
  throw CommandFailure("تعذّر فتح قاعدة البيانات");
}
// Any other exception still becomes a failed outcome, not a bridge rejection, and its what() text
// appears in the error.
Json crashing(const Args&, CallContext&) {
  throw std::out_of_range("index 7");
}

// A slow command that only finishes once a later line has released it.
std::mutex gate;
// gate, gateOpened and released are process-wide, so a test using them must reset released first.
std::condition_variable gateOpened;
bool released = false;

// Emits an event before blocking, which gives the stdio test its event line. The 10-second bound
// returns false on timeout instead of hanging the suite.
Json waitForRelease(const Args&, CallContext& context) {
  context.emit("waiting", Json{{"step", 1}});
  std::unique_lock lock(gate);
  bool ok = gateOpened.wait_for(lock, std::chrono::seconds(10), [] { return released; });
  return ok;
}

// The flag is set under the lock and the notify happens after unlocking. The predicate wait cannot
// miss the release even if it comes first.
Json release(const Args&, CallContext&) {
  {
    std::lock_guard lock(gate);
    released = true;
  }
  gateOpened.notify_all();
  return true;
}

Json quick(const Args&, CallContext&) {
  return true;
}

// The fourth field is true for quick and wait_for_release, the commands the stdio tests rely on
// running concurrently.
constexpr CommandInfo kTestTable[] = {
    {"quick", "none", "boolean", true, &quick},
    {"echo_limit", "limit, keep?, name?", "object", false, &echoLimit},
    {"failing", "none", "never", false, &failing},
    {"crashing", "none", "never", false, &crashing},
    {"wait_for_release", "none", "boolean", true, &waitForRelease},
    {"release", "none", "boolean", false, &release},
};

// Each call gets a fresh Dispatcher and context. The args text must parse, because the optional is
// dereferenced without a check.
Outcome call(const char* name, const char* argsJson) {
  Dispatcher dispatcher(kTestTable);
  CallContext context;
  return dispatcher.invoke(name, *parseJson(argsJson), context);
}

TEST(Dispatcher, ArgumentDecodingRules) {
  struct Case {
    const char* command;
    const char* args;
    bool ok;
    const char* error;  // exact text when refused
  };
  // Edge rules: i64 minimum is accepted; floats are refused even when integral (5.0); u64 maximum
  // overflows i64; keep is unsigned, so -1 is refused; a top-level array is refused.
  const Case cases[] = {
      {"echo_limit", R"({"limit": 5})", true, ""},
      {"echo_limit", R"({"limit": -9223372036854775808, "keep": null, "name": null})", true, ""},
      {"echo_limit", R"({})", false, "command echo_limit missing required key limit"},
      {"echo_limit", R"({"limit": 2.5})", false,
       "invalid args `limit` for command `echo_limit`: invalid type: floating point `2.5`, "
       "expected i64"},
      {"echo_limit", R"({"limit": "5"})", false,
       "invalid args `limit` for command `echo_limit`: invalid type: string \"5\", expected i64"},
      {"echo_limit", R"({"limit": 5.0})", false,
       "invalid args `limit` for command `echo_limit`: invalid type: floating point `5.0`, "
       "expected i64"},
      {"echo_limit", R"({"limit": 18446744073709551615})", false,
       "invalid args `limit` for command `echo_limit`: invalid value: integer "
       "`18446744073709551615`, expected i64"},
      {"echo_limit", R"({"limit": 1, "keep": -1})", false,
       "invalid args `keep` for command `echo_limit`: invalid value: integer `-1`, expected u64"},
      {"echo_limit", R"({"limit": 1, "keep": "5"})", false,
       "invalid args `keep` for command `echo_limit`: invalid type: string \"5\", expected u64"},
      {"echo_limit", R"({"limit": 1, "name": true})", false,
       "invalid args `name` for command `echo_limit`: invalid type: boolean `true`, expected a "
       "string"},
      {"echo_limit", R"([1])", false,
       "invalid args for command `echo_limit`: invalid type: sequence, expected a map"},
      {"no_such_command", R"({})", false, "command no_such_command not found"},
  };
  // Only refused cases check rejectedByBridge and the exact error text.
  for (const auto& c : cases) {
    Outcome o = call(c.command, c.args);
    EXPECT_EQ(o.ok, c.ok) << c.args;
    if (!c.ok) {
      EXPECT_TRUE(o.rejectedByBridge) << c.args;
      EXPECT_EQ(o.error, c.error);
    }
  }
  EXPECT_EQ(call("echo_limit", R"({"limit": 1, "keep": 5})").value["keep"], 5);
}

TEST(Dispatcher, CommandFailuresAndInternalFaultsAreNotBridgeRejections) {
  Outcome failed = call("failing", "{}");
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(failed.rejectedByBridge);
  EXPECT_EQ(failed.error, "تعذّر فتح قاعدة البيانات");
  // "null" args reach a handler that takes none, so the failure comes from the thrown exception,
  // not decoding.
  Outcome crashed = call("crashing", "null");
  EXPECT_FALSE(crashed.ok);
  EXPECT_FALSE(crashed.rejectedByBridge);
  EXPECT_NE(crashed.error.find("index 7"), std::string::npos);
}

// Splits output into one JSON value per line; any unparseable line crashes the test through the
// dereference.
std::vector<Json> lines(const std::string& text) {
  std::vector<Json> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    out.push_back(*parseJson(line));
  return out;
}

TEST(StdioTransport, LaterLinesAreAnsweredWhileAnAsyncCommandRuns) {
  released = false;
  // Six answers are expected: the "waiting" event, plus one each for ids 1, "two", the non-JSON
  // line, 4 and 5. The blank line produces none.
  std::istringstream in(R"({"id": 1, "command": "wait_for_release", "args": {}})"
                        "\n"
                        "\n"
                        R"({"id": "two", "command": "release"})"
                        "\n"
                        "this is not json\n"
                        R"({"id": 4, "command": "echo_limit", "args": {"limit": "x"}})"
                        "\n"
                        R"({"id": 5, "command": "failing", "args": {}})"
                        "\n");
  std::ostringstream out;
  runStdioSession(in, out, Dispatcher(kTestTable));
  auto answers = lines(out.str());
  ASSERT_EQ(answers.size(), 6u) << out.str();
  std::map<std::string, Json> byId;
  for (const auto& a : answers) {
    if (a.contains("event")) {
      EXPECT_EQ(a["event"], "waiting");
      EXPECT_EQ(a["data"]["step"], 1);
      continue;
    }
    // Keys are the dumped id, so the number 1 is "1" and the string "two" is "\"two\"". A null id
    // is "null".
    std::string id = a["id"].dump();
    byId[id] = a;
  }
  // True only when the later line was answered while the first command still waited.
  EXPECT_EQ(byId["1"]["value"], true);
  EXPECT_EQ(byId["\"two\""]["ok"], true);
  // The non-JSON line has no readable id, so its refusal carries a null id.
  EXPECT_EQ(byId["null"]["rejectedByBridge"], true);
  EXPECT_EQ(byId["4"]["rejectedByBridge"], true);
  EXPECT_EQ(byId["5"]["ok"], false);
  EXPECT_EQ(byId["5"]["rejectedByBridge"], false);
}

// Hostile lines: nesting that would exhaust the stack when the request is copied, and a line
// longer than the cap. Each is refused and the conversation goes on.
TEST(StdioTransport, DeepAndOversizedLinesAreRefusedAndTheSessionLasts) {
  // deepId has 200,000 '[' but about 400 KB in total, so it stays under the 1 MiB cap and is
  // refused for nesting alone.
  const std::string deepId = R"({"id":)" + std::string(200'000, '[') + std::string(200'000, ']') +
                             R"(,"command":"quick"})";
  const std::string deepArgs = R"({"id":2,"command":"echo_limit","args":{"limit":)" +
                               std::string(5'000, '[') + std::string(5'000, ']') + "}}";
  const std::string longLine =
      R"({"id":3,"command":"quick","args":{"pad":")" + std::string(1'100'000, 'x') + R"("}})";
  std::istringstream in(deepId + "\n" + deepArgs + "\n" + longLine + "\n" +
                        R"({"id":4,"command":"quick"})" + "\n");
  std::ostringstream out;
  // 1u << 20 is 1,048,576, the figure in the expected error. longLine is about 1.1 MB, so only it
  // trips the length cap.
  runStdioSession(in, out, Dispatcher(kTestTable), 1u << 20);
  auto answers = lines(out.str());
  ASSERT_EQ(answers.size(), 4u) << out.str().substr(0, 2'000);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(answers[i]["ok"], false);
    EXPECT_EQ(answers[i]["rejectedByBridge"], true);
    // All three are refused before an id is taken, so each answer's id is null.
    EXPECT_TRUE(answers[i]["id"].is_null());
  }
  EXPECT_NE(answers[0]["error"].get<std::string>().find("nesting deeper than 1024 levels"),
            std::string::npos);
  EXPECT_NE(answers[2]["error"].get<std::string>().find("longer than 1048576 bytes"),
            std::string::npos);
  EXPECT_EQ(answers[3]["id"], 4);
  EXPECT_EQ(answers[3]["value"], true);
}

// A request is read as it arrives: nesting past the limit is refused at its byte, a line over the
// cap is refused as too long whatever else is wrong with it, and blank lines are passed over.
TEST(StdioTransport, RefusalsAreDecidedAsTheLineIsRead) {
  struct Case {
    std::string line;
    std::string error;  // empty: no answer at all
  };
  // With the opening brace at depth 1, the 1024th '[' is the 1030th byte and brings the depth to
  // 1025. That matches the first case's expected text.
  const std::string deep = R"({"id":)" + std::string(1025, '[');
  const Case cases[] = {
      {deep + std::string(1025, ']') + "}",
       "invalid request line: nesting deeper than 1024 levels at byte 1030"},
      {deep + std::string(70'000, ' '), "invalid request line: longer than 65536 bytes"},
      {"{\"id\":" + std::string(70'000, ' '), "invalid request line: longer than 65536 bytes"},
      {"{\"id\": 1} trailing", ""},  // worded by the reader below
      {std::string(10'000, ' ') + "\t\r", ""},
      {"\u00A0\u2028 ", ""},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.line + "\n" + R"({"id":9,"command":"quick"})" + "\n");
    std::ostringstream out;
    runStdioSession(in, out, Dispatcher(kTestTable), 65'536);
    auto answers = lines(out.str());
    // The "trailing" case is refused with the JSON reader's own wording. Whitespace-only lines,
    // including the NBSP/U+2028 one, must produce no answer.
    const bool refused = !c.error.empty() || c.line.find("trailing") != std::string::npos;
    ASSERT_EQ(answers.size(), refused ? 2u : 1u) << c.line.substr(0, 40);
    EXPECT_EQ(answers.back()["id"], 9);
    if (!refused) continue;
    EXPECT_EQ(answers[0]["rejectedByBridge"], true);
    const std::string error = answers[0]["error"].get<std::string>();
    if (!c.error.empty()) {
      EXPECT_EQ(error, c.error);
    } else {
      std::string reader;
      // Takes the expected text from parseJson's error output, so the test follows the reader's
      // wording.
      parseJson(c.line, &reader);
      EXPECT_EQ(error, "invalid request line: " + reader);
    }
  }
}

// Lines are read in blocks: lines ending just before, at and after a block's end arrive whole.
TEST(StdioTransport, LinesAroundTheReadingBlockArriveWhole) {
  std::string text;
  std::vector<std::size_t> lengths;
  // Lengths sit just below, at and just above 65,536 and 131,072. The 10 is shorter than head plus
  // tail, so it stays unpadded and its real length is recorded.
  for (std::size_t length : {65'534u, 65'535u, 65'536u, 65'537u, 131'071u, 131'072u, 10u}) {
    const std::string head = R"({"id":)" + std::to_string(length) + R"(,"command":"echo_limit",)";
    const std::string tail = R"("args":{"limit":1,"name":""}})";
    std::string line = head + tail;
    // Padding goes between two members as spaces, which keeps the line valid JSON at exactly
    // `length` bytes.
    if (line.size() < length) line.insert(head.size(), std::string(length - line.size(), ' '));
    text += line + "\n";
    lengths.push_back(line.size());
  }
  // The whitespace line yields no answer, and the unterminated final line must still be answered,
  // giving lengths.size() + 1 answers.
  std::istringstream in(text + "   \n" + R"({"id":"last","command":"quick"})");  // no final newline
  std::ostringstream out;
  runStdioSession(in, out, Dispatcher(kTestTable));
  auto answers = lines(out.str());
  ASSERT_EQ(answers.size(), lengths.size() + 1) << out.str().substr(0, 500);
  for (const auto& a : answers)
    EXPECT_EQ(a["ok"], true) << a.dump();
  EXPECT_EQ(answers.back()["id"], "last");
}

// Every asynchronous call used to keep its own thread until the end of input, and the process
// aborted once the system would make no more.
TEST(StdioTransport, ManyAsynchronousCallsShareABoundedPool) {
  constexpr int kCalls = 40'000;
  std::string text;
  for (int i = 0; i < kCalls; ++i)
    text += R"({"id":)" + std::to_string(i) + R"(,"command":"quick"})" + "\n";
  std::istringstream in(text);
  std::ostringstream out;
  runStdioSession(in, out, Dispatcher(kTestTable));
  auto answers = lines(out.str());
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(kCalls));
  // Together with the size check, a full count of distinct ids means each of the 40,000 calls was
  // answered exactly once.
  std::vector<bool> seen(kCalls);
  for (const auto& a : answers) {
    ASSERT_EQ(a["value"], true);
    seen[a["id"].get<int>()] = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kCalls);
}

TEST(WorkerPool, RunsEveryTaskOnAtMostItsThreads) {
  std::atomic<int> done = 0;
  std::size_t threads = 0;
  {
    // Leaving this scope destroys the pool. Per the comment below, that waits for the queue, so
    // done is final when read.
    WorkerPool pool(4);
    for (int i = 0; i < 1'000; ++i)
      pool.submit([&done] {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        ++done;
      });
    // Read while the pool is alive. Any count from 1 to 4 passes.
    threads = pool.threadCount();
  }  // waits for the queue
  EXPECT_EQ(done, 1'000);
  EXPECT_GE(threads, 1u);
  EXPECT_LE(threads, 4u);
}

TEST(Cli, InvokeExitStatuses) {
  // runCli starts the real executable. Success means exit 0 and JSON on stdout.
  auto ok = test::runCli({"invoke", "app_info"});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  auto info = parseJson(ok.out);
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)["nameAr"], "قيمورة برو 2027");
  EXPECT_NE(ok.out.find("\n  \"name\""), std::string::npos);  // two-space indentation

  // "-" makes the args come from stdin. The body parses, but it is an array, so validation reports
  // a reason while the command itself succeeds.
  auto fromStdin = test::runCli({"invoke", "validate_stored_result", "-"},
                                R"({"body": "[]", "schemaVersion": 1})");
  EXPECT_EQ(fromStdin.exitCode, 0);
  EXPECT_EQ((*parseJson(fromStdin.out))["reason"]["en"],
            "The stored body is not an object at its top level");

  // Every refusal must exit with status 2, write to stderr and leave stdout empty. The cases are:
  // unknown command, wrong body type, missing schemaVersion, bad JSON, missing command and unknown
  // subcommand.
  const std::vector<std::vector<std::string>> refused = {
      {"invoke", "no_such_command", "{}"},
      {"invoke", "validate_stored_result", "{\"body\": 1, \"schemaVersion\": 1}"},
      {"invoke", "validate_stored_result", "{\"body\": \"{}\"}"},
      {"invoke", "app_info", "{not json"},
      {"invoke"},
      {"frobnicate"},
  };
  for (const auto& args : refused) {
    auto r = test::runCli(args);
    EXPECT_EQ(r.exitCode, 2) << args.back();
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(Cli, StdioKeepsOneConversation) {
  // Both lines go to the same process. The second omits args and is still answered with an array.
  auto r = test::runCli({"invoke", "--stdio"}, R"({"id":1,"command":"app_info","args":{}})"
                                               "\n"
                                               R"({"id":2,"command":"list_commands"})"
                                               "\n");
  EXPECT_EQ(r.exitCode, 0);
  auto answers = lines(r.out);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1]["id"], 2);
  EXPECT_TRUE(answers[1]["value"].is_array());
}

}  // namespace
}  // namespace qaymora::bridge
