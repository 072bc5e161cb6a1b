// Sitemap entries, security.txt contacts and the choice of the one sitemap URL.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net/security_txt.hpp"
#include "net/sitemap.hpp"
#include "records/session_facts.hpp"

namespace qaymora::net {
namespace {

using Strings = std::vector<std::string>;

// Parses a root URL for a case and records a non-fatal failure, showing the text, if it does not
// parse.
url::Url parseUrl(const std::string& text) {
  auto u = url::parse(text);
  EXPECT_TRUE(u) << text;
  return *u;
}

struct LocCase {
  const char* name;
  std::string text;
  Strings entries;
};

// extractLocs takes the text between each lower-case "<loc>" and the first "</loc>" after it, then
// trims whitespace. It decodes only &amp; and then &#38;, so "&amp;#38;" first becomes "&#38;" and
// then "&". Other entities and CDATA stay as written, and an opening tag with no closing tag ends
// the scan.
TEST(ExtractLocs, EntriesAsWritten) {
  const LocCase cases[] = {
      {"trimmed, in document order",
       "<urlset><url><loc>\n  https://a.example/1 \n</loc></url><url><loc>https://a.example/2"
       "</loc></url></urlset>",
       {"https://a.example/1", "https://a.example/2"}},
      {"&amp; and &#38; only",
       "<loc>https://a.example/?a=1&amp;b=2&#38;c=3&lt;&quot;</loc>",
       {"https://a.example/?a=1&b=2&c=3&lt;&quot;"}},
      {"&amp; first, then &#38;", "<loc>x&amp;#38;y</loc>", {"x&y"}},
      {"CDATA is not unwrapped",
       "<loc><![CDATA[https://a.example/]]></loc>",
       {"<![CDATA[https://a.example/]]>"}},
      {"upper-case and namespaced tags are not seen",
       "<LOC>https://a.example/u</LOC><s:loc>https://a.example/n</s:loc>",
       {}},
      {"empty entries are dropped", "<loc> </loc><loc></loc><loc>b</loc>", {"b"}},
      {"an unclosed entry ends the search", "<loc>a</loc><loc>b", {"a"}},
      {"the first closing tag after the opening one",
       "<loc><loc>a</loc></loc><loc>b</loc>",
       {"<loc>a", "b"}},
      {"a sitemap index yields its child sitemaps",
       "<sitemapindex><sitemap><loc>https://a.example/s1.xml</loc></sitemap></sitemapindex>",
       {"https://a.example/s1.xml"}},
      {"nothing", "not xml at all", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extractLocs(c.text), c.entries) << c.name;
  }
}

TEST(ExtractLocs, AtMostTwoThousandNonEmptyEntries) {
  // The two empty entries are dropped before counting.
  std::string text = "<loc></loc><loc>  </loc>";  // do not count towards the limit
  for (int i = 0; i < 2500; ++i)
    text += "<url><loc>https://a.example/p" + std::to_string(i) + "</loc></url>\n";
  Strings locs = extractLocs(text);
  // The cap is 2000 non-empty entries in document order, so p0 to p1999 are kept and p2000 onward
  // are dropped.
  ASSERT_EQ(locs.size(), 2000u);
  EXPECT_EQ(locs.front(), "https://a.example/p0");
  EXPECT_EQ(locs.back(), "https://a.example/p1999");
}

struct ContactCase {
  const char* name;
  std::string text;
  Strings contacts;
};

// The key "Contact" matches in any case, with spaces allowed around the colon. The value is
// trimmed of surrounding spaces and the CR. Commented lines, "Contacts", a missing colon and empty
// values are skipped.
TEST(ExtractContacts, ContactValuesOnly) {
  const ContactCase cases[] = {
      {"values, not lines",
       "Contact: mailto:security@a.example\nContact: https://a.example/report\n",
       {"mailto:security@a.example", "https://a.example/report"}},
      {"capitals and spaces around the colon",
       "  CONTACT : mailto:s@a.example  \r\n",
       {"mailto:s@a.example"}},
      {"comments, other fields and near misses are skipped",
       "# Contact: mailto:commented@a.example\nExpires: 2030-01-01T00:00:00Z\n"
       "Contacts: mailto:plural@a.example\nContact mailto:nocolon@a.example\n"
       "Policy: https://a.example/policy\nContact:\nContact: tel:+1-201-555-0123\n",
       {"tel:+1-201-555-0123"}},
      {"no trailing line feed", "Contact: mailto:a@a.example", {"mailto:a@a.example"}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extractContacts(c.text), c.contacts) << c.name;
  }
}

TEST(ExtractContacts, ASeventhContactIsIgnoredAfterFive) {
  std::string text = "Contact:\n";  // empty: not kept and not counted
  for (int i = 1; i <= 7; ++i)
    text += "Contact: mailto:c" + std::to_string(i) + "@a.example\n";
  // Only the first five non-empty contacts are kept, since the leading empty Contact takes no
  // slot; c6 and c7 are dropped.
  EXPECT_EQ(extractContacts(text),
            (Strings{"mailto:c1@a.example", "mailto:c2@a.example", "mailto:c3@a.example",
                     "mailto:c4@a.example", "mailto:c5@a.example"}));
}

struct SitemapUrlCase {
  const char* name;
  const char* root;
  Strings declared;
  const char* chosen;
};

// Only the first declared sitemap is used, resolved against the root like a link. "/maps/site.xml"
// replaces the path, "site.xml" replaces the last path segment, and an absolute URL may name
// another host. With nothing declared, or when the first text does not give a URL, the result is
// /sitemap.xml on the root's scheme, host and port, with path, query and fragment dropped.
TEST(SitemapUrl, TheOneUrlRequested) {
  const SitemapUrlCase cases[] = {
      {"nothing declared: /sitemap.xml on the root, path and query replaced",
       "https://a.example/shop/item?id=3#top",
       {},
       "https://a.example/sitemap.xml"},
      {"a declared relative path is resolved against the root",
       "https://a.example/shop/",
       {"/maps/site.xml"},
       "https://a.example/maps/site.xml"},
      {"a declared relative name is resolved against the root's path",
       "https://a.example/shop/index.html",
       {"site.xml"},
       "https://a.example/shop/site.xml"},
      {"a declared absolute URL is used, on another host too",
       "https://a.example/",
       {"https://cdn.example/sitemap-1.xml", "https://a.example/second.xml"},
       "https://cdn.example/sitemap-1.xml"},
      {"only the first declared sitemap",
       "http://127.0.0.1:8080/",
       {"/first.xml", "/second.xml"},
       "http://127.0.0.1:8080/first.xml"},
      {"a declared text that gives no URL falls back to /sitemap.xml",
       "https://a.example/",
       {"http://[::1"},
       "https://a.example/sitemap.xml"},
  };
  for (const auto& c : cases) {
    auto chosen = chooseSitemapUrl(c.declared, parseUrl(c.root));
    // Each row expects some URL, since the fallback always gives one for these roots.
    ASSERT_TRUE(chosen) << c.name;
    EXPECT_EQ(chosen->href(), c.chosen) << c.name;
  }
}

// Collects an object's keys in iteration order, so the tests can compare the serialised order.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it)
    keys.push_back(it.key());
  return keys;
}

// Pins the exact key lists of the session facts, of their robots, sitemap and security.txt parts,
// and of batch results and items. An added, renamed or reordered key fails here.
TEST(SessionRecords, EveryKeyInItsPlace) {
  records::SessionFacts f;
  // At the 64-bit maximum the delay must be written as an unsigned integer, printing all 20 digits
  // and reading back equal; a double could not hold it exactly.
  f.robots.crawlDelaySecs = std::numeric_limits<std::uint64_t>::max();
  Json j = toJson(f);
  EXPECT_EQ(keysOf(j),
            (Strings{"runId", "requestedUrl", "rootUrl", "authorizedIps", "robots", "sitemap",
                     "securityTxt", "requestsSent", "minIntervalMs", "openedAtMs"}));
  EXPECT_EQ(keysOf(j["robots"]),
            (Strings{"attempted", "found", "status", "allowsRoot", "crawlDelaySecs",
                     "sitemapsDeclared", "namedOurAgent", "note"}));
  EXPECT_EQ(keysOf(j["sitemap"]),
            (Strings{"attempted", "found", "answered", "url", "status", "locCount", "locSamples",
                     "locUrls", "truncated", "note"}));
  EXPECT_EQ(keysOf(j["securityTxt"]),
            (Strings{"attempted", "found", "answered", "path", "status", "contactLines", "note"}));
  // A requested crawl-delay is reported as asked, even at the 64-bit maximum.
  EXPECT_EQ(dumpJson(j["robots"]["crawlDelaySecs"]), "18446744073709551615");
  EXPECT_EQ(records::sessionFactsFromJson(j).robots.crawlDelaySecs, f.robots.crawlDelaySecs);

  records::BatchResult b;
  // A default item is enough to list every item key, since unset fields are still written.
  b.items.emplace_back();
  b.circuitReason = records::CircuitReason{"rate-limited", 429, "https://a.example/3"};
  Json bj = toJson(b);
  EXPECT_EQ(keysOf(bj), (Strings{"items", "ignoredItems", "totalRequests", "requestsInBatch",
                                 "circuitOpen", "circuitReason", "cancelled"}));
  EXPECT_EQ(keysOf(bj["circuitReason"]), (Strings{"signal", "status", "url"}));
  EXPECT_EQ(keysOf(bj["items"][0]),
            (Strings{"requestedUrl", "finalUrl", "status", "contentType", "contentEncoding",
                     "wireBytes", "body", "truncated", "decodeNote", "redirectHops", "method",
                     "retriedWithGet", "ttfbMs", "requestsSent", "refusal", "skipped"}));
}

}  // namespace
}  // namespace qaymora::net
