#pragma once
// How a domain's overall score moved over time, from the saved history summaries alone. A line
// is drawn only when the points can honestly be joined.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/localized_text.hpp"
#include "engine/audit_summary.hpp"

namespace qaymora::compare {

struct TrendBlocker {
  std::string kind;  // too-few-points | engine-version-differs | coverage-differs
  LocalizedText text;
};

struct TrendRecord {
  std::string domain;
  std::vector<engine::AuditSummary> points;  // this domain's summaries, oldest first
  bool comparable = false;
  std::vector<TrendBlocker> blockers;
  // Points whose result was stopped early or partial: marked, never joined into the line.
  std::size_t incompletePoints = 0;
  std::optional<LocalizedText> incompleteNote;
};

TrendRecord buildTrend(std::vector<engine::AuditSummary> summaries, std::string_view domain);

// The drawing: an area 640 × 150, stretched to the available width.
inline constexpr double kTrendWidth = 640;
inline constexpr double kTrendHeight = 150;
inline constexpr double kTrendPadX = 24;
inline constexpr double kTrendPadY = 16;

// Point i of n: the centre when n is 1, else spread between the side paddings.
double trendX(std::size_t index, std::size_t count);
// A score of 0–100, 100 at the top.
double trendY(double score);

struct TrendGuide {
  double score, y, x1, x2;
};
struct TrendDot {
  double x, y, radius;
  bool filled;              // false: a point without a score, hollow at mid-height, never at zero
  bool incomplete = false;  // its result was stopped early or partial
  bool joined = false;      // on the line: a complete point with a score, in a comparable trend
};
struct TrendDrawing {
  std::vector<TrendGuide> guides;
  bool line = false;
  std::vector<TrendDot> dots;
};
TrendDrawing trendDrawing(const TrendRecord& trend);

// The record with its drawing.
Json toJson(const TrendRecord& trend);

}  // namespace qaymora::compare
