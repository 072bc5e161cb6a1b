// <noscript> as visitors with scripting on meet it: its content is text, not elements, and its
// text stays out of the visible-text figures.
#include <gtest/gtest.h>

#include <string>

#include "engine/html_bounds.hpp"
#include "engine/page_facts.hpp"
#include "fixtures.hpp"

namespace qaymora::engine {
namespace {

TEST(PageFactsNoscript, ContentIsTextForEveryElementFact) {
  const std::string html =
      "<html><head><title>T</title>"
      // A tracking pixel: with scripting off it would end the head here.
      "<noscript><img src=\"/pixel.gif\"></noscript>"
      "<script src=\"/app.js\"></script>"
      "<meta name=\"description\" content=\"d\">"
      "</head><body>"
      "<noscript><iframe src=\"/map\"></iframe><a href=\"/nojs\">x</a><h2>Enable</h2>"
      "<input type=text>please enable scripts</noscript>"
      "<NoScript><img src=\"/a.png\"></NOSCRIPT>"
      "<h1>Title</h1><p>two words</p></body></html>";
  DomFacts f = extractPageFacts(html, testing::options("https://example.com/"));
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.structure.iframeTotal, 0);
  EXPECT_EQ(f.links.total, 0);
  EXPECT_EQ(f.images.total, 0);
  EXPECT_EQ(f.structure.inputCount, 0);
  EXPECT_EQ(f.structure.headingSequence, (std::vector<int>{1}));
  // The head went on past the noscript: the script is in it, so it blocks rendering.
  EXPECT_EQ(f.scripts.renderBlocking, 1);
  EXPECT_EQ(f.head.metaDescription, "d");
  EXPECT_EQ(f.text.wordCount, 3);  // "Title two words"
}

TEST(PageFactsNoscript, UnclosedNoscriptRunsToTheEnd) {
  DomFacts f = extractPageFacts("<body><p>one</p><noscript><a href=/x>two</a><p>three",
                                testing::options("https://example.com/"));
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.links.total, 0);
  EXPECT_EQ(f.text.wordCount, 1);
}

TEST(HtmlBoundsNoscript, RenamedInPlaceAndReported) {
  const std::string html = "<p>a</p><noscript><b>x</b></noscript><p>b</p><noscript>y";
  html::BoundedMarkup bounded = html::boundMarkup(html);
  ASSERT_TRUE(bounded.rewritten);
  EXPECT_EQ(*bounded.rewritten, "<p>a</p><noframes><b>x</b></noframes><p>b</p><noframes>y");
  EXPECT_EQ(bounded.report.noscriptOffsets, (std::vector<std::size_t>{8, 45}));
  // A page without one is left as it is; in SVG a noscript is an element of the SVG, and a select
  // drops the tag while its options stay options: neither is read as text.
  EXPECT_FALSE(html::boundMarkup("<p>no scripts here</p>").rewritten);
  EXPECT_FALSE(html::boundMarkup("<svg><noscript><a>x</a></noscript></svg>").rewritten);
  EXPECT_FALSE(html::boundMarkup("<select><noscript><option>a</noscript></select>").rewritten);
}

}  // namespace
}  // namespace qaymora::engine
