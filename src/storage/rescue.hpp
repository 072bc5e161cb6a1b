#pragma once
// A damaged history database: found by SQLite's quick check before anything is written to it or
// copied from it, refused for writing with a message naming the latest backup, and rescued by
// reading every row that can still be read into a bundle, row by row, so one bad page loses only
// the rows it held.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "platform/platform.hpp"
#include "storage/data_location.hpp"
#include "storage/database.hpp"

namespace qaymora::storage {

// The first problem SQLite's quick check reports, or nullopt when the file is sound.
std::optional<std::string> quickCheckProblem(Database& db);

// The newest application-made backup in the folder, if any.
std::optional<std::filesystem::path> latestBackup(const std::filesystem::path& backupDir);

// Throws LocalizedStorageError when the quick check finds damage: nothing may be written into the
// file (and a backup of it would carry the damage); the message names the latest backup and the
// rescue.
void requireSoundDatabase(Database& db, const DataLocation& location);

// openDatabase, then requireSoundDatabase: for every command that writes.
Database openDatabaseForWriting(const DataLocation& location);

struct RescueReport {
  std::filesystem::path bundle;                   // the rescue bundle written
  std::int64_t rescuedAudits = 0;                 // results carried into it
  std::int64_t lostRows = 0;                      // rows found but unreadable or invalid
  std::int64_t rescuedSettings = 0;               // settings carried into it
  std::optional<std::filesystem::path> setAside;  // where a damaged file was moved
};

// Reads every readable result and setting into a bundle "qaymora_rescue_{seconds}.json" in the
// backups folder (never rotated). When the quick check found damage, the damaged file is then
// moved aside ("qaymora.damaged-{seconds}.db" beside it, kept) so the next command starts a new,
// empty database into which the rescue bundle can be restored.
RescueReport rescueHistory(const platform::Services& services);
Json rescueReportJson(const RescueReport& report);

}  // namespace qaymora::storage
