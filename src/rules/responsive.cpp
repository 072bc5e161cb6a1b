// The responsive rule set: the viewport tag, its width and zoom settings, the responsive
// technique in the CSS we could see, and reflow as a human-verification check.
#include <string>
#include <vector>

#include "common/json.hpp"
#include "engine/page_facts.hpp"
#include "rules/accessibility_wcag.hpp"
#include "rules/pillars.hpp"
#include "rules/rule_support.hpp"

namespace qaymora::rules {

namespace {

using engine::EvidenceItem;
using engine::evidenceItem;
using engine::Finding;
using engine::measuredMetric;
using engine::RuleOutcome;
using engine::Status;

// These rule ids are also the keys into the rule catalogue. startOutcome throws std::logic_error
// for an id it cannot find, and evaluateResponsive checks that the four findings come back in the
// catalogue's order.
constexpr std::string_view kViewportMissing = "rsp-viewport-missing";
constexpr std::string_view kNoDeviceWidth = "rsp-viewport-no-device-width";
constexpr std::string_view kNoTechnique = "rsp-no-responsive-technique";
constexpr std::string_view kReflow = "rsp-reflow-manual";

// This evidence value appears in place of the tag content when the head carried no viewport tag,
// so the tagContent item never shows a blank value.
constexpr std::string_view kNoViewportTag = "(لا وسم viewport | no viewport tag)";

// Holds the localized texts of the four rules, one RuleTexts each, built once by texts().
struct Texts {
  RuleTexts viewportMissing, noDeviceWidth, noTechnique, reflow;
};

// The texts are built on the first call and the same function-local static is returned afterwards.
// C++ runs that initialiser once, even when several first calls happen at the same time.
const Texts& texts() {
  static const Texts t = [] {
    // This location is shared by the two rules that read the viewport tag itself.
    const LocalizedText viewportLocation = locSame("<head> · <meta name=\"viewport\">");
    Texts x;
    // The fields follow RuleTexts order: title, description, recommendation, subject, location.
    // Each description is composed by wcag::composeDescription from the rule id, an explanation
    // pair and a one-line impact pair.
    x.viewportMissing = RuleTexts{
        {"لا وسم viewport في الصفحة", "The page carries no viewport tag"},
        wcag::composeDescription(
            kViewportMissing,
            {"تفحص هذه القاعدة وجود وسم viewport وحده؛ أما صحة محتواه فشأن القاعدة التالية. ومن "
             "دون الوسم يفترض متصفح الهاتف صفحةَ سطح مكتب عريضة فيُصغّرها كلها لتسع الشاشة، "
             "فيغدو النص أصغر من أن يُقرأ.",
             "Only the presence of the viewport tag is checked here; whether its content is "
             "right is the next rule's job. Without the tag a phone's browser assumes a wide "
             "desktop page and scales the whole of it down to fit the screen, so the text "
             "becomes too small to read."},
            {"الصفحة شبه مستحيلة القراءة على الهاتف، وقد يُمنع التكبير أيضاً",
             "practically unreadable on a phone, and zooming may be blocked too"}),
        {"أضف `<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">` إلى "
         "`<head>`، بلا `user-scalable=no` وبلا `maximum-scale` منخفض.",
         "Add `<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">` to "
         "`<head>`, without `user-scalable=no` and without a low `maximum-scale`."},
        {"وسم viewport في <head>", "The viewport tag in <head>"},
        viewportLocation};
    // The recommendation names 2 as the maximum-scale limit, the same figure the pass evidence in
    // noDeviceWidth prints. The check itself reads its floor from the claimed criterion instead.
    x.noDeviceWidth = RuleTexts{
        {"وسم viewport لا يجعل العرض جهازياً أو يمنع التكبير",
         "The viewport tag does not use the device width, or blocks zooming"},
        wcag::composeDescription(
            kNoDeviceWidth,
            {"تحسم القاعدة ثلاث حالات من الوسم: عرضاً مثبّتاً برقم (أو أي قيمة غير "
             "`device-width`)، و`user-scalable=no`، و`maximum-scale` دون الحدّ المنشور. والمرجع "
             "مشروط: مانعا التكبير يُنسبان إلى المعيار 1.4.4، أما العرض المثبّت وحده — وهو يُصغّر "
             "الصفحة ولا يمنع التكبير — فلا يحمل مرجعاً، والدليل يبيّن السبب.",
             "Three cases are decided from the tag: a width pinned to a number (or any value "
             "other than `device-width`), `user-scalable=no`, and a `maximum-scale` below the "
             "published floor. The reference is conditional: the two zoom blockers are cited "
             "against criterion 1.4.4, while a pinned width alone — which scales the page down "
             "rather than blocking zoom — carries no reference, and the evidence says why."},
            {"منع التكبير يسلب الزائر آخر وسيلة لإصلاح التخطيط بنفسه، والعلّتان تتقاسمان درجة "
             "واحدة لأن العلاج واحد",
             "blocking zoom takes away the visitor's last means of fixing the layout, and both "
             "causes share one severity because the remedy is the same"}),
        {"استعمل `width=device-width, initial-scale=1` بلا أي قيد على التكبير: احذف "
         "`user-scalable=no` وكل `maximum-scale` دون 2. والتخطيط المثبّت عمداً على عرض ثابت "
         "يُصلَح في CSS (عروض مرنة ونقاط انكسار)، لا بإبقاء الوسم المثبّت.",
         "Use `width=device-width, initial-scale=1` with no zoom restriction: drop "
         "`user-scalable=no` and any `maximum-scale` below 2. A layout deliberately pinned to a "
         "fixed width is fixed in CSS (fluid widths, breakpoints), not by keeping the pinned "
         "tag."},
        {"محتوى وسم viewport", "The viewport tag content"},
        viewportLocation};
    // Unlike the two tag rules, this location is a literal pair, because it points at the
    // stylesheets rather than at the head.
    x.noTechnique = RuleTexts{
        {"لا تقنية تجاوب في CSS المرئي", "No responsive technique in the visible CSS"},
        wcag::composeDescription(
            kNoTechnique,
            {"نبحث في CSS الذي رأيناه فعلاً عن أربع إشارات: استعلام وسائط، واستعلام حاوية، "
             "ووحدات مرنة مع flex أو grid، وصور متكيّفة. وإدانة الصفحة تتطلّب رؤية CSS كاملاً "
             "(تغطية `inline+external`)؛ وبأقلّ من ذلك تُعلن القاعدة تعذّر الحكم بدل الاتهام "
             "بما لم تره.",
             "The CSS we actually saw is searched for four signals: a media query, a container "
             "query, fluid units together with flex or grid, and responsive images. Condemning "
             "a page needs complete vision of its CSS (coverage `inline+external`); with less, "
             "the rule reports unavailable rather than accusing over CSS it did not see."},
            {"غياب التقنية عناءٌ للزائر لا حاجزٌ أمامه، والحكم مرهون برؤية CSS كله",
             "a missing technique means toil for the visitor rather than a barrier, and the "
             "verdict depends on having seen all the CSS"}),
        {"أضف نقطة انكسار واحدة على الأقل (`@media (max-width: …)`)، أو شبكة مرنة مثل "
         "`grid-template-columns: repeat(auto-fit, minmax(16rem, 1fr))`. وافحص أوراق الأنماط "
         "الخارجية يدوياً، فهي لم تُقرأ.",
         "Add at least one breakpoint (`@media (max-width: …)`), or a fluid grid such as "
         "`grid-template-columns: repeat(auto-fit, minmax(16rem, 1fr))`. Check the external "
         "stylesheets by hand, since they were not read."},
        {"تقنية التجاوب في CSS المرئي", "Responsive technique in the visible CSS"},
        LocalizedText{"CSS المطبَّق · <style> والملفات الخارجية",
                      "Applied CSS · <style> and external files"}};
    // These are the texts of the manual reflow check; reflow() hands them to wcag::manualFinding.
    x.reflow = RuleTexts{
        {"إعادة التدفّق تحتاج فحصاً يدوياً", "Reflow needs a manual check"},
        wcag::composeDescription(
            kReflow,
            {"إعادة التدفّق حكمٌ على طريقة عرض الصفحة فعلاً عند عرض ضيّق، ولا تحسمه الشيفرة "
             "الساكنة. فيُعلَن الفحص دون أن يُحسم، ومعه ما تُظهره الشيفرة نقطةَ بداية لمن "
             "يتحقّق منه.",
             "Reflow is a judgement about how the page actually renders at a narrow width, which "
             "static markup cannot settle. The check is announced without being decided, with "
             "what the markup shows as a starting point for the person verifying it."},
            {"التمرير الأفقي بعرض الهاتف يجعل القراءة عناءً؛ وهذه الدرجة في فحص يدوي ترتّب "
             "القائمة فحسب ولا تخصم نقاطاً",
             "horizontal scrolling at phone width turns reading into a chore; for a manual check "
             "this severity only orders the list and never deducts points"}),
        {"اتّبع تلميح المعيار أدناه. والتمرير الأفقي يأتي عادةً من حاوية واحدة ثابتة العرض — "
         "غلاف أو جدول — فابحث عن `width` بالبكسل على الكتل العريضة واستبدل بها "
         "`max-width: 100%`.",
         "Follow the criterion's hint below. Horizontal scrolling usually comes from one "
         "fixed-width container — a wrapper or a table — so look for a `width` in px on wide "
         "blocks and replace it with `max-width: 100%`."},
        {"سلوك الصفحة عند عرض ضيّق", "Page behaviour at a narrow width"},
        LocalizedText{"العرض الفعلي · المتصفح", "Actual rendering · the browser"}};
    return x;
  }();
  return t;
}

// Builds the unavailable reason for a document that failed to parse. withDetail appends
// dom.parseError in each language when it holds one.
LocalizedText notParsedReason(const engine::DomFacts& dom) {
  return withDetail({"لم يُحلَّل المستند، فلا شيفرة ولا CSS نقرؤهما",
                     "The document was not parsed, so there is neither markup nor CSS to "
                     "read"},
                    dom.parseError);
}

// Builds the tagContent evidence item: the viewport content clipped to the evidence limit, or
// kNoViewportTag when absent. Both tag rules call it, so the item reads the same in each finding.
EvidenceItem tagContentItem(const engine::DomFacts& dom) {
  return evidenceItem("tagContent", {"محتوى الوسم كما رأيناه", "The tag content as we saw it"},
                      dom.head.viewportContent ? clipEvidence(*dom.head.viewportContent)
                                               : std::string(kNoViewportTag));
}

// Checks only whether the tag is present. An unparsed document gives an unavailable finding, any
// viewport content passes, and no content is an issue with a second item explaining the browser's
// fallback. The finding is built with engine::buildFinding and carries no standard reference.
Finding viewportMissing(const engine::DomFacts& dom) {
  const RuleTexts& t = texts().viewportMissing;
  if (!dom.ok) return unavailableFinding(kViewportMissing, t, notParsedReason(dom));
  // Presence means the optional holds a value; what that value says is left to noDeviceWidth.
  if (dom.head.viewportContent) {
    RuleOutcome o = startOutcome(kViewportMissing, t, Status::Pass);
    o.evidence.push_back(tagContentItem(dom));
    return engine::buildFinding(std::move(o));
  }
  RuleOutcome o = startOutcome(kViewportMissing, t, Status::Issue);
  o.evidence.push_back(tagContentItem(dom));
  o.evidence.push_back(evidenceItem(
      "browserWithoutTag",
      {"ما يفعله المتصفح بلا الوسم — **بلا رقمٍ من عندنا**",
       "What the browser does without the tag — **with no figure of our own**"},
      "يفترض عرضاً افتراضياً لسطح المكتب ثم يُصغّر الصفحة كلها لتناسب الشاشة. ولا نطبع رقماً "
      "لهذا العرض لأنه يختلف بين المتصفحات ولم نقسه | It assumes a desktop default width and "
      "then scales the whole page down to fit the screen. We print no figure for that width "
      "because it differs between browsers and we did not measure it"));
  return engine::buildFinding(std::move(o));
}

// Judges the tag's content for three problems: a width other than device-width, user-scalable=no,
// and a maximum-scale below the criterion's published floor. Zoom blockers are collected first and
// the width problem separately. The standard reference is attached only when a zoom blocker
// exists, and outcomes go through the wcag builders, unlike viewportMissing.
Finding noDeviceWidth(const engine::DomFacts& dom) {
  const RuleTexts& t = texts().noDeviceWidth;
  if (!dom.ok) return wcag::unavailableWcagFinding(kNoDeviceWidth, t, notParsedReason(dom));
  const engine::ViewportFacts viewport = engine::parseViewport(dom.head.viewportContent);
  // With no tag the finding is unavailable, so a missing tag is reported once, by viewportMissing,
  // and not here as well.
  if (!viewport.present) {
    return wcag::unavailableWcagFinding(
        kNoDeviceWidth, t,
        {"لا وسم viewport أصلاً — وتلك علّة rsp-viewport-missing، ولا وسم هنا تُفحص سلامته",
         "There is no viewport tag at all — that is the disease of rsp-viewport-missing, and "
         "there is no tag here whose health could be examined"});
  }
  // The floor is read from the published values of the criterion this rule claims, not hard-coded.
  // With a floor of 2, maximum-scale=1.5 becomes a blocker while maximum-scale=2 passes.
  const double floor =
      wcag::claimedCriterion(kNoDeviceWidth).publishedValues.at("maximumScaleFloor");
  // The reference text is computed up front; whether it is attached depends on which problems are
  // found.
  const std::string reference = wcag::referenceOf(kNoDeviceWidth);

  // Each blocker is one bilingual string, Arabic, then " | ", then English, used as an evidence
  // value as it is.
  std::vector<std::string> blockers;  // "ar | en"
  std::vector<engine::Metric> metrics;
  if (viewport.userScalableNo) {
    blockers.push_back(
        "`user-scalable=no` — منعٌ صريح للتكبير مكتوب في الوسم | `user-scalable=no` — an "
        "explicit ban on zooming written into the tag");
  }
  // A maximum-scale equal to the floor is allowed; only a strictly smaller one counts as a
  // blocker.
  if (viewport.maximumScale && *viewport.maximumScale < floor) {
    const std::string value = formatPlainNumber(*viewport.maximumScale);
    const std::string floorText = formatPlainNumber(floor);
    blockers.push_back("`maximum-scale=" + value + "` دون الحدّ المنشور (≥ " + floorText +
                       ") — يُسقَّف التكبير قبل بلوغ النسبة المطلوبة | `maximum-scale=" + value +
                       "` below the published floor (≥ " + floorText +
                       ") — zoom is capped before the required ratio is reached");
    // The maximum zoom is measured only for this blocker, because user-scalable=no has no number
    // to report.
    engine::Metric zoom =
        measuredMetric("maximumZoom", *viewport.maximumScale,
                       {"أقصى تكبير يسمح به الوسم", "The maximum zoom the tag allows"}, "");
    zoom.unit.reset();  // a zoom factor has no unit
    metrics.push_back(std::move(zoom));
  }
  // Any width other than device-width counts here, including a missing width key, which the else
  // branch below reports as something else or absent.
  const bool widthProblem = !viewport.hasDeviceWidth;

  // Passes only when there is no blocker and the width follows the device. The pass carries the
  // reference, since the criterion was checked and met.
  if (blockers.empty() && !widthProblem) {
    RuleOutcome o = startOutcome(kNoDeviceWidth, t, Status::Pass);
    o.standardRef = reference;
    o.evidence.push_back(tagContentItem(dom));
    o.evidence.push_back(evidenceItem(
        "notFound", {"ما لم نجده", "What we did not find"},
        "لا `user-scalable=no`، ولا `maximum-scale` دون 2، والعرض `device-width` | No "
        "`user-scalable=no`, no `maximum-scale` below 2, and the width is `device-width`"));
    return wcag::buildWcagFinding(std::move(o));
  }

  // On the issue path the tag content leads the evidence, then the width problem, then each
  // blocker in the order found.
  RuleOutcome o = startOutcome(kNoDeviceWidth, t, Status::Issue);
  o.evidence.push_back(tagContentItem(dom));
  if (widthProblem) {
    // A numeric pinned width gets both an evidence item and a pinnedWidthPx metric, so width=980
    // reports 980 px.
    if (viewport.pinnedWidth) {
      const LocalizedText label{"العرض المثبّت في الوسم", "The width pinned in the tag"};
      o.evidence.push_back(
          evidenceItem("pinnedWidth", label, "width=" + formatPlainNumber(*viewport.pinnedWidth)));
      metrics.push_back(measuredMetric("pinnedWidthPx", *viewport.pinnedWidth, label, "px"));
    } else {
      o.evidence.push_back(evidenceItem(
          "declaredWidth", {"العرض المعلن", "The declared width"},
          "ليست `device-width` — ولا عرض رقمي مثبّت أيضاً، فقيمة `width` شيء آخر أو غائبة | Not "
          "`device-width` — and not a pinned numeric width either, so the `width` value is "
          "something else or absent"));
    }
  }
  // Blocker keys are numbered from 1 through engine::nthKey, so two blockers get the zoomBlocker
  // keys for 1 and 2.
  std::size_t n = 0;
  for (auto& blocker : blockers) {
    o.evidence.push_back(evidenceItem(engine::nthKey("zoomBlocker", ++n),
                                      {"مانع تكبير", "Zoom blocker"}, std::move(blocker)));
  }
  // The metrics are moved in only after every branch has added its own: maximumZoom for a low
  // scale, pinnedWidthPx for a pinned width, both, one or none.
  o.metrics = std::move(metrics);
  // The reference is attached only with a zoom blocker. A width problem alone scales the page
  // rather than blocking zoom, so the finding explains why it cites nothing.
  if (!blockers.empty()) {
    o.standardRef = reference;
  } else {
    o.evidence.push_back(evidenceItem(
        "whyNoStandardRef",
        {"لماذا لا يحمل هذا الاستنتاج مرجعاً معيارياً",
         "Why this finding carries no standard reference"},
        "علّته تثبيت العرض وحده، والتثبيت لا يمنع التكبير بل يُصغّر الصفحة كلها — فضرره يقع على "
        "إعادة التدفّق (الفحص اليدوي في هذه الركيزة) لا على المعيار الذي تحسمه هذه القاعدة، "
        "ونسبتُه إليه مقارنةُ معيارٍ بغير كميته | Its only cause is a pinned width, and pinning "
        "does not block zooming — it scales the whole page down. Its harm therefore falls under "
        "reflow (the manual check in this pillar), not under the criterion this rule decides, "
        "and attributing it there would compare a criterion against a quantity it does not "
        "define"));
  }
  return wcag::buildWcagFinding(std::move(o));
}

// Gives the bilingual found or not-found value used by the four signal items.
std::string foundText(bool found) {
  return found ? "وُجدت | found" : "لم تُوجد | not found";
}

// Decides from the style analysis's responsive facts. Any missing figure or a cannot-judge verdict
// makes the finding unavailable. Otherwise the verdict is responsive (pass) or not-responsive
// (issue), and any other string is a logic error. Both decided outcomes carry two count metrics
// and four signal items, plus the observed media features and the coverage item when they exist.
Finding noTechnique(const engine::DomFacts& dom) {
  const RuleTexts& t = texts().noTechnique;
  if (!dom.ok) return unavailableFinding(kNoTechnique, t, notParsedReason(dom));
  const auto& style = dom.style;
  // All four figures must be computed, not just the verdict, because the two metrics below
  // dereference the three counts.
  if (!style.responsive || !style.mediaQueryCount || !style.flexDeclarationCount ||
      !style.gridDeclarationCount) {
    return unavailableFinding(
        kNoTechnique, t,
        {"لم يُحسب تحليلُ الأنماط إشاراتِ التجاوب في هذا المستند — فلا ندين ولا نبرّئ على رقمٍ لم "
         "يُحسب",
         "The style analysis computed no responsive signals for this document — so we neither "
         "condemn nor clear on a figure never computed"});
  }
  const engine::ResponsiveFacts& r = *style.responsive;
  // The analysis's own cannot-judge verdict ends as unavailable instead of an issue.
  if (r.verdict == "cannot-judge") {
    return unavailableFinding(
        kNoTechnique, t,
        {"حلّلنا CSS المرئي فلم نجد تقنية تجاوب، **لكن الرؤية ناقصة** — وحكم `cannot-judge` "
         "صادر عن التحليل نفسه، فلا نتّهم بما لم نره",
         "We analysed the visible CSS and found no responsive technique, **but the vision is "
         "incomplete** — the `cannot-judge` verdict comes from the analysis itself, so we do "
         "not accuse over what we did not see"});
  }
  // Only "responsive" and "not-responsive" get past this point; an unknown verdict throws
  // std::logic_error rather than being read as either.
  const bool responsive = r.verdict == "responsive";
  if (!responsive && r.verdict != "not-responsive") {
    throw std::logic_error("rsp-no-responsive-technique: unknown responsive verdict \"" +
                           r.verdict + "\"");
  }

  // The status follows the verdict alone; the signal items below are reported the same way for
  // both verdicts.
  RuleOutcome o = startOutcome(kNoTechnique, t, responsive ? Status::Pass : Status::Issue);
  // Builds a count metric with no unit: measuredMetric takes an empty unit, which is then cleared,
  // as with maximumZoom.
  auto plain = [](std::string_view key, double value, LocalizedText label) {
    engine::Metric m = measuredMetric(key, value, std::move(label), "");
    m.unit.reset();
    return m;
  };
  o.metrics.push_back(
      plain("mediaQueries", static_cast<double>(*style.mediaQueryCount),
            {"استعلامات الوسائط في CSS المرئي", "Media queries in the visible CSS"}));
  // The flex and grid counts are summed into one metric, so 3 flex and 2 grid declarations report
  // 5.
  o.metrics.push_back(
      plain("flexGridDeclarations",
            static_cast<double>(*style.flexDeclarationCount + *style.gridDeclarationCount),
            {"تصريحات flex وgrid في CSS المرئي", "flex and grid declarations in the visible CSS"}));

  const LocalizedText signal{"إشارة تجاوب", "Responsive signal"};
  // Fluid units count as a signal only together with flex or grid; either one alone reports not
  // found.
  const bool fluidLayout = r.hasFluidUnit && r.hasFlexOrGrid;
  o.evidence.push_back(
      evidenceItem("signal.mediaQuery", signal, "@media: " + foundText(r.hasMediaQuery)));
  o.evidence.push_back(evidenceItem("signal.containerQuery", signal,
                                    "@container: " + foundText(r.hasContainerQuery)));
  o.evidence.push_back(evidenceItem("signal.fluidLayout", signal,
                                    "fluid units + flex/grid: " + foundText(fluidLayout)));
  o.evidence.push_back(evidenceItem("signal.srcset", signal,
                                    "srcset / <picture>: " + foundText(r.hasSrcsetOrPicture)));
  // Media features are joined with ", " and clipped as one string, so a long list is cut at the
  // evidence limit.
  if (!r.mediaFeatures.empty()) {
    std::string joined;
    for (const auto& feature : r.mediaFeatures) {
      if (!joined.empty()) joined += ", ";
      joined += feature;
    }
    o.evidence.push_back(evidenceItem("mediaFeaturesObserved",
                                      {"خصائص الوسائط المرصودة", "Media features observed"},
                                      clipEvidence(joined)));
  }
  // A pass resting on srcset or <picture> alone gets a note that it covers images, not layout. Any
  // of the three layout signals suppresses the note.
  if (r.hasSrcsetOrPicture && !r.hasMediaQuery && !r.hasContainerQuery && !fluidLayout) {
    o.evidence.push_back(evidenceItem(
        "passLimit", {"حدّ هذا النجاح", "The limit of this pass"},
        "الدليل الإيجابي صورٌ متكيّفة (`srcset`/`<picture>`) لا استعلام وسائط — وهي تُصلح حجم "
        "الصور لا تخطيط الصفحة، فالنجاح صادق لكنه أضيق من «تخطيط متجاوب» | The positive evidence "
        "is responsive images (`srcset`/`<picture>`) rather than a media query — these fix image "
        "sizes, not the page layout, so the pass is honest but narrower than \"a responsive "
        "layout\""));
  }
  // wcag::cssCoverageItem may return nothing, and the item is added only when it exists.
  if (auto coverage = wcag::cssCoverageItem(dom)) o.evidence.push_back(std::move(*coverage));
  // The explanation of the condemnation goes only on the issue. The cannot-judge case has already
  // returned above, so it never reaches here.
  if (!responsive) {
    o.evidence.push_back(evidenceItem(
        "whyCondemn", {"لماذا نجرؤ على الإدانة هنا", "Why we dare condemn here"},
        "التغطية `inline+external`: رأينا الأنماط المضمّنة والملفات الخارجية معاً، فـ«لم نجد» "
        "هنا قولٌ عن كل CSS بلغنا لا عن جزء منه | Coverage is `inline+external`: we saw the "
        "inline styles and the external sheets together, so \"we found none\" here is a "
        "statement about all the CSS that reached us, not about part of it"));
  }
  return engine::buildFinding(std::move(o));
}

// The reflow check is never decided: wcag::manualFinding receives the texts plus starting-point
// evidence. A parsed document gets a reading of the viewport tag and the coverage item. An
// unparsed one gets a single item carrying the parse reason.
Finding reflow(const engine::DomFacts& dom) {
  std::vector<EvidenceItem> extra;
  if (dom.ok) {
    const engine::ViewportFacts viewport = engine::parseViewport(dom.head.viewportContent);
    std::string start;
    // The pinned width is tested before device-width, so if parseViewport reports both, the tag is
    // read as pinned.
    if (viewport.pinnedWidth) {
      const std::string width = formatPlainNumber(*viewport.pinnedWidth);
      start = "عرضٌ مثبّت `width=" + width +
              "` — أشهر سبب للتمرير الأفقي على مستوى الصفحة | A pinned width `width=" + width +
              "` — the most frequent cause of page-level horizontal scrolling";
    } else if (viewport.hasDeviceWidth) {
      start =
          "`width=device-width` — العرض يتبع الجهاز، وهو ما يجعل التدفّق ممكناً | "
          "`width=device-width` — the width follows the device, and that is what makes reflow "
          "possible";
    } else {
      // This branch is reached whenever parseViewport reports neither a pinned width nor
      // device-width.
      start =
          "لا `width=device-width` في الوسم — والمتصفح سيفترض عرضاً كبيراً | The tag carries no "
          "`width=device-width`, so the browser will assume a large width";
    }
    extra.push_back(evidenceItem("tagReading",
                                 {"ما نراه في الوسم — نقطة بداية لا قياس",
                                  "What we see in the tag — a starting point, not a measurement"},
                                 std::move(start)));
    if (auto coverage = wcag::cssCoverageItem(dom)) extra.push_back(std::move(*coverage));
  } else {
    const LocalizedText reason = notParsedReason(dom);
    // The reason is flattened into one "ar | en" string because an evidence value is a single
    // string.
    extra.push_back(evidenceItem("documentState", {"حالة المستند", "The state of the document"},
                                 reason.ar + " | " + reason.en));
  }
  return wcag::manualFinding(kReflow, texts().reflow, std::move(extra));
}

}  // namespace

// Runs the four rules in catalogue order on the parsed DOM. Each rule returns a finding even for
// an unparsed document. requireCatalogueOrder throws if the count or order drifts from the
// catalogue.
std::vector<Finding> evaluateResponsive(const engine::EvaluationContext& context) {
  const engine::DomFacts& dom = context.dom;
  std::vector<Finding> findings;
  findings.reserve(4);
  findings.push_back(viewportMissing(dom));
  findings.push_back(noDeviceWidth(dom));
  findings.push_back(noTechnique(dom));
  findings.push_back(reflow(dom));
  requireCatalogueOrder("responsive", findings);
  return findings;
}

}  // namespace qaymora::rules
