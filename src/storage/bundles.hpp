#pragma once
// Bundles: one JSON document with every stored result and the settings. Used for the copy the
// user saves, the automatic backups (rotated), the safety copy before a restore and the restore
// itself, which replaces and never merges.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "platform/platform.hpp"
#include "storage/database.hpp"
#include "storage/history.hpp"

namespace qaymora::storage {

inline constexpr std::size_t kMaxBundleBytes = 67108864;
inline constexpr std::string_view kBundleApp = "qaymora-pro";
inline constexpr std::string_view kBackupPrefix = "qaymora_backup_";
inline constexpr std::uint64_t kDefaultBackupKeep = 7;

// Every stored result (newest first) and every setting, members sorted, two-space indentation.
std::string exportBundle(Database& db, std::string_view stamp);

// True for a name the application gives its backups: prefix, one or more ASCII digits, ".json".
bool isBackupFileName(std::string_view name);

// Writes folder/qaymora_backup_{seconds}.json, then deletes the oldest application backups
// beyond keep (clamped to 3..30). Returns the written path.
std::filesystem::path writeBackupFile(const std::filesystem::path& folder, std::string_view text,
                                      std::uint64_t keep, std::int64_t seconds);

struct ParsedBundle {
  std::string exportedAt;  // canonical
  std::int64_t bundleVersion = 0;
  std::int64_t schemaVersion = 0;
  std::vector<AuditRecord> audits;
  std::vector<std::pair<std::string, std::string>> settings;
};
// Every check in order; the first failure throws StorageError and nothing is written.
ParsedBundle parseBundle(std::string_view text);

// The commands' work, given the platform services.
std::string exportAll(const platform::Services& services);
std::optional<std::string> saveAutoBackup(const platform::Services& services,
                                          std::optional<std::uint64_t> keep);
Json previewImport(const platform::Services& services, std::string_view raw);
Json importAll(const platform::Services& services, std::string_view raw);

}  // namespace qaymora::storage
