/*
 * Wraps SQLite in move-only Database and Statement handles and opens the application's database
 * with a version check. A Statement keeps a pointer to its Database and reports each failure
 * through Database::fail. That call throws StorageError carrying the step's ErrorCode, SQLite's
 * message and notes for a read-only or damaged file. Column readers check the stored type, and
 * UTF-8 for text, instead of letting SQLite convert. openDatabase creates the folder and refuses a
 * database whose declared version is newer or missing. It writes the schema and version in one
 * transaction only when something is missing, and it falls back to a read-only open of a complete
 * file it cannot write.
 */
#include "storage/database.hpp"

#include <sqlite3.h>

#include <charconv>
#include <system_error>

#include "common/text.hpp"
#include "storage/data_location.hpp"
#include "storage/decimal.hpp"
#include "storage/storage_error.hpp"

namespace qaymora::storage {

namespace fs = std::filesystem;

namespace {
// Each connection waits up to five seconds for a lock held elsewhere before a step fails as busy.
constexpr int kBusyTimeoutMs = 5000;

// The whole schema, created where missing. Kept as one fixed batch.
constexpr const char* kSchemaBatch = R"sql(
CREATE TABLE IF NOT EXISTS audits (
  id TEXT PRIMARY KEY,
  saved_at TEXT NOT NULL,
  requested_url TEXT NOT NULL,
  final_url TEXT NOT NULL,
  domain TEXT NOT NULL,
  schema_version INTEGER NOT NULL,
  engine_version TEXT NOT NULL,
  score REAL,
  grade TEXT,
  coverage_percent REAL NOT NULL,
  total_checks INTEGER NOT NULL,
  passed_checks INTEGER NOT NULL,
  result_bytes INTEGER NOT NULL,
  result_json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_audits_saved_at ON audits (saved_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS idx_audits_domain ON audits (domain);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

// Names the storage class from sqlite3_column_type for wrongType's message; any other code,
// SQLITE_NULL included, reads as NULL.
const char* typeName(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

// Raised by readSchemaVersion for a missing row or a value that is not a number, as opposed to
// the database failing to answer.
struct UndeclaredVersion : StorageError {
  UndeclaredVersion(const std::string& text, bool rowMissing)
      : StorageError(text), rowMissing(rowMissing) {}
  // True when meta has no schema_version row, false when the row holds a non-number;
  // openDatabase's meta-only branch tolerates only the first.
  bool rowMissing;
};
}  // namespace

// ---- Database -------------------------------------------------------------------------------

Database::~Database() {
  if (db_) sqlite3_close_v2(db_);
}

// The moved-from object keeps a null handle, so its destructor closes nothing.
Database::Database(Database&& other) noexcept : db_(other.db_), readOnly_(other.readOnly_) {
  other.db_ = nullptr;
}

Database& Database::operator=(Database&& other) noexcept {
  // Skipping self-assignment keeps the handle from being closed while it is still held.
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = other.db_;
    readOnly_ = other.readOnly_;
    other.db_ = nullptr;
  }
  return *this;
}

Database Database::openFile(const fs::path& file, bool readOnly) {
  sqlite3* raw = nullptr;
  // Read-write opens also create a missing file; NOMUTEX means one connection must not be used by
  // two threads at once.
  const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    // sqlite3_open_v2 can return a handle even on failure; its message is more specific than the
    // code's text, and the handle must still be closed.
    std::string message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    if (raw) sqlite3_close_v2(raw);
    throw StorageError(
        Error(ErrorCode::DatabaseOpenFailed, {{"path", displayPath(file)}, {"detail", message}}));
  }
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  // A file the user may not write opens for reading even when writing was asked for.
  return Database(raw, readOnly || sqlite3_db_readonly(raw, "main") == 1);
}

void Database::execBatch(const char* sql, ErrorCode phrase) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(phrase);
}

bool Database::tryExec(const char* sql) noexcept {
  // Reports failure as false instead of throwing, so openDatabase can read the error itself and
  // roll back.
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

Statement Database::prepare(std::string_view sql, ErrorCode phrase) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    // On failure stmt may be null, and finalizing a null statement does nothing.
    sqlite3_finalize(stmt);
    fail(phrase);
  }
  // The Statement points at this Database, which must therefore outlive it and not be moved while
  // it exists.
  return Statement(*this, stmt);
}

std::string Database::lastError() const {
  if (!db_) return "no database";
  std::string message = sqlite3_errmsg(db_);
  if (readOnly_) message += " — " + std::string(kReadOnlyNote);
  // The extended code is masked to its primary code, so every SQLITE_CORRUPT variant adds the
  // damage note.
  const int code = sqlite3_errcode(db_) & 0xff;
  if (code == SQLITE_CORRUPT) message += " — " + std::string(kDamagedNote);
  return message;
}

// Same notes as lastError, given as named parameters of a structured Error.
Error Database::failure(ErrorCode step, std::string detail) const {
  Error error(step, {{"detail", std::move(detail)}});
  if (readOnly_) error.params.push_back({"note", std::string(codeName(ErrorCode::DbReadOnlyNote))});
  if (db_ && (sqlite3_errcode(db_) & 0xff) == SQLITE_CORRUPT) {
    error.params.push_back({"note", std::string(codeName(ErrorCode::DbDamagedNote))});
  }
  return error;
}

void Database::fail(ErrorCode phrase) const {
  // Always throws; the detail is SQLite's current message, so it must run before another call
  // replaces that message.
  throw StorageError(failure(phrase, db_ ? sqlite3_errmsg(db_) : "no database"));
}

std::int64_t Database::changes() const {
  // Rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
  return sqlite3_changes64(db_);
}

// ---- Statement ------------------------------------------------------------------------------

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
  other.stmt_ = nullptr;
}

Statement& Statement::checked(int rc) {
  // Every bind failure reports DbBindValue, whatever step the caller is in.
  if (rc != SQLITE_OK) db_->fail(ErrorCode::DbBindValue);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  return checked(
      sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Statement& Statement::bind(int index, std::int64_t value) {
  return checked(sqlite3_bind_int64(stmt_, index, value));
}

Statement& Statement::bind(int index, double value) {
  return checked(sqlite3_bind_double(stmt_, index, value));
}

Statement& Statement::bindNull(int index) {
  return checked(sqlite3_bind_null(stmt_, index));
}

Statement& Statement::bind(int index, const std::optional<double>& value) {
  // An empty optional binds SQL NULL.
  return value ? bind(index, *value) : bindNull(index);
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bindNull(index);
}

// True when a row is ready, false when the statement is finished; any other code throws with the
// given phrase.
bool Statement::step(ErrorCode phrase) {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_->fail(phrase);
}

// One step without throwing: nullopt for a row or for done, otherwise the error text with its
// notes.
std::optional<std::string> Statement::tryRun() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) return std::nullopt;
  return db_->lastError();
}

void Statement::reset() {
  // Bindings are cleared as well, so every parameter must be bound again; an unbound parameter
  // runs as NULL.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

void Statement::wrongType(int column, std::string_view expected, ErrorCode phrase) const {
  const char* name = sqlite3_column_name(stmt_, column);
  throw StorageError(
      Error(phrase, {{"detail", "column " + std::string(name ? name : "?") + " holds " +
                                    typeName(sqlite3_column_type(stmt_, column)) + " where " +
                                    std::string(expected) + " was expected"}}));
}

std::string Statement::text(int column, ErrorCode phrase) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) wrongType(column, "TEXT", phrase);
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The length comes from sqlite3_column_bytes, so embedded NUL bytes are kept; a null pointer
  // yields an empty string.
  std::string out(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  if (!isValidUtf8(out)) {
    const char* name = sqlite3_column_name(stmt_, column);
    throw StorageError(Error(phrase, {{"detail", "column " + std::string(name ? name : "?") +
                                                     " holds text that is not valid UTF-8"}}));
  }
  return out;
}

std::int64_t Statement::integer(int column, ErrorCode phrase) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) wrongType(column, "INTEGER", phrase);
  return sqlite3_column_int64(stmt_, column);
}

double Statement::real(int column, ErrorCode phrase) const {
  int type = sqlite3_column_type(stmt_, column);
  // An INTEGER value is accepted and converted, so a whole number stored without a fraction still
  // reads as REAL.
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) wrongType(column, "REAL", phrase);
  return sqlite3_column_double(stmt_, column);
}

std::optional<std::string> Statement::optionalText(int column, ErrorCode phrase) const {
  // Only NULL gives nullopt; any other non-TEXT value still throws.
  if (isNull(column)) return std::nullopt;
  return text(column, phrase);
}

std::optional<double> Statement::optionalReal(int column, ErrorCode phrase) const {
  if (isNull(column)) return std::nullopt;
  return real(column, phrase);
}

// ---- Schema version and openDatabase ---------------------------------------------------------

namespace {
constexpr ErrorCode kReadVersion = ErrorCode::DbReadVersion;

// A missing row or a value parseSignedDecimal rejects throws UndeclaredVersion; a missing meta
// table or a database failure throws a plain StorageError from prepare or step.
std::int64_t readSchemaVersionStrict(Database& db) {
  Statement query = db.prepare("SELECT value FROM meta WHERE key = 'schema_version'", kReadVersion);
  if (!query.step(kReadVersion)) {
    throw UndeclaredVersion("جدول meta بلا إصدار مخطط — لا ندّعي معرفة شكل قاعدة لم تُعلن شكلها",
                            true);
  }
  std::string value = query.text(0, kReadVersion);
  auto parsed = parseSignedDecimal(value);
  if (!parsed) throw UndeclaredVersion("إصدار المخطط المحفوظ ليس رقماً: «" + value + "»", false);
  return *parsed;
}

// The last failure was a plain SQL error (a missing table or column), not the database failing.
bool isPlainSqlError(Database& db) {
  // Masks to the primary code, so only SQLITE_ERROR itself counts, not a busy, corrupt or I/O
  // failure.
  return (sqlite3_errcode(db.handle()) & 0xff) == SQLITE_ERROR;
}

StorageError undeclaredVersion() {
  return StorageError(
      "قاعدةٌ قائمة بلا إصدار مخطط مُعلَن — لا ندّعي معرفة شكلٍ لم يُعلن، ولا نكتب إصدارنا "
      "فوقها ثم نقرأ أعمدةً ناقصة");
}

StorageError newerRefusal(std::int64_t version) {
  return StorageError("القاعدة بمخطط إصدار " + std::to_string(version) + " والتطبيق يعرف حتى " +
                      std::to_string(kDatabaseSchemaVersion) +
                      " — لا تُفتح قاعدةٌ أحدث من التطبيق، لأن أعمدةً لا يعرفها ستُقرأ ناقصة "
                      "فتبدو النتيجة سليمة");
}

bool tableExists(Database& db, std::string_view name) {
  constexpr ErrorCode kExists = ErrorCode::DbCheckTable;
  Statement check =
      db.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", kExists);
  // The name is bound as a parameter and matched exactly.
  check.bind(1, name);
  return check.step(kExists) && check.integer(0, kExists) > 0;
}
// Every table and index of the schema batch is there and the declared version is this one.
bool schemaComplete(Database& db) {
  constexpr ErrorCode kCount = ErrorCode::DbCheckSchema;
  Statement count = db.prepare(
      "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name IN ('audits', "
      "'settings', 'meta')) OR (type = 'index' AND name IN ('idx_audits_saved_at', "
      "'idx_audits_domain'))",
      kCount);
  // Five objects: three tables and two indexes, and any one missing makes the schema incomplete.
  if (!count.step(kCount) || count.integer(0, kCount) != 5) return false;
  try {
    // A missing or non-numeric version counts as incomplete; other failures propagate to the
    // caller.
    return readSchemaVersionStrict(db) == kDatabaseSchemaVersion;
  } catch (const UndeclaredVersion&) {
    return false;
  }
}

// The database as it stands, for reading, when it already holds the whole schema at this
// version; nothing to offer otherwise.
std::optional<Database> openReadOnlyIfComplete(const fs::path& file) {
  // Any failure, such as an open error or damage, gives nullopt, so the caller reports its own
  // original error.
  try {
    Database db = Database::openFile(file, true);
    if (!schemaComplete(db)) return std::nullopt;
    return db;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}
}  // namespace

std::int64_t readSchemaVersion(Database& db) {
  return readSchemaVersionStrict(db);
}

Database openDatabase(const DataLocation& location) {
  const fs::path folder = location.dbPath.parent_path();
  std::error_code ec;
  // An existing folder is not an error; this is the first write openDatabase makes.
  fs::create_directories(folder, ec);
  if (ec) {
    throw StorageError(Error(ErrorCode::DatabaseFolderFailed,
                             {{"path", displayPath(folder)}, {"reason", systemErrorText(ec)}}));
  }

  Database db = Database::openFile(location.dbPath);

  // An audits table means results may be stored, so the version must be declared and readable
  // before anything else.
  if (tableExists(db, "audits")) {
    std::int64_t version = 0;
    try {
      version = readSchemaVersionStrict(db);
    } catch (const UndeclaredVersion&) {
      throw undeclaredVersion();
    } catch (const StorageError&) {
      // Only a missing table or column means "no declared version"; a lock, damage or an I/O
      // failure is reported as what it is.
      if (!isPlainSqlError(db)) throw;
      throw undeclaredVersion();
    }
    // A newer file is refused before the schema batch could add anything to it.
    if (version > kDatabaseSchemaVersion) throw newerRefusal(version);
  } else if (tableExists(db, "meta")) {
    // A version that will be refused after the schema batch is refused before it, so the file
    // stays as it was; a missing row is simply written by the batch.
    std::optional<std::int64_t> version;
    try {
      version = readSchemaVersionStrict(db);
    } catch (const UndeclaredVersion& e) {
      // A non-numeric value is refused; only a missing row is left for the batch to write.
      if (!e.rowMissing) throw;
    }
    if (version && *version > kDatabaseSchemaVersion) throw newerRefusal(*version);
  }

  // A complete database at this version needs no writing at all: it opens even where it
  // cannot be written.
  if (schemaComplete(db)) return db;

  // The tables and the declared version land in one transaction: another process opening the
  // new file meanwhile sees either nothing or both, never tables without a version.
  if (!db.tryExec("BEGIN IMMEDIATE") || !db.tryExec(kSchemaBatch) ||
      !db.tryExec("INSERT OR IGNORE INTO meta(key, value) VALUES('schema_version', '1')") ||
      !db.tryExec("COMMIT")) {
    // Captured before ROLLBACK, which would replace SQLite's last message and code.
    Error error = db.failure(ErrorCode::DatabaseSchemaFailed, sqlite3_errmsg(db.handle()));
    const int code = sqlite3_errcode(db.handle()) & 0xff;
    db.tryExec("ROLLBACK");
    // Only a refusal to write falls back, and only to a file already holding the full schema at
    // this version; otherwise the schema error is thrown.
    if (code == SQLITE_READONLY || code == SQLITE_CANTOPEN) {
      if (auto readable = openReadOnlyIfComplete(location.dbPath)) return std::move(*readable);
    }
    throw StorageError(std::move(error));
  }

  constexpr ErrorCode kInsertVersion = ErrorCode::DbWriteVersion;
  {
    // Runs after the commit; INSERT OR IGNORE leaves an existing schema_version row as it is.
    Statement insert = db.prepare(
        "INSERT OR IGNORE INTO meta(key, value) VALUES('schema_version', ?1)", kInsertVersion);
    insert.bind(1, std::string_view("1"));
    insert.step(kInsertVersion);
  }

  // Read back so the decision rests on what the file holds, not on what was just written.
  const std::int64_t version = readSchemaVersionStrict(db);
  if (version > kDatabaseSchemaVersion) throw newerRefusal(version);
  // An older declared version is overwritten here, still on this connection, without a new
  // transaction.
  if (version < kDatabaseSchemaVersion) {
    constexpr ErrorCode kUpdate = ErrorCode::DbUpdateVersion;
    Statement update =
        db.prepare("UPDATE meta SET value = ?1 WHERE key = 'schema_version'", kUpdate);
    update.bind(1, std::string_view("1"));
    update.step(kUpdate);
  }
  return db;
}

}  // namespace qaymora::storage
