#include "bridge/engine_commands.hpp"

#include <nlohmann/json.hpp>

#include "engine/page_facts.hpp"
#include "engine/standards.hpp"
#include "engine/verdicts.hpp"
#include "net/probe_record.hpp"

namespace qaymora::bridge {

Json extractPageFactsCommand(const Args& args, CallContext&) {
  engine::PageFactsOptions options;
  std::optional<std::string> html = args.optionalString("html");
  options.pageUrl = args.optionalString("pageUrl");
  std::int64_t year = args.integer("currentYear");
  if (year < 0 || year > 100000) {
    throw BridgeRejection("invalid args `currentYear` for command `" + args.command() +
                          "`: invalid value: integer `" + std::to_string(year) +
                          "`, expected a year");
  }
  options.currentYear = static_cast<int>(year);
  options.truncated = args.optionalBoolean("truncated").value_or(false);
  options.soft404Indicators = engine::soft404Indicators();
  return toJson(engine::extractPageFacts(html, options));
}

Json classifyResponseCommand(const Args& args, CallContext&) {
  const Json& probe = args.object("probe");
  net::ProbeRecord record;
  try {
    record = net::probeRecordFromJson(probe);
  } catch (const std::invalid_argument& e) {
    throw BridgeRejection("invalid args `probe` for command `" + args.command() + "`: " + e.what());
  }
  return toJson(engine::classifyResponse(record));
}

}  // namespace qaymora::bridge
