// The storage commands through the real command-line program and a real database file:
// processes racing each other, an import killed halfway, the portable flag beside a copied
// executable, help and links handed to a recording xdg-open, and the limits at the edge.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "common/json.hpp"
#include "storage/database.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qaymora::storage {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;

// A fresh temporary folder for each test, with an environment that confines the program's data,
// cache and home to that folder. The stubs folder goes first on the search path, so a script
// placed there shadows the system tool of the same name.
class CliStorageTest : public ::testing::Test {
 protected:
  // Every path the tests create, read or check derives from this folder.
  test::TempDir tmp;
  // KEY=VALUE strings handed to every child process the tests start.
  std::vector<std::string> env;

  void SetUp() override {
    // The folder must exist before recordingStub or a test writes scripts into it.
    fs::create_directories(tmp / "stubs");
    const char* path = std::getenv("PATH");
    // Stubs come first, so a stub named xdg-open is found before any installed one. If PATH is
    // unset, the fallback /usr/bin:/bin keeps sh, mv and bash reachable.
    env = {"XDG_DATA_HOME=" + (tmp / "data").string(), "XDG_CACHE_HOME=" + (tmp / "cache").string(),
           "HOME=" + (tmp / "home").string(),
           "PATH=" + (tmp / "stubs").string() + ":" + (path ? path : "/usr/bin:/bin")};
  }
  // The installed-mode data folder under XDG_DATA_HOME. The portable test expects the program to
  // report exactly this path.
  fs::path dataDir() const { return tmp / "data" / "com.tarnixsoft.qaymorapro"; }
  // The database file that integrityCheck reads and that some tests edit directly with sqlite3.
  fs::path dbPath() const { return dataDir() / "qaymora.db"; }

  // Runs one command with its JSON arguments and returns the result unchecked. The refusal tests
  // use this to inspect exit codes and error text.
  ProcessResult invoke(const std::string& command, const std::string& args = "{}") {
    return test::runCli({"invoke", command, args}, "", env);
  }
  // For commands expected to succeed. A non-zero exit is recorded as a failure but the test
  // continues. Output that does not parse yields a null Json, so later comparisons fail instead of
  // dereferencing nothing.
  Json answer(const std::string& command, const std::string& args = "{}") {
    ProcessResult r = invoke(command, args);
    EXPECT_EQ(r.exitCode, 0) << command << ": " << r.err;
    auto parsed = parseJson(r.out);
    return parsed ? *parsed : Json();
  }
  // Fixed metadata under the given id. resultJson is a JSON text whose pad string has bodyBytes
  // copies of 'p'. With the default of 200 that text is 8 + 200 + 2 = 210 characters.
  static Json record(const std::string& id, std::size_t bodyBytes = 200) {
    Json r{{"id", id},
           {"savedAt", "2026-01-05T08:15:30.120Z"},
           {"requestedUrl", "https://example.com/"},
           {"finalUrl", "https://example.com/"},
           {"domain", "example.com"},
           {"schemaVersion", 1},
           {"engineVersion", "1.0.0"},
           {"score", 85},
           {"grade", "A"},
           {"coveragePercent", 100},
           {"totalChecks", 10},
           {"passedChecks", 8}};
    r["resultJson"] = R"({"pad":")" + std::string(bodyBytes, 'p') + "\"}";
    return r;
  }
  // The limit of 500 covers every test here, the largest of which stores 240 rows, so one page
  // holds the whole history. A set makes comparisons ignore order.
  std::set<std::string> storedIds() {
    Json page = answer("list_audits_page", R"({"limit": 500, "offset": 0})");
    std::set<std::string> ids;
    for (const auto& item : page["items"])
      ids.insert(item["id"].get<std::string>());
    return ids;
  }
  // The program started in the background is not waited for: poll for what the stub records.
  std::string waitForRecord(const fs::path& file) {
    // Up to 500 polls of 20 ms, about 10 seconds. After that the placeholder text makes the
    // comparison fail with a readable message.
    for (int i = 0; i < 500 && !fs::exists(file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fs::exists(file) ? test::readFile(file) : "<nothing recorded>";
  }
  void recordingStub(const std::string& name, const fs::path& record) {
    // The script writes each argument on its own line to a .part file, then renames it. The record
    // therefore appears only once complete, and waitForRecord never reads half of it.
    test::writeFile(tmp / "stubs" / name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() +
                                              ".part'\nmv '" + record.string() + ".part' '" +
                                              record.string() + "'\n");
    fs::permissions(tmp / "stubs" / name, fs::perms::owner_all);
  }
};

// "p" + 3 → "p3" (built by appending: GCC 12 warns falsely on operator+ here).
std::string numbered(std::string prefix, int n) {
  prefix += std::to_string(n);
  return prefix;
}

std::string integrityCheck(const fs::path& db) {
  sqlite3* handle = nullptr;
  sqlite3_open(db.c_str(), &handle);
  sqlite3_stmt* stmt = nullptr;
  std::string out;
  sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    out += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(handle);
  return out;
}

// Two --stdio processes each send 120 saves of 20000-byte bodies, each followed by a list request.
// Every answer must be ok, and all 240 rows must survive.
TEST_F(CliStorageTest, TwoProcessesSavingAndListingLoseNothing) {
  // Creates the database first, so the racing processes open an existing file.
  answer("storage_info");
  constexpr int kPerProcess = 120;
  auto conversation = [](const std::string& prefix) {
    std::string lines;
    for (int i = 0; i < kPerProcess; ++i) {
      // The saves use the integer i as request id and the lists use "l" + i, so no two requests in
      // one process share an id.
      Json save{{"id", i},
                {"command", "save_audit_record"},
                {"args", {{"record", record(numbered(prefix, i), 20000)}}}};
      Json list{{"id", numbered("l", i)},
                {"command", "list_audits_page"},
                {"args", {{"limit", 50}, {"offset", 0}}}};
      lines += dumpJson(save) + "\n" + dumpJson(list) + "\n";
    }
    return lines;
  };
  ProcessResult results[2];
  std::thread workers[2];
  for (int p = 0; p < 2; ++p) {
    // p is captured by value and each thread fills only its own results slot. The prefixes "p0-"
    // and "p1-" keep the two processes' record ids apart.
    workers[p] = std::thread([&, p] {
      results[p] = test::runCli({"invoke", "--stdio"}, conversation(numbered("p", p) + "-"), env);
    });
  }
  for (auto& w : workers)
    w.join();
  for (const auto& r : results) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    int answered = 0, failed = 0;
    std::size_t start = 0;
    // Splits the output at each newline and requires every line to parse. Text after the last
    // newline is not counted.
    for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
      auto line = parseJson(r.out.substr(start, end - start));
      ASSERT_TRUE(line);
      ++answered;
      if (!(*line)["ok"].get<bool>()) {
        ++failed;
        ADD_FAILURE() << dumpJson(*line);
      }
    }
    // One answer per request: 2 requests × 120 rounds = 240 lines.
    EXPECT_EQ(answered, 2 * kPerProcess);
    EXPECT_EQ(failed, 0);
  }
  EXPECT_EQ(answer("storage_info")["auditCount"], 2 * kPerProcess);
  EXPECT_EQ(integrityCheck(dbPath()), "ok");
}

// Twelve processes each save one 50000-byte record at the same moment. Each must exit 0, and all
// twelve rows must be stored.
TEST_F(CliStorageTest, ManyShortProcessesWritingAtOnce) {
  answer("storage_info");
  std::vector<std::thread> workers;
  // -1 marks a slot whose thread never stored an exit code.
  std::vector<int> codes(12, -1);
  for (int t = 0; t < 12; ++t) {
    workers.emplace_back([&, t] {
      codes[t] =
          invoke("save_audit_record", dumpJson(Json{{"record", record(numbered("s", t), 50000)}}))
              .exitCode;
    });
  }
  for (auto& w : workers)
    w.join();
  EXPECT_EQ(codes, std::vector<int>(12, 0));
  EXPECT_EQ(storedIds().size(), 12u);
}

TEST_F(CliStorageTest, AnImportKilledHalfwayLeavesOneOfTheTwoStates) {
  // The rows old0 to old19 form the state from before the import.
  for (int i = 0; i < 20; ++i)
    answer("save_audit_record", dumpJson(Json{{"record", record(numbered("old", i))}}));
  // A bundle of about 30 MB: long enough to be killed inside its transaction.
  SortedJson bundle{{"app", "qaymora-pro"},
                    {"bundleVersion", 1},
                    {"schemaVersion", 1},
                    {"exportedAt", "2026-02-01T00:00:00Z"}};
  // 150 items, each padded with 200000 'q' characters: 150 × 200000 = 30,000,000 bytes, the 30 MB
  // named above.
  bundle["audits"] = SortedJson::array();
  std::set<std::string> newIds;
  for (int i = 0; i < 150; ++i) {
    Json item = record(numbered("new", i));
    // Bundle items carry the result as a nested object instead of the resultJson text that save
    // uses.
    item.erase("resultJson");
    item["result"] = Json{{"pad", std::string(200000, 'q')}};
    item["resultBytes"] = 0;
    // A round trip through text turns the Json item into a SortedJson value.
    bundle["audits"].push_back(SortedJson::parse(dumpJson(item)));
    newIds.insert(numbered("new", i));
  }
  bundle["auditCount"] = 150;
  // The bundle is indented by 2 and wrapped as a string under "raw". The file then becomes
  // standard input for the "-" argument.
  test::writeFile(tmp / "args.json", dumpJson(Json{{"raw", dumpJson(bundle, 2)}}));

  const std::vector<std::string> argv{QAYMORA_CLI_PATH, "invoke", "import_all", "-"};
  // SQLite names its rollback journal after the database path with "-journal" appended.
  const fs::path journal = dbPath().string() + "-journal";
  // Records the ids, starts the import, waits as the callback says, then sends SIGKILL. Afterwards
  // the rows must be either all old or exactly the new set, never a mix, and the file must pass
  // the integrity check. Returns whether the child died by the signal, which it does not if it had
  // already finished.
  auto killedRun = [&](std::function<void()> waitBeforeKill) {
    const std::set<std::string> before = storedIds();
    test::Child child = test::startProcess(argv, (tmp / "args.json").string(), env);
    waitBeforeKill();
    kill(child.pid, SIGKILL);
    // A shell-style exit status for death by signal: 128 + 9 = 137.
    const bool killed = test::waitProcess(child) == 128 + SIGKILL;
    const std::set<std::string> after = storedIds();
    EXPECT_TRUE(after == before || after == newIds) << after.size() << " rows";
    EXPECT_EQ(integrityCheck(dbPath()), "ok");
    return killed;
  };
  // Killed while its transaction is open: the rollback journal exists exactly then.
  for (int run = 0; run < 3; ++run) {
    bool sawJournal = false;
    EXPECT_TRUE(killedRun([&] {
      // Polls up to 4000 × 2 ms, 8 seconds. sawJournal turns true on the first poll that finds the
      // journal.
      for (int i = 0; i < 4000 && !(sawJournal = fs::exists(journal)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }));
    EXPECT_TRUE(sawJournal);
    // A kill while the journal existed means no commit happened, so the new rows must not be
    // visible.
    EXPECT_FALSE(storedIds() == newIds) << "a transaction killed before its commit left rows";
  }
  // And at assorted moments, before, during or after the safety copy.
  for (int delay : {30, 250, 700, 1600}) {
    // Delays in milliseconds. The return value is ignored because the import may have ended before
    // the later kills. The all-or-nothing check inside killedRun still applies.
    killedRun([delay] { std::this_thread::sleep_for(std::chrono::milliseconds(delay)); });
  }
  // A last, uninterrupted import still completes.
  ProcessResult done =
      test::runCli({"invoke", "import_all", "-"}, test::readFile(tmp / "args.json"), env);
  // An uninterrupted import replaces the whole history: the stored ids equal the new set, and
  // every old row is gone.
  EXPECT_EQ(done.exitCode, 0) << done.err;
  EXPECT_EQ(storedIds(), newIds);
}

// A result saved while a restore waits must end in the restore's safety copy: the restore takes
// the write lock before it counts and copies, so it cannot copy a history that then changes.
TEST_F(CliStorageTest, ARestoreCopiesTheHistoryItReplacesWhateverIsSavedMeanwhile) {
  // The row that the empty bundle's restore must remove, and that its safety copy must keep.
  answer("save_audit_record", dumpJson(Json{{"record", record("before")}}));
  SortedJson bundle{{"app", "qaymora-pro"},
                    {"bundleVersion", 1},
                    {"schemaVersion", 1},
                    {"exportedAt", "2026-02-01T00:00:00Z"},
                    {"audits", SortedJson::array()},
                    {"auditCount", 0}};
  test::writeFile(tmp / "args.json", dumpJson(Json{{"raw", dumpJson(bundle)}}));

  // Another writer holds the lock and saves a result while the restore starts.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath().c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, so the restore started below has to wait for it.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Copies the row "before" under the id "meanwhile" by listing the columns positionally. This
  // relies on the audits table having exactly this column order.
  const std::string insert =
      "INSERT INTO audits SELECT 'meanwhile', saved_at, requested_url, final_url, domain, "
      "schema_version, engine_version, score, grade, coverage_percent, total_checks, "
      "passed_checks, result_bytes, result_json FROM audits WHERE id = 'before'";
  ASSERT_EQ(sqlite3_exec(other, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  const fs::path output = tmp / "import.out";
  test::Child child = test::startProcess({QAYMORA_CLI_PATH, "invoke", "import_all", "-"},
                                         (tmp / "args.json").string(), env);
  // 800 ms lets the restore start and block on the lock. The commit then adds "meanwhile" before
  // the restore can go on.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_EQ(test::waitProcess(child), 0);

  // The bundle holds no audits, so the restore leaves the history empty.
  EXPECT_TRUE(storedIds().empty());
  std::vector<fs::path> copies;
  // Exactly one safety copy is expected in Backups, and it must hold both ids.
  for (const auto& e : fs::directory_iterator(dataDir() / "Backups"))
    copies.push_back(e.path());
  ASSERT_EQ(copies.size(), 1u);
  const std::string copy = test::readFile(copies[0]);
  EXPECT_NE(copy.find("\"meanwhile\""), std::string::npos);
  EXPECT_NE(copy.find("\"before\""), std::string::npos);
}

// A data folder the user may not write: the history still lists, opens and exports, and a save
// fails saying why. Run as an unprivileged user when the tests run as root.
TEST_F(CliStorageTest, AReadOnlyDataFolderStillReadsAndRefusesWritesClearly) {
  // Stores "kept" while the folder can still be written.
  answer("save_audit_record", dumpJson(Json{{"record", record("kept")}}));
  std::vector<std::string> asUser;
  // Root passes permission checks regardless, so setpriv runs the program as uid and gid 65534
  // with supplementary groups cleared.
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
    asUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    // The unprivileged user may reach the program and the folders, and write nothing.
    for (fs::path p = tmp.path(); p != p.root_path(); p = p.parent_path()) {
      // Adds others-execute to each ancestor of the temporary folder, stopping at the root, so uid
      // 65534 can reach the files.
      fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
    }
    // Everything under the temporary folder, stubs and data included, gains others read and
    // execute but never write.
    for (const auto& e : fs::recursive_directory_iterator(tmp.path())) {
      fs::permissions(e.path(), fs::perms::others_read | fs::perms::others_exec,
                      fs::perm_options::add);
    }
  } else {
    // Without root, the owner loses write on the data folder and on the database itself.
    fs::permissions(dataDir(), fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(dbPath(), fs::perms::owner_read);
  }
  auto run = [&](const std::string& command, const std::string& args) {
    // asUser is empty when not root, so the program runs directly.
    std::vector<std::string> argv = asUser;
    for (const std::string& a :
         {std::string(QAYMORA_CLI_PATH), std::string("invoke"), command, args})
      argv.push_back(a);
    return test::runProcess(argv, "", env);
  };
  ProcessResult listed = run("list_audits_page", R"({"limit": 5, "offset": 0})");
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find("\"kept\""), std::string::npos) << listed.out;
  ProcessResult opened = run("get_audit_record", R"({"id": "kept"})");
  EXPECT_EQ(opened.exitCode, 0) << opened.err;
  ProcessResult exported = run("export_all", "{}");
  EXPECT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_NE(exported.out.find("kept"), std::string::npos);
  ProcessResult saved = run("save_audit_record", dumpJson(Json{{"record", record("refused")}}));
  // The refused save exits 1, and its error must contain kReadOnlyNote.
  EXPECT_EQ(saved.exitCode, 1);
  EXPECT_NE(saved.err.find(std::string(kReadOnlyNote)), std::string::npos) << saved.err;
  // Gives the owner back the bits taken away in the unprivileged branch.
  fs::permissions(dataDir(), fs::perms::owner_all, fs::perm_options::add);
  fs::permissions(dbPath(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
}

// Past a file-size limit the write fails with its error; the signal does not end the program.
TEST_F(CliStorageTest, AFileSizeLimitIsAnErrorNotASignal) {
  // Creates the database before the file-size limit applies.
  answer("storage_info");
  const std::string args = dumpJson(Json{{"record", record("big", 200'000)}});
  test::writeFile(tmp / "big.json", args);
  // Bash passes the program path as $0 and the arguments file as $1. exec replaces the shell, so
  // the limit and the exit status belong to the program. Bash counts ulimit -f in 1024-byte
  // blocks, so 64 allows 65536 bytes, less than the 200000-byte body.
  ProcessResult r = test::runProcess(
      {"/bin/bash", "-c", "ulimit -f 64; exec \"$0\" invoke save_audit_record - < \"$1\"",
       QAYMORA_CLI_PATH, (tmp / "big.json").string()},
      "", env);
  // Exit 1 with a message, not death by SIGXFSZ, and no row stored.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_FALSE(r.err.empty());
  EXPECT_TRUE(storedIds().empty());
}

TEST_F(CliStorageTest, PortableFlagBesideACopiedExecutable) {
  fs::create_directories(tmp / "app");
  fs::copy_file(QAYMORA_CLI_PATH, tmp / "app" / "qaymora");
  fs::permissions(tmp / "app" / "qaymora", fs::perms::owner_all);
  const std::string exe = (tmp / "app" / "qaymora").string();

  // An empty regular file named portable.flag beside the executable switches the data to app/Data
  // and leaves the XDG folder uncreated.
  test::writeFile(tmp / "app" / "portable.flag", "");
  ProcessResult r = test::runProcess({exe, "invoke", "storage_info"}, "", env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Json info = *parseJson(r.out);
  EXPECT_EQ(info["mode"], "portable");
  EXPECT_EQ(info["dataDir"], (tmp / "app" / "Data").string());
  EXPECT_TRUE(fs::exists(tmp / "app" / "Data" / "qaymora.db"));
  EXPECT_FALSE(fs::exists(dataDir()));

  fs::remove(tmp / "app" / "portable.flag");
  fs::create_directories(tmp / "app" / "portable.flag");  // a folder does not count
  // After the flag becomes a folder, the same executable falls back to installed mode and the XDG
  // path.
  r = test::runProcess({exe, "invoke", "storage_info"}, "", env);
  info = *parseJson(r.out);
  EXPECT_EQ(info["mode"], "installed");
  EXPECT_EQ(info["dataDir"], dataDir().string());
}

TEST_F(CliStorageTest, HelpAndLinksGoToXdgOpen) {
  const fs::path opened = tmp / "opened.txt";
  recordingStub("xdg-open", opened);
  Json address = answer("open_help", R"({"page": "settings", "section": "backup", "lang": "ar"})");
  const fs::path page =
      tmp / "cache" / "com.tarnixsoft.qaymorapro" / "qaymora-pro" / "help" / "settings.html";
  EXPECT_EQ(address, "file://" + page.string() + "#backup");
  EXPECT_TRUE(fs::exists(page));
  // The stub writes each argument followed by a newline, so a single argument reads back as the
  // address plus "\n".
  EXPECT_EQ(waitForRecord(opened), address.get<std::string>() + "\n");

  fs::remove(opened);
  // Surrounding spaces are trimmed while letter case is kept, and the command answers null.
  EXPECT_TRUE(answer("open_external", R"({"url": "  HTTPS://Example.com/Path  "})").is_null());
  EXPECT_EQ(waitForRecord(opened), "HTTPS://Example.com/Path\n");

  fs::remove(opened);
  ProcessResult refused = invoke("open_external", R"({"url": "file:///etc/passwd"})");
  // A file: URL is refused with exit 1 and the exact message that names the allowed schemes.
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(
      refused.err,
      "مخطط مرفوض (يُسمح بـ http/https/mailto/tel و whatsapp://send? فقط): file:///etc/passwd\n");
}

TEST_F(CliStorageTest, SchemeQueryThroughXdgMime) {
  // The stub prints a handler only when its third argument is x-scheme-handler/whatsapp, and
  // always exits 0. So "tg" gets empty output, and a name containing a space also answers false.
  test::writeFile(
      tmp / "stubs" / "xdg-mime",
      "#!/bin/sh\n[ \"$3\" = x-scheme-handler/whatsapp ] && echo whatsapp.desktop\nexit 0\n");
  fs::permissions(tmp / "stubs" / "xdg-mime", fs::perms::owner_all);
  EXPECT_EQ(answer("is_protocol_registered", R"({"scheme": "whatsapp"})"), true);
  EXPECT_EQ(answer("is_protocol_registered", R"({"scheme": "tg"})"), false);
  EXPECT_EQ(answer("is_protocol_registered", R"({"scheme": "what sapp"})"), false);
}

TEST_F(CliStorageTest, TheCommandLineHasNoFileDialog) {
  ProcessResult save = invoke("save_text_report",
                              R"({"suggestedName": "r.md", "content": "x", "format": "markdown"})");
  ProcessResult pick = invoke("pick_bundle_file");
  // Both dialog commands fail with exit 1 and the same message.
  EXPECT_EQ(save.exitCode, 1);
  EXPECT_EQ(pick.exitCode, 1);
  EXPECT_EQ(save.err,
            "لا تتوفّر نافذة حوار للملفات هنا: البرنامج يعمل بلا واجهة رسومية، فلا يختار أحدٌ مكان "
            "الملف\n");
  EXPECT_EQ(pick.err, save.err);
  // Also as asynchronous commands of a conversation: answered, never left hanging.
  ProcessResult stdio =
      test::runCli({"invoke", "--stdio"},
                   "{\"id\": 1, \"command\": \"pick_bundle_file\", \"args\": {}}\n"
                   "{\"id\": 2, \"command\": \"storage_info\", \"args\": {}}\n",
                   env);
  // These checks rely on the answers being compact JSON with id written before ok. The request
  // that fails must still be answered, and the one after it must succeed.
  EXPECT_NE(stdio.out.find("\"id\":1,\"ok\":false"), std::string::npos) << stdio.out;
  EXPECT_NE(stdio.out.find("\"id\":2,\"ok\":true"), std::string::npos) << stdio.out;
}

TEST_F(CliStorageTest, OversizedBundleIsRefusedBeforeReading) {
  answer("save_audit_record", dumpJson(Json{{"record", record("keep")}}));
  std::string raw = R"({"app": "qaymora-pro"})";
  // Space padding keeps the JSON valid; only its length, 67108865 bytes, exceeds the 67108864 cap.
  raw.append(67108865 - raw.size(), ' ');
  const std::string args = dumpJson(Json{{"raw", raw}});
  for (const char* command : {"preview_import", "import_all"}) {
    ProcessResult r = test::runCli({"invoke", command, "-"}, args, env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "ملفّ الحزمة 67108865 بايت والسقف 67108864 — لا يُقرأ ملفٌّ بهذا الحجم ظنّاً أنه حزمة\n");
  }
  // Both refusals leave "keep" as the only row and create no Backups folder.
  EXPECT_EQ(storedIds(), std::set<std::string>{"keep"});
  EXPECT_FALSE(fs::exists(dataDir() / "Backups"));
}

TEST_F(CliStorageTest, NewerOrDamagedDatabasesAreRefusedByEveryCommand) {
  answer("save_audit_record", dumpJson(Json{{"record", record("x")}}));
  {
    sqlite3* handle = nullptr;
    sqlite3_open(dbPath().c_str(), &handle);
    // Sets every row of meta to 7, a version newer than the 1 the program knows.
    sqlite3_exec(handle, "UPDATE meta SET value = '7'", nullptr, nullptr, nullptr);
    sqlite3_close(handle);
  }
  const std::string newer =
      "القاعدة بمخطط إصدار 7 والتطبيق يعرف حتى 1 — لا تُفتح قاعدةٌ أحدث من التطبيق، لأن أعمدةً لا "
      "يعرفها ستُقرأ ناقصة فتبدو النتيجة سليمة\n";
  auto before = test::readFile(dbPath());
  // Reads, saves, settings and imports alike must refuse with the same message.
  for (auto [command, args] : std::initializer_list<std::pair<const char*, std::string>>{
           {"storage_info", "{}"},
           {"list_audits_page", R"({"limit": 5, "offset": 0})"},
           {"save_auto_backup", "{}"},
           {"set_setting_value", R"({"key": "report_language", "value": "en"})"},
           {"import_all", R"({"raw": "{}"})"}}) {
    ProcessResult r = invoke(command, args);
    EXPECT_EQ(r.exitCode, 1) << command;
    EXPECT_EQ(r.err, newer) << command;
  }
  // A byte-for-byte comparison proves that none of the five commands wrote to the file.
  EXPECT_TRUE(test::readFile(dbPath()) == before);

  // 8192 bytes that are not a SQLite file. storage_info must fail on them and leave them
  // unchanged.
  test::writeFile(dbPath(), std::string(8192, '\x07'));
  ProcessResult r = invoke("storage_info");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "فحص وجود الجدول: file is not a database\n");
  EXPECT_TRUE(test::readFile(dbPath()) == std::string(8192, '\x07'));
}

TEST_F(CliStorageTest, ChannelCacheEdges) {
  // Channel names are case-sensitive: "News" is refused while "news" is accepted.
  ProcessResult r = invoke("load_channel_cache", R"({"name": "News"})");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "قناةٌ غير معروفة «News» — المسموح: news وproducts فقط\n");
  // A channel never saved loads as null.
  EXPECT_TRUE(answer("load_channel_cache", R"({"name": "news"})").is_null());
  answer("save_channel_cache", R"({"name": "news", "json": "{\"v\": 1}"})");
  // The text "{" is not valid JSON, so it is refused, and the load that follows still returns the
  // value saved earlier.
  EXPECT_EQ(invoke("save_channel_cache", R"({"name": "news", "json": "{"})").exitCode, 1);
  EXPECT_EQ(answer("load_channel_cache", R"({"name": "news"})"), "{\"v\": 1}");
}

// Wrong argument types or values, and a missing required key, exit with 2, unlike the command
// failures elsewhere, which exit with 1.
TEST_F(CliStorageTest, BridgeRefusalsExitWithTwo) {
  struct Case {
    const char* command;
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"list_audits_page", R"({"limit": 2.5, "offset": 0})",
       "invalid args `limit` for command `list_audits_page`: invalid type: floating point `2.5`, "
       "expected i64"},
      {"save_auto_backup", R"({"keep": -1})",
       "invalid args `keep` for command `save_auto_backup`: invalid value: integer `-1`, expected "
       "u64"},
      {"save_auto_backup", R"({"keep": "5"})",
       "invalid args `keep` for command `save_auto_backup`: invalid type: string \"5\", expected "
       "u64"},
      {"get_audit_record", "{}", "command get_audit_record missing required key id"},
  };
  // Each case must produce exactly its message followed by a newline.
  for (const auto& c : cases) {
    ProcessResult r = invoke(c.command, c.args);
    EXPECT_EQ(r.exitCode, 2) << c.command;
    EXPECT_EQ(r.err, std::string(c.message) + "\n");
  }
}

}  // namespace
}  // namespace qaymora::storage
