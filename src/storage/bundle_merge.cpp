/*
 * Merges one bundle file into the history through the restore's two readings: nothing is locked
 * until every check has passed, then one transaction adds each entry whose id is not yet stored
 * and counts the rest as duplicates. The `open` flag and the two optional handles are shared
 * between the callbacks and the cleanup, which destroys the handles before ending the transaction
 * and rolls back only if BEGIN ran.
 */
#include "storage/bundle_merge.hpp"

#include <nlohmann/json.hpp>
#include <optional>

#include "storage/data_location.hpp"
#include "storage/database.hpp"
#include "storage/history.hpp"
#include "storage/rescue.hpp"
#include "storage/storage_error.hpp"

namespace qaymora::storage {

MergeReport mergeBundleFile(const platform::Services& services, const std::filesystem::path& path,
                            const ReadProgress& progress) {
  const DataLocation location = resolveDataLocation(*services.paths);
  Database db = openDatabaseForWriting(location);
  MergeReport report;
  bool open = false;
  std::optional<Statement> exists;
  std::optional<AuditRowWriter> writer;
  try {
    const IncomingBundle incoming = readCheckedBundleFile(
        path,
        [&] {
          // Taken only once the file has passed every check, so a refused file never waits
          // for the lock.
          db.execBatch("BEGIN IMMEDIATE", ErrorCode::DbBeginMerge);
          open = true;
          exists.emplace(
              db.prepare("SELECT 1 FROM audits WHERE id = ?1", ErrorCode::DbFindDuplicate));
          writer.emplace(db);
        },
        [&](AuditRecord&& record) {
          // The one prepared lookup is reused for every entry, so it is reset and rebound each
          // time; step answers true only when a row with this id is already stored.
          exists->reset();
          exists->bind(1, std::string_view(record.id));
          const bool stored = exists->step(ErrorCode::DbFindDuplicate);
          if (stored) {
            ++report.duplicates;
            return;
          }
          writeImportedRecord(*writer, record);
          ++report.added;
        },
        progress);
    report.audits = incoming.audits;
    // Both handles are destroyed before COMMIT, as on the failure path, so no statement of this
    // merge is still open when the transaction ends.
    exists.reset();
    writer.reset();
    db.execBatch("COMMIT", ErrorCode::DbCommitMerge);
  } catch (...) {
    exists.reset();
    writer.reset();
    // A file refused by the first reading never reached `begin`, so there is no transaction to
    // roll back.
    if (open) db.tryExec("ROLLBACK");
    throw;
  }
  return report;
}

Json toJson(const MergeReport& report, const std::filesystem::path& path) {
  Json out = Json::object();
  out["path"] = displayPath(path);
  out["audits"] = report.audits;
  out["added"] = report.added;
  out["skippedDuplicates"] = report.duplicates;
  return out;
}

}  // namespace qaymora::storage
