#pragma once
// Bridge commands of the network side.
#include "bridge/dispatcher.hpp"

namespace qaymora::net {

// probe_url {url, allowInsecure} → ProbeRecord; fails only when the text is not a valid target.
Json probeUrlCommand(const bridge::Args& args, bridge::CallContext& context);

}  // namespace qaymora::net
