#pragma once
// From a probe record in hand to an audit result: classification, page facts, the nine pillars,
// scoring and the result in member order. No network: the crawl facts are given.
#include <optional>
#include <string>

#include "engine/crawl_facts.hpp"
#include "engine/model.hpp"
#include "engine/page_facts.hpp"

namespace qaymora::records {
struct ProbeRecord;
}

namespace qaymora::engine {

// Taken once per run, right after the probe record arrives.
struct AuditMoment {
  int currentYear = 0;    // the local calendar year
  std::string auditedAt;  // the same instant, ISO 8601 UTC
};
AuditMoment takeAuditMoment();

// Ready when `dom` is present; otherwise the source does not allow an audit.
struct PreparedAudit {
  SourceState source;
  std::optional<DomFacts> dom;
  bool ready() const { return dom.has_value(); }
};
PreparedAudit prepareAudit(const records::ProbeRecord& probe, int currentYear);

// Checks the context, runs the nine rule sets in pillar order, scores and validates them.
// A guard or rule set that raises propagates: no partial result is ever produced.
AuditResult assembleResult(const records::ProbeRecord& probe, const std::string& requestedUrl,
                           const SourceState& source, const DomFacts& dom, const CrawlFacts& crawl,
                           const AuditMoment& moment);

struct ProbeEvaluation {
  bool audited = false;
  SourceState source;                 // unreachable: why
  std::optional<AuditResult> result;  // audited
};
Json toJson(const ProbeEvaluation&);

// The whole assembly for a probe record already in hand; without crawl facts the crawl is
// reported as not performed with its default reason.
ProbeEvaluation evaluateProbe(const records::ProbeRecord& probe, const std::string& requestedUrl,
                              const AuditMoment& moment,
                              std::optional<CrawlFacts> crawl = std::nullopt);

}  // namespace qaymora::engine
