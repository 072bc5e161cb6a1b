#include "net/breaker.hpp"

namespace qaymora::net {

std::optional<std::string> breakerSignal(long status, bool hasRetryAfter) {
  if (status == 429) return "rate-limited";
  if (status == 403) return "forbidden";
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
  if (open_.load()) return false;
  reason_ = BreakerReason{url, status, *signal};
  open_.store(true);
  return true;
}

std::string CircuitBreaker::refusalText() const {
  auto r = reason();
  if (!r) return "القاطع مفتوح: المضيف حدّنا أو رفضنا";
  std::string signalText = r->signal == "rate-limited" ? "تحديد معدل"
                           : r->signal == "forbidden"  ? "رفض صريح"
                                                       : "غير متاح مع Retry-After";
  return "المضيف ردّ بـ" + std::to_string(r->status) + " على " + r->url + " (" + signalText + ")";
}

}  // namespace qaymora::net
