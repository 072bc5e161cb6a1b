#include "common/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace qaymora {

std::string dumpJson(const Json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string dumpJson(const SortedJson& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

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

std::string tooDeepMessage(std::uint64_t at) {
  return "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels at byte " +
         std::to_string(at);
}

// The reader's input: bytes out of the source's chunks, counted.
class ChunkInput {
 public:
  using char_type = char;
  explicit ChunkInput(JsonChunkSource& source, std::uint64_t& consumed)
      : source_(&source), consumed_(&consumed) {}
  std::char_traits<char>::int_type get_character() {
    if (pos_ == chunk_.size()) {
      if (ended_) return std::char_traits<char>::eof();
      chunk_ = source_->nextChunk();
      pos_ = 0;
      if (chunk_.empty()) {
        ended_ = true;
        return std::char_traits<char>::eof();
      }
    }
    ++*consumed_;
    return std::char_traits<char>::to_int_type(chunk_[pos_++]);
  }

 private:
  JsonChunkSource* source_;
  std::uint64_t* consumed_;
  std::string_view chunk_;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

class TextSource final : public JsonChunkSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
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
  explicit MovingBuilder(const std::uint64_t& consumed) : consumed_(consumed) {}

  bool null() override { return place(J(nullptr)); }
  bool boolean(bool v) override { return place(J(v)); }
  bool number_integer(typename Base::number_integer_t v) override { return place(J(v)); }
  bool number_unsigned(typename Base::number_unsigned_t v) override { return place(J(v)); }
  bool number_float(typename Base::number_float_t v, const typename Base::string_t&) override {
    return place(J(v));
  }
  bool string(typename Base::string_t& v) override { return place(J(std::move(v))); }
  bool binary(typename Base::binary_t&) override { return place(J()); }
  bool start_object(std::size_t) override { return open(J::object()); }
  bool start_array(std::size_t) override { return open(J::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(typename Base::string_t& k) override {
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
    if (stack_.size() >= kMaxJsonDepth) {
      error = tooDeepMessage(consumed_);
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

  const std::uint64_t& consumed_;
  std::vector<J*> stack_;
  typename Base::string_t key_;
};

template <typename J>
std::optional<J> readValue(JsonChunkSource& source, std::string* error) {
  std::uint64_t consumed = 0;
  MovingBuilder<J> builder(consumed);
  bool parsed = false;
  try {
    parsed = nlohmann::detail::parser<J, ChunkInput>(ChunkInput(source, consumed), nullptr, false)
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
        if (level.hasName && !(std::string_view(level.lastName) < name)) return std::nullopt;
        level.lastName.assign(name);
        level.hasName = true;
        level.expectName = false;
      }
      out.append(token);
      continue;
    }
    if (c == '{' || c == '[') {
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
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &scanner) || !scanner.kind) {
    if (error) *error = scanner.error;
    return std::nullopt;
  }
  return scanner.kind;
}

std::optional<Json> readJson(JsonChunkSource& source, std::string* error) {
  return readValue<Json>(source, error);
}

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
  return scanNesting(text, std::numeric_limits<std::size_t>::max()).deepest;
}

bool isInt64(const Json& value) {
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
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= kExact) {
    return Json(static_cast<std::int64_t>(value));
  }
  return Json(value);
}

std::string formatPlainNumber(double value) {
  if (value == 0) return "0";  // also folds -0
  char buffer[512];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return std::to_string(value);
  return std::string(buffer, result.ptr);
}

}  // namespace qaymora
