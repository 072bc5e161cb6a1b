/*
 * Builds the WCAG part of rule findings. It looks up the criterion a rule claims in the engine's
 * WCAG table, writes bilingual descriptions that quote that criterion, and turns the thresholds
 * published in the table into evidence items. claimedCriterion is the shared lookup. It throws
 * logic_error when a rule has no claim or claims a criterion missing from the table, so a broken
 * mapping fails as a programming error and never becomes a finding. Findings go through
 * buildWcagFinding, which checks that a Manual status matches a manual criterion before the
 * outcome reaches the engine. Every LocalizedText gets its ar and en halves appended in step.
 */
#include "rules/accessibility_wcag.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "common/json.hpp"
#include "engine/page_facts.hpp"

namespace qaymora::rules::wcag {

namespace {

using engine::EvidenceItem;
using engine::evidenceItem;
using engine::WcagCriterion;

std::string number(double value) {
  return formatPlainNumber(value);
}

// Looks up an exact key in the criterion's published values. A missing key gives nullopt, and
// publishedFloors then leaves out the evidence item that needs it.
std::optional<double> published(const WcagCriterion& criterion, std::string_view name) {
  auto it = criterion.publishedValues.find(name);
  if (it == criterion.publishedValues.end()) return std::nullopt;
  return it->second;
}

// The text of a detectable case among the criteria the claim serves.
const LocalizedText& caseText(const engine::WcagClaim& claim, std::string_view caseId) {
  // Finds the first detectable case whose id matches exactly within one criterion. It gives null
  // when the criterion is not in the table, so an unknown id in alsoServes is skipped and does not
  // throw.
  auto search = [&](std::string_view criterionId) -> const LocalizedText* {
    const WcagCriterion* criterion = engine::wcagCriterion(criterionId);
    if (!criterion) return nullptr;
    for (const auto& d : criterion->whatWeCanDetect) {
      if (d.id == caseId) return &d.text;
    }
    return nullptr;
  };
  // The primary criterion is searched first and alsoServes after it, in order. A case id published
  // by both therefore takes the primary criterion's text.
  if (const LocalizedText* text = search(claim.criterion)) return *text;
  for (std::string_view also : claim.alsoServes) {
    if (const LocalizedText* text = search(also)) return *text;
  }
  // Reached only when no criterion the claim names lists this case. A decides entry that nothing
  // publishes fails loudly here and does not silently drop out of the description.
  throw std::logic_error("rule " + std::string(claim.ruleId) + " decides \"" + std::string(caseId) +
                         "\", which none of its criteria publishes");
}

// Wraps each item in «» and separates items with " · ", in both languages. For items a and b it
// appends «a» · «b». An empty vector appends nothing.
void appendQuoted(LocalizedText& out, const std::vector<LocalizedText>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const char* separator = i == 0 ? "" : " · ";
    out.ar += separator + std::string("«") + items[i].ar + "»";
    out.en += separator + std::string("«") + items[i].en + "»";
  }
}

}  // namespace

// The two throws tell apart a rule with no claim at all from a claim that points outside the
// table.
const WcagCriterion& claimedCriterion(std::string_view ruleId) {
  const engine::WcagClaim* claim = engine::findWcagClaim(ruleId);
  if (!claim) throw std::logic_error("rule " + std::string(ruleId) + " claims no WCAG criterion");
  const WcagCriterion* criterion = engine::wcagCriterion(claim->criterion);
  if (!criterion) {
    throw std::logic_error("rule " + std::string(ruleId) + " claims criterion " +
                           std::string(claim->criterion) + ", which is not in the WCAG table");
  }
  return *criterion;
}

// Only the primary criterion's id goes into the reference. Ids in alsoServes are named in the
// description instead.
std::string referenceOf(std::string_view ruleId) {
  return engine::wcagStandardRef(claimedCriterion(ruleId).id);
}

// The parts follow a fixed order: the policy reason, the requirement, the decided cases, the cases
// needing a human, the automation limit, then the other criteria served. Any part without data is
// left out.
LocalizedText composeDescription(std::string_view ruleId, const LocalizedText& description,
                                 const LocalizedText& reason) {
  LocalizedText out = withPolicyReason(description, reason);
  const engine::WcagClaim* claim = engine::findWcagClaim(ruleId);
  // Rules without a claim return here, before claimedCriterion, which would throw for them. Their
  // text says the check is disclosed policy and carries no standard reference.
  if (!claim) {
    out.ar += " وهذه **سياسة تارنكس المعلَنة لا اشتراطٌ من WCAG**، ولذلك تُعرض بلا مرجع معياري";
    out.en +=
        " This is **Tarnix's own disclosed policy, not a WCAG requirement**, and is therefore "
        "shown with no standard reference";
    return out;
  }
  const WcagCriterion& c = claimedCriterion(ruleId);
  out.ar += " والمعيار " + c.id + " «" + c.name.ar + "» (مستوى " + c.level +
            ") يشترط: " + c.requirement.ar;
  out.en += " Criterion " + c.id + " \"" + c.name.en + "\" (level " + c.level +
            ") requires: " + c.requirement.en;
  if (!claim->decides.empty()) {
    std::vector<LocalizedText> cases;
    // caseText throws for any id that no served criterion publishes, so one bad entry stops the
    // whole description.
    for (std::string_view id : claim->decides)
      cases.push_back(caseText(*claim, id));
    out.ar += " **وما تحسمه هذه القاعدة منه**: ";
    out.en += " **And what this rule decides of it**: ";
    appendQuoted(out, cases);
  }
  if (!c.whatNeedsHuman.empty()) {
    out.ar += " **وما يحتاج بشراً ولا نحسمه نحن**: ";
    out.en += " **And what needs a human, which we do not decide**: ";
    appendQuoted(out, c.whatNeedsHuman);
  }
  // whyManual wins whenever it is set, and whyPartial is used otherwise. When neither is set,
  // nothing is appended.
  if (const auto& limit = c.whyManual ? c.whyManual : c.whyPartial) {
    out.ar += " ويُعلّل الجدول حدَّ الأتمتة: " + limit->ar;
    out.en += " And the table explains the automation limit: " + limit->en;
  }
  // Joins the extra ids with " and " in English and " و" in Arabic. Two ids X and Y become "X and
  // Y". The text explains why the reference still names only one criterion.
  if (!claim->alsoServes.empty()) {
    std::string idsAr, idsEn;
    for (std::size_t i = 0; i < claim->alsoServes.size(); ++i) {
      idsAr += (i == 0 ? "" : " و") + std::string(claim->alsoServes[i]);
      idsEn += (i == 0 ? "" : " and ") + std::string(claim->alsoServes[i]);
    }
    out.ar += " والفحص نفسه يخدم المعيار " + idsAr +
              " أيضاً — ويحمل المرجع المعياري معياراً واحداً لأن صيغة المرجع لا تقبل الجمع، لا "
              "لأن الآخر أُسقط";
    out.en += " The same check also serves criterion " + idsEn +
              " — and the standard reference carries a single criterion because the reference "
              "format accepts no joining, not because the other is dropped";
  }
  return out;
}

// Each item is emitted only when every key it needs is present, and the items always come in this
// order. A criterion with none of these keys yields an empty vector.
std::vector<EvidenceItem> publishedFloors(const WcagCriterion& c) {
  std::vector<EvidenceItem> out;
  // A single "ratio" key wins. The normal/large pair is used only when "ratio" is absent and both
  // halves exist. If only one half exists, no ratio item is emitted.
  if (auto ratio = published(c, "ratio")) {
    out.push_back(evidenceItem("ratioPublishedTable",
                               {"النسبة المنشورة في الجدول", "The ratio published in the table"},
                               number(*ratio) + ":1"));
  } else if (auto normal = published(c, "ratio.normal"), large = published(c, "ratio.large");
             normal && large) {
    out.push_back(evidenceItem("ratioPublishedTable",
                               {"النسبة المنشورة في الجدول", "The ratio published in the table"},
                               number(*normal) + ":1 (نصّ عادي | normal text) · " + number(*large) +
                                   ":1 (نصّ كبير | large text)"));
  }
  // Both the plain and the bold threshold are required. With only one of them the item is omitted.
  if (auto px = published(c, "largeTextPx"), bold = published(c, "largeTextBoldPx"); px && bold) {
    out.push_back(
        evidenceItem("largeTextThreshold",
                     {"عتبة «النصّ الكبير» المنشورة", "The published \"large text\" threshold"},
                     "≥ " + number(*px) + "px · ≥ " + number(*bold) + "px bold"));
  }
  if (c.largeTextDefinition) {
    out.push_back(evidenceItem("definitionLargeText",
                               {"تعريف النصّ الكبير", "Definition of large text"},
                               c.largeTextDefinition->ar + " | " + c.largeTextDefinition->en));
  }
  // The one published value is used for both sides of the square hit area.
  if (auto size = published(c, "minSizePx")) {
    out.push_back(evidenceItem("publishedMinimumHitArea",
                               {"أدنى مساحة نقر منشورة", "The published minimum hit area"},
                               number(*size) + "×" + number(*size) + "px"));
  }
  auto lineHeight = published(c, "textSpacing.lineHeight");
  auto paragraph = published(c, "textSpacing.paragraphSpacing");
  auto letter = published(c, "textSpacing.letterSpacing");
  auto word = published(c, "textSpacing.wordSpacing");
  // All four spacing values must be present. If any one is missing, the whole combined item is
  // suppressed and no partial list is shown.
  if (lineHeight && paragraph && letter && word) {
    out.push_back(evidenceItem("publishedValues",
                               {"القيم الأربع المنشورة (مضاعفات حجم الخط)",
                                "The four published values (multiples of the font size)"},
                               "line-height " + number(*lineHeight) + " · paragraph " +
                                   number(*paragraph) + " · letter-spacing " + number(*letter) +
                                   " · word-spacing " + number(*word)));
  }
  if (auto width = published(c, "reflowWidthPx")) {
    out.push_back(evidenceItem("reflowTestWidth",
                               {"العرض المنشور الذي تُختبر عنده إعادة التدفّق",
                                "The published width at which reflow is tested"},
                               number(*width) + "px"));
  }
  if (auto floor = published(c, "maximumScaleFloor")) {
    out.push_back(evidenceItem("maximumScaleFloor",
                               {"حدّ `maximum-scale` الذي ما زال يسمح بالتكبير المطلوب",
                                "The highest `maximum-scale` value that still allows the required "
                                "zoom"},
                               "maximum-scale ≥ " + number(*floor)));
  }
  return out;
}

EvidenceItem automationCoverageItem() {
  const engine::WcagDocument& doc = engine::wcagDocument();
  auto percent = [](double share) { return number(std::round(share * 100)) + "%"; };
  return evidenceItem("automatedDetection",
                      {"ما تكشفه الأدوات الآلية من مشكلات WCAG — تقدير منشور",
                       "What automated tools detect of WCAG issues — a published estimate"},
                      percent(doc.automationCoverageLow) + "–" +
                          percent(doc.automationCoverageHigh) + " · " + doc.info.id);
}

// Returns nullopt when DOM facts could not be gathered. Otherwise the coverage string must exactly
// match one of the four labels below.
std::optional<EvidenceItem> cssCoverageItem(const engine::DomFacts& dom) {
  if (!dom.ok) return std::nullopt;
  struct Label {
    std::string_view coverage, text;
  };
  // Each label holds Arabic and English joined by " | ". It becomes a single evidence value rather
  // than a LocalizedText.
  static constexpr Label kLabels[] = {
      {"inline-only",
       "الأنماط المضمّنة والسطرية فقط — الملفّات الخارجية لم تُجلب | Inline and in-tag styles "
       "only — external sheets were not fetched"},
      {"inline+external",
       "المضمّنة والملفّات الخارجية معاً | Inline styles together with the external sheets"},
      {"none", "لا CSS مرئياً إطلاقاً في المستند | No CSS visible in the document at all"},
      {"unavailable", "تعذّر تحليل الأنماط | Style analysis failed"},
  };
  for (const auto& label : kLabels) {
    if (label.coverage == dom.style.coverage) {
      return evidenceItem("visibleCss", {"ما رأيناه من CSS", "What CSS was visible to us"},
                          std::string(label.text));
    }
  }
  // A coverage value outside the four known strings is treated as a programming error, not
  // reported as missing evidence.
  throw std::logic_error("unknown style coverage \"" + dom.style.coverage + "\"");
}

// A rule with no claim counts as non-manual, so a Manual status from such a rule throws. A manual
// criterion whose rule returns any other status throws too.
engine::Finding buildWcagFinding(engine::RuleOutcome outcome) {
  bool criterionManual = false;
  if (engine::findWcagClaim(outcome.ruleId)) {
    criterionManual = claimedCriterion(outcome.ruleId).automationLevel == "manual";
  }
  bool manual = outcome.status == engine::Status::Manual;
  if (manual != criterionManual) {
    throw std::logic_error("rule " + outcome.ruleId + " returned status " +
                           std::string(engine::toString(outcome.status)) + " but its criterion " +
                           (criterionManual ? "is" : "is not") + " a manual one");
  }
  return engine::buildFinding(std::move(outcome));
}

// referenceOf throws for a rule without a claim, so this path needs a claimed rule. Because
// Unavailable is not Manual, buildWcagFinding accepts it only when the claimed criterion is not
// manual.
engine::Finding unavailableWcagFinding(std::string_view ruleId, const RuleTexts& texts,
                                       LocalizedText reason) {
  engine::RuleOutcome o = startOutcome(ruleId, texts, engine::Status::Unavailable);
  o.standardRef = referenceOf(ruleId);
  o.metrics.push_back(
      engine::unavailableMetric(engine::kMeasureKey, texts.subject, std::move(reason)));
  return buildWcagFinding(std::move(o));
}

engine::Finding manualFinding(std::string_view ruleId, const RuleTexts& texts,
                              std::vector<EvidenceItem> extra) {
  const WcagCriterion& c = claimedCriterion(ruleId);
  // A manual finding needs both the hint shown to the reader and the reason stored in its metric.
  // Without either, it throws before any outcome is built.
  if (!c.manualHint || !c.whyManual) {
    throw std::logic_error("criterion " + c.id + " of rule " + std::string(ruleId) +
                           " lacks `manualHint` or `whyManual`");
  }
  engine::RuleOutcome o = startOutcome(ruleId, texts, engine::Status::Manual);
  o.standardRef = engine::wcagStandardRef(c.id);
  o.manualHint = *c.manualHint;
  o.metrics.push_back(engine::unavailableMetric(engine::kMeasureKey, texts.subject, *c.whyManual));
  // Caller-supplied evidence comes first, then the published floors, and the automation-coverage
  // estimate is always last.
  o.evidence = std::move(extra);
  for (auto& item : publishedFloors(c))
    o.evidence.push_back(std::move(item));
  o.evidence.push_back(automationCoverageItem());
  return buildWcagFinding(std::move(o));
}

}  // namespace qaymora::rules::wcag
