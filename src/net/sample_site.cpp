/*
 * Answers a probe of the reserved sample host from memory. `isSampleHost` recognises the host, and
 * `sampleRecord` wraps the embedded page in a successful record with fixed headers, a body decoded
 * as a fetched one would be, and a time measured from the caller's start.
 */
#include "net/sample_site.hpp"

#include "common/text.hpp"
#include "net/document_encoding.hpp"
#include "net/http_client.hpp"

namespace qaymora::embedded {
extern const std::string_view sample_site_index;
}

namespace qaymora::net {

bool isSampleHost(std::string_view host) {
  // The size test rejects any longer or shorter text, such as one with a trailing dot, before the
  // case-blind comparison runs.
  return host.size() == kSampleHost.size() && equalsIgnoreAsciiCase(host, kSampleHost);
}

std::string_view samplePage() {
  return embedded::sample_site_index;
}

records::ProbeRecord sampleRecord(const std::string& requestedUrl,
                                  std::chrono::steady_clock::time_point probeStart,
                                  const std::string& probedAt) {
  const std::string_view page = samplePage();
  const auto length = static_cast<std::int64_t>(page.size());
  records::ProbeRecord record;
  record.ok = true;
  record.requestedUrl = requestedUrl;
  record.finalUrl = "https://demo.qaymora.test/";
  record.status = 200;
  record.statusText = "OK";
  record.headers["content-length"] = {std::to_string(length)};
  record.headers["content-type"] = {"text/html; charset=utf-8"};
  record.headers["server"] = {"QaymoraDemoSite/1.0"};
  // Indexing the map reads back the content type set just above, so the page is decoded under the
  // same charset the record declares.
  DecodedDocument decoded = decodeDocument(page, record.headers["content-type"].front());
  record.html = std::move(decoded.text);
  record.encoding = std::move(decoded.facts);
  record.timing.bodyBytes = length;
  record.timing.wireBytes = length;
  record.tls.scheme = "https";  // no handshake took place, so every certificate fact stays empty
  record.userAgent = userAgent();
  record.probedAt = probedAt;
  // This is measured last, so the total covers decoding and everything since `probeStart`.
  record.timing.totalMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - probeStart)
                              .count();
  return record;
}

}  // namespace qaymora::net
