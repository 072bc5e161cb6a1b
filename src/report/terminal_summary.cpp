/*
 * Renders an audit result, or the card of a site that could not be audited, as plain text lines
 * for a terminal, with ANSI colour only when the style asks for it. A Writer holds the language
 * and colour choice and collects the lines; the helpers build aligned "label: value" rows, scores,
 * the status and severity counts and the crawl line from it. renderTerminalSummary writes the
 * title, a source block when the page was not analyzable, the labelled facts, the pillar table,
 * the crawl line and the review list, in that order. Strings taken from the result and its
 * findings are mostly passed through terminalSafe, and column padding is measured with
 * terminalWidth so that marks and wide characters do not break the alignment.
 */
#include "report/terminal_summary.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "common/text.hpp"
#include "engine/verdicts.hpp"
#include "report/labels.hpp"
#include "report/messages.hpp"

namespace qaymora::report {

using engine::Severity;
using engine::Status;

namespace {

// Texts of the terminal alone; everything the exports also say comes from the catalogue.
struct TerminalTexts {
  // Each entry holds the Arabic text first and the English second, and Writer::pick returns the
  // one that matches the style's language.
  LocalizedText url{"الرابط", "URL"};
  LocalizedText checks{"الفحوص", "Checks"};
  LocalizedText issuesBySeverity{"المخالفات حسب الخطورة", "Issues by severity"};
  LocalizedText pillars{"الركائز", "Pillars"};
  // Printed after each pillar's score, inside parentheses, next to the pillar's weight percentage.
  LocalizedText weight{"الوزن", "weight"};
  LocalizedText crawl{"الزحف", "Crawl"};
  // Used both when the run's facts say no crawl was attempted and when an unavailable dead-link
  // finding gives a reason; any reason follows after a dash.
  LocalizedText crawlNotPerformed{"لم يُنفَّذ", "not performed"};
  LocalizedText crawlStoppedEarly{"توقّف مبكراً", "stopped early"};
  // The last resort of crawlFromResult, used when no crawl finding carries coverage evidence or an
  // unavailable reason.
  LocalizedText crawlNoFigures{"لا أرقام زحف في هذه النتيجة", "no crawl figures in this result"};
  LocalizedText pagesVisited{"صفحات زِيرت", "pages visited"};
  LocalizedText linksChecked{"روابط فُحصت", "links checked"};
  LocalizedText requests{"طلبات", "requests"};
  // Heading of the review list, followed by the number of issues and manual checks in parentheses.
  LocalizedText toReview{"المخالفات والفحوص اليدوية", "Issues and manual checks"};
  LocalizedText nothingToReview{"لا مخالفة ولا فحص ينتظر مراجعة بشرية",
                                "No issue and no check awaiting manual review"};
  // Heading of the probe error list on the unreachable card, printed only when there is at least
  // one error.
  LocalizedText probeErrors{"أخطاء السبر", "Probe errors"};
};

// Built once, on the first call, in a function-local static whose initialisation C++ makes
// thread-safe; callers keep a reference to it.
const TerminalTexts& texts() {
  static const TerminalTexts kTexts;
  return kTexts;
}

// Every painted span ends with kReset, so a colour never carries over into the next span or line.
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kBold = "\x1b[1m";

// Maps a tone to the SGR escape that paint puts before the text. The return after the switch is
// reached only for a value outside the four enumerators, and it yields no escape at all.
std::string_view toneCode(Tone tone) {
  switch (tone) {
    case Tone::Good:
      return "\x1b[32m";
    case Tone::Warn:
      return "\x1b[33m";
    case Tone::Bad:
      return "\x1b[31m";
    case Tone::Neutral:
      return "\x1b[2m";
  }
  return "";
}

// Colours for the severity headings and the non-zero severity counts. High adds the bold attribute
// to the code that Tone::Bad uses, and Info shares the code of Tone::Neutral.
std::string_view severityCode(Severity severity) {
  switch (severity) {
    case Severity::High:
      return "\x1b[1;31m";
    case Severity::Medium:
      return "\x1b[33m";
    case Severity::Low:
      return "\x1b[36m";
    case Severity::Info:
      return "\x1b[2m";
  }
  return "";
}

// Collects the output of one render call. Each render function builds its own Writer, appends
// lines in order and ends with take.
class Writer {
 public:
  explicit Writer(TerminalStyle style) : style_(style) {}

  // Returns a reference into the given LocalizedText, so that text must outlive every use of the
  // returned string.
  const std::string& pick(const LocalizedText& text) const {
    return report::pick(text, style_.language);
  }
  std::string_view msg(std::string_view id) const { return message(style_.language, id); }
  Language language() const { return style_.language; }

  // Text between an escape and the reset, or the bare text without colours.
  std::string paint(std::string_view code, std::string_view text) const {
    // With colour off the text comes back unchanged. An empty text also gets no codes, so no bare
    // escape-and-reset pair is written.
    if (!style_.colour || text.empty()) return std::string(text);
    std::string out(code);
    out.append(text).append(kReset);
    return out;
  }
  std::string tone(Tone t, std::string_view text) const { return paint(toneCode(t), text); }
  std::string bold(std::string_view text) const { return paint(kBold, text); }

  // Called with no argument, it writes a blank line.
  void line(std::string_view text = {}) {
    out_.append(text);
    out_.push_back('\n');
  }
  // Moves the buffer out and leaves the Writer with a moved-from buffer, so take is the last call
  // made on it.
  std::string take() { return std::move(out_); }

 private:
  TerminalStyle style_;
  std::string out_;
};

// Pads with spaces up to a width counted in terminal columns, not bytes. A text that is already as
// wide or wider comes back unchanged and is never cut. Callers pad plain text before painting it,
// because the printable characters of an escape ('[', digits, 'm') would otherwise count as
// columns. Example: "ab" padded to 5 gets three spaces.
std::string padTo(std::string text, std::size_t width) {
  std::size_t used = terminalWidth(text);
  if (used < width) text.append(width - used, ' ');
  return text;
}

// When formatNumber yields no value, the plain ASCII digits of std::to_string are used instead of
// the language's digits.
std::string number(std::int64_t value, Language language) {
  return formatNumber(static_cast<double>(value), language).value_or(std::to_string(value));
}

// "label: value" lines with the values aligned in one column.
void labelled(Writer& w, const std::vector<std::pair<std::string, std::string>>& rows) {
  // width is the widest label plus one column for the colon, and each "label:" is padded to width
  // + 1, so the longest label has a single space before its value. Example: with the labels "URL"
  // and "Checks", width is 7. "URL:" gets four spaces, "Checks:" gets one, and both values start
  // in column 9.
  std::size_t width = 0;
  for (const auto& [label, value] : rows)
    width = std::max(width, terminalWidth(label) + 1);
  for (const auto& [label, value] : rows)
    w.line(padTo(label + ":", width + 1) + value);
}

// A missing score prints the dash; any other score prints over 100, both numbers in the language's
// digits, so 87 gives "87/100".
std::string plainScore(std::optional<int> score, Language language) {
  if (!score) return std::string(kDash);
  return number(*score, language) + "/" + number(100, language);
}

std::string scoreText(const Writer& w, std::optional<int> score) {
  return w.tone(toneForGrade(gradeForScore(score)), plainScore(score, w.language()));
}

std::string statusCountsText(const Writer& w, const engine::StatusCounts& c) {
  // The four statuses always appear in this fixed order, joined by " · ", and each one is coloured
  // by its status tone even when its count is zero.
  const std::array<std::pair<Status, int>, 4> counts = {{{Status::Pass, c.pass},
                                                         {Status::Issue, c.issue},
                                                         {Status::Manual, c.manual},
                                                         {Status::Unavailable, c.unavailable}}};
  std::string out;
  for (const auto& [status, n] : counts) {
    if (!out.empty()) out += " · ";
    out += w.tone(toneForStatus(status),
                  std::string(statusLabel(status, w.language())) + " " + number(n, w.language()));
  }
  return out;
}

std::string severityCountsText(const Writer& w, const engine::SeverityCounts& c) {
  // Same layout as the status counts, except that only a non-zero count is painted, so an empty
  // High group is not shown in the High colour.
  const std::array<std::pair<Severity, int>, 4> counts = {{{Severity::High, c.high},
                                                           {Severity::Medium, c.medium},
                                                           {Severity::Low, c.low},
                                                           {Severity::Info, c.info}}};
  std::string out;
  for (const auto& [severity, n] : counts) {
    if (!out.empty()) out += " · ";
    std::string text =
        std::string(severityLabel(severity, w.language())) + " " + number(n, w.language());
    out += n > 0 ? w.paint(severityCode(severity), text) : text;
  }
  return out;
}

// The crawl line from the run's own crawl facts.
std::string crawlFromFacts(const Writer& w, const engine::CrawlFacts& facts) {
  // When no crawl was attempted, prints the not-performed text followed by the skip reason if
  // there is one. Otherwise joins whichever of pages visited, links checked and requests are
  // present; the page limit appears only after a pages count, and the stop note comes after the
  // figures. Example: 12 pages of 50, 340 links and no request count give "pages visited 12/50 ·
  // links checked 340".
  const TerminalTexts& t = texts();
  if (!facts.attempted) {
    std::string out = w.pick(t.crawlNotPerformed);
    if (facts.skipReason) out += " — " + terminalSafe(w.pick(*facts.skipReason));
    return out;
  }
  std::string out;
  if (facts.pagesVisited) {
    out = w.pick(t.pagesVisited) + " " + number(*facts.pagesVisited, w.language());
    if (facts.maxPages) out += "/" + number(*facts.maxPages, w.language());
  }
  // Skips absent figures and puts the separator only between figures that are present.
  auto add = [&](const LocalizedText& label, const std::optional<std::int64_t>& value) {
    if (!value) return;
    if (!out.empty()) out += " · ";
    out += w.pick(label) + " " + number(*value, w.language());
  };
  add(t.linksChecked, facts.linksChecked);
  add(t.requests, facts.requestsSent);
  if (facts.stoppedEarly) {
    out += " — " + w.pick(t.crawlStoppedEarly) + ": " + terminalSafe(w.pick(*facts.stoppedEarly));
  }
  return out;
}

// Without the run's facts (a result read back, a runner that does not report them), the crawl
// findings still carry what the crawl saw: the coverage evidence of a crawl that ran, or the
// reason of a figure no crawl produced.
std::string crawlFromResult(const Writer& w, const engine::AuditResult& result) {
  // Makes two passes over the findings in report order. In the first, the first crawl-pillar
  // finding that carries the coverage evidence key wins. In the second, the first metric reason of
  // an unavailable crawl-dead-internal-link finding is shown after the not-performed text. If
  // neither pass finds anything, the no-figures text is returned.
  const TerminalTexts& t = texts();
  for (const auto* f : findingsInOrder(result)) {
    if (f->pillar != "crawl") continue;
    if (const auto* e = engine::findEvidence(*f, engine::kCrawlCoverageKey)) {
      return terminalSafe(e->value);
    }
  }
  // Reached only when no crawl finding carries coverage evidence, so a crawl that ran is never
  // reported as not performed.
  for (const auto* f : findingsInOrder(result)) {
    if (f->ruleId != "crawl-dead-internal-link" || f->status != Status::Unavailable) continue;
    for (const auto& m : f->metrics) {
      if (m.reason) return w.pick(t.crawlNotPerformed) + " — " + terminalSafe(w.pick(*m.reason));
    }
  }
  return w.pick(t.crawlNoFigures);
}

// Heading, verdict badge, explanation, the not-analysed note and the evidence lines.
void sourceBlock(Writer& w, const engine::SourceState& source, const LocalizedText& heading) {
  // The block is indented two spaces. The evidence lines follow a blank line, are indented four
  // spaces and are each made terminal-safe.
  const engine::SourceCardTexts& card = engine::sourceCardTexts();
  const engine::VerdictTexts& verdict = engine::verdictTexts(source.verdict);
  w.line(w.bold(w.pick(heading)));
  w.line("  " + w.tone(toneForVerdict(source.verdict), "[" + w.pick(verdict.label) + "]"));
  w.line("  " + w.pick(verdict.explanation));
  // "The site responded" would be untrue of a request that got no answer at all.
  bool answered = source.status.has_value() || source.evidence.status.has_value();
  // The note appears whenever the document was not analysed, except for a transport failure where
  // neither status is known, because then the request got no answer at all.
  if (!source.documentAnalyzed &&
      (answered || source.verdict != engine::Verdict::TransportFailure)) {
    w.line("  " + w.pick(card.notAnalysedNote));
  }
  auto lines = engine::sourceEvidenceLines(source.evidence);
  if (!lines.empty()) {
    w.line();
    for (const auto& l : lines)
      w.line("    " + terminalSafe(w.pick(l)));
  }
}

}  // namespace

// Decodes one code point at a time with nextCodePoint and re-encodes each as UTF-8. Every code
// point below 0x20 (tab and newline included) and every one from 0x7F to 0x9F becomes a single
// space, so an ESC from the data can never start an escape sequence. Example: "a\nb" becomes "a
// b". The reserve is only a size hint.
std::string terminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = nextCodePoint(text, i);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = ' ';
    appendUtf8(out, c);
  }
  return out;
}

// Counts columns per code point using ICU. Nonspacing and enclosing marks, format characters and
// control characters add nothing; East Asian Wide or Fullwidth characters add two; every other
// code point, ambiguous width included, adds one. Example: a letter followed by a combining mark
// is one column, and a single wide ideograph is two.
std::size_t terminalWidth(std::string_view text) {
  std::size_t width = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = nextCodePoint(text, i);
    auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR ||
        type == U_CONTROL_CHAR) {
      continue;
    }
    auto eaw = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
    width += (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH) ? 2 : 1;
  }
  return width;
}

// crawl may be null, and then the crawl line is read from the findings.
std::string renderTerminalSummary(const engine::AuditResult& result,
                                  const engine::CrawlFacts* crawl, TerminalStyle style) {
  Writer w(style);
  const TerminalTexts& t = texts();
  const Language lang = style.language;
  const engine::OverallScore& o = result.overall;

  w.line(w.bold(std::string(productName(lang)) + " — " + std::string(w.msg("reportTitle"))));
  w.line();
  // Any verdict other than Analyzable gets the source block under the partial-report heading
  // before any figures are printed.
  if (result.source.verdict != engine::Verdict::Analyzable) {
    sourceBlock(w, result.source, engine::sourceCardTexts().partialReportHeading);
    w.line();
  }

  std::string coverage = orDash(formatPercent(o.coveragePercent, lang));
  // The grade arrives as text from the result, so it is made terminal-safe before painting; a
  // missing grade prints the dash.
  std::string grade =
      o.grade ? w.tone(toneForGrade(o.grade), terminalSafe(*o.grade)) : std::string(kDash);
  // Rows print in this order. The audit time falls back to the raw auditedAt string when it cannot
  // be formatted for the language.
  labelled(
      w, {
             {w.pick(t.url), terminalSafe(result.url)},
             {std::string(w.msg("reportAuditedAt")),
              terminalSafe(formatDateWithZone(result.auditedAt, lang).value_or(result.auditedAt))},
             {std::string(w.msg("reportOverallScore")), scoreText(w, o.score)},
             {std::string(w.msg("reportGrade")), grade},
             {std::string(w.msg("reportCoverage")), coverage},
             {std::string(w.msg("reportPillarsNotMeasured")),
              terminalSafe(excludedPillarsText(result, lang))},
             {w.pick(t.checks), statusCountsText(w, o.statusCounts)},
             {w.pick(t.issuesBySeverity), severityCountsText(w, o.severityCounts)},
         });

  w.line();
  w.line(w.bold(w.pick(t.pillars)));
  auto ordered = pillarsInOrder(result);
  const std::string_view notMeasured = w.msg("reportNotMeasured");
  // The score column is as wide as the wider of the not-measured text and the widest score,
  // 100/100 in the language's digits, so the weights line up whichever of the two a pillar shows.
  const std::size_t scoreWidth =
      std::max(terminalWidth(notMeasured), terminalWidth(plainScore(100, lang)));
  // Names are padded to the longest name plus two, which leaves at least two spaces before the
  // score.
  std::size_t nameWidth = 0;
  for (const auto* p : ordered)
    nameWidth = std::max(nameWidth, terminalWidth(pick(engine::pillarName(p->pillar), lang)));
  for (const auto* p : ordered) {
    std::string name = terminalSafe(pick(engine::pillarName(p->pillar), lang));
    // A pillar without a score is "not measured", never 0.
    std::string score = p->score ? plainScore(p->score, lang) : std::string(notMeasured);
    Tone tone = p->score ? toneForGrade(gradeForScore(p->score)) : Tone::Neutral;
    // Padding is applied inside tone, on the plain score, so escape codes do not disturb the
    // column widths.
    w.line("  " + padTo(name, nameWidth + 2) + w.tone(tone, padTo(score, scoreWidth)) + "  (" +
           w.pick(t.weight) + " " + orDash(formatPercent(p->weightPercent, lang)) + ")");
  }

  w.line();
  // Run facts take precedence over the findings whenever the caller passes them.
  w.line(w.bold(w.pick(t.crawl)) + ": " +
         (crawl ? crawlFromFacts(w, *crawl) : crawlFromResult(w, result)));

  // Issues, then manual checks, in each severity group; pillar order within.
  std::vector<const engine::Finding*> review;
  // Collects only issues and manual checks, keeping the order of findingsInOrder; the count in the
  // heading covers both.
  for (const auto* f : findingsInOrder(result)) {
    if (f->status == Status::Issue || f->status == Status::Manual) review.push_back(f);
  }
  w.line();
  w.line(w.bold(w.pick(t.toReview) + " (" + number(static_cast<std::int64_t>(review.size()), lang) +
                ")"));
  if (review.empty()) {
    w.line("  " + w.pick(t.nothingToReview));
  }
  // Severities go from High down to Info. Within each severity all issues come before all manual
  // checks, the collected order is kept within each status, and an empty group prints nothing.
  for (Severity severity : {Severity::High, Severity::Medium, Severity::Low, Severity::Info}) {
    std::vector<const engine::Finding*> group;
    for (Status status : {Status::Issue, Status::Manual}) {
      for (const auto* f : review) {
        if (f->severity == severity && f->status == status) group.push_back(f);
      }
    }
    if (group.empty()) continue;
    std::string heading(severityLabel(severity, lang));
    // Capitalises the first ASCII letter of an English label for the heading, so "high" becomes
    // "High". Arabic labels and labels that are already capitalised are left as they are.
    if (lang == Language::En && !heading.empty() && heading[0] >= 'a' && heading[0] <= 'z') {
      heading[0] = static_cast<char>(heading[0] - 'a' + 'A');
    }
    w.line("  " + w.paint(severityCode(severity), heading) + " (" +
           number(static_cast<std::int64_t>(group.size()), lang) + ")");
    for (const auto* f : group) {
      // Each entry shows the coloured [status], then the title, the pillar name and the rule id,
      // and those last three are made terminal-safe.
      w.line(
          "    " +
          w.tone(toneForStatus(f->status), "[" + std::string(statusLabel(f->status, lang)) + "]") +
          " " + terminalSafe(pick(f->title, lang)) + " — " +
          terminalSafe(pick(engine::pillarName(f->pillar), lang)) + " · " +
          terminalSafe(f->ruleId));
    }
  }
  return w.take();
}

// Writes the source block under the unreachable heading, then the probe errors if there are any.
std::string renderUnreachableCard(const engine::SourceState& source,
                                  const std::vector<records::ProbeError>& probeErrors,
                                  TerminalStyle style) {
  Writer w(style);
  sourceBlock(w, source, engine::sourceCardTexts().unreachableHeading);
  if (!probeErrors.empty()) {
    w.line();
    w.line("  " + w.pick(texts().probeErrors));
    for (const auto& e : probeErrors) {
      // A fatal error is tagged and coloured as bad and any other error as a warning. Each line
      // shows the kind, the phase and the error text for the style's language code.
      std::string kind = std::string(w.msg(e.fatal ? "reportProbeFatal" : "reportProbeWarning"));
      w.line("    " + w.tone(e.fatal ? Tone::Bad : Tone::Warn, "[" + kind + "]") + " " +
             terminalSafe(e.kind) + " (" + terminalSafe(e.phase) +
             "): " + terminalSafe(records::probeErrorText(e, languageCode(w.language()))));
    }
  }
  return w.take();
}

}  // namespace qaymora::report
