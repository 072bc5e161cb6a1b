#pragma once
// A crawl transport that serves a small site from a map, records every batch it was asked for
// and lets a test rewrite (or fail) the answer of any batch.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/crawl_driver.hpp"

namespace qaymora::engine::testing {

inline const std::string kRoot = "https://example.com/";

// How the site answers one requested URL text.
struct Reply {
  Reply(std::optional<std::int64_t> status = 200, std::optional<std::string> body = std::nullopt,
        std::optional<std::string> finalUrl = std::nullopt, std::size_t hops = 0)
      : status(status), body(std::move(body)), finalUrl(std::move(finalUrl)), hops(hops) {}

  std::optional<std::int64_t> status;   // nullopt: no HTTP answer arrived
  std::optional<std::string> body;      // sent for GET only, unless bodyOnHead
  std::optional<std::string> finalUrl;  // defaults to the requested URL
  std::size_t hops = 0;                 // redirects followed on the way
  bool truncated = false;
  bool bodyOnHead = false;  // a HEAD retried with GET carries the body
};

// A page whose body links to `hrefs` and carries `text`.
inline std::string page(std::initializer_list<std::string> hrefs, const std::string& text = "") {
  std::string html = "<!doctype html><html><head><title>t</title></head><body><p>" + text + "</p>";
  for (const std::string& href : hrefs)
    html += "<a href=\"" + href + "\">more</a>";
  return html + "</body></html>";
}

struct RecordedBatch {
  std::vector<std::string> urls;
  BatchMode mode = BatchMode::Get;
};

class FakeSite final : public CrawlTransport {
 public:
  std::map<std::string, Reply> replies;  // a URL not listed answers 404 without a body
  std::vector<RecordedBatch> batches;
  // Sees (and may change, or throw instead of) the answer of the batch with this index.
  std::function<void(std::size_t index, records::BatchResult&)> script;
  std::int64_t totalRequests = 3;  // what the session's opening sent

  records::SessionFacts openSession(const std::string& rootUrl, bool) override {
    records::SessionFacts s;
    s.rootUrl = rootUrl;
    return s;
  }
  records::SessionFacts sessionFacts(const std::string&) override { return {}; }
  bool cancelSession(const std::string&) override { return true; }
  bool closeSession(const std::string&) override { return true; }

  records::BatchResult fetchBatch(const std::string&, const std::vector<std::string>& urls,
                                  BatchMode mode) override {
    batches.push_back({urls, mode});
    records::BatchResult result;
    for (const std::string& url : urls) {
      auto found = replies.find(url);
      const Reply reply = found != replies.end() ? found->second : Reply{404};
      records::BatchItem item;
      item.requestedUrl = url;
      item.status = reply.status;
      if (reply.status) item.finalUrl = reply.finalUrl.value_or(url);
      if (mode == BatchMode::Get || reply.bodyOnHead) item.body = reply.body;
      item.truncated = reply.truncated;
      item.redirectHops.resize(reply.hops);
      item.requestsSent = reply.status ? static_cast<std::int64_t>(1 + reply.hops) : 0;
      totalRequests += item.requestsSent;
      result.items.push_back(std::move(item));
    }
    result.totalRequests = totalRequests;
    result.requestsInBatch = static_cast<std::int64_t>(urls.size());
    if (script) script(batches.size() - 1, result);
    return result;
  }

  // Tell the driver of each answered item before the batch returns, as the real session does.
  bool reportEachItem = false;

  records::BatchResult fetchBatchReporting(
      const std::string& runId, const std::vector<std::string>& urls, BatchMode mode,
      const std::function<void(std::size_t, const records::BatchItem&)>& onItem) override {
    records::BatchResult result = fetchBatch(runId, urls, mode);
    if (reportEachItem) {
      for (std::size_t i = 0; i < result.items.size(); ++i)
        onItem(i, result.items[i]);
    }
    return result;
  }

  // Every URL the driver asked for with this mode, in order.
  std::vector<std::string> requested(BatchMode mode) const {
    std::vector<std::string> all;
    for (const RecordedBatch& b : batches) {
      if (b.mode == mode) all.insert(all.end(), b.urls.begin(), b.urls.end());
    }
    return all;
  }
};

}  // namespace qaymora::engine::testing
