#pragma once
// Scoring: only settled checks (pass, issue) count; what was not measured stays out of the
// arithmetic instead of counting as zero.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model.hpp"

namespace qaymora::engine {

int severityPoints(Severity severity);
// Rounds to the nearest integer, halves upward (62.5 → 63).
int roundHalfUp(double value);

PillarScore scorePillar(std::string_view pillar, std::vector<Finding> findings);
OverallScore scoreOverall(const std::vector<PillarScore>& pillars);
// Throws std::logic_error unless the list holds exactly the nine pillars with their table
// weights and a `measurable` flag that agrees with the score.
void validatePillars(const std::vector<PillarScore>& pillars);
std::optional<std::string> gradeFor(std::optional<int> score);

}  // namespace qaymora::engine
