#pragma once
// The circuit breaker of a gateway: the first rate limit, explicit refusal or announced
// unavailability opens it for good, and every later fetch is refused with that reason.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "common/error.hpp"

namespace qaymora::net {

struct BreakerReason {
  std::string url;
  long status = 0;
  std::string signal;  // "rate-limited", "forbidden" or "unavailable-with-retry-after"
};

// The signal a response gives, if any: 429, 403, and 503 with a Retry-After header.
std::optional<std::string> breakerSignal(long status, bool hasRetryAfter);

class CircuitBreaker {
 public:
  bool isOpen() const { return open_.load(); }
  std::optional<BreakerReason> reason() const;
  // Applies the rule to one response; true when this response opened the breaker.
  bool observe(const std::string& url, long status, bool hasRetryAfter);
  // The refusal text of an open breaker.
  Error refusal() const;
  std::string refusalText() const;  // its Arabic text

 private:
  std::atomic<bool> open_{false};
  mutable std::mutex mutex_;
  std::optional<BreakerReason> reason_;
};

}  // namespace qaymora::net
