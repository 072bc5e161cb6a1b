// Restoring from a bundle file read as a stream, against the same database and checks as the
// text commands; and the per-domain page of the history.
#include <sqlite3.h>

#include <fstream>

#include "storage_fixture.hpp"

namespace qaymora::storage::testing {
namespace {

class BundleFileTest : public StorageTest {
 protected:
  void saveRecords() {
    for (int i = 0; i < 7; ++i) {
      Json r = record("f" + std::to_string(i), "2026-03-0" + std::to_string(i + 1) + "T10:00:00Z",
                      i % 2 ? "odd.example" : "even.example");
      r["resultJson"] =
          R"({"n": )" + std::to_string(i) + R"(, "nested": {"b": [1, 2.5], "a": "ق"}})";
      save(r);
    }
    ok("set_setting_value", R"({"key": "auto_backup_count", "value": "5"})");
  }
  Json wholeHistory() {
    Json out = Json::array();
    const Json page = ok("list_audits_page", R"({"limit": 500, "offset": 0})");
    for (const auto& summary : page["items"]) {
      Json stored = ok("get_audit_record", Json{{"id", summary["id"]}});
      stored["resultJson"] = parseSortedJson(stored["resultJson"].get<std::string>())->dump();
      stored.erase("resultBytes");
      out.push_back(stored);
    }
    return out;
  }
  fs::path bundleFile(const std::string& text, const std::string& name = "bundle.json") {
    const fs::path path = tmp / name;
    test::writeFile(path, text);
    return path;
  }
};

TEST_F(BundleFileTest, AFileRestoresLikeItsText) {
  saveRecords();
  const std::string text = ok("export_all").get<std::string>();
  const Json before = wholeHistory();
  const fs::path path = bundleFile(text);

  // Change the history, then preview both ways: the same answer.
  ok("delete_audit_record", R"({"id": "f3"})");
  save(record("other", "2026-04-01T00:00:00Z", "other.example"));
  const Json fromText = ok("preview_import", Json{{"raw", text}});
  EXPECT_EQ(ok("preview_import_file", Json{{"path", path.string()}}), fromText);
  EXPECT_EQ(fromText["incomingAudits"], 7);
  EXPECT_EQ(fromText["sampleDomains"], Json::parse(R"(["even.example", "odd.example"])"));

  const Json report = ok("import_all_file", Json{{"path", path.string()}});
  EXPECT_EQ(report["importedAudits"], 7);
  EXPECT_EQ(report["replacedAudits"], 7);
  EXPECT_EQ(report["importedSettings"], 1);
  EXPECT_EQ(report["previousBackup"], (backupDir() / "qaymora_backup_1767607230.json").string());
  EXPECT_EQ(wholeHistory(), before);
  EXPECT_EQ(ok("get_setting_value", R"({"key": "auto_backup_count"})"), "5");
  // The safety copy is the state that was replaced, and restores in its turn.
  const fs::path copy = report["previousBackup"].get<std::string>();
  EXPECT_EQ(ok("preview_import_file", Json{{"path", copy.string()}})["incomingAudits"], 7);
  EXPECT_NE(test::readFile(copy).find("other.example"), std::string::npos);
}

TEST_F(BundleFileTest, WhatIsNotABundleFileIsRefusedUnread) {
  saveRecords();
  const std::string before = ok("export_all").get<std::string>();
  {
    std::ofstream big(tmp / "huge.json", std::ios::binary);
    big.seekp(4294967297 - 1);  // sparse: nothing is really written
    big.put(' ');
  }
  fs::create_directories(tmp / "folder.json");
  test::writeFile(tmp / "bundle.txt", before);
  struct Case {
    fs::path path;
    std::string message;
  };
  const Case cases[] = {
      {tmp / "huge.json",
       "ملفّ الحزمة 4294967297 بايت والسقف 4294967296 — لا يُقرأ ملفٌّ بهذا الحجم ظنّاً أنه حزمة"},
      {tmp / "missing.json",
       "تعذّرت قراءة " + (tmp / "missing.json").string() + ": No such file or directory"},
      {tmp / "folder.json", "تعذّرت قراءة " + (tmp / "folder.json").string() + ": Invalid argument"},
      {tmp / "bundle.txt", "امتداد غير مسموح للاستيراد: .txt — حزمة البيانات ملفّ JSON"},
  };
  for (const auto& c : cases) {
    for (const char* command : {"preview_import_file", "import_all_file"}) {
      EXPECT_EQ(failure(command, Json{{"path", c.path.string()}}), c.message)
          << command << " " << c.path;
    }
  }
  EXPECT_EQ(ok("export_all").get<std::string>(), before);
  EXPECT_FALSE(fs::exists(backupDir()));
}

TEST_F(BundleFileTest, AnEntryThatFailsInsideTheTransactionLeavesEverythingAsItWas) {
  saveRecords();
  const std::string before = ok("export_all").get<std::string>();
  // Passes every check, then the setting limit refuses it while writing: all rolled back.
  SortedJson doc = *parseSortedJson(before);
  doc["settings"]["report_language"] = std::string(5000, 'x');
  doc["audits"].erase(doc["audits"].begin());
  doc["auditCount"] = 6;
  const fs::path path = bundleFile(doc.dump(2));
  EXPECT_EQ(ok("preview_import_file", Json{{"path", path.string()}})["incomingAudits"], 6);
  EXPECT_EQ(failure("import_all_file", Json{{"path", path.string()}}),
            "قيمة الإعداد 5000 بايت والسقف ٤٠٩٦");
  EXPECT_EQ(ok("export_all").get<std::string>(), before);
}

// Each result is stored as the compact text with sorted members, whether the file already held
// it in that form (kept as read) or spelled it otherwise (written again).
TEST_F(BundleFileTest, ResultsAreStoredInTheirCompactFormHoweverTheFileSpellsThem) {
  saveRecords();
  SortedJson doc = *parseSortedJson(ok("export_all").get<std::string>());
  const std::string spelled[] = {
      R"({"a": 1, "nested": {"b": [1, 2.5], "a": "ق"}})",                 // members out of order
      R"({"x": "\/\u00e9\u000a", "n": 1.50, "m": 1E2, "z": -0})",         // escapes and numbers
      R"({"k": {"k": "v"}, "k": {"other": true}})",                       // a repeated member
      R"({"a": {"b": "tab\there"}, "c": [1e+20, 85.0, -3], "d": null})",  // already in the form
  };
  // The file is written around the spelled bodies, so they reach the reader as they are.
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < std::size(spelled); ++i) {
    ids.push_back(doc["audits"][i]["id"]);
    doc["audits"][i]["result"] = "@body" + std::to_string(i) + "@";
  }
  std::string text = dumpJson(doc, 2);
  for (std::size_t i = 0; i < std::size(spelled); ++i) {
    const std::string placeholder = "\"@body" + std::to_string(i) + "@\"";
    text.replace(text.find(placeholder), placeholder.size(), spelled[i]);
  }
  const fs::path path = bundleFile(text);
  ok("preview_import_file", Json{{"path", path.string()}});
  EXPECT_EQ(ok("import_all_file", Json{{"path", path.string()}})["importedAudits"], 7);
  for (std::size_t i = 0; i < std::size(spelled); ++i) {
    const std::string stored =
        querySingle(dbPath(), "SELECT result_json FROM audits WHERE id = '" + ids[i] + "'");
    EXPECT_EQ(stored, dumpJson(*parseSortedJson(spelled[i]))) << spelled[i];
    EXPECT_EQ(querySingle(dbPath(), "SELECT result_bytes FROM audits WHERE id = '" + ids[i] + "'"),
              std::to_string(stored.size()));
  }
}

// The import of a previewed file that changed since is checked again as a whole.
TEST_F(BundleFileTest, AFileChangedAfterItsPreviewIsCheckedAgain) {
  saveRecords();
  const std::string before = ok("export_all").get<std::string>();
  const fs::path path = bundleFile(before);
  EXPECT_EQ(ok("preview_import_file", Json{{"path", path.string()}})["incomingAudits"], 7);
  SortedJson doc = *parseSortedJson(before);
  doc["auditCount"] = 8;
  test::writeFile(path, dumpJson(doc, 2));
  EXPECT_EQ(failure("import_all_file", Json{{"path", path.string()}}),
            "الحزمة تُعلن 8 نتيجة وتحمل 7 — عددٌ لا يطابق محتواه يعني ملفّاً عُدّل بعد تصديره، "
            "فلا يُستورد على أنّه سليم");
  EXPECT_EQ(ok("export_all").get<std::string>(), before);
  EXPECT_FALSE(fs::exists(backupDir()));
}

// ---- The history of one domain ---------------------------------------------------------------

class DomainPageTest : public StorageTest {
 protected:
  // Rows written straight into the database in one transaction (saving thousands one by one
  // through the bridge would take a commit each).
  void insertRows(int count, const std::function<std::string(int)>& domainOf) {
    ok("storage_info");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO audits VALUES (?1, ?2, 'https://x.example/', "
                       "'https://x.example/', ?3, 1, '1.0.0', 50.0, 'C', 80.0, 10, 5, 2, '{}')",
                       -1, &insert, nullptr);
    for (int i = 0; i < count; ++i) {
      char id[16], savedAt[40];
      std::snprintf(id, sizeof id, "id-%05d", i);
      // Several rows share each second, so ties are broken by id.
      std::snprintf(savedAt, sizeof savedAt, "2026-01-01T00:%02d:%02d+00:00", (i / 3) / 60 % 60,
                    (i / 3) % 60);
      const std::string domain = domainOf(i);
      sqlite3_bind_text(insert, 1, id, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, savedAt, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, domain.c_str(), -1, SQLITE_TRANSIENT);
      ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  std::vector<std::string> ids(const Json& page) {
    std::vector<std::string> out;
    for (const auto& item : page["items"])
      out.push_back(item["id"]);
    return out;
  }
};

TEST_F(DomainPageTest, DeepPagesReachEveryStoredResultInOrder) {
  insertRows(1100, [](int) { return std::string("x.example"); });
  std::vector<std::string> seen;
  for (std::int64_t offset = 0;; offset += 500) {
    const Json page = ok("list_audits_page", Json{{"limit", 500}, {"offset", offset}});
    EXPECT_EQ(page["total"], 1100);
    EXPECT_EQ(page["offset"], offset);
    if (page["items"].empty()) break;
    for (auto& id : ids(page))
      seen.push_back(id);
  }
  ASSERT_EQ(seen.size(), 1100u);
  // Newest first by time, ties by id descending: exactly the insertion order reversed.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "id-%05zu", 1099 - i);
    ASSERT_EQ(seen[i], expected) << i;
  }
  // A page that starts past the 500th row and one past the end.
  EXPECT_EQ(ids(ok("list_audits_page", R"({"limit": 3, "offset": 1097})")),
            (std::vector<std::string>{"id-00002", "id-00001", "id-00000"}));
  EXPECT_TRUE(ok("list_audits_page", R"({"limit": 3, "offset": 1100})")["items"].empty());
}

TEST_F(DomainPageTest, OneDomainAsStoredWhateverItsSpelling) {
  // Every third row is a.example, the others an Arabic domain stored in its ASCII form.
  insertRows(1200,
             [](int i) { return std::string(i % 3 == 0 ? "a.example" : "xn--mgbh0fb.example"); });
  struct Case {
    std::string typed;
    std::int64_t total;
  };
  const Case cases[] = {
      {"a.example", 400},
      {"A.EXAMPLE", 400},
      {" www.a.example ", 400},
      {"https://A.example/some/page?q", 400},
      {"مثال.example", 800},
      {"XN--MGBH0FB.example", 800},
      {"b.example", 0},
      {"a.example' OR '1'='1", 0},
      {"%", 0},
  };
  for (const auto& c : cases) {
    const Json page =
        ok("list_audits_by_domain", Json{{"domain", c.typed}, {"limit", 10}, {"offset", 0}});
    EXPECT_EQ(page["total"], c.total) << c.typed;
    EXPECT_EQ(page["items"].size(), std::min<std::int64_t>(c.total, 10)) << c.typed;
  }
  // Newest first through deep pages, only that domain.
  std::vector<std::string> seen;
  for (std::int64_t offset = 0; offset < 800; offset += 500) {
    const Json page = ok("list_audits_by_domain",
                         Json{{"domain", "مثال.example"}, {"limit", 500}, {"offset", offset}});
    for (const auto& item : page["items"]) {
      EXPECT_EQ(item["domain"], "xn--mgbh0fb.example");
      seen.push_back(item["id"]);
    }
  }
  ASSERT_EQ(seen.size(), 800u);
  EXPECT_EQ(seen.front(), "id-01199");
  EXPECT_EQ(seen.back(), "id-00001");
  EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));
  // The same clamping as the whole history's page.
  const Json clamped =
      ok("list_audits_by_domain", R"({"domain": "a.example", "limit": 1000, "offset": -3})");
  EXPECT_EQ(clamped["limit"], 500);
  EXPECT_EQ(clamped["offset"], 0);
  EXPECT_EQ(clamped["items"].size(), 400u);
  EXPECT_EQ(
      ok("list_audits_by_domain", R"({"domain": "a.example", "limit": 0, "offset": 0})")["items"]
          .size(),
      1u);
  EXPECT_EQ(failure("list_audits_by_domain", R"({"domain": "  ", "limit": 5, "offset": 0})"),
            "اسم النطاق فارغ");
  const bridge::Outcome mistyped =
      call("list_audits_by_domain", R"({"domain": "a.example", "limit": 2.5, "offset": 0})");
  EXPECT_TRUE(mistyped.rejectedByBridge);
}

}  // namespace
}  // namespace qaymora::storage::testing
