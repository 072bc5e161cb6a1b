// The register of every bridge command: name, documented arguments and result, whether it runs
// on a worker, and the handler. Modules own their handlers; this table is the one list.
#include "bridge/core_commands.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/engine_commands.hpp"

namespace qaymora::bridge {

namespace {
constexpr CommandInfo kCommands[] = {
    {"app_info", "none", "{name, nameAr, maker, makerAr, version, engineVersion}", false,
     &appInfoCommand},
    {"list_commands", "none", "array of {name, arguments, result, async}", false,
     &listCommandsCommand},
    {"validate_stored_result", "body: string, schemaVersion: integer",
     "{ok: true, result} or {ok: false, reason: {ar, en}}", false, &validateStoredResultCommand},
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
