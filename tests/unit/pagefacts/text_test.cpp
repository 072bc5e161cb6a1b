#include <gtest/gtest.h>

#include "engine/page_facts.hpp"
#include "engine/page_text.hpp"
#include "fixtures.hpp"

namespace qaymora::engine {
namespace {

using testing::publishedSoft404Indicators;

TEST(Collapse, RunsOfWhiteSpaceBecomeOneSpaceAndEndsAreTrimmed) {
  EXPECT_EQ(text::collapse("  a \t\n b\u00a0\u00a0c  "), "a b c");
  EXPECT_EQ(text::collapse(" \n "), "");
  // Cutting counts code points of the collapsed text; the cut may end on the inner space.
  EXPECT_EQ(text::collapseCut("ab   cd", 3), "ab ");
  EXPECT_EQ(text::collapseCut("  مرحبا   بكم  ", 5), "مرحبا");
  EXPECT_EQ(text::collapseCut("👋👋👋", 2), "👋👋");
}

struct WordCase {
  const char* text;
  std::int64_t words, arabic, latin;
};

TEST(WordTokens, CountsByScriptClass) {
  const WordCase cases[] = {
      {"Hello, world!", 2, 0, 2},
      {"مرحبا بالعالم", 2, 2, 0},
      {"2025 ٢٠٢٥ 3.5", 3, 0, 0},          // digits of any script are neither
      {"iPhone١٥ abc", 2, 1, 2},           // a token with both counts in both
      {"don't it’s well-known", 3, 0, 3},  // apostrophes and hyphens stay inside
      {"— ... !!! «»", 0, 0, 0},           // punctuation alone makes no token
      {"a - b", 3, 0, 2},                  // a hyphen alone is a token of neither class
      {"café naïve Ünïcödé", 3, 0, 3},
      {"ﻻ ٣كلمات", 2, 1, 0},         // presentation forms are outside the Arabic blocks
      {"مَدْرَسَة", 1, 1, 0},            // combining marks stay inside the token
      {"x\u00a0y\u2003z", 3, 0, 3},  // Unicode white space separates
      {"a\u200bb", 1, 0, 1},         // a zero-width space is deleted, not a separator
      {"ڤ ࢠ", 2, 2, 0},              // Arabic Supplement and Extended-A
      {"Привет мир", 2, 0, 0},
  };
  for (const auto& c : cases) {
    auto counts = text::countWords(c.text);
    EXPECT_EQ(counts.words, c.words) << c.text;
    EXPECT_EQ(counts.arabic, c.arabic) << c.text;
    EXPECT_EQ(counts.latin, c.latin) << c.text;
  }
  EXPECT_EQ(wordTokens("«Hello», (world)—ok"), (std::vector<std::string>{"Hello", "worldok"}));
}

TEST(Sentences, SplitAtStopsButNotInsideNumbers) {
  struct Case {
    const char* text;
    std::int64_t count, longest;
  };
  const Case cases[] = {
      {"Version 3.5 is out. Really!", 2, 4},
      {"٣ كلمات؟ نعم", 2, 2},
      {"Wait... what?! Yes", 3, 1},
      {"Released in 2023. Next", 1, 4},  // a digit before the stop keeps it whole
      {"Price .5 up", 1, 3},             // a digit after the stop keeps it whole
      {"One۔ Two… Three", 3, 1},
      {"...", 0, 0},
      {"", 0, 0},
      {"no stop at all here", 1, 5},
  };
  for (const auto& c : cases) {
    auto s = text::sentenceStats(c.text);
    EXPECT_EQ(s.count, c.count) << c.text;
    EXPECT_EQ(s.longestWords, c.longest) << c.text;
  }
}

TEST(DominantLanguage, TenPercentMakesMixed) {
  auto dominant = [](std::int64_t a, std::int64_t l, std::int64_t n) {
    return text::dominantLanguage({n, a, l});
  };
  EXPECT_EQ(dominant(90, 10, 100), "mixed");
  EXPECT_EQ(dominant(91, 10, 101), "ar");
  EXPECT_EQ(dominant(10, 91, 101), "en");
  EXPECT_EQ(dominant(5, 0, 5), "ar");
  EXPECT_EQ(dominant(0, 5, 9), "en");
  EXPECT_EQ(dominant(0, 0, 4), std::nullopt);  // digits only
  EXPECT_EQ(dominant(0, 0, 0), std::nullopt);
}

TEST(CopyrightYear, LatestPlausibleYearInTheWindow) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> year;
  };
  const std::string far = "© Company " + std::string(70, 'x') + " 2024";  // beyond 80 units
  const std::string emoji = "© " + std::string(72, 'x') + "😀😀 2024";      // 2 units each
  const std::string justIn = "© " + std::string(74, 'x') + "2024";        // ends at unit 80
  const Case cases[] = {
      {"© 2019–2025 Company", 2025},
      {"© 2031", std::nullopt},  // beyond current year + 1
      {"© 2026", 2026},
      {"All Rights Reserved 1989", std::nullopt},
      {"ALL RIGHTS RESERVED 1999-2003", 2003},
      {"(C) 12019", 2019},  // digits next to a match do not prevent it
      {"&COPY; 2010", 2010},
      {"جميع الحقوق محفوظة ٢٠٢٤ 2023", 2023},
      {"Copyright 2024", std::nullopt},  // no marker
      {"2024 © 1990", 1990},             // the window starts at the marker
      {"© 20245", 2024},
      {"© 19901991", 1991},
      {far.c_str(), std::nullopt},
      {emoji.c_str(), std::nullopt},
      {justIn.c_str(), 2024},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::copyrightYear(text::collapse(c.text), 2025), c.year) << c.text;
  }
}

TEST(Soft404, LongestFirstWithoutOverlapEachIndicatorOnce) {
  struct Case {
    const char* text;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"الصفحة المطلوبة غير موجودة", {"الصفحة المطلوبة غير موجودة"}},
      {"Page   NOT found — 404", {"page not found", "404"}},
      {"Error 404 page", {"404"}},
      {"ID 14045", {}},
      {"4040 and 1404", {}},
      {"404, then 404 again", {"404"}},
      {"x404y", {"404"}},
      {"1404 then 404", {"404"}},  // the search resumes past a rejected occurrence
      {"404 … page not found", {"404", "page not found"}},
      {"هذه الصفحة غير موجودة حالياً", {"الصفحة غير موجودة"}},
      {"غير موجودة", {"غير موجودة"}},
      {"The file does not exist. Nothing found.", {"does not exist", "nothing found"}},
      {"all good here", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::soft404Matches(c.text, publishedSoft404Indicators()), c.found) << c.text;
  }
  // Indicators are read collapsed and lower-cased; a blank one is skipped.
  EXPECT_EQ(text::soft404Matches("Not  Here", {"  ", " NOT   here "}),
            (std::vector<std::string>{" NOT   here "}));
  // At equal starts the longer one wins even when listed later.
  EXPECT_EQ(text::soft404Matches("page gone", {"page", "page gone"}),
            (std::vector<std::string>{"page gone"}));
}

TEST(SkipLinkText, PhraseAtStartAndATargetWord) {
  struct Case {
    const char* text;
    bool skip;
  };
  const Case cases[] = {
      {"Skip to content", true},
      {"  SKIP   to main content ", true},
      {"Skip navigation", true},
      {"skiplink", true},
      {"Jump to main", true},
      {"Skip to", false},              // no target word
      {"Skipping to content", false},  // the phrase must end at a space or the end
      {"Go to content", false},
      {"تخطَّ إلى المحتوى", true},  // harakat removed
      {"تخطي إلى المحتوى الرئيسي", true},
      {"أنتقل إلى المحتوى", true},  // hamza on the alef is unified away
      {"انتقل إلى المحتوى", true},
      {"إلى المحتوى", true},
      {"الى المحتوى", true},      // alef forms unified
      {"تخطى إلى الصفحة", true},  // ى reads as ي, so the phrase is "تخطي"
      {"تخطيط الموقع", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::isSkipLinkText(c.text), c.skip) << c.text;
  }
  EXPECT_EQ(text::normalizeArabic("  أإآ ـبـ ى  ABC "), "ااا ب ي abc");
}

TEST(NondescriptiveLinkText, ExactPhraseAfterCollapsingAndLowerCasing) {
  EXPECT_TRUE(isNondescriptiveLinkText("Read more"));
  EXPECT_TRUE(isNondescriptiveLinkText("  CLICK \n here "));
  EXPECT_TRUE(isNondescriptiveLinkText("اقرأ   المزيد"));
  EXPECT_FALSE(isNondescriptiveLinkText("Read more about pricing"));
  EXPECT_FALSE(isNondescriptiveLinkText(""));
  EXPECT_FALSE(isNondescriptiveLinkText("   "));
  EXPECT_EQ(nondescriptiveLinkTexts().size(), 16u);
}

}  // namespace
}  // namespace qaymora::engine
