#pragma once
// The crawl session's records: what opening a session found, and what a batch fetched.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "records/probe_record.hpp"

namespace qaymora::records {

struct RobotsFacts {
  bool attempted = true;
  bool found = false;
  std::optional<std::int64_t> status;
  std::optional<bool> allowsRoot;
  // As the site asked (whole seconds, saturating at the 64-bit maximum); the interval honoured
  // for it is SessionFacts.minIntervalMs.
  std::optional<std::uint64_t> crawlDelaySecs;
  std::vector<std::string> sitemapsDeclared;
  bool namedOurAgent = false;
  std::optional<std::string> note;
};

struct SitemapFacts {
  bool attempted = true;
  bool found = false;
  bool answered = false;
  std::optional<std::string> url;
  std::optional<std::int64_t> status;
  std::optional<std::int64_t> locCount;
  std::vector<std::string> locSamples;
  std::vector<std::string> locUrls;
  bool truncated = false;
  std::optional<std::string> note;
};

struct SecurityTxtFacts {
  bool attempted = true;
  bool found = false;
  bool answered = false;
  std::optional<std::string> path;
  std::optional<std::int64_t> status;
  std::vector<std::string> contactLines;
  std::optional<std::string> note;
};

struct SessionFacts {
  std::string runId;
  std::string requestedUrl;
  std::string rootUrl;
  std::vector<std::string> authorizedIps;
  RobotsFacts robots;
  SitemapFacts sitemap;
  SecurityTxtFacts securityTxt;
  std::int64_t requestsSent = 0;
  std::int64_t minIntervalMs = 250;
  std::int64_t openedAtMs = 0;
};

struct BatchRefusal {
  std::string kind;
  std::string url;
  std::string reason;
  bool fatal = false;
};

struct BatchItem {
  std::string requestedUrl;
  std::optional<std::string> finalUrl;
  std::optional<std::int64_t> status;
  std::optional<std::string> contentType;
  std::optional<std::string> contentEncoding;
  std::int64_t wireBytes = 0;
  std::optional<std::string> body;
  bool truncated = false;
  std::optional<std::string> decodeNote;
  std::vector<RedirectHop> redirectHops;
  std::string method = "get";
  bool retriedWithGet = false;
  std::optional<std::int64_t> ttfbMs;
  std::int64_t requestsSent = 0;
  std::optional<BatchRefusal> refusal;
  std::optional<std::string> skipped;
};

struct CircuitReason {
  std::string signal;  // rate-limited | forbidden | unavailable-with-retry-after
  std::int64_t status = 0;
  std::string url;
};

struct BatchResult {
  std::vector<BatchItem> items;
  std::int64_t ignoredItems = 0;
  std::int64_t totalRequests = 0;
  std::int64_t requestsInBatch = 0;
  bool circuitOpen = false;
  std::optional<CircuitReason> circuitReason;
  bool cancelled = false;
};

Json toJson(const RobotsFacts&);
Json toJson(const SitemapFacts&);
Json toJson(const SecurityTxtFacts&);
Json toJson(const SessionFacts&);
Json toJson(const BatchItem&);
Json toJson(const BatchResult&);

// Reading back (for transports that carry the records as JSON); throw std::invalid_argument
// naming the first member that does not fit.
SessionFacts sessionFactsFromJson(const Json&);
BatchResult batchResultFromJson(const Json&);

}  // namespace qaymora::records
