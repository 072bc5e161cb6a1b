/*
 * Turns a probe record that is already in hand into an audit result, with no network access.
 * prepareAudit classifies the response and, only when the verdict is auditable, extracts page
 * facts. assembleResult builds an EvaluationContext, checks that its parts agree, runs one rule
 * set per pillar in the order pillars() gives, then scores the pillars and fills in the result's
 * metadata, manual checks and completeness. evaluateProbe chains the two steps and falls back to
 * crawlNotPerformed() when no crawl facts are passed. takeAuditMoment supplies the year and the
 * timestamp that every step shares.
 */
#include "engine/assembly.hpp"

#include <array>
#include <ctime>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/time.hpp"
#include "engine/evaluation_context.hpp"
#include "engine/scoring.hpp"
#include "engine/standards.hpp"
#include "engine/url_rules.hpp"
#include "engine/verdicts.hpp"
#include "records/probe_record.hpp"
#include "rules/pillars.hpp"

namespace qaymora::engine {

namespace {

using PillarRuleSet = std::vector<Finding> (*)(const EvaluationContext&);

// Pairs a pillar id with the function that evaluates it; the id is matched against Pillar::id by
// string comparison.
struct PillarEntry {
  std::string_view pillar;
  PillarRuleSet evaluate;
};

// Keyed by pillar id; the order of a result is the pillar table's.
constexpr std::array<PillarEntry, 9> kPillarRuleSets{{
    {"security", &rules::evaluateSecurity},
    {"seo", &rules::evaluateSeo},
    {"speed", &rules::evaluateSpeed},
    {"responsive", &rules::evaluateResponsive},
    {"crawl", &rules::evaluateCrawl},
    {"content", &rules::evaluateContent},
    {"infrastructure", &rules::evaluateInfrastructure},
    {"compliance", &rules::evaluateCompliance},
    {"accessibility", &rules::evaluateAccessibility},
}};

// Re-derives each dependent fact from its source and throws std::logic_error on any mismatch: the
// domain from auditedDomain, the verdict from classifyResponse, documentAnalyzed from that
// verdict, and, for a crawl that was not attempted, the presence of a skip reason. assembleResult
// later reads that skip reason for the completeness fact.
void checkContext(const EvaluationContext& context) {
  if (context.domain != auditedDomain(context.probe.finalUrl, context.requestedUrl)) {
    throw std::logic_error("evaluation context: the domain \"" + context.domain +
                           "\" is not the audited domain of the probe and requested URL");
  }
  Verdict verdict = classifyResponse(context.probe).kind;
  if (context.source.verdict != verdict) {
    throw std::logic_error("evaluation context: the source verdict differs from the classifier's");
  }
  if (context.source.documentAnalyzed != documentAnalyzed(verdict)) {
    throw std::logic_error(
        "evaluation context: documentAnalyzed disagrees with the source verdict");
  }
  if (!context.crawl.attempted && !context.crawl.skipReason) {
    throw std::logic_error("evaluation context: a crawl that did not run carries no skip reason");
  }
}

}  // namespace

// A single clock reading gives both values. The year comes from the local calendar (POSIX
// localtime_r) and auditedAt is UTC, so the two can straddle New Year: 2024-12-31T23:30Z read in a
// UTC+2 zone yields currentYear 2025 with an auditedAt in 2024.
AuditMoment takeAuditMoment() {
  std::int64_t millis = nowUnixMillis();
  std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return AuditMoment{local.tm_year + 1900, isoUtcMillis(millis)};
}

// A verdict that is not auditable returns with dom left empty, so ready() is false. A response
// that was not analysed as a document passes an empty optional instead of its HTML, so page facts
// are still produced but read no body.
PreparedAudit prepareAudit(const records::ProbeRecord& probe, int currentYear) {
  PreparedAudit prepared;
  prepared.source = toSourceState(classifyResponse(probe));
  if (!isAuditable(prepared.source.verdict)) return prepared;
  PageFactsOptions options;
  options.pageUrl = probe.finalUrl;
  options.currentYear = currentYear;
  options.soft404Indicators = soft404Indicators();
  options.truncated = false;
  prepared.dom = extractPageFacts(
      prepared.source.documentAnalyzed ? probe.html : std::optional<std::string>{}, options);
  return prepared;
}

AuditResult assembleResult(const records::ProbeRecord& probe, const std::string& requestedUrl,
                           const SourceState& source, const DomFacts& dom, const CrawlFacts& crawl,
                           const AuditMoment& moment) {
  EvaluationContext context{
      .requestedUrl = requestedUrl,
      .domain = auditedDomain(probe.finalUrl, requestedUrl),
      .probe = probe,
      .source = source,
      .dom = dom,
      .crawl = crawl,
      .currentYear = moment.currentYear,
      .engineVersion = std::string(kEngineVersion),
      .auditedAt = moment.auditedAt,
      .limits = defaultAuditLimits(),
  };
  checkContext(context);

  AuditResult result;
  result.pillars.reserve(kPillarRuleSets.size());
  // The loop walks pillars(), not the local table, so the result follows the pillar table's order.
  // A pillar missing from kPillarRuleSets throws, and a table entry whose id is not in pillars()
  // is never run. With a repeated id, the inner search keeps the last match.
  for (const Pillar& pillar : pillars()) {
    const PillarEntry* entry = nullptr;
    for (const PillarEntry& candidate : kPillarRuleSets) {
      if (candidate.pillar == pillar.id) entry = &candidate;
    }
    if (!entry) throw std::logic_error("pillar " + std::string(pillar.id) + " has no rule set");
    result.pillars.push_back(scorePillar(pillar.id, entry->evaluate(context)));
  }
  validatePillars(result.pillars);

  // When the probe has no final URL, the requested URL stands in as the result's address.
  result.url = probe.finalUrl.value_or(requestedUrl);
  result.domain = context.domain;
  result.auditedAt = moment.auditedAt;
  result.engineVersion = context.engineVersion;
  result.source = source;
  result.overall = scoreOverall(result.pillars);
  // Manual-status findings are copied out in pillar order, then finding order; they also stay
  // inside their pillars.
  for (const PillarScore& pillar : result.pillars) {
    for (const Finding& finding : pillar.findings) {
      if (finding.status == Status::Manual) result.manualChecks.push_back(finding);
    }
  }
  result.probeErrors = probe.errors;
  // A crawl that stopped early takes precedence over a skip reason. Only the English text is
  // scanned, so a skip reason without the cancellation or time-limit words gives no crawl stop.
  const LocalizedText* stop = crawl.stoppedEarly ? &*crawl.stoppedEarly
                              : crawl.skipReason ? &*crawl.skipReason
                                                 : nullptr;
  // The source counts as partial unless the verdict is Analyzable and the document was actually
  // analysed. makeCompleteness then reports PartialSource ahead of any crawl stop.
  result.completeness =
      makeCompleteness(source.verdict != Verdict::Analyzable || !source.documentAnalyzed,
                       stop ? crawlStopIn(stop->en) : std::nullopt);
  return result;
}

ProbeEvaluation evaluateProbe(const records::ProbeRecord& probe, const std::string& requestedUrl,
                              const AuditMoment& moment, std::optional<CrawlFacts> crawl) {
  PreparedAudit prepared = prepareAudit(probe, moment.currentYear);
  ProbeEvaluation evaluation;
  evaluation.source = prepared.source;
  // When nothing is ready, audited stays false and result stays empty; only the source explains
  // why.
  if (!prepared.ready()) return evaluation;
  evaluation.audited = true;
  evaluation.result = assembleResult(probe, requestedUrl, prepared.source, *prepared.dom,
                                     crawl ? *crawl : crawlNotPerformed(), moment);
  return evaluation;
}

Json toJson(const ProbeEvaluation& evaluation) {
  Json out = Json::object();
  // Both the flag and the result must be set for the "audited" form; otherwise the output is
  // "unreachable" and carries the source state.
  if (evaluation.audited && evaluation.result) {
    out["kind"] = "audited";
    out["result"] = toJson(*evaluation.result);
  } else {
    out["kind"] = "unreachable";
    out["source"] = toJson(evaluation.source);
  }
  return out;
}

}  // namespace qaymora::engine
