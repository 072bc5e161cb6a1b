#pragma once
// The maker's two read-only channels (news and products): the published file's contract, the
// cached copy's envelope, staleness and the "This app" marker. No network here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>  // records below hold values

#include "common/json.hpp"

namespace qaymora::channels {

enum class Channel { News, Products };

inline constexpr std::size_t kMaxNewsItems = 50;
inline constexpr std::size_t kMaxProducts = 40;
inline constexpr std::size_t kMaxChannelBytes = 2'097'152;
inline constexpr std::int64_t kChannelTimeoutMs = 8000;
inline constexpr std::int64_t kFreshForMs = 6LL * 60 * 60 * 1000;

// "news" or "products"; anything else (case-sensitive) is none.
std::optional<Channel> channelNamed(std::string_view name);
std::string_view channelName(Channel channel);

// The manifest the screens draw, or nullopt when the file fails the channel's contract.
// News: {version, updatedAt, items: [{id, date, tag, title, body, link}]};
// products: {version, updatedAt, products: [{id, nameAr, nameEn, desc, icon, url, badge,
// thisApp}]}; an absent link, url or badge is null.
std::optional<Json> validateNews(const Json& raw);
std::optional<Json> validateProducts(const Json& raw);
std::optional<Json> validateChannel(Channel channel, const Json& raw);

// True when `fetchedAt` cannot be read or lies more than six hours before `nowMs`.
bool isStale(std::string_view fetchedAt, std::int64_t nowMs);

// The product is this application: its English name, trimmed, lower-cased and without a
// trailing year, is the application's English name normalised the same way.
bool isThisApp(std::string_view nameEn);

// The cached copy: {"fetchedAt": ISO time, "raw": the file as received}.
std::string cacheEnvelope(const Json& raw, std::int64_t fetchedAtMs);

struct CachedCopy {
  std::string fetchedAt;
  Json manifest;
};
// A stored copy that parses, has a text fetchedAt and whose raw file passes the contract.
std::optional<CachedCopy> readCacheEnvelope(Channel channel, std::string_view text);

}  // namespace qaymora::channels
