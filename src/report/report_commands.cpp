/*
 * Bridge commands that turn JSON arguments into an exported report or into a single finding's
 * Markdown. Each command checks its small arguments first and throws bridge::CommandFailure with
 * an Arabic message naming the known values. Only after that does it decode the larger result or
 * finding argument. renderReportCommand returns an object holding filename, mimeType and contents,
 * and findingMarkdownCommand returns the Markdown text itself as the JSON value.
 */
#include "report/report_commands.hpp"

#include <nlohmann/json.hpp>

#include "bridge/result_argument.hpp"
#include "report/report.hpp"

namespace qaymora::report {

namespace {

// parseLanguage decides which codes are accepted, and the rejected code is quoted back in the
// message.
Language languageArgument(const bridge::Args& args) {
  std::string code = args.string("language");
  auto language = parseLanguage(code);
  if (!language) {
    throw bridge::CommandFailure("لغة التقرير «" + code + "» غير معروفة — المعروف ar و en");
  }
  return *language;
}

// The known ids are joined with " و " in the order of reportFormats, so the message follows the
// panel order.
std::string formatArgument(const bridge::Args& args) {
  std::string id = args.string("format");
  if (!findReportFormat(id)) {
    std::string known;
    for (const auto& format : reportFormats()) {
      if (!known.empty()) known += " و ";
      known += format.id;
    }
    throw bridge::CommandFailure("صيغة التقرير «" + id + "» غير معروفة — المعروف " + known);
  }
  return id;
}

}  // namespace

Json renderReportCommand(const bridge::Args& args, bridge::CallContext&) {
  // Arguments are checked before the (larger) result is decoded.
  Language language = languageArgument(args);
  std::string format = formatArgument(args);
  engine::AuditResult result = bridge::resultArgument(args, "result");
  // exportReport would also reject an unknown id, but formatArgument has already caught it with
  // the clearer message.
  ExportedReport report = exportReport(result, language, format);
  Json out = Json::object();
  out["filename"] = std::move(report.filename);
  out["mimeType"] = std::move(report.mimeType);
  out["contents"] = std::move(report.contents);
  return out;
}

// The language is checked before the finding is decoded, in the same way as renderReportCommand.
Json findingMarkdownCommand(const bridge::Args& args, bridge::CallContext&) {
  Language language = languageArgument(args);
  engine::Finding finding = bridge::findingArgument(args, "finding");
  return findingMarkdown(finding, language);
}

}  // namespace qaymora::report
