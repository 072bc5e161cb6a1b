// The digest for an AI coding agent: fixed English keywords, texts in the report language,
// findings by severity and then rule id.
#include <algorithm>

#include "common/product.hpp"
#include "common/text.hpp"
#include "report/inline_markdown.hpp"
#include "report/labels.hpp"
#include "report/messages.hpp"
#include "report/report.hpp"

namespace qaymora::report {

namespace {

using engine::Finding;
using engine::Status;

// Relies on the declaration order of the Severity enumerators: a lower underlying value sorts
// first in the digest.
int severityRank(engine::Severity s) {
  return static_cast<int>(s);
}

// The sort is stable, so findings with the same severity and rule id keep the order they had in
// their list.
void sortForDigest(std::vector<const Finding*>& list) {
  std::stable_sort(list.begin(), list.end(), [](const Finding* a, const Finding* b) {
    if (a->severity != b->severity) return severityRank(a->severity) < severityRank(b->severity);
    return a->ruleId < b->ruleId;
  });
}

// Engine texts are Markdown already; only the HTML tags they name are made inert.
std::string mdText(std::string_view text) {
  return inlineMarkdownDocument(text);
}

// The line reads "[<severity>] <ruleId> (<pillar>) — <title>"; the severity prefix is dropped for
// unmeasured findings.
std::string headLine(const Finding& f, Language lang, bool withSeverity) {
  std::string out;
  if (withSeverity) out = "[" + std::string(engine::toString(f.severity)) + "] ";
  out += f.ruleId + " (" + f.pillar + ") — " + mdText(pick(f.title, lang));
  return out;
}

// The problem line is skipped when the description is blank, but the fix line is always written.
// The fence comes from codeFenceFor applied to the snippet, and evidence values sit in inline code
// spans joined by "; ".
void issueBlock(LineWriter& w, const Finding& f, Language lang) {
  w.line(headLine(f, lang, true));
  if (const auto& d = pick(f.description, lang); !isBlank(d)) w.line("problem: " + mdText(d));
  w.line("fix: " + mdText(pick(f.recommendation, lang)));
  if (f.fix) {
    const std::string& snippet = pick(f.fix->snippet, lang);
    const std::string fence = codeFenceFor(snippet);
    w.line(fence + f.fix->lang);
    w.line(snippet);
    w.line(fence);
  }
  if (!f.evidence.empty()) {
    std::string line = "evidence: ";
    for (std::size_t i = 0; i < f.evidence.size(); ++i) {
      if (i) line += "; ";
      line += pick(f.evidence[i].label, lang) + "=" + markdownInlineCode(f.evidence[i].value);
    }
    w.line(line);
  }
  for (const auto& m : f.metrics)
    w.line("metric: " + mdText(metricText(m, lang)));
  if (f.standardRef) w.line("ref: " + mdText(*f.standardRef));
  if (f.location) w.line("at: " + markdownInlineCode(pick(*f.location, lang)));
  w.blank();
}

void manualBlock(LineWriter& w, const Finding& f, Language lang) {
  w.line(headLine(f, lang, true));
  // The manual hint is used when it exists and is not blank; otherwise the description is used,
  // and the verify line is left out when both are blank.
  std::string verify = f.manualHint ? pick(*f.manualHint, lang) : std::string();
  if (isBlank(verify)) verify = pick(f.description, lang);
  if (!isBlank(verify)) w.line("verify: " + mdText(verify));
  w.blank();
}

void unavailableBlock(LineWriter& w, const Finding& f, Language lang) {
  w.line(headLine(f, lang, false));
  if (const auto& d = pick(f.description, lang); !isBlank(d)) w.line("reason: " + mdText(d));
  // Only metrics whose provenance is Unavailable are listed, since the block explains what could
  // not be measured.
  for (const auto& m : f.metrics) {
    if (m.provenance == engine::Provenance::Unavailable) {
      w.line("metric: " + mdText(metricText(m, lang)));
    }
  }
  w.blank();
}

// An empty list still gets its heading and a "none" line. Each block ends with its own blank line,
// and the section adds one more.
template <typename Block>
void section(LineWriter& w, const std::string& heading, const std::vector<const Finding*>& list,
             Language lang, Block block) {
  w.line(heading);
  if (list.empty()) w.line("none");
  for (const Finding* f : list)
    block(w, *f, lang);
  w.blank();
}

std::string plainOrNa(const std::optional<int>& value) {
  return value ? std::to_string(*value) : std::string("n/a");
}

}  // namespace

// Issue findings are split by autoFixable, unavailable ones are kept, and passing ones are
// dropped. Manual checks come from r.manualChecks, not from findingsInOrder, and each of the four
// lists is sorted on its own.
std::string renderAgents(const engine::AuditResult& r, Language lang) {
  std::vector<const Finding*> fixable, other, manual, unavailable;
  for (const Finding* f : findingsInOrder(r)) {
    if (f->status == Status::Issue) (f->autoFixable ? fixable : other).push_back(f);
    if (f->status == Status::Unavailable) unavailable.push_back(f);
  }
  for (const auto& f : r.manualChecks)
    manual.push_back(&f);
  for (auto* list : {&fixable, &other, &manual, &unavailable})
    sortForDigest(*list);

  const auto& o = r.overall;
  const auto& src = r.source;
  LineWriter w(16 * 1024);
  w.line("# SITE AUDIT DIGEST — " + markdownDomain(r.domain));
  w.line("score: " + plainOrNa(o.score) +
         "/100  grade: " + (o.grade ? markdownPlainValue(*o.grade) : "n/a") +
         "  coverage: " + std::to_string(o.coveragePercent) + "%");
  w.line("counts: pass=" + std::to_string(o.statusCounts.pass) + " issue=" +
         std::to_string(o.statusCounts.issue) + " manual=" + std::to_string(o.statusCounts.manual) +
         " unavailable=" + std::to_string(o.statusCounts.unavailable));
  w.line("url: " + markdownInlineCode(r.url));
  w.line("auditedAt: " + markdownPlainValue(r.auditedAt));
  w.line("engine: " + markdownPlainValue(r.engineVersion));
  const std::string analysed = src.documentAnalyzed ? "true" : "false";
  w.line("source: " + std::string(engine::toString(src.verdict)) + "  documentAnalyzed: " +
         analysed + "  status: " + (src.status ? std::to_string(*src.status) : std::string("n/a")));
  w.line("untrusted: " + std::string(message(lang, "reportUntrustedNote")));
  w.blank();

  // The source-state section appears only when the verdict is not Analyzable, so that it comes
  // before every finding.
  if (src.verdict != engine::Verdict::Analyzable) {
    const auto& e = src.evidence;
    w.line("## 0) SOURCE STATE (read this before any finding below)");
    w.line("verdict: " + std::string(engine::toString(src.verdict)));
    w.line("documentAnalyzed: " + analysed);
    w.line("reason: " + std::string(verdictExplanation(src.verdict, lang)));
    if (e.status) {
      // Values from the response stand in code spans, so none of them is read as markup.
      std::string status = std::to_string(*e.status);
      if (e.statusText && !isBlank(*e.statusText)) status += " " + *e.statusText;
      w.line("status: " + markdownInlineCode(status));
    }
    if (e.contentType) w.line("contentType: " + markdownInlineCode(*e.contentType));
    if (e.signature) w.line("interceptionSignature: " + markdownInlineCode(*e.signature));
    if (e.finalUrl) w.line("finalUrl: " + markdownInlineCode(*e.finalUrl));
    if (!e.headers.empty()) {
      std::string line = "headers: ";
      for (std::size_t i = 0; i < e.headers.size(); ++i) {
        if (i) line += "; ";
        // Each header name and value passes through cleanSiteText before the pair is wrapped in
        // one code span.
        line += markdownInlineCode(cleanSiteText(e.headers[i].name) + "=" +
                                   cleanSiteText(e.headers[i].value));
      }
      w.line(line);
    }
    // The partial-text note is added only when the document was not analysed at all.
    if (!src.documentAnalyzed) w.line("note: " + std::string(message(lang, "sourcePartialText")));
    w.blank();
  }

  section(
      w,
      "## 1) ACTIONABLE FIXES (" + std::to_string(fixable.size()) + " auto-fixable, by severity)",
      fixable, lang, issueBlock);
  section(w, "## 2) OTHER ISSUES (" + std::to_string(other.size()) + " not auto-fixable)", other,
          lang, issueBlock);
  section(w, "## 3) MANUAL REVIEW (" + std::to_string(manual.size()) + " need a human)", manual,
          lang, manualBlock);
  section(w,
          "## 4) NOT MEASURED (" + std::to_string(unavailable.size()) +
              " unavailable — do NOT assume pass)",
          unavailable, lang, unavailableBlock);

  w.line("---");
  w.line("provenance: " + std::string(message(lang, "reportProvenanceNote")));
  w.line("generatedBy: " + std::string(productName(lang)) + " / " + std::string(makerName(lang)) +
         " — " + std::string(kProductPage));
  return w.take();
}

}  // namespace qaymora::report
