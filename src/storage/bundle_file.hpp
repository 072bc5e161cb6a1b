#pragma once
// Restoring from a bundle file of any size up to kMaxBundleFileBytes: the file is read as a
// stream (a SAX reader, one result at a time), never whole. A first pass runs every check of
// the text reader in the same order with the same messages; the import reads the file a second
// time inside the restore's transaction and writes each result as it is read.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "platform/platform.hpp"
#include "storage/bundles.hpp"

namespace qaymora::storage {

inline constexpr std::uint64_t kMaxBundleFileBytes = 4294967296ULL;  // 4 GiB
// One entry of a file, or any single value or gap between two values, is read whole: past this
// it is refused rather than held in memory.
inline constexpr std::uint64_t kMaxBundleFilePieceBytes = kMaxBundleBytes;

// Bytes read so far and the file's size; called every few megabytes.
using ReadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// What a file was when it was read: a later read of the same unchanged file can rely on it.
struct BundleFileIdentity {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
  friend bool operator==(const BundleFileIdentity&, const BundleFileIdentity&) = default;
};

// The check pass over a bundle file: every check of the bundle text, in its order and words,
// nothing written.
struct CheckedBundleFile {
  std::filesystem::path path;
  BundleFileIdentity identity;
  IncomingBundle incoming;
  std::vector<std::pair<std::string, std::string>> settings;  // checked, in bundle order
  std::size_t auditsOccurrences = 0;  // `audits` arrays in the file; the last one counts
};
// Throws StorageError with the first failure.
CheckedBundleFile checkBundleFile(const std::filesystem::path& path,
                                  const ReadProgress& progress = {});

// The commands' work: BundlePreview and ImportReport, as for a bundle text. The import of the
// file a preview has just checked, unchanged since, reads it once more (the write pass) rather
// than twice.
Json previewImportFile(const platform::Services& services, const std::filesystem::path& path);
Json importAllFile(const platform::Services& services, const std::filesystem::path& path,
                   const ReadProgress& progress = {});

// The restore's two readings for another importer: every check first (the first failure throws
// and nothing is handed on), then `begin`, then the second reading handing each checked entry to
// `onRecord`; a file that changed between the readings throws after it. Answers the first check.
IncomingBundle readCheckedBundleFile(const std::filesystem::path& path,
                                     const std::function<void()>& begin,
                                     const std::function<void(AuditRecord&&)>& onRecord,
                                     const ReadProgress& progress = {});

}  // namespace qaymora::storage
