#pragma once
// The one failure type of the storage module: its text is the command's Arabic sentence, and
// where the failure has a code, the code with its parameters.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "common/error.hpp"
#include "common/localized_text.hpp"

namespace qaymora::storage {

struct StorageError : std::runtime_error {
  using std::runtime_error::runtime_error;
  explicit StorageError(Error failure);
  std::optional<Error> error;
};

// A failure worded in both languages; what() is the Arabic sentence like every other failure,
// and callers that know the reader's language pick from `text`.
struct LocalizedStorageError : StorageError {
  explicit LocalizedStorageError(LocalizedText message)
      : StorageError(message.ar), text(std::move(message)) {}
  LocalizedText text;
};

// The failure's text in `language` ("ar" or "en"): from its code, or the chosen member of a
// localized failure, else the Arabic sentence.
std::string storageErrorText(const StorageError& error, std::string_view language);

// A path as display text: bytes that are not UTF-8 become U+FFFD.
std::string displayPath(const std::filesystem::path& path);
// The system's text for an error code ("Permission denied").
std::string systemErrorText(const std::error_code& error);

}  // namespace qaymora::storage
