// The settings table: the allow-list, the size limit, the upsert and reading back.
#include "storage/settings.hpp"
#include "storage_fixture.hpp"

namespace qaymora::storage::testing {
namespace {

using SettingsTest = StorageTest;

TEST_F(SettingsTest, OnlyAllowListedKeysAndBoundedValuesAreWritten) {
  struct Case {
    std::string key;
    std::string value;
    std::string message;  // empty: stored
  };
  // 4096 bytes is the largest value accepted. Keys must match exactly, so a change in letter case
  // or a leading space is refused in the same way as an unknown key.
  const Case cases[] = {
      {"report_language", "de", ""},
      {"auto_backup_count", "", ""},
      {"crawl_max_pages", std::string(4096, '9'), ""},
      {"crawl_max_pages", std::string(4097, '9'), "قيمة الإعداد 4097 بايت والسقف ٤٠٩٦"},
      {"Report_Language", "ar", "مفتاح إعداد غير مسموح: «Report_Language» — الجدول ليس مكبّاً عاماً"},
      {" report_language", "ar",
       "مفتاح إعداد غير مسموح: « report_language» — الجدول ليس مكبّاً عاماً"},
      {"theme", "dark", "مفتاح إعداد غير مسموح: «theme» — الجدول ليس مكبّاً عاماً"},
  };
  for (const auto& c : cases) {
    bridge::Outcome out = call("set_setting_value", Json{{"key", c.key}, {"value", c.value}});
    if (c.message.empty()) {
      EXPECT_TRUE(out.ok) << c.key << ": " << out.error;
      EXPECT_TRUE(out.value.is_null());
      // An empty value is stored and read back as an empty string, not as null.
      EXPECT_EQ(ok("get_setting_value", Json{{"key", c.key}}), c.value);
    } else {
      EXPECT_EQ(out.error, c.message);
    }
  }
  // Three distinct allowed keys were written. The 4096-byte value is still stored because the
  // 4097-byte write was refused.
  EXPECT_EQ(querySingle(dbPath(), "SELECT COUNT(*) FROM settings"), "3");
}

TEST_F(SettingsTest, ValuesAreKeptAsSentAndStampedInUtc) {
  ok("set_setting_value", R"({"key": "auto_backup_count", "value": " 5 "})");
  clock->millis = 1767607231500;
  // The second write updates the same row instead of adding one. Spaces around the value are kept
  // as sent.
  ok("set_setting_value", R"({"key": "auto_backup_count", "value": " 6 "})");
  EXPECT_EQ(ok("get_setting_value", R"({"key": "auto_backup_count"})"), " 6 ");
  EXPECT_EQ(querySingle(dbPath(), "SELECT COUNT(*) FROM settings"), "1");
  // The test clock's milliseconds show up as .500, and the stamp is written with a +00:00 offset.
  EXPECT_EQ(querySingle(dbPath(), "SELECT updated_at FROM settings"),
            "2026-01-05T10:00:31.500+00:00");
}

TEST_F(SettingsTest, ReadingUnknownAndEmpty) {
  // A key that was never set and a key that is not on the allow-list both read as null; neither
  // one is an error when reading.
  EXPECT_TRUE(ok("get_setting_value", R"({"key": "report_language"})").is_null());
  EXPECT_TRUE(ok("get_setting_value", R"({"key": "not_a_key"})").is_null());
  ok("set_setting_value", R"({"key": "crawl_max_pages", "value": ""})");
  EXPECT_EQ(ok("get_setting_value", R"({"key": "crawl_max_pages"})"), "");
}

TEST_F(SettingsTest, TheBridgeRequiresBothTexts) {
  bridge::Outcome out = call("set_setting_value", R"({"key": "report_language"})");
  // Missing or wrongly typed arguments are stopped at the bridge, before any settings code runs.
  EXPECT_TRUE(out.rejectedByBridge);
  EXPECT_EQ(out.error, "command set_setting_value missing required key value");
  out = call("set_setting_value", R"({"key": "crawl_max_pages", "value": 50})");
  EXPECT_EQ(out.error,
            "invalid args `value` for command `set_setting_value`: invalid type: integer `50`, "
            "expected a string");
}

TEST(CrawlMaxPagesSetting, TrimmedIntegerClampedElseNone) {
  // Results are clamped to the range 1 to 200. For example, "1e3" parses to 1000 and gives 200,
  // "0" and "-4" give 1, and a 20-digit number gives 200. "12.5" is not a whole number and "-0x10"
  // is not accepted, so both give none.
  const std::pair<std::optional<std::string>, std::optional<std::int64_t>> cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"abc", std::nullopt},
      {"12.5", std::nullopt},
      {" 75 ", 75},
      // Read as the screen reads a number field: exponents and hexadecimal are numbers.
      {"1e1", 10},
      {"1e3", 200},
      {"0x20", 32},
      {"0X1f", 31},
      {"0b101", 5},
      {"0o17", 15},
      {"+7", 7},
      {"7.", 7},
      {"7.0", 7},
      {".5e1", 5},
      {"2.5e1", 25},
      {"1e400", std::nullopt},
      {"Infinity", std::nullopt},
      {"+-5", std::nullopt},
      {"-0x10", std::nullopt},
      {"0x", std::nullopt},
      {"1e", std::nullopt},
      {".", std::nullopt},
      {"1_000", std::nullopt},
      {"NaN", std::nullopt},
      {"inf", std::nullopt},
      {"0", 1},
      {"-4", 1},
      {"1", 1},
      {"200", 200},
      {"500", 200},
      {"99999999999999999999", 200},
  };
  for (const auto& [text, expected] : cases) {
    // A case with no text prints as "(none)".
    EXPECT_EQ(crawlMaxPagesFromSetting(text), expected) << (text ? *text : "(none)");
  }
}

}  // namespace
}  // namespace qaymora::storage::testing
