/*
 * Keeps the allow-listed preferences in the settings table and turns stored text into the typed
 * values callers use. Writes pass writeSetting's key and size checks and then an upsert, while a
 * read of an absent row gives none. readSavedSetting reads from the current data location without
 * creating a database. crawlMaxPagesFromSetting and backupCountFromSetting parse a stored value
 * and give none for text they reject.
 */
#include "storage/settings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "common/text.hpp"

#include "platform/platform.hpp"
#include "storage/data_location.hpp"
#include "storage/decimal.hpp"
#include "storage/storage_error.hpp"

namespace qaymora::storage {

namespace {
constexpr std::int64_t kMinCrawlPages = 1;
constexpr std::int64_t kMaxCrawlPages = 200;
}  // namespace

bool isAllowedSettingKey(std::string_view key) {
  // A linear search over kAllowedSettingKeys; matching is exact and case-sensitive.
  return std::find(kAllowedSettingKeys.begin(), kAllowedSettingKeys.end(), key) !=
         kAllowedSettingKeys.end();
}

void writeSetting(Database& db, std::string_view key, std::string_view value,
                  std::string_view updatedAt) {
  if (!isAllowedSettingKey(key)) {
    throw StorageError("مفتاح إعداد غير مسموح: «" + std::string(key) + "» — الجدول ليس مكبّاً عاماً");
  }
  // The cap is on bytes, not characters: a 4097-byte value is refused before the database is
  // touched.
  if (value.size() > kMaxSettingBytes) {
    throw StorageError("قيمة الإعداد " + std::to_string(value.size()) + " بايت والسقف ٤٠٩٦");
  }
  constexpr ErrorCode kWrite = ErrorCode::DbWriteSetting;
  // The upsert keeps one row per key; a second write replaces both the value and updated_at.
  Statement upsert = db.prepare(
      "INSERT INTO settings(key, value, updated_at) VALUES(?1,?2,?3) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
      kWrite);
  upsert.bind(1, key).bind(2, value).bind(3, updatedAt);
  upsert.step(kWrite);
}

std::optional<std::string> readSetting(Database& db, std::string_view key) {
  constexpr ErrorCode kRead = ErrorCode::DbReadSetting;
  Statement query = db.prepare("SELECT value FROM settings WHERE key = ?1", kRead);
  query.bind(1, key);
  // No row gives none, while an existing key with an empty value gives an empty string.
  if (!query.step(kRead)) return std::nullopt;
  return query.text(0, kRead);
}

std::vector<std::pair<std::string, std::string>> listSettings(Database& db) {
  Statement query =
      db.prepare("SELECT key, value FROM settings ORDER BY key", ErrorCode::DbPrepareSettings);
  std::vector<std::pair<std::string, std::string>> rows;
  while (query.step(ErrorCode::DbListSettings)) {
    rows.emplace_back(query.text(0, ErrorCode::DbReadSettingValue),
                      query.text(1, ErrorCode::DbReadSettingValue));
  }
  return rows;
}

std::optional<std::uint64_t> backupCountFromSetting(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  // The text is handed to parseUnsignedDecimal exactly as stored, untrimmed.
  return parseUnsignedDecimal(*stored);
}

std::optional<std::string> readSavedSetting(std::string_view key) {
  try {
    // No database yet means nothing saved; reading must not create one.
    DataLocation location = resolveDataLocation(*platform::current().paths);
    std::error_code ec;
    // An error from exists counts as no file.
    if (!std::filesystem::exists(location.dbPath, ec)) return std::nullopt;
    Database db = openDatabase(location);
    return readSetting(db, key);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::int64_t> crawlMaxPagesFromSetting(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  std::string trimmed = trim(*stored);
  if (trimmed.empty()) return std::nullopt;
  std::optional<double> value = parseNumericLiteral(trimmed);
  // Only finite whole numbers pass: "2.5" and an infinite value give none, while "50" gives 50.
  if (!value || !std::isfinite(*value) || std::trunc(*value) != *value) return std::nullopt;
  // Clamping in double before the cast keeps a huge value from overflowing the conversion: "500"
  // gives 200 and "0" gives 1.
  return static_cast<std::int64_t>(
      std::clamp(*value, static_cast<double>(kMinCrawlPages), static_cast<double>(kMaxCrawlPages)));
}

std::optional<std::int64_t> savedCrawlMaxPages() {
  return crawlMaxPagesFromSetting(readSavedSetting("crawl_max_pages"));
}

}  // namespace qaymora::storage
