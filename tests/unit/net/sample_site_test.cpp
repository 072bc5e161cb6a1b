/*
 * Checks the built-in sample site. isSampleHost accepts one exact host name in any letter case.
 * sampleRecord builds a successful ProbeRecord for that host with no network traffic, carrying
 * samplePage as its body. One test pins the record field by field, including the absent timings
 * and certificate facts; the other checks the markup outline the page is expected to keep.
 */
#include "net/sample_site.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/text.hpp"

namespace qaymora::net {
namespace {

TEST(SampleSite, HostTest) {
  EXPECT_TRUE(isSampleHost("demo.qaymora.test"));
  EXPECT_TRUE(isSampleHost("DEMO.Qaymora.TEST"));
  // A trailing dot or an extra label does not count; apart from letter case, the match is exact.
  EXPECT_FALSE(isSampleHost("demo.qaymora.test."));
  EXPECT_FALSE(isSampleHost("www.demo.qaymora.test"));
  EXPECT_FALSE(isSampleHost("demo.qaymora.tes"));
  EXPECT_FALSE(isSampleHost(""));
}

TEST(SampleSite, RecordFieldByField) {
  const auto start = std::chrono::steady_clock::now();
  // The requested URL is kept exactly as given, with its case, path and query. finalUrl becomes
  // the lower-case https root without them.
  records::ProbeRecord r =
      sampleRecord("HTTP://Demo.Qaymora.Test/x?y", start, "2026-11-20T08:15:30.123Z");
  const std::string page(samplePage());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.requestedUrl, "HTTP://Demo.Qaymora.Test/x?y");
  EXPECT_EQ(r.finalUrl, "https://demo.qaymora.test/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.statusText, "OK");
  EXPECT_FALSE(r.httpVersion);
  EXPECT_EQ(r.headers.size(), 3u);
  // content-length is derived from the page itself, so it stays consistent when the page text
  // changes.
  EXPECT_EQ(r.headers["content-length"], std::vector<std::string>{std::to_string(page.size())});
  EXPECT_EQ(r.headers["content-type"], std::vector<std::string>{"text/html; charset=utf-8"});
  EXPECT_EQ(r.headers["server"], std::vector<std::string>{"QaymoraDemoSite/1.0"});
  EXPECT_EQ(r.html, page);
  ASSERT_TRUE(r.encoding);
  EXPECT_EQ(r.encoding->name, "UTF-8");
  EXPECT_EQ(r.encoding->source, "header");
  // No connection is made, so the server IP and every phase timing are absent. Only totalMs,
  // counted from start, and the byte counts are filled, and wire and body sizes both equal the
  // page length.
  EXPECT_FALSE(r.serverIp);
  EXPECT_FALSE(r.timing.dnsMs || r.timing.connectMs || r.timing.tlsHandshakeMs || r.timing.ttfbMs ||
               r.timing.transferMs);
  EXPECT_GE(r.timing.totalMs, 0);
  EXPECT_EQ(r.timing.bodyBytes, static_cast<std::int64_t>(page.size()));
  EXPECT_EQ(r.timing.wireBytes, static_cast<std::int64_t>(page.size()));
  EXPECT_TRUE(r.redirectChain.empty() && r.cookies.empty() && r.errors.empty());
  EXPECT_EQ(r.probedAt, "2026-11-20T08:15:30.123Z");
  // rfind at position 0 tests for a prefix: the agent string starts with the token and version and
  // ends in ")".
  EXPECT_EQ(r.userAgent.rfind("DadidadEzo/1.4.0 (+", 0), 0u);
  EXPECT_EQ(r.userAgent.back(), ')');

  // Every certificate fact empty: no handshake took place.
  Json tls = toJson(r.tls);
  EXPECT_EQ(tls["scheme"], "https");
  EXPECT_EQ(tls["verified"], false);
  EXPECT_EQ(tls["chainLength"], 0);
  EXPECT_TRUE(tls["sansDomains"].empty() && tls["chain"].empty());
  for (const char* key :
       {"version", "cipher", "issuer", "subject", "notBefore", "notAfter", "daysRemaining",
        "verifyError", "serial", "signatureAlgorithm", "publicKeyAlgorithm", "publicKeyBits",
        "sha256Fingerprint", "measuredHost"}) {
    EXPECT_TRUE(tls[key].is_null()) << key;
  }
}

TEST(SampleSite, PageFollowsItsOutline) {
  const std::string page(samplePage());
  EXPECT_TRUE(isValidUtf8(page));
  // rfind at position 0 requires the doctype to open the page.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("<html lang=\"ar\" dir=\"rtl\">"), std::string::npos);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("width=device-width, initial-scale=1"), std::string::npos);
  EXPECT_NE(page.find("name=\"description\""), std::string::npos);
  EXPECT_NE(page.find("name=\"theme-color\""), std::string::npos);
  EXPECT_NE(page.find("<nav aria-label="), std::string::npos);
  EXPECT_NE(page.find("href=\"#main\""), std::string::npos);
  // None of these strings may appear, so the page has no scripts, external links, canonical or
  // social metadata, or structured data.
  for (const char* absent : {"<script", "rel=\"canonical\"", "og:", "twitter:", "ld+json", "<link",
                             "http://example", "https://"}) {
    EXPECT_EQ(page.find(absent), std::string::npos) << absent;
  }
  // The first and last "<h1" positions are equal only when there is one heading, or none.
  EXPECT_EQ(page.find("<h1"), page.rfind("<h1"));
  // One h1; two images of 320 × 200, the first with alt text and the second without.
  std::vector<std::string> images;
  // Each img tag is cut from "<img " to its next ">", and the search resumes at at + 1 to move
  // past the current tag.
  for (std::size_t at = page.find("<img "); at != std::string::npos;
       at = page.find("<img ", at + 1)) {
    images.push_back(page.substr(at, page.find('>', at) - at + 1));
  }
  ASSERT_EQ(images.size(), 2u);
  for (const auto& i : images) {
    EXPECT_NE(i.find("src=\"data:image/svg+xml,"), std::string::npos);
    EXPECT_NE(i.find("width=\"320\" height=\"200\""), std::string::npos);
  }
  // Only the first image has alt text; the second deliberately has none.
  EXPECT_NE(images[0].find(" alt=\""), std::string::npos);
  EXPECT_EQ(images[1].find("alt="), std::string::npos);
  // Links: in-page anchors and one tel: link only.
  int tel = 0;
  const std::string href = "href=\"";
  // Every href target must start with "#" except tel: links, of which exactly one is expected.
  for (std::size_t at = page.find(href); at != std::string::npos; at = page.find(href, at + 1)) {
    std::size_t begin = at + href.size();
    std::string target = page.substr(begin, page.find('"', begin) - begin);
    if (target.rfind("tel:", 0) == 0) {
      ++tel;
    } else {
      EXPECT_EQ(target.front(), '#') << target;
    }
  }
  EXPECT_EQ(tel, 1);
  // The form posts to "#" and has autocomplete hints on its name and email fields.
  EXPECT_NE(page.find("<form action=\"#\" method=\"post\">"), std::string::npos);
  EXPECT_NE(page.find("autocomplete=\"name\""), std::string::npos);
  EXPECT_NE(page.find("type=\"email\" autocomplete=\"email\""), std::string::npos);
  EXPECT_NE(page.find("rows=\"4\""), std::string::npos);
}

}  // namespace
}  // namespace qaymora::net
