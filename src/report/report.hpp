#pragma once
// The five export formats of one audit result. Every rendering is a pure function of the result
// and the report language; nothing is measured again.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/model.hpp"
#include "report/format.hpp"

namespace qaymora::report {

struct ReportFormat {
  std::string_view id;
  std::string_view extension;
  std::string_view mimeType;
  std::string_view nameTag;  // empty when the file name carries no tag
  std::string_view labelId;  // message identifiers of the tile
  std::string_view hintId;
};

// In panel order: html, markdown, json, sarif, agents.
std::span<const ReportFormat> reportFormats();
const ReportFormat* findReportFormat(std::string_view id);

struct ExportedReport {
  std::string filename;
  std::string mimeType;
  std::string contents;
};

// Throws std::invalid_argument for an unknown format id.
ExportedReport exportReport(const engine::AuditResult& result, Language language,
                            std::string_view formatId);

// Lower-cased, every character other than a–z, 0–9, "." and "-" replaced by "-"; "site" when
// nothing is left.
std::string sanitizeDomain(std::string_view domain);
// qaymora-report-<domain>-<yyyymmdd>[-<tag>].<extension>; throws for an unknown format id.
std::string buildReportFilename(const engine::AuditResult& result, std::string_view formatId);

std::string renderMarkdown(const engine::AuditResult& result, Language language);
// The block a finding's copy button puts on the clipboard.
std::string findingMarkdown(const engine::Finding& finding, Language language);
// A value as Markdown inline code, fenced by one more backtick than its longest backtick run.
std::string markdownInlineCode(std::string_view text);
// A short value read from the result (engine version, grade, time): as it is when it is made only
// of letters, digits and ". : + _ -", otherwise a code span, since a stored result may carry
// anything there.
std::string markdownPlainValue(std::string_view text);

std::string escapeHtml(std::string_view text);
std::string renderHtml(const engine::AuditResult& result, Language language);

std::string renderJson(const engine::AuditResult& result, Language language);
std::string renderSarif(const engine::AuditResult& result, Language language);
std::string renderAgents(const engine::AuditResult& result, Language language);

inline constexpr std::string_view kJsonEnvelopeSchema = "qaymora-pro/audit-result@1";
inline constexpr std::string_view kSarifSchemaUri =
    "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json";

}  // namespace qaymora::report
