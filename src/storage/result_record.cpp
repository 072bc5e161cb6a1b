/*
 * Builds a history record from a finished audit and saves it. recordForResult copies the URLs and
 * the summary members of the result's overall block, and writes the whole result as JSON text.
 * saveResultToHistory supplies a new id and the current time, then saves through a database opened
 * with the damage check.
 */
#include "storage/result_record.hpp"

#include <nlohmann/json.hpp>

#include "common/time.hpp"
#include "common/uuid.hpp"
#include "storage/data_location.hpp"
#include "storage/database.hpp"
#include "storage/rescue.hpp"
#include "storage/storage_error.hpp"

namespace qaymora::storage {

AuditRecordInput recordForResult(const engine::AuditResult& result, std::string requestedUrl,
                                 std::string id, std::string savedAt) {
  AuditRecordInput in;
  in.id = std::move(id);
  in.savedAt = std::move(savedAt);
  in.requestedUrl = std::move(requestedUrl);
  in.finalUrl = result.url;
  in.domain = result.domain;
  // Records built here are always schema version 1.
  in.schemaVersion = 1;
  in.engineVersion = result.engineVersion;
  // The score is converted to double only when present; otherwise it stays empty, as an absent
  // grade does.
  if (result.overall.score) in.score = static_cast<double>(*result.overall.score);
  in.grade = result.overall.grade;
  in.coveragePercent = result.overall.coveragePercent;
  in.totalChecks = result.overall.totalChecks;
  in.passedChecks = result.overall.passedChecks;
  in.resultJson = dumpJson(engine::toJson(result));
  return in;
}

AuditRecord saveResultToHistory(const platform::Services& services,
                                const engine::AuditResult& result, std::string requestedUrl) {
  std::string id;
  try {
    // The id is made before the database opens, so a failure to generate one stops the save with
    // nothing touched. That failure is raised as a StorageError carrying the generator's message.
    id = randomUuidV4();
  } catch (const std::exception& e) {
    throw StorageError(std::string("تعذّر توليد معرّف للنتيجة: ") + e.what());
  }
  auto input = recordForResult(result, std::move(requestedUrl), std::move(id),
                               isoUtcMillis(services.clock->nowUnixMillis()));
  // Opening for writing runs the quick check, so a damaged file refuses the save before the record
  // reaches saveAuditRecord, which validates it.
  Database db = openDatabaseForWriting(resolveDataLocation(*services.paths));
  return saveAuditRecord(db, std::move(input));
}

}  // namespace qaymora::storage
