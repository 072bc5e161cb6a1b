/*
 * Loads and saves the cached text of the two allowed channels as files in the data folder's Cache
 * directory. Both functions pass the name through cacheFile first, so no caller text other than
 * the two fixed names becomes part of a path. Loading treats an absent or oversized file as no
 * cache and throws StorageError only when an existing file cannot be examined or read. Saving
 * checks size and JSON validity before it creates the folder and replaces the file.
 */
#include "storage/channel_cache.hpp"

#include "common/json.hpp"
#include "storage/data_location.hpp"
#include "storage/file_io.hpp"
#include "storage/storage_error.hpp"

namespace qaymora::storage {

namespace fs = std::filesystem;

namespace {
fs::path cacheFile(const platform::Paths& paths, std::string_view name) {
  // Any other name throws, so the file is always news.json or products.json, and the location is
  // resolved again on each call.
  if (name != "news" && name != "products") {
    throw StorageError("قناةٌ غير معروفة «" + std::string(name) + "» — المسموح: news وproducts فقط");
  }
  return resolveDataLocation(paths).dataDir / "Cache" / (std::string(name) + ".json");
}
}  // namespace

std::optional<std::string> loadChannelCache(const platform::Paths& paths, std::string_view name) {
  const fs::path file = cacheFile(paths, name);
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  // Checked before ec because fs::status reports a missing file as not_found together with a set
  // error code.
  if (status.type() == fs::file_type::not_found) return std::nullopt;
  if (ec) {
    throw StorageError("تعذّر فحص كاش القناة " + displayPath(file) + ": " + systemErrorText(ec));
  }
  // A non-regular entry such as a directory gets size 0, so it passes the cap and readWholeFile
  // decides its outcome.
  const auto size = fs::is_regular_file(status) ? fs::file_size(file, ec) : 0;
  if (ec) {
    // A file that vanishes between the two checks is still just no cache.
    if (ec == std::errc::no_such_file_or_directory) return std::nullopt;
    throw StorageError("تعذّر فحص كاش القناة " + displayPath(file) + ": " + systemErrorText(ec));
  }
  // An oversized file is ignored, not reported.
  if (size > kMaxChannelCacheBytes) return std::nullopt;

  ReadOutcome read = readWholeFile(file, true);
  switch (read.kind) {
    case ReadOutcome::Kind::Read:
      return std::move(read.text);
    case ReadOutcome::Kind::Missing:
      return std::nullopt;
    case ReadOutcome::Kind::Failed:
      break;
  }
  throw StorageError("تعذّرت قراءة كاش القناة " + displayPath(file) + ": " + read.error);
}

void saveChannelCache(const platform::Paths& paths, std::string_view name, std::string_view json) {
  const fs::path file = cacheFile(paths, name);
  if (json.size() > kMaxChannelCacheBytes) {
    throw StorageError("كاش القناة يتجاوز السقف (" + std::to_string(json.size()) + " بايتاً مقابل " +
                       std::to_string(kMaxChannelCacheBytes) + ")");
  }
  // Invalid JSON is refused before any folder is created or file touched.
  if (!scanJson(json)) throw StorageError("كاش القناة ليس JSON صالحاً فلا يُحفظ");
  const fs::path folder = file.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw StorageError("تعذّر إنشاء " + displayPath(folder) + ": " + systemErrorText(ec));
  if (auto error = writeFileReplacing(file, json)) {
    throw StorageError("تعذّرت كتابة كاش القناة " + displayPath(file) + ": " + *error);
  }
}

}  // namespace qaymora::storage
