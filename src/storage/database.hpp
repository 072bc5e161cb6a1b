#pragma once
// The history database: a thin RAII layer over the SQLite C API (prepared statements with bound
// parameters only) and `openDatabase`, which every storage command starts with. A failing step
// reads "{phrase}: {the database's message}".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace qaymora::storage {

struct DataLocation;
class Statement;

class Database {
 public:
  Database() = default;
  ~Database();
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens (creating when missing) with a 5000 ms busy timeout, confined to one thread. No schema
  // work: `openDatabase` does that.
  static Database openFile(const std::filesystem::path& file, bool readOnly = false);

  // Runs a fixed batch of statements (never text built from input).
  void execBatch(const char* sql, ErrorCode phrase);
  // For clean-up on a path that is already failing: the outcome is only reported.
  bool tryExec(const char* sql) noexcept;
  Statement prepare(std::string_view sql, ErrorCode phrase);
  std::string lastError() const;
  [[noreturn]] void fail(ErrorCode phrase) const;
  // The failure of `step` with the database's message and the notes this connection adds.
  Error failure(ErrorCode step, std::string detail) const;
  std::int64_t changes() const;
  sqlite3* handle() const { return db_; }
  bool readOnly() const { return readOnly_; }

 private:
  Database(sqlite3* db, bool readOnly) : db_(db), readOnly_(readOnly) {}
  sqlite3* db_ = nullptr;
  bool readOnly_ = false;
};

class Statement {
 public:
  Statement(Database& db, sqlite3_stmt* stmt) : db_(&db), stmt_(stmt) {}
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;

  // Parameters are numbered from 1 (?1, ?2 …).
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, double value);
  Statement& bindNull(int index);
  Statement& bind(int index, const std::optional<double>& value);
  Statement& bind(int index, const std::optional<std::string>& value);

  // True when a row is ready, false when done; a failure throws "{phrase}: {message}".
  bool step(ErrorCode phrase);
  // Like step, but returns the database's message instead of throwing.
  std::optional<std::string> tryRun();
  void reset();

  // Typed column reads; a value of another type fails with "{phrase}: {what was found}".
  bool isNull(int column) const;
  std::string text(int column, ErrorCode phrase) const;
  std::int64_t integer(int column, ErrorCode phrase) const;
  double real(int column, ErrorCode phrase) const;
  std::optional<std::string> optionalText(int column, ErrorCode phrase) const;
  std::optional<double> optionalReal(int column, ErrorCode phrase) const;

 private:
  Statement& checked(int rc);
  [[noreturn]] void wrongType(int column, std::string_view expected, ErrorCode phrase) const;
  Database* db_;
  sqlite3_stmt* stmt_;
};

// Added to every failure of a database that could only be opened for reading.
inline constexpr std::string_view kReadOnlyNote =
    "قاعدة البيانات مفتوحة للقراءة فقط لأن مجلد البيانات أو ملفّها لا يقبل الكتابة؛ العرض والتصدير "
    "يعملان، والحفظ لا";

// Added to every failure that found the file damaged.
inline constexpr std::string_view kDamagedNote =
    "ملفّ قاعدة البيانات تالف؛ لإنقاذ كل نتيجة ما زالت تُقرأ إلى حزمة: qaymora backup --rescue";

// Resolved location → open, create and check the database (schema batch, version 1). A complete
// database that cannot be written (read-only folder or file) is opened for reading only, so the
// history can still be listed, opened and exported; its writes then fail with kReadOnlyNote.
Database openDatabase(const DataLocation& location);

// "SELECT value FROM meta WHERE key = 'schema_version'" as a signed 64-bit integer.
std::int64_t readSchemaVersion(Database& db);

inline constexpr std::int64_t kDatabaseSchemaVersion = 1;

}  // namespace qaymora::storage
