#pragma once
// The crawl facts of one audit: what the crawl observed, or why it did not run. Read by the
// crawl, SEO and infrastructure rules; never stored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/localized_text.hpp"
#include "engine/completeness.hpp"
#include "records/session_facts.hpp"

namespace qaymora::engine {

struct CrawlFacts {
  bool attempted = false;
  std::optional<LocalizedText> skipReason;
  std::optional<LocalizedText> stoppedEarly;
  std::optional<std::int64_t> pagesVisited, maxPages, depthReached, linksChecked, requestsSent,
      minIntervalMs, orphanPages;
  std::optional<LocalizedText> orphanReason;
  std::vector<std::string> orphanSamples;
  std::optional<std::int64_t> deadInternal;
  std::vector<std::string> deadLinkSamples;
  std::vector<std::string> deadLinkSources;  // the page each sample was linked from, in step
  std::optional<std::int64_t> errorInternal;
  std::vector<std::string> errorLinkSamples;
  // External links are never requested: always null, with the reason beside it.
  std::optional<std::int64_t> deadExternal;
  LocalizedText externalLinksReason;
  std::optional<std::int64_t> soft404Pages, redirectChains;
  std::vector<std::string> redirectChainSamples;
  std::optional<bool> robotsTxtFound, robotsTxtAllowsCrawl;
  std::optional<bool> sitemapFound, sitemapAnswered;
  std::optional<std::int64_t> sitemapStatus;
  std::optional<std::string> sitemapUrl;
  std::optional<bool> securityTxtFound, securityTxtAnswered;
  std::optional<std::int64_t> securityTxtStatus;
  std::optional<std::string> securityTxtPath;
  std::vector<std::string> securityTxtContacts;
};

// The driver's own counters, laid over the session's facts once a crawl ran.
struct CrawlCounters {
  std::int64_t pagesVisited = 0;
  std::int64_t maxPages = 0;
  std::int64_t depthReached = 0;
  std::int64_t linksChecked = 0;
  std::int64_t requestsSent = 0;
  std::int64_t deadInternal = 0;
  std::vector<std::string> deadLinkSamples;
  std::vector<std::string> deadLinkSources;
  std::int64_t errorInternal = 0;
  std::vector<std::string> errorLinkSamples;
  std::int64_t soft404Pages = 0;
  std::int64_t redirectChains = 0;
  std::vector<std::string> redirectChainSamples;
  std::optional<LocalizedText> stoppedEarly;
  std::optional<std::int64_t> orphanPages;
  std::optional<LocalizedText> orphanReason;
  std::vector<std::string> orphanSamples;
};

LocalizedText defaultNoCrawlReason();
LocalizedText noCrawlOrphanReason();
LocalizedText externalLinksNotRequestedReason();

// No session was opened: every figure null, every list empty.
CrawlFacts crawlNotPerformed(std::optional<LocalizedText> reason = std::nullopt);
// A session was opened but no page may be requested: the session's own figures are kept.
CrawlFacts crawlSessionSkip(const records::SessionFacts& session, LocalizedText reason);
// A crawl ran.
CrawlFacts crawlPerformed(const records::SessionFacts& session, const CrawlCounters& counters);

}  // namespace qaymora::engine
