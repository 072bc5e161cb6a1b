/*
 * Turns audit findings into scores. Each pillar gets a severity-weighted pass percentage, and the
 * overall score is a weight-averaged mean over the pillars that have a score. scorePillar first
 * checks that every finding carries the pillar's label and a unique id. Only Pass and Issue
 * findings enter its arithmetic, and it records the pillar's table weight from findPillar.
 * scoreOverall adds up weight only for scored pillars, reports that sum as coverage, lists the
 * unscored pillars as excluded, tallies statuses and issue severities, and maps the result to a
 * letter through gradeFor. validatePillars checks a full list of pillar scores against the pillar
 * table.
 */
#include "engine/scoring.hpp"

#include <cmath>
#include <set>
#include <stdexcept>

namespace qaymora::engine {

// A check's worth in its pillar's totals: a High check weighs five times a Low one. The final
// return 0 is reached only for a value outside the four listed enumerators.
int severityPoints(Severity severity) {
  switch (severity) {
    case Severity::High:
      return 10;
    case Severity::Medium:
      return 5;
    case Severity::Low:
      return 2;
    case Severity::Info:
      return 1;
  }
  return 0;
}

int roundHalfUp(double value) {
  // Adding 0.5 before floor rounds halves upward for negatives too, so -2.5 gives -2.
  return static_cast<int>(std::floor(value + 0.5));
}

// findings is taken by value so it can be moved into the result after it has been checked and
// counted.
PillarScore scorePillar(std::string_view pillar, std::vector<Finding> findings) {
  const Pillar* entry = findPillar(pillar);
  if (!entry) throw std::logic_error("scorePillar: unknown pillar " + std::string(pillar));
  // possible sums the points of decided checks and earned sums those that passed. decided and
  // passed count the same checks without weights.
  int possible = 0, earned = 0, passed = 0, decided = 0;
  std::set<std::string> seen;
  for (const auto& f : findings) {
    if (f.pillar != pillar) {
      throw std::logic_error("scorePillar: finding " + f.id + " is labelled " + f.pillar +
                             " inside pillar " + std::string(pillar));
    }
    // A repeated id throws instead of counting the same check twice.
    if (!seen.insert(f.id).second) {
      throw std::logic_error("scorePillar: finding " + f.id + " repeats in pillar " +
                             std::string(pillar));
    }
    // Manual, Unavailable and any other status still count in totalChecks but add nothing to
    // possible. An unmeasured check neither raises nor lowers the score.
    if (f.status != Status::Pass && f.status != Status::Issue) continue;
    int points = severityPoints(f.severity);
    possible += points;
    ++decided;
    if (f.status == Status::Pass) {
      earned += points;
      ++passed;
    }
  }
  PillarScore out;
  out.pillar = std::string(pillar);
  out.totalChecks = static_cast<int>(findings.size());
  out.findings = std::move(findings);
  // Example: a High pass (10), a Medium issue (5) and a Low pass (2) give earned 12 and possible
  // 17, so 100×12/17 = 70.59, which rounds to 71. With nothing decided, score is not assigned
  // here.
  if (possible > 0) out.score = roundHalfUp(100.0 * earned / possible);
  out.passedChecks = passed;
  out.decidedChecks = decided;
  out.weightPercent = entry->weightPercent;
  // measurable is true exactly when score was assigned above, which is the agreement
  // validatePillars later requires.
  out.measurable = possible > 0;
  return out;
}

// The table is scanned from the highest minimum down and the first minimum met wins, so 84 gives
// "B". With no score there is no grade. The trailing "F" is reached only for negative scores.
std::optional<std::string> gradeFor(std::optional<int> score) {
  if (!score) return std::nullopt;
  static constexpr std::pair<int, const char*> kGrades[] = {{95, "A+"}, {85, "A"}, {70, "B"},
                                                            {55, "C"},  {40, "D"}, {0, "F"}};
  for (const auto& [minimum, grade] : kGrades) {
    if (*score >= minimum) return std::string(grade);
  }
  return std::string("F");
}

OverallScore scoreOverall(const std::vector<PillarScore>& pillarScores) {
  OverallScore out;
  // Holds the sum of score × weight in long long before it is divided by the measured weight.
  long long weighted = 0;
  for (const auto& p : pillarScores) {
    if (p.score) {
      // Only scored pillars add their weight, so the divisor below is the share of weight actually
      // measured.
      out.coveragePercent += p.weightPercent;
      weighted += static_cast<long long>(*p.score) * p.weightPercent;
    } else {
      // An unscored pillar is named here instead of being counted as zero.
      out.excludedPillars.push_back(p.pillar);
    }
    out.totalChecks += p.totalChecks;
    out.passedChecks += p.passedChecks;
    for (const auto& f : p.findings) {
      switch (f.status) {
        case Status::Pass:
          ++out.statusCounts.pass;
          break;
        case Status::Issue:
          ++out.statusCounts.issue;
          break;
        case Status::Manual:
          ++out.statusCounts.manual;
          break;
        case Status::Unavailable:
          ++out.statusCounts.unavailable;
          break;
      }
      // severityCounts tally Issue findings only. Passing checks of any severity are left out.
      if (f.status != Status::Issue) continue;
      switch (f.severity) {
        case Severity::High:
          ++out.severityCounts.high;
          break;
        case Severity::Medium:
          ++out.severityCounts.medium;
          break;
        case Severity::Low:
          ++out.severityCounts.low;
          break;
        case Severity::Info:
          ++out.severityCounts.info;
          break;
      }
    }
  }
  if (out.coveragePercent > 0) {
    // Example: pillar A scores 80 at weight 20, B scores 60 at weight 10, and C is unscored at
    // weight 15. weighted is 1600 + 600 = 2200 and coverage is 30, so 73.33 rounds to 73 and C is
    // listed as excluded. If no pillar has a score, both score and grade stay empty.
    out.score = roundHalfUp(static_cast<double>(weighted) / out.coveragePercent);
  }
  out.grade = gradeFor(out.score);
  return out;
}

// Checks a list of pillar scores against the pillar table. Every pillar may appear only once, must
// be known, must carry its table weight, and must have a measurable flag that matches whether it
// has a score.
void validatePillars(const std::vector<PillarScore>& pillarScores) {
  std::set<std::string> seen;
  for (const auto& p : pillarScores) {
    if (!seen.insert(p.pillar).second) {
      throw std::logic_error("validatePillars: pillar " + p.pillar + " appears twice");
    }
    const Pillar* entry = findPillar(p.pillar);
    if (!entry) throw std::logic_error("validatePillars: unknown pillar " + p.pillar);
    if (p.weightPercent != entry->weightPercent) {
      throw std::logic_error("validatePillars: pillar " + p.pillar + " has weight " +
                             std::to_string(p.weightPercent) + " instead of " +
                             std::to_string(entry->weightPercent));
    }
    if (p.measurable != p.score.has_value()) {
      throw std::logic_error("validatePillars: pillar " + p.pillar +
                             " has a measurable flag that disagrees with its score");
    }
  }
  std::string missing;
  // Walks the pillar table in its own order and collects every id absent from the list. All of
  // them go into one comma-separated error instead of stopping at the first.
  for (const auto& entry : pillars()) {
    if (!seen.count(std::string(entry.id))) {
      if (!missing.empty()) missing += ", ";
      missing += entry.id;
    }
  }
  if (!missing.empty()) throw std::logic_error("validatePillars: missing pillars " + missing);
}

}  // namespace qaymora::engine
