// Hostile markup: whatever arrives, the tree stays shallow, the memory bounded and the facts say
// what was changed. No timing is asserted here (bench/page_facts.cpp measures speed).
#include <gtest/gtest.h>
#include <gumbo.h>

#include <random>

#include "engine/html_bounds.hpp"
#include "engine/html_document.hpp"
#include "engine/page_facts.hpp"
#include "fixtures.hpp"

namespace qaymora::engine {
namespace {

constexpr int kMaxDepth = 128;
// Elements the tree builder opens on its own (implied tbody/tr, reopened formatting elements)
// may go a little past the bound.
constexpr int kSlack = 40;
// In the tree itself an element the builder takes off the stack mid-way (</form>, misnested
// formatting) leaves its children one level deeper than the stack was.
constexpr int kTreeBound = 2 * kMaxDepth + kSlack;

// Walks the tree with an explicit stack rather than recursion, so a tree the bounds failed to keep
// shallow, tens of thousands of levels deep, is measured without exhausting the call stack. The
// document is depth 0 and each child one deeper; only document, element and template nodes are
// opened, so text and comment nodes count as leaves.
int treeDepth(const GumboNode* document) {
  int deepest = 0;
  std::vector<std::pair<const GumboNode*, int>> stack{{document, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) children = &node->v.document.children;
    // Template nodes share the element layout, so their children are walked the same way.
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
      children = &node->v.element.children;
    }
    if (!children) continue;
    for (unsigned i = 0; i < children->length; ++i) {
      stack.push_back({static_cast<const GumboNode*>(children->data[i]), depth + 1});
    }
  }
  return deepest;
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  // Reserving the full size up front avoids regrowing the buffer for the 100000-fold repeats
  // below.
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i)
    out.append(piece);
  return out;
}

struct Parsed {
  html::ParseOutcome outcome;
  // Stays 0 when the parse failed and there is no tree to measure.
  int depth = 0;
};

Parsed parseAndMeasure(const std::string& markup) {
  Parsed p{html::parse(markup)};
  if (p.outcome.document) p.depth = treeDepth(p.outcome.document->document());
  return p;
}

TEST(MarkupBounds, OrdinaryMarkupPassesUntouched) {
  const std::string pages[] = {
      "<ul>" + repeat("<li>item <a href=/x>link</a>", 2000) + "</ul>",
      repeat("<p>paragraph <b>bold</b> <i>it</i>", 2000),
      "<table>" + repeat("<tr><td>a<td>b<th>c", 1000) + "</table>",
      "<select>" + repeat("<option>o", 1000) + "</select>",
      "<dl>" + repeat("<dt>t<dd>d", 1000) + "</dl>",
      "<svg>" + repeat("<path d='M0 0'/><g><circle r=1 /></g>", 3000) + "</svg>",
      repeat("<div>", 40) + "x" + repeat("</div>", 40) + repeat("<br><img src=a.png><hr>", 500),
      repeat("<font color=red>f</font><span><em>e</em></span>", 1000),
      repeat("<script>if (a<b) document.write('<div><div><div>')</script>", 500),
      repeat("<!-- <div><div> --><textarea><div><div></textarea><title><b><b></title>", 500),
      "<math>" + repeat("<mi>x</mi><mo>+</mo>", 1000) + "</math>",
  };
  for (const auto& page : pages) {
    html::BoundedMarkup b = html::boundMarkup(page);
    // rewritten stays empty when boundMarkup passes the input through as it came; the script,
    // comment, textarea and title pages hold tag-like text that must not count as nesting.
    EXPECT_FALSE(b.rewritten.has_value()) << page.substr(0, 60);
    EXPECT_EQ(b.report.flattenedElements, 0) << page.substr(0, 60);
    EXPECT_EQ(b.report.droppedFormattingTags, 0) << page.substr(0, 60);
    // The deepest page nests 40 divs, so 60 leaves room for the enclosing elements and little
    // more.
    EXPECT_LT(b.report.deepestModelDepth, 60) << page.substr(0, 60);
  }
}

TEST(MarkupBounds, HostilePagesStayShallow) {
  struct Case {
    std::string name;
    std::string markup;
    bool rewritten = true;  // the bounds had to act
  };
  // Each pattern is repeated tens of thousands of times, far past kMaxDepth, and must still end at
  // most kMaxDepth + kSlack = 168 levels deep.
  const Case cases[] = {
      {"unclosed div", repeat("<div>", 100000)},
      {"unclosed span with text", repeat("<span>x", 100000)},
      {"unclosed b", repeat("<b>", 100000)},
      {"formatting with distinct attributes", repeat("<b class=a>", 30000) + "text"},
      {"reopened formatting", repeat("<p><b><i><u>x</p>", 30000)},
      {"nested tables", repeat("<table><tr><td>", 30000)},
      {"misnested formatting", repeat("<b><div></b>", 50000)},
      {"links around blocks", repeat("<a href=/x><div>", 50000)},
      {"unknown elements", repeat("<foo><bar></foo>", 50000)},
      {"svg groups", "<svg>" + repeat("<g>", 100000)},
      {"objects", repeat("<object><div>", 50000)},
      {"lists", repeat("<ul><li>", 50000)},
      {"selects", repeat("<div><select><option>", 30000)},
      {"templates", repeat("<template><div>", 30000)},
      {"buttons and forms", repeat("<form><button><div>", 30000), false},
  };
  for (const auto& c : cases) {
    Parsed p = parseAndMeasure(c.markup);
    // The failure text is streamed only when the assertion fails, which is when document is null.
    ASSERT_TRUE(p.outcome.document) << c.name << ": " << p.outcome.failure->en;
    EXPECT_LE(p.depth, kMaxDepth + kSlack) << c.name;
    const auto& bounds = p.outcome.document->bounds();
    // The buttons-and-forms case must stay shallow with both counters at 0, so the bounds did not
    // act on it; every other case must have flattened or dropped something.
    EXPECT_EQ(bounds.flattenedElements + bounds.droppedFormattingTags > 0, c.rewritten) << c.name;
  }
}

// Random tag soup: however the tree builder closes, reopens and moves elements, the bounded
// markup keeps its tree shallow.
TEST(MarkupBounds, RandomTagSoupStaysShallow) {
  const std::vector<std::string> tokens = {"<div>",
                                           "</div>",
                                           "<p>",
                                           "</p>",
                                           "<li>",
                                           "<ul>",
                                           "</ul>",
                                           "<table>",
                                           "</table>",
                                           "<tr>",
                                           "<td>",
                                           "</td>",
                                           "<th>",
                                           "<b>",
                                           "</b>",
                                           "<i>",
                                           "</i>",
                                           "<a href=x>",
                                           "</a>",
                                           "<span>",
                                           "</span>",
                                           "<svg>",
                                           "</svg>",
                                           "<g>",
                                           "<path/>",
                                           "<foreignObject>",
                                           "<select>",
                                           "<option>",
                                           "</select>",
                                           "<form>",
                                           "</form>",
                                           "<button>",
                                           "<h1>",
                                           "</h1>",
                                           "<foo>",
                                           "</bar>",
                                           "<template>",
                                           "</template>",
                                           "<object>",
                                           "</object>",
                                           "<nobr>",
                                           "<font size=1>",
                                           "<math>",
                                           "<mi>",
                                           "<caption>",
                                           "<colgroup>",
                                           "<dd>",
                                           "<dt>",
                                           "<em class=x>",
                                           "text",
                                           "<textarea>t</textarea>",
                                           "<br>",
                                           "</br>",
                                           "<frameset>",
                                           "<body>",
                                           "<li><p>",
                                           "<marquee>",
                                           "<ruby><rt>",
                                           "<code>",
                                           "<strong>",
                                           "<s>",
                                           "<u>"};
  // The fixed seed makes the 60 documents of 20000 tokens the same on every run, so a failure
  // reproduces.
  std::mt19937 rng(20250613);
  std::uniform_int_distribution<std::size_t> pick(0, tokens.size() - 1);
  int worst = 0, faults = 0;
  for (int doc = 0; doc < 60; ++doc) {
    std::string markup;
    for (int i = 0; i < 20000; ++i)
      markup += tokens[pick(rng)];
    Parsed p = parseAndMeasure(markup);
    if (!p.outcome.document) {
      // Some soup trips the parser's own consistency checks; that ends this parse only.
      EXPECT_EQ(p.outcome.failure->en,
                "the HTML parser stopped on an internal inconsistency while reading this markup");
      ++faults;
      continue;
    }
    worst = std::max(worst, p.depth);
  }
  // This check uses kTreeBound (296), not the 168 used above, because random soup exercises the
  // mid-way removals that let the tree outgrow the stack.
  EXPECT_LE(worst, kTreeBound);
  // Failed parses are tolerated, but fewer than half of the 60 documents may fail.
  EXPECT_LT(faults, 30);
}

TEST(MarkupBounds, AParserAssertionEndsOnlyThatParse) {
  // This short markup is enough to trip the parser's internal check.
  DomFacts broken = extractPageFacts("<table><math><select><mi><select><th>", testing::options());
  EXPECT_FALSE(broken.ok);
  // extractPageFacts puts its own sentence in front of the parser's failure text.
  EXPECT_EQ(broken.parseError->en,
            "The document could not be parsed: the HTML parser stopped on an internal "
            "inconsistency while reading this markup");
  // The application goes on, and so does the parser.
  DomFacts next = extractPageFacts("<title>Fine</title>", testing::options());
  EXPECT_TRUE(next.ok);
  EXPECT_EQ(next.head.title, "Fine");
}

TEST(MarkupBounds, AttributesBeyondTheBoundAreDropped) {
  std::string tag = "<div";
  for (int i = 0; i < 1000000; ++i)
    tag += " a" + std::to_string(i);
  tag += " id=last>text</div><img src=a.png alt=x>";
  DomFacts facts = extractPageFacts(tag, testing::options());
  ASSERT_TRUE(facts.ok);
  // A million numbered attributes minus the 256 kept is 999744; with id=last, the 1000001st, it is
  // 999745.
  EXPECT_EQ(facts.markupBounds.droppedAttributes, 1000000 - 256 + 1);  // id=last went too
  // The img after the oversized tag is still read, and text is the page's only word.
  EXPECT_EQ(facts.images.total, 1);
  EXPECT_EQ(facts.text.wordCount, 1);
}

TEST(MarkupBounds, FlattenedPagesKeepTheirElements) {
  // Every div stays open, so each group nests one level deeper than the last; links and images
  // must still be counted after the bound flattens them.
  const std::string page = repeat("<div><a href=\"/p\">Read more</a> <img src=a.webp>", 60000);
  DomFacts facts = extractPageFacts(page, testing::options());
  ASSERT_TRUE(facts.ok);
  EXPECT_EQ(facts.links.total, 60000);
  // Read more counts as non-descriptive for all 60000 links, and its 2 words times 60000 give the
  // 120000 words below; .webp counts as a modern format.
  EXPECT_EQ(facts.links.nonDescriptiveTextCount, 60000);
  EXPECT_EQ(facts.images.modernFormatCount, 60000);
  EXPECT_EQ(facts.markupBounds.maxDepth, kMaxDepth);
  // Depth past kMaxDepth is flattened, so nearly all 60000 divs are reported.
  EXPECT_GT(facts.markupBounds.flattenedElements, 59000);
  EXPECT_EQ(facts.text.wordCount, 120000);
}

TEST(MarkupBounds, OneHugeTextNode) {
  // 8u << 20 is 8 MiB of one letter with no spaces, so the whole run is a single word.
  std::string page = "<p>" + std::string(8u << 20, 'x');
  DomFacts facts = extractPageFacts(page, testing::options());
  ASSERT_TRUE(facts.ok);
  EXPECT_EQ(facts.text.wordCount, 1);
  EXPECT_EQ(facts.text.excerpt->size(), 300u);
  // analyzedBytes is the whole input, 3 + 8388608 bytes; cutting the run while parsing does not
  // shrink it.
  EXPECT_EQ(facts.analyzedBytes, static_cast<std::int64_t>(page.size()));
}

TEST(MarkupBounds, BeyondTheMemoryBoundTheReasonIsStated) {
  html::ParseLimits limits;
  // A 1 MiB base plus one byte per input byte; the page is 50000 times 19 bytes.
  limits.memoryBase = 1 << 20;
  limits.memoryPerInputByte = 1;
  auto outcome = html::parse(repeat("<p><a href=/x>y</a>", 50000), limits);
  ASSERT_FALSE(outcome.document);
  EXPECT_NE(outcome.failure->en.find("building its tree needs more than 1 MiB of memory"),
            std::string::npos)
      << outcome.failure->en;
  // The Arabic message is checked for its unit word the same way.
  EXPECT_NE(outcome.failure->ar.find("ميغابايت"), std::string::npos);
}

TEST(MarkupBounds, BeyondTheTimeBoundTheReasonIsStated) {
  html::ParseLimits limits;
  // Every parse exceeds a limit of 0 ms, so the outcome fails whatever the machine's speed.
  limits.timeLimit = std::chrono::milliseconds(0);
  auto outcome = html::parse(repeat("<p>x", 5000), limits);
  ASSERT_FALSE(outcome.document);
  EXPECT_EQ(outcome.failure->en,
            "building its tree took longer than 0 ms, the bound set for one document");
}

// The last resort holds even when the depth bound is out of the way: long text is cut so the
// parser keeps allocating, and every allocation may stop a parse that ran out of time.
TEST(MarkupBounds, TheTimeBoundHoldsWithoutTheDepthBound) {
  html::ParseLimits limits;
  // 1 << 30 is far past the 60000 divs this page opens, so the depth bound never acts and only the
  // time bound can stop the parse.
  limits.bounds.maxDepth = 1 << 30;
  limits.timeLimit = std::chrono::milliseconds(300);
  // 6 MiB of text inside the deep tree keeps the parser busy after the last div.
  std::string page = repeat("<div>", 60000) + "<b>" + std::string(6u << 20, 'x');
  auto outcome = html::parse(page, limits);
  ASSERT_FALSE(outcome.document);
  EXPECT_EQ(outcome.failure->en,
            "building its tree took longer than 300 ms, the bound set for one document");
}

TEST(MarkupBounds, LongTextRunsAreCutWithoutChangingTheText) {
  std::string words;
  for (int i = 0; i < 20000; ++i)
    words += "w&amp;" + std::to_string(i) + " é ";
  DomFacts facts = extractPageFacts("<p>" + words + "</p>", testing::options());
  ASSERT_TRUE(facts.ok);
  EXPECT_GT(facts.markupBounds.splitTextRuns, 5);
  EXPECT_EQ(facts.text.wordCount, 40000);
  // w&0 é plus a space is 7 bytes because é takes 2 in UTF-8; two rounds make 14 and w&2 with its
  // space makes 18. Cutting a run must split neither the entity nor the two-byte letter.
  EXPECT_EQ(facts.text.excerpt->substr(0, 18), "w&0 é w&1 é w&2 ");
}

TEST(MarkupBounds, FailedParseGivesTheEmptyFormWithTheMessage) {
  // A reopening bomb: each paragraph reopens every unclosed formatting element.
  std::string bomb = "<p>";
  for (int i = 0; i < 24; ++i)
    bomb += "<b class=c" + std::to_string(i) + ">";
  // Each of the 400000 later paragraphs reopens all 24, about 9.6 million elements, so the memory
  // bound stops the parse.
  bomb += "</p>" + repeat("<p>x</p>", 400000);
  DomFacts facts = extractPageFacts(bomb, testing::options());
  ASSERT_FALSE(facts.ok);
  // rfind(prefix, 0) == 0 checks that the message starts with the prefix; the figure after it is
  // not checked.
  EXPECT_EQ(facts.parseError->en.rfind("The document could not be parsed: building its tree needs "
                                       "more than ",
                                       0),
            0u)
      << facts.parseError->en;
  EXPECT_EQ(facts.parseError->ar.rfind("تعذّر تحليل المستند: بناء شجرته يحتاج أكثر من ", 0), 0u);
  // A failed parse yields the same empty form as missing HTML: style unavailable and no analyzed
  // byte count.
  EXPECT_EQ(facts.style.coverage, "unavailable");
  EXPECT_EQ(facts.analyzedBytes, std::nullopt);
}

}  // namespace
}  // namespace qaymora::engine
