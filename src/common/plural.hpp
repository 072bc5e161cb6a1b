#pragma once
// Counted phrases that agree with their number: ICU's plural rules pick the form (Arabic has six:
// zero, one, two, few, many, other; English two). Every count a person reads goes through here.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/localized_text.hpp"

namespace qaymora {

// "zero" | "one" | "two" | "few" | "many" | "other", as ICU names the category of `n` in
// `language` ("ar" or "en"; anything else reads as "en").
std::string pluralCategory(std::int64_t n, std::string_view language);

// The forms of one counted phrase in one language; "{n}" stands for the number as given. A form
// left empty falls back to `other`.
struct PluralForms {
  std::string zero, one, two, few, many, other;
};

// The form for `n`, with "{n}" replaced by `number` (the number as the caller formats it).
std::string pluralize(const PluralForms& forms, std::int64_t n, std::string_view language,
                      std::string_view number);
// The same, the number written with Latin digits.
std::string pluralize(const PluralForms& forms, std::int64_t n, std::string_view language);

// A counted phrase in both languages.
struct CountedPhrase {
  PluralForms ar, en;
  LocalizedText operator()(std::int64_t n) const;
};

}  // namespace qaymora
