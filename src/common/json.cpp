#include "common/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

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

template <typename J>
std::optional<J> parseAs(std::string_view text, std::string* error) {
  if (std::size_t at = scanNesting(text, kMaxJsonDepth).beyondLimitAt;
      at != std::string_view::npos) {
    if (error) {
      *error = "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels at byte " +
               std::to_string(at + 1);
    }
    return std::nullopt;
  }
  try {
    return J::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    if (error) *error = readerMessage(e.what());
    return std::nullopt;
  }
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
