#pragma once
// `qaymora compare A B` and `qaymora trend DOMAIN`: the comparison record and the time trend on
// the command line. Both go through the bridge's commands, so they say exactly what the screens
// draw.
#include <string>
#include <vector>

#include "common/json.hpp"
#include "report/format.hpp"

namespace qaymora::app {

inline constexpr int kCompareExitOk = 0;
inline constexpr int kCompareExitFailure = 1;
inline constexpr int kCompareExitUsage = 2;
inline constexpr int kCompareExitNotFound = 3;    // an unknown id, a domain with no history
inline constexpr int kCompareExitRegression = 4;  // --fail-on-regression: a rule went pass → issue

enum class CompareFormat { Text, Markdown, Json };

// The comparison record as a readable text (or Markdown): verdict, blockers, notices, the
// matrix, the six change lists and the gaps. Site texts are cleaned for the terminal.
std::string renderComparison(const Json& record, const std::string& labelA,
                             const std::string& labelB, report::Language language,
                             CompareFormat format);
// The trend record: header, blockers and one line per point.
std::string renderTrend(const Json& record, report::Language language);

std::string compareUsage();
std::string trendUsage();

// The arguments after "compare" / "trend".
int compareMain(const std::vector<std::string>& args);
int trendMain(const std::vector<std::string>& args);

}  // namespace qaymora::app
