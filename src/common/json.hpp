#pragma once
// JSON conventions of the whole system. Records whose member order is fixed use `Json`
// (insertion order); bundles use `SortedJson` (ascending member names). Include the full
// nlohmann header only in .cpp files: it is heavy.
#include <iosfwd>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qaymora {

using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;

// Serialises without ever throwing: invalid UTF-8 from sites becomes U+FFFD.
// indent < 0 gives the compact form; 2 gives the two-space pretty form.
std::string dumpJson(const Json& value, int indent = -1);
std::string dumpJson(const SortedJson& value, int indent = -1);
// The same text written straight to a stream, without building it in memory first (a record may
// carry a page of several megabytes).
void writeJson(std::ostream& out, const Json& value, int indent = -1);

// Parses text; on failure returns nullopt and, when asked, the parser's message.
std::optional<Json> parseJson(std::string_view text, std::string* error = nullptr);
std::optional<SortedJson> parseSortedJson(std::string_view text, std::string* error = nullptr);

// A JSON reader's exception text without the library's "[json.exception…] " prefix.
std::string jsonReaderMessage(const char* what);

// Checks the syntax without building the value (cheap on large texts) and says what the top
// level is; on failure returns nullopt and, when asked, the parser's message.
enum class JsonKind { Null, Boolean, Number, String, Array, Object };
std::optional<JsonKind> scanJson(std::string_view text, std::string* error = nullptr);

// The deepest nesting of arrays and objects in a JSON text (0 for a lone scalar), found by a
// byte scan that skips strings. Parsing is iterative, but writing a value out recurses once per
// level, so texts from outside are bounded with this before they are ever written back.
std::size_t jsonNestingDepth(std::string_view text);

// An integer that fits a signed 64-bit value (the library keeps large ones as unsigned).
bool isInt64(const Json& value);
bool isInt64(const SortedJson& value);

// A value described the way a typed reader reports a type error: `string "5"`,
// `floating point `2.5``, `map`.
std::string describeJsonValue(const Json& value);

// A number as JSON: an integral value within 2^53 is written as an integer, anything else as
// the shortest double that reads back.
Json jsonNumber(double value);

// Plain decimal notation (no exponent) with the fewest digits that read back: 100.5, 0, 101.
std::string formatPlainNumber(double value);

}  // namespace qaymora
