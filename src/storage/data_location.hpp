#pragma once
// Where the user's data lives: beside the executable when a portable.flag file is there,
// otherwise in the roaming application-data folder. Evaluated afresh on every call; resolving
// creates nothing.
#include <filesystem>
#include <string_view>

#include "common/json.hpp"
#include "platform/platform.hpp"

namespace qaymora::storage {

enum class RunMode { Portable, Installed };
std::string_view toString(RunMode mode);

struct DataLocation {
  std::filesystem::path dataDir;
  std::filesystem::path dbPath;     // dataDir / qaymora.db
  std::filesystem::path backupDir;  // dataDir / Backups
  RunMode mode = RunMode::Installed;
};

inline constexpr std::string_view kPortableFlag = "portable.flag";
inline constexpr std::string_view kNoDataPlace =
    "لا موضع لحفظ البيانات: لا مجلد تطبيقٍ ولا مجلد بيانات مستخدم متاح";

// Throws StorageError with kNoDataPlace when there is no place for data.
DataLocation resolveDataLocation(const platform::Paths& paths);

// StorageInfo for the settings screen: creates and checks the database like any storage command.
Json storageInfo(const platform::Paths& paths);

}  // namespace qaymora::storage
