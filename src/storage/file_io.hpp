#pragma once
// Whole-file writes and bounded reads. Writes go to a temporary sibling first and are renamed
// over the target, so a failed or interrupted write never leaves a half-written file (or
// follows a link planted under the target's name).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qaymora::storage {

// Creates or replaces the file; nullopt on success, otherwise the system's error text.
std::optional<std::string> writeFileReplacing(const std::filesystem::path& path,
                                              std::string_view content);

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
