#include "net/net_commands.hpp"

#include <nlohmann/json.hpp>

#include "net/probe.hpp"

namespace qaymora::net {

Json probeUrlCommand(const bridge::Args& args, bridge::CallContext&) {
  std::string url = args.string("url");
  bool allowInsecure = args.boolean("allowInsecure");
  auto answer = probeUrl(url, allowInsecure);
  if (auto* failure = std::get_if<std::string>(&answer)) throw bridge::CommandFailure(*failure);
  // The page moves into the answer rather than being copied: it may be 8 MiB.
  records::ProbeRecord& record = std::get<records::ProbeRecord>(answer);
  std::optional<std::string> html = std::move(record.html);
  record.html.reset();
  Json out = toJson(record);
  if (html) out["html"] = std::move(*html);
  return out;
}

}  // namespace qaymora::net
