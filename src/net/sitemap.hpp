#pragma once
// The sitemap read of a crawl session: one URL (the first sitemap robots.txt declares, else
// "/sitemap.xml"), its <loc> entries found by plain text search, and the facts of the answer.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/url.hpp"
#include "net/gateway.hpp"
#include "records/session_facts.hpp"

namespace qaymora::net {

inline constexpr std::size_t kSitemapBodyCap = 2'097'152;
inline constexpr std::size_t kMaxSitemapLocs = 2'000;
inline constexpr std::size_t kLocSamples = 5;

// The text of each "<loc>…</loc>" in document order, trimmed, with "&amp;" and "&#38;" turned
// into "&"; empty entries are dropped; at most kMaxSitemapLocs.
std::vector<std::string> extractLocs(std::string_view text);

// The one sitemap URL of a session: the first declared sitemap (absolute, or resolved against
// the root), else "/sitemap.xml" on the root; none when nothing joins.
std::optional<url::Url> chooseSitemapUrl(const std::vector<std::string>& declared,
                                         const url::Url& root);

struct SitemapRead {
  records::SitemapFacts facts;
  int requestsSent = 0;
};

// Fetches the chosen sitemap through `gateway` (GET, 2 MiB cap) with the robots rules,
// cancellation token and allowInsecure of `options`.
SitemapRead readSitemap(Gateway& gateway, const url::Url& root,
                        const std::vector<std::string>& declared, const FetchOptions& options);

}  // namespace qaymora::net
