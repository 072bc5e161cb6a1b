/*
 * Turns saved audit summaries into one domain's score history and a ready-to-draw chart.
 * buildTrend keeps the matching summaries in save order and records blockers that decide whether
 * the points may be joined. trendDrawing places each point on the fixed 640 × 150 area through
 * trendX and trendY. toJson serialises the record and recomputes the drawing on every call, so the
 * drawing it writes always follows the record's current points and comparable flag.
 */
#include "compare/trend.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "report/messages.hpp"

namespace qaymora::compare {

TrendRecord buildTrend(std::vector<engine::AuditSummary> summaries, std::string_view domain) {
  TrendRecord t;
  t.domain = std::string(domain);
  for (auto& s : summaries) {
    if (s.domain == domain) t.points.push_back(std::move(s));
  }
  // Stored timestamps compare as text.
  std::stable_sort(t.points.begin(), t.points.end(),
                   [](const auto& x, const auto& y) { return x.savedAt < y.savedAt; });
  // Distinct engine versions and coverage values across all points, compared exactly. Any second
  // value blocks the trend.
  std::set<std::string> versions;
  std::set<double> coverages;
  for (const auto& p : t.points) {
    versions.insert(p.engineVersion);
    coverages.insert(p.coveragePercent);
  }
  auto add = [&](const char* kind, const char* id) {
    t.blockers.push_back(TrendBlocker{kind, report::messagePair(id)});
  };
  // With no points both sets are empty, and with one point each holds one value. So these two
  // blockers never appear together with the version or coverage blockers.
  if (t.points.empty()) {
    add("no-history", "compareTrendNoHistory");
  } else if (t.points.size() == 1) {
    add("too-few-points", "compareTrendTooFewPoints");
  }
  if (versions.size() > 1) add("engine-version-differs", "compareTrendEngineVersionDiffers");
  if (coverages.size() > 1) add("coverage-differs", "compareTrendCoverageDiffers");
  t.comparable = t.blockers.empty();
  for (const auto& p : t.points) {
    // Any completeness other than exactly "complete" counts. Incomplete points still take part in
    // the blocker checks above.
    if (p.completeness != "complete") ++t.incompletePoints;
  }
  if (t.incompletePoints > 0) t.incompleteNote = report::messagePair("compareTrendIncomplete");
  return t;
}

// Example: with n = 3 the points sit at x 24, 320 and 616. With n of 0 or 1 the result is the
// centre, 320, which also avoids dividing by count − 1 = 0.
double trendX(std::size_t index, std::size_t count) {
  if (count <= 1) return kTrendWidth / 2;
  return kTrendPadX + static_cast<double>(index) / static_cast<double>(count - 1) *
                          (kTrendWidth - 2 * kTrendPadX);
}

// Linear, with 100 at the top: 100 → 16, 50 → 75, 0 → 134. Scores outside 0–100 are not clamped.
double trendY(double score) {
  return kTrendPadY + (1 - score / 100) * (kTrendHeight - 2 * kTrendPadY);
}

TrendDrawing trendDrawing(const TrendRecord& trend) {
  TrendDrawing d;
  for (double score : {0.0, 50.0, 100.0}) {
    d.guides.push_back(TrendGuide{score, trendY(score), kTrendPadX, kTrendWidth - kTrendPadX});
  }
  d.line = trend.comparable;
  const std::size_t n = trend.points.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& score = trend.points[i].score;
    // A missing score is drawn hollow at mid-height (y 75, the same height as a score of 50) with
    // a smaller radius, so it never reads as a zero.
    TrendDot dot = score ? TrendDot{trendX(i, n), trendY(*score), 3.5, true}
                         : TrendDot{trendX(i, n), kTrendHeight / 2, 3, false};
    dot.incomplete = trend.points[i].completeness != "complete";
    dot.joined = trend.comparable && dot.filled && !dot.incomplete;
    d.dots.push_back(dot);
  }
  // A line needs two points to join.
  if (std::count_if(d.dots.begin(), d.dots.end(), [](const TrendDot& x) { return x.joined; }) < 2) {
    // Example: a comparable trend of three points, two of them incomplete, has one joined dot,
    // which this clears to none.
    for (auto& dot : d.dots)
      dot.joined = false;
  }
  return d;
}

Json toJson(const TrendRecord& t) {
  Json points = Json::array();
  for (const auto& p : t.points)
    points.push_back(engine::toJson(p));
  Json blockers = Json::array();
  for (const auto& b : t.blockers) {
    blockers.push_back(Json{{"kind", b.kind}, {"text", toJson(b.text)}});
  }
  TrendDrawing d = trendDrawing(t);
  Json guides = Json::array();
  for (const auto& g : d.guides) {
    guides.push_back(Json{{"score", jsonNumber(g.score)},
                          {"y", jsonNumber(g.y)},
                          {"x1", jsonNumber(g.x1)},
                          {"x2", jsonNumber(g.x2)}});
  }
  Json dots = Json::array();
  for (const auto& dot : d.dots) {
    dots.push_back(Json{{"x", jsonNumber(dot.x)},
                        {"y", jsonNumber(dot.y)},
                        {"radius", jsonNumber(dot.radius)},
                        {"filled", dot.filled},
                        {"incomplete", dot.incomplete},
                        {"joined", dot.joined}});
  }
  Json drawing = Json::object();
  drawing["width"] = jsonNumber(kTrendWidth);
  drawing["height"] = jsonNumber(kTrendHeight);
  drawing["guides"] = std::move(guides);
  drawing["line"] = d.line;
  drawing["dots"] = std::move(dots);

  Json out = Json::object();
  out["domain"] = t.domain;
  out["points"] = std::move(points);
  out["comparable"] = t.comparable;
  out["blockers"] = std::move(blockers);
  out["incompletePoints"] = t.incompletePoints;
  // An absent note is written as null rather than left out, so the key is always present.
  out["incompleteNote"] = t.incompleteNote ? toJson(*t.incompleteNote) : Json(nullptr);
  out["drawing"] = std::move(drawing);
  return out;
}

}  // namespace qaymora::compare
