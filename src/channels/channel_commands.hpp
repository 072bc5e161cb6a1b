#pragma once
// Bridge commands of the news and products channels.
#include "bridge/dispatcher.hpp"

namespace qaymora::channels {

// read_channel_cache {name} → {source: "cache", fetchedAt, stale, manifest, pageUrl} or null.
Json readChannelCacheCommand(const bridge::Args& args, bridge::CallContext& context);
// fetch_channel {name} → {ok: true, source: "live", fetchedAt, stale, manifest, pageUrl} or
// {ok: false, failure: "unreachable" | "malformed", detail, pageUrl}; a success is also stored.
Json fetchChannelCommand(const bridge::Args& args, bridge::CallContext& context);

}  // namespace qaymora::channels
