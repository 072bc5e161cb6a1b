#pragma once
// Reading JSON as its bytes arrive, and checks on text before it is held or parsed whole.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// Strings at least this long are best read beside the library's reader, which keeps two growing
// copies of each (its token and its error context): an input reads such a string to its closing
// quote itself, hands the reader an empty string in its place and the value whole to the
// builder through a LongStrings queue.
inline constexpr std::size_t kLongJsonString = 64 * 1024;

// A string's content (without its quotes) decoded in place as the library decodes it; false for
// content the library refuses (the reader is then shown the content itself and says why).
bool decodeJsonStringInPlace(std::string& content);

// The long strings an input took aside, each with its place among all the strings of the text
// (member names included), in order.
class LongStrings {
 public:
  // The input: the next string token of the text; `content` is kept when it is long and decodes.
  // Answers whether it was kept (the reader is then shown an empty string).
  bool offer(std::string& content, bool closed);
  // The builder: every string and member name event in order; the value is replaced by the kept
  // string when this is its place.
  void take(std::string& value);

 private:
  std::deque<std::pair<std::uint64_t, std::string>> queue_;
  std::uint64_t offered_ = 0;
  std::uint64_t taken_ = 0;
};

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
