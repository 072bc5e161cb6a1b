/*
 * Hands out a fixed number of permits per host slot and spaces request starts; every wait ends
 * early when the stop token fires.
 */
#include "net/pacing.hpp"

namespace qaymora::net {

bool sleepUnlessCancelled(std::chrono::steady_clock::duration duration, std::stop_token cancel) {
  // A due time that has already passed returns at once, reporting only whether a stop was already
  // requested.
  if (duration <= std::chrono::steady_clock::duration::zero()) return !cancel.stop_requested();
  std::mutex mutex;
  std::condition_variable_any timer;
  std::unique_lock lock(mutex);
  // The predicate is never true: only the time limit or a stop request ends the wait.
  timer.wait_for(lock, cancel, duration, [] { return false; });
  return !cancel.stop_requested();
}

bool HostSlot::acquire(std::stop_token cancel) {
  std::unique_lock lock(mutex_);
  // The wait returns false when a stop arrives before a permit frees, and the count is then left
  // untouched.
  if (!freed_.wait(lock, cancel, [&] { return available_ > 0; })) return false;
  --available_;
  return true;
}

void HostSlot::release() {
  {
    std::lock_guard lock(mutex_);
    ++available_;
  }
  freed_.notify_one();
}

bool HostSlot::pace(std::chrono::milliseconds minInterval, std::stop_token cancel) {
  using Clock = std::chrono::steady_clock;
  // timing_ stays held through the sleep, so starts on one slot go one after another. With 250 ms
  // and a last start at t=0, a call at t=100 sleeps 150 ms.
  std::lock_guard lock(timing_);
  if (lastStart_) {
    auto due = *lastStart_ + minInterval;
    if (!sleepUnlessCancelled(due - Clock::now(), cancel)) return false;
  }
  if (cancel.stop_requested()) return false;
  lastStart_ = Clock::now();
  return true;
}

std::shared_ptr<HostSlot> HostSlots::slot(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto& entry = slots_[key];
  // The first request for a key makes its slot; later requests share it.
  if (!entry) entry = std::make_shared<HostSlot>(permits_);
  return entry;
}

}  // namespace qaymora::net
