/*
 * Builds the Markdown export of an audit result and the block that a finding's copy button
 * produces. renderMarkdown writes, through one LineWriter, the title and metadata, then an
 * executive summary with the source state and totals, the pillars in fixed order with their
 * findings, manual checks, probe errors and a footer. Engine texts go through mdText, so the HTML
 * tags they name stay inert. Values that came from the site go into code spans through
 * markdownInlineCode, or stay bare only when made of safe characters. findingBlock serves both the
 * full report and findingMarkdown, so the two produce the same block for a finding.
 */
#include <algorithm>

#include "common/product.hpp"
#include "common/text.hpp"
#include "report/inline_markdown.hpp"
#include "report/labels.hpp"
#include "report/messages.hpp"
#include "report/report.hpp"

namespace qaymora::report {

namespace {

std::string label(Language language, std::string_view id) {
  return std::string(message(language, id));
}

// Engine texts are Markdown already; only the HTML tags they name are made inert.
std::string mdText(std::string_view text) {
  return inlineMarkdownDocument(text);
}

// An unset value prints the dash.
std::string number(std::optional<double> value, Language language) {
  return orDash(formatNumber(value, language));
}

// The block opens with a heading such as "#### [status · severity] title". It continues with the
// description only when that is not blank, then the recommendation, which is always written.
// Evidence, metrics, standard reference, location, manual hint and fix follow only when present.
// Evidence values and the location are site text, so they are written as code spans.
void findingBlock(LineWriter& w, const engine::Finding& f, Language lang) {
  std::string head = "#### [";
  head += statusLabel(f.status, lang);
  head += " · ";
  head += severityLabel(f.severity, lang);
  head += "] ";
  head += mdText(pick(f.title, lang));
  w.line(head);
  w.blank();
  if (const auto& description = pick(f.description, lang); !isBlank(description)) {
    w.line(mdText(description));
    w.blank();
  }
  w.line("- " + label(lang, "findingRecommendation") + ": " + mdText(pick(f.recommendation, lang)));
  if (!f.evidence.empty()) {
    w.line("- " + label(lang, "findingEvidence") + ":");
    for (const auto& e : f.evidence) {
      w.line("  - " + pick(e.label, lang) + ": " + markdownInlineCode(e.value));
    }
  }
  if (!f.metrics.empty()) {
    w.line("- " + label(lang, "findingMetrics") + ":");
    for (const auto& m : f.metrics)
      w.line("  - " + mdText(metricText(m, lang)));
  }
  if (f.standardRef) {
    w.line("- " + label(lang, "findingStandardRef") + ": " + mdText(*f.standardRef));
  }
  if (f.location) {
    w.line("- " + label(lang, "findingLocation") + ": " +
           markdownInlineCode(pick(*f.location, lang)));
  }
  w.line("- " + label(lang, "findingAutoFixable") + ": " +
         label(lang, f.autoFixable ? "commonYes" : "commonNo"));
  if (f.manualHint) {
    w.line("- " + label(lang, "findingWhatToVerify") + ": " + mdText(pick(*f.manualHint, lang)));
  }
  // The fence is sized from the snippet, and fix->lang follows the opening fence as its info
  // string.
  if (f.fix) {
    const std::string& snippet = pick(f.fix->snippet, lang);
    const std::string fence = codeFenceFor(snippet);
    w.blank();
    w.line("**" + label(lang, "findingFix") + "**:");
    w.blank();
    w.line(fence + f.fix->lang);
    w.line(snippet);
    w.line(fence);
  }
  // The closing blank separates one finding from the next, so the text from findingMarkdown also
  // ends in a newline.
  w.blank();
}

// An analyzable source writes only the state line. Any other verdict first writes a quote block:
// title and explanation, a partial-text note when the document was not analyzed, then the response
// evidence. A blank line and the same state line follow.
void sourceLines(LineWriter& w, const engine::AuditResult& r, Language lang) {
  const std::string title(verdictTitle(r.source.verdict, lang));
  const std::string stateLine = "- " + label(lang, "reportSourceState") + ": " + title;
  if (r.source.verdict == engine::Verdict::Analyzable) {
    w.line(stateLine);
    return;
  }
  w.line("> **" + title + "** — " + std::string(verdictExplanation(r.source.verdict, lang)));
  if (!r.source.documentAnalyzed) {
    w.line(">");
    w.line("> " + label(lang, "sourcePartialText"));
  }
  SourceLines lines = sourceEvidenceLines(r.source, lang);
  if (!lines.evidence.empty() || !lines.headers.empty()) {
    w.line(">");
    // Every value came from the response: each stands in a code span, never as markup.
    for (const auto& line : lines.evidence)
      w.line("> - " + line.label + ": " + markdownCodeSpan(line.value));
    // Header name and value share one code span, so "name: value" stays a single inert piece.
    for (const auto& header : lines.headers)
      w.line("> - " + markdownCodeSpan(header.label + ": " + header.value));
  }
  w.blank();
  w.line(stateLine);
}

// An unset score prints the "reportNotMeasured" label rather than the dash. The "why" quote
// appears only for a pillar found in the engine table whose text in that language is not blank. A
// pillar without findings gets an italic line and returns early.
void pillarBlock(LineWriter& w, const engine::PillarScore& p, Language lang) {
  const engine::Pillar* entry = engine::findPillar(p.pillar);
  w.line("### " + pick(engine::pillarName(p.pillar), lang) + " — " +
         orDash(formatPercent(p.weightPercent, lang)));
  w.blank();
  std::string score = p.score ? number(*p.score, lang) : label(lang, "reportNotMeasured");
  w.line(label(lang, "reportScore") + ": " + score + " · " + label(lang, "reportDecided") + ": " +
         number(p.decidedChecks, lang) + "/" + number(p.totalChecks, lang) + " · " +
         label(lang, "reportPassed") + ": " + number(p.passedChecks, lang));
  w.blank();
  if (entry && !isBlank(pick(entry->why, lang))) {
    w.line("> " + label(lang, "reportWhyPillar") + ": " + mdText(pick(entry->why, lang)));
    w.blank();
  }
  if (p.findings.empty()) {
    w.line("_" + label(lang, "reportNoFindings") + "_");
    w.blank();
    return;
  }
  for (const auto& f : p.findings)
    findingBlock(w, f, lang);
}

}  // namespace

std::string markdownInlineCode(std::string_view value) {
  return markdownCodeSpan(cleanSiteText(value));
}

// An empty value is not treated as plain, so it takes the code-span path. For example, "1.4.2"
// stays bare, while "1.4 beta" becomes a code span because a space is outside the allowed set.
std::string markdownPlainValue(std::string_view value) {
  const bool plain = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view(".:+_-").find(c) != std::string_view::npos;
  });
  return plain ? std::string(value) : markdownInlineCode(value);
}

std::string findingMarkdown(const engine::Finding& finding, Language language) {
  LineWriter w(1024);
  findingBlock(w, finding, language);
  return w.take();
}

// The section order is fixed: title, metadata, summary, the notes on provenance and untrusted
// values, findings, manual checks only when there are any, probe errors always, then the footer.
std::string renderMarkdown(const engine::AuditResult& r, Language lang) {
  LineWriter w(32 * 1024);
  w.line("# " + label(lang, "reportTitle") + ": " + markdownDomain(r.domain));
  w.blank();
  w.line("- " + label(lang, "reportFinalUrl") + ": " + markdownInlineCode(r.url));
  // When formatDate cannot format auditedAt, the stored text is shown as it is, through
  // markdownPlainValue.
  w.line("- " + label(lang, "reportAuditedAt") + ": " +
         formatDate(r.auditedAt, lang).value_or(markdownPlainValue(r.auditedAt)));
  w.line("- " + label(lang, "reportEngineVersion") + ": " + markdownPlainValue(r.engineVersion));
  w.blank();
  w.line("## " + label(lang, "reportExecutiveSummary"));
  w.blank();
  sourceLines(w, r, lang);

  const auto& o = r.overall;
  // An overall score or grade that is unset prints the dash.
  w.line("- " + label(lang, "reportOverallScore") + ": " +
         (o.score ? number(*o.score, lang) : std::string(kDash)));
  w.line("- " + label(lang, "reportGrade") + ": " +
         (o.grade ? markdownPlainValue(*o.grade) : std::string(kDash)));
  w.line("- " + label(lang, "reportCoverage") + ": " +
         orDash(formatPercent(o.coveragePercent, lang)));
  w.line("- " + std::string(statusLabel(engine::Status::Pass, lang)) + ": " +
         number(o.statusCounts.pass, lang) + " · " +
         std::string(statusLabel(engine::Status::Issue, lang)) + ": " +
         number(o.statusCounts.issue, lang) + " · " +
         std::string(statusLabel(engine::Status::Manual, lang)) + ": " +
         number(o.statusCounts.manual, lang) + " · " +
         std::string(statusLabel(engine::Status::Unavailable, lang)) + ": " +
         number(o.statusCounts.unavailable, lang));
  w.line("- " + label(lang, "reportPillarsNotMeasured") + ": " + excludedPillarsText(r, lang));
  w.blank();

  w.line("> " + label(lang, "reportProvenanceNote"));
  w.line(">");
  w.line("> " + label(lang, "reportUntrustedNote"));
  w.blank();

  w.line("## " + label(lang, "reportFindings"));
  w.blank();
  for (const auto* p : pillarsInOrder(r))
    pillarBlock(w, *p, lang);

  if (!r.manualChecks.empty()) {
    w.line("## " + label(lang, "reportManualTitle"));
    w.blank();
    w.line(label(lang, "reportManualText"));
    w.blank();
    for (const auto& f : r.manualChecks) {
      std::string line = "- **" + mdText(pick(f.title, lang)) + "**";
      if (f.manualHint) line += " — " + mdText(pick(*f.manualHint, lang));
      w.line(line);
    }
    w.blank();
  }

  // This section is always written, and an empty list shows an italic "none" line.
  w.line("## " + label(lang, "reportProbeErrors"));
  w.blank();
  if (r.probeErrors.empty()) {
    w.line("_" + label(lang, "reportNone") + "_");
  } else {
    for (const auto& e : r.probeErrors) {
      // Each entry reads "- [fatal or warning label] kind @ phase: message", with the error text
      // in a code span.
      w.line("- [" + label(lang, e.fatal ? "reportProbeFatal" : "reportProbeWarning") + "] " +
             e.kind + " @ " + e.phase + ": " +
             markdownInlineCode(records::probeErrorText(e, languageCode(lang))));
    }
  }
  w.blank();
  w.line("---");
  w.blank();
  w.line(label(lang, "reportGeneratedBy") + " " + std::string(productName(lang)) + " — " +
         std::string(makerName(lang)) + " · " + std::string(kProductPage));
  return w.take();
}

}  // namespace qaymora::report
