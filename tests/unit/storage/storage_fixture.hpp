#pragma once
// A storage test runs against a real SQLite file in a fresh temporary folder, with the platform
// services replaced by doubles (folders in that temporary folder, a hand-set clock, a recording
// launcher, scripted dialogs), and calls the commands through the real bridge.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge/dispatcher.hpp"
#include "bridge/outcome.hpp"
#include "common/json.hpp"
#include "platform/doubles.hpp"
#include "support/temp_dir.hpp"

namespace qaymora::storage::testing {

namespace fs = std::filesystem;

class StorageTest : public ::testing::Test {
 protected:
  test::TempDir tmp;
  std::shared_ptr<platform::FakePaths> paths = std::make_shared<platform::FakePaths>();
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  std::shared_ptr<platform::RecordingLauncher> launcher =
      std::make_shared<platform::RecordingLauncher>();
  std::shared_ptr<platform::ScriptedDialogs> dialogs =
      std::make_shared<platform::ScriptedDialogs>();
  std::unique_ptr<platform::ScopedServices> scoped;

  void SetUp() override {
    paths->executable = tmp / "bin" / "qaymora";
    paths->roaming = tmp / "roaming";
    paths->local = tmp / "local";
    paths->temp = tmp / "temp";
    scoped = std::make_unique<platform::ScopedServices>(
        platform::Services{paths, launcher, dialogs, clock});
  }
  void TearDown() override { scoped.reset(); }

  fs::path dataDir() const { return tmp / "roaming" / "com.tarnixsoft.qaymorapro"; }
  fs::path dbPath() const { return dataDir() / "qaymora.db"; }
  fs::path backupDir() const { return dataDir() / "Backups"; }

  bridge::Outcome call(std::string_view name, const Json& args = Json::object()) {
    bridge::Dispatcher dispatcher;
    bridge::CallContext context;
    return dispatcher.invoke(name, args, context);
  }
  bridge::Outcome call(std::string_view name, const char* argsJson) {
    return call(name, *parseJson(argsJson));
  }
  // The answer of a command that must succeed.
  template <typename A>
  Json ok(std::string_view name, const A& args) {
    bridge::Outcome out = call(name, args);
    EXPECT_TRUE(out.ok) << name << ": " << out.error;
    return out.value;
  }
  Json ok(std::string_view name) { return ok(name, Json::object()); }
  // The failure text of a command that must fail (not be refused by the bridge).
  template <typename A>
  std::string failure(std::string_view name, const A& args) {
    bridge::Outcome out = call(name, args);
    EXPECT_FALSE(out.ok) << name << " succeeded: " << dumpJson(out.value);
    EXPECT_FALSE(out.rejectedByBridge) << out.error;
    return out.error;
  }
  std::string failure(std::string_view name) { return failure(name, Json::object()); }
  // The code of a command's failure, which must have one.
  template <typename A>
  std::optional<ErrorCode> failureCode(std::string_view name, const A& args) {
    bridge::Outcome out = call(name, args);
    EXPECT_FALSE(out.ok) << name << " succeeded: " << dumpJson(out.value);
    EXPECT_TRUE(out.failure) << out.error;
    if (!out.failure) return std::nullopt;
    return out.failure->code;
  }
  std::optional<ErrorCode> failureCode(std::string_view name) {
    return failureCode(name, Json::object());
  }

  // A valid record; tests change one member at a time.
  static Json record(const std::string& id = "r1",
                     const std::string& savedAt = "2026-01-05T08:15:30.120Z",
                     const std::string& domain = "example.com") {
    Json r = Json::object();
    r["id"] = id;
    r["savedAt"] = savedAt;
    r["requestedUrl"] = "https://" + domain + "/";
    r["finalUrl"] = "https://" + domain + "/";
    r["domain"] = domain;
    r["schemaVersion"] = 1;
    r["engineVersion"] = "1.0.0";
    r["score"] = 85;
    r["grade"] = "A";
    r["coveragePercent"] = 100;
    r["totalChecks"] = 10;
    r["passedChecks"] = 8;
    r["resultJson"] = R"({"url":"https://)" + domain + R"(/","overall":{"score":85}})";
    return r;
  }
  Json save(const Json& rec) { return ok("save_audit_record", Json{{"record", rec}}); }
};

// Direct SQL on the database file, for preparing states the commands never produce.
inline void execSql(const fs::path& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  char* error = nullptr;
  int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error);
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(handle);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

inline std::string querySingle(const fs::path& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::string out = "<no row>";
  if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    out = text ? reinterpret_cast<const char*>(text) : "<null>";
  }
  sqlite3_finalize(stmt);
  sqlite3_close(handle);
  return out;
}

}  // namespace qaymora::storage::testing
