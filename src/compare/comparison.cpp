/*
 * Builds the comparison record of two audit results and its JSON form. compareResults walks the
 * fixed pillar table to make one row per pillar, each judged by decide. It then adds ranking
 * blockers in a fixed order, and any blocker withholds the overall winner. Next come non-blocking
 * notices, rule-by-rule change lists and a gap list sorted by severity. Rows and notices carry
 * Arabic and English text drawn from the report messages. toJson maps the record, with its enums
 * through the toString overloads, into the shape the bridge returns.
 */
#include "compare/comparison.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "report/format.hpp"
#include "report/labels.hpp"
#include "report/messages.hpp"

namespace qaymora::compare {

using engine::AuditResult;
using engine::Finding;
using engine::Status;
using report::Language;

std::string_view toString(Winner w) {
  switch (w) {
    case Winner::A:
      return "a";
    case Winner::B:
      return "b";
    case Winner::Tie:
      return "tie";
  }
  // Each return after a switch answers only for a value outside the listed enumerators.
  return "tie";
}

std::string_view toString(Refusal r) {
  switch (r) {
    case Refusal::Unmeasurable:
      return "unmeasurable";
    case Refusal::FewerDecidedChecks:
      return "fewer-decided-checks";
    case Refusal::CrawlIncomplete:
      return "crawl-incomplete";
  }
  return "unmeasurable";
}

std::string_view toString(Side s) {
  return s == Side::A ? "a" : "b";
}

std::string_view toString(GapSide s) {
  switch (s) {
    case GapSide::Both:
      return "both";
    case GapSide::A:
      return "a";
    case GapSide::B:
      return "b";
  }
  return "both";
}

std::string_view toString(BlockerKind k) {
  switch (k) {
    case BlockerKind::EngineVersionDiffers:
      return "engine-version-differs";
    case BlockerKind::SourceNotAnalyzable:
      return "source-not-analyzable";
    case BlockerKind::CoverageDiffers:
      return "coverage-differs";
    case BlockerKind::ExcludedPillarsDiffer:
      return "excluded-pillars-differ";
    case BlockerKind::OverallUnmeasurable:
      return "overall-unmeasurable";
    case BlockerKind::FewerDecidedChecks:
      return "fewer-decided-checks";
    case BlockerKind::CrawlIncomplete:
      return "crawl-incomplete";
  }
  return "overall-unmeasurable";
}

std::string_view toString(NoticeKind k) {
  switch (k) {
    case NoticeKind::AuditDateDiffers:
      return "audit-date-differs";
    case NoticeKind::DifferentDomain:
      return "different-domain";
    case NoticeKind::ExcludedPillars:
      return "excluded-pillars";
    case NoticeKind::DecidedChecksDiffer:
      return "decided-checks-differ";
  }
  return "audit-date-differs";
}

// Rounds half up: 1.45 gives 14.5 tenths, floored to 15 after adding 0.5, so 1.5; -0.06 gives
// -0.1.
double roundToTenth(double value) {
  // Counting whole tenths keeps the result the nearest double to n/10 (1.5, not 1.5000000002).
  double tenths = std::floor(value / 0.1 + 0.5);
  double out = tenths / 10;
  // Any zero result is returned as positive 0.0.
  return out == 0 ? 0.0 : out;
}

// The delta is b minus a, so positive means b scored higher: a 72 and b 75 give 3.0. A missing or
// NaN side gives no delta.
std::optional<double> scoreDelta(std::optional<double> a, std::optional<double> b) {
  if (!a || !b || std::isnan(*a) || std::isnan(*b)) return std::nullopt;
  return roundToTenth(*b - *a);
}

// A side may only win if it decided at least as many checks as the other. A missing delta refuses
// as unmeasurable before that rule is looked at.
Decision decide(std::optional<double> a, std::optional<double> b, int decidedA, int decidedB) {
  Decision d;
  d.delta = scoreDelta(a, b);
  if (!d.delta) {
    d.refusal = Refusal::Unmeasurable;
    return d;
  }
  // Example: delta +3 favours b, but decidedB 35 is below decidedA 40, so the result is a
  // FewerDecidedChecks refusal with no winner. A zero delta never meets this rule.
  if ((*d.delta > 0 && decidedB < decidedA) || (*d.delta < 0 && decidedA < decidedB)) {
    d.refusal = Refusal::FewerDecidedChecks;
    return d;
  }
  // Reached only without a refusal, so a Decision holds either a winner or a refusal, never both.
  d.winner = *d.delta > 0 ? Winner::B : *d.delta < 0 ? Winner::A : Winner::Tie;
  return d;
}

std::optional<double> daysApart(std::string_view a, std::string_view b) {
  auto ta = report::parseIsoInstant(a);
  auto tb = report::parseIsoInstant(b);
  if (!ta || !tb) return std::nullopt;
  // The gap is divided by 86 400 000, the milliseconds in a day: 36 hours apart gives 1.5. Either
  // string failing to parse gives no value.
  return roundToTenth(std::fabs(*ta - *tb) / 86400000.0);
}

namespace {

std::optional<double> asDouble(std::optional<int> v) {
  return v ? std::optional<double>(*v) : std::nullopt;
}

// Returns null when the result has no block for the pillar; the caller then uses no score and 0
// decided checks.
const engine::PillarScore* findPillarBlock(const AuditResult& r, std::string_view id) {
  for (const auto& p : r.pillars) {
    if (p.pillar == id) return &p;
  }
  return nullptr;
}

// Adds the decided checks of every pillar block the result holds, excluded pillars included.
int decidedSum(const AuditResult& r) {
  int sum = 0;
  for (const auto& p : r.pillars)
    sum += p.decidedChecks;
  return sum;
}

bool excludes(const AuditResult& r, std::string_view pillar) {
  const auto& list = r.overall.excludedPillars;
  return std::find(list.begin(), list.end(), pillar) != list.end();
}

// An id missing from the table ranks after every listed pillar.
std::size_t pillarRank(std::string_view id) {
  const auto& table = engine::pillars();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].id == id) return i;
  }
  return table.size();
}

// The row exactly as displayed, one language.
std::string copyText(const PillarRow& row, const std::string& labelA, const std::string& labelB,
                     Language lang) {
  using report::message;
  auto msg = [&](std::string_view id) { return std::string(message(lang, id)); };
  auto score = [&](const std::optional<int>& s) {
    // A missing score shows the not-measured text labelled unavailable; a present one shows the
    // formatted number labelled measured.
    if (!s)
      return msg("compareNotMeasured") + " (" +
             std::string(report::provenanceLabel(engine::Provenance::Unavailable, lang)) + ")";
    return *report::formatNumber(*s, lang) + " (" +
           std::string(report::provenanceLabel(engine::Provenance::Measured, lang)) + ")";
  };
  std::vector<std::string> parts;
  parts.push_back(report::pick(engine::pillarName(row.pillar), lang) + " — " +
                  msg("compareWeight") + ": " +
                  report::orDash(report::formatPercent(row.weightPercent, lang)));
  // Decided checks are shown as "a / b", in that order.
  parts.push_back(msg("compareDecided") + ": " + *report::formatNumber(row.decidedChecks.a, lang) +
                  " / " + *report::formatNumber(row.decidedChecks.b, lang));
  parts.push_back(labelA + ": " + score(row.a));
  parts.push_back(labelB + ": " + score(row.b));
  // A delta is shown signed, with one decimal, and labelled estimated; without one a dash is
  // labelled unavailable.
  if (row.delta) {
    parts.push_back(msg("compareDifference") + ": " +
                    *report::formatSignedNumber(*row.delta, lang, 1) + " (" +
                    std::string(report::provenanceLabel(engine::Provenance::Estimated, lang)) +
                    " — " + msg("compareDeltaHint") + ")");
  } else {
    parts.push_back(msg("compareDifference") + ": " + std::string(report::kDash) + " (" +
                    std::string(report::provenanceLabel(engine::Provenance::Unavailable, lang)) +
                    ")");
  }
  std::string verdict = msg("compareVerdict") + ": ";
  // The winner decides the verdict when set. Otherwise the refusal picks the text, and any refusal
  // other than crawl-incomplete or fewer-decided falls to the unmeasurable wording.
  if (row.winner) {
    verdict += msg(*row.winner == Winner::A   ? "compareWinsA"
                   : *row.winner == Winner::B ? "compareWinsB"
                                              : "compareTie");
  } else if (row.refusal == Refusal::CrawlIncomplete) {
    verdict += msg("compareRefusalCrawlIncomplete") + " (" +
               msg("compareBlockerCrawlIncompleteText") + ")";
  } else if (row.refusal == Refusal::FewerDecidedChecks) {
    verdict +=
        msg("compareRefusalFewerDecided") + " (" + msg("compareBlockerFewerDecidedText") + ")";
  } else {
    verdict +=
        msg("compareRefusalUnmeasurable") + " (" + msg("compareBlockerUnmeasurableText") + ")";
  }
  parts.push_back(verdict);
  // Excluded sides are joined with a middle dot, for example "A·B" when both exclude the pillar.
  if (!row.excludedIn.empty()) {
    std::string sides;
    for (std::size_t i = 0; i < row.excludedIn.size(); ++i) {
      if (i) sides += "·";
      sides += row.excludedIn[i] == Side::A ? "A" : "B";
    }
    parts.push_back(msg("compareNoticeExcludedPillars") + ": " + sides);
  }
  std::string out;
  // Parts are joined with " | " into one line per language.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += " | ";
    out += parts[i];
  }
  return out;
}

RankBlocker blocker(BlockerKind kind, const char* titleId, const char* textId) {
  return RankBlocker{kind, report::messagePair(titleId), report::messagePair(textId)};
}

// Builds "<side label>: <text>" once for Arabic and once for English.
LocalizedText sideNotice(Side side, const char* textId) {
  const char* sideId = side == Side::A ? "compareSideA" : "compareSideB";
  LocalizedText out;
  for (Language lang : {Language::Ar, Language::En}) {
    std::string text = std::string(report::message(lang, sideId)) + ": " +
                       std::string(report::message(lang, textId));
    (lang == Language::Ar ? out.ar : out.en) = std::move(text);
  }
  return out;
}

using RuleMap = std::map<std::string, const Finding*>;

// For each rule id the first finding of that id, in pillar order.
RuleMap ruleMap(const AuditResult& r) {
  RuleMap map;
  // emplace leaves an existing key untouched, which is what keeps the first finding of a repeated
  // rule id.
  for (const Finding* f : report::findingsInOrder(r))
    map.emplace(f->ruleId, f);
  return map;
}

const Finding* lookup(const RuleMap& map, const std::string& id) {
  auto it = map.find(id);
  return it == map.end() ? nullptr : it->second;
}

// Both predicates are false for a null finding, so a side without the rule counts as neither issue
// nor no-verdict.
bool isIssue(const Finding* f) {
  return f && f->status == Status::Issue;
}
bool noVerdict(const Finding* f) {
  return f && (f->status == Status::Manual || f->status == Status::Unavailable);
}

// Prefers the title of a side with an issue, a before b, then any finding present.
std::optional<LocalizedText> titleOf(const Finding* a, const Finding* b) {
  if (isIssue(a)) return a->title;
  if (isIssue(b)) return b->title;
  if (a) return a->title;
  if (b) return b->title;
  return std::nullopt;
}

}  // namespace

Comparison compareResults(const AuditResult& a, const AuditResult& b) {
  Comparison c;
  const int decidedA = decidedSum(a), decidedB = decidedSum(b);
  // A side counts as stopped whenever its completeness records a crawl stop, whatever its reason.
  const bool stoppedA = a.completeness.crawlStop.has_value();
  const bool stoppedB = b.completeness.crawlStop.has_value();

  c.overall.a = a.overall.score;
  c.overall.b = b.overall.score;
  // The overall delta and decision use integer scores converted to double.
  c.overall.delta = scoreDelta(asDouble(a.overall.score), asDouble(b.overall.score));
  c.overall.grade = {a.overall.grade, b.overall.grade};
  c.overall.coveragePercent = {a.overall.coveragePercent, b.overall.coveragePercent};
  c.overall.decidedChecks = {decidedA, decidedB};

  // Rows follow the pillar table's order, one per entry, even when neither result has a block for
  // it.
  for (const auto& entry : engine::pillars()) {
    const engine::PillarScore* pa = findPillarBlock(a, entry.id);
    const engine::PillarScore* pb = findPillarBlock(b, entry.id);
    PillarRow row;
    row.pillar = std::string(entry.id);
    row.weightPercent = entry.weightPercent;
    row.a = pa ? pa->score : std::nullopt;
    row.b = pb ? pb->score : std::nullopt;
    // A side without the pillar block counts 0 decided checks, so it can never beat a side that
    // has decided any.
    row.decidedChecks = {pa ? pa->decidedChecks : 0, pb ? pb->decidedChecks : 0};
    Decision d = decide(asDouble(row.a), asDouble(row.b), row.decidedChecks.a, row.decidedChecks.b);
    row.delta = d.delta;
    // comparable needs only both scores, so a row can be comparable and still refused for fewer
    // decided checks or an incomplete crawl.
    row.comparable = row.a.has_value() && row.b.has_value();
    row.winner = d.winner;
    row.refusal = d.refusal;
    // A crawl stopped early saw fewer pages: its pillar score is not a verdict on the site.
    // It is also the root of a "knows less" refusal there; an unmeasured side stays unmeasured.
    if (entry.id == "crawl" && (stoppedA || stoppedB) && d.refusal != Refusal::Unmeasurable) {
      // This overrides a winner and a fewer-decided refusal alike: crawl scores 80 and 70 with b
      // stopped end with no winner and refusal CrawlIncomplete.
      row.winner.reset();
      row.refusal = Refusal::CrawlIncomplete;
    }
    if (excludes(a, entry.id)) row.excludedIn.push_back(Side::A);
    if (excludes(b, entry.id)) row.excludedIn.push_back(Side::B);
    // Domains serve as the side labels. The text renders winner, refusal and excludedIn, so it
    // must come after they are final.
    row.copyText = {copyText(row, a.domain, b.domain, Language::Ar),
                    copyText(row, a.domain, b.domain, Language::En)};
    if (row.comparable) ++c.comparablePillars;
    c.pillars.push_back(std::move(row));
  }

  // Ranking blockers, in their fixed order.
  Decision overall =
      decide(asDouble(a.overall.score), asDouble(b.overall.score), decidedA, decidedB);
  // A side is partial when its source verdict is not Analyzable or its document was not analyzed.
  auto partial = [](const AuditResult& r) {
    return r.source.verdict != engine::Verdict::Analyzable || !r.source.documentAnalyzed;
  };
  // Sorting makes the exclusion test ignore order: [x, y] and [y, x] are equal.
  auto sortedExcluded = [](const AuditResult& r) {
    auto list = r.overall.excludedPillars;
    std::sort(list.begin(), list.end());
    return list;
  };
  if (a.engineVersion != b.engineVersion) {
    c.rankBlockers.push_back(blocker(BlockerKind::EngineVersionDiffers,
                                     "compareBlockerEngineVersionTitle",
                                     "compareBlockerEngineVersionText"));
  }
  if (partial(a) || partial(b)) {
    c.rankBlockers.push_back(blocker(BlockerKind::SourceNotAnalyzable, "compareBlockerSourceTitle",
                                     "compareBlockerSourceText"));
  }
  if (a.overall.coveragePercent != b.overall.coveragePercent) {
    c.rankBlockers.push_back(blocker(BlockerKind::CoverageDiffers, "compareBlockerCoverageTitle",
                                     "compareBlockerCoverageText"));
  }
  if (sortedExcluded(a) != sortedExcluded(b)) {
    c.rankBlockers.push_back(blocker(BlockerKind::ExcludedPillarsDiffer,
                                     "compareBlockerExcludedTitle", "compareBlockerExcludedText"));
  }
  // Either overall score missing gives no delta and so this blocker.
  if (!overall.delta) {
    c.rankBlockers.push_back(blocker(BlockerKind::OverallUnmeasurable,
                                     "compareBlockerUnmeasurableTitle",
                                     "compareBlockerUnmeasurableText"));
  }
  if (overall.refusal == Refusal::FewerDecidedChecks) {
    c.rankBlockers.push_back(blocker(BlockerKind::FewerDecidedChecks,
                                     "compareBlockerFewerDecidedTitle",
                                     "compareBlockerFewerDecidedText"));
  }
  if (stoppedA || stoppedB) {
    c.rankBlockers.push_back(blocker(BlockerKind::CrawlIncomplete,
                                     "compareBlockerCrawlIncompleteTitle",
                                     "compareBlockerCrawlIncompleteText"));
  }
  // The overall winner is set only when no blocker was added; otherwise it stays empty even if
  // decide found one.
  if (c.rankBlockers.empty()) c.winner = overall.winner;

  // Notices, never blocking.
  c.sameDomain = a.domain == b.domain;
  // daysApart is always computed, but the date notice depends on the raw strings, so two spellings
  // of one instant still raise it.
  c.daysApart = daysApart(a.auditedAt, b.auditedAt);
  if (a.auditedAt != b.auditedAt) {
    Notice n{NoticeKind::AuditDateDiffers, c.daysApart, std::nullopt, {}};
    for (Language lang : {Language::Ar, Language::En}) {
      std::string text(report::message(lang, "compareNoticeDateDiffers"));
      // When either timestamp fails to parse, the notice keeps only its first sentence.
      if (c.daysApart) {
        text += " — " + std::string(report::message(lang, "compareNoticeTimeApart")) + " " +
                *report::formatNumber(*c.daysApart, lang, 1);
      }
      (lang == Language::Ar ? n.text.ar : n.text.en) = std::move(text);
    }
    c.warnings.push_back(std::move(n));
  }
  if (!c.sameDomain) {
    c.warnings.push_back(Notice{NoticeKind::DifferentDomain, std::nullopt, std::nullopt,
                                report::messagePair("compareNoticeDifferentDomain")});
  }
  if (!a.overall.excludedPillars.empty()) {
    c.warnings.push_back(Notice{NoticeKind::ExcludedPillars, std::nullopt, Side::A,
                                sideNotice(Side::A, "compareNoticeExcludedPillars")});
  }
  if (!b.overall.excludedPillars.empty()) {
    c.warnings.push_back(Notice{NoticeKind::ExcludedPillars, std::nullopt, Side::B,
                                sideNotice(Side::B, "compareNoticeExcludedPillars")});
  }
  if (decidedA != decidedB) {
    // The notice names the side with fewer decided checks.
    Side fewer = decidedA < decidedB ? Side::A : Side::B;
    c.warnings.push_back(Notice{NoticeKind::DecidedChecksDiffer, std::nullopt, fewer,
                                sideNotice(fewer, "compareNoticeDecidedDiffer")});
  }

  // Change lists: every rule id of either side in exactly one list, each sorted by rule id
  // (the ordered union below already is).
  const RuleMap mapA = ruleMap(a), mapB = ruleMap(b);
  // The set merges both id lists, drops duplicates and orders them, so each rule id is handled
  // once, in sorted order.
  std::set<std::string> ids;
  for (const auto& [id, f] : mapA)
    ids.insert(id);
  for (const auto& [id, f] : mapB)
    ids.insert(id);
  for (const auto& id : ids) {
    const Finding* fa = lookup(mapA, id);
    const Finding* fb = lookup(mapB, id);
    ChangeEntry entry{id, titleOf(fa, fb)};
    // A pass counts as a verdict only when its side examined what the rule reads.
    auto unexamined = [](const Finding* f, bool stopped) {
      // Only a crawl-pillar pass on a stopped side is unexamined; an issue found there still
      // counts.
      return stopped && f->pillar == "crawl" && f->status == Status::Pass;
    };
    std::vector<ChangeEntry>* list;
    // The first matching test picks the list. An issue on a and Manual on b lands in noJudgment,
    // not resolved. A rule absent on one side lands in notEvaluated, even if the other side
    // reports an issue.
    if (!fa || !fb)
      list = &c.findings.notEvaluated;
    else if (noVerdict(fa) || noVerdict(fb))
      list = &c.findings.noJudgment;
    else if (unexamined(fa, stoppedA) || unexamined(fb, stoppedB))
      list = &c.findings.notExamined;
    else if (isIssue(fa) && isIssue(fb))
      list = &c.findings.persistent;
    else if (isIssue(fa))
      list = &c.findings.resolved;
    else if (isIssue(fb))
      list = &c.findings.regressed;
    else
      list = &c.findings.unchanged;
    list->push_back(std::move(entry));

    // A gap is made whenever either side has an issue, whichever list the rule went to. An issue
    // on a with the rule absent on b gives a notEvaluated entry and a gap on side A.
    if (!isIssue(fa) && !isIssue(fb)) continue;
    Gap gap;
    const Finding* first = isIssue(fa) ? fa : fb;
    gap.pillar = first->pillar;
    gap.ruleId = id;
    gap.title = first->title;
    gap.side = isIssue(fa) && isIssue(fb) ? GapSide::Both : isIssue(fa) ? GapSide::A : GapSide::B;
    gap.severity = first->severity;
    for (const Finding* f : {fa, fb}) {
      if (!isIssue(f)) continue;
      // The gap keeps the smaller enum value among the issue findings, and hasFix is true if
      // either issue has a fix.
      if (static_cast<int>(f->severity) < static_cast<int>(gap.severity))
        gap.severity = f->severity;
      gap.hasFix = gap.hasFix || f->fix.has_value();
    }
    c.gaps.push_back(std::move(gap));
  }
  // Gaps sort by severity enum value ascending, then by the pillar's table position, then by rule
  // id.
  std::sort(c.gaps.begin(), c.gaps.end(), [](const Gap& x, const Gap& y) {
    if (x.severity != y.severity)
      return static_cast<int>(x.severity) < static_cast<int>(y.severity);
    auto rx = pillarRank(x.pillar), ry = pillarRank(y.pillar);
    if (rx != ry) return rx < ry;
    return x.ruleId < y.ruleId;
  });
  return c;
}

namespace {
// Present numbers go through jsonNumber; absent ones become null.
Json optNumber(const std::optional<double>& v) {
  return v ? jsonNumber(*v) : Json(nullptr);
}
Json optInt(const std::optional<int>& v) {
  return v ? Json(*v) : Json(nullptr);
}
template <typename E>
Json optEnum(const std::optional<E>& v) {
  // Relies on the toString overloads above for each enum type it is used with.
  return v ? Json(toString(*v)) : Json(nullptr);
}
Json changeList(const std::vector<ChangeEntry>& list) {
  Json out = Json::array();
  for (const auto& e : list) {
    out.push_back(
        Json{{"ruleId", e.ruleId}, {"title", e.title ? toJson(*e.title) : Json(nullptr)}});
  }
  return out;
}
}  // namespace

Json toJson(const Comparison& c) {
  Json overall = Json::object();
  overall["a"] = optInt(c.overall.a);
  overall["b"] = optInt(c.overall.b);
  overall["delta"] = optNumber(c.overall.delta);
  overall["grade"] = Json{{"a", c.overall.grade.a ? Json(*c.overall.grade.a) : Json(nullptr)},
                          {"b", c.overall.grade.b ? Json(*c.overall.grade.b) : Json(nullptr)}};
  // Coverage and decided checks are plain values on both sides, so they are never null.
  overall["coveragePercent"] =
      Json{{"a", c.overall.coveragePercent.a}, {"b", c.overall.coveragePercent.b}};
  overall["decidedChecks"] =
      Json{{"a", c.overall.decidedChecks.a}, {"b", c.overall.decidedChecks.b}};

  Json pillarRows = Json::array();
  for (const auto& row : c.pillars) {
    Json r = Json::object();
    r["pillar"] = row.pillar;
    r["weightPercent"] = row.weightPercent;
    r["a"] = optInt(row.a);
    r["b"] = optInt(row.b);
    r["delta"] = optNumber(row.delta);
    r["comparable"] = row.comparable;
    r["winner"] = optEnum(row.winner);
    r["refusal"] = optEnum(row.refusal);
    r["decidedChecks"] = Json{{"a", row.decidedChecks.a}, {"b", row.decidedChecks.b}};
    Json excluded = Json::array();
    for (Side s : row.excludedIn)
      excluded.push_back(toString(s));
    r["excludedIn"] = std::move(excluded);
    // copyText holds the prepared Arabic and English row text.
    r["copyText"] = toJson(row.copyText);
    pillarRows.push_back(std::move(r));
  }

  Json blockers = Json::array();
  for (const auto& b : c.rankBlockers) {
    blockers.push_back(Json{{"kind", toString(b.kind)},
                            {"title", toJson(b.title)},
                            {"explanation", toJson(b.explanation)}});
  }
  Json warnings = Json::array();
  for (const auto& n : c.warnings) {
    warnings.push_back(Json{{"kind", toString(n.kind)},
                            {"days", optNumber(n.days)},
                            {"side", optEnum(n.side)},
                            {"text", toJson(n.text)}});
  }
  Json findings = Json::object();
  findings["resolved"] = changeList(c.findings.resolved);
  findings["regressed"] = changeList(c.findings.regressed);
  findings["persistent"] = changeList(c.findings.persistent);
  findings["unchanged"] = changeList(c.findings.unchanged);
  findings["noJudgment"] = changeList(c.findings.noJudgment);
  findings["notEvaluated"] = changeList(c.findings.notEvaluated);
  findings["notExamined"] = changeList(c.findings.notExamined);
  Json gaps = Json::array();
  for (const auto& g : c.gaps) {
    gaps.push_back(Json{{"pillar", g.pillar},
                        {"ruleId", g.ruleId},
                        {"severity", engine::toString(g.severity)},
                        {"side", toString(g.side)},
                        {"hasFix", g.hasFix},
                        {"title", toJson(g.title)}});
  }

  Json out = Json::object();
  out["overall"] = std::move(overall);
  out["pillars"] = std::move(pillarRows);
  out["comparablePillars"] = c.comparablePillars;
  // Null whenever any ranking blocker stood, even if both overall scores exist.
  out["winner"] = optEnum(c.winner);
  out["rankBlockers"] = std::move(blockers);
  out["warnings"] = std::move(warnings);
  out["findings"] = std::move(findings);
  out["gaps"] = std::move(gaps);
  out["sameDomain"] = c.sameDomain;
  // Null when either audit date failed to parse.
  out["daysApart"] = optNumber(c.daysApart);
  return out;
}

}  // namespace qaymora::compare
