// The register of every bridge command: name, documented arguments and result, whether it runs
// on a worker, and the handler. Modules own their handlers; this table is the one list.
#include "bridge/audit_commands.hpp"
#include "bridge/core_commands.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/engine_commands.hpp"
#include "channels/channel_commands.hpp"
#include "compare/compare_commands.hpp"
#include "net/net_commands.hpp"
#include "net/session_commands.hpp"
#include "report/report_commands.hpp"
#include "storage/storage_commands.hpp"
#include "update/update_commands.hpp"

namespace qaymora::bridge {

namespace {
// Each entry holds a name, a text describing the arguments, a text describing the result, whether
// the command runs on a worker, and the handler. The two texts are descriptions only: handlers
// decode their own keys through Args, so a change to a handler's keys has to be mirrored here by
// hand, or list_commands will report stale shapes. A name lookup scans the table in order and
// stops at the first match, so a repeated name would hide every later entry of that name. The
// order here is also the order list_commands reports.
constexpr CommandInfo kCommands[] = {
    {"app_info", "none", "{name, nameAr, maker, makerAr, version, engineVersion}", false,
     &appInfoCommand},
    {"list_commands", "none", "array of {name, arguments, result, async}", false,
     &listCommandsCommand},
    {"validate_stored_result", "body: string, schemaVersion: integer",
     "{ok: true, result} or {ok: false, reason: {ar, en}}", false, &validateStoredResultCommand},
    {"probe_url", "url: string, allowInsecure: boolean", "ProbeRecord", true,
     &net::probeUrlCommand},
    {"open_session", "rootUrl: string, allowInsecure: boolean", "SessionFacts", true,
     &net::openSessionCommand},
    {"fetch_batch", "runId: string, urls: array of strings, mode: string", "BatchResult", true,
     &net::fetchBatchCommand},
    {"session_facts", "runId: string", "SessionFacts", false, &net::sessionFactsCommand},
    {"cancel_session", "runId: string", "boolean", false, &net::cancelSessionCommand},
    {"close_session", "runId: string", "boolean", false, &net::closeSessionCommand},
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
    {"compare_audits",
     "a: string (a saved result's id) or AuditResult, b?: the same (absent: only a's side)",
     "{ok: true, comparison (null without b), a, b: {id, domain, url, auditedAt, engineVersion, "
     "overall: {score, grade, coveragePercent}, completeness}} or {ok: false, side, kind: "
     "\"missing\"|\"refused\", reason}",
     false, &compare::compareAuditsCommand},
    {"build_trend", "summaries: array of AuditSummary, domain: string",
     "{domain, points, comparable, blockers, drawing}", false, &compare::buildTrendCommand},
    {"extract_page_facts",
     "html: string | null, pageUrl: string | null, currentYear: integer, truncated?: boolean",
     "DomFacts", false, &extractPageFactsCommand},
    {"classify_response", "probe: ProbeRecord", "{kind, evidence}", false,
     &classifyResponseCommand},
    {"run_audit",
     "url: string, allowInsecure: boolean, crawlMaxPages?: integer, runId?: string (1–64 of "
     "A–Z a–z 0–9 - _ .; a new UUID when absent; refused while a run of that id is running)",
     "{kind: \"invalid-url\"} or {kind: \"unreachable\", source, probe} or {kind: \"audited\", "
     "result}, each with runId; emits audit-progress events, each carrying the runId",
     true, &runAuditCommand},
    {"cancel_audit", "runId?: string (without it: every running audit)",
     "boolean (that audit, or any audit, was running)", false, &cancelAuditCommand},
    {"evaluate_probe",
     "probe: ProbeRecord, requestedUrl: string, currentYear?: integer, auditedAt?: string",
     "{kind: \"unreachable\", source} or {kind: \"audited\", result}", false,
     &evaluateProbeCommand},

    // Data location, history, settings, bundles and backups.
    {"storage_info", "none",
     "{mode, dataDir, dbPath, backupDir, schemaVersion, dbBytes, auditCount}", false,
     &storage::storageInfoCommand},
    {"save_audit_record", "record: AuditRecordInput", "AuditSummary", false,
     &storage::saveAuditRecordCommand},
    {"list_audits_page", "limit: integer, offset: integer", "{items, total, limit, offset}", false,
     &storage::listAuditsPageCommand},
    {"list_audits_by_domain", "domain: string, limit: integer, offset: integer",
     "{items, total, limit, offset} of that domain's results", false,
     &storage::listAuditsByDomainCommand},
    {"get_audit_record", "id: string", "StoredAudit or null", false,
     &storage::getAuditRecordCommand},
    {"open_audit_result", "id: string",
     "null, or {ok: true, summary: AuditSummary, result: AuditResult} (the body checked, "
     "completeness filled in) or {ok: false, summary, reason: {ar, en}}",
     false, &storage::openAuditResultCommand},
    {"delete_audit_record", "id: string", "boolean", false, &storage::deleteAuditRecordCommand},
    {"get_setting_value", "key: string", "string or null", false, &storage::getSettingValueCommand},
    {"set_setting_value", "key: string, value: string", "null", false,
     &storage::setSettingValueCommand},
    {"export_all", "none", "string (bundle text)", false, &storage::exportAllCommand},
    {"save_auto_backup", "keep?: non-negative integer", "string (path) or null", false,
     &storage::saveAutoBackupCommand},
    {"preview_import", "raw: string", "BundlePreview", false, &storage::previewImportCommand},
    {"import_all", "raw: string", "ImportReport", false, &storage::importAllCommand},
    {"rescue_history", "none",
     "{path, rescuedAudits, lostRows, rescuedSettings, damagedFile}: every readable result in a "
     "rescue bundle; a damaged database file is moved aside",
     true, &storage::rescueHistoryCommand},
    // A bundle file of any size up to 4 GiB, read as a stream; the import is long, so it runs on
    // a worker like the preview that reads the same file.
    {"preview_import_file", "path: string", "BundlePreview", true,
     &storage::previewImportFileCommand},
    {"import_all_file", "path: string", "ImportReport", true, &storage::importAllFileCommand},
    {"merge_import_file", "path: string", "{path, audits, added, skippedDuplicates}", true,
     &storage::mergeImportFileCommand},

    // File dialogs, help pages, outside links and channel caches.
    {"save_text_report", "suggestedName: string, content: string, format: string",
     "string (path) or null", true, &storage::saveTextReportCommand},
    {"pick_bundle_file", "none", "{path, text: string or null past 64 MiB} or null", true,
     &storage::pickBundleFileCommand},
    {"open_help", "page: string, section?: string, lang: string", "string (the opened address)",
     false, &storage::openHelpCommand},
    {"open_external", "url: string", "null", false, &storage::openExternalCommand},
    {"is_protocol_registered", "scheme: string", "boolean", false,
     &storage::isProtocolRegisteredCommand},
    {"load_channel_cache", "name: string", "string or null", false,
     &storage::loadChannelCacheCommand},
    {"save_channel_cache", "name: string, json: string", "null", false,
     &storage::saveChannelCacheCommand},

    // The maker's channels and the updater.
    {"read_channel_cache", "name: string",
     "{source: \"cache\", fetchedAt, stale, manifest, pageUrl} or null (no valid copy)", false,
     &channels::readChannelCacheCommand},
    {"fetch_channel", "name: string",
     "{ok: true, source: \"live\", fetchedAt, stale, manifest, pageUrl} or {ok: false, "
     "failure: \"unreachable\"|\"malformed\", detail, pageUrl}; a success is stored",
     true, &channels::fetchChannelCommand},
    {"check_update", "none",
     "null (current) or {version, currentVersion, notes, date, handle, downloadPage}", true,
     &update::checkUpdateCommand},
    {"install_update", "handle: string",
     "null once the verified package was installed; emits update-progress events", true,
     &update::installUpdateCommand},
};
}  // namespace

// Returns a span over the static table, which stays valid for the whole program.
// listCommandsCommand walks this span, so what it reports always matches the handlers registered
// here.
std::span<const CommandInfo> commandTable() {
  return kCommands;
}

}  // namespace qaymora::bridge
