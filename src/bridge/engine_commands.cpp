/*
 * Exposes three engine functions as bridge commands, returning the engine's answer through toJson.
 * A malformed argument is thrown as BridgeRejection ("invalid args `key` for command `name`:
 * ..."). A requested URL that will not normalise is a CommandFailure with a sentence for people.
 */
#include "bridge/engine_commands.hpp"

#include <nlohmann/json.hpp>

#include "common/time.hpp"
#include "engine/assembly.hpp"
#include "engine/page_facts.hpp"
#include "engine/standards.hpp"
#include "engine/url_rules.hpp"
#include "engine/verdicts.hpp"
#include "records/probe_record.hpp"

namespace qaymora::bridge {

namespace {

// Accepts 0 through 100000 inclusive, so 2025 passes while -1 or 100001 is refused; within this
// range the cast to int cannot overflow.
int checkedYear(const Args& args, std::int64_t year) {
  if (year < 0 || year > 100000) {
    throw BridgeRejection("invalid args `currentYear` for command `" + args.command() +
                          "`: invalid value: integer `" + std::to_string(year) +
                          "`, expected a year");
  }
  return static_cast<int>(year);
}

records::ProbeRecord probeArgument(const Args& args) {
  try {
    // Only std::invalid_argument from the record decoder becomes a refusal naming `probe`; any
    // other exception passes through unchanged.
    return records::probeRecordFromJson(args.object("probe"));
  } catch (const std::invalid_argument& e) {
    throw BridgeRejection("invalid args `probe` for command `" + args.command() + "`: " + e.what());
  }
}

}  // namespace

Json extractPageFactsCommand(const Args& args, CallContext&) {
  engine::PageFactsOptions options;
  std::optional<std::string> html = args.optionalString("html");
  options.pageUrl = args.optionalString("pageUrl");
  // Here currentYear is required, unlike in evaluateProbeCommand where it is optional; an absent
  // html reaches the engine as nullopt.
  options.currentYear = checkedYear(args, args.integer("currentYear"));
  options.truncated = args.optionalBoolean("truncated").value_or(false);
  options.soft404Indicators = engine::soft404Indicators();
  return toJson(engine::extractPageFacts(html, options));
}

Json classifyResponseCommand(const Args& args, CallContext&) {
  return toJson(engine::classifyResponse(probeArgument(args)));
}

Json evaluateProbeCommand(const Args& args, CallContext&) {
  records::ProbeRecord probe = probeArgument(args);
  std::string requestedText = args.string("requestedUrl");
  std::optional<std::string> requestedUrl = engine::normalizeUrl(requestedText);
  if (!requestedUrl) {
    throw CommandFailure("The requested URL \"" + requestedText +
                         "\" is not a valid one: http or https is accepted with a host containing "
                         "a dot, or one of the three local machine names (localhost · 127.0.0.1 · "
                         "[::1]).");
  }
  engine::AuditMoment moment = engine::takeAuditMoment();
  // The overrides come after takeAuditMoment, so any part the caller leaves out keeps the moment's
  // own value.
  if (auto year = args.optionalInteger("currentYear"))
    moment.currentYear = checkedYear(args, *year);
  if (auto auditedAt = args.optionalString("auditedAt")) {
    auto instant = parseRfc3339(*auditedAt);
    if (!instant) {
      throw BridgeRejection("invalid args `auditedAt` for command `" + args.command() +
                            "`: invalid value: string \"" + *auditedAt +
                            "\", expected an ISO 8601 instant");
    }
    // The caller's text is kept as given; the parse above only checks that it reads as an RFC 3339
    // instant.
    moment.auditedAt = *auditedAt;
  }
  return toJson(engine::evaluateProbe(probe, *requestedUrl, moment));
}

}  // namespace qaymora::bridge
