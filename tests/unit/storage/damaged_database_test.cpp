// A history file with one page overwritten in the middle: SQLite's quick check finds it, writes
// and backups are refused with a message naming the latest backup, and the rescue carries every
// row the bad page did not hold into a bundle that restores into a new history.
#include <fstream>
#include <iterator>
#include <set>

#include "storage_fixture.hpp"

namespace qaymora::storage::testing {
namespace {

constexpr int kRows = 40;

std::string rowId(int i) {
  return "row-" + std::to_string(100 + i);
}

class DamagedDatabaseTest : public StorageTest {
 protected:
  // A body of some 2.5 KB, one row to a page; the marker finds the page.
  static Json bodyRecord(int i) {
    Json r = record(rowId(i), "2026-01-05T08:" + std::to_string(10 + i) + ":00Z");
    std::string filler;
    for (int k = 0; k < 150; ++k)
      filler += "MARK-" + rowId(i) + "-" + std::to_string(k) + " ";
    r["resultJson"] = dumpJson(
        Json{{"url", "https://example.com/"}, {"overall", {{"score", 85}}}, {"filler", filler}});
    return r;
  }
  // Overwrites the page that holds the marker, its size read from the file's header.
  void damagePageHolding(const std::string& marker) {
    std::fstream file(dbPath(), std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 100u);
    std::size_t pageSize =
        (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
    if (pageSize == 1) pageSize = 65536;
    const std::size_t at = bytes.find(marker);
    ASSERT_NE(at, std::string::npos);
    const std::size_t page = at / pageSize;
    ASSERT_GT(page, 0u);                           // not the header page
    ASSERT_LT(page + 1, bytes.size() / pageSize);  // and not the last one
    file.clear();
    file.seekp(static_cast<std::streamoff>(page * pageSize));
    const std::string garbage(pageSize, '\xA5');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    ASSERT_TRUE(file.good());
  }
  std::string quickCheck() { return querySingle(dbPath(), "PRAGMA quick_check"); }
};

TEST_F(DamagedDatabaseTest, WritesAreRefusedAndTheReadableRowsAreRescued) {
  for (int i = 0; i < kRows; ++i)
    save(bodyRecord(i));
  ok("set_setting_value", Json{{"key", "auto_backup_count"}, {"value", "5"}});
  const std::string backup = ok("save_auto_backup").get<std::string>();
  ASSERT_EQ(quickCheck(), "ok");

  damagePageHolding("MARK-" + rowId(20) + "-0 ");
  ASSERT_NE(quickCheck(), "ok");

  // Nothing more goes into the broken file, and the refusal says why and where the backup is.
  const std::string refused = failure("save_audit_record", Json{{"record", bodyRecord(kRows)}});
  EXPECT_NE(refused.find("تالفة"), std::string::npos) << refused;
  EXPECT_NE(refused.find("آخر نسخة احتياطية: " + backup), std::string::npos) << refused;
  EXPECT_NE(refused.find("qaymora backup --rescue"), std::string::npos) << refused;
  for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
           {"delete_audit_record", {{"id", rowId(1)}}},
           {"set_setting_value", {{"key", "crawl_max_pages"}, {"value", "9"}}},
           {"save_auto_backup", Json::object()}}) {
    EXPECT_NE(failure(command, args).find("تالفة"), std::string::npos) << command;
  }
  EXPECT_EQ(querySingle(dbPath(), "SELECT COUNT(*) FROM audits WHERE id = '" + rowId(kRows) + "'"),
            "0");

  // The rescue reads row by row: only the rows on the bad page are lost.
  const Json rescue = ok("rescue_history");
  const std::int64_t rescued = rescue["rescuedAudits"].get<std::int64_t>();
  EXPECT_GE(rescued, kRows - 3);
  EXPECT_LT(rescued, kRows);
  EXPECT_EQ(rescued + rescue["lostRows"].get<std::int64_t>(), kRows);
  EXPECT_EQ(rescue["rescuedSettings"], 1);
  ASSERT_TRUE(rescue["damagedFile"].is_string());
  EXPECT_TRUE(fs::exists(rescue["damagedFile"].get<std::string>()));
  EXPECT_FALSE(fs::exists(dbPath()));

  const std::string bundle = test::readFile(rescue["path"].get<std::string>());
  const Json parsed = *parseJson(bundle);
  std::set<std::string> ids;
  for (const auto& item : parsed["audits"])
    ids.insert(item["id"].get<std::string>());
  EXPECT_EQ(ids.count(rowId(20)), 0u);
  EXPECT_EQ(ids.count(rowId(0)), 1u);
  EXPECT_EQ(ids.count(rowId(kRows - 1)), 1u);

  // The rescue restores into the new, empty history the next command creates.
  const Json report = ok("import_all", Json{{"raw", bundle}});
  EXPECT_EQ(report["importedAudits"], rescued);
  EXPECT_EQ(ok("list_audits_page", Json{{"limit", 500}, {"offset", 0}})["total"], rescued);
  EXPECT_EQ(ok("get_setting_value", Json{{"key", "auto_backup_count"}}), "5");
  EXPECT_EQ(quickCheck(), "ok");
}

TEST_F(DamagedDatabaseTest, RescueOfASoundHistoryLeavesTheFileInPlace) {
  for (int i = 0; i < 3; ++i)
    save(bodyRecord(i));
  const Json rescue = ok("rescue_history");
  EXPECT_EQ(rescue["rescuedAudits"], 3);
  EXPECT_EQ(rescue["lostRows"], 0);
  EXPECT_TRUE(rescue["damagedFile"].is_null());
  EXPECT_TRUE(fs::exists(dbPath()));
  const Json preview =
      ok("preview_import", Json{{"raw", test::readFile(rescue["path"].get<std::string>())}});
  EXPECT_EQ(preview["incomingAudits"], 3);
}

}  // namespace
}  // namespace qaymora::storage::testing
