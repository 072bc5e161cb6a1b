#pragma once
// The one failure type of the storage module: its text is the command's Arabic sentence.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qaymora::storage {

struct StorageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A path as display text: bytes that are not UTF-8 become U+FFFD.
std::string displayPath(const std::filesystem::path& path);
// The system's text for an error code ("Permission denied").
std::string systemErrorText(const std::error_code& error);

}  // namespace qaymora::storage
