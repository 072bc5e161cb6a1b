// Results and bundles written by someone else: texts cleaned when read back, summaries that
// contradict their bodies refused, a FIFO in place of a bundle, refusal messages that repeat
// nothing of the refused file, and the partial files a killed backup leaves.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "fixtures/audit_fixtures.hpp"
#include "storage/result_record.hpp"
#include "storage_fixture.hpp"

namespace qaymora::storage::testing {
namespace {

// Contains ESC, BEL and the U+202E override character, together with markup and plain letters, so
// that the expectations below can check which characters are replaced, which are dropped and which
// are kept.
const std::string kEsc = "\x1b";
const std::string kOverride = "\u202E";
const std::string kHostile = "\x1b]0;pwned\x07\x1b[2J<script>alert(1)</script>\u202Eevil";

// Only ESC, BEL and U+202E are searched for, so any other control character would pass this check.
bool hasControl(const std::string& text) {
  return text.find(kEsc) != std::string::npos || text.find('\x07') != std::string::npos ||
         text.find(kOverride) != std::string::npos;
}

class HostileFilesTest : public StorageTest {
 protected:
  // The record the program itself would save for a real result.
  Json recordOf(const engine::AuditResult& result, const std::string& id) {
    // The fixed save time and URL make each record built here differ only in the id and in
    // whatever a test changes afterwards.
    AuditRecordInput in =
        recordForResult(result, "https://example.com/", id, "2026-01-05T08:15:30.120Z");
    Json r = Json::object();
    r["id"] = in.id;
    r["savedAt"] = in.savedAt;
    r["requestedUrl"] = in.requestedUrl;
    r["finalUrl"] = in.finalUrl;
    r["domain"] = in.domain;
    r["schemaVersion"] = in.schemaVersion;
    r["engineVersion"] = in.engineVersion;
    // A missing score or grade becomes JSON null rather than being left out of the object.
    r["score"] = in.score ? Json(*in.score) : Json(nullptr);
    r["grade"] = in.grade ? Json(*in.grade) : Json(nullptr);
    r["coveragePercent"] = in.coveragePercent;
    r["totalChecks"] = in.totalChecks;
    r["passedChecks"] = in.passedChecks;
    r["resultJson"] = in.resultJson;
    return r;
  }
};

TEST_F(HostileFilesTest, StoredTextsAreCleanedWhenReadBack) {
  Json body = engine::toJson(test::sampleResult());
  Json& finding = body["pillars"][0]["findings"][0];
  finding["title"]["en"] = kHostile;
  finding["description"]["ar"] = "<img\nsrc=x onerror=alert(1)>" + kOverride;
  finding["evidence"].push_back(
      Json{{"label", {{"ar", kHostile}, {"en", kHostile}}}, {"value", kHostile}});
  finding["fix"] = Json{
      {"snippet", {{"ar", "a\n\tb" + kEsc}, {"en", "a\n\tb"}}}, {"lang", "html"}, {"source", "x"}};
  body["engineVersion"] = kHostile;

  const Json check =
      ok("validate_stored_result", Json{{"body", dumpJson(body)}, {"schemaVersion", 1}});
  ASSERT_TRUE(check["ok"].get<bool>()) << dumpJson(check);
  const std::string text = dumpJson(check["result"]);
  EXPECT_FALSE(hasControl(text)) << text;
  const Json& cleaned = check["result"]["pillars"][0]["findings"][0];
  // ESC and BEL each turn into one space and U+202E is removed, so "pwned" followed by BEL and
  // then ESC gives "pwned" and two spaces. The markup stays as it is, because it is text and not a
  // control character.
  EXPECT_EQ(cleaned["title"]["en"], " ]0;pwned  [2J<script>alert(1)</script>evil");
  // One line everywhere but in code snippets, which keep their line breaks and indentation.
  EXPECT_EQ(cleaned["description"]["ar"], "<img src=x onerror=alert(1)>");
  // The snippet keeps its newline and tab. Its trailing ESC becomes a space, as it would in any
  // other text.
  EXPECT_EQ(cleaned["fix"]["snippet"]["ar"], "a\n\tb ");
  // A clean result reads back exactly as it was.
  const Json clean = engine::toJson(test::cleanResult());
  EXPECT_EQ(
      ok("validate_stored_result", Json{{"body", dumpJson(clean)}, {"schemaVersion", 1}})["result"],
      clean);

  // The summary columns of the history list, written by another program.
  save(record("r1"));
  execSql(dbPath(), "UPDATE audits SET domain = 'evil" + kEsc + "[31m" + kOverride +
                        ".example', grade = 'A" + kEsc + "[2J', engine_version = '" + kOverride +
                        "1.0'");
  const Json page = ok("list_audits_page", Json{{"limit", 10}, {"offset", 0}});
  ASSERT_EQ(page["items"].size(), 1u);
  // The ESC turns into a space and the override is dropped, which leaves "evil [31m.example".
  EXPECT_EQ(page["items"][0]["domain"], "evil [31m.example");
  EXPECT_EQ(page["items"][0]["grade"], "A [2J");
  EXPECT_EQ(page["items"][0]["engineVersion"], "1.0");
  EXPECT_FALSE(hasControl(dumpJson(ok("get_audit_record", Json{{"id", "r1"}}))));
}

TEST_F(HostileFilesTest, SummaryContradictingItsBodyIsRefused) {
  const engine::AuditResult result = test::sampleResult();
  const Json good = recordOf(result, "good");
  EXPECT_EQ(save(good)["domain"], good["domain"]);

  struct Case {
    const char* member;
    Json value;
  };
  // Each case changes one summary member so that it no longer matches what the stored result body
  // says.
  const Case cases[] = {{"domain", "bank.example"},
                        {"score", 100},
                        {"grade", "A+"},
                        {"finalUrl", "https://bank.example/"},
                        {"coveragePercent", 12},
                        {"totalChecks", 999},
                        {"engineVersion", "9.9.9"}};
  for (const auto& c : cases) {
    Json bad = recordOf(result, std::string("bad-") + c.member);
    bad[c.member] = c.value;
    // The refusal in the default language names the member that disagrees between « and ».
    const std::string error = failure("save_audit_record", Json{{"record", bad}});
    EXPECT_NE(error.find("ملخّص النتيجة يخالف متنها في «" + std::string(c.member) + "»"),
              std::string::npos)
        << error;
  }
  // In English when that is the chosen language.
  ok("set_setting_value", Json{{"key", "report_language"}, {"value", "en"}});
  Json bad = recordOf(result, "bad-en");
  bad["domain"] = "bank.example";
  EXPECT_NE(failure("save_audit_record", Json{{"record", bad}})
                .find("The result's summary contradicts its body in \"domain\""),
            std::string::npos);
  // Only "good" is in the table, so none of the refused records was written, not even partly.
  EXPECT_EQ(querySingle(dbPath(), "SELECT COUNT(*) FROM audits"), "1");

  // The same lie inside a bundle is refused before anything changes.
  Json bundle = *parseJson(ok("export_all").get<std::string>());
  bundle["audits"][0]["domain"] = "bank.example";
  bundle["audits"][0]["score"] = 100.0;
  bundle["audits"][0]["grade"] = "A+";
  const std::string refused = failure("import_all", Json{{"raw", dumpJson(bundle)}});
  // Results in a bundle are counted from 1, and the message puts the bundle position in front of
  // the single-record refusal.
  EXPECT_NE(refused.find("Result 1 in the bundle: The result's summary contradicts its body"),
            std::string::npos)
      << refused;
  const fs::path file = tmp / "lie.json";
  std::ofstream(file) << dumpJson(bundle);
  EXPECT_NE(failure("import_all_file", Json{{"path", file.string()}}).find("contradicts"),
            std::string::npos);
  // The domain is still the one from "good", which shows that neither import changed the stored
  // row.
  EXPECT_EQ(querySingle(dbPath(), "SELECT domain FROM audits"), good["domain"].get<std::string>());
}

TEST_F(HostileFilesTest, AFifoNamedLikeABundleIsRefusedWithoutWaiting) {
  const fs::path fifo = tmp / "bundle.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Before the fix these calls waited for a writer forever.
  for (const char* command : {"preview_import_file", "import_all_file"}) {
    const std::string error = failure(command, Json{{"path", fifo.string()}});
    // The read fails at once with the system error text. The call does not block waiting for a
    // writer.
    EXPECT_EQ(error, "تعذّرت قراءة " + fifo.string() + ": Invalid argument") << command;
  }
}

TEST_F(HostileFilesTest, RefusedBundleMessagesQuoteNothingRawFromTheFile) {
  // The 300 trailing letters make the app value far longer than any message should repeat.
  const std::string app = kHostile + std::string(300, 'A');
  const std::string appError =
      failure("preview_import", Json{{"raw", dumpJson(Json{{"app", app}})}});
  EXPECT_FALSE(hasControl(appError)) << appError;
  // A run of 60 letters is missing from the message, which shows the value was cut short; the next
  // check expects an ellipsis where it was cut.
  EXPECT_EQ(appError.find(std::string(60, 'A')), std::string::npos) << appError;
  EXPECT_NE(appError.find("…» لا لـ«qaymora-pro»"), std::string::npos) << appError;

  // The reader stops inside a string; what it read there is the file's, not ours to repeat.
  for (const std::string& text :
       {std::string("\"top-secret-token-1234\x03"),
        std::string("{\"app\": \"qaymora-pro\", \"x\": \"top-secret\x01\"}")}) {
    // Both texts hold an unescaped control byte inside a JSON string, so parsing stops while it is
    // in the middle of the secret text.
    const std::string error = failure("preview_import", Json{{"raw", text}});
    // rfind with position 0 works as a starts-with check on the invalid-JSON prefix.
    EXPECT_EQ(error.rfind("ملفّ الحزمة ليس JSON صالحاً: ", 0), 0u) << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    const fs::path file = tmp / "refused.json";
    // Binary mode with truncation writes exactly these bytes on each pass, whatever the previous
    // pass left in the file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(failure("preview_import_file", Json{{"path", file.string()}}).find("secret"),
              std::string::npos);
  }
}

TEST_F(HostileFilesTest, PartialFilesOfDeadBackupWritersAreRemoved) {
  save(record("r1"));
  fs::create_directories(backupDir());
  // Writes the start of a bundle that never ends. When old is set, the file's modification time is
  // moved back two hours.
  auto partial = [&](const std::string& name, bool old) {
    const fs::path p = backupDir() / name;
    std::ofstream(p) << "{\"app\": \"qaymora-pro\", \"audits\": [";
    if (old) fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(2));
    return p;
  };
  // Only this file matches all three conditions for removal: its name looks like a backup part
  // file, it is old, and it is unlocked. The fresh file is too new, the held file is locked, and
  // the last file has a different name pattern.
  const fs::path dead = partial(".qaymora_backup_1767607230.json.part-abcdefghij", true);
  const fs::path fresh = partial(".qaymora_backup_1767607231.json.part-klmnopqrst", false);
  const fs::path held = partial(".qaymora_backup_1767607232.json.part-uvwxyz0123", true);
  const fs::path other = partial(".notes.json.part-abcdefghij", true);
  // A writer that is still alive holds the lock on its file.
  const int lock = ::open(held.c_str(), O_RDONLY);
  ASSERT_GE(lock, 0);
  // The lock is held on a separate descriptor and is released only after the backup run, so the
  // sweep sees it as a live writer.
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);

  ok("save_auto_backup");
  ::close(lock);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::exists(other));
}

}  // namespace
}  // namespace qaymora::storage::testing
