#pragma once
// The bilingual text pair every human-facing engine text is made of.
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace qaymora {

struct LocalizedText {
  std::string ar;
  std::string en;

  const std::string& pick(std::string_view language) const { return language == "ar" ? ar : en; }
  // Both members non-blank after trimming.
  bool complete() const;
  friend bool operator==(const LocalizedText&, const LocalizedText&) = default;
};

// A language-neutral text (a tag, a header name, a path) used for both members. Throws
// std::logic_error for a blank text or one holding a character of U+0600–U+06FF.
LocalizedText locSame(std::string_view text);

Json toJson(const LocalizedText& text);
// Reads {"ar", "en"}; throws std::invalid_argument when the shape is wrong.
LocalizedText localizedTextFromJson(const Json& value);

}  // namespace qaymora
