#pragma once
// Whole-file writes and bounded reads. Writes go to a temporary sibling first and are renamed
// over the target, so a failed or interrupted write never leaves a half-written file (or
// follows a link planted under the target's name).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qaymora::storage {

// Creates or replaces the file; nullopt on success, otherwise the system's error text.
std::optional<std::string> writeFileReplacing(const std::filesystem::path& path,
                                              std::string_view content);

// The same, with the content written in pieces: open, write any number of times, commit.
// Destroyed without a commit, the temporary file is removed and the target is untouched.
class ReplacingFileWriter {
 public:
  explicit ReplacingFileWriter(std::filesystem::path path);
  ~ReplacingFileWriter();
  ReplacingFileWriter(const ReplacingFileWriter&) = delete;
  ReplacingFileWriter& operator=(const ReplacingFileWriter&) = delete;

  // nullopt on success, otherwise the system's error text (later calls then do nothing).
  std::optional<std::string> open();
  std::optional<std::string> write(std::string_view piece);
  std::optional<std::string> commit();

 private:
  std::filesystem::path path_;
  std::filesystem::path temp_;
  int fd_ = -1;
};

// Removes the temporary files that interrupted writes of `folder / target` names left behind
// (".{target}.part-…" for targets that start with `targetPrefix`). A writer holds a lock on its
// temporary file for as long as it lives, so only files no live process holds and untouched for
// `minimumAge` are removed. Returns how many were removed; failures are silent.
std::size_t removeStalePartialFiles(const std::filesystem::path& folder,
                                    std::string_view targetPrefix,
                                    std::chrono::seconds minimumAge = std::chrono::seconds(60));

struct ReadOutcome {
  enum class Kind { Read, Missing, Failed };
  Kind kind = Kind::Failed;
  std::string text;   // Read
  std::string error;  // Failed
};
// Reads the whole file. Missing only when the file does not exist; text that is not valid
// UTF-8 fails when `requireUtf8`.
ReadOutcome readWholeFile(const std::filesystem::path& path, bool requireUtf8);

}  // namespace qaymora::storage
