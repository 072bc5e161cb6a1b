#pragma once
// Per-host politeness of a gateway: two requests at a time per host:port and a minimum interval
// between request starts, with every wait ending early when the run is cancelled.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace qaymora::net {

// Sleeps for `duration` unless `cancel` is set first. False when cancelled.
bool sleepUnlessCancelled(std::chrono::steady_clock::duration duration, std::stop_token cancel);

class HostSlot {
 public:
  explicit HostSlot(int permits) : available_(permits) {}

  // Takes a permit, waiting while all are in use. False when cancelled first.
  bool acquire(std::stop_token cancel);
  void release();
  // Waits out what remains of `minInterval` since the previous start and records now as the
  // last start. False when cancelled while waiting (nothing recorded then).
  bool pace(std::chrono::milliseconds minInterval, std::stop_token cancel);

 private:
  std::mutex mutex_;
  std::condition_variable_any freed_;
  int available_;
  std::mutex timing_;
  std::optional<std::chrono::steady_clock::time_point> lastStart_;
};

// A held permit, given back when dropped.
class HostPermit {
 public:
  HostPermit() = default;
  explicit HostPermit(std::shared_ptr<HostSlot> slot) : slot_(std::move(slot)) {}
  HostPermit(HostPermit&&) = default;
  HostPermit& operator=(HostPermit&& other) noexcept {
    reset();
    slot_ = std::move(other.slot_);
    return *this;
  }
  ~HostPermit() { reset(); }
  void reset() {
    if (slot_) slot_->release();
    slot_.reset();
  }

 private:
  std::shared_ptr<HostSlot> slot_;
};

class HostSlots {
 public:
  explicit HostSlots(int permitsPerHost) : permits_(permitsPerHost) {}
  // The slot of "{host}:{port}", made on first use.
  std::shared_ptr<HostSlot> slot(const std::string& key);

 private:
  int permits_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<HostSlot>> slots_;
};

}  // namespace qaymora::net
