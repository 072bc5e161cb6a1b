#pragma once
// Runs asynchronous commands on a bounded set of threads, made as they are needed and reused, so
// a long-lived transport serves any number of calls. Calls beyond the bound wait their turn.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qaymora::bridge {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t maxThreads = 32);
  // Waits for every task, queued or running.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Never throws for want of a thread: with none to be had the task runs on the caller's.
  void submit(std::function<void()> task);
  std::size_t threadCount() const;

 private:
  void work();

  const std::size_t maxThreads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace qaymora::bridge
