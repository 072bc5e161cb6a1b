/*
 * Lookup helpers that the rule-set tests use to pick one finding out of a pillar's output and read
 * its evidence values, evidence labels, metrics and unavailable reason by their English labels.
 * Each helper scans linearly and returns the first match.
 */
#pragma once
// Reading findings in the rule-set tests: by rule id, evidence by its English label.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model.hpp"

namespace qaymora::testing {

// Returns the first finding with this rule id. It throws std::runtime_error when none matches, so
// a pillar that drops a rule fails the test loudly instead of yielding a default finding.
inline const engine::Finding& findingOf(const std::vector<engine::Finding>& findings,
                                        std::string_view ruleId) {
  for (const auto& f : findings) {
    if (f.ruleId == ruleId) return f;
  }
  throw std::runtime_error("no finding for " + std::string(ruleId));
}

// Returns nullopt when no evidence item has this English label. Tests can therefore compare
// against std::nullopt to assert that an item is absent.
inline std::optional<std::string> evidenceValue(const engine::Finding& f,
                                                std::string_view labelEn) {
  for (const auto& e : f.evidence) {
    if (e.label.en == labelEn) return e.value;
  }
  return std::nullopt;
}

// Labels are returned in evidence order, so tests that compare this vector also check the
// ordering.
inline std::vector<std::string> evidenceLabels(const engine::Finding& f) {
  std::vector<std::string> labels;
  for (const auto& e : f.evidence)
    labels.push_back(e.label.en);
  return labels;
}

// The pointer points into f.metrics, so it is valid only while f lives unchanged. It is nullptr
// when the label is absent.
inline const engine::Metric* metricOf(const engine::Finding& f, std::string_view labelEn) {
  for (const auto& m : f.metrics) {
    if (m.label.en == labelEn) return &m;
  }
  return nullptr;
}

// The reason of an unavailable finding (its single metric).
inline LocalizedText unavailableReason(const engine::Finding& f) {
  // These are EXPECT rather than ASSERT checks, so a wrong status or metric count is reported but
  // the helper still returns a value.
  EXPECT_EQ(f.status, engine::Status::Unavailable) << f.ruleId;
  EXPECT_EQ(f.metrics.size(), 1u) << f.ruleId;
  // With no metric, or a metric without a reason, it returns an empty LocalizedText. The
  // comparison in the caller then fails instead of crashing.
  if (f.metrics.empty() || !f.metrics[0].reason) return {};
  return *f.metrics[0].reason;
}

inline std::string statusName(const engine::Finding& f) {
  return std::string(engine::toString(f.status));
}

}  // namespace qaymora::testing
