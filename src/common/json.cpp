/*
 * Reads, checks and writes JSON on top of nlohmann::json. Parsing pulls bytes from a
 * JsonChunkSource through ChunkInput, which reads each string ahead; a long string that decodes is
 * set aside in LongStrings, the parser sees an empty string instead, and MovingBuilder swaps the
 * text back in while building the value by moves. StreamState is shared by the input and the
 * builder: it holds the set-aside strings and the byte count used in depth messages, so both must
 * be built over the same state. Nesting is capped at 1024 levels three ways: a prescan for whole
 * texts, the builder's stack check for streams, and JsonNestingWatch for pieces fed one at a time.
 */
#include "common/json.hpp"
#include "common/json_stream.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace qaymora {

// Non-ASCII bytes are kept as they are and invalid UTF-8 is replaced by U+FFFD instead of
// throwing; a negative indent gives the compact one-line form.
std::string dumpJson(const Json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// Same settings as the Json overload, so both kinds of value are written the same way.
std::string dumpJson(const SortedJson& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// Streams into out without first building a string; pretty printing is on only for an indent of
// zero or more, and a negative indent is passed as 0 with printing off, which gives compact
// output.
void writeJson(std::ostream& out, const Json& value, int indent) {
  nlohmann::detail::serializer<Json> serializer(nlohmann::detail::output_adapter<char>(out), ' ',
                                                nlohmann::detail::error_handler_t::replace);
  serializer.dump(value, indent >= 0, false, static_cast<unsigned>(indent >= 0 ? indent : 0));
}

namespace {
// Drops the library's "[json.exception.parse_error.101] " prefix: readers see the reason.
std::string readerMessage(const char* what) {
  std::string message = what;
  if (auto pos = message.find("] ");
      message.rfind("[json.exception", 0) == 0 && pos != std::string::npos) {
    message.erase(0, pos + 2);
  }
  return message;
}

// Values are copied, compared and written out by recursion, one frame per level: deeper text is
// refused before the parser builds anything, so no input can exhaust the stack or the memory
// the parse would take. No record of the application comes near this depth.
constexpr std::size_t kMaxJsonDepth = 1024;

// The deepest nesting of arrays and objects, found by a byte scan that skips strings; the scan
// stops where the depth first passes `limit` and says where that was.
struct Nesting {
  std::size_t deepest = 0;
  std::size_t beyondLimitAt = std::string_view::npos;
};

// beyondLimitAt is the zero-based index of the bracket that made the depth limit + 1. A closer at
// depth 0 is ignored, so stray closers never wrap the counter; inside a string a backslash skips
// the byte after it, so an escaped quote does not end the string.
Nesting scanNesting(std::string_view text, std::size_t limit) {
  Nesting out;
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      out.deepest = std::max(out.deepest, ++depth);
      if (depth > limit) {
        out.beyondLimitAt = i;
        break;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return out;
}

// at is one-based: every caller passes the count of bytes up to and including the bracket that
// went too deep, so the 1025th '[' of a text that opens with 1025 of them is reported at byte
// 1025.
std::string tooDeepMessage(std::uint64_t at) {
  return "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels at byte " +
         std::to_string(at);
}

// Bytes of the text read so far, and the long strings taken aside from them.
struct StreamState {
  // ChunkInput fills both fields; MovingBuilder takes the strings back and quotes consumed in its
  // depth message.
  LongStrings longStrings;
  std::uint64_t consumed = 0;
};

// No control character, and valid UTF-8; eight ASCII bytes at a time where it can.
bool plainStringContent(std::string_view text) {
  // The fast path takes eight bytes at once when none has its high bit set and none is below 0x20:
  // with every byte under 0x80, subtracting 0x20 from each borrows into a byte's high bit exactly
  // when that byte was below 0x20. A word that fails, or a tail under eight bytes, goes through
  // nextCodePoint one code point at a time.
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL, kSpace = 0x2020202020202020ULL;
  std::size_t i = 0;
  while (i < text.size()) {
    if (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      // All ASCII and none below U+0020.
      if ((word & kHigh) == 0 && ((word - kSpace) & ~word & kHigh) == 0) {
        i += 8;
        continue;
      }
    }
    const std::size_t start = i;
    const char32_t c = nextCodePoint(text, i);
    if (c < 0x20) return false;
    // 0xFFFD counts as valid only when the bytes at start really are its encoding EF BF BD; any
    // other 0xFFFD from nextCodePoint marks bytes that are not valid UTF-8.
    if (c == 0xFFFD && text.compare(start, 3, "\xEF\xBF\xBD") != 0) return false;
  }
  return true;
}

}  // namespace

bool decodeJsonStringInPlace(std::string& text) {
  // With no backslash nothing needs rewriting, so only control bytes and UTF-8 are checked.
  if (text.find('\\') == std::string::npos) return plainStringContent(text);
  std::size_t out = 0;
  const std::size_t n = text.size();
  auto hex4 = [&](std::size_t at, unsigned& value) {
    if (at + 4 > n) return false;
    value = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
      const char c = text[k];
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= static_cast<unsigned>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  };
  for (std::size_t i = 0; i < n;) {
    const char c = text[i];
    // Raw control bytes are refused; only their escaped forms may appear.
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c != '\\') {
      text[out++] = c;
      ++i;
      continue;
    }
    if (i + 1 >= n) return false;
    const char e = text[i + 1];
    i += 2;
    char simple = 0;
    switch (e) {
      case '"':
        simple = '"';
        break;
      case '\\':
        simple = '\\';
        break;
      case '/':
        simple = '/';
        break;
      case 'b':
        simple = '\b';
        break;
      case 'f':
        simple = '\f';
        break;
      case 'n':
        simple = '\n';
        break;
      case 'r':
        simple = '\r';
        break;
      case 't':
        simple = '\t';
        break;
      case 'u':
        break;
      default:
        return false;
    }
    if (simple != 0) {
      text[out++] = simple;
      continue;
    }
    unsigned cp = 0;
    if (!hex4(i, cp)) return false;
    i += 4;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      unsigned low = 0;
      if (i + 6 > n || text[i] != '\\' || text[i + 1] != 'u' || !hex4(i + 2, low) || low < 0xDC00 ||
          low > 0xDFFF) {
        return false;
      }
      i += 6;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    }
    std::string encoded;
    appendUtf8(encoded, static_cast<char32_t>(cp));
    for (char b : encoded)
      text[out++] = b;
  }
  text.resize(out);
  // Bytes copied unescaped were not checked on the way, so the whole result is validated here.
  return isValidUtf8(text);
}

// Every string the input reads is offered, so place is its running number among all of them; only
// a closed string of at least kLongJsonString bytes that decodes is queued with that number, while
// any other only advances the count.
bool LongStrings::offer(std::string& content, bool closed) {
  const std::uint64_t place = offered_++;
  if (!closed || content.size() < kLongJsonString || !decodeJsonStringInPlace(content)) {
    return false;
  }
  queue_.emplace_back(place, std::move(content));
  return true;
}

// The builder calls take once for each string it receives, in the same order as the offers, so
// taken_ and offered_ number the same string alike; when the front entry carries this number its
// decoded text replaces the empty string the reader produced, otherwise value is left untouched.
void LongStrings::take(std::string& value) {
  const std::uint64_t place = taken_++;
  if (!queue_.empty() && queue_.front().first == place) {
    value = std::move(queue_.front().second);
    queue_.pop_front();
  }
}

namespace {

// The reader's input: bytes out of the source's chunks, counted. A string is read ahead to its
// closing quote; a long one that decodes is kept aside and the reader is shown an empty string
// in its place, any other is handed to the reader as it was.
class ChunkInput {
 public:
  using char_type = char;
  ChunkInput(JsonChunkSource& source, StreamState& state) : source_(&source), long_(&state) {}

  // Bytes read ahead are served first; a replayed quote never starts another read-ahead, so only a
  // raw quote, which always opens a string, sends the rest of that string to readString. The
  // opening quote is returned here and the content follows from replay_.
  std::char_traits<char>::int_type get_character() {
    if (replayAt_ < replay_.size()) {
      return std::char_traits<char>::to_int_type(replay_[replayAt_++]);
    }
    const int c = raw();
    if (c == '"') readString();
    return c < 0 ? std::char_traits<char>::eof() : c;
  }

 private:
  // The next byte of the text, or -1 at its end.
  int raw() {
    // -1 becomes EOF in get_character; each byte taken here counts toward consumed.
    if (pos_ == chunk_.size() && !refill()) return -1;
    ++long_->consumed;
    return static_cast<unsigned char>(chunk_[pos_++]);
  }
  // An empty chunk marks the end for good: ended_ stays set and the source is not asked again.
  bool refill() {
    if (ended_) return false;
    chunk_ = source_->nextChunk();
    pos_ = 0;
    ended_ = chunk_.empty();
    return !ended_;
  }

  // After an opening quote: the content and the closing quote, gathered in pieces (a long
  // string is then put together once, each piece freed as it is copied).
  void readString() {
    // The bytes of one chunk up to the closing quote go in as one piece; a new piece with 1 MiB
    // reserved starts when appending would pass that size.
    constexpr std::size_t kPiece = 1u << 20;
    std::vector<std::string> pieces(1);
    std::size_t total = 0;
    bool closed = false;
    bool escaped = false;
    while (!closed) {
      if (pos_ == chunk_.size() && !refill()) break;
      const std::string_view rest = chunk_.substr(pos_);
      // The closing quote is the first one not escaped: found with memchr, escapes stepped over.
      std::size_t k = 0;
      // A backslash that ended the previous chunk makes the first byte of this one the escaped
      // byte; skipping it keeps an escaped quote split across chunks from closing the string.
      if (escaped && !rest.empty()) {
        escaped = false;
        k = 1;
      }
      while (k < rest.size()) {
        const char* base = rest.data() + k;
        const std::size_t left = rest.size() - k;
        const void* quote = std::memchr(base, '"', left);
        const std::size_t upTo = quote ? static_cast<const char*>(quote) - base : left;
        // Only backslashes before the found quote matter: with none, that quote closes the string;
        // otherwise the backslash and the byte after it are stepped over and the search resumes,
        // so in a\"b" the first quote is skipped and the second one closes.
        const void* slash = std::memchr(base, '\\', upTo);
        if (slash == nullptr) {
          k += upTo;
          if (quote) closed = true;
          break;
        }
        k += static_cast<std::size_t>(static_cast<const char*>(slash) - base) + 1;
        if (k == rest.size()) {
          escaped = true;  // the escaped byte comes in the next chunk
        } else {
          ++k;
        }
      }
      const std::string_view content = rest.substr(0, k);
      if (pieces.back().size() + content.size() > kPiece) {
        pieces.emplace_back();
        pieces.back().reserve(kPiece);
      }
      pieces.back().append(content);
      total += content.size();
      // The closing quote is consumed but not kept in the content; consumed is advanced here
      // because these bytes bypass raw().
      const std::size_t used = k + (closed ? 1 : 0);
      pos_ += used;
      long_->consumed += used;
    }
    std::string text;
    if (pieces.size() == 1) {
      text = std::move(pieces.front());
    } else {
      text.reserve(total);
      for (auto& piece : pieces) {
        text.append(piece);
        std::string().swap(piece);
      }
    }
    // A kept string leaves the reader only a closing quote, so it reads an empty string that the
    // builder later fills; any other string goes to the reader from text, with its closing quote
    // when it had one.
    if (long_->longStrings.offer(text, closed)) {
      replay_.assign(1, '"');
    } else {
      // A string the input ended inside is refused by the reader whatever follows: a long one
      // is shown only in part, so the refusal never holds the rest.
      if (!closed && text.size() > kLongJsonString) text.resize(kLongJsonString);
      replay_ = std::move(text);
      if (closed) replay_.push_back('"');
    }
    replayAt_ = 0;
  }

  JsonChunkSource* source_;
  StreamState* long_;
  std::string_view chunk_;
  std::size_t pos_ = 0;
  bool ended_ = false;
  // Bytes read ahead and not yet handed to the reader; replayAt_ is the next one to give.
  std::string replay_;
  std::size_t replayAt_ = 0;
};

class TextSource final : public JsonChunkSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  // The whole text comes as one chunk, then an empty view, which ChunkInput takes as the end; an
  // empty text ends at once.
  std::string_view nextChunk() override { return std::exchange(text_, std::string_view()); }

 private:
  std::string_view text_;
};

// Builds the value from reader events, moving each string in (the library's own builder copies
// them), and stops at the first level past the limit.
template <typename J>
class MovingBuilder final : public nlohmann::json_sax<J> {
 public:
  using Base = nlohmann::json_sax<J>;
  explicit MovingBuilder(StreamState& state) : long_(state) {}

  bool null() override { return place(J(nullptr)); }
  bool boolean(bool v) override { return place(J(v)); }
  bool number_integer(typename Base::number_integer_t v) override { return place(J(v)); }
  bool number_unsigned(typename Base::number_unsigned_t v) override { return place(J(v)); }
  bool number_float(typename Base::number_float_t v, const typename Base::string_t&) override {
    return place(J(v));
  }
  // For a string set aside the reader passes an empty one; takeLong puts the decoded text back
  // before it is moved in.
  bool string(typename Base::string_t& v) override {
    takeLong(v);
    return place(J(std::move(v)));
  }
  // A binary value is placed as null.
  bool binary(typename Base::binary_t&) override { return place(J()); }
  bool start_object(std::size_t) override { return open(J::object()); }
  bool start_array(std::size_t) override { return open(J::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  // The name waits in key_ until the next value or container event uses it.
  bool key(typename Base::string_t& k) override {
    takeLong(k);
    key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = readerMessage(e.what());
    return false;
  }

  J root;
  std::string error;

 private:
  void takeLong(typename Base::string_t& value) { long_.longStrings.take(value); }

  // Only the innermost open container is ever changed, so the pointers lower on stack_, which
  // point into its ancestors, stay valid while it grows. A repeated member name assigns again and
  // the later value wins.
  bool place(J&& v) {
    if (stack_.empty()) {
      root = std::move(v);
    } else if (stack_.back()->is_array()) {
      stack_.back()->push_back(std::move(v));
    } else {
      (*stack_.back())[key_] = std::move(v);
    }
    return true;
  }
  bool open(J&& v) {
    // stack_.size() is the number of open containers, so the 1025th level is refused; returning
    // false ends the parse, and consumed at that moment already counts the bracket itself.
    if (stack_.size() >= kMaxJsonDepth) {
      error = tooDeepMessage(long_.consumed);
      return false;
    }
    J* slot;
    if (stack_.empty()) {
      root = std::move(v);
      slot = &root;
    } else if (stack_.back()->is_array()) {
      stack_.back()->push_back(std::move(v));
      slot = &stack_.back()->back();
    } else {
      slot = &(*stack_.back())[key_];
      *slot = std::move(v);
    }
    stack_.push_back(slot);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  StreamState& long_;
  std::vector<J*> stack_;
  typename Base::string_t key_;
};

template <typename J>
std::optional<J> readValue(JsonChunkSource& source, std::string* error) {
  StreamState state;
  MovingBuilder<J> builder(state);
  bool parsed = false;
  try {
    // Exceptions are off and strict parsing is on, so text after the value is an error; a library
    // exception thrown anyway is still turned into a message.
    parsed = nlohmann::detail::parser<J, ChunkInput>(ChunkInput(source, state), nullptr, false)
                 .sax_parse(&builder, true);
  } catch (const nlohmann::json::exception& e) {
    builder.error = readerMessage(e.what());
  }
  if (!parsed) {
    if (error) *error = builder.error;
    return std::nullopt;
  }
  return std::move(builder.root);
}

template <typename J>
std::optional<J> parseAs(std::string_view text, std::string* error) {
  // A whole text is checked before parsing, so a too-deep one is refused before any value is
  // built; at + 1 turns the zero-based index into the one-based count used in the message.
  if (std::size_t at = scanNesting(text, kMaxJsonDepth).beyondLimitAt;
      at != std::string_view::npos) {
    if (error) *error = tooDeepMessage(at + 1);
    return std::nullopt;
  }
  TextSource source(text);
  return readValue<J>(source, error);
}

// Notes the kind of the first value and the first error; builds nothing.
class KindScanner final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<JsonKind> kind;
  std::string error;

  bool null() override { return seen(JsonKind::Null); }
  bool boolean(bool) override { return seen(JsonKind::Boolean); }
  bool number_integer(number_integer_t) override { return seen(JsonKind::Number); }
  bool number_unsigned(number_unsigned_t) override { return seen(JsonKind::Number); }
  bool number_float(number_float_t, const string_t&) override { return seen(JsonKind::Number); }
  bool string(string_t&) override { return seen(JsonKind::String); }
  bool binary(binary_t&) override { return seen(JsonKind::String); }
  bool start_object(std::size_t) override { return seen(JsonKind::Object); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return seen(JsonKind::Array); }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = readerMessage(e.what());
    return false;
  }

 private:
  // Only the first event sets kind, and every event but a parse error returns true, so the whole
  // text is read and a later error still fails it: [1,"a"] gives Array, since start_array comes
  // first.
  bool seen(JsonKind k) {
    if (!kind) kind = k;
    return true;
  }
};
}  // namespace

namespace {
bool isJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isHexLower(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// A number token as the writer would give it back: integers of up to 18 digits (well inside
// 64 bits) other than -0, and fractions whose text is the writer's shortest form.
bool canonicalNumber(std::string_view token) {
  // An integer passes on its digit count alone: 18 digits top out at 999,999,999,999,999,999,
  // below 2^63, so it fits int64; -0 is refused because it reads back as 0. Any other token must
  // write back as the same text: 1.5 passes, while 1.50 and 1e2 do not, since they write as 1.5
  // and 100.0.
  if (token.find_first_of(".eE") == std::string_view::npos) {
    const std::size_t digits = token.size() - (token.front() == '-' ? 1 : 0);
    return digits >= 1 && digits <= 18 && token != "-0";
  }
  double value = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || end != token.data() + token.size()) return false;
  return dumpJson(SortedJson(value)) == token;
}
}  // namespace

// Gives the text with whitespace dropped when that already is what the writer would give with
// sorted keys, and nullopt whenever it cannot tell: { "a" : 1 } gives {"a":1}, while {"b":1,"a":2}
// gives nullopt.
std::optional<std::string> sortedCompactForm(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // For each open container: is it an object, the last member name, and whether a name is next.
  struct Level {
    bool object;
    bool expectName;
    std::string lastName;
    bool hasName;
  };
  std::vector<Level> levels;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (isJsonSpace(c)) {
      ++i;
      continue;
    }
    if (c == '"') {
      const std::size_t start = i;
      ++i;
      bool escaped = false;
      for (;; ++i) {
        if (i >= n) return std::nullopt;
        const char d = text[i];
        if (d == '"') break;
        if (d != '\\') continue;
        escaped = true;
        if (i + 1 >= n) return std::nullopt;
        const char e = text[++i];
        if (e == 'u') {
          // The writer spells only control characters without a short form this way.
          if (i + 4 >= n || text[i + 1] != '0' || text[i + 2] != '0' ||
              (text[i + 3] != '0' && text[i + 3] != '1') || !isHexLower(text[i + 4])) {
            return std::nullopt;
          }
          const char low = text[i + 4];
          if (text[i + 3] == '0' &&
              (low == '8' || low == '9' || low == 'a' || low == 'c' || low == 'd')) {
            return std::nullopt;
          }
          i += 4;
        } else if (e != '"' && e != '\\' && e != 'b' && e != 'f' && e != 'n' && e != 'r' &&
                   e != 't') {
          return std::nullopt;
        }
      }
      ++i;  // the closing quote
      const std::string_view token = text.substr(start, i - start);
      if (!levels.empty() && levels.back().object && levels.back().expectName) {
        Level& level = levels.back();
        if (escaped) return std::nullopt;  // rare; compared decoded by the slow path
        const std::string_view name = token.substr(1, token.size() - 2);
        // Names must rise strictly in byte order, so a repeated name fails as well.
        if (level.hasName && !(std::string_view(level.lastName) < name)) return std::nullopt;
        level.lastName.assign(name);
        level.hasName = true;
        level.expectName = false;
      }
      out.append(token);
      continue;
    }
    if (c == '{' || c == '[') {
      // An object starts expecting a name and each comma inside it expects another, so the string
      // after a colon is never taken as a name.
      levels.push_back(Level{c == '{', c == '{', {}, false});
    } else if (c == '}' || c == ']') {
      if (levels.empty()) return std::nullopt;
      levels.pop_back();
    } else if (c == ',') {
      if (!levels.empty() && levels.back().object) levels.back().expectName = true;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const std::size_t start = i;
      while (i < n && (text[i] == '-' || text[i] == '+' || text[i] == '.' || text[i] == 'e' ||
                       text[i] == 'E' || (text[i] >= '0' && text[i] <= '9'))) {
        ++i;
      }
      const std::string_view token = text.substr(start, i - start);
      if (!canonicalNumber(token)) return std::nullopt;
      out.append(token);
      continue;
    } else if (c != ':' && c != 't' && c != 'r' && c != 'u' && c != 'e' && c != 'f' && c != 'a' &&
               c != 'l' && c != 's' && c != 'n') {
      return std::nullopt;
    }
    // Colons and the letters of true, false and null are copied one byte at a time; which word the
    // letters spell is not checked here.
    out.push_back(c);
    ++i;
  }
  return out;
}

std::string jsonReaderMessage(const char* what) {
  return readerMessage(what);
}

std::optional<JsonKind> scanJson(std::string_view text, std::string* error) {
  KindScanner scanner;
  // Failure to parse, or a text holding no value, gives nullopt with the parser's message.
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &scanner) || !scanner.kind) {
    if (error) *error = scanner.error;
    return std::nullopt;
  }
  return scanner.kind;
}

std::optional<Json> readJson(JsonChunkSource& source, std::string* error) {
  return readValue<Json>(source, error);
}

// Pieces may split a string or an escape anywhere, so inString_, escaped_ and depth_ carry over
// between calls. Once the depth passes 1024 every later call returns false; tooDeepAt_ is
// one-based over the whole stream, so a second 1000-byte piece going too deep at its index 24
// gives 1025, and zero means not yet.
bool JsonNestingWatch::feed(std::string_view piece) {
  if (tooDeepAt_ != 0) return false;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    if (inString_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        inString_ = false;
      }
    } else if (c == '"') {
      inString_ = true;
    } else if (c == '[' || c == '{') {
      if (++depth_ > kMaxJsonDepth) {
        tooDeepAt_ = seen_ + i + 1;
        return false;
      }
    } else if ((c == ']' || c == '}') && depth_ > 0) {
      --depth_;
    }
  }
  seen_ += piece.size();
  return true;
}

std::string JsonNestingWatch::message() const {
  return tooDeepMessage(tooDeepAt_);
}

std::optional<Json> parseJson(std::string_view text, std::string* error) {
  return parseAs<Json>(text, error);
}

std::optional<SortedJson> parseSortedJson(std::string_view text, std::string* error) {
  return parseAs<SortedJson>(text, error);
}

std::size_t jsonNestingDepth(std::string_view text) {
  // With no limit the scan runs to the end and deepest is the true maximum; unclosed brackets
  // still count.
  return scanNesting(text, std::numeric_limits<std::size_t>::max()).deepest;
}

bool isInt64(const Json& value) {
  // The library keeps non-negative integers as unsigned, so one above INT64_MAX is refused; signed
  // integers pass and floats do not.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= INT64_MAX;
  return value.is_number_integer();
}

bool isInt64(const SortedJson& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= INT64_MAX;
  return value.is_number_integer();
}

std::string describeJsonValue(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string:
      return "string " + v.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: {
      std::string text = v.dump();
      // A float whose text has no point or exponent gets .0 so it does not read as an integer.
      if (text.find_first_of(".eE") == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Json jsonNumber(double value) {
  constexpr double kExact = 9007199254740992.0;  // 2^53
  // Whole values within 2^53 either way, where every integer is exactly a double, become int64 and
  // write without a fraction: 3.0 gives 3, while 0.5, NaN and infinity stay double; -0.0 becomes
  // 0.
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= kExact) {
    return Json(static_cast<std::int64_t>(value));
  }
  return Json(value);
}

std::string formatPlainNumber(double value) {
  if (value == 0) return "0";  // also folds -0
  char buffer[512];
  // Fixed notation with the shortest digits and never an exponent: 1e21 gives
  // 1000000000000000000000 and 0.1 gives 0.1; 512 bytes hold the longest double in this form, and
  // if to_chars still fails, std::to_string's six-decimal form is used.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return std::to_string(value);
  return std::string(buffer, result.ptr);
}

}  // namespace qaymora
