/*
 * Unit tests for the accessibility pillar. Each test builds an HTML document, runs it through
 * evaluateAccessibility and picks one finding by rule id. It then checks that finding's status,
 * severity, WCAG reference, metrics and bilingual evidence. The helpers run and ruleOn wrap a body
 * fragment in a fixed shell (doctype, a head with a title, and lang="ar" by default), so only the
 * markup under test varies between cases. kDecided and kManual split the rule ids into rules that
 * reach a verdict from markup and rules that are always left to a human. Several tests feed an
 * unparsed or rebuilt context, so that missing data must produce Unavailable rather than a free
 * Pass.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "rules/pillars.hpp"
#include "support/rule_contexts.hpp"

namespace qaymora::rules {
namespace {

using engine::Status;
using test::evidenceLabels;
using test::evidenceValue;
using test::expectedValue;
using test::findingOf;
using test::metricOf;
using test::RuleContext;
using test::unavailableReason;

// Rule ids whose verdict is computed from the markup. DocumentNotParsed expects each of them to
// become Unavailable, with one shared reason, when no document was parsed.
const char* const kDecided[] = {
    "html-lang-missing",    "a11y-skip-link-missing",  "a11y-landmarks-missing",
    "heading-order-skip",   "img-alt-missing",         "form-input-unlabeled",
    "a11y-iframe-no-title", "a11y-table-no-header",    "a11y-clickable-without-role",
    "a11y-button-no-name",  "link-text-nondescriptive"};
// Rule ids that end Manual on every context, parsed or not. Their evidence list always closes with
// the published automated-detection estimate.
const char* const kManual[] = {"a11y-contrast-manual", "a11y-non-text-contrast-manual",
                               "a11y-target-size-manual", "a11y-text-spacing-manual",
                               "a11y-focus-visible-manual"};

// Parses the whole html string into an analysed context and returns every accessibility finding in
// emission order.
std::vector<engine::Finding> run(const std::string& html) {
  return evaluateAccessibility(test::analysedContext(html).context());
}

// htmlAttributes is pasted directly after "<html", so a non-empty value must begin with a space.
// Passing "" gives an <html> element with no lang at all, which the third HtmlLang case relies on.
engine::Finding ruleOn(const std::string& body, const char* ruleId,
                       const std::string& htmlAttributes = " lang=\"ar\"") {
  return findingOf(run("<!doctype html><html" + htmlAttributes +
                       "><head><title>t</title></head>"
                       "<body>" +
                       body + "</body></html>"),
                   ruleId);
}

// Crosses every document kind with every crawl kind, so the rule list must match the catalogue's
// accessibility ids exactly and in the same order. Adding a rule therefore needs a catalogue entry
// at the matching position. ASSERT_EQ ends the iteration on a mismatch, so findingOf is never
// asked for an id that was not emitted.
TEST(Accessibility, EmitsItsRulesInOrderOnEveryContext) {
  for (auto document : test::kDocumentKinds) {
    for (auto crawl : test::kCrawlKinds) {
      SCOPED_TRACE(std::string(test::name(document)) + " / " + std::string(test::name(crawl)));
      RuleContext r = test::contextFor(document, crawl, "<html lang=ar><body><h1>x</h1></body>");
      auto findings = evaluateAccessibility(r.context());
      ASSERT_EQ(test::ruleIds(findings), test::catalogueIds("accessibility"));
      for (const char* id : kManual)
        EXPECT_EQ(findingOf(findings, id).status, Status::Manual);
    }
  }
}

TEST(Accessibility, DelegatedCriteriaAreNotScoredHere) {
  auto findings =
      run("<html lang=ar><head><meta name=viewport content=\"width=1024\"></head>"
          "<body><h1>x</h1><img src=a.png><a href=/a>here</a></body></html>");
  std::vector<std::string> delegated;
  for (const auto& d : engine::delegatedCriteria()) {
    EXPECT_NE(d.pillar, "accessibility");
    // Builds each reference in the same "WCAG 2.2 · <criterion>" form that standardRef uses
    // throughout these tests, so a plain string search is enough.
    delegated.push_back("WCAG 2.2 · " + std::string(d.criterion));
  }
  // Pins both the set and the order of delegated criteria. Delegating another criterion means
  // extending this list.
  EXPECT_EQ(delegated, (std::vector<std::string>{"WCAG 2.2 · 1.4.4", "WCAG 2.2 · 1.4.10",
                                                 "WCAG 2.2 · 2.4.2"}));
  for (const auto& f : findings) {
    SCOPED_TRACE(f.ruleId);
    // Findings with no reference, such as the landmarks rule, cannot collide with a delegated
    // criterion and are skipped.
    if (!f.standardRef) continue;
    EXPECT_EQ(std::find(delegated.begin(), delegated.end(), *f.standardRef), delegated.end());
  }
}

// Without a parsed document, every decided rule reports Unavailable. The reason is a fixed English
// prefix, then a colon, then the probe-level reason that explains why no HTML arrived.
TEST(Accessibility, DocumentNotParsed) {
  RuleContext error = test::notAnalysedContext();
  auto findings = evaluateAccessibility(error.context());
  for (const char* id : kDecided) {
    SCOPED_TRACE(id);
    const auto& f = findingOf(findings, id);
    EXPECT_EQ(f.status, Status::Unavailable);
    EXPECT_EQ(unavailableReason(f).en,
              "The document was not parsed, so there is no markup to read: No HTML text reached "
              "the analyzer from the probe — there is nothing to parse");
    // Every finding of a rule with a criterion carries its reference, unavailable ones too.
    EXPECT_EQ(f.standardRef.has_value(), std::string_view(id) != "a11y-landmarks-missing");
  }
  // Pins the exact reference format on one rule, beyond the has_value check made inside the loop.
  EXPECT_EQ(findingOf(findings, "img-alt-missing").standardRef, "WCAG 2.2 · 1.1.1");
  // Manual rules keep their Manual status even without a document. With no CSS to show, the
  // visibleCss item is left out, and the last item is always the estimate range tagged with its
  // standard.
  for (const char* id : kManual) {
    SCOPED_TRACE(id);
    const auto& f = findingOf(findings, id);
    EXPECT_EQ(f.status, Status::Manual);
    EXPECT_EQ(evidenceValue(f, "visibleCss"), std::nullopt);
    EXPECT_EQ(f.evidence.back().value, "30%–57% · wcag-2.2");
  }
  // Without markup the target-size check cannot list clickable elements. Only the hit-area item
  // and the estimate item remain.
  EXPECT_EQ(evidenceLabels(findingOf(findings, "a11y-target-size-manual")),
            (std::vector<std::string>{
                "The published minimum hit area",
                "What automated tools detect of WCAG issues — a published estimate"}));
}

// Both an empty lang and a whitespace-only lang are an Issue, and both are shown as lang="". So
// the value is trimmed before it is judged. "xx" passes, which means the rule checks for a
// non-empty value, not for a recognised language tag. The declared direction is reported whatever
// the verdict.
TEST(Accessibility, HtmlLang) {
  struct Case {
    const char* attributes;
    Status status;
    const char* attribute;
    const char* direction;
  } cases[] = {
      {" lang=\"\"", Status::Issue, "lang=\"\" — (موجودة بقيمة فارغة | present but empty)",
       "(غير مُصرَّح | not declared)"},
      {" lang=\"  \" dir=\"rtl\"", Status::Issue,
       "lang=\"\" — (موجودة بقيمة فارغة | present but empty)", "rtl"},
      {"", Status::Issue, "(غير موجودة | absent)", "(غير مُصرَّح | not declared)"},
      {" lang=\"xx\"", Status::Pass, "lang=\"xx\"", "(غير مُصرَّح | not declared)"},
      {" lang=\"ar\" dir=\"rtl\"", Status::Pass, "lang=\"ar\"", "rtl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    const auto f = ruleOn("<p>x</p>", "html-lang-missing", c.attributes);
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.severity, engine::Severity::High);
    EXPECT_EQ(f.standardRef, "WCAG 2.2 · 3.1.1");
    // Both evidence items are present on every case, pass or issue, in this order.
    EXPECT_EQ(evidenceLabels(f),
              (std::vector<std::string>{"The attribute on <html>", "The declared page direction"}));
    EXPECT_EQ(evidenceValue(f, "langAttribute"), c.attribute);
    EXPECT_EQ(evidenceValue(f, "declaredPageDirection"), c.direction);
    // A fix is attached only when the finding is an Issue.
    EXPECT_EQ(f.fix.has_value(), c.status == Status::Issue);
  }
}

// A link whose #target names a missing id is an Issue even when a <main> exists. This means a
// dangling skip link outranks the landmark fallback. The Arabic case shows that link text carrying
// diacritics is still recognised as a skip link.
TEST(Accessibility, SkipLink) {
  struct Case {
    const char* name;
    const char* body;
    Status status;
    const char* stateEn;
    const char* extra;  // the second evidence label, or nullptr
  } cases[] = {
      {"valid", "<a href=\"#main\">Skip to content</a><div id=\"main\">x</div>", Status::Pass,
       "A skip link targeting an id that really exists", nullptr},
      {"valid in Arabic with harakat", "<a href=\"#c\">تخطَّ إلى المحتوى</a><div id=\"c\">x</div>",
       Status::Pass, "A skip link targeting an id that really exists", nullptr},
      {"broken target", "<a href=\"#content\">Skip to content</a><main>x</main>", Status::Issue,
       "A skip link targeting an id that does **not** exist — worse than no link",
       "Why this is worse than absence"},
      {"landmark only", "<main>x</main>", Status::Pass,
       "No link, but a `main` element exists — and the criterion's mechanism is met by it",
       "The limit of this pass"},
      {"role main", "<div role=\"main\">x</div>", Status::Pass,
       "No link, but a `main` element exists — and the criterion's mechanism is met by it",
       "The limit of this pass"},
      {"missing", "<div>x</div>", Status::Issue, "Neither a skip link nor a main landmark",
       nullptr},
  };
  // The extra field sets both how many evidence items there are and the label of the second one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = ruleOn(c.body, "a11y-skip-link-missing");
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.standardRef, "WCAG 2.2 · 2.4.1");
    ASSERT_FALSE(f.evidence.empty());
    EXPECT_EQ(f.evidence[0].label.en, "The observed state");
    const std::string& state = f.evidence[0].value;
    // The observed-state value is bilingual, with Arabic and English joined by " | ". Only the
    // English half after the first separator is compared.
    EXPECT_EQ(state.substr(state.find(" | ") + 3), c.stateEn);
    ASSERT_EQ(f.evidence.size(), c.extra ? 2u : 1u);
    if (c.extra) {
      EXPECT_EQ(f.evidence[1].label.en, c.extra);
    }
  }
}

// A <header> nested in <article> is not counted as a banner landmark. role="Navigation menu" is
// reported as "navigation", so the role value is lowercased and split into tokens before matching.
// Landmarks are listed alphabetically rather than in document order: header, nav, main, footer
// come out as "banner · contentinfo · main · nav". Non-landmark roles are reported but add nothing
// to the count.
TEST(Accessibility, Landmarks) {
  struct Case {
    const char* name;
    const char* body;
    Status status;
    double count;
    const char* observed;
    const char* roles;
  } cases[] = {
      {"header inside article is no banner", "<article><header>h</header></article>", Status::Issue,
       0, nullptr, nullptr},
      {"role navigation counts as nav", "<div role=\"Navigation menu\">x</div>", Status::Pass, 1,
       "nav", "navigation"},
      {"the four tags", "<header>h</header><nav>n</nav><main>m</main><footer>f</footer>",
       Status::Pass, 4, "banner · contentinfo · main · nav", nullptr},
      {"roles other than landmarks", "<div role=\"button\">b</div><div role=\"dialog\">d</div>",
       Status::Issue, 0, nullptr, "button · dialog"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = ruleOn(c.body, "a11y-landmarks-missing");
    EXPECT_EQ(f.status, c.status);
    // This rule carries no WCAG reference. Its description calls it the tool's own disclosed
    // policy.
    EXPECT_FALSE(f.standardRef);
    const auto* metric = metricOf(f, "measure");
    ASSERT_TRUE(metric);
    EXPECT_EQ(metric->value, c.count);
    EXPECT_EQ(metric->unit, "landmarks");
    EXPECT_EQ(evidenceValue(f, "observedLandmarks"), expectedValue(c.observed));
    EXPECT_EQ(evidenceValue(f, "observedRoles"), expectedValue(c.roles));
    // The whatWasExamined item appears only when the finding is an Issue.
    EXPECT_EQ(evidenceValue(f, "whatWasExamined").has_value(), c.status == Status::Issue);
  }
}

// A skip is a downward step of more than one level between two consecutive headings. The first
// heading's level is never judged, and climbing back up (h4 to h2) is no skip. Worked: h1 h3 h2 h5
// gives h1→h3 (a skip), h3→h2 (fine) and h2→h5 (a skip), so 2. The skipped pairs are joined by " ·
// ".
TEST(Accessibility, HeadingSequence) {
  struct Case {
    const char* body;
    Status status;
    double skips;
    const char* observed;
    const char* sequence;
  } cases[] = {
      {"<h1>a</h1><h2>b</h2><h4>c</h4><h2>d</h2><h3>e</h3>", Status::Issue, 1, "h2 ← h4",
       "h1 ← h2 ← h4 ← h2 ← h3"},
      {"<h1>a</h1><h3>b</h3>", Status::Issue, 1, "h1 ← h3", "h1 ← h3"},
      {"<h3>a</h3><h1>b</h1><h2>c</h2>", Status::Pass, 0, nullptr, "h3 ← h1 ← h2"},
      {"<h1>a</h1><h3>b</h3><h2>c</h2><h5>d</h5>", Status::Issue, 2, "h1 ← h3 · h2 ← h5",
       "h1 ← h3 ← h2 ← h5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto f = ruleOn(c.body, "heading-order-skip");
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.standardRef, "WCAG 2.2 · 2.4.6");
    EXPECT_EQ(metricOf(f, "measure")->value, c.skips);
    EXPECT_EQ(metricOf(f, "measure")->unit, "skips");
    EXPECT_EQ(metricOf(f, "headingCount")->unit, "headings");
    EXPECT_EQ(evidenceValue(f, "observedSkips"), expectedValue(c.observed));
    // The full sequence is always the last evidence item, whether the finding passes or not.
    EXPECT_EQ(f.evidence.back().label.en, "The sequence as it appears in the document");
    EXPECT_EQ(f.evidence.back().value, c.sequence);
  }
  // A page with no heading yields Unavailable rather than Pass, yet keeps its reference.
  const auto none = ruleOn("<p>no headings</p>", "heading-order-skip");
  EXPECT_EQ(none.status, Status::Unavailable);
  EXPECT_EQ(none.standardRef, "WCAG 2.2 · 2.4.6");
  EXPECT_EQ(unavailableReason(none).en,
            "There is no heading in the document at all (h1…h6), so no sequence was exercised — a "
            "\"pass\" here would be a free point in the score denominator");
}

// The empty-population reason of a rule, as the English text sees it.
std::string emptyReason(const char* empty) {
  return std::string(empty) +
         ", so the criterion was never exercised — a \"pass\" here would be a free point in the "
         "score denominator, raising the grade of a page in which we examined nothing";
}

// Every rule that counts a population treats an empty population as Unavailable. Each uses the
// shared reason template from emptyReason, keeps its standardRef and offers no fix.
TEST(Accessibility, EmptyPopulationsAreUnavailable) {
  struct Case {
    const char* ruleId;
    const char* empty;
  } cases[] = {
      {"img-alt-missing", "There is no image in the document at all"},
      {"form-input-unlabeled", "There is no field needing a label in the document at all"},
      {"a11y-iframe-no-title", "There is no embedded frame in the document at all"},
      {"a11y-table-no-header", "There is no table in the document at all"},
      {"a11y-button-no-name", "There is no button in the document at all"},
      {"link-text-nondescriptive", "There is no link in the document at all"},
  };
  // Hidden and submit inputs are outside the denominator, so they leave it empty.
  const std::string body = "<p>text</p><input type=\"hidden\" name=\"h\">";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ruleId);
    const auto f = ruleOn(body, c.ruleId);
    EXPECT_EQ(f.status, Status::Unavailable);
    EXPECT_EQ(unavailableReason(f).en, emptyReason(c.empty));
    EXPECT_TRUE(f.standardRef);
    EXPECT_FALSE(f.fix);
  }
  // A submit input is a button, though not a field.
  EXPECT_EQ(ruleOn("<input type=\"submit\" value=\"Send\">", "a11y-button-no-name").status,
            Status::Pass);
}

// An empty alt and a whitespace-only alt both count as decorative. They are excluded from the
// measure of missing alternatives but still counted in numberImages.
TEST(Accessibility, ImageAlternativeText) {
  const auto decorative =
      ruleOn("<img src=\"/a.png\" alt=\"\"><img src=\"/b.png\" alt=\" \">", "img-alt-missing");
  EXPECT_EQ(decorative.status, Status::Pass);
  EXPECT_EQ(evidenceValue(decorative, "decorativeImages"), "2");
  EXPECT_EQ(metricOf(decorative, "measure")->value, 0);
  EXPECT_EQ(metricOf(decorative, "numberImages")->value, 2);

  // Three images: /a.png has no alt, "Logo" has one, and /c.png has only a srcset. So the measure
  // is 2. The decorative summary leads the evidence even though no image here has an empty alt.
  // Each missing image is shown by its src, or by its srcset value when src is absent.
  const auto missing =
      ruleOn("<img src=\"/a.png\"><img src=\"/b.png\" alt=\"Logo\"><img srcset=\"/c.png 2x\">",
             "img-alt-missing");
  EXPECT_EQ(missing.status, Status::Issue);
  EXPECT_EQ(missing.standardRef, "WCAG 2.2 · 1.1.1");
  EXPECT_EQ(metricOf(missing, "measure")->value, 2);
  EXPECT_EQ(metricOf(missing, "measure")->unit, "images");
  EXPECT_EQ(evidenceLabels(missing),
            (std::vector<std::string>{"Images with alt=\"\" — decorative, a correct application "
                                      "of the criterion, and not condemned",
                                      "An image without alternative text",
                                      "An image without alternative text"}));
  EXPECT_EQ(missing.evidence[1].value, "/a.png");
  EXPECT_EQ(missing.evidence[2].value, "/c.png 2x");
}

// The population is 2: the email input and the select. The submit input is outside the
// denominator. A placeholder alone does not label the email field, while wrapping the select in a
// <label> does. The unlabelled field is described by its tag, its type and its placeholder text.
TEST(Accessibility, FormFields) {
  const auto placeholder = ruleOn(
      "<form><input type=\"email\" placeholder=\"you@example.com\"><label>Country "
      "<select name=\"c\"><option>a</option></select></label><input type=\"submit\"></form>",
      "form-input-unlabeled");
  EXPECT_EQ(placeholder.status, Status::Issue);
  EXPECT_EQ(placeholder.standardRef, "WCAG 2.2 · 1.3.1");
  EXPECT_EQ(metricOf(placeholder, "measure")->value, 1);
  EXPECT_EQ(metricOf(placeholder, "fieldsWithoutLabel")->value, 1);
  EXPECT_EQ(metricOf(placeholder, "population")->value, 2);
  EXPECT_EQ(metricOf(placeholder, "population")->unit, "fields");
  EXPECT_EQ(evidenceValue(placeholder, "typesOutsideDenominator"),
            "button · hidden · image · reset · submit");
  EXPECT_EQ(evidenceValue(placeholder, "fieldWithoutLabel.1"), "input[type=email] you@example.com");

  // A label for/id pair and an aria-label each count as a label, so no unlabelled-field item is
  // emitted.
  const auto labelled = ruleOn(
      "<label for=\"n\">Name</label><input id=\"n\"><textarea aria-label=\"Note\"></textarea>",
      "form-input-unlabeled");
  EXPECT_EQ(labelled.status, Status::Pass);
  EXPECT_EQ(evidenceValue(labelled, "fieldWithoutLabel.1"), std::nullopt);
}

// A title of a single space counts as missing, so 1 of 2 frames lacks a title. This finding
// carries metrics only and no evidence items. A frame with a title passes even without a src.
TEST(Accessibility, FramesTablesAndButtons) {
  const auto frames = ruleOn(
      "<iframe src=\"/a\" title=\"Map\"></iframe><iframe src=\"/b\" "
      "title=\" \"></iframe>",
      "a11y-iframe-no-title");
  EXPECT_EQ(frames.status, Status::Issue);
  EXPECT_TRUE(frames.evidence.empty());
  EXPECT_EQ(metricOf(frames, "measure")->value, 1);
  EXPECT_EQ(metricOf(frames, "framesWithoutTitle")->value, 1);
  EXPECT_EQ(metricOf(frames, "population")->value, 2);
  EXPECT_EQ(ruleOn("<iframe title=\"Map\"></iframe>", "a11y-iframe-no-title").status, Status::Pass);

  // The nested inner table adds to the population, which is 3. The captioned table is covered
  // because the description accepts either <th> or <caption>. measure and tablesWithoutHeaders are
  // asserted separately because they report different figures for this page.
  const auto tables = ruleOn(
      "<table><caption>Prices</caption><tr><td>1</td></tr></table><table><tr><td><table>"
      "<tr><th>inner</th></tr></table></td></tr></table>",
      "a11y-table-no-header");
  EXPECT_EQ(tables.status, Status::Issue);
  EXPECT_EQ(tables.standardRef, "WCAG 2.2 · 1.3.1");
  EXPECT_EQ(metricOf(tables, "measure")->value, 2);
  EXPECT_EQ(metricOf(tables, "tablesWithoutHeaders")->value, 1);
  EXPECT_EQ(metricOf(tables, "population")->value, 3);
  EXPECT_EQ(evidenceValue(tables, "whatCountsDescribed"),
            "<th> أو <caption> — أيّهما يكفي | <th> or <caption> — either one suffices");

  // A button holding only an <svg> has no name. Text content and aria-label both give a name, and
  // a div with role=button joins the population of 3. title is accepted as a name source, but only
  // as the last resort.
  const auto buttons = ruleOn(
      "<button><svg></svg></button><button>Send</button><div "
      "role=\"button\" aria-label=\"Close\"></div>",
      "a11y-button-no-name");
  EXPECT_EQ(buttons.status, Status::Issue);
  EXPECT_EQ(buttons.standardRef, "WCAG 2.2 · 4.1.2");
  EXPECT_EQ(metricOf(buttons, "measure")->value, 1);
  EXPECT_EQ(metricOf(buttons, "population")->value, 3);
  EXPECT_NE(
      evidenceValue(buttons, "nameSourcesAccepted").value_or("").find("title (the last resort)"),
      std::string::npos);
}

// A click handler on a native button, on an element with tabindex, or on an element with a key
// handler is not flagged. So three handlers yield a measure of 0. A zero here counts as a Pass,
// and one evidence item explains why.
TEST(Accessibility, ClickHandlersWithoutRole) {
  const auto none = ruleOn(
      "<div onclick=\"go()\" tabindex=\"0\">a</div><span onclick=\"go()\" "
      "onkeydown=\"k()\">b</span><button onclick=\"go()\">c</button>",
      "a11y-clickable-without-role");
  EXPECT_EQ(none.status, Status::Pass);
  EXPECT_EQ(metricOf(none, "measure")->value, 0);
  EXPECT_EQ(evidenceLabels(none),
            (std::vector<std::string>{"Why zero here is a pass rather than a withheld judgement"}));

  // An <a> without href and a plain div, each carrying onclick alone, are both flagged. The count
  // is in handlers.
  const auto some = ruleOn("<a onclick=\"go()\">no href</a><div onclick=\"go()\">d</div>",
                           "a11y-clickable-without-role");
  EXPECT_EQ(some.status, Status::Issue);
  EXPECT_EQ(some.standardRef, "WCAG 2.2 · 4.1.2");
  EXPECT_EQ(metricOf(some, "measure")->value, 2);
  EXPECT_EQ(metricOf(some, "measure")->unit, "handlers");
  EXPECT_EQ(evidenceLabels(some), (std::vector<std::string>{"The limit of this count"}));
}

// "Read more" and the Arabic phrase with surrounding and repeated spaces both match. "Read more
// about pricing" does not, so the whole link text is compared against the phrase list, with
// whitespace collapsed, rather than matched as a prefix. judgedPhrases names the list and its
// size.
TEST(Accessibility, LinkText) {
  const auto vague = ruleOn(
      "<a href=\"/p\">Read more</a><a href=\"/q\">Read more about "
      "pricing</a><a href=\"/r\"> اقرأ   المزيد </a>",
      "link-text-nondescriptive");
  EXPECT_EQ(vague.status, Status::Issue);
  EXPECT_EQ(vague.standardRef, "WCAG 2.2 · 2.4.4");
  EXPECT_EQ(metricOf(vague, "measure")->value, 2);
  EXPECT_EQ(metricOf(vague, "population")->value, 3);
  EXPECT_EQ(evidenceValue(vague, "judgedPhrases"), "16 · NONDESCRIPTIVE_LINK_TEXTS");
  std::vector<std::string> samples = test::evidenceValues(vague, "vagueLink");
  EXPECT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0], "Read more");

  EXPECT_EQ(ruleOn("<a href=\"/q\">Read more about pricing</a>", "link-text-nondescriptive").status,
            Status::Pass);

  // Without a page address an absolute link cannot be classified, so links were not counted.
  auto scenario =
      test::analysedContext("<html lang=en><body><a href=\"https://a.example/\">A</a></body>");
  // Rebuilds the page facts with no page address. The absolute link then cannot be classified, so
  // the link count is left unmeasured and the rule must not judge.
  scenario.dom = engine::extractPageFacts(
      *scenario.probe.html, test::pageFactsOptions(std::nullopt, scenario.currentYear));
  const auto uncounted =
      findingOf(evaluateAccessibility(scenario.context()), "link-text-nondescriptive");
  EXPECT_EQ(uncounted.status, Status::Unavailable);
  EXPECT_EQ(unavailableReason(uncounted).en,
            "The number of links was not measured from the document analysis — so we neither "
            "condemn nor clear on a figure never computed");
}

// Each manual rule is checked against the criterion table. Its single metric has Unavailable
// provenance and the table's whyManual as its reason. Its manualHint is copied from the table, and
// it carries a CSS fix that is never auto-fixable.
TEST(Accessibility, HumanVerificationChecks) {
  auto findings =
      run("<html lang=ar><head><style>p{color:red}</style></head><body><button>A"
          "</button><input type=\"submit\" value=\"Go\"><a href=\"/a\">a</a><a "
          "href=\"/b\">b</a><a href=\"/c\">c</a></body></html>");
  struct Case {
    const char* ruleId;
    const char* criterion;
    engine::Severity severity;
    std::vector<std::string> labels;
  } cases[] = {
      {"a11y-contrast-manual",
       "1.4.3",
       engine::Severity::Medium,
       {"What CSS was visible to us", "The ratio published in the table",
        "The published \"large text\" threshold", "Definition of large text",
        "What automated tools detect of WCAG issues — a published estimate"}},
      {"a11y-non-text-contrast-manual",
       "1.4.11",
       engine::Severity::Low,
       {"What CSS was visible to us", "The ratio published in the table",
        "What automated tools detect of WCAG issues — a published estimate"}},
      {"a11y-target-size-manual",
       "2.5.8",
       engine::Severity::Low,
       {"Clickable elements we can see in the markup — a starting point for the verifier, not a "
        "complete list, since the criterion carries exceptions",
        "The published minimum hit area",
        "What automated tools detect of WCAG issues — a published estimate"}},
      {"a11y-text-spacing-manual",
       "1.4.12",
       engine::Severity::Low,
       {"What CSS was visible to us", "The four published values (multiples of the font size)",
        "What automated tools detect of WCAG issues — a published estimate"}},
      {"a11y-focus-visible-manual",
       "2.4.7",
       engine::Severity::High,
       {"What CSS was visible to us",
        "What automated tools detect of WCAG issues — a published estimate"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ruleId);
    const auto& f = findingOf(findings, c.ruleId);
    const engine::WcagCriterion* criterion = engine::wcagCriterion(c.criterion);
    EXPECT_EQ(f.status, Status::Manual);
    EXPECT_EQ(f.severity, c.severity);
    EXPECT_EQ(f.standardRef, "WCAG 2.2 · " + std::string(c.criterion));
    ASSERT_TRUE(f.manualHint);
    EXPECT_EQ(*f.manualHint, *criterion->manualHint);
    ASSERT_EQ(f.metrics.size(), 1u);
    EXPECT_EQ(f.metrics[0].provenance, engine::Provenance::Unavailable);
    EXPECT_EQ(f.metrics[0].reason, criterion->whyManual);
    EXPECT_EQ(evidenceLabels(f), c.labels);
    ASSERT_TRUE(f.fix);
    EXPECT_EQ(f.fix->lang, "css");
    EXPECT_FALSE(f.autoFixable);
  }
  // Each value below is a fixed published figure, rendered into the evidence as a string.
  const auto& contrast = findingOf(findings, "a11y-contrast-manual");
  EXPECT_EQ(evidenceValue(contrast, "ratioPublishedTable"),
            "4.5:1 (نصّ عادي | normal text) · 3:1 (نصّ كبير | large text)");
  EXPECT_EQ(evidenceValue(contrast, "largeTextThreshold"), "≥ 24px · ≥ 18.66px bold");
  EXPECT_EQ(evidenceValue(findingOf(findings, "a11y-target-size-manual"), "clickableElements"),
            "2 <button> · [role=button] · input[type=submit] · 3 <a>");
  EXPECT_EQ(
      evidenceValue(findingOf(findings, "a11y-target-size-manual"), "publishedMinimumHitArea"),
      "24×24px");
  EXPECT_EQ(evidenceValue(findingOf(findings, "a11y-text-spacing-manual"), "publishedValues"),
            "line-height 1.5 · paragraph 2 · letter-spacing 0.12 · word-spacing 0.16");

  // Without buttons or links the target-size check has no starting point to offer.
  const auto bare = ruleOn("<p>x</p>", "a11y-target-size-manual");
  EXPECT_EQ(evidenceLabels(bare).size(), 2u);
}

// Descriptions are composed from criterion data. They include the primary criterion's wording, the
// decided cases gathered from both the primary and the secondary criterion, and a closing sentence
// naming the secondary criterion.
TEST(Accessibility, DescriptionsFollowTheComposition) {
  auto findings = run("<html lang=ar><body><p>x</p></body></html>");
  const auto& form = findingOf(findings, "form-input-unlabeled").description;
  EXPECT_NE(form.en.find("(an unnamed field stops the form for a screen-reader user). Criterion "
                         "1.3.1 \"Info and Relationships\" (level A) requires: Structure "
                         "expressed semantically"),
            std::string::npos);
  // Its decided cases come from both the primary criterion and the one it also serves.
  EXPECT_NE(form.en.find("**And what this rule decides of it**: «a form field with no associated "
                         "label (for/id, a wrapping label, aria-label, aria-labelledby or "
                         "title)» · «a field asking for input with no label or instruction (a "
                         "placeholder alone does not count)» **And what needs a human"),
            std::string::npos);
  const std::string also =
      " The same check also serves criterion 3.3.2 — and the standard reference carries a single "
      "criterion because the reference format accepts no joining, not because the other is "
      "dropped";
  // The sentence about 3.3.2 must be the very end of the English description, not merely appear
  // somewhere in it.
  EXPECT_EQ(form.en.substr(form.en.size() - also.size()), also);
  EXPECT_NE(form.ar.find("والفحص نفسه يخدم المعيار 3.3.2"), std::string::npos);
  EXPECT_NE(form.ar.find("**وما تحسمه هذه القاعدة منه**: «"), std::string::npos);

  const auto& skip = findingOf(findings, "a11y-skip-link-missing").description;
  // A static criterion has no automation limit and nothing left to a human.
  EXPECT_EQ(skip.en.find("automation limit"), std::string::npos);
  EXPECT_EQ(skip.en.find("needs a human"), std::string::npos);

  const auto& contrast = findingOf(findings, "a11y-contrast-manual").description;
  // A manual criterion's description quotes the table's explanation of its automation limit, in
  // both languages.
  EXPECT_NE(contrast.en.find("And the table explains the automation limit: The ratio depends on "
                             "the computed colours"),
            std::string::npos);
  EXPECT_NE(contrast.ar.find("ويُعلّل الجدول حدَّ الأتمتة: "), std::string::npos);

  const auto& landmarks = findingOf(findings, "a11y-landmarks-missing").description;
  // The landmarks description states that the rule is the tool's own policy and not a WCAG
  // requirement. This matches the missing standardRef in the Landmarks test.
  EXPECT_NE(landmarks.en.find("(landmarks help, but they are not the only way around a page). "
                              "This is **Tarnix's own disclosed policy, not a WCAG "
                              "requirement**"),
            std::string::npos);
}

}  // namespace
}  // namespace qaymora::rules
