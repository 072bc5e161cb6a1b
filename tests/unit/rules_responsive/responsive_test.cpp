/*
 * Tests the responsive pillar by building small HTML pages, running them through
 * evaluateResponsive and checking each finding's status, evidence, metrics, standard reference and
 * texts. The helpers run, page and viewport assemble a full document. blockerList reduces the
 * zoom-blocker evidence to a comparable string. A table-driven test walks viewport contents
 * through three rules at once. Later tests cover CSS technique detection, condemnation only under
 * full CSS coverage, unparsed documents, the manual reflow finding and description texts. The last
 * tests cover the WCAG finding builders, which refuse a status that contradicts a criterion's
 * automation, and the published-floor evidence.
 */
#include <gtest/gtest.h>

#include "rules/accessibility_wcag.hpp"
#include "rules/pillars.hpp"
#include "support/rule_contexts.hpp"

namespace qaymora::rules {
namespace {

using engine::Status;
using test::evidenceValue;
using test::findingOf;
using test::metricOf;
using test::RuleContext;
using test::unavailableReason;

// Wraps the HTML in an analysed context and returns the evaluator's findings. Every test that only
// needs a parsed page goes through here.
std::vector<engine::Finding> run(const std::string& html) {
  return evaluateResponsive(test::analysedContext(html).context());
}

// The body defaults to a paragraph, so the document is never bodiless. page("") gives an empty
// head, which is how the tests express a page with no viewport tag.
std::string page(const std::string& head, const std::string& body = "<p>text</p>") {
  return "<!doctype html><html lang=\"en\"><head>" + head + "</head><body>" + body +
         "</body></html>";
}

// The content is pasted verbatim into the attribute, so case and spacing reach the parser exactly
// as written in each table row.
std::string viewport(const std::string& content) {
  return "<meta name=\"viewport\" content=\"" + content + "\">";
}

// For every document kind crossed with every crawl kind, the emitted rule ids must equal the
// "responsive" catalogue in order. This holds even when there is no response or no parsed
// document. SCOPED_TRACE names the failing combination.
TEST(Responsive, EmitsItsRulesInOrderOnEveryContext) {
  for (auto document : test::kDocumentKinds) {
    for (auto crawl : test::kCrawlKinds) {
      SCOPED_TRACE(std::string(test::name(document)) + " / " + std::string(test::name(crawl)));
      RuleContext r = test::contextFor(document, crawl, page(viewport("width=device-width")));
      auto findings = evaluateResponsive(r.context());
      EXPECT_EQ(test::ruleIds(findings), test::catalogueIds("responsive"));
    }
  }
}

// The viewport rules, one row per tag content.
struct ViewportCase {
  const char* name;
  // nullopt means no meta tag is written at all. Any string, even an empty one, produces a tag.
  std::optional<std::string> content;
  // Expected statuses of rsp-viewport-missing and rsp-viewport-no-device-width respectively.
  Status missing;
  Status deviceWidth;
  bool reference;                // rule 2 carries "WCAG 2.2 · 1.4.4"
  const char* blockers;          // rule 2's "Zoom blocker" items, English halves joined "/"
  std::optional<double> zoom;    // metric "The maximum zoom the tag allows"
  std::optional<double> pinned;  // metric "The width pinned in the tag"
  // nullptr skips the reflow starting-point check for that row.
  const char* reflowStart;       // English half of rule 4's starting point
};

// Takes every "zoomBlocker" evidence value, keeps the text after its first " | " and joins the
// pieces with "/". With no blockers it returns "", which matches rows whose blockers field is
// empty. The pieces keep evidence order, so the two-blocker row expects user-scalable before
// maximum-scale.
std::string blockerList(const engine::Finding& f) {
  std::string out;
  for (const auto& value : test::evidenceValues(f, "zoomBlocker")) {
    auto bar = value.find(" | ");
    if (!out.empty()) out += "/";
    out += value.substr(bar + 3);
  }
  return out;
}

TEST(Responsive, ViewportCases) {
  // Held in a named string so the c_str() pointers stored in the table stay valid for as long as
  // cases exists.
  const std::string blockScale =
      "`user-scalable=no` — an explicit ban on zooming written into the tag";
  // How the rows read. "no tag" makes rsp-viewport-missing an Issue and the device-width rule
  // Unavailable, since there is no tag to judge. maximum-scale=1.5 fails with a zoom metric of
  // 1.5, while 2 passes, so the floor is inclusive. A pinned width or a missing device-width,
  // without any blocker, is an Issue with no WCAG reference.
  const ViewportCase cases[] = {
      {"no tag", std::nullopt, Status::Issue, Status::Unavailable, true, "", std::nullopt,
       std::nullopt,
       "The tag carries no `width=device-width`, so the browser will assume a large "
       "width"},
      {"device width", "width=device-width, initial-scale=1", Status::Pass, Status::Pass, true, "",
       std::nullopt, std::nullopt,
       "`width=device-width` — the width follows the device, and that is what makes reflow "
       "possible"},
      {"user-scalable=no", "width=device-width, user-scalable=no", Status::Pass, Status::Issue,
       true, blockScale.c_str(), std::nullopt, std::nullopt, nullptr},
      {"user-scalable=0 any case", "WIDTH=Device-Width, User-Scalable=0", Status::Pass,
       Status::Issue, true, blockScale.c_str(), std::nullopt, std::nullopt, nullptr},
      {"maximum-scale 1.5", "width=device-width, maximum-scale=1.5", Status::Pass, Status::Issue,
       true,
       "`maximum-scale=1.5` below the published floor (≥ 2) — zoom is capped before the "
       "required ratio is reached",
       1.5, std::nullopt, nullptr},
      {"maximum-scale 2 passes", "width=device-width, maximum-scale=2", Status::Pass, Status::Pass,
       true, "", std::nullopt, std::nullopt, nullptr},
      {"pinned width", "width=1024", Status::Pass, Status::Issue, false, "", std::nullopt, 1024,
       "A pinned width `width=1024` — the most frequent cause of page-level horizontal "
       "scrolling"},
      {"initial-scale alone", "initial-scale=1", Status::Pass, Status::Issue, false, "",
       std::nullopt, std::nullopt,
       "The tag carries no `width=device-width`, so the browser will assume a large width"},
      {"both blockers and a pinned width", "width=980, user-scalable=no, maximum-scale=1",
       Status::Pass, Status::Issue, true,
       "`user-scalable=no` — an explicit ban on zooming written into the tag/`maximum-scale=1` "
       "below the published floor (≥ 2) — zoom is capped before the required ratio is reached",
       1, 980, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A row without content yields an empty head, so no viewport tag at all.
    auto findings = run(page(c.content ? viewport(*c.content) : ""));
    const auto& missing = findingOf(findings, "rsp-viewport-missing");
    const auto& device = findingOf(findings, "rsp-viewport-no-device-width");
    const auto& reflow = findingOf(findings, "rsp-reflow-manual");
    EXPECT_EQ(missing.status, c.missing);
    EXPECT_EQ(device.status, c.deviceWidth);
    // The missing-tag rule never carries a standard reference, whatever the row.
    EXPECT_FALSE(missing.standardRef);
    EXPECT_EQ(device.standardRef.has_value(), c.reference);
    if (c.reference) {
      EXPECT_EQ(*device.standardRef, "WCAG 2.2 · 1.4.4");
    }
    EXPECT_EQ(blockerList(device), c.blockers);

    // With no tag, the evidence shows a bilingual placeholder instead of content.
    const std::string content = c.content ? *c.content : "(لا وسم viewport | no viewport tag)";
    EXPECT_EQ(evidenceValue(missing, "tagContent"), content);
    // An Unavailable device-width finding has no tag to quote, so the tag-content evidence is
    // checked only otherwise. When present, it must come first.
    if (device.status != Status::Unavailable) {
      EXPECT_EQ(evidenceValue(device, "tagContent"), content);
      EXPECT_EQ(device.evidence.front().label.en, "The tag content as we saw it");
    }

    const auto* zoom = metricOf(device, "maximumZoom");
    // ASSERT so a metric that should be absent, or is missing, stops the row before anything is
    // dereferenced. Presence must match the row exactly.
    ASSERT_EQ(zoom != nullptr, c.zoom.has_value());
    if (zoom) {
      EXPECT_EQ(zoom->value, c.zoom);
      // The zoom limit is a bare ratio with no unit, whereas the pinned width below is in px.
      EXPECT_FALSE(zoom->unit);
    }
    const auto* pinned = metricOf(device, "pinnedWidthPx");
    ASSERT_EQ(pinned != nullptr, c.pinned.has_value());
    if (pinned) {
      EXPECT_EQ(pinned->value, c.pinned);
      EXPECT_EQ(pinned->unit, "px");
    }
    // A width problem without a blocker explains why no reference is given, and only then.
    EXPECT_EQ(evidenceValue(device, "whyNoStandardRef").has_value(),
              device.status == Status::Issue && !c.reference);

    // The tagReading evidence is bilingual, so only the English half after " | " is compared with
    // the row.
    if (c.reflowStart) {
      const auto start = evidenceValue(reflow, "tagReading");
      ASSERT_TRUE(start.has_value());
      EXPECT_EQ(start->substr(start->find(" | ") + 3), c.reflowStart);
    }
  }
}

TEST(Responsive, ViewportEvidenceTexts) {
  auto none = run(page(""));
  const auto& missing = findingOf(none, "rsp-viewport-missing");
  // The missing tag yields exactly two evidence items. The second, about browser default
  // behaviour, must start with the fixed Arabic sentence.
  ASSERT_EQ(missing.evidence.size(), 2u);
  EXPECT_EQ(missing.evidence[1].label.en,
            "What the browser does without the tag — **with no figure of our own**");
  EXPECT_EQ(missing.evidence[1].value.rfind("يفترض عرضاً افتراضياً لسطح المكتب", 0), 0u);
  // A missing tag comes with a fix marked auto-fixable.
  ASSERT_TRUE(missing.fix);
  EXPECT_TRUE(missing.autoFixable);
  EXPECT_EQ(unavailableReason(findingOf(none, "rsp-viewport-no-device-width")).en,
            "There is no viewport tag at all — that is the disease of rsp-viewport-missing, and "
            "there is no tag here whose health could be examined");

  // A passing tag records what was not found and offers no fix.
  auto good = run(page(viewport("width=device-width, initial-scale=1")));
  const auto& pass = findingOf(good, "rsp-viewport-no-device-width");
  EXPECT_EQ(evidenceValue(pass, "notFound"),
            "لا `user-scalable=no`، ولا `maximum-scale` دون 2، والعرض `device-width` | No "
            "`user-scalable=no`, no `maximum-scale` below 2, and the width is `device-width`");
  EXPECT_FALSE(pass.fix);
  EXPECT_FALSE(pass.autoFixable);

  // Only initial-scale: the width is neither device-width nor numeric. The finding is
  // auto-fixable, and its last evidence explains the missing standard reference.
  auto other = run(page(viewport("initial-scale=1")));
  const auto& width = findingOf(other, "rsp-viewport-no-device-width");
  EXPECT_EQ(evidenceValue(width, "declaredWidth"),
            "ليست `device-width` — ولا عرض رقمي مثبّت أيضاً، فقيمة `width` شيء آخر أو غائبة | Not "
            "`device-width` — and not a pinned numeric width either, so the `width` value is "
            "something else or absent");
  EXPECT_TRUE(width.autoFixable);
  EXPECT_EQ(width.evidence.back().label.en, "Why this finding carries no standard reference");

  // A tag present with empty content is a tag; its content is shown as unreadable text.
  auto empty = run(page("<meta name=\"viewport\" content=\"\">"));
  // An empty content attribute still counts as a tag, so the missing rule passes while the
  // device-width rule flags it.
  EXPECT_EQ(findingOf(empty, "rsp-viewport-missing").status, Status::Pass);
  EXPECT_EQ(evidenceValue(findingOf(empty, "rsp-viewport-missing"), "tagContent"),
            "(بلا نصّ مقروء | no readable text)");
  EXPECT_EQ(findingOf(empty, "rsp-viewport-no-device-width").status, Status::Issue);
}

TEST(Responsive, TechniqueFromTheVisibleCss) {
  // One @media query using max-width passes. The observed feature is listed, no pass-limit caveat
  // appears, and coverage is inline only.
  auto media = run(page(viewport("width=device-width") +
                        "<style>@media (max-width: 600px) { .a { color: red } }</style>"));
  const auto& pass = findingOf(media, "rsp-no-responsive-technique");
  EXPECT_EQ(pass.status, Status::Pass);
  EXPECT_FALSE(pass.standardRef);
  EXPECT_EQ(evidenceValue(pass, "mediaFeaturesObserved"), "max-width");
  EXPECT_EQ(evidenceValue(pass, "passLimit"), std::nullopt);
  EXPECT_EQ(evidenceValue(pass, "visibleCss"),
            "الأنماط المضمّنة والسطرية فقط — الملفّات الخارجية لم تُجلب | Inline and in-tag styles "
            "only — external sheets were not fetched");
  // The four signal lines always appear in this order, each marked found or not found.
  std::vector<std::string> signals = test::evidenceValues(pass, "signal");
  EXPECT_EQ(signals,
            (std::vector<std::string>{"@media: وُجدت | found", "@container: لم تُوجد | not found",
                                      "fluid units + flex/grid: لم تُوجد | not found",
                                      "srcset / <picture>: لم تُوجد | not found"}));
  // Exactly two metrics: the media query count (1 here, unitless), then the flex/grid declaration
  // count.
  ASSERT_EQ(pass.metrics.size(), 2u);
  EXPECT_EQ(pass.metrics[0].label.en, "Media queries in the visible CSS");
  EXPECT_EQ(pass.metrics[0].value, 1);
  EXPECT_FALSE(pass.metrics[0].unit);
  EXPECT_EQ(pass.metrics[1].label.en, "flex and grid declarations in the visible CSS");

  // No media query, but one display:grid and one display:flex give a flex/grid count of 2. Without
  // media features, that evidence item is absent.
  auto fluid = run(page("<style>.g{display:grid;width:50%}.f{display:flex}</style>"));
  const auto& grid = findingOf(fluid, "rsp-no-responsive-technique");
  EXPECT_EQ(grid.status, Status::Pass);
  EXPECT_EQ(grid.metrics[1].value, 2);
  EXPECT_EQ(evidenceValue(grid, "mediaFeaturesObserved"), std::nullopt);

  // srcset alone passes, but carries a pass-limit caveat and states that no CSS was visible.
  auto images = run(page("", "<img src=a.jpg srcset=\"a.jpg 1x, b.jpg 2x\" alt=x>"));
  const auto& narrow = findingOf(images, "rsp-no-responsive-technique");
  EXPECT_EQ(narrow.status, Status::Pass);
  EXPECT_NE(evidenceValue(narrow, "passLimit"), std::nullopt);
  EXPECT_EQ(evidenceValue(narrow, "visibleCss"),
            "لا CSS مرئياً إطلاقاً في المستند | No CSS visible in the document at all");

  // Only external sheets: the verdict cannot be judged, never an issue.
  auto external = run(page("<link rel=\"stylesheet\" href=\"/site.css\">"));
  const auto& unseen = findingOf(external, "rsp-no-responsive-technique");
  EXPECT_EQ(unseen.status, Status::Unavailable);
  EXPECT_NE(unavailableReason(unseen).en.find("**but the vision is incomplete**"),
            std::string::npos);
}

TEST(Responsive, CondemnsOnlyWithFullCoverage) {
  // Extraction of this inline-only page must populate style.responsive before it is dereferenced
  // below.
  auto scenario = test::analysedContext(page("<style>p{color:red}</style>"));
  // The extracted facts are overwritten to claim external sheets were included. Only with that
  // coverage and a "not-responsive" verdict does the rule emit an Issue.
  scenario.dom.style.coverage = "inline+external";
  scenario.dom.style.responsive->cssCoverage = "inline+external";
  scenario.dom.style.responsive->verdict = "not-responsive";
  auto findings = evaluateResponsive(scenario.context());
  const auto& issue = findingOf(findings, "rsp-no-responsive-technique");
  EXPECT_EQ(issue.status, Status::Issue);
  ASSERT_TRUE(issue.fix);
  EXPECT_EQ(issue.fix->lang, "css");
  // The condemning finding ends with evidence justifying the verdict, plus a CSS fix.
  EXPECT_EQ(issue.evidence.back().label.en, "Why we dare condemn here");
  EXPECT_EQ(evidenceValue(issue, "visibleCss"),
            "المضمّنة والملفّات الخارجية معاً | Inline styles together with the external sheets");

  // An unknown verdict string is rejected with logic_error rather than mapped to any status.
  scenario.dom.style.responsive->verdict = "guess";
  EXPECT_THROW(evaluateResponsive(scenario.context()), std::logic_error);
}

// With no parsed document, the three decided rules become Unavailable with one shared reason and
// no evidence. The device-width rule keeps its WCAG reference; the missing-tag rule still has
// none.
TEST(Responsive, DocumentNotParsed) {
  auto scenario = test::notAnalysedContext();
  auto findings = evaluateResponsive(scenario.context());
  const std::string reason =
      "The document was not parsed, so there is neither markup nor CSS to read: No HTML text "
      "reached the analyzer from the probe — there is nothing to parse";
  for (const char* id :
       {"rsp-viewport-missing", "rsp-viewport-no-device-width", "rsp-no-responsive-technique"}) {
    SCOPED_TRACE(id);
    const auto& f = findingOf(findings, id);
    EXPECT_EQ(f.status, Status::Unavailable);
    EXPECT_EQ(unavailableReason(f).en, reason);
    EXPECT_TRUE(f.evidence.empty());
  }
  EXPECT_EQ(findingOf(findings, "rsp-viewport-no-device-width").standardRef, "WCAG 2.2 · 1.4.4");
  EXPECT_FALSE(findingOf(findings, "rsp-viewport-missing").standardRef);

  // Reflow stays Manual even here. Its documentState evidence joins the Arabic reason, " | " and
  // the English reason, and it has no visibleCss item.
  const auto& reflow = findingOf(findings, "rsp-reflow-manual");
  EXPECT_EQ(reflow.status, Status::Manual);
  EXPECT_EQ(evidenceValue(reflow, "documentState"),
            "لم يُحلَّل المستند، فلا شيفرة ولا CSS نقرؤهما: لم يصل نصّ HTML من السبر — فلا شيء "
            "يُحلَّل | " +
                reason);
  EXPECT_EQ(evidenceValue(reflow, "visibleCss"), std::nullopt);
}

// The reflow rule is a medium-severity Manual finding under 1.4.10 with a human hint. It has one
// metric whose provenance is Unavailable, because measuring needs real rendering.
TEST(Responsive, ReflowIsAHumanVerificationFinding) {
  auto findings = run(page(viewport("width=device-width")));
  const auto& f = findingOf(findings, "rsp-reflow-manual");
  EXPECT_EQ(f.status, Status::Manual);
  EXPECT_EQ(f.severity, engine::Severity::Medium);
  EXPECT_EQ(f.standardRef, "WCAG 2.2 · 1.4.10");
  ASSERT_TRUE(f.manualHint);
  EXPECT_EQ(f.manualHint->en,
            "Open the page in a browser at 320px wide (DevTools → a small device preset, or just "
            "narrow the window) and check three things: no page-level horizontal scrolling, all "
            "text stays readable without clipping, and every function (menu, form, button) stays "
            "usable.");
  ASSERT_EQ(f.metrics.size(), 1u);
  EXPECT_EQ(f.metrics[0].provenance, engine::Provenance::Unavailable);
  EXPECT_EQ(f.metrics[0].label.en, "Page behaviour at a narrow width");
  EXPECT_EQ(f.metrics[0].reason->en, "Requires actual rendering at a given width.");
  // Evidence labels come in this fixed order. The test width is 320px, and the automated-detection
  // estimate is a range.
  EXPECT_EQ(test::evidenceLabels(f),
            (std::vector<std::string>{
                "What we see in the tag — a starting point, not a measurement",
                "What CSS was visible to us", "The published width at which reflow is tested",
                "What automated tools detect of WCAG issues — a published estimate"}));
  EXPECT_EQ(evidenceValue(f, "reflowTestWidth"), "320px");
  EXPECT_EQ(evidenceValue(f, "automatedDetection"), "30%–57% · wcag-2.2");
  ASSERT_TRUE(f.fix);
  EXPECT_EQ(f.fix->lang, "css");
}

TEST(Responsive, DescriptionsCarryTheCriterionOrThePolicySentence) {
  auto findings = run(page(""));
  // The missing-tag description must end with the disclosed-policy sentence, in both languages.
  const auto& policy = findingOf(findings, "rsp-viewport-missing").description;
  const std::string policyEn =
      " This is **Tarnix's own disclosed policy, not a WCAG requirement**, and is therefore shown "
      "with no standard reference";
  EXPECT_EQ(policy.en.substr(policy.en.size() - policyEn.size()), policyEn);
  EXPECT_NE(policy.en.find("(practically unreadable on a phone, and zooming may be blocked too)."),
            std::string::npos);
  EXPECT_NE(policy.ar.find("وهذه **سياسة تارنكس المعلَنة لا اشتراطٌ من WCAG**"), std::string::npos);

  // The device-width description quotes criterion 1.4.4, then what this rule decides and what is
  // left to a human.
  const auto& device = findingOf(findings, "rsp-viewport-no-device-width").description;
  EXPECT_NE(device.en.find(
                "). Criterion 1.4.4 \"Resize Text\" (level AA) requires: Text can be resized up "
                "to 200% without loss of content or functionality. **And what this rule decides "
                "of it**: «user-scalable=no (or 0) in the viewport tag» · «a maximum-scale below "
                "2 in the viewport tag» **And what needs a human, which we do not decide**: "
                "«text clipped or overlapping at 200% zoom»"),
            std::string::npos);
  EXPECT_NE(device.en.find("And the table explains the automation limit: Markup reveals"),
            std::string::npos);
  EXPECT_NE(device.ar.find("والمعيار 1.4.4 «تغيير حجم النص» (مستوى AA) يشترط: "),
            std::string::npos);

  // Reflow is wholly manual, so its description quotes 1.4.10 but has no "what this rule decides"
  // clause, only the automation-limit sentence.
  const auto& reflow = findingOf(findings, "rsp-reflow-manual").description;
  EXPECT_NE(reflow.en.find("Criterion 1.4.10 \"Reflow\" (level AA) requires: No loss of content"),
            std::string::npos);
  EXPECT_EQ(reflow.en.find("**And what this rule decides of it**"), std::string::npos);
  EXPECT_NE(reflow.en.find("And the table explains the automation limit: Requires actual "
                           "rendering at a given width."),
            std::string::npos);
}

// Each WCAG builder throws logic_error when the status contradicts the rule's criterion. Manual is
// refused on a decided rule, Pass and Unavailable on a manual-only rule, and a criterion claim on
// the policy rule.
TEST(WcagMachinery, StatusMustMatchTheCriterionsAutomation) {
  RuleTexts texts{{"ع", "T"}, {"و", "D"}, {"ت", "R"}, {"م", "S"}, std::nullopt};
  auto manual = startOutcome("rsp-viewport-no-device-width", texts, Status::Manual);
  // Even with a hint supplied, a Manual status on a decided rule is refused.
  manual.manualHint = LocalizedText{"تلميح", "hint"};
  EXPECT_THROW(wcag::buildWcagFinding(manual), std::logic_error);
  auto decided = startOutcome("rsp-reflow-manual", texts, Status::Pass);
  EXPECT_THROW(wcag::buildWcagFinding(decided), std::logic_error);
  EXPECT_THROW(wcag::unavailableWcagFinding("rsp-reflow-manual", texts, {"س", "r"}),
               std::logic_error);
  EXPECT_THROW(wcag::claimedCriterion("rsp-viewport-missing"), std::logic_error);
  EXPECT_THROW(wcag::manualFinding("rsp-viewport-no-device-width", texts, {}), std::logic_error);
}

TEST(WcagMachinery, PublishedFloorsFromTheTable) {
  // Flattens the criterion's published-floor evidence into "label = value" strings. wcagCriterion
  // is dereferenced, so every criterion passed here must exist in the table.
  auto labelsAndValues = [](const char* criterion) {
    std::vector<std::string> out;
    for (const auto& e : wcag::publishedFloors(*engine::wcagCriterion(criterion))) {
      out.push_back(e.label.en + " = " + e.value);
    }
    return out;
  };
  EXPECT_EQ(labelsAndValues("1.4.3"),
            (std::vector<std::string>{
                "The ratio published in the table = 4.5:1 (نصّ عادي | normal text) · 3:1 (نصّ "
                "كبير | large text)",
                "The published \"large text\" threshold = ≥ 24px · ≥ 18.66px bold",
                "Definition of large text = النص الكبير: 24px فأكثر، أو 18.66px فأكثر إذا كان "
                "عريضاً. | Large text: 24px or larger, or 18.66px or larger when bold."}));
  EXPECT_EQ(labelsAndValues("1.4.11"),
            (std::vector<std::string>{"The ratio published in the table = 3:1"}));
  EXPECT_EQ(labelsAndValues("2.5.8"),
            (std::vector<std::string>{"The published minimum hit area = 24×24px"}));
  EXPECT_EQ(labelsAndValues("1.4.12"),
            (std::vector<std::string>{
                "The four published values (multiples of the font size) = line-height 1.5 · "
                "paragraph 2 · letter-spacing 0.12 · word-spacing 0.16"}));
  EXPECT_EQ(labelsAndValues("1.4.4"),
            (std::vector<std::string>{"The highest `maximum-scale` value that still allows the "
                                      "required zoom = maximum-scale ≥ 2"}));
  // A criterion with no published floor yields no evidence at all.
  EXPECT_TRUE(labelsAndValues("2.4.7").empty());
}

}  // namespace
}  // namespace qaymora::rules
