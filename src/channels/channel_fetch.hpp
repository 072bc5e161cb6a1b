#pragma once
// One live attempt at a channel file: GET with the `t` parameter, caching disabled, redirects
// as failure, the channel's time limit and the 2 MiB cap; the bytes read as UTF-8 and checked
// against the channel's contract.
#include <cstdint>
#include <optional>
#include <string>

#include "channels/channel.hpp"
#include "common/error.hpp"
#include "common/json.hpp"

namespace qaymora::channels {

struct LiveAttempt {
  enum class Kind { Ok, Unreachable, Malformed };
  Kind kind = Kind::Unreachable;
  Json raw;                    // Ok: the file as parsed
  Json manifest;               // Ok: what passed the contract
  std::string detail;          // why it failed (one Arabic sentence)
  std::optional<Error> error;  // the same as a code
};

struct FetchSettings {
  std::int64_t timeoutMs = kChannelTimeoutMs;
  bool allowLoopback = false;  // tests only
};

// `fileUrl` with t={nowMs} appended ("?" or "&").
std::string withTimeParameter(const std::string& fileUrl, std::int64_t nowMs);

LiveAttempt fetchLive(Channel channel, const std::string& fileUrl, std::int64_t nowMs,
                      const FetchSettings& settings = {});

std::string_view toString(LiveAttempt::Kind kind);

}  // namespace qaymora::channels
