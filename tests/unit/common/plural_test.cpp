// Counted phrases: the category ICU gives each number, and the form it picks.
#include "common/plural.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qaymora {
namespace {

// Arabic categories follow the last two digits once n reaches 100. 103 is "few" (103 % 100 = 3),
// 111 is "many" (11), and 100–102 are "other". English gives "one" only for 1.
TEST(Plural, ArabicHasSixCategoriesEnglishTwo) {
  struct Case {
    std::int64_t n;
    const char* ar;
    const char* en;
  };
  const std::vector<Case> cases = {
      {0, "zero", "other"},    {1, "one", "one"},        {2, "two", "other"},
      {3, "few", "other"},     {10, "few", "other"},     {11, "many", "other"},
      {14, "many", "other"},   {99, "many", "other"},    {100, "other", "other"},
      {101, "other", "other"}, {102, "other", "other"},  {103, "few", "other"},
      {111, "many", "other"},  {1000, "other", "other"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pluralCategory(c.n, "ar"), c.ar) << c.n;
    EXPECT_EQ(pluralCategory(c.n, "en"), c.en) << c.n;
  }
}

TEST(Plural, FormsFillTheNumberAndFallBackToOther) {
  // Each language lists six forms in the order zero, one, two, few, many, other. An empty slot
  // falls back to "other", and "{n}" is replaced by the number.
  const CountedPhrase saved{{"", "نتيجة محفوظة واحدة", "نتيجتان محفوظتان", "{n} نتائج محفوظة",
                             "{n} نتيجة محفوظة", "{n} نتيجة محفوظة"},
                            {"", "1 saved result", "", "", "", "{n} saved results"}};
  // 0 is "zero" in Arabic, but that slot is empty, so the "other" form is used: "0 نتيجة محفوظة".
  EXPECT_EQ(saved(0), (LocalizedText{"0 نتيجة محفوظة", "0 saved results"}));
  EXPECT_EQ(saved(1), (LocalizedText{"نتيجة محفوظة واحدة", "1 saved result"}));
  EXPECT_EQ(saved(2), (LocalizedText{"نتيجتان محفوظتان", "2 saved results"}));
  // 4 is "few", so the third Arabic form with "{n}" filled applies. English has only "other" for
  // every count but 1.
  EXPECT_EQ(saved(4), (LocalizedText{"4 نتائج محفوظة", "4 saved results"}));
  EXPECT_EQ(saved(25), (LocalizedText{"25 نتيجة محفوظة", "25 saved results"}));
  // The category comes from 1234, which is "other", while the separately formatted "1,234" is what
  // replaces "{n}".
  EXPECT_EQ(pluralize(saved.en, 1234, "en", "1,234"), "1,234 saved results");
}

}  // namespace
}  // namespace qaymora
