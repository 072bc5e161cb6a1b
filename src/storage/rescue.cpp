/*
 * Detects damage in the history database with SQLite's quick check, refuses a damaged file to
 * writers, and rescues the rows that still read into a JSON bundle. rescueHistory gathers rowids
 * through the table and its indexes, loads and validates each row on its own, and collects
 * allow-listed settings. It then writes the bundle into the backup folder. Only after that write
 * succeeds is a damaged file renamed aside along with its journal siblings. latestBackup supplies
 * the backup named in the refusal that requireSoundDatabase throws.
 */
#include "storage/rescue.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "common/text.hpp"
#include "common/time.hpp"
#include "storage/bundles.hpp"
#include "storage/file_io.hpp"
#include "storage/history.hpp"
#include "storage/settings.hpp"
#include "storage/storage_error.hpp"

namespace qaymora::storage {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRescuePrefix = "qaymora_rescue_";

std::string shortProblem(const std::string& problem) {
  std::string text = cleanStoredText(problem);
  // Keeps SQLite's message short enough for the refusal sentence: past 160 UTF-16 units it is cut
  // to 160 and an ellipsis is added.
  if (utf16Length(text) > 160) text = truncateUtf16(text, 160) + "…";
  return text;
}

// Rowids a statement yields until it ends or fails: a damaged page ends the walk, and what was
// read before it is kept.
void collectRowids(Database& db, const char* sql, std::set<std::int64_t>& out) {
  sqlite3_stmt* stmt = nullptr;
  // A statement that cannot be prepared, such as an INDEXED BY naming a missing index, adds
  // nothing. sqlite3_finalize on a null statement does nothing, so the finalize below serves both
  // paths.
  if (sqlite3_prepare_v2(db.handle(), sql, -1, &stmt, nullptr) == SQLITE_OK) {
    // Any result other than SQLITE_ROW, whether done or an error from a damaged page, ends the
    // loop. Rowids read so far stay in the set, which also drops duplicates across walks.
    while (sqlite3_step(stmt) == SQLITE_ROW)
      out.insert(sqlite3_column_int64(stmt, 0));
  }
  sqlite3_finalize(stmt);
}

// One row that passed validation, with its body already parsed into sorted JSON for the bundle.
struct RescuedRow {
  AuditRecord record;
  SortedJson result;
};

std::optional<RescuedRow> readRow(Database& db, std::int64_t rowid) {
  constexpr ErrorCode kRow = ErrorCode::DbReadRescueRow;
  try {
    Statement row = db.prepare(
        "SELECT id, saved_at, requested_url, final_url, domain, schema_version, engine_version, "
        "score, grade, coverage_percent, total_checks, passed_checks, result_json FROM audits "
        "WHERE rowid = ?1",
        kRow);
    row.bind(1, rowid);
    // A rowid whose row no longer reads gives none.
    if (!row.step(kRow)) return std::nullopt;
    AuditRecordInput in;
    in.id = row.text(0, kRow);
    in.savedAt = row.text(1, kRow);
    in.requestedUrl = row.text(2, kRow);
    in.finalUrl = row.text(3, kRow);
    in.domain = row.text(4, kRow);
    in.schemaVersion = row.integer(5, kRow);
    in.engineVersion = row.text(6, kRow);
    in.score = row.optionalReal(7, kRow);
    in.grade = row.optionalText(8, kRow);
    in.coveragePercent = row.real(9, kRow);
    in.totalChecks = row.integer(10, kRow);
    in.passedChecks = row.integer(11, kRow);
    in.resultJson = row.text(12, kRow);
    // The same checks as a save or an import: a row the restore would refuse is not carried.
    RescuedRow out{validateAuditRecord(std::move(in)), nullptr};
    auto body = parseSortedJson(out.record.resultJson);
    // The body must also parse and be a JSON object; otherwise the row is not carried.
    if (!body || !body->is_object()) return std::nullopt;
    out.result = std::move(*body);
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Writes the record in bundle-entry form. The body is moved out of the row, so each row can become
// an item only once.
SortedJson bundleItem(RescuedRow& row) {
  const AuditRecord& r = row.record;
  SortedJson item = SortedJson::object();
  item["id"] = r.id;
  item["savedAt"] = r.savedAt;
  item["requestedUrl"] = r.requestedUrl;
  item["finalUrl"] = r.finalUrl;
  item["domain"] = r.domain;
  item["schemaVersion"] = r.schemaVersion;
  item["engineVersion"] = r.engineVersion;
  // An absent score or grade becomes JSON null, never a missing member.
  item["score"] = r.score ? SortedJson(*r.score) : SortedJson(nullptr);
  item["grade"] = r.grade ? SortedJson(*r.grade) : SortedJson(nullptr);
  item["coveragePercent"] = r.coveragePercent;
  item["totalChecks"] = r.totalChecks;
  item["passedChecks"] = r.passedChecks;
  item["resultBytes"] = r.resultBytes;
  item["result"] = std::move(row.result);
  return item;
}

// Moves the file and its journal siblings aside under one new name; a journal left behind would
// otherwise be played into the next, new database.
std::optional<fs::path> setAside(const fs::path& db, std::int64_t seconds) {
  // Example: a database file D set aside at second 1000 becomes qaymora.damaged-1000.db in D's
  // folder, and D-wal becomes qaymora.damaged-1000.db-wal.
  const fs::path target = db.parent_path() / ("qaymora.damaged-" + std::to_string(seconds) + ".db");
  std::error_code ec;
  fs::rename(db, target, ec);
  // If the main file cannot be moved, nothing else is moved and none is returned, so the report
  // names no set-aside file.
  if (ec) return std::nullopt;
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    fs::path sibling = db;
    sibling += suffix;
    fs::path moved = target;
    moved += suffix;
    std::error_code siblingError;
    // A sibling that is missing or fails to move is skipped without undoing the main move.
    if (fs::exists(sibling, siblingError)) fs::rename(sibling, moved, siblingError);
  }
  return target;
}

}  // namespace

std::optional<std::string> quickCheckProblem(Database& db) {
  sqlite3_stmt* stmt = nullptr;
  // A file SQLite cannot even prepare the check against counts as damaged, and SQLite's message is
  // the problem.
  if (sqlite3_prepare_v2(db.handle(), "PRAGMA quick_check(1)", -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::string(sqlite3_errmsg(db.handle()));
  }
  std::optional<std::string> problem;
  // quick_check(1) stops after the first problem, so one row answers: "ok" or that problem's text.
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    const std::string answer = text ? text : "";
    if (answer != "ok") problem = answer;
  } else {
    // A step that fails instead of returning a row, as on a corrupt page, is itself the problem.
    problem = std::string(sqlite3_errmsg(db.handle()));
  }
  sqlite3_finalize(stmt);
  return problem;
}

// The newest backup is the one with the largest number after kBackupPrefix. Numbers are compared
// as digit strings, so numbers longer than any integer type still order correctly.
std::optional<fs::path> latestBackup(const fs::path& backupDir) {
  std::optional<fs::path> best;
  std::string bestDigits;
  std::error_code ec;
  fs::directory_iterator it(backupDir, ec);
  if (ec) return std::nullopt;
  // An error while iterating ends the scan, keeping the best file found so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // Names that are not valid UTF-8, that are not backup names, or that are not regular files are
    // skipped.
    if (!isValidUtf8(name) || !isBackupFileName(name)) continue;
    std::error_code statError;
    if (!it->is_regular_file(statError)) continue;
    std::string digits = it->path().stem().string().substr(kBackupPrefix.size());
    // Leading zeros are dropped, then the longer digit string wins and equal lengths compare as
    // text. For example, "0099" becomes "99" and loses to "100"; an all-zero number becomes empty
    // and loses to any other.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (!best || digits.size() > bestDigits.size() ||
        (digits.size() == bestDigits.size() && digits > bestDigits)) {
      best = it->path();
      bestDigits = digits;
    }
  }
  return best;
}

void requireSoundDatabase(Database& db, const DataLocation& location) {
  const auto problem = quickCheckProblem(db);
  // A sound file returns at once; only a damaged one costs the folder scan and the message.
  if (!problem) return;
  const auto backup = latestBackup(location.backupDir);
  const std::string what = shortProblem(*problem);
  const std::string file = displayPath(location.dbPath);
  // The refusal carries the same sentence in Arabic and English: the damaged file, the problem,
  // the latest backup or the folder that holds none, and the rescue command.
  throw LocalizedStorageError(LocalizedText{
      "قاعدة السجل " + file + " تالفة (" + what +
          ") — لا يُكتب فيها شيء، كي لا تُحفظ نتيجةٌ في ملفٍّ مكسور ثم تُعلَن محفوظة. " +
          (backup ? "آخر نسخة احتياطية: " + displayPath(*backup)
                  : std::string("لا نسخة احتياطية في ") + displayPath(location.backupDir)) +
          ". لإنقاذ كل نتيجة ما زالت تُقرأ إلى حزمة: qaymora backup --rescue",
      "The history database " + file + " is damaged (" + what +
          ") — nothing is written into it, so that no result is saved into a broken file and "
          "reported as saved. " +
          (backup ? "Latest backup: " + displayPath(*backup)
                  : "No backup in " + displayPath(location.backupDir)) +
          ". To rescue every result that can still be read into a bundle: qaymora backup "
          "--rescue"});
}

Database openDatabaseForWriting(const DataLocation& location) {
  Database db = openDatabase(location);
  // The check runs right after opening, so the caller never receives a handle to a damaged file.
  requireSoundDatabase(db, location);
  return db;
}

RescueReport rescueHistory(const platform::Services& services) {
  const DataLocation location = resolveDataLocation(*services.paths);
  // One clock reading gives the bundle's exportedAt and the seconds in both the bundle's and the
  // set-aside file's names.
  const std::int64_t ms = services.clock->nowUnixMillis();
  const std::int64_t seconds = floorDiv(ms, 1000);
  RescueReport report;
  bool damaged = false;
  std::vector<RescuedRow> rows;
  SortedJson settings = SortedJson::object();
  {
    // The database lives only inside this block, so it is destroyed before the bundle is written
    // and before the file is renamed.
    Database db = openDatabase(location);
    // Damage only decides whether the file is moved aside at the end; the rows are read either
    // way.
    damaged = quickCheckProblem(db).has_value();
    // Every way to the rows' ids: the table itself and each index, so a bad page in one of them
    // loses nothing the others still reach.
    std::set<std::int64_t> rowids;
    collectRowids(db, "SELECT rowid FROM audits", rowids);
    collectRowids(db, "SELECT rowid FROM audits INDEXED BY idx_audits_saved_at ORDER BY saved_at",
                  rowids);
    collectRowids(db, "SELECT rowid FROM audits INDEXED BY idx_audits_domain ORDER BY domain",
                  rowids);
    collectRowids(db, "SELECT rowid FROM audits ORDER BY id", rowids);
    std::set<std::string> ids;
    for (std::int64_t rowid : rowids) {
      auto row = readRow(db, rowid);
      // A row that fails to read or validate, or repeats an id already taken, counts as lost.
      // Walking rowids in ascending order keeps the first copy of each id.
      if (!row || !ids.insert(row->record.id).second) {
        ++report.lostRows;
        continue;
      }
      rows.push_back(std::move(*row));
    }
    try {
      for (auto& [key, value] : listSettings(db)) {
        // Only allow-listed keys go into the bundle, the same rule that writeSetting enforces.
        if (isAllowedSettingKey(key)) settings[key] = value;
      }
    } catch (const StorageError&) {
      // Settings on a damaged page are lost; the results matter more.
    }
  }
  // Newest first by savedAt compared as text, then by id descending, so the bundle's order does
  // not follow rowid order.
  std::sort(rows.begin(), rows.end(), [](const RescuedRow& a, const RescuedRow& b) {
    return a.record.savedAt != b.record.savedAt ? a.record.savedAt > b.record.savedAt
                                                : a.record.id > b.record.id;
  });

  SortedJson bundle = SortedJson::object();
  bundle["app"] = std::string(kBundleApp);
  // auditCount counts the rows actually carried, not the rowids found.
  bundle["auditCount"] = static_cast<std::int64_t>(rows.size());
  SortedJson audits = SortedJson::array();
  for (auto& row : rows)
    audits.push_back(bundleItem(row));
  bundle["audits"] = std::move(audits);
  bundle["bundleVersion"] = 1;
  bundle["exportedAt"] = canonicalUtc(ms);
  bundle["schemaVersion"] = 1;
  // Counted before the settings object is moved into the bundle.
  report.rescuedSettings = static_cast<std::int64_t>(settings.size());
  bundle["settings"] = std::move(settings);
  report.rescuedAudits = static_cast<std::int64_t>(rows.size());

  std::error_code ec;
  fs::create_directories(location.backupDir, ec);
  // A backup folder that cannot be created stops the rescue before anything is written or moved,
  // so the database file stays in place.
  if (ec) {
    throw StorageError("تعذّر إنشاء " + displayPath(location.backupDir) + ": " +
                       systemErrorText(ec));
  }
  removeStalePartialFiles(location.backupDir, kRescuePrefix);
  report.bundle =
      location.backupDir / (std::string(kRescuePrefix) + std::to_string(seconds) + ".json");
  // A failed bundle write throws here, so a damaged file is never moved aside without its rescue
  // bundle on disk.
  if (auto error = writeFileReplacing(report.bundle, dumpJson(bundle, 2))) {
    throw StorageError("تعذّرت كتابة حزمة الإنقاذ " + displayPath(report.bundle) + ": " + *error);
  }
  // Only a file the quick check found damaged is moved; a sound file stays in place even after a
  // rescue.
  if (damaged) report.setAside = setAside(location.dbPath, seconds);
  return report;
}

Json rescueReportJson(const RescueReport& report) {
  Json out = Json::object();
  out["path"] = displayPath(report.bundle);
  out["rescuedAudits"] = report.rescuedAudits;
  out["lostRows"] = report.lostRows;
  out["rescuedSettings"] = report.rescuedSettings;
  // damagedFile is null both when the file was sound and when moving it failed.
  out["damagedFile"] = report.setAside ? Json(displayPath(*report.setAside)) : Json(nullptr);
  return out;
}

}  // namespace qaymora::storage
