// Where the data lives, and storage_info on a real file.
#include "storage/data_location.hpp"
#include "storage_fixture.hpp"

namespace qaymora::storage::testing {
namespace {

using DataLocationTest = StorageTest;

TEST_F(DataLocationTest, RunModeFollowsThePortableFlagFile) {
  // Each case resets the paths, then arrange changes them or the bin folder. An empty dataDir
  // means resolution must throw kNoDataPlace instead of returning a location.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string dataDir;  // relative to tmp; empty: no place
    RunMode mode;
  };
  // Portable mode needs a regular file named portable.flag beside the executable, and its data
  // goes to a Data folder there. A folder with that name does not count, and the roaming folder
  // serves otherwise.
  const Case cases[] = {
      {"no flag", [] {}, "roaming/com.tarnixsoft.qaymorapro", RunMode::Installed},
      {"flag file", [this] { test::writeFile(tmp / "bin" / "portable.flag", ""); }, "bin/Data",
       RunMode::Portable},
      {"flag folder", [this] { fs::create_directories(tmp / "bin" / "portable.flag"); },
       "roaming/com.tarnixsoft.qaymorapro", RunMode::Installed},
      {"flag file, no roaming folder",
       [this] {
         test::writeFile(tmp / "bin" / "portable.flag", "ignored content");
         // Portable mode does not need the roaming folder, and the flag file's content is never
         // read.
         paths->roaming.reset();
       },
       "bin/Data", RunMode::Portable},
      {"no executable path", [this] { paths->executable.reset(); },
       "roaming/com.tarnixsoft.qaymorapro", RunMode::Installed},
      {"executable without parent", [this] { paths->executable = "qaymora"; },
       "roaming/com.tarnixsoft.qaymorapro", RunMode::Installed},
      {"nowhere",
       [this] {
         paths->executable.reset();
         // With no executable path and no roaming folder, there is nowhere to put the data.
         paths->roaming.reset();
       },
       "", RunMode::Installed},
      {"flag folder, no roaming folder",
       [this] {
         fs::create_directories(tmp / "bin" / "portable.flag");
         // The flag folder does not select portable mode, so the missing roaming folder leaves no
         // place at all.
         paths->roaming.reset();
       },
       "", RunMode::Installed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases reset or replace the paths and may leave a flag behind, so every case starts
    // from a fresh bin folder with both paths set.
    fs::remove_all(tmp / "bin");
    paths->executable = tmp / "bin" / "qaymora";
    paths->roaming = tmp / "roaming";
    c.arrange();
    if (c.dataDir.empty()) {
      try {
        resolveDataLocation(*paths);
        ADD_FAILURE() << "resolved";
      } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), kNoDataPlace);
      }
      continue;
    }
    DataLocation location = resolveDataLocation(*paths);
    EXPECT_EQ(location.dataDir, tmp / c.dataDir);
    EXPECT_EQ(location.dbPath, tmp / c.dataDir / "qaymora.db");
    EXPECT_EQ(location.backupDir, tmp / c.dataDir / "Backups");
    EXPECT_EQ(location.mode, c.mode);
    // Resolving only computes paths. The commands create the folder and the database later.
    EXPECT_FALSE(fs::exists(location.dataDir)) << "resolving creates nothing";
  }
}

TEST_F(DataLocationTest, NoPlaceFailsEveryCommandThatNeedsIt) {
  paths->roaming.reset();
  const std::string message(kNoDataPlace);
  const std::pair<const char*, const char*> calls[] = {
      {"storage_info", "{}"},
      {"save_audit_record", nullptr},
      {"list_audits_page", R"({"limit": 1, "offset": 0})"},
      {"get_audit_record", R"({"id": "x"})"},
      {"delete_audit_record", R"({"id": "x"})"},
      {"get_setting_value", R"({"key": "report_language"})"},
      {"set_setting_value", R"({"key": "report_language", "value": "ar"})"},
      {"export_all", "{}"},
      {"save_auto_backup", "{}"},
      {"preview_import", R"({"raw": "{}"})"},
      {"import_all", R"({"raw": "{}"})"},
      {"load_channel_cache", R"({"name": "news"})"},
      {"save_channel_cache", R"({"name": "news", "json": "{}"})"},
  };
  for (auto [command, args] : calls) {
    // save_audit_record has a null entry in the table, so it gets a {"record": ...} object built
    // here instead of parsed text.
    Json a = args ? *parseJson(args) : Json{{"record", record()}};
    EXPECT_EQ(failure(command, a), message) << command;
  }
  // Every command failed before creating a folder or a file anywhere in the temporary tree.
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST_F(DataLocationTest, StorageInfoCreatesAndDescribesTheDatabase) {
  // The first storage_info creates the database, so dbBytes is read from the file only after the
  // call.
  Json info = ok("storage_info");
  ASSERT_TRUE(fs::exists(dbPath()));
  const Json expected{{"mode", "installed"},
                      {"dataDir", dataDir().string()},
                      {"dbPath", dbPath().string()},
                      {"backupDir", backupDir().string()},
                      {"schemaVersion", 1},
                      {"dbBytes", fs::file_size(dbPath())},
                      {"auditCount", 0}};
  // Comparing the dumped text checks the whole object at once, including that it has no extra
  // member.
  EXPECT_EQ(dumpJson(info), dumpJson(expected));
  // Describing storage does not create the backup folder.
  EXPECT_FALSE(fs::exists(backupDir()));

  save(record("one"));
  save(record("two"));
  EXPECT_EQ(ok("storage_info")["auditCount"], 2);

  // Once the file is removed, the next call creates a new empty one, so the count goes back to
  // zero.
  fs::remove(dbPath());
  info = ok("storage_info");
  EXPECT_EQ(info["auditCount"], 0);
  EXPECT_EQ(info["dbBytes"], fs::file_size(dbPath()));
}

TEST_F(DataLocationTest, PortableStorageInfo) {
  test::writeFile(tmp / "bin" / "portable.flag", "");
  Json info = ok("storage_info");
  EXPECT_EQ(info["mode"], "portable");
  EXPECT_EQ(info["dataDir"], (tmp / "bin" / "Data").string());
  EXPECT_TRUE(fs::exists(tmp / "bin" / "Data" / "qaymora.db"));
  // Portable mode does not also create the installed data folder.
  EXPECT_FALSE(fs::exists(dataDir()));
  // A portable copy that cannot write beside itself fails instead of writing elsewhere.
  fs::remove_all(tmp / "bin" / "Data");
  test::writeFile(tmp / "bin" / "Data", "a file");
  const std::string error = failure("storage_info");
  // Only the prefix is compared, because the text after the colon is the file system's own error.
  EXPECT_EQ(error.rfind("تعذّر إنشاء " + (tmp / "bin" / "Data").string() + ": ", 0), 0u) << error;
  EXPECT_FALSE(fs::exists(dataDir()));
}

TEST_F(DataLocationTest, PathsThatAreNotUtf8AreShownWithReplacementCharacters) {
  // The byte 0xFF makes the folder name invalid UTF-8, and the reported dataDir shows U+FFFD in
  // its place.
  paths->roaming = tmp / "r\xff";
  Json info = ok("storage_info");
  EXPECT_EQ(info["dataDir"], tmp.path().string() + "/r\uFFFD/com.tarnixsoft.qaymorapro");
}

}  // namespace
}  // namespace qaymora::storage::testing
