/*
 * Maps a fixed table of report formats to file names, MIME types and renderers. exportReport looks
 * a format up by id and throws std::invalid_argument for an unknown one. It then builds the
 * download name from the audit's domain and date and dispatches to the matching render function.
 */
#include <stdexcept>

#include "common/text.hpp"
#include "report/report.hpp"

namespace qaymora::report {

namespace {
// Columns are id, extension, MIME type, file-name tag, then two message keys. Markdown and agents
// share the "md" extension, so their tags "text" and "agents" keep the file names apart.
constexpr ReportFormat kFormats[] = {
    {"html", "html", "text/html", "", "formatHtmlLabel", "formatHtmlHint"},
    {"markdown", "md", "text/markdown", "text", "formatMarkdownLabel", "formatMarkdownHint"},
    {"json", "json", "application/json", "", "formatJsonLabel", "formatJsonHint"},
    {"sarif", "sarif", "application/sarif+json", "", "formatSarifLabel", "formatSarifHint"},
    {"agents", "md", "text/markdown", "agents", "formatAgentsLabel", "formatAgentsHint"},
};

const ReportFormat& requireFormat(std::string_view id) {
  const ReportFormat* format = findReportFormat(id);
  if (!format) throw std::invalid_argument("unknown report format id: " + std::string(id));
  return *format;
}
}  // namespace

std::span<const ReportFormat> reportFormats() {
  return kFormats;
}

// Exact, case-sensitive match on the id. Returns nullptr for anything not in the table.
const ReportFormat* findReportFormat(std::string_view id) {
  for (const auto& format : kFormats) {
    if (format.id == id) return &format;
  }
  return nullptr;
}

// Lowercases ASCII letters and turns every other code point outside a–z, 0–9, '.' and '-' into a
// single '-'. For example, "Ex_ample.COM" becomes "ex-ample.com", and an empty domain yields
// "site".
std::string sanitizeDomain(std::string_view domain) {
  std::string out;
  for (char32_t c : decodeUtf8(domain)) {
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    out.push_back(kept ? static_cast<char>(c) : '-');
  }
  return out.empty() ? std::string("site") : out;
}

std::string buildReportFilename(const engine::AuditResult& result, std::string_view formatId) {
  const ReportFormat& format = requireFormat(formatId);
  // The UTC date of the audit: its first ten characters without the dashes.
  std::u32string head = decodeUtf8(result.auditedAt).substr(0, 10);
  std::string date;
  // Decoding first makes the ten-character cut count code points. A shorter timestamp is taken
  // whole, so an empty one leaves the date empty.
  for (char32_t c : head) {
    if (c != '-') appendUtf8(date, c);
  }
  std::string name = "qaymora-report-" + sanitizeDomain(result.domain) + "-" + date;
  if (!format.nameTag.empty()) name += "-" + std::string(format.nameTag);
  name += ".";
  name += format.extension;
  return name;
}

ExportedReport exportReport(const engine::AuditResult& result, Language language,
                            std::string_view formatId) {
  const ReportFormat& format = requireFormat(formatId);
  ExportedReport out;
  out.filename = buildReportFilename(result, formatId);
  out.mimeType = std::string(format.mimeType);
  // requireFormat has already rejected unknown ids, so the final else is reached only for
  // "agents".
  if (format.id == "html")
    out.contents = renderHtml(result, language);
  else if (format.id == "markdown")
    out.contents = renderMarkdown(result, language);
  else if (format.id == "json")
    out.contents = renderJson(result, language);
  else if (format.id == "sarif")
    out.contents = renderSarif(result, language);
  else
    out.contents = renderAgents(result, language);
  return out;
}

}  // namespace qaymora::report
