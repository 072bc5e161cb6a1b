/*
 * Fills a code's template from an error. Each {name} mark becomes that parameter's value and
 * {cause} becomes the wrapped cause, rendered recursively in the same language. A mark with no
 * matching parameter becomes nothing. After that, every "note" parameter holding a known wire name
 * appends that code's template after a dash.
 */
#include "common/error_text.hpp"

#include "common/error_text_tables.hpp"

namespace qaymora {

std::string_view errorTemplate(ErrorCode code, std::string_view language) {
  return language == "ar" ? error_text::arabic(code) : error_text::english(code);
}

std::string errorText(const Error& error, std::string_view language) {
  const std::string_view pattern = errorTemplate(error.code, language);
  std::string out;
  out.reserve(pattern.size() + 64);
  std::size_t i = 0;
  while (i < pattern.size()) {
    const std::size_t open = pattern.find('{', i);
    // An unmatched brace stops substitution, and the rest of the pattern, brace included, is
    // copied verbatim after the loop.
    if (open == std::string_view::npos) break;
    const std::size_t close = pattern.find('}', open);
    if (close == std::string_view::npos) break;
    out.append(pattern.substr(i, open - i));
    const std::string_view name = pattern.substr(open + 1, close - open - 1);
    if (name == "cause") {
      if (error.cause) out += errorText(*error.cause, language);
    } else if (const std::string* value = error.param(name)) {
      out += *value;
    }
    i = close + 1;
  }
  out.append(pattern.substr(i));
  // Notes are codes of their own, each added after a dash.
  for (const auto& p : error.params) {
    if (p.name != "note") continue;
    if (auto note = codeFromName(p.value))
      out += " — " + std::string(errorTemplate(*note, language));
  }
  return out;
}

}  // namespace qaymora
