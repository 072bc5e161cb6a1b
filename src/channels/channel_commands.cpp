/*
 * Serves the news and products channels: one command answers from the stored copy, the other
 * fetches the published file live and stores it. Each object answer carries the channel's page
 * link. A storage error never fails either command: an unreadable copy reads as none, and an
 * unstorable one is skipped.
 */
#include "channels/channel_commands.hpp"

#include <nlohmann/json.hpp>

#include "channels/channel_fetch.hpp"
#include "common/maker_endpoints.hpp"
#include "common/time.hpp"
#include "storage/channel_cache.hpp"
#include "storage/storage_error.hpp"

namespace qaymora::channels {

namespace {

Channel namedChannel(const bridge::Args& args) {
  const std::string& name = args.string("name");
  auto channel = channelNamed(name);
  if (!channel) {
    // Matching is case-sensitive, so "News" is refused here.
    throw bridge::CommandFailure("قناةٌ غير معروفة «" + name + "» — المسموح: news وproducts فقط");
  }
  return *channel;
}

std::string pageUrl(Channel channel, const endpoints::Endpoints& e) {
  return channel == Channel::News ? e.newsPage : e.productsPage;
}

}  // namespace

Json readChannelCacheCommand(const bridge::Args& args, bridge::CallContext&) {
  const Channel channel = namedChannel(args);
  const platform::Services services = platform::current();
  std::optional<std::string> text;
  try {
    text = storage::loadChannelCache(*services.paths, channelName(channel));
  } catch (const storage::StorageError&) {
    return nullptr;  // a copy that cannot be read counts as none
  }
  // Missing, unreadable and contract-failing copies all give the same null answer.
  if (!text) return nullptr;
  auto copy = readCacheEnvelope(channel, *text);
  if (!copy) return nullptr;
  Json out = Json::object();
  out["source"] = "cache";
  out["fetchedAt"] = copy->fetchedAt;
  // A copy fetched seven hours before now is still returned, only marked stale, since freshness
  // lasts six hours.
  out["stale"] = isStale(copy->fetchedAt, services.clock->nowUnixMillis());
  out["manifest"] = std::move(copy->manifest);
  out["pageUrl"] = pageUrl(channel, endpoints::current());
  return out;
}

Json fetchChannelCommand(const bridge::Args& args, bridge::CallContext&) {
  const Channel channel = namedChannel(args);
  const platform::Services services = platform::current();
  const endpoints::Endpoints e = endpoints::current();
  // One clock reading serves the fetch, the cache envelope and the returned fetchedAt, so the
  // stored and shown times agree.
  const std::int64_t now = services.clock->nowUnixMillis();
  FetchSettings settings;
  settings.allowLoopback = e.allowLoopback;
  LiveAttempt attempt =
      fetchLive(channel, channel == Channel::News ? e.newsUrl : e.productsUrl, now, settings);
  Json out = Json::object();
  out["ok"] = attempt.kind == LiveAttempt::Kind::Ok;
  // A failed attempt answers ok false with the failure kind and detail, plus code and params when
  // it has a coded error; nothing is stored.
  if (attempt.kind != LiveAttempt::Kind::Ok) {
    out["failure"] = toString(attempt.kind);
    out["detail"] = attempt.detail;
    if (attempt.error) {
      out["code"] = std::string(codeName(attempt.error->code));
      out["params"] = paramsJson(*attempt.error);
    }
    out["pageUrl"] = pageUrl(channel, e);
    return out;
  }
  try {
    storage::saveChannelCache(*services.paths, channelName(channel),
                              cacheEnvelope(attempt.raw, now));
  } catch (const storage::StorageError&) {
    // A copy that cannot be stored changes nothing on screen.
  }
  out["source"] = "live";
  out["fetchedAt"] = isoUtcMillis(now);
  out["stale"] = false;
  out["manifest"] = std::move(attempt.manifest);
  out["pageUrl"] = pageUrl(channel, e);
  return out;
}

}  // namespace qaymora::channels
