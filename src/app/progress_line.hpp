#pragma once
// The live progress line of a command-line audit, on stderr: one line redrawn in place on a
// terminal; in a log (no carriage returns) a line per crawl phase, and a line at least every few
// seconds while the run goes on, so a CI log never sits silent through a long crawl.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/crawl_driver.hpp"
#include "report/format.hpp"

namespace qaymora::app {

// What the crawl driver reports after each batch.
using AuditProgress = engine::CrawlProgress;

// "pages 12/50 · queued 30 · links 45 · requests 60" and its Arabic form.
std::string formatProgressCounters(const AuditProgress& progress, report::Language language);
// "Visiting pages…" for phase pages, "Checking links…" for phase links.
std::string progressStage(const std::string& phase, report::Language language);

using ProgressClock = std::chrono::steady_clock;

struct ProgressTiming {
  // In a log, the longest stretch without a line.
  std::chrono::milliseconds interval{5000};
  std::function<ProgressClock::time_point()> now;  // the steady clock when empty
};

// Safe to call from two threads (the run and the heartbeat).
class ProgressWriter {
 public:
  // `columns` is the terminal's width when known (0 otherwise); a longer line is cut to fit, so
  // a redraw never leaves a wrapped tail behind.
  ProgressWriter(std::ostream& err, bool terminal, report::Language language,
                 std::size_t columns = 0, ProgressTiming timing = {});
  ~ProgressWriter();
  ProgressWriter(const ProgressWriter&) = delete;
  ProgressWriter& operator=(const ProgressWriter&) = delete;

  bool terminal() const { return terminal_; }
  void begin(const std::string& url);
  void update(const AuditProgress& progress, bool cancelling);
  // In a log, when no line was written for the interval: the latest state again, with the time
  // the run has taken so far. Nothing on a terminal, whose line is always live.
  void tick();
  // Clears the live line (terminal) so what follows starts on a clean line. Idempotent.
  void finish();

 private:
  ProgressClock::time_point now() const;
  void draw(const std::string& text);
  void logLine(const std::string& text, ProgressClock::time_point at);

  std::ostream& err_;
  bool terminal_;
  report::Language language_;
  std::size_t columns_;
  ProgressTiming timing_;
  std::mutex mutex_;
  bool drawn_ = false;
  bool finished_ = false;
  std::optional<std::string> lastPhase_;
  bool cancelNoted_ = false;
  std::string current_;  // the latest state, as a line
  std::optional<ProgressClock::time_point> startedAt_, lastLineAt_;
};

// Calls the writer's tick() about once a second on a thread of its own while it lives.
class ProgressHeartbeat {
 public:
  explicit ProgressHeartbeat(ProgressWriter& writer);
  ~ProgressHeartbeat();
  ProgressHeartbeat(const ProgressHeartbeat&) = delete;
  ProgressHeartbeat& operator=(const ProgressHeartbeat&) = delete;

 private:
  ProgressWriter& writer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qaymora::app
