/*
 * Shared helpers for the pillar rule sets. They clip page and header text into evidence values,
 * look up headers on the probe record, build outcomes pre-filled from the rule catalogue, build
 * unavailable findings, compose bilingual reasons, and check that a pillar's findings match its
 * catalogue. startOutcome is the entry point for every decided finding and throws std::logic_error
 * for an id the catalogue lacks. observatoryRef and requireCatalogueOrder throw the same error for
 * their own catalogue mismatches.
 */
#include "rules/rule_support.hpp"

#include <stdexcept>

#include "common/text.hpp"
#include "engine/page_facts.hpp"

namespace qaymora::rules {

// Length is counted in UTF-16 units. A 300-unit text keeps its first 204 units and gains the
// one-unit ellipsis, so it ends at exactly 205. Whitespace-only input becomes kNoReadableText, so
// the result is never empty.
std::string clipEvidence(std::string_view text) {
  std::string trimmed = trim(text);
  if (trimmed.empty()) return std::string(kNoReadableText);
  if (utf16Length(trimmed) <= kEvidenceClipUnits) return trimmed;
  return truncateUtf16(trimmed, kEvidenceClipUnits - 1) + "…";
}

// Blankness is tested before clipping, so a blank header reads as kEmptyValue rather than as the
// page-text placeholder that clipEvidence would give.
std::string headerEvidence(std::string_view value) {
  if (isBlank(value)) return std::string(kEmptyValue);
  return clipEvidence(value);
}

// An empty list gives an empty string, and a single part is returned without any separator.
std::string joinTexts(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// Usability rests on the record's ok flag alone; every header rule in the security pillar tests it
// first.
bool responseUsable(const records::ProbeRecord& probe) {
  return probe.ok;
}

LocalizedText noResponseReason() {
  return {"لم تصل استجابة HTTP من الخادم، فليس هناك ترويسات تُقرأ",
          "No HTTP response reached us, so there are no headers to read"};
}

// The name is lower-cased before the lookup, so callers may pass the display case, as
// serverDisclosure does with "Server".
const std::string* firstHeader(const records::ProbeRecord& probe, std::string_view name) {
  return probe.firstHeader(asciiLower(name));
}

// The static empty vector lets both branches return a reference. A found vector lives as long as
// the probe record it came from.
const std::vector<std::string>& headerValues(const records::ProbeRecord& probe,
                                             std::string_view name) {
  static const std::vector<std::string> kNone;
  auto it = probe.headers.find(asciiLower(name));
  return it == probe.headers.end() ? kNone : it->second;
}

// Pillar and severity come from the catalogue entry, never from the rule's own code. The four
// texts are copied in, and the caller adds evidence, metrics and any reference afterwards.
engine::RuleOutcome startOutcome(std::string_view ruleId, const RuleTexts& texts,
                                 engine::Status status) {
  const engine::RuleSpec* entry = engine::findRule(ruleId);
  if (!entry) throw std::logic_error("rule " + std::string(ruleId) + " is not in the catalogue");
  engine::RuleOutcome o;
  o.ruleId = std::string(ruleId);
  o.pillar = std::string(entry->pillar);
  o.severity = entry->severity;
  o.status = status;
  o.title = texts.title;
  o.description = texts.description;
  o.recommendation = texts.recommendation;
  o.location = texts.location;
  return o;
}

// The one unavailable metric is stored under engine::kMeasureKey and labelled with texts.subject.
// The evidence defaults to empty, but certRenewal passes certificate items here.
engine::Finding unavailableFinding(std::string_view ruleId, const RuleTexts& texts,
                                   LocalizedText reason,
                                   std::vector<engine::EvidenceItem> evidence) {
  engine::RuleOutcome o = startOutcome(ruleId, texts, engine::Status::Unavailable);
  o.metrics.push_back(
      engine::unavailableMetric(engine::kMeasureKey, texts.subject, std::move(reason)));
  o.evidence = std::move(evidence);
  return engine::buildFinding(std::move(o));
}

// A description "D" with a reason "R" gives "D (R)." in each language.
LocalizedText withPolicyReason(const LocalizedText& description, const LocalizedText& reason) {
  return LocalizedText{description.ar + " (" + reason.ar + ").",
                       description.en + " (" + reason.en + ")."};
}

// The code must appear among the entry's listed Observatory codes, found by a linear scan, or the
// call throws before any reference is built.
std::string observatoryRef(std::string_view ruleId, std::string_view code) {
  const engine::RuleSpec* entry = engine::findRule(ruleId);
  if (!entry) throw std::logic_error("rule " + std::string(ruleId) + " is not in the catalogue");
  bool listed = false;
  for (std::string_view c : entry->observatoryCodes)
    listed = listed || c == code;
  if (!listed) {
    throw std::logic_error("rule " + std::string(ruleId) + " cites Observatory code " +
                           std::string(code) + ", which its catalogue entry does not list");
  }
  return engine::observatoryStandardRef(code);
}

// Each part is clipped on its own and the joined result is not clipped, so a list of many long
// parts can exceed the clip limit.
std::string joinClipped(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += clipEvidence(texts[i]);
  }
  return out;
}

// The value is clipped first, then cleaned, then wrapped in a Markdown code span.
std::string quotedSiteValue(std::string_view text) {
  return markdownCodeSpan(cleanSiteText(clipEvidence(text)));
}

// The detail is appended only when it is present and reports complete(); otherwise the reason is
// returned unchanged.
LocalizedText withDetail(LocalizedText reason, const std::optional<LocalizedText>& detail) {
  if (detail && detail->complete()) {
    reason.ar += ": " + detail->ar;
    reason.en += ": " + detail->en;
  }
  return reason;
}

// This reason states that an absent figure is not read as zero or as a pass, which keeps the
// finding unavailable rather than decided.
LocalizedText missingFigureReason(const LocalizedText& figure) {
  return LocalizedText{"لا تحمل الوقائع المقروءة رقماً عن " + figure.ar +
                           "، فلا نحوّل الرقم الغائب إلى صفر ولا "
                           "إلى نجاح",
                       "The facts we read carry no figure for " + figure.en +
                           ", and a missing figure is turned neither into zero nor into a pass"};
}

// The count is checked first, then each id position by position. Two findings swapped in order
// throw at the first index where they differ.
void requireCatalogueOrder(std::string_view pillar, const std::vector<engine::Finding>& findings) {
  auto catalogue = engine::ruleCatalogue(pillar);
  if (catalogue.size() != findings.size()) {
    throw std::logic_error("pillar " + std::string(pillar) + " returned " +
                           std::to_string(findings.size()) + " findings for " +
                           std::to_string(catalogue.size()) + " rules");
  }
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (findings[i].ruleId != catalogue[i].id) {
      throw std::logic_error("pillar " + std::string(pillar) + " returned " + findings[i].ruleId +
                             " where the catalogue has " + std::string(catalogue[i].id));
    }
  }
}

}  // namespace qaymora::rules
