// The register of every bridge command: name, documented arguments and result, whether it runs
// on a worker, and the handler. Modules own their handlers; this table is the one list.
#include "bridge/core_commands.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/engine_commands.hpp"
#include "compare/compare_commands.hpp"
#include "report/report_commands.hpp"

namespace qaymora::bridge {

namespace {
constexpr CommandInfo kCommands[] = {
    {"app_info", "none", "{name, nameAr, maker, makerAr, version, engineVersion}", false,
     &appInfoCommand},
    {"list_commands", "none", "array of {name, arguments, result, async}", false,
     &listCommandsCommand},
    {"validate_stored_result", "body: string, schemaVersion: integer",
     "{ok: true, result} or {ok: false, reason: {ar, en}}", false, &validateStoredResultCommand},
    {"render_report",
     "result: AuditResult (object or JSON text), language: \"ar\"|\"en\", format: "
     "html|markdown|json|sarif|agents",
     "{filename, mimeType, contents}", false, &report::renderReportCommand},
    {"finding_markdown", "finding: Finding (object or JSON text), language: \"ar\"|\"en\"",
     "string: the finding's Markdown block", false, &report::findingMarkdownCommand},
    {"compare_results", "a: AuditResult, b: AuditResult (objects or JSON texts)",
     "{overall, pillars, comparablePillars, winner, rankBlockers, warnings, findings, gaps, "
     "sameDomain, daysApart}",
     false, &compare::compareResultsCommand},
    {"build_trend", "summaries: array of AuditSummary, domain: string",
     "{domain, points, comparable, blockers, drawing}", false, &compare::buildTrendCommand},
    {"extract_page_facts",
     "html: string | null, pageUrl: string | null, currentYear: integer, truncated?: boolean",
     "DomFacts", false, &extractPageFactsCommand},
    {"classify_response", "probe: ProbeRecord", "{kind, evidence}", false,
     &classifyResponseCommand},
};
}  // namespace

std::span<const CommandInfo> commandTable() {
  return kCommands;
}

}  // namespace qaymora::bridge
