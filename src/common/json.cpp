#include "common/json.hpp"

#include <charconv>
#include <cmath>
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
template <typename J>
std::optional<J> parseAs(std::string_view text, std::string* error) {
  try {
    return J::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    if (error) {
      std::string message = e.what();
      // Drop the library's "[json.exception.parse_error.101] " prefix: readers see the reason.
      if (auto pos = message.find("] "); message.rfind("[json.exception", 0) == 0 &&
                                         pos != std::string::npos) {
        message.erase(0, pos + 2);
      }
      *error = message;
    }
    return std::nullopt;
  }
}
}  // namespace

std::optional<Json> parseJson(std::string_view text, std::string* error) {
  return parseAs<Json>(text, error);
}

std::optional<SortedJson> parseSortedJson(std::string_view text, std::string* error) {
  return parseAs<SortedJson>(text, error);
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
