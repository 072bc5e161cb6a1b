// Whole pages, real-world in shape, with their facts counted by hand.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "engine/page_facts.hpp"
#include "fixtures.hpp"

namespace qaymora::engine {
namespace {

using testing::options;

// Opens the file in binary mode, so the UTF-8 bytes and line ends reach the extractor exactly as
// stored. A missing file yields an empty string, not an exception.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QAYMORA_SOURCE_DIR) + "/tests/fixtures/pages/" + name,
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RealPages, ArabicNewsPage) {
  DomFacts f = extractPageFacts(fixture("arabic_news.html"), options("https://news.example/"));
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.head.title, "أخبار اليوم — الصفحة الرئيسية");
  // Length counts characters, not UTF-8 bytes: 5+1+5+1+1+1+6+1+8 = 29, with the dash counting
  // once.
  EXPECT_EQ(f.head.titleLength, 29);
  EXPECT_EQ(f.head.metaDescriptionLength, 45);
  EXPECT_EQ(f.head.canonicalHref, "https://news.example/");
  EXPECT_EQ(f.head.lang, "ar");
  EXPECT_EQ(f.head.dir, "rtl");
  EXPECT_EQ(f.social.og, (OrderedTextMap{{"og:title", "أخبار اليوم"},
                                         {"og:image", "https://news.example/og.jpg"}}));
  EXPECT_EQ(f.social.twitter, (OrderedTextMap{{"twitter:card", "summary_large_image"}}));
  EXPECT_EQ(f.social.jsonLdTypes, TextList{"NewsMediaOrganization"});

  // Index 0 to 5 stands for h1 to h6. The five counted headings (1+3+1) are the five entries of
  // the sequence below, which keeps document order.
  EXPECT_EQ(f.structure.headingCounts, (std::vector<std::int64_t>{1, 3, 0, 1, 0, 0}));
  EXPECT_EQ(f.structure.headingSequence, (std::vector<int>{1, 2, 2, 2, 4}));
  EXPECT_EQ(f.structure.h1Texts, TextList{"أبرز عناوين اليوم"});

  // Three images: one has no alt at all and one has an empty alt, and the two are counted apart.
  // Only one has both dimensions, so the other two are sampled in document order. Modern plus
  // legacy formats add up to the total.
  EXPECT_EQ(f.images.total, 3);
  EXPECT_EQ(f.images.withoutAlt, 1);
  EXPECT_EQ(f.images.withoutAltSamples, TextList{"/img/3.png"});
  EXPECT_EQ(f.images.withEmptyAlt, 1);
  EXPECT_EQ(f.images.withDimensions, 1);
  EXPECT_EQ(f.images.withoutDimensionsSamples, (TextList{"/img/2.jpg", "/img/3.png"}));
  EXPECT_EQ(f.images.withLazyLoading, 1);
  EXPECT_EQ(f.images.modernFormatCount, 1);
  EXPECT_EQ(f.images.legacyFormatCount, 2);

  // Three scripts, two of them external, so one is inline. Only the script on another host is
  // cross-origin; the relative /js/app.js is same-origin.
  EXPECT_EQ(f.scripts.total, 3);
  EXPECT_EQ(f.scripts.external, 2);
  EXPECT_EQ(f.scripts.externalSamples,
            (TextList{"/js/app.js", "https://cdn.example/analytics.js"}));
  EXPECT_EQ(f.scripts.renderBlocking, 1);
  EXPECT_EQ(f.scripts.externalCrossOrigin, 1);
  EXPECT_EQ(f.scripts.withIntegrity, 0);

  EXPECT_EQ(f.mixed.pageIsHttps, true);
  EXPECT_EQ(f.mixed.insecureResourceCount, 0);
  EXPECT_EQ(f.mixed.protocolRelativeCount, 0);

  // 11+1+1+1+1 = 15. The samples keep hrefs as written and stop at five, while internalHrefs holds
  // absolute URLs resolved against the page URL passed to options.
  EXPECT_EQ(f.links.total, 15);
  EXPECT_EQ(f.links.byKind.internal, 11);
  EXPECT_EQ(f.links.byKind.external, 1);
  EXPECT_EQ(f.links.byKind.fragment, 1);
  EXPECT_EQ(f.links.byKind.mailto, 1);
  EXPECT_EQ(f.links.byKind.tel, 1);
  EXPECT_EQ(f.links.internalSamples, (TextList{"/", "/local", "/world", "/sport", "/news/1"}));
  EXPECT_EQ(f.links.externalSamples, TextList{"https://twitter.com/news"});
  EXPECT_EQ(
      f.links.internalHrefs,
      (TextList{"https://news.example/", "https://news.example/local", "https://news.example/world",
                "https://news.example/sport", "https://news.example/news/1",
                "https://news.example/news/2", "https://news.example/news/3",
                "https://news.example/privacy", "https://news.example/terms"}));
  EXPECT_EQ(f.links.nonDescriptiveTextCount, 2);
  // Samples keep repeated texts, so the same phrase appears twice.
  EXPECT_EQ(f.links.nonDescriptiveSamples, (TextList{"اقرأ المزيد", "اقرأ المزيد"}));

  // The external sheet is only sampled as render-blocking. The media query and grid figures come
  // from inline style alone.
  EXPECT_EQ(f.style.coverage, "inline-only");
  EXPECT_EQ(f.style.renderBlockingSamples, TextList{"/css/main.css"});
  EXPECT_EQ(f.style.mediaQueryCount, 1);
  EXPECT_EQ(f.style.gridDeclarationCount, 1);
  EXPECT_EQ(f.style.responsive->mediaFeatures, TextList{"max-width"});
  EXPECT_EQ(f.style.responsive->verdict, "responsive");

  // 73 tokens: 2 of digits only ("45", "2024"), the other 71 Arabic; nine sentences, the first
  // running from the skip link to the first full stop (20 tokens).
  EXPECT_EQ(f.text.wordCount, 73);
  EXPECT_EQ(f.text.arabicWordCount, 71);
  EXPECT_EQ(f.text.latinWordCount, 0);
  EXPECT_EQ(f.text.dominantLanguage, "ar");
  EXPECT_EQ(f.text.sentenceCount, 9);
  EXPECT_EQ(f.text.longestSentenceWords, 20);
  // 73 words over 9 sentences is 8.111…, and the value is compared exactly, so the extractor must
  // round to two decimals.
  EXPECT_EQ(f.text.avgSentenceLengthWords, 8.11);
  EXPECT_EQ(f.text.copyrightYear, 2024);
  EXPECT_EQ(f.text.soft404IndicatorsFound, TextList{});
  // rfind at position 0 is a starts-with test. The excerpt begins with the skip link and
  // navigation text.
  EXPECT_EQ(f.text.excerpt->rfind("تخطَّ إلى المحتوى الرئيسية محلي عالمي رياضة أبرز", 0), 0u);

  EXPECT_EQ(f.a11y.skipLink, "valid");
  EXPECT_EQ(f.a11y.hasMain, true);
  EXPECT_EQ(f.a11y.hasNav, true);
  EXPECT_EQ(f.a11y.hasBanner, true);
  EXPECT_EQ(f.a11y.hasContentinfo, true);

  EXPECT_EQ(f.compliance.privacyPolicyFound, true);
  EXPECT_EQ(f.compliance.termsFound, true);
  EXPECT_EQ(f.compliance.cookiePolicyFound, false);
  EXPECT_EQ(f.compliance.contactPageFound, false);
  EXPECT_EQ(f.compliance.legalLinkSamples, (TextList{"سياسة الخصوصية", "الشروط والأحكام"}));
}

TEST(RealPages, EnglishShopWithFormsAndTables) {
  DomFacts f =
      extractPageFacts(fixture("english_shop.html"), options("https://shop.example/shoes"));
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.head.title, "Acme Shop — Running Shoes");
  // 4+1+4+1+1+1+7+1+5 = 25 characters.
  EXPECT_EQ(f.head.titleLength, 25);
  EXPECT_EQ(f.head.metaRobots, "index, follow");
  EXPECT_EQ(f.head.viewportContent, std::nullopt);

  EXPECT_EQ(f.structure.tableCount, 2);
  EXPECT_EQ(f.structure.tableWithHeaderOrCaption, 1);
  // The textarea counts as an input; it has no type, so its sample shows only the tag and the
  // name.
  EXPECT_EQ(f.structure.inputCount, 6);
  EXPECT_EQ(f.structure.labeledInputCount, 3);
  EXPECT_EQ(f.structure.unlabeledInputSamples,
            (TextList{"input[type=search] q", "input[type=text] coupon", "textarea notes"}));
  EXPECT_EQ(f.structure.buttonCount, 4);
  EXPECT_EQ(f.structure.buttonWithoutAccessibleName, 2);

  EXPECT_EQ(f.images.total, 2);
  EXPECT_EQ(f.images.withEmptyAlt, 1);
  EXPECT_EQ(f.images.withoutDimensionsSamples, (TextList{"/logo.svg", "/icons/search.png"}));
  EXPECT_EQ(f.images.legacyFormatCount, 1);
  EXPECT_EQ(f.images.modernFormatCount, 0);

  EXPECT_EQ(f.style.coverage, "inline-only");
  EXPECT_EQ(f.style.renderBlocking, 0);  // the only sheet declares its media
  EXPECT_EQ(f.style.responsive->verdict, "cannot-judge");

  // 50 tokens: four of digits only and "2021-2025" are neither Latin nor Arabic.
  EXPECT_EQ(f.text.wordCount, 50);
  // 45 Latin words plus 4 digit tokens plus the year range make 50.
  EXPECT_EQ(f.text.latinWordCount, 45);
  EXPECT_EQ(f.text.dominantLanguage, "en");
  EXPECT_EQ(f.text.sentenceCount, 4);
  EXPECT_EQ(f.text.longestSentenceWords, 28);
  // 50 words over 4 sentences is exactly 12.5.
  EXPECT_EQ(f.text.avgSentenceLengthWords, 12.5);
  // The later year of the range is taken.
  EXPECT_EQ(f.text.copyrightYear, 2025);

  // 6+1+1+1 = 9; a javascript: href and an empty href each have a kind of their own.
  EXPECT_EQ(f.links.total, 9);
  EXPECT_EQ(f.links.byKind.internal, 6);
  EXPECT_EQ(f.links.byKind.external, 1);
  EXPECT_EQ(f.links.byKind.javascript, 1);
  EXPECT_EQ(f.links.byKind.empty, 1);
  EXPECT_EQ(f.links.nonDescriptiveSamples, (TextList{"Read more", "click here"}));
  EXPECT_EQ(f.links.internalHrefs,
            (TextList{"https://shop.example/", "https://shop.example/shoes/1",
                      "https://shop.example/shoes/2", "https://shop.example/privacy",
                      "https://shop.example/cookies", "https://shop.example/contact"}));
  EXPECT_EQ(f.mixed.insecureResourceCount, 0);
  EXPECT_EQ(f.scripts.externalCrossOrigin, 0);

  // Roles are listed once each, in the order first seen.
  EXPECT_EQ(f.a11y.skipLink, "landmark-only");
  EXPECT_EQ(f.a11y.hasNav, false);
  EXPECT_EQ(f.a11y.distinctRoles, (TextList{"search", "button"}));
  EXPECT_EQ(f.a11y.clickHandlerWithoutRole, 1);

  EXPECT_EQ(f.compliance.privacyPolicyFound, true);
  EXPECT_EQ(f.compliance.termsFound, false);
  EXPECT_EQ(f.compliance.cookiePolicyFound, true);
  EXPECT_EQ(f.compliance.contactPageFound, true);
  EXPECT_EQ(f.compliance.legalLinkSamples,
            (TextList{"Privacy Policy", "Cookie settings", "Contact us"}));
}

TEST(RealPages, InlineSvgTitles) {
  DomFacts f = extractPageFacts(fixture("svg_titles.html"), options());
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.head.title, "Icons");
  // Only the head title is counted; titles inside SVG are excluded.
  EXPECT_EQ(f.head.titleTagCount, 1);  // the four SVG titles name icons, not the page
  EXPECT_EQ(f.structure.h1Texts, TextList{"Star Featured"});
  EXPECT_EQ(f.text.wordCount, 8);
  EXPECT_EQ(f.links.total, 1);  // the link inside the SVG, relative, so internal
  EXPECT_EQ(f.links.byKind.internal, 1);
  EXPECT_EQ(f.a11y.distinctRoles, TextList{"img"});
}

// A minified page and the same page pretty-printed give the same text figures.
TEST(RealPages, MinifiedAndPrettyPrintedReadTheSame) {
  const std::string pretty = R"(<!doctype html>
<html lang="en">
<head>
  <title>Shop</title>
</head>
<body>
  <header>
    <h1>Evil Corp</h1>
    <nav>
      <ul>
        <li><a href="/">Home</a></li>
        <li><a href="/shop">Shop now</a></li>
      </ul>
    </nav>
  </header>
  <main>
    <p>Welcome to our <b>new</b> store. Prices start at 3.5 dollars!</p>
    <table>
      <tr>
        <th>Item</th>
        <td>Price</td>
      </tr>
    </table>
    <div>Page not found<br>
      Try again</div>
  </main>
  <footer>© 2024 Evil Corp</footer>
</body>
</html>
)";
  std::string minified;
  // Drop every run of white space that sits between two tags.
  for (std::size_t i = 0; i < pretty.size(); ++i) {
    // Only white space that follows an already emitted '>' is a candidate for dropping.
    if (std::isspace(static_cast<unsigned char>(pretty[i])) && !minified.empty() &&
        minified.back() == '>') {
      std::size_t j = i;
      while (j < pretty.size() && std::isspace(static_cast<unsigned char>(pretty[j])))
        ++j;
      // The run is dropped only when a tag follows it, so the newline between the br and the
      // following text survives. The final newline after the closing html tag reaches the end of
      // input and is kept.
      if (j < pretty.size() && pretty[j] == '<') {
        // Setting i to j - 1 lets the loop's ++i land on the '<'.
        i = j - 1;
        continue;
      }
    }
    minified += pretty[i];
  }
  ASSERT_NE(minified.find("<header><h1>Evil Corp</h1><nav><ul><li><a href=\"/\">Home</a></li>"),
            std::string::npos)
      << minified;
  const TextFacts a = extractPageFacts(pretty, options()).text;
  const TextFacts b = extractPageFacts(minified, options()).text;
  // 25 words: 5 in the header, 10 in the paragraph, 2 in the table, 5 in the div, 3 in the footer;
  // the © sign makes no token. There are three sentences because "3.5" does not end one.
  EXPECT_EQ(a.wordCount, 25);
  EXPECT_EQ(a.sentenceCount, 3);
  EXPECT_EQ(b.wordCount, a.wordCount);
  EXPECT_EQ(b.latinWordCount, a.latinWordCount);
  EXPECT_EQ(b.sentenceCount, a.sentenceCount);
  EXPECT_EQ(b.avgSentenceLengthWords, a.avgSentenceLengthWords);
  EXPECT_EQ(b.longestSentenceWords, a.longestSentenceWords);
  EXPECT_EQ(b.dominantLanguage, a.dominantLanguage);
  EXPECT_EQ(b.copyrightYear, 2024);
  EXPECT_EQ(b.soft404IndicatorsFound, a.soft404IndicatorsFound);
  // The indicator is reported lower-cased, as found in the text.
  EXPECT_EQ(b.soft404IndicatorsFound, TextList{"page not found"});
  EXPECT_EQ(b.excerpt, a.excerpt);
  // Adjacent block elements still separate words with no white space between them, the br reads as
  // a space, and the head title stays out of the excerpt.
  EXPECT_EQ(*b.excerpt,
            "Evil Corp Home Shop now Welcome to our new store. Prices start at 3.5 dollars! Item "
            "Price Page not found Try again © 2024 Evil Corp");
}

TEST(RealPages, DeeplyNestedMarkup) {
  std::string open, close;
  for (int i = 0; i < 100; ++i) {
    open += "<div class=\"level\"><span>" + std::to_string(i) + " </span>";
    close += "</div>";
  }
  DomFacts shallow = extractPageFacts(open + "<p>deep text</p>" + close, options());
  ASSERT_TRUE(shallow.ok);
  EXPECT_EQ(shallow.markupBounds.flattenedElements, 0);
  // 100 number tokens plus "deep text" make 102; this depth of nesting flattens nothing.
  EXPECT_EQ(shallow.text.wordCount, 102);

  std::string deep;
  // None of the sections is closed, so nesting reaches 1000 levels.
  for (int i = 0; i < 1000; ++i)
    deep += "<section><h2>Part " + std::to_string(i) + "</h2> ";
  DomFacts flattened = extractPageFacts(deep, options());
  ASSERT_TRUE(flattened.ok);
  // Most levels are flattened, yet all 1000 h2 headings and their 2000 words (the word and the
  // number in each) are still counted.
  EXPECT_GT(flattened.markupBounds.flattenedElements, 800);
  EXPECT_EQ(flattened.structure.headingCounts[1], 1000);
  EXPECT_EQ(flattened.text.wordCount, 2000);
}

TEST(RealPages, FiveThousandLinks) {
  std::string page = "<ul>";
  for (int i = 0; i < 4000; ++i)
    page += "<li><a href=\"/p/" + std::to_string(i) + "\">Page</a>\n";
  for (int i = 0; i < 500; ++i)
    page += "<li><a href=\"#f" + std::to_string(i) + "\">here</a>\n";
  for (int i = 0; i < 500; ++i)
    page += "<li><a href=\"mailto:u" + std::to_string(i) + "@x.example\">Mail</a>\n";
  page += "</ul>";
  DomFacts f = extractPageFacts(page, options());
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.links.total, 5000);
  EXPECT_EQ(f.links.byKind.internal, 4000);
  EXPECT_EQ(f.links.byKind.fragment, 500);
  EXPECT_EQ(f.links.byKind.mailto, 500);
  EXPECT_EQ(f.links.internalSamples, (TextList{"/p/0", "/p/1", "/p/2", "/p/3", "/p/4"}));
  // Only the 500 "here" links are non-descriptive, and their samples stop at five.
  EXPECT_EQ(f.links.nonDescriptiveTextCount, 500);
  EXPECT_EQ(f.links.nonDescriptiveSamples.size(), 5u);
  EXPECT_TRUE(f.links.internalHrefs.empty());  // no page URL to resolve against
  // One word per link text; mailto addresses live in hrefs, not in text.
  EXPECT_EQ(f.text.wordCount, 5000);
}

TEST(RealPages, TwoThousandImages) {
  std::string page;
  for (int i = 0; i < 2000; ++i) {
    std::string n = std::to_string(i);
    // Each of the four shapes appears 500 times.
    switch (i % 4) {
      case 0:
        page +=
            "<img src=\"/i/" + n + ".webp\" alt=\"x\" width=\"1\" height=\"1\" loading=\"lazy\">";
        break;
      case 1:
        page += "<img src=\"/i/" + n + ".jpg\">";
        break;
      case 2:
        page += "<img srcset=\"/i/" + n + ".avif 1x\" alt=\"\">";
        break;
      default:
        page += "<img src=\"/i/" + n + "\">";
        break;
    }
  }
  DomFacts f = extractPageFacts(page, options());
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.images.total, 2000);
  // The jpg and extensionless images lack alt (500+500). The empty-alt srcset image is counted
  // separately and not as missing alt.
  EXPECT_EQ(f.images.withoutAlt, 1000);
  EXPECT_EQ(f.images.withEmptyAlt, 500);
  EXPECT_EQ(f.images.withDimensions, 500);
  EXPECT_EQ(f.images.withLazyLoading, 500);
  // webp and the avif named in srcset are modern (500+500). Only jpg is legacy; the extensionless
  // image is neither.
  EXPECT_EQ(f.images.modernFormatCount, 1000);
  EXPECT_EQ(f.images.legacyFormatCount, 500);
  EXPECT_EQ(f.images.withoutAltSamples,
            (TextList{"/i/1.jpg", "/i/3", "/i/5.jpg", "/i/7", "/i/9.jpg"}));
  EXPECT_EQ(f.images.withoutDimensionsSamples,
            (TextList{"/i/1.jpg", "/i/2.avif 1x", "/i/3", "/i/5.jpg", "/i/6.avif 1x"}));
  EXPECT_TRUE(f.style.responsive->hasSrcsetOrPicture);
}

}  // namespace
}  // namespace qaymora::engine
