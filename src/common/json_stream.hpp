#pragma once
// Reading JSON as its bytes arrive, and checks on text before it is held or parsed whole.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace qaymora {

// The compact text of a SortedJson (as dumpJson writes it) read straight off JSON text that is
// already in that form apart from white space between tokens: members in ascending byte order of
// their names, numbers and string escapes as the writer gives them. Nullopt for any other text
// (the caller then parses and writes it); the text must already be known to be valid JSON.
std::optional<std::string> sortedCompactForm(std::string_view text);

// Bytes for the streaming reader, a chunk at a time; an empty chunk ends the input.
class JsonChunkSource {
 public:
  virtual ~JsonChunkSource() = default;
  virtual std::string_view nextChunk() = 0;
};

// Reads one JSON value as its bytes arrive, without holding the text: nesting deeper than the
// readers' limit is refused at the byte where it happens, and strings are moved into the value
// rather than copied. On failure returns nullopt and, when asked, the reason (the parser's
// message, or "nesting deeper than 1024 levels at byte N").
std::optional<Json> readJson(JsonChunkSource& source, std::string* error = nullptr);

// Follows the nesting of JSON text handed over in pieces (strings skipped) and says whether it
// has gone deeper than the readers' limit, and at which byte: the check a reader of a body that
// arrives in chunks runs as they come, before it holds the whole text.
class JsonNestingWatch {
 public:
  // False once the text has gone too deep; later pieces are not looked at.
  bool feed(std::string_view piece);
  bool tooDeep() const { return tooDeepAt_ != 0; }
  // The refusal as the readers word it.
  std::string message() const;

 private:
  std::size_t depth_ = 0;
  std::uint64_t seen_ = 0;
  std::uint64_t tooDeepAt_ = 0;  // 1-based byte; 0 while within the limit
  bool inString_ = false;
  bool escaped_ = false;
};

}  // namespace qaymora
