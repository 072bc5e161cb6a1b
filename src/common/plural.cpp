/*
 * Chooses the form of a counted phrase with ICU plural rules and substitutes the number into it.
 * The rules for Arabic and English are loaded once and shared. `pluralCategory` names the
 * category, `formFor` maps it to a form with fallback to `other`, and `pluralize` replaces each
 * "{n}". `CountedPhrase` runs this once per language, so each language picks its own category for
 * the same count.
 */
#include "common/plural.hpp"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>
#include <memory>
#include <mutex>

namespace qaymora {
namespace {

// One rule set per language, built once; select() is safe to call from several threads.
const icu::PluralRules* rulesFor(bool arabic) {
  static std::once_flag once;
  static std::unique_ptr<icu::PluralRules> ar, en;
  // If ICU fails for a language, its pointer stays null, and `pluralCategory` then uses the plain
  // one/other fallback.
  std::call_once(once, [] {
    UErrorCode status = U_ZERO_ERROR;
    ar.reset(icu::PluralRules::forLocale(icu::Locale("ar"), status));
    if (U_FAILURE(status)) ar.reset();
    status = U_ZERO_ERROR;
    en.reset(icu::PluralRules::forLocale(icu::Locale("en"), status));
    if (U_FAILURE(status)) en.reset();
  });
  return arabic ? ar.get() : en.get();
}

const std::string& formFor(const PluralForms& forms, const std::string& category) {
  const std::string* chosen = category == "zero"   ? &forms.zero
                              : category == "one"  ? &forms.one
                              : category == "two"  ? &forms.two
                              : category == "few"  ? &forms.few
                              : category == "many" ? &forms.many
                                                   : &forms.other;
  // An empty form falls back to `other`, so English phrases need only `one` and `other`.
  return chosen->empty() ? forms.other : *chosen;
}

}  // namespace

std::string pluralCategory(std::int64_t n, std::string_view language) {
  const icu::PluralRules* rules = rulesFor(language == "ar");
  // Used only when ICU rules could not be built: 1 gives "one", and everything else, 0 included,
  // gives "other".
  if (!rules) return n == 1 ? "one" : "other";
  icu::UnicodeString keyword = rules->select(static_cast<double>(n));
  std::string out;
  keyword.toUTF8String(out);
  return out;
}

std::string pluralize(const PluralForms& forms, std::int64_t n, std::string_view language,
                      std::string_view number) {
  std::string text = formFor(forms, pluralCategory(n, language));
  // The search resumes after the inserted number, so the replacement text is never rescanned. For
  // example, "{n} of {n}" with number "3" gives "3 of 3".
  for (std::size_t at = text.find("{n}"); at != std::string::npos;
       at = text.find("{n}", at + number.size())) {
    text.replace(at, 3, number);
  }
  return text;
}

std::string pluralize(const PluralForms& forms, std::int64_t n, std::string_view language) {
  return pluralize(forms, n, language, std::to_string(n));
}

LocalizedText CountedPhrase::operator()(std::int64_t n) const {
  // The categories may differ by language. For 2, Arabic takes "two" and English "other". For 11,
  // Arabic takes "many".
  return {pluralize(ar, n, "ar"), pluralize(en, n, "en")};
}

}  // namespace qaymora
