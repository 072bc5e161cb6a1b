#pragma once
// Conventions shared by every pillar's rule set: evidence clipping, fixed evidence values, header
// access, the unavailable finding, policy severities and the pillar order check.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/localized_text.hpp"
#include "engine/model.hpp"
#include "engine/standards.hpp"
#include "records/probe_record.hpp"

namespace qaymora::engine {
struct DomFacts;
}

namespace qaymora::rules {

// A header the response did not carry.
inline constexpr std::string_view kNotSent = "(غير مرسلة | not sent)";
// Page text that was empty once trimmed.
inline constexpr std::string_view kNoReadableText = "(بلا نصّ مقروء | no readable text)";
// A header sent with a blank value (an evidence value may never be blank).
inline constexpr std::string_view kEmptyValue = "(قيمة فارغة | empty value)";
// Evidence copied from the page is clipped to this many UTF-16 code units.
inline constexpr std::size_t kEvidenceClipUnits = 205;

// Trims; empty → kNoReadableText; longer than 205 UTF-16 units → the first 204 and "…".
std::string clipEvidence(std::string_view text);

// First value of a header (the name is lower-cased for the lookup), or nullptr.
const std::string* firstHeader(const records::ProbeRecord& probe, std::string_view name);
// Every value of a header in arrival order (empty when absent).
const std::vector<std::string>& headerValues(const records::ProbeRecord& probe,
                                             std::string_view name);

// A header value as sent, for evidence: clipped, and kEmptyValue when blank.
std::string headerEvidence(std::string_view value);
// The parts joined by the separator (no clipping).
std::string joinTexts(const std::vector<std::string>& parts, std::string_view separator);

// Header-reading rules may read the response only when a status line arrived.
bool responseUsable(const records::ProbeRecord& probe);
// Their reason when it did not.
LocalizedText noResponseReason();

// The texts every rule carries; `subject` labels its main metric and evidence item.
struct RuleTexts {
  LocalizedText title;
  LocalizedText description;
  LocalizedText recommendation;
  LocalizedText subject;
  std::optional<LocalizedText> location;
};

// An outcome pre-filled from the catalogue (pillar, fixed severity) and the rule's texts.
engine::RuleOutcome startOutcome(std::string_view ruleId, const RuleTexts& texts,
                                 engine::Status status);
// The unavailable finding: the rule's texts and exactly one unavailable metric labelled with the
// subject and carrying the reason, plus any evidence given.
engine::Finding unavailableFinding(std::string_view ruleId, const RuleTexts& texts,
                                   LocalizedText reason,
                                   std::vector<engine::EvidenceItem> evidence = {});
// Description extended by a declared policy reason: "description (reason)." in each language.
LocalizedText withPolicyReason(const LocalizedText& description, const LocalizedText& reason);

// "Mozilla HTTP Observatory · {code}" for a code the rule's catalogue entry lists; any other
// code is a programming error of the rule set (std::logic_error).
std::string observatoryRef(std::string_view ruleId, std::string_view code);

// Each text clipped, then joined with the separator ("" for an empty list).
std::string joinClipped(const std::vector<std::string>& texts, std::string_view separator);
// A site value quoted inside an engine sentence: cleaned, clipped and put in a Markdown code span,
// so no renderer reads it as markup (the exports turn the span into code or plain text).
std::string quotedSiteValue(std::string_view text);
// The reason followed by ": " and the detail in each language, when there is a detail (a parse
// error, a crawl reason).
LocalizedText withDetail(LocalizedText reason, const std::optional<LocalizedText>& detail);
// The unavailable reason of a rule whose figure is missing from the facts it reads; `figure`
// names the figure ("the visible word count").
LocalizedText missingFigureReason(const LocalizedText& figure);

// Raises std::logic_error unless the findings are exactly the pillar's catalogue ids in order.
void requireCatalogueOrder(std::string_view pillar, const std::vector<engine::Finding>& findings);

}  // namespace qaymora::rules
