/*
 * Checks the style helpers one at a time against small hand-made inputs. parseViewport turns a
 * viewport meta value into flags and numbers. headingSkips finds descents in a heading-level
 * sequence. The style namespace scanners count and detect CSS features in raw style text. Each
 * case prints its input on failure, so a broken row can be found from its label.
 */
#include <gtest/gtest.h>

#include "engine/page_facts.hpp"
#include "engine/page_style.hpp"

namespace qaymora::engine {
namespace {

TEST(ParseViewport, ReadsWidthZoomAndScale) {
  struct Case {
    std::optional<std::string> content;
    bool present, deviceWidth, scalableNo;
    std::optional<double> maxScale, pinned;
  };
  // Keys and values are trimmed and case-insensitive, and "user-scalable=0" counts as no.
  // maximum-scale accepts -2 but not ".5" or "2x"; width needs a positive number without a unit.
  // An empty string is still present, and a later width clears device-width.
  const Case cases[] = {
      {std::nullopt, false, false, false, std::nullopt, std::nullopt},
      {"width=device-width, initial-scale=1", true, true, false, std::nullopt, std::nullopt},
      {"width=device-width, user-scalable=no", true, true, true, std::nullopt, std::nullopt},
      {"width=device-width, maximum-scale=1.5", true, true, false, 1.5, std::nullopt},
      {"width=1024", true, false, false, std::nullopt, 1024},
      {"initial-scale=1", true, false, false, std::nullopt, std::nullopt},
      {" WIDTH = Device-Width , User-Scalable = 0 ", true, true, true, std::nullopt, std::nullopt},
      {"maximum-scale=.5, width=0", true, false, false, std::nullopt, std::nullopt},
      {"maximum-scale=-2, width=-5", true, false, false, -2, std::nullopt},
      {"maximum-scale=2x, width=320px", true, false, false, std::nullopt, std::nullopt},
      {"width=device-width, width=600", true, false, false, std::nullopt, 600},  // the last wins
      {"", true, false, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = parseViewport(c.content);
    std::string label = c.content.value_or("(none)");
    EXPECT_EQ(v.present, c.present) << label;
    EXPECT_EQ(v.hasDeviceWidth, c.deviceWidth) << label;
    EXPECT_EQ(v.userScalableNo, c.scalableNo) << label;
    EXPECT_EQ(v.maximumScale, c.maxScale) << label;
    EXPECT_EQ(v.pinnedWidth, c.pinned) << label;
  }
}

TEST(HeadingSkips, OnlyDescentsOfMoreThanOneLevel) {
  // Only a descent of two or more levels is a skip, recorded as a (from, to) pair. Ascents such as
  // 3 to 1 never are, and a repeated skip is recorded each time.
  EXPECT_EQ(headingSkips({1, 2, 4, 2, 3}), (std::vector<HeadingSkip>{{2, 4}}));
  EXPECT_EQ(headingSkips({1, 3}), (std::vector<HeadingSkip>{{1, 3}}));
  EXPECT_EQ(headingSkips({3, 1, 2}), std::vector<HeadingSkip>{});
  EXPECT_EQ(headingSkips({}), std::vector<HeadingSkip>{});
  EXPECT_EQ(headingSkips({1, 6, 1, 6}), (std::vector<HeadingSkip>{{1, 6}, {1, 6}}));
}

TEST(StyleText, MediaQueriesAsAWordCaseSensitive) {
  // Three match: "@media(x)", "@media screen" and the bare "@media" at the end. "@mediax" and the
  // upper-case form do not.
  EXPECT_EQ(style::countMediaQueries("@media(x){} @media screen{} @mediax{} @MEDIA print{} @media"),
            3);
  // An underscore continues the word but a hyphen ends it, so only "@media-x" counts.
  EXPECT_EQ(style::countMediaQueries("@media_x @media-x"), 1);
}

TEST(StyleText, DisplayDeclarationsIgnoreCaseAndSpaces) {
  const char* css =
      "a{display:flex} b{DISPLAY : Inline-Flex} c{display:\n grid} d{display: block}"
      " e{display:inline-grid} f{display-mode:flex}";
  // flex: "flex" and "Inline-Flex"; grid: "grid" after a newline and "inline-grid". "display-mode"
  // is not display.
  EXPECT_EQ(style::countDisplayDeclarations(css, "flex"), 2);
  EXPECT_EQ(style::countDisplayDeclarations(css, "grid"), 2);
}

TEST(StyleText, MediaFeaturesFromTheLastConditionBeforeTheBrace) {
  EXPECT_EQ(style::mediaFeatures("@media (min-width: 600px) and (max-width: 900px) { a{} }"),
            std::vector<std::string>{"max-width"});
  EXPECT_EQ(style::mediaFeatures("@media (orientation) {} @media print {}"),
            std::vector<std::string>{"orientation"});
  EXPECT_EQ(
      style::mediaFeatures("@media screen and (max-width:600px){} @media (prefers-color-scheme"
                           ": dark){} @media (max-width: 1px){}"),
      (std::vector<std::string>{"max-width", "prefers-color-scheme"}));
  EXPECT_EQ(style::mediaFeatures("@media ((hover: hover)) {}"), std::vector<std::string>{"hover"});
  // A condition with no closing parenthesis yields nothing.
  EXPECT_EQ(style::mediaFeatures("@media (width: 1px"), std::vector<std::string>{});
  EXPECT_EQ(style::mediaFeatures("a{} @media print { b {} }"), std::vector<std::string>{});
}

TEST(StyleText, FluidUnitsAfterADigitAtAWordBoundary) {
  EXPECT_TRUE(style::hasFluidUnit("width:50%"));
  EXPECT_TRUE(style::hasFluidUnit("font-size:1.5rem"));
  EXPECT_TRUE(style::hasFluidUnit("margin:2em 0"));
  EXPECT_TRUE(style::hasFluidUnit("height:100vmin;"));
  EXPECT_TRUE(style::hasFluidUnit("grid-template-columns:1fr 2fr"));
  // Letters straight after the unit, or a unit with no digit before it, do not match.
  EXPECT_FALSE(style::hasFluidUnit("width:2emx"));
  EXPECT_FALSE(style::hasFluidUnit("width:10px; em"));
  EXPECT_FALSE(style::hasFluidUnit("width: vw"));
}

TEST(StyleText, FlexOrGridInLowerCase) {
  EXPECT_TRUE(style::hasFlexOrGrid("a{display : inline-grid}"));
  EXPECT_TRUE(style::hasFlexOrGrid("a{grid-template-columns:1fr}"));
  // This check is case-sensitive, unlike countDisplayDeclarations.
  EXPECT_FALSE(style::hasFlexOrGrid("a{DISPLAY:flex}"));
  EXPECT_FALSE(style::hasFlexOrGrid("a{display:block}"));
}

}  // namespace
}  // namespace qaymora::engine
