#pragma once
// The WCAG machinery of the accessibility rules, shared with the responsive rules that decide the
// criteria delegated to them: criterion sentences in descriptions, published floors, the
// automation-coverage and CSS-coverage evidence, and the human-verification finding.
#include <optional>
#include <string_view>
#include <vector>

#include "common/localized_text.hpp"
#include "engine/model.hpp"
#include "engine/standards.hpp"
#include "rules/rule_support.hpp"

namespace qaymora::engine {
struct DomFacts;
}

namespace qaymora::rules::wcag {

// The criterion a rule claims as its primary one; std::logic_error when the rule claims none.
const engine::WcagCriterion& claimedCriterion(std::string_view ruleId);
// "WCAG 2.2 · {criterion}" for the rule's primary criterion.
std::string referenceOf(std::string_view ruleId);

// The rule's description, its severity reason in parentheses, then the criterion sentences of
// its claim — or, for a rule that claims no criterion, the sentence that it is the product's own
// policy and carries no reference.
LocalizedText composeDescription(std::string_view ruleId, const LocalizedText& description,
                                 const LocalizedText& reason);

// The criterion's published numbers as evidence, each when the table carries it.
std::vector<engine::EvidenceItem> publishedFloors(const engine::WcagCriterion& criterion);
// The published share of WCAG issues automated tools detect ("30%–57% · wcag-2.2").
engine::EvidenceItem automationCoverageItem();
// What CSS the analysis saw; nothing when the document was not parsed.
std::optional<engine::EvidenceItem> cssCoverageItem(const engine::DomFacts& dom);

// Builds a decided or unavailable outcome of a rule that claims a criterion, after checking that
// its status is manual exactly when its criterion is.
engine::Finding buildWcagFinding(engine::RuleOutcome outcome);
// The unavailable finding of a rule that claims a criterion, carrying the criterion's reference.
engine::Finding unavailableWcagFinding(std::string_view ruleId, const RuleTexts& texts,
                                       LocalizedText reason);
// The human-verification finding: the criterion's reference and hint, one unavailable metric
// carrying its `whyManual`, and as evidence the extra items, the published floors and the
// automation-coverage item.
engine::Finding manualFinding(std::string_view ruleId, const RuleTexts& texts,
                              std::vector<engine::EvidenceItem> extra);

}  // namespace qaymora::rules::wcag
