/*
 * Decides where the data folder, database and backups live, and reports them with the database's
 * size, version and audit count. resolveDataLocation looks for the portable flag beside the
 * executable and otherwise uses the roaming folder, and every path is derived from dataDir.
 */
#include "storage/data_location.hpp"

#include <nlohmann/json.hpp>

#include "common/product.hpp"
#include "storage/database.hpp"
#include "storage/history.hpp"
#include "storage/storage_error.hpp"

namespace qaymora::storage {

namespace fs = std::filesystem;

std::string_view toString(RunMode mode) {
  return mode == RunMode::Portable ? "portable" : "installed";
}

DataLocation resolveDataLocation(const platform::Paths& paths) {
  std::optional<fs::path> exeDir;
  if (auto exe = paths.executablePath(); exe && exe->has_parent_path()) {
    exeDir = exe->parent_path();
  }
  std::error_code ec;
  // A failed check sets ec and makes is_regular_file false, so an unreadable flag falls back to
  // the installed location.
  const bool portable = exeDir && fs::is_regular_file(*exeDir / kPortableFlag, ec);

  DataLocation location;
  if (portable) {
    location.dataDir = *exeDir / "Data";
    location.mode = RunMode::Portable;
  } else if (auto roaming = paths.roamingDir()) {
    location.dataDir = *roaming / std::string(kAppIdentifier);
    location.mode = RunMode::Installed;
  } else {
    // Throws only when there is neither a portable flag nor a roaming folder.
    throw StorageError(std::string(kNoDataPlace));
  }
  location.dbPath = location.dataDir / "qaymora.db";
  location.backupDir = location.dataDir / "Backups";
  return location;
}

Json storageInfo(const platform::Paths& paths) {
  const DataLocation location = resolveDataLocation(paths);
  // Opening may create the folder, file and schema, so this report can write to disk.
  Database db = openDatabase(location);
  std::error_code ec;
  const auto size = fs::file_size(location.dbPath, ec);
  const std::int64_t schemaVersion = readSchemaVersion(db);
  const std::int64_t auditCount = countAudits(db);

  Json out = Json::object();
  out["mode"] = toString(location.mode);
  out["dataDir"] = displayPath(location.dataDir);
  out["dbPath"] = displayPath(location.dbPath);
  out["backupDir"] = displayPath(location.backupDir);
  out["schemaVersion"] = schemaVersion;
  // An unreadable size gives null instead of failing the whole report.
  out["dbBytes"] = ec ? Json(nullptr) : Json(static_cast<std::int64_t>(size));
  out["auditCount"] = auditCount;
  return out;
}

}  // namespace qaymora::storage
