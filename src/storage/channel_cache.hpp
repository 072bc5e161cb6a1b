#pragma once
// The last copies of the maker's news and products channels, kept in the data folder's Cache.
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace qaymora::storage {

inline constexpr std::size_t kMaxChannelCacheBytes = 2097152;

// The stored text, or nullopt when there is none (or it is too large to be a copy of ours).
std::optional<std::string> loadChannelCache(const platform::Paths& paths, std::string_view name);
void saveChannelCache(const platform::Paths& paths, std::string_view name, std::string_view json);

}  // namespace qaymora::storage
