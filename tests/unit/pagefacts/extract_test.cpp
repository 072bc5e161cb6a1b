// Each case is a small page and the facts it must give, addressed by JSON pointer into the
// record as the rules read it.
#include <gtest/gtest.h>

#include "common/text.hpp"
#include "engine/page_facts.hpp"
#include "fixtures.hpp"

namespace qaymora::engine {
namespace {

using testing::at;
using testing::factsJson;

// One expectation: a JSON pointer into the facts record and the value expected there.
struct Expect {
  std::string pointer;
  std::string json;  // the expected value as JSON text
};

// Without pageUrl, facts that depend on the page's address come out null, as the link, script and
// mixed-content cases show.
struct Case {
  std::string name;
  std::string html;
  std::vector<Expect> expect;
  std::optional<std::string> pageUrl = std::nullopt;
};

// ASSERT_EQ returns from run at the first page that fails to parse, skipping that call's later
// cases; each pointer uses EXPECT_EQ so all mismatches of a page are reported.
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    Json facts = factsJson(c.html, c.pageUrl);
    ASSERT_EQ(facts["ok"], true) << c.name;
    for (const auto& e : c.expect) {
      EXPECT_EQ(at(facts, e.pointer), Json::parse(e.json)) << c.name << " " << e.pointer;
    }
  }
}

// A blank title is counted but gives null; a blank lang gives an empty string while a blank dir
// gives null. The Arabic greeting with an emoji has length 7: five letters, a space and one emoji,
// counted as code points though the emoji is four bytes. Only the first description and canonical
// give the value, so a first description without content hides the later one. Meta names match in
// any case, but rel=Canonical is not counted, giving a count of 2.
TEST(PageFactsHead, TitleMetaCanonicalLang) {
  run({
      {"blank title",
       "<title>   </title>",
       {{"/head/title", "null"}, {"/head/titleLength", "null"}, {"/head/titleTagCount", "1"}}},
      {"first title, trimmed, code points",
       "<title> مرحبا 👋 </title><title>Second</title>",
       {{"/head/title", R"("مرحبا 👋")"}, {"/head/titleLength", "7"}, {"/head/titleTagCount", "2"}}},
      // An SVG or MathML title names a graphic, not the page.
      {"svg and mathml titles are not page titles",
       "<head><title>Page</title></head><body><svg><title>Close</title></svg>"
       "<svg><title>Open</title></svg><math><title>x</title></math>",
       {{"/head/title", R"("Page")"}, {"/head/titleTagCount", "1"}}},
      {"an svg title before any page title is not the title",
       "<body><svg><title>Instagram</title></svg><p>x</p>",
       {{"/head/title", "null"}, {"/head/titleTagCount", "0"}}},
      {"no title", "<p>x", {{"/head/title", "null"}, {"/head/titleTagCount", "0"}}},
      {"empty description is not null",
       R"(<meta name="Description" content="">)",
       {{"/head/metaDescription", R"("")"}, {"/head/metaDescriptionLength", "0"}}},
      {"first description without content is null",
       R"(<meta name="description"><meta name="description" content="later">)",
       {{"/head/metaDescription", "null"}, {"/head/metaDescriptionLength", "null"}}},
      {"robots and viewport, any case, trimmed",
       R"(<meta name="ROBOTS" content=" noindex, nofollow "><meta name=Viewport content=" width=device-width ">)",
       {{"/head/metaRobots", R"("noindex, nofollow")"},
        {"/head/viewportContent", R"("width=device-width")"}}},
      {"canonical exact rel, first href",
       R"(<link rel="canonical" href=" /a "><link rel="canonical" href="/b"><link rel="Canonical" href="/c">)",
       {{"/head/canonicalHref", R"("/a")"}, {"/head/canonicalCount", "2"}}},
      {"canonical with empty href",
       R"(<link rel="canonical" href="  "><link rel="canonical" href="/b">)",
       {{"/head/canonicalHref", "null"}, {"/head/canonicalCount", "2"}}},
      {"lang present but blank",
       R"(<html lang="  " dir=" "><p>x)",
       {{"/head/lang", R"("")"}, {"/head/dir", "null"}}},
      {"lang absent", "<html><p>x", {{"/head/lang", "null"}}},
      {"lang and dir trimmed",
       R"(<html lang=" ar " dir=" rtl ">)",
       {{"/head/lang", R"("ar")"}, {"/head/dir", R"("rtl")"}}},
  });
}

// og keys are the property trimmed but with case kept, so og:title and OG:title are separate keys;
// the first of each key wins, ogx lacks the og: prefix, and og:image without content is an empty
// string. twitter keys come from name instead.
TEST(PageFactsSocial, OpenGraphTwitterJsonLd) {
  // JSON-LD is read for @type at the top and inside @graph, through arrays and nested @graph, with
  // @type listed before @graph whatever the member order and a repeated member taking the last
  // value. Types are trimmed, and empty or non-string entries are skipped. A blank block is
  // neither parsed nor an error, and an application/LD+json block is not read, so one of the two
  // bad blocks counts.
  run({
      {"og first per name as written",
       R"(<meta property=" og:title " content=" T "><meta property="OG:title" content="x">)"
       R"(<meta property="og:title" content="2nd"><meta property="ogx" content="no">)"
       R"(<meta property="og:image">)",
       {{"/social/og", R"({"og:title":"T","OG:title":"x","og:image":""})"}}},
      {"twitter by name",
       R"(<meta name="twitter:card" content="summary"><meta name="Twitter:Title" content="t">)",
       {{"/social/twitter", R"({"twitter:card":"summary","Twitter:Title":"t"})"}}},
      {"json-ld walk: @type, then @graph, nothing else",
       R"(<script type="application/ld+json">
          {"name": {"@type": "Ignored"}, "@type": "Organization",
           "@graph": [{"@type": [" WebSite ", "", 5, "WebPage"]},
                      [{"@type": "Nested"}], {"@graph": {"@type": "Deep"}}]}
          </script>)",
       {{"/social/jsonLdTypes", R"(["Organization","WebSite","WebPage","Nested","Deep"])"},
        {"/social/jsonLdParseErrors", "0"}}},
      {"json-ld @graph before @type still lists @type first",
       R"(<script type="application/ld+json">{"@graph":[{"@type":"B"}],"@type":"A"}</script>)",
       {{"/social/jsonLdTypes", R"(["A","B"])"}}},
      {"json-ld repeated member: the last one counts",
       R"(<script type="application/ld+json">{"@type":"A","@type":"B"}</script>)",
       {{"/social/jsonLdTypes", R"(["B"])"}}},
      {"json-ld arrays, repeats kept, blocks in order",
       R"(<script type="application/ld+json">[{"@type":"A"},{"@type":"A"}]</script>)"
       R"(<script type="application/ld+json">{"@type":"C"}</script>)",
       {{"/social/jsonLdTypes", R"(["A","A","C"])"}}},
      {"json-ld errors; other types and blank blocks are not read",
       R"(<script type="application/ld+json">{bad</script>)"
       R"(<script type="application/ld+json">   </script>)"
       R"(<script type="application/LD+json">{bad</script>)"
       R"(<script type="application/ld+json">{"@type":"Ok"}</script>)",
       {{"/social/jsonLdTypes", R"(["Ok"])"}, {"/social/jsonLdParseErrors", "1"}}},
  });
}

// headingCounts holds h1 to h6: one h1, two h2 (B and D), one h3 and one h4 give [1,2,1,1,0,0],
// while headingSequence keeps document order. Of the four tables the nested one's th counts only
// for itself and the captioned one counts, giving 2.
TEST(PageFactsStructure, HeadingsFramesTables) {
  run({
      {"heading counts and sequence",
       "<h1>A</h1><h2>B</h2><h4>C</h4><h2>D</h2><h3>E</h3>",
       {{"/structure/headingCounts", "[1,2,1,1,0,0]"},
        {"/structure/headingSequence", "[1,2,4,2,3]"}}},
      {"h1 texts collapsed",
       "<h1>  Hello \n <b>World</b> </h1><h1></h1>",
       {{"/structure/h1Texts", R"(["Hello World",""])"}}},
      {"iframes with a non-blank title",
       R"(<iframe title="Map"></iframe><iframe title=" "></iframe><iframe></iframe>)",
       {{"/structure/iframeTotal", "3"}, {"/structure/iframeWithTitle", "1"}}},
      {"a nested table's header does not describe the outer one",
       "<table><tr><td><table><tr><th>x</th></tr></table></td></tr></table>"
       "<table><caption>c</caption><tr><td>1</td></tr></table><table><tr><td>2</td></tr></table>",
       {{"/structure/tableCount", "4"}, {"/structure/tableWithHeaderOrCaption", "2"}}},
  });
}

// Types compare without case, so SUBMIT is exempt like hidden. In the second case 8 fields are
// checked and 6 are named: label for (matched after trimming, even when the label comes later), an
// enclosing label, aria-label, title and aria-labelledby, which counts with no element of that id
// present. A blank aria-label names nothing. Samples use tag and name, tag with type and
// placeholder, or the markup with whitespace collapsed, and stop at five while inputCount goes on.
TEST(PageFactsStructure, FormFieldsThroughJudgeLabel) {
  run({
      {"hidden and button types are exempt; placeholder alone is no label",
       R"(<input type="hidden" name="h"><input type="SUBMIT"><input type="email" placeholder="Your email">)",
       {{"/structure/inputCount", "1"},
        {"/structure/labeledInputCount", "0"},
        {"/structure/unlabeledInputSamples", R"(["input[type=email] Your email"])"}}},
      {"label for, enclosing label, aria, title",
       R"(<label for="a">A</label><input id=" a "><label>S <select name="s"></select></label>)"
       R"(<input aria-label="x"><input aria-labelledby="l"><input title="t"><input aria-label=" ">)"
       R"(<textarea name="note"></textarea><input id="later"><label for=" later ">L</label>)",
       {{"/structure/inputCount", "8"},
        {"/structure/labeledInputCount", "6"},
        {"/structure/unlabeledInputSamples", R"(["<input aria-label=\" \">", "textarea note"])"}}},
      {"a field with nothing to name it is sampled by its markup",
       R"(<input class="a    b">)",
       {{"/structure/unlabeledInputSamples", R"(["<input class=\"a b\">"])"}}},
      {"five samples at most",
       "<input name=a><input name=b><input name=c><input name=d><input name=e><input name=f>",
       {{"/structure/inputCount", "6"},
        {"/structure/unlabeledInputSamples",
         R"(["input a","input b","input c","input d","input e"])"}}},
  });
}

// Native buttons, submit, image and reset inputs and role=button elements are mixed, so the
// expected 11 and 5 pin all the naming rules at once.
TEST(PageFactsStructure, ButtonsThroughHasAccessibleName) {
  run({
      {"names",
       R"(<button>Save</button><button></button><button><img alt="Print"></button>)"
       R"(<button><img alt=""><img alt="Second"></button><input type="submit">)"
       R"(<input type="submit" value="Go"><input type="image" alt="Search">)"
       R"(<div role="button" title="Close"></div><a role="button">→</a><span role="Button">x</span>)"
       R"(<button aria-label="Menu"></button><input type="reset" value="  ">)",
       {{"/structure/buttonCount", "11"}, {"/structure/buttonWithoutAccessibleName", "5"}}},
  });
}

// The first image lacks alt and is sampled by its trimmed src; alt="" and a blank alt both count
// as empty. Dimensions need width and height both non-blank, so only the 1x1 image has them.
// Without src the sample is the trimmed srcset or the markup; the markup's first 20 code points,
// up to data-x=", leave room for 60 of the 100 y characters within 80. loading is trimmed and
// matched without case.
TEST(PageFactsImages, CountsSamplesAndFormats) {
  // Formats come from extensions or data: MIME types, through queries, fragments, upper case, a
  // dot in a directory name, a trailing dot, an extensionless path and picture sources; together
  // they must give 4 and 4.
  run({
      {"alt and dimensions",
       R"(<img src=" a.jpg "><img alt=""><img alt=" " width="1" height="1"><img alt="x" width="10" height=" ">)",
       {{"/images/total", "4"},
        {"/images/withoutAlt", "1"},
        {"/images/withoutAltSamples", R"(["a.jpg"])"},
        {"/images/withEmptyAlt", "2"},
        {"/images/withDimensions", "1"},
        {"/images/withoutDimensionsSamples",
         R"(["a.jpg","<img alt=\"\">","<img alt=\"x\" width=\"10\" height=\" \">"])"}}},
      {"srcset sample when src is blank",
       R"(<img src=" " srcset=" b.webp 2x ">)",
       {{"/images/withoutAltSamples", R"(["b.webp 2x"])"}}},
      {"markup sample cut at 80 code points",
       "<img alt=\"\" data-x=\"" + std::string(100, 'y') + "\">",
       {{"/images/withoutDimensionsSamples",
         "[\"<img alt=\\\"\\\" data-x=\\\"" + std::string(60, 'y') + "\"]"}}},
      {"lazy loading",
       R"(<img loading=" LAZY "><img loading="eager"><img>)",
       {{"/images/withLazyLoading", "1"}}},
      {"formats",
       R"(<img srcset=" a.webp 1x, b.jpg 2x" src="c.png"><img src="x.PNG?v=1#f">)"
       R"(<img src="data:image/avif;base64,AAAA"><img src="/img/noext"><img src="photo.">)"
       R"(<img src="data:image/svg+xml,<svg/>"><img src="/a.b/c.gif"><img srcset=", d.tiff 2x">)"
       R"(<picture><source type="image/webp"><source srcset="e.avif"><img src="f.jpeg"></picture>)"
       R"(<video><source src="g.webp"></video>)",
       {{"/images/modernFormatCount", "4"}, {"/images/legacyFormatCount", "4"}}},
  });
}

// Of seven scripts, the inline one and the blank src are not external, and the five src values are
// sampled trimmed. Only /a.js blocks rendering: it is in the head with neither async nor defer,
// while the module and body scripts do not count. With no page URL relative sources give 0
// cross-origin, but an absolute one makes both counts null.
TEST(PageFactsScripts, ExternalAndRenderBlocking) {
  run({
      {"head scripts without async or defer block rendering",
       R"(<head><script src=" /a.js "></script><script src="/b.js" async></script>)"
       R"(<script src="/c.js" defer></script><script type="module" src="/d.js"></script>)"
       R"(<script>inline()</script><script src=" "></script></head><body><script src="/e.js"></script>)",
       {{"/scripts/total", "7"},
        {"/scripts/external", "5"},
        {"/scripts/externalSamples", R"(["/a.js","/b.js","/c.js","/d.js","/e.js"])"},
        {"/scripts/renderBlocking", "1"},
        {"/scripts/externalCrossOrigin", "0"},
        {"/scripts/withIntegrity", "0"}}},
      {"an absolute script with no page URL cannot be judged",
       R"(<script src="https://cdn.example/x.js" integrity="sha384-x"></script>)",
       {{"/scripts/external", "1"},
        {"/scripts/externalCrossOrigin", "null"},
        {"/scripts/withIntegrity", "null"}}},
  });
}

// Body text only: the title, script, style, noscript and template text are left out, so Hello
// world. Again! is 3 words in 2 sentences, averaging 1.5. Averages round to two places: sentences
// of 2, 3 and 7 words give 12 / 3 = 4, and 2, 3 and 2 give 7 / 3 = 2.33. An empty body gives a
// null average but 0 for the longest sentence.
TEST(PageFactsText, VisibleBodyText) {
  run({
      {"script, style, noscript and template are not visible",
       "<head><title>Head words</title></head><body>Hello <script>var a</script>"
       "<style>p{}</style><noscript>no</noscript><template>t</template>world. Again!</body>",
       {{"/text/wordCount", "3"},
        {"/text/latinWordCount", "3"},
        {"/text/sentenceCount", "2"},
        {"/text/avgSentenceLengthWords", "1.5"},
        {"/text/longestSentenceWords", "2"},
        {"/text/dominantLanguage", R"("en")"},
        {"/text/excerpt", R"("Hello world. Again!")"}}},
      {"an empty body",
       "<body>  </body>",
       {{"/text/wordCount", "0"},
        {"/text/sentenceCount", "0"},
        {"/text/avgSentenceLengthWords", "null"},
        {"/text/longestSentenceWords", "0"},
        {"/text/dominantLanguage", "null"},
        {"/text/copyrightYear", "null"},
        {"/text/soft404IndicatorsFound", "[]"},
        {"/text/excerpt", "null"}}},
      {"a page without a body tag has the implied body's text",
       "<html><head><title>x</title></head><p>Hello world</p></html>",
       {{"/text/wordCount", "2"}}},
      {"a frameset page: the frameset is the body, and it holds no text",
       "<frameset><frame src=a></frameset>",
       {{"/text/wordCount", "0"},
        {"/text/dominantLanguage", "null"},
        {"/text/soft404IndicatorsFound", "[]"},
        {"/text/excerpt", "null"}}},
      {"copyright and soft-404 from the body",
       "<title>Page not found</title><p>Sorry — الصفحة المطلوبة غير موجودة (404)</p>"
       "<footer>© 2019–2025 Company</footer>",
       {{"/text/copyrightYear", "2025"},
        {"/text/soft404IndicatorsFound", R"(["الصفحة المطلوبة غير موجودة","404"])"}}},
      {"average rounded to two decimals",
       "<p>a b. c d e. f g h i j k l.</p>",
       {{"/text/avgSentenceLengthWords", "4"},
        {"/text/sentenceCount", "3"},
        {"/text/longestSentenceWords", "7"}}},
      {"average 7/3", "<p>a b. c d e. f g.</p>", {{"/text/avgSentenceLengthWords", "2.33"}}},
      // A browser's rendered text breaks lines at blocks, cells, list items and br; inline
      // elements join.
      {"block boundaries separate words",
       "<body><h1>Evil</h1><p>Text</p><a>home</a></body>",
       {{"/text/wordCount", "3"}, {"/text/excerpt", R"("Evil Text home")"}}},
      {"cells, items and br separate words; inline elements join",
       "<body><table><tr><td>a</td><td>b</td></tr></table><ul><li>c</li><li>d</li></ul>"
       "e<br>f<p><b>in</b><i>line</i><span>d</span></p><div>g</div></body>",
       {{"/text/wordCount", "8"}, {"/text/excerpt", R"("a b c d e f inlined g")"}}},
      {"excerpt cut at 300 code points",
       "<p>" + std::string(400, 'a') + "</p>",
       {{"/text/excerpt", "\"" + std::string(300, 'a') + "\""}}},
  });
}

// A skip link is a fragment link whose text or aria-label reads as skip wording; it is valid only
// when an element has that id, so a missing id and a bare # are both broken-target. Without one, a
// main landmark gives landmark-only; role=main is such a landmark though hasMain reports only a
// main element. Header and footer inside article are not banner or contentinfo.
TEST(PageFactsAccessibility, SkipLinkLandmarksRolesHandlers) {
  // distinctRoles keeps each role's first token lower-cased, trimmed and without repeats, skipping
  // a blank role. Eight elements carry onclick and 2 count, which pins how role, tabindex, key
  // handlers, href and native controls exempt an element.
  run({
      {"valid skip link",
       R"(<a href="#main">Skip to content</a><div id="main"></div>)",
       {{"/a11y/skipLink", R"("valid")"}}},
      {"broken target",
       R"(<a href="#content">Skip to content</a><div id="main"></div>)",
       {{"/a11y/skipLink", R"("broken-target")"}}},
      {"empty target",
       R"(<a href="#">Skip to main content</a><main></main>)",
       {{"/a11y/skipLink", R"("broken-target")"}}},
      {"aria-label names the link",
       R"(<a href="#c" aria-label="تخطي إلى المحتوى">↓</a><p id="c">)",
       {{"/a11y/skipLink", R"("valid")"}}},
      {"landmark only",
       "<a href=\"#x\">Top</a><main>m</main>",
       {{"/a11y/skipLink", R"("landmark-only")"}, {"/a11y/hasMain", "true"}}},
      {"role main counts as a landmark",
       R"(<div role="main">m</div>)",
       {{"/a11y/skipLink", R"("landmark-only")"}, {"/a11y/hasMain", "false"}}},
      {"missing", "<p>x</p>", {{"/a11y/skipLink", R"("missing")"}}},
      {"banner and contentinfo outside sectioning elements",
       "<article><header>h</header><footer>f</footer></article><nav></nav>",
       {{"/a11y/hasBanner", "false"}, {"/a11y/hasContentinfo", "false"}, {"/a11y/hasNav", "true"}}},
      {"top-level header and footer",
       "<header></header><section></section><footer></footer>",
       {{"/a11y/hasBanner", "true"}, {"/a11y/hasContentinfo", "true"}}},
      {"distinct first role tokens",
       R"(<div role="Navigation main"></div><div role="navigation"></div><div role=" BANNER"></div><div role=" "></div>)",
       {{"/a11y/distinctRoles", R"(["navigation","banner"])"}}},
      {"click handlers without a role",
       R"(<div onclick="f(1);"></div><div onclick="f(1);" tabindex="0"></div>)"
       R"(<span onclick="f(1);" onkeydown="g(1);"></span><a onclick="f(1);">x</a><a href="#" onclick="f(1);">y</a>)"
       R"(<button onclick="f(1);">b</button><div onclick="f(1);" role="button">z</div><summary onclick="f(1);">s</summary>)",
       {{"/a11y/clickHandlerWithoutRole", "2"}}},
  });
}

// A category comes from the href or the trimmed text: /privacy-policy by href, the two Arabic
// texts by text, /CONTACT by href in upper case, and About in none. A sample is the link text, or
// the href when the text is empty. An address element counts as contact, and categories not found
// are false with no samples.
TEST(PageFactsCompliance, LegalLinksAndAddress) {
  run({
      {"categories by href and text",
       R"(<a href="/privacy-policy">Privacy</a><a href="/x">  الشروط والأحكام  </a>)"
       R"(<a href="/c">ملفات الارتباط</a><a href="/CONTACT"></a><a href="/about">About</a>)",
       {{"/compliance/privacyPolicyFound", "true"},
        {"/compliance/termsFound", "true"},
        {"/compliance/cookiePolicyFound", "true"},
        {"/compliance/contactPageFound", "true"},
        {"/compliance/legalLinkSamples",
         R"(["Privacy","الشروط والأحكام","ملفات الارتباط","/CONTACT"])"}}},
      {"an address element is a contact",
       "<address>Street 1</address>",
       {{"/compliance/contactPageFound", "true"}, {"/compliance/privacyPolicyFound", "false"}}},
      {"nothing found is false, not null",
       "<a href=/x>x</a>",
       {{"/compliance/termsFound", "false"}, {"/compliance/legalLinkSamples", "[]"}}},
  });
}

// Only inline CSS is read, so stylesheet links alone give inline-only coverage and a cannot-judge
// verdict. Render-blocking sheets are head stylesheet links without print media; rel=Stylesheet,
// like rel=Canonical, is not counted, nor is the body link. The print rule counts as a media
// query, but only the parenthesised max-width is listed as a feature.
TEST(PageFactsStyle, CoverageBlockingAndResponsiveSignals) {
  run({
      {"no css at all",
       "<p>x",
       {{"/style/coverage", R"("none")"},
        {"/style/renderBlocking", "0"},
        {"/style/mediaQueryCount", "0"},
        {"/style/responsive/verdict", R"("cannot-judge")"},
        {"/style/responsive/cssCoverage", R"("none")"}}},
      {"external sheets only: inline-only coverage, never not-responsive",
       R"(<head><link rel="stylesheet" href="/a.css"><link rel="stylesheet" href="/p.css" media="print">)"
       R"(<link rel="Stylesheet" href="/c.css"></head><body><link rel="stylesheet" href="/b.css">)",
       {{"/style/coverage", R"("inline-only")"},
        {"/style/renderBlocking", "1"},
        {"/style/renderBlockingSamples", R"(["/a.css"])"},
        {"/style/responsive/verdict", R"("cannot-judge")"}}},
      {"inline media queries",
       "<style>@media (max-width: 600px) { a { display: flex } }</style><style>@media "
       "print{}</style>",
       {{"/style/mediaQueryCount", "2"},
        {"/style/flexDeclarationCount", "1"},
        {"/style/responsive/hasMediaQuery", "true"},
        {"/style/responsive/mediaFeatures", R"(["max-width"])"},
        {"/style/responsive/verdict", R"("responsive")"}}},
      {"fluid units and flex together",
       "<style>.a{width:50%;display:flex}</style>",
       {{"/style/responsive/hasFluidUnit", "true"},
        {"/style/responsive/hasFlexOrGrid", "true"},
        {"/style/responsive/verdict", R"("responsive")"}}},
      {"responsive images",
       R"(<meta name="viewport" content="width=device-width"><img srcset="a.jpg 1x">)",
       {{"/style/responsive/hasSrcsetOrPicture", "true"},
        {"/style/responsive/hasViewportMeta", "true"},
        {"/style/responsive/viewportContent", R"("width=device-width")"},
        {"/style/responsive/verdict", R"("responsive")"}}},
      {"a picture element",
       "<picture><img src=a.jpg></picture>",
       {{"/style/responsive/hasSrcsetOrPicture", "true"}}},
      {"container queries",
       "<style>@container (min-width: 1px) {}</style>",
       {{"/style/responsive/hasContainerQuery", "true"},
        {"/style/responsive/verdict", R"("responsive")"}}},
  });
}

// With no HTML the record keeps its full shape: counts are null, collections empty, byKind zero,
// coverage unavailable and responsive null.
TEST(PageFactsEmptyForm, NoHtmlGivesTheEmptyForm) {
  DomFacts facts = extractPageFacts(std::nullopt, testing::options());
  Json j = toJson(facts);
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["parseError"]["en"],
            "No HTML text reached the analyzer from the probe — there is nothing to parse");
  EXPECT_EQ(j["parseError"]["ar"], "لم يصل نصّ HTML من السبر — فلا شيء يُحلَّل");
  EXPECT_EQ(j["analyzedBytes"], nullptr);
  EXPECT_EQ(j["head"]["titleTagCount"], nullptr);
  EXPECT_EQ(j["social"]["og"], Json::object());
  EXPECT_EQ(j["social"]["jsonLdParseErrors"], nullptr);
  EXPECT_EQ(j["structure"]["headingCounts"], Json::array());
  EXPECT_EQ(j["links"]["total"], nullptr);
  EXPECT_EQ(j["links"]["byKind"]["internal"], 0);
  EXPECT_EQ(j["mixed"]["pageIsHttps"], nullptr);
  EXPECT_EQ(j["text"]["soft404IndicatorsFound"], Json::array());
  EXPECT_EQ(j["a11y"]["skipLink"], nullptr);
  EXPECT_EQ(j["compliance"]["contactPageFound"], nullptr);
  EXPECT_EQ(j["style"]["coverage"], "unavailable");
  EXPECT_EQ(j["style"]["responsive"], nullptr);

  // truncated comes from the options, so it is reported whether or not there was HTML.
  PageFactsOptions crawled = testing::options();
  crawled.truncated = true;
  EXPECT_TRUE(extractPageFacts(std::nullopt, crawled).truncated);
  EXPECT_TRUE(extractPageFacts("<p>x", crawled).truncated);
}

// The expected lists are not alphabetical, so this holds only because Json keeps members in the
// order toJson inserts them.
TEST(PageFactsRecord, MembersFollowThePublishedOrder) {
  Json j = factsJson("<p>x");
  auto keys = [](const Json& o) {
    std::vector<std::string> out;
    for (auto it = o.begin(); it != o.end(); ++it)
      out.push_back(it.key());
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(keys(j), (V{"ok", "parseError", "analyzedBytes", "truncated", "head", "social",
                        "structure", "images", "style", "links", "scripts", "mixed", "text", "a11y",
                        "compliance", "markupBounds"}));
  EXPECT_EQ(keys(j["head"]),
            (V{"title", "titleLength", "titleTagCount", "metaDescription", "metaDescriptionLength",
               "metaRobots", "canonicalHref", "canonicalCount", "lang", "dir", "viewportContent"}));
  EXPECT_EQ(keys(j["text"]),
            (V{"wordCount", "arabicWordCount", "latinWordCount", "sentenceCount",
               "avgSentenceLengthWords", "longestSentenceWords", "dominantLanguage",
               "copyrightYear", "soft404IndicatorsFound", "excerpt"}));
  EXPECT_EQ(keys(j["links"]["byKind"]),
            (V{"internal", "external", "fragment", "mailto", "tel", "javascript", "empty"}));
  EXPECT_EQ(
      keys(j["style"]["responsive"]),
      (V{"hasMediaQuery", "hasContainerQuery", "mediaFeatures", "hasFluidUnit", "hasFlexOrGrid",
         "hasSrcsetOrPicture", "hasViewportMeta", "viewportContent", "cssCoverage", "verdict"}));
}

TEST(PageFactsInput, InvalidUtf8AndNulBytesAreRead) {
  std::string html = "<title>a\xff\xfe b</title><p>caf\xc3 x\0y</p>";
  // The length is passed so the leading NUL is kept; a constructor from a plain char pointer would
  // stop there.
  html.append(std::string("\0<p>z\x80", 7));
  DomFacts facts = extractPageFacts(html, testing::options());
  ASSERT_TRUE(facts.ok);
  // The bytes FF and FE each become one U+FFFD, three bytes in UTF-8.
  EXPECT_EQ(facts.head.title, "a\xEF\xBF\xBD\xEF\xBF\xBD b");
  // analyzedBytes counts the sanitised text, which grows by two bytes for each replaced byte.
  EXPECT_EQ(facts.analyzedBytes, static_cast<std::int64_t>(sanitizeUtf8(html).size()));
  // nlohmann's dump throws on invalid UTF-8 by default, so this shows no raw byte reached the
  // record.
  EXPECT_NO_THROW(dumpJson(toJson(facts)));
}

}  // namespace
}  // namespace qaymora::engine

namespace qaymora::engine {
namespace {

TEST(PageFactsLinks, KindsHostKeysAndResolvedInternalLinks) {
  const std::string page = "https://www.Example.com/blog/post?x=1#top";
  // mailto, TEL and JavaScript match after trimming and without case, and a blank href and a
  // missing one are both empty, so the kinds add up to 15. Without a page URL one absolute link
  // nulls the group's counts; relative links alone are counted but not resolved, and a page URL
  // that does not normalise acts like none.
  run({
      {"every kind",
       R"(<a href="/a">A</a><a href="b.html#s">B</a><a href="https://example.com/c">C</a>)"
       R"(<a href="http://WWW.example.com/d#frag">D</a><a href="//example.com/e">E</a>)"
       R"(<a href="https://other.example/">O</a><a href="//cdn.example/x">X</a><a href="ftp://example.com/f">F</a>)"
       R"(<a href="#top">T</a><a href=" mailto:a@b.c ">M</a><a href="TEL:+1">P</a>)"
       R"(<a href="JavaScript:alert(1);">J</a><a href="  ">E1</a><a>E2</a><a href="https://exa mple.com/">Bad</a>)",
       {{"/links/total", "15"},
        {"/links/byKind",
         R"({"internal":5,"external":4,"fragment":1,"mailto":1,"tel":1,"javascript":1,"empty":2})"},
        {"/links/internalSamples",
         R"(["/a","b.html#s","https://example.com/c","http://WWW.example.com/d#frag","//example.com/e"])"},
        {"/links/externalSamples",
         R"(["https://other.example/","//cdn.example/x","ftp://example.com/f","https://exa mple.com/"])"},
        {"/links/internalHrefs",
         R"(["https://www.example.com/a","https://www.example.com/blog/b.html","https://example.com/c","http://www.example.com/d","https://example.com/e"])"}},
       page},
      {"resolved internal links are distinct, without fragments, at most 200",
       [] {
         // Each of 300 paths is linked twice with different fragments: 600 links, 300 distinct
         // addresses, the first 200 kept; at() gives a missing-marker string for an index past the
         // end.
         std::string html;
         for (int i = 0; i < 300; ++i)
           html += "<a href=\"/p/" + std::to_string(i) + "#a\">x</a><a href=\"/p/" +
                   std::to_string(i) + "#b\">y</a>";
         return html;
       }(),
       {{"/links/total", "600"},
        {"/links/internalHrefs/0", R"("https://site.example/p/0")"},
        {"/links/internalHrefs/199", R"("https://site.example/p/199")"},
        {"/links/internalHrefs/200", R"("<missing /links/internalHrefs/200>")"}},
       "https://site.example/"},
      {"no page URL: one absolute link makes the group unavailable",
       R"(<a href="/rel">r</a><a href="https://example.com/">abs</a><a href="#">Read more</a>)",
       {{"/links/total", "null"},
        {"/links/byKind/internal", "0"},
        {"/links/internalSamples", "[]"},
        {"/links/internalHrefs", "[]"},
        {"/links/nonDescriptiveTextCount", "null"},
        {"/links/nonDescriptiveSamples", "[]"}}},
      {"no page URL, relative links only: counted, not resolved",
       R"(<a href="/rel">Read more</a><a href="mailto:x@y.z">m</a>)",
       {{"/links/total", "2"},
        {"/links/byKind/internal", "1"},
        {"/links/internalHrefs", "[]"},
        {"/links/nonDescriptiveTextCount", "1"},
        {"/links/nonDescriptiveSamples", R"(["Read more"])"}}},
      {"a page URL that does not normalise has no host key",
       R"(<a href="https://example.com/">abs</a>)",
       {{"/links/total", "null"}},
       "not a url"},
  });
}

TEST(PageFactsScripts, CrossOriginAgainstThePageHostKey) {
  run({
      {"cross-origin scripts and their integrity",
       R"(<script src="https://cdn.example/a.js" integrity="sha384-x"></script>)"
       R"(<script src="//cdn.example/b.js" integrity=" "></script>)"
       R"(<script src="https://www.example.com/c.js"></script><script src="/d.js"></script>)"
       R"(<script src="data:text/javascript,1"></script>)",
       {{"/scripts/external", "5"},
        {"/scripts/externalCrossOrigin", "2"},
        {"/scripts/withIntegrity", "1"}},
       "https://example.com/"},
  });
}

// On an https page, resource references with an http scheme in any case are insecure: two scripts,
// the stylesheet, the icon link, the 1x srcset entry, the trimmed iframe src and the picture and
// video sources make 8. Canonical, alternate prev and the anchor are not resources. The two
// protocol-relative references are the rel-less link and the 2x entry; samples stop at five in
// document order.
TEST(PageFactsMixedContent, InsecureReferencesOnAnHttpsPage) {
  const std::string html =
      R"(<script src="http://cdn.example/a.js"></script><script src="HTTP://x.example/b.js"></script>)"
      R"(<link rel="stylesheet" href="http://x.example/s.css"><link rel="canonical" href="http://x.example/">)"
      R"(<link rel="alternate prev" href="http://x.example/alt"><link rel="alternate icon" href="http://x.example/i.ico">)"
      R"(<link href="//x.example/norel.css"><img src="https://ok.example/a.png" srcset="http://x.example/1x.png 1x, //x.example/2x.png 2x">)"
      R"(<iframe src=" http://x.example/frame "></iframe><picture><source srcset="http://x.example/p.webp"></picture>)"
      R"(<video><source src="http://x.example/v.mp4"></video><img src="  "><a href="http://x.example/">not a resource</a>)";
  // On an http page the insecure counts are null, and with no page URL even pageIsHttps is null.
  run({
      {"https page",
       html,
       {{"/mixed/pageIsHttps", "true"},
        {"/mixed/insecureResourceCount", "8"},
        {"/mixed/insecureScriptCount", "2"},
        {"/mixed/insecureSamples",
         R"(["http://cdn.example/a.js","HTTP://x.example/b.js","http://x.example/s.css","http://x.example/i.ico","http://x.example/1x.png"])"},
        {"/mixed/protocolRelativeCount", "2"}},
       "https://site.example/"},
      {"http page",
       html,
       {{"/mixed/pageIsHttps", "false"},
        {"/mixed/insecureResourceCount", "null"},
        {"/mixed/insecureSamples", "[]"},
        {"/mixed/protocolRelativeCount", "null"}},
       "http://site.example/"},
      {"no page URL",
       html,
       {{"/mixed/pageIsHttps", "null"}, {"/mixed/insecureScriptCount", "null"}}},
  });
}

}  // namespace
}  // namespace qaymora::engine
