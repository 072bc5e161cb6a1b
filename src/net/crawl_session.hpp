#pragma once
// Crawl sessions: the back end's half of a crawl. Opening one reads robots.txt, the sitemap and
// security.txt through a gateway of its own; batches of URLs are then fetched through that same
// gateway (one set of pacing slots, one breaker, the robots rules on every request). Sessions
// live in a registry keyed by run id and expire 30 minutes after opening.
//
// This is the in-process API; the bridge commands are thin wrappers over it. Failures are
// exceptions carrying the one Arabic sentence the command fails with.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "net/gateway.hpp"
#include "records/session_facts.hpp"

namespace qaymora::net {

inline constexpr std::size_t kMaxBatchUrls = 200;

// Told of each item of a batch as soon as it is answered (its index in the batch), on the
// thread that runs the batch, before the batch returns.
using BatchItemCallback = std::function<void(std::size_t index, const records::BatchItem& item)>;

// A session command failed: invalid root, the root does not resolve, unknown run id, or the
// registry's lock was found broken.
struct SessionFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct SessionRegistryConfig {
  GatewayConfig gateway;
  std::chrono::seconds maxAge{1800};
  // Clocks, replaceable so that expiry can be tested without waiting.
  std::function<std::chrono::steady_clock::time_point()> monotonicNow = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<std::int64_t()> wallNowMs;  // default: milliseconds since 1970
};

class CrawlSession;

class SessionRegistry {
 public:
  explicit SessionRegistry(SessionRegistryConfig config = {});
  ~SessionRegistry();
  SessionRegistry(const SessionRegistry&) = delete;
  SessionRegistry& operator=(const SessionRegistry&) = delete;

  // The registry of this process, used by the bridge commands.
  static SessionRegistry& process();

  records::SessionFacts open(std::string_view rootUrl, bool allowInsecure);
  // `mode` "get" fetches with GET; any other text with HEAD.
  records::BatchResult fetchBatch(const std::string& runId, const std::vector<std::string>& urls,
                                  std::string_view mode, const BatchItemCallback& onItem = {});
  records::SessionFacts facts(const std::string& runId);
  // False for an unknown run id; never fail.
  bool cancel(const std::string& runId);
  bool close(const std::string& runId);

  std::size_t size();

 private:
  std::unique_lock<std::mutex> lock();
  std::shared_ptr<CrawlSession> find(const std::string& runId);
  records::SessionFacts factsOf(const CrawlSession& session) const;

  SessionRegistryConfig config_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<CrawlSession>> sessions_;
};

// The same on the process's registry.
records::SessionFacts openSession(std::string_view rootUrl, bool allowInsecure);
records::BatchResult fetchBatch(const std::string& runId, const std::vector<std::string>& urls,
                                std::string_view mode, const BatchItemCallback& onItem = {});
records::SessionFacts sessionFacts(const std::string& runId);
bool cancelSession(const std::string& runId);
bool closeSession(const std::string& runId);

// "لا جلسة بالمعرّف «{runId}» …"
std::string unknownRunIdMessage(const std::string& runId);

}  // namespace qaymora::net
