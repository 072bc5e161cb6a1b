#pragma once
// Decoding of a command's JSON arguments, with the bridge's two refusal texts in one place.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/json.hpp"

namespace qaymora::bridge {

// The bridge refused the call before the command ran (unknown command, missing or mistyped
// argument).
struct BridgeRejection : std::runtime_error {
  // The refusal texts are the bridge's English ones, whatever the language.
  explicit BridgeRejection(Error refusal);
  explicit BridgeRejection(const std::string& text) : std::runtime_error(text) {}
  std::optional<Error> error;
};

// The command ran and failed; the text is the command's own sentence.
struct CommandFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
  // A failure with a code: its text is the code's Arabic text.
  explicit CommandFailure(Error failure);
  CommandFailure(const std::string& text, std::optional<Error> failure)
      : std::runtime_error(text), error(std::move(failure)) {}
  std::optional<Error> error;
};

class Args {
 public:
  Args(std::string command, const Json& object);

  // A reference into the arguments: a bundle text of many megabytes is not copied.
  const std::string& string(std::string_view key) const;
  std::optional<std::string> optionalString(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> optionalBoolean(std::string_view key) const;
  std::int64_t integer(std::string_view key) const;
  std::optional<std::int64_t> optionalInteger(std::string_view key) const;
  std::uint64_t nonNegative(std::string_view key) const;
  std::optional<std::uint64_t> optionalNonNegative(std::string_view key) const;
  std::vector<std::string> stringArray(std::string_view key) const;
  // Any JSON value, required to be present and not null.
  const Json& value(std::string_view key) const;
  const Json& object(std::string_view key) const;
  const Json& array(std::string_view key) const;
  // Present and not null, or nullptr.
  const Json* optionalValue(std::string_view key) const;

  const std::string& command() const { return command_; }

 private:
  const Json* find(std::string_view key) const;
  const Json& require(std::string_view key) const;
  [[noreturn]] void invalid(std::string_view key, const Json& got, std::string_view expected) const;
  [[noreturn]] void rejectValue(std::string_view key, std::string reason) const;

  std::string command_;
  const Json& object_;
};

}  // namespace qaymora::bridge
