#pragma once
// What every pillar's rule set reads: one context per audit, built once by the assembly.
#include <string>

#include "engine/model.hpp"

namespace qaymora::records {
struct ProbeRecord;
}

namespace qaymora::engine {

struct DomFacts;
struct CrawlFacts;
struct AuditLimits;

struct EvaluationContext {
  std::string requestedUrl;  // the normalised URL
  std::string domain;        // the audited domain
  const records::ProbeRecord& probe;
  SourceState source;
  const DomFacts& dom;
  const CrawlFacts& crawl;
  int currentYear = 0;
  std::string engineVersion{kEngineVersion};
  std::string auditedAt;
  const AuditLimits& limits;
};

}  // namespace qaymora::engine
