/*
 * Parses the HTML report with the Gumbo HTML5 parser and checks it as a tree, not as a string.
 * Page flattens every element into document order with its attributes, its own text, all its
 * descendant text and a tag-only sketch of its children. byClass and attribute query that flat
 * list. The first test compares a report built from hostile site text with one built from a benign
 * twin, to show that site text never changes the markup. The other tests check the fixed skeleton,
 * the English labels, the partial-report banner, the null-score grade, the bidirectional isolation
 * of labels, values and fix lines, and the stylesheet. Most counts and texts come from the shared
 * audit fixtures.
 */
#include <gtest/gtest.h>
#include <gumbo.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/product.hpp"
#include "fixtures/audit_fixtures.hpp"
#include "report/report.hpp"
#include "support/text_checks.hpp"

namespace qaymora::report {
namespace {

// One parsed element. The attributes stay as ordered pairs, not a map, so shape() compares them in
// source order and a reordered or duplicated attribute still shows.
struct Element {
  std::string tag;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;   // the element's own text children, concatenated
  std::string deep;   // all the text inside it, in order
  std::string inner;  // its children as tags and text: "<bdi>a</bdi>: <bdi>b</bdi>"
};

// The text and the element structure below a node.
void describe(const GumboNode* node, std::string& deep, std::string& inner) {
  // Reads v.element, so it must only be called on element nodes. Comments and other node kinds are
  // skipped. Child tags are written without attributes, so inner shows nesting and text but never
  // classes or dir.
  const GumboVector& children = node->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    auto* child = static_cast<const GumboNode*>(children.data[i]);
    if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) {
      deep += child->v.text.text;
      inner += child->v.text.text;
    } else if (child->type == GUMBO_NODE_ELEMENT) {
      const std::string tag = gumbo_normalized_tagname(child->v.element.tag);
      inner += "<" + tag + ">";
      describe(child, deep, inner);
      inner += "</" + tag + ">";
    }
  }
}

// Every element of the page in document order, as a real HTML5 parser builds the tree.
struct Page {
  std::vector<Element> elements;
  std::vector<std::string> texts;

  // Walks the tree depth first with an explicit stack instead of recursion. Children are pushed
  // last to first, so the first child is popped next and elements come out in document order.
  explicit Page(const std::string& html) {
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    std::vector<const GumboNode*> stack = {output->document};
    while (!stack.empty()) {
      const GumboNode* node = stack.back();
      stack.pop_back();
      const GumboVector* children = nullptr;
      if (node->type == GUMBO_NODE_DOCUMENT) {
        children = &node->v.document.children;
      } else if (node->type == GUMBO_NODE_ELEMENT) {
        const GumboElement& el = node->v.element;
        Element e;
        // Tags the parser does not know are recorded as "unknown", so the allowed-tag check
        // rejects any injected custom tag.
        e.tag = el.tag == GUMBO_TAG_UNKNOWN ? "unknown" : gumbo_normalized_tagname(el.tag);
        for (unsigned i = 0; i < el.attributes.length; ++i) {
          auto* a = static_cast<const GumboAttribute*>(el.attributes.data[i]);
          e.attributes.emplace_back(a->name, a->value);
        }
        for (unsigned i = 0; i < el.children.length; ++i) {
          auto* child = static_cast<const GumboNode*>(el.children.data[i]);
          if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) {
            e.text += child->v.text.text;
          }
        }
        // deep and inner come from a separate recursive pass over the same subtree, while text
        // above holds only direct text children.
        describe(node, e.deep, e.inner);
        elements.push_back(std::move(e));
        children = &el.children;
      } else if (node->type == GUMBO_NODE_TEXT) {
        texts.emplace_back(node->v.text.text);
      }
      if (children) {
        for (unsigned i = children->length; i-- > 0;) {
          stack.push_back(static_cast<const GumboNode*>(children->data[i]));
        }
      }
    }
    // The parse tree is freed here; every string kept was copied into an Element or into texts
    // before this point.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  }

  // Returns the first attribute with that name, or an empty string, so a missing attribute and an
  // empty one compare the same.
  std::string attribute(const Element& e, const std::string& name) const {
    for (const auto& [n, v] : e.attributes) {
      if (n == name) return v;
    }
    return "";
  }
  // Pads the class attribute and the wanted class with spaces so only a whole word matches ("bad"
  // does not match "badge"). An empty cls selects every element of that tag. A two-word cls such
  // as "ev-text bi" only matches when both words appear adjacent and in that order.
  std::vector<const Element*> byClass(const std::string& tag, const std::string& cls) const {
    std::vector<const Element*> out;
    for (const auto& e : elements) {
      if (e.tag != tag) continue;
      std::string classes = " " + attribute(e, "class") + " ";
      if (cls.empty() || classes.find(" " + cls + " ") != std::string::npos) out.push_back(&e);
    }
    return out;
  }
  // The tree's shape without its text: tag and attribute names and values, in order.
  std::vector<std::string> shape() const {
    std::vector<std::string> out;
    for (const auto& e : elements) {
      std::string line = e.tag;
      for (const auto& [n, v] : e.attributes)
        line += " " + n + "=" + v;
      out.push_back(line);
    }
    return out;
  }
};

using test::contains;

// The ampersand must be replaced first, or the & of each entity just written would be escaped
// again. An existing entity is therefore escaped, not kept. Non-ASCII text passes through
// unchanged.
TEST(EscapeHtml, ReplacesTheFiveCharactersAmpersandFirst) {
  EXPECT_EQ(escapeHtml("&<>\"'"), "&amp;&lt;&gt;&quot;&#39;");
  EXPECT_EQ(escapeHtml("&amp;"), "&amp;amp;");
  EXPECT_EQ(escapeHtml("نص عربي"), "نص عربي");
}

TEST(RenderHtml, SiteTextNeverBecomesMarkup) {
  for (Language lang : {Language::Ar, Language::En}) {
    Page hostile(renderHtml(test::hostileResult(), lang));
    Page benign(renderHtml(test::benignTwinOfHostile(), lang));
    // The same elements with the same attributes: nothing in the site's text added, closed or
    // changed a tag or an attribute.
    EXPECT_EQ(hostile.shape(), benign.shape());

    // Allow-lists: any tag or attribute outside these sets, such as script, img or an inline event
    // attribute, fails the test.
    const std::set<std::string> allowedTags = {
        "html",    "head",  "meta", "title", "style", "body",    "div", "span",   "b",
        "header",  "aside", "p",    "ul",    "li",    "section", "h2",  "h3",     "h4",
        "article", "dl",    "dt",   "dd",    "code",  "pre",     "bdi", "footer", "a"};
    const std::set<std::string> allowedAttributes = {
        "lang", "dir", "charset", "name", "content", "class", "style", "data-lang", "href"};
    for (const auto& e : hostile.elements) {
      EXPECT_TRUE(allowedTags.count(e.tag)) << e.tag;
      for (const auto& [name, value] : e.attributes) {
        EXPECT_TRUE(allowedAttributes.count(name)) << name;
        if (name == "style") {
          // Inline style is allowed only as a whole-percent width, the form the coverage bar uses.
          EXPECT_TRUE(std::regex_match(value, std::regex("width:\\d+%")));
        }
        if (name == "href") {
          // The single permitted link target is the product page constant.
          EXPECT_EQ(value, kProductPage);
        }
      }
    }
    // The hostile strings survive as plain text, cleaned of controls and direction marks.
    std::string all;
    for (const auto& t : hostile.texts)
      all += t + "\n";
    // texts holds decoded text, so seeing these literal angle brackets and quotes means the site's
    // markup was escaped into text and not parsed as tags.
    EXPECT_TRUE(contains(all, "<b>x</b> drow \"q\" 'a' &amp; `tick`")) << all;
    EXPECT_TRUE(contains(all, "</code></li><script>bad()</script>"));
    EXPECT_TRUE(contains(all, "<script>alert('m')</script>"));
    EXPECT_TRUE(contains(all, "\n503 Bad <b>Gateway</b> X-Injected: 1\n"));
    EXPECT_TRUE(contains(all, "\nx-<i>\n: \n</li></ul><h1>owned</h1>\n"));
    EXPECT_TRUE(contains(all, "\nserver\n: \na b\n"));
    // Bidi embedding and override characters, C0 controls, DEL and carriage return must all be
    // stripped from site text.
    for (const char* banned : {"\u202E", "\u202C", "\x01", "\x07", "\x7f", "\r"}) {
      EXPECT_FALSE(contains(all, banned)) << "control or direction character survived";
    }
    // Arabic dates carry ICU's own right-to-left marks; nothing else may.
    if (lang == Language::En) {
      EXPECT_FALSE(contains(all, "\u200F"));
    }
    auto title = hostile.byClass("title", "");
    ASSERT_EQ(title.size(), 1u);
    // The title keeps the domain's quote and angle brackets as plain characters.
    EXPECT_TRUE(contains(title[0]->text, "evil.example\"><img src=x>"));
    // The fix snippet is shown as text in a preformatted block, line breaks kept.
    auto code = hostile.byClass("pre", "fix-code");
    ASSERT_EQ(code.size(), 1u);
    // The fix's language travels in data-lang on the code block.
    EXPECT_EQ(hostile.attribute(*code[0], "data-lang"), "html");
  }
}

TEST(RenderHtml, DocumentSkeletonPerLanguage) {
  const auto result = test::sampleResult();
  for (auto [lang, dir, code] :
       {std::tuple{Language::Ar, "rtl", "ar"}, std::tuple{Language::En, "ltr", "en"}}) {
    std::string html = renderHtml(result, lang);
    // The doctype must be the very first bytes of the output, followed by a newline.
    EXPECT_EQ(html.rfind("<!doctype html>\n", 0), 0u);
    Page page(html);
    auto root = page.byClass("html", "");
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(page.attribute(*root[0], "lang"), code);
    EXPECT_EQ(page.attribute(*root[0], "dir"), dir);
    EXPECT_EQ(page.byClass("style", "").size(), 1u);
    // The page is self-contained: no script elements, no linked resources and no src attribute
    // anywhere.
    EXPECT_EQ(page.byClass("script", "").size(), 0u);
    EXPECT_FALSE(contains(html, "<link"));
    EXPECT_FALSE(contains(html, "src="));
    EXPECT_EQ(page.byClass("div", "no-print").size(), 1u);
    EXPECT_EQ(page.byClass("header", "masthead").size(), 1u);
    auto grade = page.byClass("div", "grade");
    ASSERT_EQ(grade.size(), 1u);
    // The sample scores 57, which is a C, and a C grade is toned warn.
    EXPECT_EQ(page.attribute(*grade[0], "class"), "grade warn");
    EXPECT_EQ(page.byClass("div", "grade-letter")[0]->text, "C");
    EXPECT_EQ(page.byClass("div", "grade-score")[0]->text, "57 / 100");
    // An analysable source has no banner.
    EXPECT_EQ(page.byClass("aside", "source-banner").size(), 0u);
    // Nine pillar sections and one article per finding, toned by status.
    EXPECT_EQ(page.byClass("section", "pillar").size(), 9u);
    auto articles = page.byClass("article", "finding");
    // Eighteen findings across nine pillars. The first is an issue, so its article is toned bad.
    EXPECT_EQ(articles.size(), 18u);
    EXPECT_EQ(page.attribute(*articles[0], "class"), "finding tone-bad");
    // One status chip for each of pass, issue, manual and unavailable.
    EXPECT_EQ(page.byClass("span", "chip").size(), 4u);
    EXPECT_EQ(page.byClass("ul", "manual-list").size(), 1u);
    EXPECT_EQ(page.byClass("ul", "probe-list").size(), 1u);
    EXPECT_EQ(page.byClass("span", "nonfatal").size(), 2u);
    // The coverage bar width is the sample's coverage as a whole percentage.
    EXPECT_EQ(page.attribute(*page.byClass("div", "coverage-fill")[0], "style"), "width:93%");
    EXPECT_EQ(page.byClass("footer", "report-footer").size(), 1u);
  }
}

TEST(RenderHtml, EnglishTextsInPlace) {
  Page page(renderHtml(test::sampleResult(), Language::En));
  EXPECT_EQ(page.byClass("title", "")[0]->text, "Site Audit Report: example.com");
  EXPECT_EQ(page.byClass("h2", "sum-title")[0]->text, "Executive summary");
  EXPECT_EQ(page.byClass("div", "excluded")[0]->text, "Pillars not measured: Compliance");
  std::vector<std::string> chips;
  for (const auto* e : page.byClass("span", "chip"))
    chips.push_back(page.attribute(*e, "class") + "|" + e->text);
  // Each chip's class carries its tone and its text pairs the status name with its count.
  EXPECT_EQ(chips,
            (std::vector<std::string>{"chip good|pass: 7", "chip bad|issue: 6",
                                      "chip warn|manual: 3", "chip neutral|unavailable: 2"}));
  auto stats = page.byClass("div", "pillar-stats");
  // The eighth pillar has no measured score, so it shows "not measured" and counts decided
  // findings against the total.
  EXPECT_EQ(stats[7]->text, "Score: not measured · decided: 0/2 · pass: 0");
  EXPECT_EQ(page.byClass("h3", "pillar-name")[0]->text, "Security");
  EXPECT_EQ(page.byClass("span", "pillar-weight")[0]->text, "18%");
  EXPECT_EQ(page.byClass("span", "why-label")[0]->text, "Why this pillar matters:");
  auto badges = page.byClass("span", "badge");
  EXPECT_EQ(page.attribute(*badges[0], "class"), "badge bad");
  EXPECT_EQ(badges[0]->text, "issue");
  EXPECT_EQ(page.attribute(*badges[1], "class"), "badge sev-high");
  // The label is isolated in bdi and the colon sits outside it, so the colon takes the surrounding
  // direction.
  EXPECT_EQ(page.byClass("span", "ev-label")[0]->inner, "<bdi>Header</bdi>:");
  EXPECT_EQ(page.byClass("p", "note").size(), 2u);
}

TEST(RenderHtml, PartialReportBannerAndEmptySections) {
  auto r = test::httpErrorResult();
  // Coverage is set to zero and the manual and probe lists are emptied, to check the empty states.
  r.overall.coveragePercent = 0;
  r.manualChecks.clear();
  r.probeErrors.clear();
  Page page(renderHtml(r, Language::En));
  auto banner = page.byClass("aside", "source-banner");
  ASSERT_EQ(banner.size(), 1u);
  EXPECT_EQ(page.attribute(*banner[0], "class"), "source-banner bad");
  EXPECT_EQ(page.byClass("p", "source-title")[0]->text, "HTTP error from the server");
  EXPECT_EQ(page.byClass("p", "source-body").size(), 2u);
  std::vector<std::string> lines;
  for (const auto* span : page.byClass("span", "line"))
    lines.push_back(span->deep);
  // Seven source-evidence lines from the HTTP-error fixture; deep flattens each line's two bdi
  // children and the ": " between them.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Status code: 503 Service Unavailable");
  EXPECT_EQ(lines[3], "content-type: text/html");
  EXPECT_EQ(page.attribute(*page.byClass("div", "coverage-fill")[0], "style"), "width:0%");
  EXPECT_EQ(page.byClass("ul", "manual-list").size(), 0u);
  auto none = page.byClass("p", "no-findings");
  ASSERT_FALSE(none.empty());
  EXPECT_EQ(none.back()->text, "None");  // the probe-errors section is always there

  // The same source with an unreadable verdict gets the banner toned warn instead of bad.
  auto unreadable = test::httpErrorResult();
  unreadable.source.verdict = engine::Verdict::UnreadableSource;
  Page warn(renderHtml(unreadable, Language::Ar));
  EXPECT_EQ(warn.attribute(*warn.byClass("aside", "source-banner")[0], "class"),
            "source-banner warn");
  EXPECT_EQ(warn.byClass("p", "source-title")[0]->text, "مصدرٌ غير قابل للقراءة");
}

TEST(RenderHtml, NullScoreShowsDashesAndNeutralGrade) {
  Page page(renderHtml(test::allUnavailableResult(), Language::En));
  // With no score, both the letter and the score show an em dash and the grade is neutral, as
  // toneForGrade gives for nullopt.
  auto grade = page.byClass("div", "grade");
  EXPECT_EQ(page.attribute(*grade[0], "class"), "grade neutral");
  EXPECT_EQ(page.byClass("div", "grade-letter")[0]->text, "—");
  EXPECT_EQ(page.byClass("div", "grade-score")[0]->text, "— / 100");
}

// A result whose texts mix the two directions where a reader meets them: a bilingual value, an
// Arabic comment line in a fix snippet, inline Markdown in the engine's texts.
engine::AuditResult mixedDirectionResult() {
  auto f = test::makeFinding("seo", "seo-noindex-present", engine::Status::Issue,
                             engine::Severity::High);
  // Engine text with inline Markdown, which the renderer turns into strong and code.
  f.description = {"احذف **الوسم كله** من `<head>`.", "Remove **the whole tag** from `<head>`."};
  // Arabic and English around " | " inside brackets are rendered as a bilingual value.
  f.evidence.push_back({{"الحالة", "State"}, "(غير موجود | absent)", f.ruleId + ".state"});
  // Two URLs around " | " are not a language pair, so they must stay one plain code run.
  f.evidence.push_back(
      {{"روابط", "Links"}, "https://a.example/x | https://a.example/y", f.ruleId + ".links"});
  // Site text holding Markdown characters, which must stay literal.
  f.evidence.push_back({{"العنوان", "Title"}, "**bold** `tick`", f.ruleId + ".title"});
  // A fix snippet whose first line is an HTML comment in Arabic.
  f.fix = test::makeFix("html",
                        "<!-- noindex مقصود: صفحة داخلية 'none' -->\n"
                        "<meta name=\"robots\" content=\"noindex\">");
  return test::assemble("example.com", {f}, test::httpErrorSource("https://example.com/"));
}

TEST(RenderHtml, LabelsAndValuesAreIsolatesInBothDirections) {
  for (auto [lang, dir] : {std::pair{Language::Ar, "rtl"}, std::pair{Language::En, "ltr"}}) {
    SCOPED_TRACE(dir);
    Page page(renderHtml(mixedDirectionResult(), lang));
    // Source evidence: the list follows the page, each line is left-to-right with its label
    // and its value isolated from each other.
    auto list = page.byClass("ul", "source-evidence");
    ASSERT_EQ(list.size(), 1u);
    // The list has no dir of its own and follows the page; the left-to-right order of each line
    // comes from the stylesheet rule checked after the loop.
    EXPECT_EQ(page.attribute(*list[0], "dir"), "");
    auto lines = page.byClass("span", "line");
    ASSERT_FALSE(lines.empty());
    const std::string label = lang == Language::Ar ? "رمز الاستجابة" : "Status code";
    EXPECT_EQ(lines[0]->inner, "<bdi>" + label + "</bdi>: <bdi>503 Service Unavailable</bdi>");
    for (const auto* line : lines) {
      // Every line must be exactly two isolates joined by ": ", with no other markup inside.
      EXPECT_TRUE(std::regex_match(line->inner, std::regex("<bdi>[^<]+</bdi>: <bdi>[^<]+</bdi>")))
          << line->inner;
    }
    // Evidence labels are isolates; a value in both languages keeps the page's direction with
    // each language isolated, and a value that merely holds " | " stays one code run.
    auto labels = page.byClass("span", "ev-label");
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0]->inner, lang == Language::Ar ? "<bdi>الحالة</bdi>:" : "<bdi>State</bdi>:");
    auto bilingual = page.byClass("code", "bi");
    ASSERT_EQ(bilingual.size(), 1u);
    // The bilingual value takes the page direction while each half is isolated, so each keeps its
    // own direction.
    EXPECT_EQ(page.attribute(*bilingual[0], "dir"), dir);
    EXPECT_EQ(bilingual[0]->inner, "(<bdi>غير موجود</bdi> | <bdi>absent</bdi>)");
    bool plainLinks = false;
    for (const auto* code : page.byClass("code", "")) {
      // The link pair must appear as one unclassed code element, which shows it was not split into
      // halves.
      plainLinks = plainLinks || (code->inner == "https://a.example/x | https://a.example/y" &&
                                  page.attribute(*code, "class").empty());
    }
    EXPECT_TRUE(plainLinks);
    // Engine Markdown is rendered; site text keeps its asterisks and backticks as text.
    auto desc = page.byClass("p", "finding-desc");
    ASSERT_EQ(desc.size(), 1u);
    // The <head> quoted in backticks is escaped text, so Gumbo returns it as the text "<head>"
    // inside the code element, not as a tag.
    EXPECT_EQ(desc[0]->inner,
              lang == Language::Ar
                  ? "احذف <strong>الوسم كله</strong> من <code><head></code>."
                  : "Remove <strong>the whole tag</strong> from <code><head></code>.");
    bool literal = false;
    for (const auto* code : page.byClass("code", ""))
      literal = literal || code->inner == "**bold** `tick`";
    EXPECT_TRUE(literal);
    // The fix block keeps its lines; each resolves its own direction.
    auto fix = page.byClass("pre", "fix-code");
    ASSERT_EQ(fix.size(), 1u);
    // The newline between the comment line and the meta tag survives in the block's text.
    EXPECT_TRUE(contains(fix[0]->deep, "'none' -->\n<meta name="));
  }
  std::string html = renderHtml(mixedDirectionResult(), Language::Ar);
  // The isolation depends on these CSS rules; they are matched as exact strings, so any change in
  // spacing or order inside them fails the test.
  for (const char* rule :
       {".fix-code .ln{unicode-bidi:plaintext}",
        ".source-evidence .line{direction:ltr;unicode-bidi:isolate}",
        ".ev-label{color:var(--muted);unicode-bidi:isolate}", "code.bi{unicode-bidi:isolate}"}) {
    EXPECT_TRUE(contains(html, rule)) << rule;
  }
}

// The engine's own sentences among the evidence values show their quoted values as code; a value
// copied from the site stays one code run whatever it holds.
TEST(RenderHtml, EngineEvidenceTextsShowTheirCodeSpans) {
  auto f = test::makeFinding("responsive", "rsp-zoom-blocked", engine::Status::Pass,
                             engine::Severity::High);
  // An engine sentence in both languages whose quoted values are in backticks.
  f.evidence.push_back({{"ما لم نجده", "What we did not find"},
                        "لا `user-scalable=no` ولا `maximum-scale` | No `user-scalable=no`, no "
                        "`maximum-scale`",
                        f.ruleId + ".notFound"});
  // A site title whose backtick must stay a character.
  f.evidence.push_back({{"العنوان", "Title"}, "متجر `x` | Shop", f.ruleId + ".title"});
  const auto result = test::assemble("example.com", {f}, test::httpErrorSource("https://x/"));
  for (auto [lang, dir] : {std::pair{Language::Ar, "rtl"}, std::pair{Language::En, "ltr"}}) {
    SCOPED_TRACE(dir);
    Page page(renderHtml(result, lang));
    // Only the engine sentence carries both ev-text and bi on one span.
    auto text = page.byClass("span", "ev-text bi");
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(page.attribute(*text[0], "dir"), dir);
    // Each half of the engine sentence is isolated and its backtick spans become code elements.
    EXPECT_EQ(text[0]->inner,
              "<bdi>لا <code>user-scalable=no</code> ولا <code>maximum-scale</code></bdi> | "
              "<bdi>No <code>user-scalable=no</code>, no <code>maximum-scale</code></bdi>");
    bool siteValue = false;
    for (const auto* code : page.byClass("code", "bi"))
      siteValue = siteValue || code->inner == "<bdi>متجر `x`</bdi> | <bdi>Shop</bdi>";
    EXPECT_TRUE(siteValue);
  }
}

// A fix line that starts in Arabic is right to left; the code it quotes keeps its own order.
TEST(RenderHtml, AnArabicFixLineKeepsItsCodeLeftToRight) {
  auto f = test::makeFinding("accessibility", "a11y-focus-visible-manual", engine::Status::Issue,
                             engine::Severity::Medium);
  // A CSS fix whose lines start in Arabic and quote ASCII code, with one line that is plain code.
  f.fix = test::makeFix("css",
                        "/* لا تحذف:\n   خطأ ← *:focus { outline: none; } */\na { b: c }\n"
                        "# (راقب server). تم");
  const std::string html = renderHtml(
      test::assemble("example.com", {f}, test::httpErrorSource("https://x/")), Language::Ar);
  // Each fix line is a span.ln. Within a line that starts in Arabic, ASCII code runs are wrapped
  // in ltr bdi elements, while a line with no Arabic is left unwrapped.
  for (const char* line : {
           "<span class=\"ln\"><bdi dir=\"ltr\">/*</bdi> لا تحذف:</span>",
           "<span class=\"ln\">   خطأ ← <bdi dir=\"ltr\">*:focus { outline: none; } "
           "*/</bdi></span>",
           "<span class=\"ln\">a { b: c }</span>",
           // Brackets and a full stop at a run's edge stay with the sentence and mirror with it.
           "<span class=\"ln\"><bdi dir=\"ltr\">#</bdi> (راقب <bdi dir=\"ltr\">server</bdi>). "
           "تم</span>",
       }) {
    EXPECT_TRUE(contains(html, line)) << line;
  }
}

TEST(RenderHtml, OneStylesheetServesBothDirections) {
  std::string html = renderHtml(test::sampleResult(), Language::En);
  // The CSS slice runs from the opening style tag up to, but not including, the closing one.
  auto start = html.find("<style>"), end = html.find("</style>");
  ASSERT_NE(start, std::string::npos);
  std::string css = html.substr(start, end - start);
  // No physical side in spacing, borders or alignment: logical properties only.
  EXPECT_FALSE(std::regex_search(css, std::regex("(margin|padding|border)-(left|right)")));
  // Alignment uses no physical side either.
  EXPECT_FALSE(std::regex_search(css, std::regex("text-align:(left|right)")));
  // Exact declarations the page depends on: the palette variables, the font stack and size, print
  // colour and page rules, inline-start borders, and the wrapping of code and fix blocks.
  for (const char* fixed :
       {"--ink:#0f172a",
        "--muted:#64748b",
        "--line:#e2e8f0",
        "--card:#ffffff",
        "--page:#f1f5f9",
        "--good:#047857;--good-bg:#d1fae5;--good-accent:#10b981",
        "--warn:#b45309;--warn-bg:#fef3c7;--warn-accent:#f59e0b",
        "--bad:#be123c;--bad-bg:#ffe4e6;--bad-accent:#f43f5e",
        "--neutral:#475569;--neutral-bg:#e2e8f0;--neutral-accent:#94a3b8",
        "font-family:'Segoe UI',Tahoma,'Noto Naskh Arabic','Cairo',system-ui,sans-serif",
        "font-size:15px;line-height:1.7",
        "print-color-adjust:exact",
        "max-width:920px",
        "border-inline-start:4px solid",
        "border-inline-start:5px solid",
        ".badge.sev-low{color:#fff;background:#0ea5e9}",
        "color:#e2e8f0;background:#0f172a",
        "white-space:pre;overflow-x:auto",
        ".fix-code{white-space:pre-wrap;overflow:visible}",
        ".fix-code,.fix-code code{overflow-wrap:anywhere}",
        "@page{margin:12mm}",
        ".no-print{display:none}",
        "break-inside:avoid"}) {
    EXPECT_TRUE(contains(css, fixed)) << fixed;
  }
}

}  // namespace
}  // namespace qaymora::report
