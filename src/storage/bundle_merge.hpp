#pragma once
// Adding the results of bundle files to the history without deleting anything (a restore
// replaces; a merge only adds): each file is checked as a restore checks it, then written in one
// transaction of its own; a result whose id is already stored is skipped and counted.
#include <cstddef>
#include <filesystem>
#include <string>

#include "common/json.hpp"
#include "platform/platform.hpp"
#include "storage/bundle_file.hpp"

namespace qaymora::storage {

struct MergeReport {
  std::size_t audits = 0;      // results in the bundle
  std::size_t added = 0;       // written to the history
  std::size_t duplicates = 0;  // skipped: a result of that id was already stored
};

// Throws StorageError with the first failing check (the file's own, or the store's); the history
// is then exactly as it was.
MergeReport mergeBundleFile(const platform::Services& services, const std::filesystem::path& path,
                            const ReadProgress& progress = {});

// {path, audits, added, skippedDuplicates}
Json toJson(const MergeReport& report, const std::filesystem::path& path);

}  // namespace qaymora::storage
