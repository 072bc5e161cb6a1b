#pragma once
// The nine pillars' rule sets. Each returns exactly one finding per rule of its pillar, in the
// catalogue's order, and raises on a programming error of the rule set.
#include <vector>

#include "engine/evaluation_context.hpp"
#include "engine/model.hpp"

namespace qaymora::rules {

std::vector<engine::Finding> evaluateSecurity(const engine::EvaluationContext& context);
std::vector<engine::Finding> evaluateSeo(const engine::EvaluationContext& context);
std::vector<engine::Finding> evaluateSpeed(const engine::EvaluationContext& context);
std::vector<engine::Finding> evaluateResponsive(const engine::EvaluationContext& context);
std::vector<engine::Finding> evaluateCrawl(const engine::EvaluationContext& context);
std::vector<engine::Finding> evaluateContent(const engine::EvaluationContext& context);
std::vector<engine::Finding> evaluateInfrastructure(const engine::EvaluationContext& context);
std::vector<engine::Finding> evaluateCompliance(const engine::EvaluationContext& context);
std::vector<engine::Finding> evaluateAccessibility(const engine::EvaluationContext& context);

}  // namespace qaymora::rules
