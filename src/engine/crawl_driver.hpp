#pragma once
// The crawl driver: inside a session the pipeline opened on the site's root, it decides which
// internal pages and links to request, hands them to the session in batches, reads every answer
// and keeps the counters the crawl, SEO and infrastructure rules read. A figure it cannot back
// with an observation stays null with a stated reason.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/localized_text.hpp"
#include "engine/crawl_facts.hpp"
#include "engine/standards.hpp"
#include "records/session_facts.hpp"

namespace qaymora::engine {

// At most this many URLs per batch, for page visits and for link checks alike.
inline constexpr std::size_t kCrawlBatchSize = 200;

enum class BatchMode { Get, Head };
// "get" or "head", as the session command takes it.
std::string_view batchModeName(BatchMode mode);
// "GET" or "HEAD", as people read it.
std::string_view batchMethodName(BatchMode mode);

// A transport operation failed. The text is the failure as a person reads it in each language;
// a failure known in one language only carries the same text in both.
class CrawlTransportError : public std::runtime_error {
 public:
  explicit CrawlTransportError(LocalizedText text);
  explicit CrawlTransportError(const std::string& text);
  // A back-end command that failed with its own (Arabic) sentence, worded as every command
  // error is: "الأمر «{command}» فشل: {reason}" / "The command {command} failed: {reason}".
  static CrawlTransportError commandFailed(std::string_view command, std::string_view reason);
  const LocalizedText& text() const noexcept { return text_; }

 private:
  LocalizedText text_;
};

// The crawl session's operations. The pipeline opens and closes the session; the driver only
// fetches batches. Every operation reports a failure by throwing (CrawlTransportError when the
// text is known in both languages).
class CrawlTransport {
 public:
  virtual ~CrawlTransport() = default;
  virtual records::SessionFacts openSession(const std::string& rootUrl, bool allowInsecure) = 0;
  virtual records::SessionFacts sessionFacts(const std::string& runId) = 0;
  virtual records::BatchResult fetchBatch(const std::string& runId,
                                          const std::vector<std::string>& urls, BatchMode mode) = 0;
  // The same, telling `onItem` of each item as soon as it is answered (its index in the batch,
  // on the calling thread) so the crawl can be seen moving. A transport that cannot do so
  // keeps this default, which reports nothing before the batch returns.
  virtual records::BatchResult fetchBatchReporting(
      const std::string& runId, const std::vector<std::string>& urls, BatchMode mode,
      const std::function<void(std::size_t, const records::BatchItem&)>& onItem);
  virtual bool cancelSession(const std::string& runId) = 0;
  virtual bool closeSession(const std::string& runId) = 0;
};

// What the pipeline already knows about the audited page.
struct CrawlSeed {
  std::string url;                         // the page's final URL
  std::vector<std::string> internalHrefs;  // its internal links, as page facts give them
  bool soft404 = false;                    // its text carried a soft-404 indicator
  std::int64_t redirectHops = 0;           // redirects the probe followed to reach it
};

struct CrawlProgress {
  std::string phase;  // "pages" | "links"
  std::int64_t pagesVisited = 0;
  std::int64_t maxPages = 0;
  std::int64_t queued = 0;
  std::int64_t linksChecked = 0;
  std::int64_t requestsSent = 0;
  std::string currentUrl;  // the address answered last; empty before the first answer
  friend bool operator==(const CrawlProgress&, const CrawlProgress&) = default;
};

// {phase, pagesVisited, maxPages, queued, linksChecked, requestsSent, currentUrl (null before
// the first answer)}, in that order.
Json toJson(const CrawlProgress& progress);

struct CrawlOptions {
  // The page cap, the audited page included; anything below 1 counts as 1.
  std::int64_t maxPages = defaultAuditLimits().crawlMaxPages;
  int currentYear = 0;
  std::vector<std::string> soft404Indicators = engine::soft404Indicators();
  // Called after every page batch and once after the link check, and in between after each
  // answered URL when the transport reports them one by one.
  std::function<void(const CrawlProgress&)> onProgress;
  // Asked before every page batch and before the link check; a batch in flight runs to its end.
  std::function<bool()> isCancelled;
  // Who raised the flag; a user when not given.
  std::function<CancelCause()> cancelCause;
};

// Hands progress on at most once per `interval`, always when the phase changes, never the same
// state twice; the latest state held back goes out with flush(). Not thread-safe: it lives on
// the thread that runs the crawl.
class ProgressCoalescer {
 public:
  using Clock = std::chrono::steady_clock;
  ProgressCoalescer(std::function<void(const CrawlProgress&)> sink,
                    std::chrono::milliseconds interval = std::chrono::milliseconds(100),
                    std::function<Clock::time_point()> now = {});
  void operator()(const CrawlProgress& progress);
  void flush();

 private:
  void send(const CrawlProgress& progress, Clock::time_point at);

  std::function<void(const CrawlProgress&)> sink_;
  std::chrono::milliseconds interval_;
  std::function<Clock::time_point()> now_;
  std::optional<CrawlProgress> sent_, held_;
  Clock::time_point sentAt_{};
};

// Runs one crawl inside `session` and returns its facts. Never throws for what the site or the
// transport does (a failed batch becomes the reason the crawl stopped); exceptions from
// onProgress or isCancelled pass through.
CrawlFacts crawl(CrawlTransport& transport, const records::SessionFacts& session,
                 const CrawlSeed& seed, const CrawlOptions& options);

}  // namespace qaymora::engine
