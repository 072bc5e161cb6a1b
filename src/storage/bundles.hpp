#pragma once
// Bundles: one JSON document with every stored result and the settings. Used for the copy the
// user saves, the automatic backups (rotated), the safety copy before a restore and the restore
// itself, which replaces and never merges.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"
#include "platform/platform.hpp"
#include "storage/data_location.hpp"
#include "storage/database.hpp"
#include "storage/history.hpp"

namespace qaymora::storage {

inline constexpr std::size_t kMaxBundleBytes = 67108864;
inline constexpr std::string_view kBundleApp = "qaymora-pro";
inline constexpr std::string_view kBackupPrefix = "qaymora_backup_";
inline constexpr std::uint64_t kDefaultBackupKeep = 7;
// Bundle, audits, entry: three levels above each result body.
inline constexpr std::size_t kMaxBundleDepth = kMaxResultDepth + 3;

// Receives the text of a bundle piece by piece.
using TextSink = std::function<void(std::string_view)>;

// Every stored result (newest first) and every setting, members sorted, two-space indentation.
std::string exportBundle(Database& db, std::string_view stamp);
// The same text handed to `sink` one result at a time, so a large history is never held whole.
// Reads inside one transaction (its own unless one is open) so the count matches the items.
void writeBundle(Database& db, std::string_view stamp, const TextSink& sink);

// True for a name the application gives its backups: prefix, one or more ASCII digits, ".json".
bool isBackupFileName(std::string_view name);

// Writes folder/qaymora_backup_{seconds}.json, then deletes the oldest application backups
// beyond keep (clamped to 3..30). Returns the written path.
std::filesystem::path writeBackupFile(const std::filesystem::path& folder, std::string_view text,
                                      std::uint64_t keep, std::int64_t seconds);
// The same with the content produced into the file as it is written.
std::filesystem::path writeBackupFile(const std::filesystem::path& folder,
                                      const std::function<void(const TextSink&)>& produce,
                                      std::uint64_t keep, std::int64_t seconds);

struct ParsedBundle {
  std::string exportedAt;  // canonical
  std::int64_t bundleVersion = 0;
  std::int64_t schemaVersion = 0;
  std::vector<AuditRecord> audits;
  std::vector<std::pair<std::string, std::string>> settings;
};
// Every check in order; the first failure throws StorageError and nothing is written.
ParsedBundle parseBundle(std::string_view text);

// The pieces of parseBundle, shared with the streaming reader of bundle files so both give the
// same answers in the same order.
Error bundleTooLargeError(std::uint64_t size, std::uint64_t cap);
Error bundleTooDeepError(std::size_t depth);
Error bundleNotJsonError(const std::string& readerMessage);
Error bundleNotObjectError();

// The top-level members as found (nullptr when absent) and what `audits` was.
struct BundleHeader {
  const SortedJson* app = nullptr;
  const SortedJson* bundleVersion = nullptr;
  const SortedJson* schemaVersion = nullptr;
  const SortedJson* auditCount = nullptr;
  const SortedJson* exportedAt = nullptr;
  bool auditsIsArray = false;  // false also when absent
  std::size_t auditEntries = 0;
};
struct BundleStamp {
  std::string exportedAt;  // canonical
  std::int64_t bundleVersion = 0;
  std::int64_t schemaVersion = 0;
};
// The checks of the application, versions, stamp, `audits` and its count, in order.
BundleStamp checkBundleHeader(const BundleHeader& header);

// The checks of one entry (numbered from 1), with the ids of the entries before it.
class BundleEntryChecker {
 public:
  // `resultText`: the entry's `result` object as read, kept as the stored text when it is
  // already in the stored form.
  AuditRecord check(SortedJson& entry, std::size_t number,
                    std::optional<std::string> resultText = std::nullopt);

 private:
  std::set<std::string> rawIds_;
  std::set<std::string> storedIds_;
};

// `settings` (nullptr when absent): every value text, every name allowed.
std::vector<std::pair<std::string, std::string>> checkBundleSettings(const SortedJson* settings);

// The restore's halves around the bundle reader, shared by the text and the file commands.
struct IncomingBundle {
  BundleStamp stamp;
  std::size_t audits = 0;
  std::size_t settings = 0;
  std::vector<std::string> sampleDomains;  // up to five, first occurrence each
};
// BundlePreview: the incoming side as given, the current side read from the database.
Json previewAgainst(Database& db, const IncomingBundle& incoming);

struct ImportMoment {
  std::uint64_t keep = kDefaultBackupKeep;  // backups kept by the safety copy's rotation
  std::string stamp;                        // canonical RFC 3339
  std::int64_t seconds = 0;                 // names the safety copy
};
ImportMoment takeImportMoment(Database& db, const platform::Clock& clock);

struct ImportedContent {
  std::size_t audits = 0;
  std::vector<std::pair<std::string, std::string>> settings;
};
// Safety copy, then one transaction: clear, `write` the entries (returning what it wrote and the
// settings), write the settings, commit. Any failure rolls back. Answers the ImportReport.
Json replaceAll(const DataLocation& location, Database& db, const ImportMoment& moment,
                const BundleStamp& stamp,
                const std::function<ImportedContent(AuditRowWriter&)>& write);
// One row write of the import, its failure in the import's words.
void writeImportedRecord(AuditRowWriter& writer, const AuditRecord& record);

// The commands' work, given the platform services.
std::string exportAll(const platform::Services& services);
std::optional<std::string> saveAutoBackup(const platform::Services& services,
                                          std::optional<std::uint64_t> keep);
Json previewImport(const platform::Services& services, std::string_view raw);
Json importAll(const platform::Services& services, std::string_view raw);

}  // namespace qaymora::storage
