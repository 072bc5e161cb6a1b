#pragma once
// The comparison of two audit results: per-pillar and overall decisions, the reasons a ranking
// is withheld, notices, rule-by-rule change lists and the open problems. Nothing is measured
// here; both sides are results exactly as the engine built them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/localized_text.hpp"
#include "engine/model.hpp"

namespace qaymora::compare {

enum class Winner { A, B, Tie };
// CrawlIncomplete: the crawl pillar's row when either side's crawl was stopped early.
enum class Refusal { Unmeasurable, FewerDecidedChecks, CrawlIncomplete };
enum class Side { A, B };
enum class GapSide { Both, A, B };

std::string_view toString(Winner);
std::string_view toString(Refusal);
std::string_view toString(Side);
std::string_view toString(GapSide);

template <typename T>
struct SidePair {
  T a{};
  T b{};
};

// round(v ÷ 0.1) tenths, halves upward; a rounded zero is exactly 0.
double roundToTenth(double value);
// B − A to a tenth, or nothing when either score is missing.
std::optional<double> scoreDelta(std::optional<double> a, std::optional<double> b);

struct Decision {
  std::optional<double> delta;
  std::optional<Winner> winner;
  std::optional<Refusal> refusal;
};
// The apparent winner must not know less than its opponent.
Decision decide(std::optional<double> a, std::optional<double> b, int decidedA, int decidedB);

// Absolute distance of two ISO instants in days, to a tenth; nothing when either does not parse.
std::optional<double> daysApart(std::string_view a, std::string_view b);

struct OverallComparison {
  std::optional<int> a, b;
  std::optional<double> delta;
  SidePair<std::optional<std::string>> grade;
  SidePair<int> coveragePercent;
  SidePair<int> decidedChecks;
};

struct PillarRow {
  std::string pillar;
  int weightPercent = 0;
  std::optional<int> a, b;
  std::optional<double> delta;
  bool comparable = false;
  std::optional<Winner> winner;
  std::optional<Refusal> refusal;
  SidePair<int> decidedChecks;
  std::vector<Side> excludedIn;
  LocalizedText copyText;  // the row as the copy button puts it on the clipboard
};

enum class BlockerKind {
  EngineVersionDiffers,
  SourceNotAnalyzable,
  CoverageDiffers,
  ExcludedPillarsDiffer,
  OverallUnmeasurable,
  FewerDecidedChecks,
  CrawlIncomplete  // either side's crawl was stopped by the user or a time limit
};
std::string_view toString(BlockerKind);

struct RankBlocker {
  BlockerKind kind;
  LocalizedText title;
  LocalizedText explanation;
};

enum class NoticeKind { AuditDateDiffers, DifferentDomain, ExcludedPillars, DecidedChecksDiffer };
std::string_view toString(NoticeKind);

struct Notice {
  NoticeKind kind;
  std::optional<double> days;  // audit-date-differs only
  std::optional<Side> side;    // excluded-pillars and decided-checks-differ
  LocalizedText text;
};

struct ChangeEntry {
  std::string ruleId;
  std::optional<LocalizedText> title;  // drawn "—" when missing
};

struct ChangeLists {
  std::vector<ChangeEntry> resolved, regressed, persistent, unchanged, noJudgment, notEvaluated;
  // A crawl rule that passed on a side whose crawl stopped early: that pass rests on pages the
  // other side may have seen and this one never requested, so it is neither fixed nor sound.
  std::vector<ChangeEntry> notExamined;
};

struct Gap {
  std::string pillar;
  std::string ruleId;
  engine::Severity severity = engine::Severity::Info;
  GapSide side = GapSide::Both;
  bool hasFix = false;
  LocalizedText title;
};

struct Comparison {
  OverallComparison overall;
  std::vector<PillarRow> pillars;
  int comparablePillars = 0;
  std::optional<Winner> winner;
  std::vector<RankBlocker> rankBlockers;
  std::vector<Notice> warnings;
  ChangeLists findings;
  std::vector<Gap> gaps;
  bool sameDomain = false;
  std::optional<double> daysApart;
};

Comparison compareResults(const engine::AuditResult& a, const engine::AuditResult& b);

Json toJson(const Comparison& comparison);

}  // namespace qaymora::compare
