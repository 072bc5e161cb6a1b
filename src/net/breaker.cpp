/*
 * Maps response statuses to breaker signals and records, under a mutex, the first response that
 * gives one. That record then decides the refusal every later caller receives.
 */
#include "net/breaker.hpp"

#include "common/error_text.hpp"

namespace qaymora::net {

std::optional<std::string> breakerSignal(long status, bool hasRetryAfter) {
  if (status == 429) return "rate-limited";
  if (status == 403) return "forbidden";
  // A 503 without Retry-After gives no signal, and so does every status not named here.
  if (status == 503 && hasRetryAfter) return "unavailable-with-retry-after";
  return std::nullopt;
}

std::optional<BreakerReason> CircuitBreaker::reason() const {
  std::lock_guard lock(mutex_);
  return reason_;
}

bool CircuitBreaker::observe(const std::string& url, long status, bool hasRetryAfter) {
  auto signal = breakerSignal(status, hasRetryAfter);
  if (!signal) return false;
  // The reason is stored before the flag shows, so whoever sees the breaker open finds it.
  std::lock_guard lock(mutex_);
  // Only the first signal is recorded; a later one, even a concurrent one, returns false and
  // leaves the stored reason unchanged.
  if (open_.load()) return false;
  reason_ = BreakerReason{url, status, *signal};
  open_.store(true);
  return true;
}

Error CircuitBreaker::refusal() const {
  auto r = reason();
  // With no stored reason the generic circuit-open code is used, with no parameters.
  if (!r) return Error(ErrorCode::CircuitOpen);
  const ErrorCode code = r->signal == "rate-limited" ? ErrorCode::CircuitOpenRateLimited
                         : r->signal == "forbidden"  ? ErrorCode::CircuitOpenForbidden
                                                     : ErrorCode::CircuitOpenUnavailable;
  return Error(code, {{"status", std::to_string(r->status)}, {"url", r->url}});
}

std::string CircuitBreaker::refusalText() const {
  return errorText(refusal(), "ar");
}

}  // namespace qaymora::net
