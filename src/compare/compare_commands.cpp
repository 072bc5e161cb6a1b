#include "compare/compare_commands.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "bridge/result_argument.hpp"
#include "compare/comparison.hpp"
#include "compare/trend.hpp"

namespace qaymora::compare {

Json compareResultsCommand(const bridge::Args& args, bridge::CallContext&) {
  engine::AuditResult a = bridge::resultArgument(args, "a");
  engine::AuditResult b = bridge::resultArgument(args, "b");
  return toJson(compareResults(a, b));
}

Json buildTrendCommand(const bridge::Args& args, bridge::CallContext&) {
  const Json& list = args.array("summaries");
  std::string domain = args.string("domain");
  std::vector<engine::AuditSummary> summaries;
  summaries.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    try {
      summaries.push_back(engine::auditSummaryFromJson(list[i]));
    } catch (const std::invalid_argument& e) {
      throw bridge::CommandFailure("العنصر " + std::to_string(i) +
                                   " من «summaries» ليس ملخّص تدقيق بالشكل المعروف: " + e.what());
    }
  }
  return toJson(buildTrend(std::move(summaries), domain));
}

}  // namespace qaymora::compare
