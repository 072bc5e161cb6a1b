// Bundles and backups on a real database: the exported text, rotation, the bundle checks, the
// preview, and the restore with its safety copy and all-or-nothing transaction.
#include <algorithm>

#include "storage/bundles.hpp"
#include "storage_fixture.hpp"

namespace qaymora::storage::testing {
namespace {

// Tests bundle export, import, preview and automatic backups against a real database, using a
// fixture that extends the storage base with a few helpers. The helpers seed two saved results and
// two settings, read back three settings and the first page of history, list the backup folder,
// and build a valid bundle for a test to change. Tests call commands through ok, failure and call,
// and compare exported text byte for byte. They show that refused or failing imports leave that
// text unchanged. Backup file names come from the fixture clock, so each test sets clock->millis
// before a save_auto_backup whose name it checks.
class BundleTest : public StorageTest {
 protected:
  // Two results and two settings; the clock gives the export stamp.
  void seed() {
    Json a = record("a", "2026-01-05T08:15:30.120Z", "alpha.example");
    // Keys out of order and a mix of integers and floats, so the export test can check that keys
    // are sorted and that 4.0 stays a float.
    a["resultJson"] = R"({"z": 1, "a": {"y": 2.5, "b": [3, 4.0]}, "n": null})";
    save(a);
    Json b = record("b", "2026-01-06T00:00:00Z", "beta.example");
    // Null score and grade must come back in the export as JSON null, not as zero or as a missing
    // key.
    b["score"] = nullptr;
    b["grade"] = nullptr;
    b["coveragePercent"] = 33.5;
    b["resultJson"] = R"({"url": "https://beta.example/"})";
    save(b);
    ok("set_setting_value", R"({"key": "report_language", "value": "en"})");
    ok("set_setting_value", R"({"key": "crawl_max_pages", "value": "120"})");
  }
  // The three keys include auto_backup_count, which seed never sets, so comparisons also cover a
  // key that has no row.
  Json settingsRows() {
    Json out = Json::object();
    for (const char* key : {"report_language", "auto_backup_count", "crawl_max_pages"}) {
      out[key] = ok("get_setting_value", Json{{"key", key}});
    }
    return out;
  }
  // A limit of 500 covers every row these tests create, so the page holds the whole history.
  Json page() { return ok("list_audits_page", R"({"limit": 500, "offset": 0})"); }
  std::vector<std::string> backups() {
    std::vector<std::string> out;
    // directory_iterator throws on a missing folder, so a missing folder reads as no backups.
    if (!fs::exists(backupDir())) return out;
    for (const auto& e : fs::directory_iterator(backupDir())) {
      out.push_back(e.path().filename().string());
    }
    // Text order, not numeric order, so the expected vectors below are listed the way std::sort
    // orders strings.
    std::sort(out.begin(), out.end());
    return out;
  }
  // A valid bundle whose members a test then changes.
  static SortedJson bundle(std::vector<Json> items = {}, Json settings = Json::object()) {
    SortedJson doc = SortedJson::object();
    doc["app"] = "qaymora-pro";
    doc["bundleVersion"] = 1;
    doc["schemaVersion"] = 1;
    doc["exportedAt"] = "2026-02-01T12:00:00Z";
    doc["audits"] = SortedJson::array();
    for (const auto& item : items)
      doc["audits"].push_back(SortedJson::parse(dumpJson(item)));
    // The count always matches the items given; a count-mismatch case has to overwrite it
    // afterwards.
    doc["auditCount"] = items.size();
    doc["settings"] = SortedJson::parse(dumpJson(settings));
    return doc;
  }
  // Turns a stored record into the bundle's item form: the stored text resultJson becomes an
  // object under result, and resultBytes is set to 0, which import accepts.
  static Json item(const std::string& id, const std::string& domain = "gamma.example") {
    Json r = record(id, "2026-01-10T00:00:00Z", domain);
    r.erase("resultJson");
    r["result"] = Json{{"url", "https://" + domain + "/"}};
    r["resultBytes"] = 0;
    return r;
  }
};

TEST_F(BundleTest, ExportIsSortedIndentedWithRealColumnsAsFloats) {
  seed();
  const std::string text = ok("export_all").get<std::string>();
  const std::string expected = R"({
  "app": "qaymora-pro",
  "auditCount": 2,
  "audits": [
    {
      "coveragePercent": 33.5,
      "domain": "beta.example",
      "engineVersion": "1.0.0",
      "finalUrl": "https://beta.example/",
      "grade": null,
      "id": "b",
      "passedChecks": 8,
      "requestedUrl": "https://beta.example/",
      "result": {
        "url": "https://beta.example/"
      },
      "resultBytes": 32,
      "savedAt": "2026-01-06T00:00:00+00:00",
      "schemaVersion": 1,
      "score": null,
      "totalChecks": 10
    },
    {
      "coveragePercent": 100.0,
      "domain": "alpha.example",
      "engineVersion": "1.0.0",
      "finalUrl": "https://alpha.example/",
      "grade": "A",
      "id": "a",
      "passedChecks": 8,
      "requestedUrl": "https://alpha.example/",
      "result": {
        "a": {
          "b": [
            3,
            4.0
          ],
          "y": 2.5
        },
        "n": null,
        "z": 1
      },
      "resultBytes": 51,
      "savedAt": "2026-01-05T08:15:30.120+00:00",
      "schemaVersion": 1,
      "score": 85.0,
      "totalChecks": 10
    }
  ],
  "bundleVersion": 1,
  "exportedAt": "2026-01-05T10:00:30+00:00",
  "schemaVersion": 1,
  "settings": {
    "crawl_max_pages": "120",
    "report_language": "en"
  }
})";
  EXPECT_EQ(text, expected);
  // The same text a single pretty dump of the whole document gives.
  EXPECT_EQ(dumpJson(SortedJson::parse(text), 2), text);
}

TEST_F(BundleTest, EmptyExportIsStillAWholeBundle) {
  // An empty database still exports every top-level member, with an empty list and an empty
  // settings object.
  const std::string text = ok("export_all").get<std::string>();
  EXPECT_EQ(text, dumpJson(SortedJson::parse(text), 2));
  EXPECT_NE(text.find("\"audits\": [],"), std::string::npos);
  EXPECT_NE(text.find("\"settings\": {}"), std::string::npos);
}

TEST_F(BundleTest, ExportOfABodyThatIsNotJsonFailsAsAWhole) {
  seed();
  // Corrupts one stored body directly in SQL so that only the export step can notice it.
  execSql(dbPath(), "UPDATE audits SET result_json = '{broken' WHERE id = 'a'");
  const std::string error = failure("export_all");
  // rfind with start 0 returning 0 is a prefix check, because the message ends with the parser's
  // own detail.
  EXPECT_EQ(error.rfind("نتيجة محفوظة متنُها ليس JSON صالحاً: ", 0), 0u) << error;
  // The automatic backup goes through the same export, so it fails too and leaves no file behind.
  EXPECT_FALSE(call("save_auto_backup").ok);
  EXPECT_TRUE(backups().empty());
}

TEST_F(BundleTest, ADeeplyNestedStoredBodyFailsTheExportInsteadOfCrashing) {
  seed();
  // Put there by another program: far deeper than anything could write back recursively.
  execSql(dbPath(),
          "UPDATE audits SET result_json = '{\"a\": ' || replace(hex(zeroblob(100000)), "
          "'00', '[') || replace(hex(zeroblob(100000)), '00', ']') || '}' WHERE id = 'a'");
  const std::string error = failure("export_all");
  EXPECT_EQ(error, "نتيجة محفوظة «a» متداخلةٌ إلى عمق 100001 والسقف 512 فلا تُصدَّر");
  // The backup reports exactly the export's error.
  EXPECT_EQ(failure("save_auto_backup"), error);
  // Reading the record does not parse its body, so it still works, and the stored length of 51 is
  // untouched.
  EXPECT_EQ(ok("get_audit_record", R"({"id": "a"})")["resultBytes"], 51);
}

TEST_F(BundleTest, ExportThenImportGivesTheSameHistoryAndSettings) {
  seed();
  const Json pageBefore = page();
  const Json settingsBefore = settingsRows();
  const std::string text = ok("export_all").get<std::string>();
  const Json bodyA =
      *parseJson(ok("get_audit_record", R"({"id": "a"})")["resultJson"].get<std::string>());

  // The clock moves 5000 ms, so the safety copy is named by second 1767607235 (1767607230000 +
  // 5000 ms, truncated to seconds).
  clock->millis += 5000;
  Json report = ok("import_all", Json{{"raw", text}});
  EXPECT_EQ(report["importedAudits"], 2);
  EXPECT_EQ(report["replacedAudits"], 2);
  EXPECT_EQ(report["importedSettings"], 2);
  EXPECT_EQ(report["exportedAt"], "2026-01-05T10:00:30+00:00");
  EXPECT_EQ(report["bundleVersion"], 1);
  EXPECT_EQ(report["schemaVersion"], 1);
  // replacedAudits counts the rows present before the import, and previousBackup is the safety
  // copy taken because the history was not empty.
  ASSERT_TRUE(report["previousBackup"].is_string());
  EXPECT_EQ(report["previousBackup"], (backupDir() / "qaymora_backup_1767607235.json").string());
  // The safety copy is the pre-import export; only its stamp's seconds differ from text, so the
  // sizes match.
  EXPECT_EQ(test::readFile(report["previousBackup"].get<std::string>()).size(), text.size());

  Json pageAfter = page();
  // resultBytes is dropped from both pages because the import stores bodies compactly, so the
  // stored lengths change while everything else must match.
  for (auto* p : {const_cast<Json*>(&pageBefore), &pageAfter}) {
    for (auto& it : (*p)["items"])
      it.erase("resultBytes");
  }
  EXPECT_EQ(dumpJson(pageAfter), dumpJson(pageBefore));
  EXPECT_EQ(dumpJson(settingsRows()), dumpJson(settingsBefore));
  const std::string storedA =
      ok("get_audit_record", R"({"id": "a"})")["resultJson"].get<std::string>();
  EXPECT_EQ(SortedJson::parse(storedA), bodyA);
  EXPECT_EQ(storedA, R"({"a":{"b":[3,4.0],"y":2.5},"n":null,"z":1})");  // compact, sorted
  // After the import, resultBytes follows the compact stored text, not the value the bundle
  // carried.
  EXPECT_EQ(ok("get_audit_record", R"({"id": "a"})")["resultBytes"], storedA.size());
}

TEST_F(BundleTest, RefusedBundlesWriteNothing) {
  // The count-mismatch message for a bundle that declares 3 but carries 2, reused by the case
  // below.
  const std::string over =
      "الحزمة تُعلن 3 نتيجة وتحمل 2 — عددٌ لا يطابق محتواه يعني ملفّاً عُدّل بعد تصديره، فلا يُستورد على "
      "أنّه سليم";
  struct Case {
    const char* name;
    std::function<std::string()> text;
    std::string message;  // exact, or a prefix when it ends with "…"
  };
  // Builds a valid two-item bundle, applies one change, and dumps it indented, so each case
  // differs from a valid bundle only in that change.
  auto with = [](std::function<void(SortedJson&)> change) {
    return [change] {
      SortedJson doc = bundle({item("g1"), item("g2", "delta.example")});
      change(doc);
      return dumpJson(doc, 2);
    };
  };
  const Case cases[] = {
      {"too large",
       [] {
         std::string text = dumpJson(bundle(), 2);
         // Pads with spaces to 67108865 bytes, one over the 67108864 text limit. This text is also
         // over kMaxBundleBytes, so the file variants below skip it.
         text.append(67108865 - text.size(), ' ');
         return text;
       },
       "ملفّ الحزمة 67108865 بايت والسقف 67108864 — لا يُقرأ ملفٌّ بهذا الحجم ظنّاً أنه حزمة"},
      {"not json", [] { return std::string("{\"app\": "); }, "ملفّ الحزمة ليس JSON صالحاً: …"},
      {"not an object", [] { return std::string("[]"); }, "ملفّ الحزمة ليس كائناً في أعلى مستواه"},
      {"other app", with([](SortedJson& d) { d["app"] = "other"; }),
       "الحزمة مُعلَنة لـ«other» لا لـ«qaymora-pro» — صفوفُ تطبيقٍ آخر أعمدةٌ معناها غير معناها هنا، "
       "فلا تُستورد ولا تُعرض كأنها مقبولة"},
      {"no app", with([](SortedJson& d) { d.erase("app"); }),
       "الحزمة مُعلَنة لـ«» لا لـ«qaymora-pro» — صفوفُ تطبيقٍ آخر أعمدةٌ معناها غير معناها هنا، فلا "
       "تُستورد ولا تُعرض كأنها مقبولة"},
      {"fraction version",
       [] {
         std::string t = dumpJson(bundle(), 2);
         // The 18 replaced characters are exactly "bundleVersion": 1, and 1.0 is refused even
         // though it has the same value, because the version must be an integer.
         t.replace(t.find("\"bundleVersion\": 1"), 18, "\"bundleVersion\": 1.0");
         return t;
       },
       "الحزمة بلا «bundleVersion» رقميّ صحيح"},
      {"text schema version", with([](SortedJson& d) { d["schemaVersion"] = "1"; }),
       "الحزمة بلا «schemaVersion» رقميّ صحيح"},
      {"no count", with([](SortedJson& d) { d.erase("auditCount"); }),
       "الحزمة بلا «auditCount» رقميّ صحيح"},
      {"newer bundle", with([](SortedJson& d) { d["bundleVersion"] = 2; }),
       "الحزمة بإصدار 2 والتطبيق يعرف حتى 1 — حدّث التطبيق قبل استيراد ملفٍّ أحدث منه"},
      {"bundle version 0", with([](SortedJson& d) { d["bundleVersion"] = 0; }),
       "إصدار الحزمة 0 ليس إصداراً معروفاً"},
      {"newer schema", with([](SortedJson& d) { d["schemaVersion"] = 3; }),
       "الحزمة بمخطّط إصدار 3 والتطبيق يعرف حتى 1"},
      {"schema version -1", with([](SortedJson& d) { d["schemaVersion"] = -1; }),
       "إصدار مخطّط الحزمة -1 ليس إصداراً معروفاً"},
      {"stamp not text", with([](SortedJson& d) { d["exportedAt"] = 5; }),
       "الحزمة بلا طابع تصدير نصّيّ «exportedAt»"},
      {"stamp not rfc3339", with([](SortedJson& d) { d["exportedAt"] = " yesterday "; }),
       "طابع تصدير الحزمة ليس RFC 3339: «yesterday»"},
      {"audits not a list", with([](SortedJson& d) { d["audits"] = SortedJson::object(); }),
       "«audits» في الحزمة ليست قائمة"},
      {"count mismatch", with([](SortedJson& d) { d["auditCount"] = 3; }), over},
      {"entry without id", with([](SortedJson& d) { d["audits"][1].erase("id"); }),
       "النتيجة 2 في الحزمة ناقصة أو بشكلٍ غير معروف: missing field `id`"},
      {"entry without result", with([](SortedJson& d) { d["audits"][0].erase("result"); }),
       "النتيجة 1 في الحزمة ناقصة أو بشكلٍ غير معروف: missing field `result`"},
      {"entry without resultBytes",
       with([](SortedJson& d) { d["audits"][0].erase("resultBytes"); }),
       "النتيجة 1 في الحزمة ناقصة أو بشكلٍ غير معروف: missing field `resultBytes`"},
      {"entry of another shape", with([](SortedJson& d) { d["audits"][0] = "x"; }),
       "النتيجة 1 في الحزمة ناقصة أو بشكلٍ غير معروف: invalid type: string \"x\", expected struct "
       "BundleAuditItem"},
      {"newer entry", with([](SortedJson& d) { d["audits"][1]["schemaVersion"] = 2; }),
       "النتيجة 2 بمخطّط إصدار 2 والتطبيق يعرف حتى 1"},
      {"duplicate id", with([](SortedJson& d) { d["audits"][1]["id"] = "g1"; }),
       "النتيجتان 2 و«g1» تحملان المعرّف نفسه في الحزمة"},
      {"duplicate once trimmed", with([](SortedJson& d) { d["audits"][1]["id"] = " g1 "; }),
       "النتيجتان 2 و«g1» تحملان المعرّف نفسه في الحزمة"},
      {"invalid entry", with([](SortedJson& d) { d["audits"][0]["score"] = 101; }),
       "النتيجة 1 في الحزمة: الرقم 101 خارج ٠–١٠٠"},
      {"body not an object",
       with([](SortedJson& d) { d["audits"][1]["result"] = SortedJson::array(); }),
       "النتيجة 2 في الحزمة: متن النتيجة ليس كائناً — \u200FAuditResult كائن في أعلى مستواه"},
      {"nested too deep",
       [] {
         std::string t = dumpJson(bundle({item("g1")}), 2);
         const std::string value = "\"https://gamma.example/\"";
         t.replace(t.find(value), value.size(),
                   std::string(100000, '[') + value + std::string(100000, ']'));
         return t;
       },
       "ملفّ الحزمة متداخلٌ إلى عمق 100003 والسقف 515 — لا يُقرأ ملفٌّ بهذا العمق ظنّاً أنه حزمة"},
      {"truncated",
       [] {
         const std::string t = dumpJson(bundle({item("g1"), item("g2")}), 2);
         // Cutting at half the length leaves unclosed brackets, so the parser fails and the
         // message is checked only up to its prefix.
         return t.substr(0, t.size() / 2);
       },
       "ملفّ الحزمة ليس JSON صالحاً: …"},
      {"text after the bundle", [] { return dumpJson(bundle(), 2) + "\n{}"; },
       "ملفّ الحزمة ليس JSON صالحاً: …"},
      {"audits given twice, the last one counts",
       [] {
         // Members in another order and repeated: a reader takes the last of each.
         std::string t = dumpJson(bundle({item("g1")}), 2);
         // Puts extra audits and auditCount members before the bundle's own and one more empty
         // audits list at the end. The last of each wins, so 1 is declared and 0 carried.
         t.replace(t.find("{"), 1, R"({"audits": [{"id": 5}], "auditCount": 7,)");
         t.replace(t.rfind("}"), 1,
                   R"(, "audits": [])"
                   "}");
         return t;
       },
       "الحزمة تُعلن 1 نتيجة وتحمل 0 — عددٌ لا يطابق محتواه يعني ملفّاً عُدّل بعد تصديره، فلا يُستورد "
       "على أنّه سليم"},
      {"app as an object", with([](SortedJson& d) {
         // A non-text app value is reported as an empty name, the same as a missing app.
         d["app"] = SortedJson{{"name", "x"}};
       }),
       "الحزمة مُعلَنة لـ«» لا لـ«qaymora-pro» — صفوفُ تطبيقٍ آخر أعمدةٌ معناها غير معناها هنا، فلا "
       "تُستورد ولا تُعرض كأنها مقبولة"},
      {"settings not an object", with([](SortedJson& d) { d["settings"] = SortedJson::array(); }),
       "«settings» في الحزمة ليست كائناً"},
      {"setting not text", with([](SortedJson& d) { d["settings"]["crawl_max_pages"] = 50; }),
       "قيمة الإعداد «crawl_max_pages» في الحزمة ليست نصاً"},
      {"unknown setting keys", with([](SortedJson& d) {
         // Two unknown keys and one known key: only the unknown ones are listed, in byte order
         // ("Alpha" before "zeta").
         d["settings"]["zeta"] = "1";
         d["settings"]["report_language"] = "ar";
         d["settings"]["Alpha"] = "2";
       }),
       "الحزمة تحمل مفاتيح إعدادٍ لا يعرفها التطبيق: Alpha، zeta — القائمة البيضاء 3 مفاتيح، ومفتاحٌ "
       "زائد يعني ملفّاً من إصدارٍ آخر أو مُحرَّراً بيدٍ"},
  };
  seed();
  // Taken after seeding so that the end of the test can prove nothing in the data changed.
  const std::string before = ok("export_all").get<std::string>();
  const fs::path file = tmp / "refused.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is tried on preview and on import, which must refuse with the same message.
    const std::string text = c.text();
    std::string fromText;
    for (const char* command : {"preview_import", "import_all"}) {
      const std::string error = failure(command, Json{{"raw", text}});
      // The ellipsis is 3 bytes in UTF-8, hence the size()-3 checks for a prefix expectation.
      if (c.message.size() > 3 && c.message.compare(c.message.size() - 3, 3, "…") == 0) {
        const std::string prefix = c.message.substr(0, c.message.size() - 3);
        EXPECT_EQ(error.substr(0, prefix.size()), prefix) << command;
      } else {
        EXPECT_EQ(error, c.message) << command;
      }
      // Holds the error from the last command, import_all, and the file commands must give the
      // same text.
      fromText = error;
    }
    // The same bundle as a file, read as a stream, is refused with the very same sentence; only
    // the text limit is the text's own (a file has a larger one).
    if (text.size() > kMaxBundleBytes) continue;
    // Written to one reused path, because each iteration overwrites the previous case's file.
    test::writeFile(file, text);
    for (const char* command : {"preview_import_file", "import_all_file"}) {
      EXPECT_EQ(failure(command, Json{{"path", file.string()}}), fromText) << command;
    }
  }
  // The export is unchanged and no backup exists, so every check runs before the safety copy is
  // taken.
  EXPECT_EQ(ok("export_all").get<std::string>(), before);
  EXPECT_TRUE(backups().empty()) << "a refused bundle takes no safety copy either";
}

TEST_F(BundleTest, AFailureInsideTheImportRollsEverythingBack) {
  seed();
  const std::string before = ok("export_all").get<std::string>();
  SortedJson doc =
      bundle({item("n1"), item("n2")},
             Json{{"auto_backup_count", "4"}, {"report_language", std::string(5000, 'x')}});
  const std::string text = dumpJson(doc, 2);
  // The preview does not apply the value limit; the import does, inside its transaction.
  EXPECT_EQ(ok("preview_import", Json{{"raw", text}})["incomingSettings"], 2);
  // Here the bundle passes every check, so the safety copy is written first, and only then does
  // the long setting fail inside the transaction.
  EXPECT_EQ(failure("import_all", Json{{"raw", text}}), "قيمة الإعداد 5000 بايت والسقف ٤٠٩٦");
  // The rollback leaves the same two results and settings, so the export text is identical.
  EXPECT_EQ(ok("export_all").get<std::string>(), before);
  ASSERT_EQ(backups().size(), 1u);
  // The one backup is the safety copy, and with the clock unchanged its bytes equal the export
  // taken before.
  EXPECT_EQ(test::readFile(backupDir() / backups()[0]), before);
}

TEST_F(BundleTest, AnImportReplacesAndNeverMerges) {
  seed();
  Json report = ok("import_all", Json{{"raw", dumpJson(bundle({item("n1")}), 2)}});
  EXPECT_EQ(report["importedAudits"], 1);
  // 2 replaced, because the seeded rows are removed whatever the bundle holds, and 0 settings
  // because the bundle carries none.
  EXPECT_EQ(report["replacedAudits"], 2);
  EXPECT_EQ(report["importedSettings"], 0);
  Json p = page();
  ASSERT_EQ(p["total"], 1);
  EXPECT_EQ(p["items"][0]["id"], "n1");
  // Keys the bundle does not carry go back to their defaults: no row at all.
  EXPECT_EQ(querySingle(dbPath(), "SELECT COUNT(*) FROM settings"), "0");

  // An empty bundle empties the history.
  report = ok("import_all", Json{{"raw", dumpJson(bundle(), 2)}});
  // Importing a bundle with no audits still replaces the one row left, so the history ends up
  // empty.
  EXPECT_EQ(report["importedAudits"], 0);
  EXPECT_EQ(report["replacedAudits"], 1);
  EXPECT_EQ(page()["total"], 0);
}

TEST_F(BundleTest, ImportIntoAnEmptyDatabaseTakesNoCopy) {
  Json report =
      ok("import_all",
         Json{{"raw", dumpJson(bundle({item("n1")}, Json{{"auto_backup_count", "9"}}), 2)}});
  // With nothing stored there is no safety copy, and the backup folder is not even created.
  EXPECT_TRUE(report["previousBackup"].is_null());
  EXPECT_FALSE(fs::exists(backupDir()));
  EXPECT_EQ(ok("get_setting_value", R"({"key": "auto_backup_count"})"), "9");
  // A setting's updated_at is the clock's time at import, not the bundle's export stamp.
  EXPECT_EQ(querySingle(dbPath(), "SELECT updated_at FROM settings"), "2026-01-05T10:00:30+00:00");
}

TEST_F(BundleTest, PreviewDescribesBothSidesAndWritesNothing) {
  // Nine results over eight domains (one.example twice). One setting is stored, so currentSettings
  // is 1.
  save(record("o1", "2025-01-01T00:00:00Z", "one.example"));
  save(record("o2", "2025-02-01T00:00:00Z", "two.example"));
  save(record("o3", "2025-03-01T00:00:00Z", "one.example"));
  for (int i = 0; i < 6; ++i) {
    save(record("m" + std::to_string(i), "2025-04-0" + std::to_string(i + 1) + "T00:00:00Z",
                "d" + std::to_string(i) + ".example"));
  }
  ok("set_setting_value", R"({"key": "report_language", "value": "ar"})");
  std::vector<Json> items;
  for (const char* d : {"b.example", "a.example", "b.example", "c.example", "d.example",
                        "e.example", "f.example"}) {
    items.push_back(item(std::string("i") + std::to_string(items.size()), d));
  }
  SortedJson doc = bundle(items, Json{{"report_language", "en"}, {"crawl_max_pages", "9"}});
  // A space instead of T, a half second and a +03:00 offset; the preview reports it as T with
  // three fraction digits and keeps the offset.
  doc["exportedAt"] = "2026-02-01 15:00:00.5+03:00";
  const std::string before = ok("export_all").get<std::string>();

  // A compact, non-indented dump is accepted as well.
  Json preview = ok("preview_import", Json{{"raw", dumpJson(doc)}});
  // The incoming sample is the first five distinct domains in bundle order, with the repeated
  // b.example skipped. The current sample is the five newest distinct domains, newest first.
  const Json expected = *parseJson(R"({
    "bundleVersion": 1, "schemaVersion": 1, "exportedAt": "2026-02-01T15:00:00.500+03:00",
    "incomingAudits": 7, "incomingSettings": 2,
    "sampleDomains": ["b.example", "a.example", "c.example", "d.example", "e.example"],
    "currentAudits": 9, "currentSettings": 1,
    "currentSampleDomains": ["d5.example", "d4.example", "d3.example", "d2.example", "d1.example"],
    "currentDomainCount": 8,
    "currentNewest": "2025-04-06T00:00:00+00:00", "currentOldest": "2025-01-01T00:00:00+00:00"})");
  EXPECT_EQ(dumpJson(preview), dumpJson(expected));
  // The preview changes nothing that the export can see.
  EXPECT_EQ(ok("export_all").get<std::string>(), before);
}

TEST_F(BundleTest, PreviewOfAnEmptyHistory) {
  Json preview = ok("preview_import", Json{{"raw", dumpJson(bundle(), 2)}});
  EXPECT_EQ(preview["currentAudits"], 0);
  // With no history, newest and oldest are null rather than empty strings.
  EXPECT_TRUE(preview["currentNewest"].is_null());
  EXPECT_TRUE(preview["currentOldest"].is_null());
  EXPECT_EQ(preview["currentSampleDomains"], Json::array());
  EXPECT_EQ(preview["sampleDomains"], Json::array());
}

// ---- Automatic backups and rotation -------------------------------------------------------

TEST_F(BundleTest, NothingToBackUpWritesNothing) {
  // With no rows, the command returns null and creates no folder, and the database file is left in
  // place.
  EXPECT_TRUE(ok("save_auto_backup").is_null());
  EXPECT_FALSE(fs::exists(backupDir()));
  EXPECT_TRUE(fs::exists(dbPath()));
}

TEST_F(BundleTest, BackupIsTheBundleNamedBySeconds) {
  seed();
  // 1767607230999 ms names the file by the truncated second 1767607230, while exportedAt keeps the
  // .999 milliseconds.
  clock->millis = 1767607230999;
  Json path = ok("save_auto_backup");
  EXPECT_EQ(path, (backupDir() / "qaymora_backup_1767607230.json").string());
  const std::string text = test::readFile(path.get<std::string>());
  EXPECT_EQ(SortedJson::parse(text)["exportedAt"], "2026-01-05T10:00:30.999+00:00");
  clock->millis = 1767607230000;  // the same second: one file, replaced
  ok("save_auto_backup");
  EXPECT_EQ(backups(), std::vector<std::string>{"qaymora_backup_1767607230.json"});
}

// A null keep behaves like a missing one. A negative, text or fractional keep is refused by the
// bridge before the command runs, so only the three accepted calls leave files.
TEST_F(BundleTest, KeepArgumentAsTheBridgeDecodesIt) {
  seed();
  struct Case {
    const char* args;
    bool accepted;
    std::string refusal;
  };
  const Case cases[] = {
      {"{}", true, ""},
      {R"({"keep": null})", true, ""},
      {R"({"keep": 5})", true, ""},
      {R"({"keep": -1})", false,
       "invalid args `keep` for command `save_auto_backup`: invalid value: integer `-1`, expected "
       "u64"},
      {R"({"keep": "5"})", false,
       "invalid args `keep` for command `save_auto_backup`: invalid type: string \"5\", expected "
       "u64"},
      {R"({"keep": 2.5})", false,
       "invalid args `keep` for command `save_auto_backup`: invalid type: floating point `2.5`, "
       "expected u64"},
  };
  for (const auto& c : cases) {
    // One second per case gives each accepted backup its own file name, so three files remain.
    clock->millis += 1000;
    bridge::Outcome out = call("save_auto_backup", c.args);
    EXPECT_EQ(out.ok, c.accepted) << c.args << ": " << out.error;
    EXPECT_EQ(out.rejectedByBridge, !c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(out.error, c.refusal);
    }
  }
  EXPECT_EQ(backups().size(), 3u);
}

TEST_F(BundleTest, RotationKeepsTheStoredCountClampedAndTouchesOnlyOurFiles) {
  seed();
  struct Case {
    std::optional<std::string> setting;
    std::optional<int> keepArgument;
    std::size_t kept;
  };
  // The default is 7, and a stored count is clamped to 3..30. Text that does not parse falls back
  // to the argument if there is one, else 7; that covers an empty value, a leading space, a minus
  // sign or overflow, while "+5" parses as 5. A valid stored count beats the argument, and an
  // argument of 0 is clamped to 3.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 7},
      {"2", std::nullopt, 3},
      {"100", std::nullopt, 30},
      {"abc", std::nullopt, 7},
      {"", std::nullopt, 7},
      {" 5", std::nullopt, 7},
      {"+5", std::nullopt, 5},
      {"-5", std::nullopt, 7},
      {std::nullopt, 4, 4},
      {std::nullopt, 0, 3},
      {"12", 4, 12},
      {"99999999999999999999", 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting.value_or("<none>") + " / " +
                 (c.keepArgument ? std::to_string(*c.keepArgument) : "<none>"));
    fs::remove_all(backupDir());
    fs::create_directories(backupDir());
    // Files that are not ours, or not backups, whatever their age.
    for (const char* name :
         {"qaymora_backup_.json", "qaymora_backup_123.JSON", "qaymora_backup_12a.json", "notes.txt",
          "qaymora_backup_1.json.bak", "Qaymora_backup_1.json"}) {
      test::writeFile(backupDir() / name, "mine");
    }
    // A folder and a symlink that carry valid backup names must not be counted or deleted.
    fs::create_directories(backupDir() / "qaymora_backup_2.json");
    fs::create_symlink(backupDir() / "notes.txt", backupDir() / "qaymora_backup_3.json");
    // Forty old backups numbered 1000 to 1039, more than any keep, so rotation must delete some in
    // every case.
    for (int i = 0; i < 40; ++i)
      test::writeFile(backupDir() / ("qaymora_backup_" + std::to_string(1000 + i) + ".json"),
                      "old");

    // Removed directly so that each case starts with no stored count.
    execSql(dbPath(), "DELETE FROM settings WHERE key = 'auto_backup_count'");
    if (c.setting) {
      ok("set_setting_value", Json{{"key", "auto_backup_count"}, {"value", *c.setting}});
    }
    clock->millis = 1767607230000;
    Json args = Json::object();
    if (c.keepArgument) args["keep"] = *c.keepArgument;
    ok("save_auto_backup", args);

    std::vector<std::string> ours;
    for (const auto& name : backups()) {
      // symlink_status makes the link itself count as a link and not as the regular file it points
      // to.
      if (isBackupFileName(name) && fs::is_regular_file(fs::symlink_status(backupDir() / name))) {
        ours.push_back(name);
      }
    }
    EXPECT_EQ(ours.size(), c.kept);
    // The new file is numbered far above 1039, so it sorts last and must survive.
    EXPECT_EQ(ours.back(), "qaymora_backup_1767607230.json");  // the newest survives
    for (const char* name :
         {"qaymora_backup_.json", "qaymora_backup_123.JSON", "qaymora_backup_12a.json", "notes.txt",
          "qaymora_backup_1.json.bak", "Qaymora_backup_1.json", "qaymora_backup_2.json",
          "qaymora_backup_3.json"}) {
      // symlink_status so that the link itself is checked, not the file it points to.
      EXPECT_TRUE(fs::exists(fs::symlink_status(backupDir() / name))) << name;
    }
  }
}

// Names sort by their number, not as text: "9…" is older than "10…", and a kept backup stamped
// later than the clock now never pushes out the one just written.
TEST_F(BundleTest, RotationOrdersBackupsByTheirNumberAndKeepsTheNewFile) {
  seed();
  fs::create_directories(backupDir());
  // The numbers are 946684800, 99999999999, 1767600000 (written with leading zeros) and
  // 1767500000. The new backup is 1767607230.
  for (const char* name : {"qaymora_backup_946684800.json", "qaymora_backup_99999999999.json",
                           "qaymora_backup_0001767600000.json", "qaymora_backup_1767500000.json"}) {
    test::writeFile(backupDir() / name, "old");
  }
  clock->millis = 1767607230000;
  // With keep 3, the new file stays, plus 99999999999 and 1767600000 as the two highest of the
  // rest. 1767500000 and 946684800 are deleted, even though 946684800 sorts high as text.
  Json path = ok("save_auto_backup", Json{{"keep", 3}});
  ASSERT_TRUE(path.is_string());
  EXPECT_TRUE(fs::exists(path.get<std::string>())) << path;
  // Kept: the new file and the two numbered highest among the others.
  EXPECT_EQ(backups(), (std::vector<std::string>{"qaymora_backup_0001767600000.json",
                                                 "qaymora_backup_1767607230.json",
                                                 "qaymora_backup_99999999999.json"}));
}

TEST_F(BundleTest, BackupFolderThatCannotBeCreated) {
  seed();
  // A regular file at the folder's path makes creating the folder fail.
  test::writeFile(backupDir(), "a file where the folder should be");
  const std::string error = failure("save_auto_backup");
  EXPECT_EQ(error.rfind("تعذّر إنشاء " + backupDir().string() + ": ", 0), 0u) << error;
  // The restore stops before changing anything when its safety copy cannot be written.
  const std::string before = ok("export_all").get<std::string>();
  // The import fails with the same error, because it needs the safety copy before touching data.
  EXPECT_EQ(failure("import_all", Json{{"raw", dumpJson(bundle(), 2)}}), error);
  EXPECT_EQ(ok("export_all").get<std::string>(), before);
}

TEST_F(BundleTest, BackupFileThatCannotBeWritten) {
  seed();
  clock->millis = 1767607230000;
  // A non-empty folder at the exact file name for this second makes writing the backup fail.
  fs::create_directories(backupDir() / "qaymora_backup_1767607230.json" / "inside");
  const std::string error = failure("save_auto_backup");
  EXPECT_EQ(error.rfind("تعذّرت كتابة النسخة " +
                            (backupDir() / "qaymora_backup_1767607230.json").string() + ": ",
                        0),
            0u)
      << error;
}

}  // namespace
}  // namespace qaymora::storage::testing
