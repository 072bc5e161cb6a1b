// The two inline Markdown forms of engine texts, rendered as HTML, as plain text and as a Markdown
// in which nothing else is active.
#include "report/inline_markdown.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/text.hpp"

namespace qaymora::report {
namespace {

struct InlineCase {
  std::string text;
  std::string html;
  std::string plain;
  std::string strict;
};

TEST(InlineMarkdown, StrongAndCodeSpansInEveryForm) {
  const InlineCase cases[] = {
      {"plain words", "plain words", "plain words", "plain words"},
      {"common guidance, **not a rule published by Google**, disclosed",
       "common guidance, <strong>not a rule published by Google</strong>, disclosed",
       "common guidance, not a rule published by Google, disclosed",
       "common guidance, **not a rule published by Google**, disclosed"},
      {"add `rel=\"noopener\"` to links", "add <code>rel=&quot;noopener&quot;</code> to links",
       "add rel=\"noopener\" to links", "add `rel=\"noopener\"` to links"},
      // A longer fence holds a backtick; one space of padding inside each fence is dropped.
      {"the key `` a`b `` here", "the key <code>a`b</code> here", "the key a`b here",
       "the key ``a`b`` here"},
      // A code span inside strong text, and escaping before either form.
      {"**use `<b>` & go**", "<strong>use <code>&lt;b&gt;</code> &amp; go</strong>", "use <b> & go",
       "**use `<b>` \\& go**"},
      // Unmatched markers stay as written.
      {"2 ** 3 and a lone ` tick", "2 ** 3 and a lone ` tick", "2 ** 3 and a lone ` tick",
       "2 \\*\\* 3 and a lone \\` tick"},
      {"**", "**", "**", "\\*\\*"},
      // Asterisks inside a code span are not strong.
      {"`**x**` then", "<code>**x**</code> then", "**x** then", "`**x**` then"},
      {"مرحباً **بالعالم**", "مرحباً <strong>بالعالم</strong>", "مرحباً بالعالم", "مرحباً **بالعالم**"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(inlineMarkdownHtml(c.text), c.html);
    EXPECT_EQ(inlineMarkdownPlain(c.text), c.plain);
    EXPECT_EQ(inlineMarkdownStrict(c.text), c.strict);
  }
}

TEST(InlineMarkdown, StrictMarkdownLeavesNoOtherMarkupActive) {
  const InlineCase cases[] = {
      {"see [here](javascript:alert(1)) ![i](x.png)", "", "",
       "see \\[here\\](javascript:alert(1)) !\\[i\\](x.png)"},
      {"<script>alert(1)</script> &amp; _em_ ~~del~~", "", "",
       "\\<script\\>alert(1)\\</script\\> \\&amp; \\_em\\_ \\~\\~del\\~\\~"},
      {"# not a heading", "", "", "\\# not a heading"},
      {"- not an item", "", "", "\\- not an item"},
      {"404. not a list", "", "", "404\\. not a list"},
      {"> not a quote", "", "", "\\> not a quote"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inlineMarkdownStrict(c.text), c.strict) << c.text;
  }
}

TEST(InlineMarkdown, ADocumentShowsTheTagsAnEngineTextNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"The language attribute is missing or empty on <html>",
       "The language attribute is missing or empty on `<html>`"},
      {"a <table> with neither <th> nor <caption>",
       "a `<table>` with neither `<th>` nor `<caption>`"},
      {"**an <img> element**", "**an `<img>` element**"},
      {"<a href=\"x\">, </p> and <!-- c -->", "`<a href=\"x\">`, `</p>` and `<!-- c -->`"},
      {"already `<b>` and 1 < 2 > 0", "already `<b>` and 1 < 2 > 0"},
      {"a lone <tag", "a lone <tag"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(inlineMarkdownDocument(text), expected) << text;
}

TEST(InlineMarkdown, EngineEvidenceTextsAreToldFromSiteValues) {
  const std::pair<const char*, bool> cases[] = {
      {"لا `user-scalable=no`، ولا `maximum-scale` | No `user-scalable=no`, no `maximum-scale`",
       true},
      {"رابط `tel:` (1) | `tel:` link (1) · وسم `<a>` | `<a>` tag", true},
      // Site values: no second language, a code span quoted once, or no code span at all.
      {"No `user-scalable=no` | no `maximum-scale`", false},
      {"متجر `x` | Shop", false},
      {"(غير مرسلة | not sent)", false},
      {"`a` `a` عربي", false},
      {"**bold** `tick`", false},
  };
  for (const auto& [text, engine] : cases) {
    EXPECT_EQ(isEngineEvidenceText(text), engine) << text;
  }
  EXPECT_EQ(inlineCodeHtml("**a** `<b>`"), "**a** <code>&lt;b&gt;</code>");
}

TEST(MarkdownCodeSpan, FencedByOneMoreBacktickThanTheLongestRun) {
  EXPECT_EQ(markdownCodeSpan("text/html<script>"), "`text/html<script>`");
  EXPECT_EQ(markdownCodeSpan("a`b"), "``a`b``");
  EXPECT_EQ(markdownCodeSpan("``x"), "``` ``x ```");
  // What the renderers read back is the text itself.
  for (const char* text : {"a`b", "``x", "plain", "x``` y"}) {
    EXPECT_EQ(inlineMarkdownPlain(markdownCodeSpan(text)), text);
  }
}

}  // namespace
}  // namespace qaymora::report
