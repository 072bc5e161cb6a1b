// The history subcommands of the real program on a real database: each happy path, unknown and
// malformed ids, an empty history; and a bundle file past the text limit restored from its path,
// also when the restore is killed at several moments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "common/json.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qaymora::storage {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;

// Each test gets its own temporary folder, and every run of the program gets an environment that
// points data, cache and home into it, so histories never leak between tests.
class HistoryCliTest : public ::testing::Test {
 protected:
  test::TempDir tmp;
  std::vector<std::string> env;

  void SetUp() override {
    // An empty LC_ALL and LC_MESSAGES leave LANG in charge under POSIX locale rules, so the host's
    // locale cannot change the wording the tests match unless a run passes --lang.
    env = {"XDG_DATA_HOME=" + (tmp / "data").string(),
           "XDG_CACHE_HOME=" + (tmp / "cache").string(),
           "HOME=" + (tmp / "home").string(),
           "LANG=C.UTF-8",
           "LC_ALL=",
           "LC_MESSAGES="};
  }
  // The database file the helpers below open directly: storedBodies and databaseCheck read it and
  // updateBody writes it.
  fs::path historyDb() const { return tmp / "data" / "com.tarnixsoft.qaymorapro" / "qaymora.db"; }
  // Runs the real program with the fixture's environment and feeds `input` to its standard input,
  // which is where the restore confirmations are typed.
  ProcessResult cli(const std::vector<std::string>& args, const std::string& input = "") {
    return test::runCli(args, input, env);
  }
  // id → result_json of every stored row, read straight from the file.
  std::map<std::string, std::string> storedBodies() {
    // When the open fails, for example before any database exists, the map comes back empty
    // instead of failing the test.
    std::map<std::string, std::string> out;
    sqlite3* db = nullptr;
    // Read-write, as the program's next start opens it: a process killed inside its transaction
    // leaves a hot journal that only a writer may roll back.
    if (sqlite3_open_v2(historyDb().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return out;
    }
    // Waits up to 5 seconds for a lock held by another connection, rather than failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* rows = nullptr;
    // The map is keyed by id, so comparing two snapshots ignores row order.
    sqlite3_prepare_v2(db, "SELECT id, result_json FROM audits", -1, &rows, nullptr);
    while (sqlite3_step(rows) == SQLITE_ROW) {
      out[reinterpret_cast<const char*>(sqlite3_column_text(rows, 0))] =
          reinterpret_cast<const char*>(sqlite3_column_text(rows, 1));
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    return out;
  }
  std::string databaseCheck() {
    sqlite3* db = nullptr;
    sqlite3_open_v2(historyDb().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
    std::string out = sqlite3_step(check) == SQLITE_ROW
                          ? reinterpret_cast<const char*>(sqlite3_column_text(check, 0))
                          : "no answer";
    sqlite3_finalize(check);
    sqlite3_close(db);
    return out;
  }
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Before any audit both the list and the backup exit 0 and only report that there is nothing; the
// two audits below then give the list, show, delete, backup and restore something to work on.
TEST_F(HistoryCliTest, EachSubcommandOnAnEmptyAndAFilledHistory) {
  ProcessResult r = cli({"history"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "No saved results yet\n");
  r = cli({"backup"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Nothing to back up")) << r.out;

  // Two real results of the embedded sample site (offline).
  for (int i = 0; i < 2; ++i) {
    r = cli({"audit", "demo.qaymora.test"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  r = cli({"history", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The first item is taken as the newest; the next check requires that.
  const Json items = *parseJson(r.out);
  ASSERT_EQ(items.size(), 2u);
  const std::string id = items[0]["id"];
  // savedAt values are compared as strings, so the first item must carry the later timestamp text.
  EXPECT_GT(items[0]["savedAt"].get<std::string>(), items[1]["savedAt"].get<std::string>());

  // The domain filter is given in mixed case and must still match. --limit 1 must show just the
  // newest id and report that it shows one of the two.
  r = cli({"history", "--domain", "DEMO.Qaymora.test", "--limit", "1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, id)) << r.out;
  EXPECT_TRUE(contains(r.out, "1 of 2")) << r.out;
  r = cli({"history", "--domain", "other.example"});
  EXPECT_EQ(r.out, "No saved results for other.example\n");
  // The Arabic list is checked by one of its column words only.
  r = cli({"history", "--lang", "ar"});
  EXPECT_TRUE(contains(r.out, "المعرّف")) << r.out;

  r = cli({"show", id});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "https://demo.qaymora.test/")) << r.out;
  // With --output the SARIF report goes to the file and stdout stays empty.
  r = cli({"show", id, "--format", "sarif", "--output", (tmp / "r.sarif").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ((*parseJson(test::readFile(tmp / "r.sarif")))["version"], "2.1.0");
  r = cli({"show", id, "--format", "json", "--lang", "ar"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(parseJson(r.out).has_value());

  // Each refused call with the status it must give: 3 for a well-formed id that is not stored, 2
  // for bad usage. Bad usage here means a malformed id, SQL-looking text, the real id cut to 35
  // characters, a missing argument, an unknown format, a zero limit or a stray argument.
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::string unknown = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const Case cases[] = {
      {{"show", unknown}, 3},
      {{"delete", unknown}, 3},
      {{"show", "not-an-id"}, 2},
      {{"delete", "' OR 1=1 --"}, 2},
      {{"show", id.substr(0, 35)}, 2},
      {{"show"}, 2},
      {{"show", id, "--format", "pdf"}, 2},
      {{"history", "--limit", "0"}, 2},
      {{"history", "extra"}, 2},
      {{"restore"}, 2},
  };
  for (const auto& c : cases) {
    r = cli(c.args);
    // The message names the subcommand and first argument, so the failing row can be identified.
    EXPECT_EQ(r.exitCode, c.status)
        << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "") << ": " << r.err;
  }
  EXPECT_EQ(storedBodies().size(), 2u) << "refused calls change nothing";

  r = cli({"backup"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string prefix = "Backup written: ";
  ASSERT_TRUE(r.out.starts_with(prefix)) << r.out;
  // The path is the text after the prefix minus the trailing newline, hence the extra -1; "Backup
  // written: /t/b.json\n" gives "/t/b.json".
  const fs::path written = r.out.substr(prefix.size(), r.out.size() - prefix.size() - 1);
  EXPECT_TRUE(fs::is_regular_file(written)) << written;
  // Restored from a copy kept elsewhere: a restore's safety copy taken in the same second as
  // the backup is named like it and takes its place.
  const fs::path backup = tmp / "kept-backup.json";
  fs::copy_file(written, backup);

  r = cli({"delete", id});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // A second delete of the same id, and a show after it, both give 3 because the row is gone.
  EXPECT_EQ(cli({"delete", id}).exitCode, 3);
  EXPECT_EQ(cli({"show", id}).exitCode, 3);

  // The confirmation word of either language, as the screen compares it; anything else
  // restores nothing.
  const auto before = storedBodies();
  // Empty input, which is end of file, "yes" and a cut-off word are each refused with exit 1. The
  // bundle's count is still printed first, and the stored rows must equal the snapshot every time.
  for (const std::string typed : {"", "yes\n", "restor\n"}) {
    r = cli({"restore", backup.string()}, typed);
    EXPECT_EQ(r.exitCode, 1) << typed;
    EXPECT_TRUE(contains(r.out, "Results in the bundle: 2")) << r.out;
    EXPECT_EQ(storedBodies(), before);
  }
  // The English word padded with spaces and the Arabic word are both accepted. Each restore leaves
  // exactly the bundle's 2 rows, so the deleted id can be shown again afterwards.
  for (const std::string typed : {"  RESTORE \n", "استعادة\n"}) {
    r = cli({"restore", backup.string()}, typed);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(storedBodies().size(), 2u);
  }
  EXPECT_EQ(cli({"show", id}).exitCode, 0);
  // A bundle path that does not exist fails with exit 1 and the refusal message on stderr.
  r = cli({"restore", (tmp / "missing.json").string(), "--yes"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "The bundle was refused")) << r.err;
}

TEST_F(HistoryCliTest, ABundlePastTheTextLimitRestoresWholeOrNotAtAll) {
  ASSERT_EQ(cli({"invoke", "storage_info"}).exitCode, 0);
  // Rows already there, which a restore replaces.
  std::map<std::string, std::string> old;
  // Five small records go in through the program's own save command. `old` maps each id to its
  // exact stored text, which is what storedBodies must read while no restore has taken effect.
  for (int i = 0; i < 5; ++i) {
    Json record{{"id", "old-" + std::to_string(i)},
                {"savedAt", "2025-01-01T00:00:00Z"},
                {"requestedUrl", "https://old.example/"},
                {"finalUrl", "https://old.example/"},
                {"domain", "old.example"},
                {"schemaVersion", 1},
                {"engineVersion", "1.0.0"},
                {"coveragePercent", 50},
                {"totalChecks", 2},
                {"passedChecks", 1},
                {"resultJson", R"({"old":true})"}};
    ASSERT_EQ(cli({"invoke", "save_audit_record", dumpJson(Json{{"record", record}})}).exitCode, 0);
    old[record["id"]] = R"({"old":true})";
  }
  // About 70 MiB: 460 results of 150 KB, written as a bundle (members sorted, pretty).
  std::map<std::string, std::string> expected;
  const fs::path file = tmp / "big.json";
  {
    // The text is built by hand, one item at a time, with every object's members in alphabetical
    // order, the top-level ones included, and pretty-printed the way a bundle is written.
    std::string text = "{\n  \"app\": \"qaymora-pro\",\n  \"auditCount\": 460,\n  \"audits\": [";
    for (int i = 0; i < 460; ++i) {
      SortedJson item{{"coveragePercent", 87.5},
                      {"domain", "site" + std::to_string(i % 7) + ".example"},
                      {"engineVersion", "1.0.0"},
                      {"finalUrl", "https://site.example/"},
                      {"grade", "B"},
                      {"id", "big-" + std::to_string(i)},
                      {"passedChecks", 60},
                      {"requestedUrl", "https://site.example/"},
                      {"resultBytes", 0},
                      {"savedAt", "2026-01-01T00:00:00Z"},
                      {"schemaVersion", 1},
                      {"score", 81.0},
                      {"totalChecks", 72}};
      // The pad letter cycles a..z, so neighbouring results differ. The nested object and array
      // check that structure survives, not just a flat string.
      item["result"] = SortedJson{{"n", i},
                                  {"pad", std::string(150000, static_cast<char>('a' + i % 26))},
                                  {"nested", {{"z", 1.25}, {"a", {1, 2, 3}}}}};
      // `expected` holds the compact dump of each result, the form the restore must store.
      expected[item["id"]] = item["result"].dump();
      text += i ? ",\n" : "\n";
      text += item.dump(2);
    }
    text +=
        "\n  ],\n  \"bundleVersion\": 1,\n  \"exportedAt\": \"2026-02-01T00:00:00Z\",\n"
        "  \"schemaVersion\": 1,\n  \"settings\": {\"crawl_max_pages\": \"80\"}\n}";
    test::writeFile(file, text);
  }
  // 67108864 bytes is 64 MiB. The pads alone give 460 × 150000 = 69,000,000 bytes, so the file is
  // over it before any other member is counted.
  ASSERT_GT(fs::file_size(file), 67108864u);

  // The preview reads the file from its path: 460 incoming, 5 current, and five sample domains out
  // of the seven distinct ones (i % 7) in the bundle.
  ProcessResult r = cli({"invoke", "preview_import_file", dumpJson(Json{{"path", file}})});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Json preview = *parseJson(r.out);
  EXPECT_EQ(preview["incomingAudits"], 460);
  EXPECT_EQ(preview["currentAudits"], 5);
  EXPECT_EQ(preview["sampleDomains"].size(), 5u);

  // Killed at several moments of the restore: the old rows or all the new ones, never a mix.
  int killedInside = 0;
  // Each round starts a confirmed restore with no input and kills it after a longer delay. The
  // rows must then be exactly `old` or exactly `expected`, and the file must pass integrity_check.
  for (int delayMs : {30, 120, 250, 400, 600, 900}) {
    test::Child child =
        test::startProcess({QAYMORA_CLI_PATH, "restore", file.string(), "--yes"}, "/dev/null", env);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    kill(child.pid, SIGKILL);
    // Only a status of 128 + SIGKILL counts as a kill that landed before the process exited.
    if (test::waitProcess(child) == 128 + SIGKILL) ++killedInside;
    const auto now = storedBodies();
    EXPECT_TRUE(now == old || now == expected) << delayMs << " ms: " << now.size() << " rows";
    EXPECT_EQ(databaseCheck(), "ok");
    if (now == expected) break;  // restored before the kill: nothing more to interrupt
  }
  // At least one delay must have hit a running restore; otherwise the loop showed nothing about
  // partial writes.
  EXPECT_GT(killedInside, 0);

  r = cli({"restore", file.string(), "--yes"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Results restored: 460")) << r.out;
  // Bodies equal as JSON values: each stored as the compact text of the bundle's value.
  EXPECT_EQ(storedBodies(), expected);
  // The restore also applies the bundle's settings, and the value comes back as the JSON string
  // "80".
  r = cli({"invoke", "get_setting_value", R"({"key": "crawl_max_pages"})"});
  EXPECT_EQ(r.out, "\"80\"\n");

  // Truncated, or with a count that disagrees: refused, and the history is as it was.
  const std::string text = test::readFile(file);
  // Dropping the last 100 bytes cuts into the closing members, so the JSON is left unclosed.
  test::writeFile(tmp / "truncated.json", text.substr(0, text.size() - 100));
  std::string miscounted = text;
  // 17 is the length of "\"auditCount\": 460"; only the declared count changes, while the 460
  // items stay.
  miscounted.replace(miscounted.find("\"auditCount\": 460"), 17, "\"auditCount\": 461");
  test::writeFile(tmp / "miscounted.json", miscounted);
  // Both bundles must be refused, leaving the 460 rows restored above untouched.
  for (const char* name : {"truncated.json", "miscounted.json"}) {
    r = cli({"restore", (tmp / name).string(), "--yes"});
    EXPECT_EQ(r.exitCode, 1) << name;
    EXPECT_TRUE(contains(r.err, "The bundle was refused")) << r.err;
    EXPECT_EQ(storedBodies(), expected) << name;
  }
  // `r` is the last round's result, the miscounted bundle, whose message quotes both the declared
  // count and the real one.
  EXPECT_TRUE(contains(r.err, "الحزمة تُعلن 461 نتيجة وتحمل 460")) << r.err;
}

}  // namespace
}  // namespace qaymora::storage

namespace qaymora::storage {
namespace {

// Writes one value into the database file, as another program or an edited bundle would.
void updateBody(const std::filesystem::path& db, const std::string& id, const std::string& body) {
  sqlite3* handle = nullptr;
  // sqlite3_open creates the file if it is missing. A failed ASSERT in this void helper returns
  // only from the helper, not from the test.
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  sqlite3_stmt* update = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(handle, "UPDATE audits SET result_json = ?1 WHERE id = ?2", -1,
                               &update, nullptr),
            SQLITE_OK);
  // SQLITE_TRANSIENT makes SQLite copy the text before the call returns.
  sqlite3_bind_text(update, 1, body.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(update, 2, id.c_str(), -1, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
  sqlite3_finalize(update);
  sqlite3_close(handle);
}

// The Markdown text without its fenced code blocks and code spans: what a renderer would read
// as markup.
std::string outsideCode(const std::string& text) {
  std::string prose;
  // `fenced` flips at each line that starts with ```, so fenced lines and the fence lines
  // themselves are dropped. An unclosed fence drops everything after it.
  bool fenced = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("```", 0) == 0) {
      fenced = !fenced;
      continue;
    }
    if (!fenced) prose += line + "\n";
  }
  std::string out;
  // Second pass: removes inline code spans from the remaining prose.
  for (std::size_t i = 0; i < prose.size();) {
    if (prose[i] != '`') {
      out += prose[i++];
      continue;
    }
    // `prose` always ends in a newline, so a run of backticks is always followed by another
    // character and `run` stays finite.
    std::size_t run = prose.find_first_not_of('`', i) - i;
    // The span ends at the next run of exactly as many backticks.
    std::size_t close = i + run;
    for (;;) {
      close = prose.find(std::string(run, '`'), close);
      if (close == std::string::npos) break;
      const std::size_t end = prose.find_first_not_of('`', close);
      // A candidate closes the span only if its whole run is the same length. For "`a``b`" with
      // run 1, the "``" at 2 is skipped and the "`" at 5 closes, so i becomes 6 and the whole span
      // is dropped.
      if ((end == std::string::npos ? prose.size() : end) - close == run) break;
      close = end;
    }
    // With no matching close, the backticks stay as literal text and scanning resumes after them.
    if (close == std::string::npos) {
      out += prose.substr(i, run);
      i += run;
    } else {
      i = close + run;
    }
  }
  return out;
}

// The one stored result is edited directly in the file to carry terminal control sequences, a
// right-to-left override and HTML. Every output format in both languages must then come out
// without the control bytes, with the HTML kept inside code in the Markdown-based formats.
TEST_F(HistoryCliTest, AHostileStoredResultIsShownCleanInEveryFormat) {
  ProcessResult r = cli({"audit", "demo.qaymora.test"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = cli({"history", "--json"});
  const std::string id = (*parseJson(r.out))[0]["id"];
  Json body = *parseJson(storedBodies()[id]);

  const std::string hostile = "\x1b]0;owned\x07\x1b[2J\u202Etxt.exe";
  const std::string markup = "<script>alert(1)</script> <img\nsrc=x onerror=alert(2)>";
  // Assumes the sample audit's first pillar has at least one finding; evidence is edited only when
  // present.
  Json& finding = body["pillars"][0]["findings"][0];
  finding["title"]["en"] = hostile + markup;
  finding["title"]["ar"] = hostile + markup;
  finding["description"]["en"] = markup + hostile;
  if (!finding["evidence"].empty()) finding["evidence"][0]["value"] = hostile + markup;
  body["engineVersion"] = "<img src=x onerror=alert(3)>" + hostile;
  body["auditedAt"] = "<script>alert(4)</script>" + hostile;
  // Written into the database behind the program's back, so only the show path stands between the
  // text and the output.
  updateBody(historyDb(), id, dumpJson(body));

  // 6 formats × 2 languages = 12 runs. None may contain ESC, BEL or U+202E.
  for (const std::string format : {"text", "markdown", "html", "json", "sarif", "agents"}) {
    for (const std::string lang : {"en", "ar"}) {
      r = cli({"show", id, "--format", format, "--lang", lang});
      EXPECT_EQ(r.exitCode, 0) << format << ": " << r.err;
      EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << format;
      EXPECT_EQ(r.out.find('\x07'), std::string::npos) << format;
      EXPECT_EQ(r.out.find("\u202E"), std::string::npos) << format;
      if (format == "markdown" || format == "agents") {
        // The tags may remain inside code, where a renderer shows them as text.
        const std::string prose = outsideCode(r.out);
        EXPECT_EQ(prose.find("<script"), std::string::npos) << format << "\n" << prose;
        EXPECT_EQ(prose.find("<img"), std::string::npos) << format << "\n" << prose;
      }
    }
  }
  // The list shows the summary columns cleaned too.
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(historyDb().c_str(), &handle), SQLITE_OK);
  // char(27) is ESC and char(8238) is U+202E. Every row's domain column gets both, so the list
  // view is checked as well as show.
  sqlite3_exec(handle, "UPDATE audits SET domain = 'x' || char(27) || '[2J' || char(8238) || 'y'",
               nullptr, nullptr, nullptr);
  sqlite3_close(handle);
  r = cli({"history"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\u202E"), std::string::npos) << r.out;
}

// A rescue backup of one readable result must report 1 result rescued and 0 unreadable rows, and
// the Arabic run must report the same count.
TEST_F(HistoryCliTest, BackupRescueNamesWhatItSaved) {
  ProcessResult r = cli({"audit", "demo.qaymora.test"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = cli({"backup", "--rescue"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Rescue bundle written: ")) << r.out;
  EXPECT_TRUE(contains(r.out, "Results rescued: 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Rows that could not be read: 0\n")) << r.out;
  r = cli({"backup", "--rescue", "--lang", "ar"});
  EXPECT_TRUE(contains(r.out, "نتائج أُنقذت: 1")) << r.out;
}

}  // namespace
}  // namespace qaymora::storage
