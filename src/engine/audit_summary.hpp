#pragma once
// The summary of one saved audit, as the history lists it and as a save returns it.
#include <cstdint>
#include <optional>
#include <string>

#include "common/json.hpp"

namespace qaymora::engine {

struct AuditSummary {
  std::string id;
  std::string savedAt;
  std::string requestedUrl;
  std::string finalUrl;
  std::string domain;
  std::int64_t schemaVersion = 1;
  std::string engineVersion;
  std::optional<double> score;
  std::optional<std::string> grade;
  double coveragePercent = 0;
  std::int64_t totalChecks = 0;
  std::int64_t passedChecks = 0;
  std::int64_t resultBytes = 0;
  // The result's completeness code (`complete`, `crawl-cancelled`, …), derived from its body.
  std::string completeness = "complete";
};

// Members in their listed order; score and grade are null when absent.
// `completeness` may be absent when read (it is then "complete").
Json toJson(const AuditSummary& summary);
// Throws std::invalid_argument naming the first member that is missing or of the wrong type.
AuditSummary auditSummaryFromJson(const Json& value);

}  // namespace qaymora::engine
