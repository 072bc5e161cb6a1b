#pragma once
// Files the user chooses: saving a report or a bundle through the save dialog, and picking a
// bundle through the open dialog. Nothing is written or read without a dialog, and the
// extension the user ends up with is checked whatever the dialog allowed.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace qaymora::storage {

inline constexpr std::array<std::string_view, 7> kSaveExtensions = {"txt",  "md",    "json", "csv",
                                                                    "html", "sarif", "log"};
inline constexpr std::size_t kMaxSuggestedNameChars = 180;

// The suggested name made safe to propose: reserved and control characters become "_", ".."
// becomes "_", leading dots go. Throws StorageError when nothing usable is left.
std::string safeFileName(std::string_view suggestedName);
// Lower-cased text after the last dot of the file name, empty when there is none.
std::string fileExtension(const std::filesystem::path& path);

// The written path as display text, or nullopt when the user cancelled.
std::optional<std::string> saveTextReport(platform::FileDialogs& dialogs,
                                          std::string_view suggestedName, std::string_view content,
                                          std::string_view format);

struct PickedBundle {
  std::string path;
  // nullopt past the text limit: such a bundle is restored from its path.
  std::optional<std::string> text;
};
std::optional<PickedBundle> pickBundleFile(platform::FileDialogs& dialogs);

}  // namespace qaymora::storage
