#pragma once
// Commands that show what the engine sees: the page facts of an HTML text and the source
// verdict of a probe record; and the whole audit of a probe record in hand, without network.
#include "bridge/dispatcher.hpp"

namespace qaymora::bridge {

Json extractPageFactsCommand(const Args& args, CallContext& context);
Json classifyResponseCommand(const Args& args, CallContext& context);
Json evaluateProbeCommand(const Args& args, CallContext& context);

}  // namespace qaymora::bridge
