/*
 * Renders an audit result as one HTML page, right to left for Arabic and left to right for
 * English, with its stylesheet inline. An Html builder collects the output in a single string, and
 * renderHtml writes the sections to it in a fixed order: a screen-only bar, the masthead, the
 * source banner when needed, the summary card, one card per pillar with its findings, manual
 * checks, probe errors and the footer. Text reaches the page in one of three ways: escaped only,
 * cleaned as site text and then escaped, or rendered from inline Markdown. bdi elements, dir
 * attributes and unicode-bidi rules keep Arabic and Latin runs from reordering each other.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "common/product.hpp"
#include "common/text.hpp"
#include "report/inline_markdown.hpp"
#include "report/labels.hpp"
#include "report/messages.hpp"
#include "report/report.hpp"

namespace qaymora::report {

namespace {

// One sheet for both directions: every side-dependent spacing and border is logical.
constexpr std::string_view kStylesheet =
    ":root{--ink:#0f172a;--muted:#64748b;--line:#e2e8f0;--card:#ffffff;--page:#f1f5f9;"
    "--good:#047857;--good-bg:#d1fae5;--good-accent:#10b981;"
    "--warn:#b45309;--warn-bg:#fef3c7;--warn-accent:#f59e0b;"
    "--bad:#be123c;--bad-bg:#ffe4e6;--bad-accent:#f43f5e;"
    "--neutral:#475569;--neutral-bg:#e2e8f0;--neutral-accent:#94a3b8}\n"
    "*{box-sizing:border-box}\n"
    "html,body{-webkit-print-color-adjust:exact;print-color-adjust:exact}\n"
    "body{margin:0;background:var(--page);color:var(--ink);"
    "font-family:'Segoe UI',Tahoma,'Noto Naskh Arabic','Cairo',system-ui,sans-serif;"
    "font-size:15px;line-height:1.7}\n"
    ".report{max-width:920px;margin-inline:auto;padding:24px 16px}\n"
    ".no-print{display:flex;flex-wrap:wrap;justify-content:space-between;gap:12px;"
    "padding-block:8px;padding-inline:14px;margin-block-end:16px;background:var(--card);"
    "border:1px solid var(--line);border-radius:10px;color:var(--muted);font-size:13px}\n"
    ".masthead{display:flex;align-items:center;justify-content:space-between;gap:16px;"
    "background:var(--card);border:1px solid var(--line);border-radius:14px;"
    "padding-block:20px;padding-inline:24px;margin-block-end:16px}\n"
    ".brand-name{font-size:20px;font-weight:700}\n"
    ".brand-sub{color:var(--muted);font-size:13px}\n"
    ".mast-domain{margin-block-start:8px;font-size:18px;font-weight:600;unicode-bidi:plaintext;"
    "overflow-wrap:anywhere}\n"
    ".grade{min-inline-size:120px;text-align:center;border-radius:12px;padding-block:10px;"
    "padding-inline:16px}\n"
    ".grade-letter{font-size:40px;font-weight:800;line-height:1.1}\n"
    ".grade-score{font-size:14px;font-weight:600;direction:ltr;unicode-bidi:isolate}\n"
    ".good{color:var(--good);background:var(--good-bg)}\n"
    ".warn{color:var(--warn);background:var(--warn-bg)}\n"
    ".bad{color:var(--bad);background:var(--bad-bg)}\n"
    ".neutral{color:var(--neutral);background:var(--neutral-bg)}\n"
    ".source-banner{border-inline-start:5px solid var(--neutral-accent);border-radius:10px;"
    "padding-block:14px;padding-inline:18px;margin-block-end:16px;break-inside:avoid;"
    "page-break-inside:avoid}\n"
    ".source-banner.good{border-inline-start-color:var(--good-accent)}\n"
    ".source-banner.warn{border-inline-start-color:var(--warn-accent)}\n"
    ".source-banner.bad{border-inline-start-color:var(--bad-accent)}\n"
    ".source-title{margin:0 0 4px;font-weight:700}\n"
    ".source-body{margin:0 0 6px;color:var(--ink)}\n"
    // The list follows the page (its bullets on the page's start side); each line inside is
    // left-to-right, and its label and value are isolates of their own.
    ".source-evidence{margin:6px 0 0;padding-inline-start:20px;font-size:13px;"
    "font-family:ui-monospace,Consolas,'DejaVu Sans Mono',monospace}\n"
    ".source-evidence li{overflow-wrap:anywhere}\n"
    ".source-evidence .line{direction:ltr;unicode-bidi:isolate}\n"
    ".card{background:var(--card);border:1px solid var(--line);border-radius:12px;"
    "padding-block:18px;padding-inline:22px;margin-block-end:16px;break-inside:avoid;"
    "page-break-inside:avoid}\n"
    // A pillar holds many findings and may be taller than a page: its findings stay whole.
    ".card.pillar{break-inside:auto;page-break-inside:auto}\n"
    ".sum-title{margin:0 0 12px;font-size:18px}\n"
    ".section-title{margin-block:24px 12px;font-size:20px}\n"
    ".meta{display:grid;grid-template-columns:max-content 1fr;gap:4px 16px}\n"
    ".meta .k{color:var(--muted);unicode-bidi:isolate}\n"
    ".meta .v{overflow-wrap:anywhere;unicode-bidi:isolate}\n"
    ".coverage{margin-block:14px}\n"
    ".coverage-top{display:flex;justify-content:space-between;font-weight:600}\n"
    ".coverage-bar{block-size:10px;background:var(--line);border-radius:999px;overflow:hidden}\n"
    ".coverage-fill{block-size:100%;background:var(--good-accent)}\n"
    ".chips{display:flex;flex-wrap:wrap;gap:8px;margin-block:12px}\n"
    ".chip{border-radius:999px;padding-block:2px;padding-inline:12px;font-size:13px;"
    "font-weight:600}\n"
    ".excluded{color:var(--muted);margin-block:8px}\n"
    ".note{color:var(--muted);font-size:13px;margin:8px 0 0}\n"
    ".pillar-head{display:flex;align-items:baseline;justify-content:space-between;gap:12px}\n"
    ".pillar-name{margin:0;font-size:17px}\n"
    ".pillar-weight{color:var(--muted);font-weight:600}\n"
    ".pillar-stats{color:var(--muted);font-size:14px;margin-block:4px 8px}\n"
    ".pillar-why{background:var(--page);border-radius:8px;padding-block:8px;padding-inline:12px;"
    "font-size:14px}\n"
    ".why-label{font-weight:700;margin-inline-end:6px}\n"
    ".no-findings{color:var(--muted);font-style:italic}\n"
    ".findings{display:flex;flex-direction:column;gap:12px}\n"
    ".finding{background:var(--card);border:1px solid var(--line);"
    "border-inline-start:4px solid var(--neutral-accent);border-radius:10px;"
    "padding-block:12px;padding-inline:16px;break-inside:avoid;page-break-inside:avoid}\n"
    ".finding.tone-good{border-inline-start-color:var(--good-accent)}\n"
    ".finding.tone-warn{border-inline-start-color:var(--warn-accent)}\n"
    ".finding.tone-bad{border-inline-start-color:var(--bad-accent)}\n"
    ".finding.tone-neutral{border-inline-start-color:var(--neutral-accent)}\n"
    ".finding-head{display:flex;flex-wrap:wrap;align-items:center;gap:8px}\n"
    ".finding-title{margin:0;font-size:15px}\n"
    ".badge{border-radius:6px;padding-inline:8px;font-size:12px;font-weight:700}\n"
    ".badge.sev-high{color:#fff;background:var(--bad-accent)}\n"
    ".badge.sev-medium{color:#fff;background:var(--warn-accent)}\n"
    ".badge.sev-low{color:#fff;background:#0ea5e9}\n"
    ".badge.sev-info{color:#fff;background:var(--neutral-accent)}\n"
    ".finding-desc{margin:8px 0}\n"
    ".kv{display:grid;grid-template-columns:max-content 1fr;gap:4px 12px;margin:8px 0 0}\n"
    ".kv dt{color:var(--muted);font-weight:600}\n"
    ".kv dd{margin:0;overflow-wrap:anywhere}\n"
    // A value in both languages: the page's direction outside, each language an isolate.
    "code.bi{unicode-bidi:isolate}\n"
    // An engine text among the values: an isolate holding its own code spans.
    ".ev-text{unicode-bidi:isolate}\n"
    ".evidence,.metrics{margin:0;padding-inline-start:18px}\n"
    ".ev-label{color:var(--muted);unicode-bidi:isolate}\n"
    "code{font-family:ui-monospace,Consolas,'DejaVu Sans Mono',monospace;font-size:13px;"
    "background:var(--page);border-radius:4px;padding-inline:4px;unicode-bidi:plaintext;"
    "overflow-wrap:anywhere}\n"
    ".fix{margin-block-start:10px}\n"
    ".fix-label{font-weight:700;margin-block-end:4px}\n"
    ".fix-code{margin:0;color:#e2e8f0;background:#0f172a;border-radius:8px;padding-block:12px;"
    "padding-inline:14px;font-family:ui-monospace,Consolas,'DejaVu Sans Mono',monospace;"
    "font-size:13px;white-space:pre;overflow-x:auto;direction:ltr;text-align:start}\n"
    // Left-to-right as a whole, but every line is an isolate that takes the direction of its
    // own first strong letter: an Arabic comment line reads in order, and its letters cannot
    // turn the numbers of the next line around.
    ".fix-code .ln{unicode-bidi:plaintext}\n"
    ".fix-code code{background:none;color:inherit;padding:0;unicode-bidi:normal;"
    "overflow-wrap:normal}\n"
    ".manual-list,.probe-list{margin:0;padding-inline-start:20px}\n"
    ".probe-tag{border-radius:6px;padding-inline:8px;font-size:12px;font-weight:700}\n"
    ".probe-tag.fatal{color:var(--bad);background:var(--bad-bg)}\n"
    ".probe-tag.nonfatal{color:var(--warn);background:var(--warn-bg)}\n"
    ".report-footer{color:var(--muted);font-size:13px;text-align:center;margin-block:24px 8px}\n"
    ".report-footer a{color:inherit}\n"
    "@page{margin:12mm}\n"
    // On paper nothing scrolls: long fix lines wrap (inside long tokens too), and a finding
    // taller than a page breaks rather than being cut.
    "@media print{body{background:#fff}.no-print{display:none}"
    ".report{max-width:none;padding:0}"
    ".fix-code{white-space:pre-wrap;overflow:visible}"
    ".fix-code,.fix-code code{overflow-wrap:anywhere}"
    ".finding,.card{overflow:visible}}";

// The five replacements, in this order: & < > " '.
void appendHtmlEscaped(std::string& out, std::string_view text) {
  // Works byte by byte: every byte of a multibyte UTF-8 sequence is 0x80 or above, so it never
  // matches one of the five ASCII characters and is copied unchanged. For example, a<"b" becomes
  // a&lt;&quot;b&quot;.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

// An append-only page builder that also carries the page language, so helpers can pick messages
// and directions without a separate parameter.
class Html {
 public:
  // 64 KiB up front so a typical report is written without repeated regrowth of the buffer.
  explicit Html(Language language) : lang_(language) { out_.reserve(64 * 1024); }

  // Appends the text as markup without escaping, so it must only be given literal tags or text
  // that has already been escaped, such as the output of inlineCodeHtml.
  void raw(std::string_view text) { out_.append(text); }
  void nl() { out_.push_back('\n'); }
  // Engine texts and labels: escaped only.
  void text(std::string_view value) { appendEscaped(value); }
  // Text that came from the site: cleaned, then escaped.
  void site(std::string_view value) { appendEscaped(cleanSiteText(value)); }
  // Engine texts with their inline Markdown (strong and code spans) rendered.
  void md(std::string_view value) { out_ += inlineMarkdownHtml(value); }
  // <tag class="cls">engine text with its inline Markdown</tag>
  void mdElement(std::string_view tag, std::string_view cls, std::string_view value) {
    open(tag, cls);
    md(value);
    close(tag);
  }
  void label(std::string_view id) { appendEscaped(message(lang_, id)); }
  // <tag class="cls">escaped text</tag>
  void element(std::string_view tag, std::string_view cls, std::string_view value) {
    open(tag, cls);
    text(value);
    close(tag);
  }
  // The class value is written without escaping; every caller in this file passes a fixed string
  // or a tone or severity name. An empty class writes no attribute at all, which the calls passing
  // "" depend on.
  void open(std::string_view tag, std::string_view cls) {
    out_ += '<';
    out_ += tag;
    if (!cls.empty()) {
      out_ += " class=\"";
      out_ += cls;
      out_ += '"';
    }
    out_ += '>';
  }
  void close(std::string_view tag) {
    out_ += "</";
    out_ += tag;
    out_ += '>';
  }
  Language language() const { return lang_; }
  // Moves the buffer out, leaving it in a valid but unspecified state, so a builder produces a
  // single page.
  std::string take() { return std::move(out_); }

 private:
  void appendEscaped(std::string_view value) { appendHtmlEscaped(out_, value); }

  Language lang_;
  std::string out_;
};

// formatNumber gives nothing for a missing value, and orDash turns that into the text drawn in its
// place.
std::string num(std::optional<double> value, Language lang) {
  return orDash(formatNumber(value, lang));
}

// "ar | en", optionally in parentheses: a value written in both languages.
struct Bilingual {
  // All four are views into the text given to splitBilingual and are valid only while that text
  // lives; open and close are empty when the value had no outer parentheses.
  std::string_view open, first, second, close;
};

// Removes one pair of outer parentheses, then requires exactly one " | " separator, with
// containsArabicBlock holding for the first half and failing for the second. "(نعم | yes)" gives
// open "(", first "نعم", second "yes" and close ")"; "yes | نعم" and "a | b | c" give nothing.
std::optional<Bilingual> splitBilingual(std::string_view text) {
  Bilingual b;
  // The check for at least two characters keeps a lone "(" from being taken as both fences; "()"
  // leaves an empty middle, which then has no separator.
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
    b.open = text.substr(0, 1);
    b.close = text.substr(text.size() - 1);
    text = text.substr(1, text.size() - 2);
  }
  const std::size_t bar = text.find(" | ");
  // A second search starting just past the first separator rejects a value with more than one.
  if (bar == std::string_view::npos || text.find(" | ", bar + 3) != std::string_view::npos) {
    return std::nullopt;
  }
  b.first = text.substr(0, bar);
  b.second = text.substr(bar + 3);
  if (!containsArabicBlock(b.first) || containsArabicBlock(b.second)) return std::nullopt;
  return b;
}

// An evidence value in code: cleaned and escaped; a value in both languages keeps the page's
// direction with each language isolated, so neither wraps into the middle of the other.
// The engine's own texts among the values keep their code spans, outside a code element.
void evidenceValue(Html& h, std::string_view value) {
  // Cleaned once, so the classification and every output branch below see the same text, and the
  // Bilingual views stay valid for the whole function.
  const std::string clean = cleanSiteText(value);
  // Engine texts keep their code spans as code elements inside a span, instead of wrapping the
  // whole value in a code element; inlineCodeHtml escapes both the text and the code contents,
  // which is why raw is used for its output.
  if (isEngineEvidenceText(clean)) {
    if (auto b = splitBilingual(clean)) {
      h.raw(h.language() == Language::Ar ? "<span class=\"ev-text bi\" dir=\"rtl\">"
                                         : "<span class=\"ev-text bi\" dir=\"ltr\">");
      h.text(b->open);
      h.raw("<bdi>" + inlineCodeHtml(b->first) + "</bdi> | <bdi>" + inlineCodeHtml(b->second) +
            "</bdi>");
      h.text(b->close);
      h.raw("</span>");
      return;
    }
    h.raw("<span class=\"ev-text\">" + inlineCodeHtml(clean) + "</span>");
    return;
  }
  // Any other bilingual value goes into a single code element whose direction follows the page,
  // each half in its own isolate with the parentheses outside them.
  if (auto b = splitBilingual(clean)) {
    h.raw(h.language() == Language::Ar ? "<code class=\"bi\" dir=\"rtl\">"
                                       : "<code class=\"bi\" dir=\"ltr\">");
    h.text(b->open);
    h.raw("<bdi>");
    h.text(b->first);
    h.raw("</bdi> | <bdi>");
    h.text(b->second);
    h.raw("</bdi>");
    h.text(b->close);
    h.raw("</code>");
    return;
  }
  h.raw("<code>");
  h.text(clean);
  h.raw("</code>");
}

// The tone class comes from the verdict, and renderHtml calls this only when the verdict is not
// Analyzable. Evidence lines come before header lines, and the list is left out when both are
// empty.
void sourceBanner(Html& h, const engine::AuditResult& r) {
  const Language lang = h.language();
  std::string cls = "source-banner " + std::string(toString(toneForVerdict(r.source.verdict)));
  h.open("aside", cls);
  h.element("p", "source-title", verdictTitle(r.source.verdict, lang));
  h.element("p", "source-body", verdictExplanation(r.source.verdict, lang));
  // A document that was not analyzed gets a second body paragraph with the partial-text notice.
  if (!r.source.documentAnalyzed) h.element("p", "source-body", message(lang, "sourcePartialText"));
  SourceLines lines = sourceEvidenceLines(r.source, lang);
  if (!lines.evidence.empty() || !lines.headers.empty()) {
    h.open("ul", "source-evidence");
    // The lines are already cleaned; escaping is what remains. Label and value are isolates,
    // so neither pulls the other's words across in either page direction.
    auto line = [&](const SourceLine& l) {
      h.raw("<li><span class=\"line\"><bdi>");
      h.text(l.label);
      h.raw("</bdi>: <bdi>");
      h.text(l.value);
      h.raw("</bdi></span></li>");
    };
    for (const auto& l : lines.evidence)
      line(l);
    for (const auto& l : lines.headers)
      line(l);
    h.close("ul");
  }
  h.close("aside");
  h.nl();
}

void summary(Html& h, const engine::AuditResult& r) {
  const Language lang = h.language();
  const auto& o = r.overall;
  h.raw("<section class=\"card\">\n");
  h.element("h2", "sum-title", message(lang, "reportExecutiveSummary"));
  h.nl();
  h.open("div", "meta");
  h.element("span", "k", message(lang, "reportFinalUrl"));
  h.raw("<span class=\"v\"><bdi dir=\"ltr\">");
  h.site(r.url);
  h.raw("</bdi></span>");
  h.element("span", "k", message(lang, "reportSourceState"));
  h.element("span", "v", verdictTitle(r.source.verdict, lang));
  h.element("span", "k", message(lang, "reportAuditedAt"));
  // When the timestamp does not parse, the raw auditedAt text is shown rather than nothing.
  h.element("span", "v", formatDate(r.auditedAt, lang).value_or(r.auditedAt));
  h.element("span", "k", message(lang, "reportEngineVersion"));
  h.element("span", "v", r.engineVersion);
  h.close("div");
  h.nl();

  // The bar width is the coverage rounded and clamped to 0–100, and a non-finite value gives 0:
  // 87.6 gives 88 and 130 gives 100. The label next to the bar still formats the value before
  // clamping.
  const double coverage = static_cast<double>(o.coveragePercent);
  const int width =
      std::isfinite(coverage) ? static_cast<int>(std::lround(std::clamp(coverage, 0.0, 100.0))) : 0;
  h.raw("<div class=\"coverage\"><div class=\"coverage-top\">");
  h.element("span", "", message(lang, "reportCoverage"));
  h.element("span", "", orDash(formatPercent(coverage, lang)));
  h.raw("</div><div class=\"coverage-bar\"><div class=\"coverage-fill\" style=\"width:");
  // Written with std::to_string as a plain integer, so no locale digits or separators reach the
  // CSS.
  h.raw(std::to_string(width));
  h.raw("%\"></div></div></div>\n");

  h.open("div", "chips");
  // The chips always appear in this order, each coloured by toneForStatus and showing its count,
  // zero included.
  const std::pair<engine::Status, int> chips[] = {
      {engine::Status::Pass, o.statusCounts.pass},
      {engine::Status::Issue, o.statusCounts.issue},
      {engine::Status::Manual, o.statusCounts.manual},
      {engine::Status::Unavailable, o.statusCounts.unavailable}};
  for (const auto& [status, count] : chips) {
    h.element("span", "chip " + std::string(toString(toneForStatus(status))),
              std::string(statusLabel(status, lang)) + ": " + num(count, lang));
  }
  h.close("div");
  h.nl();
  h.element(
      "div", "excluded",
      std::string(message(lang, "reportPillarsNotMeasured")) + ": " + excludedPillarsText(r, lang));
  h.nl();
  h.element("p", "note", message(lang, "reportProvenanceNote"));
  h.nl();
  h.element("p", "note", message(lang, "reportUntrustedNote"));
  h.raw("\n</section>\n");
}

// Only the basic Arabic block U+0600–U+06FF counts; it also contains Arabic-Indic digits and
// Arabic punctuation, which are treated as letters here as well.
bool isArabicLetter(char32_t c) {
  return c >= 0x0600 && c <= 0x06FF;
}

// One line of a fix snippet. A line that starts in Arabic (a comment) is right to left, and
// every run in it without Arabic letters is code or a symbol that keeps its own left-to-right
// order, so "خطأ ← *:focus { outline: none; } */" reads as written. Spaces, dashes, arrows,
// brackets and sentence punctuation at a run's edges belong to the sentence.
void fixLine(Html& h, std::string_view line) {
  bool arabic = false;
  for (std::size_t i = 0; i < line.size();) {
    const char32_t c = nextCodePoint(line, i);
    const bool latin =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x24F);
    if (latin || isArabicLetter(c)) {
      arabic = isArabicLetter(c);
      break;
    }
  }
  if (!arabic) {
    h.text(line);
    return;
  }
  // The characters a non-Arabic run gives up at its edges to the surrounding sentence: space, tab,
  // brackets, sentence punctuation, guillemets, the dashes U+2010–U+2015 and the arrows
  // U+2190–U+21FF.
  auto edge = [](char32_t c) {
    return std::u32string_view(U" \t()[].,:;!?\u00AB\u00BB").find(c) != std::u32string_view::npos ||
           (c >= 0x2010 && c <= 0x2015) || (c >= 0x2190 && c <= 0x21FF);
  };
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t next = i;
    const bool inArabic = isArabicLetter(nextCodePoint(line, next));
    std::size_t end = next;
    while (end < line.size()) {
      std::size_t after = end;
      if (isArabicLetter(nextCodePoint(line, after)) != inArabic) break;
      end = after;
    }
    std::string_view run = line.substr(i, end - i);
    i = end;
    if (inArabic) {
      h.text(run);
      continue;
    }
    std::size_t lead = 0;
    while (lead < run.size()) {
      std::size_t after = lead;
      if (!edge(nextCodePoint(run, after))) break;
      lead = after;
    }
    // The edge characters are ASCII or start with a lead byte whose code point is read whole;
    // walk back over whole code points.
    std::size_t trail = run.size();
    // Runs from the end toward lead, so the trimmed middle never overlaps the leading edge.
    while (trail > lead) {
      std::size_t start = trail - 1;
      while (start > lead && (static_cast<unsigned char>(run[start]) & 0xC0) == 0x80)
        --start;
      std::size_t after = start;
      if (!edge(nextCodePoint(run, after))) break;
      trail = start;
    }
    h.text(run.substr(0, lead));
    // A run made only of edge characters has lead equal to its size; it is written in full by the
    // first text call, and no empty isolate is emitted.
    if (trail > lead) {
      h.raw("<bdi dir=\"ltr\">");
      h.text(run.substr(lead, trail - lead));
      h.raw("</bdi>");
    }
    h.text(run.substr(trail));
  }
}

// The status tone is used both for the article's border class and for the status badge, while the
// severity badge gets its own class. The definition list always has a recommendation and the
// auto-fixable answer; evidence, metrics, standard reference, location and what to verify appear
// only when present.
void findingArticle(Html& h, const engine::Finding& f) {
  const Language lang = h.language();
  const std::string tone(toString(toneForStatus(f.status)));
  h.raw("<article class=\"finding tone-" + tone + "\">\n");
  h.open("div", "finding-head");
  h.element("span", "badge " + tone, statusLabel(f.status, lang));
  h.element("span", "badge " + std::string(severityClass(f.severity)),
            severityLabel(f.severity, lang));
  h.mdElement("h4", "finding-title", pick(f.title, lang));
  h.close("div");
  h.nl();
  // A blank description leaves out the paragraph instead of drawing an empty one.
  if (const auto& description = pick(f.description, lang); !isBlank(description)) {
    h.mdElement("p", "finding-desc", description);
    h.nl();
  }
  h.open("dl", "kv");
  // Labels are escaped messages; values are engine texts rendered from their inline Markdown.
  auto pair = [&](std::string_view id, std::string_view value) {
    h.element("dt", "", message(lang, id));
    h.mdElement("dd", "", value);
  };
  pair("findingRecommendation", pick(f.recommendation, lang));
  if (!f.evidence.empty()) {
    h.element("dt", "", message(lang, "findingEvidence"));
    h.raw("<dd><ul class=\"evidence\">");
    for (const auto& e : f.evidence) {
      h.raw("<li>");
      // The label is isolated so its direction cannot pull the value's words across the colon.
      h.raw("<span class=\"ev-label\"><bdi>");
      h.text(pick(e.label, lang));
      h.raw("</bdi>:</span> ");
      evidenceValue(h, e.value);
      h.raw("</li>");
    }
    h.raw("</ul></dd>");
  }
  if (!f.metrics.empty()) {
    h.element("dt", "", message(lang, "findingMetrics"));
    h.raw("<dd><ul class=\"metrics\">");
    for (const auto& m : f.metrics)
      h.mdElement("li", "", metricText(m, lang));
    h.raw("</ul></dd>");
  }
  if (f.standardRef) {
    h.element("dt", "", message(lang, "findingStandardRef"));
    h.element("dd", "", *f.standardRef);
  }
  if (f.location) {
    h.element("dt", "", message(lang, "findingLocation"));
    h.raw("<dd><bdi>");
    // The location came from the site, so it is cleaned before being escaped, unlike the engine
    // texts around it.
    h.site(pick(*f.location, lang));
    h.raw("</bdi></dd>");
  }
  pair("findingAutoFixable", message(lang, f.autoFixable ? "commonYes" : "commonNo"));
  if (f.manualHint) pair("findingWhatToVerify", pick(*f.manualHint, lang));
  h.close("dl");
  h.nl();
  if (f.fix) {
    h.raw("<div class=\"fix\">");
    h.element("div", "fix-label", message(lang, "findingFix"));
    // The fix language goes into a quoted attribute; text escapes the double quote too, so the
    // value cannot close the attribute.
    h.raw("<pre class=\"fix-code\" data-lang=\"");
    h.text(f.fix->lang);
    h.raw("\"><code>");
    const std::string& snippet = pick(f.fix->snippet, lang);
    // Splits the snippet at each '\n' into span.ln elements and writes the newline between them,
    // outside the spans, so the pre keeps its line breaks and each line is a separate isolate. An
    // empty snippet gives one empty span, and a trailing newline gives a final empty one; substr
    // with npos takes the remainder.
    std::size_t start = 0;
    while (true) {
      const std::size_t end = snippet.find('\n', start);
      h.raw("<span class=\"ln\">");
      fixLine(
          h, std::string_view(snippet).substr(start, end == std::string::npos ? end : end - start));
      h.raw("</span>");
      if (end == std::string::npos) break;
      h.raw("\n");
      start = end + 1;
    }
    h.raw("</code></pre></div>\n");
  }
  h.raw("</article>\n");
}

// The stats line reads, for example, "Score: 80 · Decided: 12/15 · Passed: 10"; a pillar without a
// score shows the not-measured message in place of the number.
void pillarSection(Html& h, const engine::PillarScore& p) {
  const Language lang = h.language();
  h.raw("<section class=\"pillar card\">\n");
  h.open("div", "pillar-head");
  h.element("h3", "pillar-name", pick(engine::pillarName(p.pillar), lang));
  h.element("span", "pillar-weight", orDash(formatPercent(p.weightPercent, lang)));
  h.close("div");
  h.nl();
  std::string score =
      p.score ? num(*p.score, lang) : std::string(message(lang, "reportNotMeasured"));
  h.element("div", "pillar-stats",
            std::string(message(lang, "reportScore")) + ": " + score + " · " +
                std::string(message(lang, "reportDecided")) + ": " + num(p.decidedChecks, lang) +
                "/" + num(p.totalChecks, lang) + " · " +
                std::string(message(lang, "reportPassed")) + ": " + num(p.passedChecks, lang));
  h.nl();
  // findPillar can return null, and the why paragraph is written only when it returns an entry
  // whose text in this language is not blank.
  const engine::Pillar* entry = engine::findPillar(p.pillar);
  if (entry && !isBlank(pick(entry->why, lang))) {
    h.open("p", "pillar-why");
    h.element("span", "why-label", std::string(message(lang, "reportWhyPillar")) + ":");
    h.raw(" ");
    h.md(pick(entry->why, lang));
    h.close("p");
    h.nl();
  }
  if (p.findings.empty()) {
    h.element("p", "no-findings", message(lang, "reportNoFindings"));
    h.nl();
  } else {
    h.raw("<div class=\"findings\">\n");
    for (const auto& f : p.findings)
      findingArticle(h, f);
    h.raw("</div>\n");
  }
  h.raw("</section>\n");
}

}  // namespace

// Reserves an eighth more than the input, since each replacement makes the text longer.
std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  appendHtmlEscaped(out, text);
  return out;
}

// The html element's lang comes from languageCode and its dir from the language, and every
// direction-dependent rule in the stylesheet follows from that dir.
std::string renderHtml(const engine::AuditResult& r, Language lang) {
  Html h(lang);
  h.raw("<!doctype html>\n<html lang=\"");
  h.raw(languageCode(lang));
  h.raw(lang == Language::Ar ? "\" dir=\"rtl\">\n" : "\" dir=\"ltr\">\n");
  h.raw(
      "<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
  h.label("reportTitle");
  h.raw(": ");
  // The domain came from the site, so it is cleaned before it reaches the title.
  h.site(r.domain);
  h.raw("</title>\n<style>\n");
  h.raw(kStylesheet);
  h.raw("\n</style>\n</head>\n<body>\n<div class=\"report\">\n");

  h.raw("<div class=\"no-print\"><span><b>");
  h.text(productName(lang));
  h.raw("</b> — ");
  h.text(makerName(lang));
  h.raw("</span>");
  h.element("span", "", message(lang, "reportSavePdfHint"));
  h.raw("</div>\n");

  const auto& o = r.overall;
  h.raw("<header class=\"masthead\"><div class=\"brand\">");
  h.element("div", "brand-name", productName(lang));
  h.element("div", "brand-sub", makerName(lang));
  h.raw("<div class=\"mast-domain\">");
  h.site(r.domain);
  h.raw("</div></div>");
  h.open("div", "grade " + std::string(toString(toneForGrade(o.grade))));
  h.element("div", "grade-letter", o.grade.value_or(std::string(kDash)));
  h.element("div", "grade-score", (o.score ? num(*o.score, lang) : std::string(kDash)) + " / 100");
  h.raw("</div></header>\n");

  // An analyzable source needs no banner; any other verdict explains itself before the summary.
  if (r.source.verdict != engine::Verdict::Analyzable) sourceBanner(h, r);
  summary(h, r);

  h.element("h2", "section-title", message(lang, "reportFindings"));
  h.nl();
  for (const auto* p : pillarsInOrder(r))
    pillarSection(h, *p);

  // The manual-check card is left out when there are none; each entry shows its title in bold,
  // followed by its hint after a dash when there is one.
  if (!r.manualChecks.empty()) {
    h.raw("<section class=\"card\">\n");
    h.element("h2", "sum-title", message(lang, "reportManualTitle"));
    h.nl();
    h.element("p", "finding-desc", message(lang, "reportManualText"));
    h.raw("\n<ul class=\"manual-list\">\n");
    for (const auto& f : r.manualChecks) {
      h.raw("<li><b>");
      h.md(pick(f.title, lang));
      h.raw("</b>");
      if (f.manualHint) {
        h.raw(" — ");
        h.md(pick(*f.manualHint, lang));
      }
      h.raw("</li>\n");
    }
    h.raw("</ul>\n</section>\n");
  }

  // Unlike the manual checks, this card is always present, with the none message when the list is
  // empty. Each entry reads tag, kind "@" phase, then the error text cleaned as site text inside
  // an isolate.
  h.raw("<section class=\"card\">\n");
  h.element("h2", "sum-title", message(lang, "reportProbeErrors"));
  h.nl();
  if (r.probeErrors.empty()) {
    h.element("p", "no-findings", message(lang, "reportNone"));
    h.nl();
  } else {
    h.raw("<ul class=\"probe-list\">\n");
    for (const auto& e : r.probeErrors) {
      h.raw("<li>");
      h.element("span", e.fatal ? "probe-tag fatal" : "probe-tag nonfatal",
                message(lang, e.fatal ? "reportProbeFatal" : "reportProbeWarning"));
      h.raw(" ");
      h.text(e.kind);
      h.raw(" @ ");
      h.text(e.phase);
      h.raw(": <bdi>");
      h.site(records::probeErrorText(e, languageCode(lang)));
      h.raw("</bdi></li>\n");
    }
    h.raw("</ul>\n");
  }
  h.raw("</section>\n");

  h.raw("<footer class=\"report-footer\">");
  h.label("reportGeneratedBy");
  h.raw(" ");
  h.text(productName(lang));
  h.raw(" — ");
  h.text(makerName(lang));
  // The product page address is escaped both in the href and in the link text.
  h.raw(" · <a href=\"");
  h.text(kProductPage);
  h.raw("\">");
  h.text(kProductPage);
  h.raw("</a></footer>\n</div>\n</body>\n</html>\n");
  return h.take();
}

}  // namespace qaymora::report
