// The history store on a real database file: validation, normalisation, paging, open/delete,
// and the checks openDatabase makes before it touches a file.
#include <fstream>
#include <thread>

#include "storage_fixture.hpp"

namespace qaymora::storage::testing {
namespace {

using HistoryTest = StorageTest;

// A right-to-left mark placed before the Latin type name inside the Arabic message below.
const std::string kRlm = "\u200F";

TEST_F(HistoryTest, ValidationRefusesWithTheFirstFailingCheck) {
  // Each case breaks one member of a valid record. With remove set, the member is dropped instead
  // of set to value.
  struct Case {
    const char* member;
    Json value;  // null with `remove` drops the member
    bool remove;
    std::string message;
  };
  const std::string notObject =
      "متن النتيجة ليس كائناً — " + kRlm + "AuditResult كائن في أعلى مستواه";
  // Text is trimmed before it is checked; the savedAt message quotes the value trimmed, and a time
  // with no offset is not RFC 3339. The id may have at most 64 characters, the score and coverage
  // must be within 0 to 100 inclusive, passedChecks may not exceed totalChecks, and the record's
  // grade A without a score is refused whether the score is null or absent.
  const Case cases[] = {
      {"id", "", false, "معرّف النتيجة فارغ"},
      {"id", " \t ", false, "معرّف النتيجة فارغ"},
      {"id", std::string(65, 'a'), false, "معرّف النتيجة 65 محرفاً، والسقف ٦٤"},
      {"savedAt", "2026-01-05", false, "تاريخ الحفظ ليس RFC 3339: «2026-01-05»"},
      {"savedAt", " 2026-01-05T08:15:30 ", false,
       "تاريخ الحفظ ليس RFC 3339: «2026-01-05T08:15:30»"},
      {"requestedUrl", "ftp://example.com/", false,
       "الرابط المطلوب ليس http ولا https: «ftp://example.com/» — وحفظُه كان يُدخل في السجلّ هدفاً لم "
       "نفحصه"},
      {"requestedUrl", "  example.com ", false,
       "الرابط المطلوب ليس http ولا https: «example.com» — وحفظُه كان يُدخل في السجلّ هدفاً لم نفحصه"},
      {"finalUrl", "mailto:a@example.com", false,
       "الرابط النهائي ليس http ولا https: «mailto:a@example.com» — وحفظُه كان يُدخل في السجلّ هدفاً "
       "لم نفحصه"},
      {"domain", "   ", false, "اسم النطاق فارغ"},
      {"schemaVersion", 0, false, "إصدار مخطط النتيجة 0 — لا يُحفظ صفٌّ بلا إصدار يُعرّف شكله"},
      {"schemaVersion", -3, false, "إصدار مخطط النتيجة -3 — لا يُحفظ صفٌّ بلا إصدار يُعرّف شكله"},
      {"engineVersion", " ", false, "إصدار المحرّك فارغ، فنتيجةٌ بلا منهجيةٍ معلومة لا تُقارَن بغيرها"},
      {"score", 100.5, false, "الرقم 100.5 خارج ٠–١٠٠"},
      {"score", -0.25, false, "الرقم -0.25 خارج ٠–١٠٠"},
      {"score", 101, false, "الرقم 101 خارج ٠–١٠٠"},
      {"score", nullptr, false, "درجة «A» بلا رقم — العقد يفرض أن يكونا معاً أو لا يكونا"},
      {"score", nullptr, true, "درجة «A» بلا رقم — العقد يفرض أن يكونا معاً أو لا يكونا"},
      {"coveragePercent", 100.01, false, "التغطية 100.01 خارج ٠–١٠٠"},
      {"coveragePercent", -1, false, "التغطية -1 خارج ٠–١٠٠"},
      {"totalChecks", -1, false, "عدد الفحوص سالب"},
      {"passedChecks", -1, false, "عدد الفحوص سالب"},
      {"passedChecks", 11, false,
       "الناجح 11 أكثر من المجموع 10 — سجلٌّ يعرض «٥ من ٣» كذبةٌ يقرأها العميل"},
      {"resultJson", " \n ", false, "متن النتيجة فارغ — لا تُحفظ نتيجة بلا متن"},
      {"resultJson", "[1, 2]", false, notObject},
      {"resultJson", "\"text\"", false, notObject},
      {"resultJson", "{\"a\": 1} x", false,
       "متن النتيجة ليس JSON صالحاً فلا يُحفظ: parse error at line 1, column 10: syntax error while "
       "parsing value - invalid literal; last read: '1} x'; expected end of input"},
  };
  // Each case starts again from a fresh valid record(), so only the one changed member can fail.
  for (const auto& c : cases) {
    Json rec = record();
    if (c.remove) {
      rec.erase(c.member);
    } else {
      rec[c.member] = c.value;
    }
    // The message is compared whole, so the wording and the numbers it quotes are fixed.
    EXPECT_EQ(failure("save_audit_record", Json{{"record", rec}}), c.message)
        << c.member << " = " << dumpJson(c.value);
  }
  // Nothing was written by any of them.
  EXPECT_EQ(ok("list_audits_page", R"({"limit": 50, "offset": 0})")["total"], 0);
}

TEST_F(HistoryTest, BodiesNestedTooDeepToWriteBackAreRefused) {
  // Builds an object that holds arrays nested n deep, so the body's depth is n + 1. nested(511) is
  // therefore 512 levels, which is the limit.
  auto nested = [](int arrays) {
    return "{\"a\": " + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  Json rec = record();
  rec["resultJson"] = nested(511);  // 512 levels with the object
  EXPECT_EQ(save(rec)["id"], "r1");
  // 512 arrays inside the object make depth 513, one over the limit.
  rec["resultJson"] = nested(512);
  EXPECT_EQ(failure("save_audit_record", Json{{"record", rec}}),
            "متن النتيجة متداخلٌ إلى عمق 513 والسقف 512 — متنٌ بهذا العمق لا يُصدَّر ولا يُنسخ "
            "احتياطياً دون انهيار");
  // Brackets inside strings are text, not nesting.
  rec["resultJson"] = "{\"a\": \"" + std::string(5000, '[') + "\\\"\"}";
  // The 5000 brackets sit inside a string and do not count toward depth. The escaped quote checks
  // that the scan does not end the string early.
  EXPECT_EQ(save(rec)["id"], "r1");
}

TEST_F(HistoryTest, ChecksRunInOrder) {
  Json rec = record();
  rec["id"] = "";
  rec["requestedUrl"] = "ftp://x";
  rec["passedChecks"] = 99;
  // Three members are bad, but only the first check in order is reported: the id comes before the
  // URL, and the URL before the check counts.
  EXPECT_EQ(failure("save_audit_record", Json{{"record", rec}}), "معرّف النتيجة فارغ");
  rec["id"] = "x";
  EXPECT_EQ(failure("save_audit_record", Json{{"record", rec}}),
            "الرابط المطلوب ليس http ولا https: «ftp://x» — وحفظُه كان يُدخل في السجلّ هدفاً لم نفحصه");
}

TEST_F(HistoryTest, BodyAtTheLimitIsStoredAndOneByteMoreRefused) {
  std::string body = R"({"pad":")";
  // The 8-byte prefix and 2-byte suffix take 10 bytes from 20971520, so the padding makes the body
  // exactly the limit.
  body += std::string(20971520 - body.size() - 2, 'x');
  body += "\"}";
  ASSERT_EQ(body.size(), 20971520u);
  Json rec = record();
  rec["resultJson"] = body;
  // resultBytes is the stored size of the body.
  EXPECT_EQ(save(rec)["resultBytes"], 20971520);
  rec["resultJson"] = body + " x";  // trailing text is not white space, so it counts
  EXPECT_EQ(
      failure("save_audit_record", Json{{"record", rec}}),
      "متن النتيجة 20971522 بايت والسقف 20971520 — لا يُقتطع المتن لأن نتيجةً ناقصة تُقرأ سليمة");
}

TEST_F(HistoryTest, SavedValuesAreTrimmedAndNormalised) {
  // The id is trimmed and the date is normalised: the space separator becomes T, the lowercase z
  // becomes +00:00, and the fraction is kept.
  Json rec = record("  r1  ", "2026-01-05 08:15:30.120z");
  rec["requestedUrl"] = "  HTTPS://Example.com/Path  ";
  rec["finalUrl"] = "\thttp://example.com/\n";
  rec["domain"] = " example.com ";
  rec["engineVersion"] = " 1.0.0 ";
  rec["score"] = 100.0;
  rec["grade"] = " B+ ";
  rec["coveragePercent"] = 0;
  rec["resultJson"] = "  {\"b\": 1, \"a\": 2}\n";
  Json saved = save(rec);
  // The URL keeps its letter case and only loses its surrounding space. The integer 0 coverage
  // comes back as 0.0. resultBytes is 16, the length of the trimmed body. This body has no source
  // verdict, so its completeness is partial-source.
  const Json expected = *parseJson(R"({
    "id": "r1", "savedAt": "2026-01-05T08:15:30.120+00:00",
    "requestedUrl": "HTTPS://Example.com/Path", "finalUrl": "http://example.com/",
    "domain": "example.com", "schemaVersion": 1, "engineVersion": "1.0.0",
    "score": 100.0, "grade": "B+", "coveragePercent": 0.0, "totalChecks": 10,
    "passedChecks": 8, "resultBytes": 16, "completeness": "partial-source"})");
  EXPECT_EQ(dumpJson(saved), dumpJson(expected));

  Json stored = ok("get_audit_record", R"({"id": "r1"})");
  EXPECT_EQ(stored["resultJson"], "{\"b\": 1, \"a\": 2}");  // the text as received, trimmed
  Json summary = stored;
  summary.erase("resultJson");
  // Apart from the body, get_audit_record returns the same summary that save returned.
  EXPECT_EQ(dumpJson(summary), dumpJson(expected));
}

TEST_F(HistoryTest, OptionalScoreAndGrade) {
  struct Case {
    Json score, grade;
    bool removeScore, removeGrade;
    Json storedScore, storedGrade;
  };
  // A score without a grade is accepted, and a blank grade is stored as null. A score stored as an
  // integer comes back as a float, so 50 reads 50.0.
  const Case cases[] = {
      {50, nullptr, false, true, 50.0, nullptr},           // score without grade
      {50, "  ", false, false, 50.0, nullptr},             // blank grade stored as NULL
      {nullptr, nullptr, false, false, nullptr, nullptr},  // neither
      {nullptr, nullptr, true, true, nullptr, nullptr},    // both absent
      {0, "F", false, false, 0.0, "F"},
  };
  int n = 0;
  for (const auto& c : cases) {
    Json rec = record("opt" + std::to_string(n++));
    rec["score"] = c.score;
    rec["grade"] = c.grade;
    if (c.removeScore) rec.erase("score");
    if (c.removeGrade) rec.erase("grade");
    // The body states the same score: a summary must not contradict its body.
    rec["resultJson"] = dumpJson(Json{{"overall", {{"score", c.score}}}});
    Json saved = save(rec);
    EXPECT_EQ(saved["score"], c.storedScore) << dumpJson(rec);
    EXPECT_EQ(saved["grade"], c.storedGrade) << dumpJson(rec);
  }
}

TEST_F(HistoryTest, IdLengthCountsCharacters) {
  EXPECT_EQ(save(record(std::string(64, 'a')))["id"], std::string(64, 'a'));
  std::string arabic;
  for (int i = 0; i < 64; ++i)
    arabic += "ع";
  // 64 Arabic letters take 128 bytes in UTF-8 and are still accepted, so the limit counts
  // characters, not bytes.
  EXPECT_EQ(save(record(arabic))["id"], arabic);
  EXPECT_EQ(failure("save_audit_record", Json{{"record", record(arabic + "ع")}}),
            "معرّف النتيجة 65 محرفاً، والسقف ٦٤");
}

TEST_F(HistoryTest, TheBridgeRefusesAMisshapenRecord) {
  struct Case {
    const char* member;
    Json value;
    bool remove;
    std::string reason;
  };
  // These reasons come from the bridge decoding the record into typed fields, before any of the
  // store's own checks. Even 1.0 is refused where an integer is expected.
  const Case cases[] = {
      {"savedAt", nullptr, true, "missing field `savedAt`"},
      {"resultJson", nullptr, true, "missing field `resultJson`"},
      {"schemaVersion", 1.0, false, "invalid type: floating point `1.0`, expected i64"},
      {"totalChecks", "10", false, "invalid type: string \"10\", expected i64"},
      {"score", "85", false, "invalid type: string \"85\", expected f64"},
      {"grade", 5, false, "invalid type: integer `5`, expected a string"},
      {"id", nullptr, false, "invalid type: null, expected a string"},
      {"coveragePercent", true, false, "invalid type: boolean `true`, expected f64"},
  };
  for (const auto& c : cases) {
    Json rec = record();
    if (c.remove) {
      rec.erase(c.member);
    } else {
      rec[c.member] = c.value;
    }
    bridge::Outcome out = call("save_audit_record", Json{{"record", rec}});
    EXPECT_TRUE(out.rejectedByBridge) << c.member;
    EXPECT_EQ(out.error, "invalid args `record` for command `save_audit_record`: " + c.reason);
  }
  // Members the record does not know are ignored.
  Json rec = record();
  // The bridge drops members it does not know, so this extra object does not affect the save.
  rec["overall"] = Json::object();
  EXPECT_EQ(save(rec)["id"], "r1");
}

TEST_F(HistoryTest, SavingTheSameIdReplacesTheRow) {
  save(record("same", "2026-01-01T00:00:00Z", "first.example"));
  // The second save with the same id replaces the row instead of adding one, so the total stays 1.
  save(record("same", "2026-01-02T00:00:00Z", "second.example"));
  Json page = ok("list_audits_page", R"({"limit": 10, "offset": 0})");
  ASSERT_EQ(page["total"], 1);
  EXPECT_EQ(page["items"][0]["domain"], "second.example");
}

TEST_F(HistoryTest, PagesAreNewestFirstByTextThenIdAndClamped) {
  save(record("b", "2026-01-02T00:00:00Z"));
  save(record("a", "2026-01-02T00:00:00Z"));
  save(record("c", "2026-01-01T23:59:59Z"));
  save(record("d", "2026-01-03T00:00:00+05:00"));  // text order, not time order
  save(record("e", "2025-12-31T00:00:00Z"));
  auto ids = [](const Json& page) {
    std::vector<std::string> out;
    for (const auto& item : page["items"])
      out.push_back(item["id"].get<std::string>());
    return out;
  };
  Json all = ok("list_audits_page", R"({"limit": 50, "offset": 0})");
  // Rows sort by the saved date text, newest first. b and a have the same date and tie-break by id
  // descending, so b comes before a.
  EXPECT_EQ(ids(all), (std::vector<std::string>{"d", "b", "a", "c", "e"}));
  // Page items are summaries and never carry the body.
  EXPECT_FALSE(all["items"][0].contains("resultJson"));

  struct Case {
    std::int64_t limit, offset, usedLimit, usedOffset;
    std::vector<std::string> ids;
  };
  // The limit is clamped to the range 1 to 500 and a negative offset to 0; for example, -7 becomes
  // 1 and 1000 becomes 500. An offset at or past the end gives no items, but the total is still 5.
  const Case cases[] = {
      {0, 0, 1, 0, {"d"}},
      {-7, 1, 1, 1, {"b"}},
      {1000, 0, 500, 0, {"d", "b", "a", "c", "e"}},
      {2, -3, 2, 0, {"d", "b"}},
      {2, 3, 2, 3, {"c", "e"}},
      {10, 5, 10, 5, {}},
      {10, 99, 10, 99, {}},
  };
  for (const auto& c : cases) {
    Json page = ok("list_audits_page", Json{{"limit", c.limit}, {"offset", c.offset}});
    EXPECT_EQ(page["limit"], c.usedLimit);
    EXPECT_EQ(page["offset"], c.usedOffset);
    EXPECT_EQ(page["total"], 5);
    EXPECT_EQ(ids(page), c.ids) << c.limit << "/" << c.offset;
  }
}

// Each summary says whether its result is complete: from the fact a newer body carries, or
// derived from an older body's source verdict and crawl texts, so old rows are marked too.
TEST_F(HistoryTest, SummariesCarryTheCompletenessOfTheirBody) {
  // The body fragment that marks the source as analysable and its document as analysed.
  const std::string analysed = R"("source":{"verdict":"analyzable","documentAnalyzed":true})";
  // Builds a body whose crawl pillar has one finding with the given English description. That text
  // is what the completeness of an older body is derived from.
  auto crawlSays = [&](const std::string& en) {
    return "{" + analysed + R"(,"pillars":[{"pillar":"seo","findings":[]},{"pillar":"crawl",)" +
           R"("findings":[{"description":{"ar":"-","en":")" + en + R"("},"metrics":[]}]}]})";
  };
  struct Case {
    const char* id;
    std::string body;
    const char* code;
  };
  // When a stored completeness fact says complete but the body's own source verdict shows it was
  // blocked, the verdict wins.
  const Case cases[] = {
      {"complete", crawlSays("Dead internal links: 0 of 36 pages"), "complete"},
      {"old-cancelled",
       crawlSays("Dead internal links: 0 — The user cancelled the run after 14 pages were "
                 "visited"),
       "crawl-cancelled"},
      {"old-time-limit", crawlSays("The run's time limit was reached after 3 pages were visited"),
       "crawl-time-limit"},
      {"old-partial", R"({"source":{"verdict":"http-error","documentAnalyzed":false}})",
       "partial-source"},
      {"new-fact",
       "{" + analysed +
           R"(,"completeness":{"code":"crawl-time-limit","crawlStop":"time-limit",)"
           R"("partialSource":false}})",
       "crawl-time-limit"},
      // A stored fact never hides what the body itself shows.
      {"new-fact-hiding",
       R"({"source":{"verdict":"blocked","documentAnalyzed":false},"completeness":{"code":)"
       R"("complete","crawlStop":null,"partialSource":false}})",
       "partial-source"},
  };
  for (const Case& c : cases) {
    Json rec = record(c.id);
    rec["resultJson"] = c.body;
    EXPECT_EQ(save(rec)["completeness"], c.code) << c.id;
  }
  Json page = ok("list_audits_page", R"({"limit": 50, "offset": 0})");
  // Completeness is computed for every row in the listing as well, not only at save time.
  ASSERT_EQ(page["items"].size(), std::size(cases));
  for (const Case& c : cases) {
    for (const auto& item : page["items"]) {
      if (item["id"] == c.id) {
        EXPECT_EQ(item["completeness"], c.code) << c.id;
      }
    }
    Json stored = ok("get_audit_record", Json{{"id", c.id}});
    EXPECT_EQ(stored["completeness"], c.code) << c.id;
    EXPECT_EQ(stored["resultJson"], c.body) << c.id;  // the body itself is never rewritten
  }
  Json domainPage =
      ok("list_audits_by_domain", R"({"domain": "example.com", "limit": 50, "offset": 0})");
  // The listing by domain returns all six rows too.
  ASSERT_EQ(domainPage["items"].size(), std::size(cases));
}

TEST_F(HistoryTest, OpenAndDeleteUseTheIdAsSent) {
  save(record("x"));
  // Lookups use the id exactly as sent, with no trimming. That is unlike save, so " x" finds
  // nothing.
  EXPECT_TRUE(ok("get_audit_record", R"({"id": " x"})").is_null());
  EXPECT_TRUE(ok("get_audit_record", R"({"id": "nope"})").is_null());
  // Delete reports whether a row was removed: false for an unknown id, true once, then false
  // again.
  EXPECT_EQ(ok("delete_audit_record", R"({"id": " x"})"), false);
  EXPECT_EQ(ok("get_audit_record", R"({"id": "x"})")["id"], "x");
  EXPECT_EQ(ok("delete_audit_record", R"({"id": "x"})"), true);
  EXPECT_EQ(ok("delete_audit_record", R"({"id": "x"})"), false);
  EXPECT_TRUE(ok("get_audit_record", R"({"id": "x"})").is_null());
}

TEST_F(HistoryTest, NewDatabaseHasTheSchemaAndVersionOne) {
  ok("storage_info");
  EXPECT_EQ(querySingle(dbPath(), "SELECT value FROM meta WHERE key = 'schema_version'"), "1");
  // The index columns and their directions match the page order, saved_at then id, both
  // descending.
  EXPECT_EQ(
      querySingle(dbPath(), "SELECT sql FROM sqlite_master WHERE name = 'idx_audits_saved_at'"),
      "CREATE INDEX idx_audits_saved_at ON audits (saved_at DESC, id DESC)");
  EXPECT_EQ(querySingle(dbPath(), "SELECT sql FROM sqlite_master WHERE name = 'idx_audits_domain'"),
            "CREATE INDEX idx_audits_domain ON audits (domain)");
  // The page order is served by the index, not by sorting the table.
  sqlite3* handle = nullptr;
  // The file is opened directly with SQLite to read the query plan. Column 3 of EXPLAIN QUERY PLAN
  // is the detail text.
  sqlite3_open(dbPath().c_str(), &handle);
  sqlite3_stmt* plan = nullptr;
  sqlite3_prepare_v2(handle,
                     "EXPLAIN QUERY PLAN SELECT id FROM audits ORDER BY saved_at DESC, id DESC "
                     "LIMIT 50",
                     -1, &plan, nullptr);
  std::string details;
  while (sqlite3_step(plan) == SQLITE_ROW) {
    details += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
    details += "; ";
  }
  sqlite3_finalize(plan);
  sqlite3_close(handle);
  EXPECT_NE(details.find("idx_audits_saved_at"), std::string::npos) << details;
  // A TEMP B-TREE step would mean SQLite sorts the rows itself instead of walking the index.
  EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
}

// States of an existing file and what every storage command makes of them.
TEST_F(HistoryTest, ExistingFilesAreCheckedBeforeAnythingIsWritten) {
  const std::string undeclared =
      "قاعدةٌ قائمة بلا إصدار مخطط مُعلَن — لا ندّعي معرفة شكلٍ لم يُعلن، ولا نكتب إصدارنا فوقها ثم نقرأ "
      "أعمدةً ناقصة";
  const std::string newer =
      "القاعدة بمخطط إصدار 2 والتطبيق يعرف حتى 1 — لا تُفتح قاعدةٌ أحدث من التطبيق، لأن أعمدةً لا "
      "يعرفها ستُقرأ ناقصة فتبدو النتيجة سليمة";
  struct Case {
    const char* name;
    const char* sql;
    std::string message;  // empty: opens
    const char* versionAfter;
  };
  // An audits table with no readable version is refused as undeclared. Without audits, a version
  // that is not an integer is quoted back instead. A version above 1 is refused as newer. A
  // version of 0 or below is treated as fresh and set to 1. '+1' opens, and its stored text stays
  // as it is.
  const Case cases[] = {
      {"audits without meta", "CREATE TABLE audits (id TEXT);", undeclared, nullptr},
      {"meta without row",
       "CREATE TABLE audits (id TEXT); CREATE TABLE meta (key TEXT, value TEXT);", undeclared,
       nullptr},
      {"version not a number",
       "CREATE TABLE audits (id TEXT); CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);"
       "INSERT INTO meta VALUES ('schema_version', ' 1');",
       undeclared, nullptr},
      {"newer version",
       "CREATE TABLE audits (id TEXT PRIMARY KEY);"
       "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
       "INSERT INTO meta VALUES ('schema_version', '2');",
       newer, nullptr},
      {"newer version, no audits yet",
       "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
       "INSERT INTO meta VALUES ('schema_version', '2');",
       newer, nullptr},
      {"unreadable version without audits",
       "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
       "INSERT INTO meta VALUES ('schema_version', '1.0');",
       "إصدار المخطط المحفوظ ليس رقماً: «1.0»", nullptr},
      {"version zero",
       "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
       "INSERT INTO meta VALUES ('schema_version', '0');",
       "", "1"},
      {"negative version with sign",
       "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
       "INSERT INTO meta VALUES ('schema_version', '-4');",
       "", "1"},
      {"explicit plus",
       "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
       "INSERT INTO meta VALUES ('schema_version', '+1');",
       "", "+1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty data folder that holds only the file its SQL builds.
    fs::remove_all(dataDir());
    fs::create_directories(dataDir());
    execSql(dbPath(), c.sql);
    // The bytes are kept so a refused file can be checked for any change.
    const std::string before = test::readFile(dbPath());
    // A read-only command and an export both have to give the same answer.
    for (const char* command : {"storage_info", "export_all"}) {
      bridge::Outcome out = call(command);
      if (c.message.empty()) {
        EXPECT_TRUE(out.ok) << command << ": " << out.error;
      } else {
        EXPECT_EQ(out.error, c.message) << command;
      }
    }
    if (c.message.empty()) {
      EXPECT_EQ(querySingle(dbPath(), "SELECT value FROM meta WHERE key = 'schema_version'"),
                c.versionAfter);
    } else {
      EXPECT_EQ(failure("save_audit_record", Json{{"record", record()}}), c.message);
      EXPECT_EQ(failure("set_setting_value", R"({"key": "report_language", "value": "ar"})"),
                c.message);
      // The whole file is compared byte for byte, so neither the refused writes nor the earlier
      // reads changed it.
      EXPECT_TRUE(test::readFile(dbPath()) == before) << "a refused file must stay untouched";
    }
  }
}

TEST_F(HistoryTest, FirstOpensAtTheSameTimeAllSucceed) {
  // Several callers meeting a database that does not exist yet: none may see the tables of
  // another before their declared version.
  for (int round = 0; round < 25; ++round) {
    fs::remove_all(dataDir());
    // Each thread writes only its own slot, so the vector needs no lock.
    std::vector<std::string> errors(4);
    std::vector<std::thread> callers;
    for (auto& error : errors) {
      // Four callers race to create the same new database. Twenty-five rounds give the timing many
      // chances to interleave.
      callers.emplace_back([&] {
        bridge::Outcome out = call("list_audits_page", R"({"limit": 1, "offset": 0})");
        if (!out.ok) error = out.error;
      });
    }
    for (auto& t : callers)
      t.join();
    for (const auto& error : errors)
      ASSERT_EQ(error, "") << "round " << round;
  }
}

TEST_F(HistoryTest, NotADatabaseIsRefusedUntouched) {
  fs::create_directories(dataDir());
  // 4096 'Z' bytes do not start with a SQLite header, so SQLite rejects the file as not a
  // database.
  test::writeFile(dbPath(), std::string(4096, 'Z'));
  // The message names the step that met the file, a check for whether the table exists.
  EXPECT_EQ(failure("storage_info"), "فحص وجود الجدول: file is not a database");
  EXPECT_EQ(failure("list_audits_page", R"({"limit": 5, "offset": 0})"),
            "فحص وجود الجدول: file is not a database");
  EXPECT_TRUE(test::readFile(dbPath()) == std::string(4096, 'Z'));
}

TEST_F(HistoryTest, TruncatedDatabaseFailsWithoutPretending) {
  // Enough rows that the table spans many pages, then the second half of the file is cut.
  for (int i = 0; i < 40; ++i) {
    std::string id = "t";
    id += std::to_string(i);
    Json rec = record(id);
    // Each body of about 20 KB makes the table span many pages, so half the file holds real rows.
    rec["resultJson"] = R"({"pad":")" + std::string(20000, 'p') + "\"}";
    save(rec);
  }
  const auto size = fs::file_size(dbPath());
  fs::resize_file(dbPath(), size / 2);

  bridge::Outcome page = call("list_audits_page", R"({"limit": 500, "offset": 0})");
  bridge::Outcome exported = call("export_all");
  // Either the damage is seen when opening, or when the rows are read; never a full answer.
  EXPECT_FALSE(page.ok && page.value["items"].size() == 40);
  EXPECT_FALSE(exported.ok);
  EXPECT_FALSE(exported.rejectedByBridge);
  // The error carries a step prefix before ": ", so it comes from the store rather than from the
  // bridge.
  EXPECT_NE(exported.error.find(": "), std::string::npos) << exported.error;
  // A backup of a damaged history is not written as if it were complete.
  EXPECT_FALSE(call("save_auto_backup").ok);
  // The backup folder is either absent or empty, so no partial backup was left behind.
  EXPECT_FALSE(fs::exists(backupDir()) && !fs::is_empty(backupDir()));
}

TEST_F(HistoryTest, SchemaFailuresNameTheirStep) {
  ok("storage_info");
  execSql(
      dbPath(),
      "DROP INDEX idx_audits_saved_at; DROP TABLE audits; CREATE VIEW audits AS SELECT 1 AS x;");
  // A view named audits is not a table: the schema batch then fails on its index.
  EXPECT_EQ(failureCode("storage_info"), ErrorCode::DatabaseSchemaFailed);
  // The failure code and the message prefix both name the schema creation step.
  EXPECT_EQ(failure("storage_info").rfind("إنشاء المخطط: ", 0), 0u);
}

TEST_F(HistoryTest, RowsOfAnUnexpectedTypeFailThePage) {
  save(record("good"));
  // The row bypasses the store's validation and puts values of types the reader does not expect
  // into the table. Its 2027 date sorts it first, so any page reads it.
  execSql(dbPath(),
          "INSERT INTO audits VALUES ('bad', '2027-01-01T00:00:00+00:00', 'https://x/', "
          "'https://x/', 'x', 'one', '1', NULL, NULL, 5, 1, 1, 2, '{}')");
  const std::string error = failure("list_audits_page", R"({"limit": 5, "offset": 0})");
  EXPECT_EQ(error.rfind("قراءة صف من السجل: ", 0), 0u) << error;
  EXPECT_EQ(failureCode("list_audits_page", R"({"limit": 5, "offset": 0})"),
            ErrorCode::DbReadHistoryRow);
  // The same row fails the listing with a row-read code, and fails opening it by id with a
  // different code.
  EXPECT_EQ(failureCode("get_audit_record", R"({"id": "bad"})"), ErrorCode::DbOpenResult);
}

}  // namespace
}  // namespace qaymora::storage::testing
