#pragma once
// The live progress line of a command-line audit, on stderr: one line redrawn in place on a
// terminal, one line per crawl phase otherwise (logs keep no carriage returns).
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "engine/crawl_driver.hpp"
#include "report/format.hpp"

namespace qaymora::app {

// What the crawl driver reports after each batch.
using AuditProgress = engine::CrawlProgress;

// "pages 12/50 · queued 30 · links 45 · requests 60" and its Arabic form.
std::string formatProgressCounters(const AuditProgress& progress, report::Language language);
// "Visiting pages…" for phase pages, "Checking links…" for phase links.
std::string progressStage(const std::string& phase, report::Language language);

class ProgressWriter {
 public:
  // `columns` is the terminal's width when known (0 otherwise); a longer line is cut to fit, so
  // a redraw never leaves a wrapped tail behind.
  ProgressWriter(std::ostream& err, bool terminal, report::Language language,
                 std::size_t columns = 0);
  ~ProgressWriter();
  ProgressWriter(const ProgressWriter&) = delete;
  ProgressWriter& operator=(const ProgressWriter&) = delete;

  void begin(const std::string& url);
  void update(const AuditProgress& progress, bool cancelling);
  // Clears the live line (terminal) so what follows starts on a clean line. Idempotent.
  void finish();

 private:
  void draw(const std::string& text);

  std::ostream& err_;
  bool terminal_;
  report::Language language_;
  std::size_t columns_;
  bool drawn_ = false;
  std::optional<std::string> lastPhase_;
  bool cancelNoted_ = false;
};

}  // namespace qaymora::app
