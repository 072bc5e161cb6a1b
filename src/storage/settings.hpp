#pragma once
// The three saved preferences: an allow-list of keys in the settings table, values of at most
// 4096 bytes, each write stamped with its UTC time.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/database.hpp"

namespace qaymora::storage {

// In screen order; the import also binds them in this order.
inline constexpr std::array<std::string_view, 3> kAllowedSettingKeys = {
    "report_language", "auto_backup_count", "crawl_max_pages"};
inline constexpr std::size_t kMaxSettingBytes = 4096;

bool isAllowedSettingKey(std::string_view key);

// The guarded write: allow-listed key, bounded value, upsert with updated_at. Throws
// StorageError.
void writeSetting(Database& db, std::string_view key, std::string_view value,
                  std::string_view updatedAt);
std::optional<std::string> readSetting(Database& db, std::string_view key);
// Every row in key order.
std::vector<std::pair<std::string, std::string>> listSettings(Database& db);

// The saved value of a setting in the current data location, or none when it is missing or the
// store cannot be read (callers then use their default).
std::optional<std::string> readSavedSetting(std::string_view key);

// The crawl page cap a stored text stands for: trimmed, an integer, clamped to 1..200; anything
// else gives none (the engine's default then applies).
std::optional<std::int64_t> crawlMaxPagesFromSetting(const std::optional<std::string>& stored);
// The same, read from the saved setting.
std::optional<std::int64_t> savedCrawlMaxPages();

// The backup count a stored text stands for: decimal digits with an optional leading "+".
std::optional<std::uint64_t> backupCountFromSetting(const std::optional<std::string>& stored);

}  // namespace qaymora::storage
