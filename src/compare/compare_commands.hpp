#pragma once
// Bridge commands of the comparison: two results side by side, and a domain's trend.
#include "bridge/dispatcher.hpp"

namespace qaymora::compare {

// {a, b} → the comparison record
Json compareResultsCommand(const bridge::Args& args, bridge::CallContext& context);
// {a, b?}: saved ids or results → {ok, comparison, a, b} with what the screen shows of each
// side, or {ok: false, side, kind, reason} for a side missing or refused
Json compareAuditsCommand(const bridge::Args& args, bridge::CallContext& context);
// {summaries, domain} → the trend record
Json buildTrendCommand(const bridge::Args& args, bridge::CallContext& context);

}  // namespace qaymora::compare
