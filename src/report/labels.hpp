#pragma once
// Label lookups and text pieces shared by the Markdown, HTML and digest renderers.
#include <string>
#include <string_view>
#include <vector>

#include "engine/model.hpp"
#include "report/format.hpp"

namespace qaymora::report {

std::string_view statusLabel(engine::Status status, Language language);
std::string_view severityLabel(engine::Severity severity, Language language);
std::string_view provenanceLabel(engine::Provenance provenance, Language language);
std::string_view verdictTitle(engine::Verdict verdict, Language language);
std::string_view verdictExplanation(engine::Verdict verdict, Language language);
std::string_view productName(Language language);
std::string_view makerName(Language language);

// A formatted value or "—".
std::string orDash(const std::optional<std::string>& text);

// label + ": " + value formatted by unit, then for an estimate or an unavailable value the
// provenance label and the formula or reason in parentheses.
std::string metricText(const engine::Metric& metric, Language language);

// The source-state evidence lines: status, content type, signature, certificate rejection, final
// URL (label in the language, value taken from the response and cleaned); and the shown headers
// (name and value, both cleaned).
struct SourceLine {
  std::string label;
  std::string value;
};
struct SourceLines {
  std::vector<SourceLine> evidence;
  std::vector<SourceLine> headers;
};
SourceLines sourceEvidenceLines(const engine::SourceState& source, Language language);

// A domain for a Markdown line: as it is when it holds only host characters (a–z, 0–9, ".", "-",
// and the ":" and brackets of an IPv6 literal), otherwise as an inline code span, so a stored
// result with an odd domain cannot put markup into the report.
std::string markdownDomain(std::string_view domain);

// The fence of a fenced code block: three backticks, or more when the snippet holds a run that
// would close the block early.
std::string codeFenceFor(std::string_view snippet);

// The result's pillar blocks in the fixed pillar order (an unknown id after the known ones).
std::vector<const engine::PillarScore*> pillarsInOrder(const engine::AuditResult& result);
// Findings of the whole result in pillar order, then finding order.
std::vector<const engine::Finding*> findingsInOrder(const engine::AuditResult& result);

// Whether the crawl was cancelled, by the user or by a time limit.
bool crawlWasCancelled(const engine::AuditResult& result);

// The excluded pillars' names as a list in the language, or "None".
std::string excludedPillarsText(const engine::AuditResult& result, Language language);

// Text joined with "\n", built without intermediate line vectors.
class LineWriter {
 public:
  explicit LineWriter(std::size_t reserve = 4096) { out_.reserve(reserve); }
  void line(std::string_view text) {
    if (!first_) out_.push_back('\n');
    first_ = false;
    out_.append(text);
  }
  void blank() { line(""); }
  // Appends to the current line without starting a new one.
  void append(std::string_view text) { out_.append(text); }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  bool first_ = true;
};

}  // namespace qaymora::report
