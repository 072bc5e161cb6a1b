#include "rules/rule_support.hpp"

#include <stdexcept>

#include "common/text.hpp"

namespace qaymora::rules {

std::string clipEvidence(std::string_view text) {
  std::string trimmed = trim(text);
  if (trimmed.empty()) return std::string(kNoReadableText);
  if (utf16Length(trimmed) <= kEvidenceClipUnits) return trimmed;
  return truncateUtf16(trimmed, kEvidenceClipUnits - 1) + "…";
}

const std::string* firstHeader(const net::ProbeRecord& probe, std::string_view name) {
  return probe.firstHeader(asciiLower(name));
}

const std::vector<std::string>& headerValues(const net::ProbeRecord& probe, std::string_view name) {
  static const std::vector<std::string> kNone;
  auto it = probe.headers.find(asciiLower(name));
  return it == probe.headers.end() ? kNone : it->second;
}

engine::RuleOutcome startOutcome(std::string_view ruleId, const RuleTexts& texts,
                                 engine::Status status) {
  const engine::RuleSpec* spec = engine::findRule(ruleId);
  if (!spec) throw std::logic_error("rule " + std::string(ruleId) + " is not in the catalogue");
  engine::RuleOutcome o;
  o.ruleId = std::string(ruleId);
  o.pillar = std::string(spec->pillar);
  o.severity = spec->severity;
  o.status = status;
  o.title = texts.title;
  o.description = texts.description;
  o.recommendation = texts.recommendation;
  o.location = texts.location;
  return o;
}

engine::Finding unavailableFinding(std::string_view ruleId, const RuleTexts& texts,
                                   LocalizedText reason,
                                   std::vector<engine::EvidenceItem> evidence) {
  engine::RuleOutcome o = startOutcome(ruleId, texts, engine::Status::Unavailable);
  o.metrics.push_back(engine::unavailableMetric(texts.subject, std::move(reason)));
  o.evidence = std::move(evidence);
  return engine::buildFinding(std::move(o));
}

LocalizedText withParseError(const LocalizedText& reason,
                             const std::optional<LocalizedText>& parseError) {
  if (!parseError || !parseError->complete()) return reason;
  return LocalizedText{reason.ar + ": " + parseError->ar, reason.en + ": " + parseError->en};
}

LocalizedText withPolicyReason(const LocalizedText& description, const LocalizedText& reason) {
  return LocalizedText{description.ar + " (" + reason.ar + ").",
                       description.en + " (" + reason.en + ")."};
}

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
