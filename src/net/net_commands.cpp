#include "net/net_commands.hpp"

#include <nlohmann/json.hpp>

#include "net/probe.hpp"

namespace qaymora::net {

Json probeUrlCommand(const bridge::Args& args, bridge::CallContext&) {
  std::string url = args.string("url");
  bool allowInsecure = args.boolean("allowInsecure");
  auto answer = probeUrl(url, allowInsecure);
  if (auto* failure = std::get_if<std::string>(&answer)) throw bridge::CommandFailure(*failure);
  return toJson(std::get<ProbeRecord>(answer));
}

}  // namespace qaymora::net
