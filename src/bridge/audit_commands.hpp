#pragma once
// Running an audit from the screens: the whole pipeline with progress events, and its
// cancellation.
#include "bridge/dispatcher.hpp"

namespace qaymora::bridge {

Json runAuditCommand(const Args& args, CallContext& context);
Json cancelAuditCommand(const Args& args, CallContext& context);

}  // namespace qaymora::bridge
