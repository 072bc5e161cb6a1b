#pragma once
// Commands of the core itself: who we are, what the register holds, stored-result checks.
#include "bridge/dispatcher.hpp"

namespace qaymora::bridge {

Json appInfoCommand(const Args& args, CallContext& context);
Json listCommandsCommand(const Args& args, CallContext& context);
Json validateStoredResultCommand(const Args& args, CallContext& context);

}  // namespace qaymora::bridge
