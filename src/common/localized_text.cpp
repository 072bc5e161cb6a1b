/*
 * Checks, builds and serialises the Arabic and English text pair. Blankness and the Arabic-block
 * test come from the shared text helpers, and JSON reading and writing go through the ordered
 * `Json` type.
 */
#include "common/localized_text.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/text.hpp"

namespace qaymora {

bool LocalizedText::complete() const {
  return !isBlank(ar) && !isBlank(en);
}

LocalizedText locSame(std::string_view text) {
  // The blank check runs first, so an empty or all-space text is refused before the Arabic scan.
  if (isBlank(text)) throw std::logic_error("locSame: blank text");
  if (containsArabicBlock(text)) {
    throw std::logic_error("locSame: text holds Arabic letters, write it as a pair: " +
                           std::string(text));
  }
  return LocalizedText{std::string(text), std::string(text)};
}

Json toJson(const LocalizedText& text) {
  Json out = Json::object();
  out["ar"] = text.ar;
  out["en"] = text.en;
  return out;
}

LocalizedText localizedTextFromJson(const Json& value) {
  // Short-circuit order matters: each const `value[...]` lookup runs only after `contains` has
  // shown the key is there.
  if (!value.is_object() || !value.contains("ar") || !value.contains("en") ||
      !value["ar"].is_string() || !value["en"].is_string()) {
    throw std::invalid_argument("expected a text pair {ar, en}");
  }
  return LocalizedText{value["ar"].get<std::string>(), value["en"].get<std::string>()};
}

}  // namespace qaymora
