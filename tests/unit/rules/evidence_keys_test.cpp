// Every evidence item and metric of the whole catalogue carries a key of its rule, unique within
// the result and listed in docs/evidence-keys.md, over results assembled from many kinds of probe
// and crawl.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "engine/assembly.hpp"
#include "engine/standards.hpp"
#include "support/rule_contexts.hpp"

namespace qaymora {
namespace {

// Reads in binary so the bytes come back unchanged. If the file cannot be opened, the result is an
// empty string rather than an error, which is why the caller checks for emptiness.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fixtures are read from the source tree, so the build must define QAYMORA_SOURCE_DIR.
std::string page(const char* name) {
  return readFile(std::string(QAYMORA_SOURCE_DIR) + "/tests/fixtures/pages/" + name);
}

// A page that fails most document rules at once.
constexpr std::string_view kFaultyPage =
    "<html><head><title>a</title><title>b</title>"
    "<meta name=\"viewport\" content=\"width=980, user-scalable=no, maximum-scale=1\">"
    "<meta name=\"robots\" content=\"noindex\">"
    "<meta property=\"og:title\" content=\"x\"><meta name=\"twitter:card\" content=\"summary\">"
    "<link rel=\"canonical\" href=\"/relative\"><link rel=\"stylesheet\" href=\"/a.css\">"
    "<script src=\"http://cdn.example.net/a.js\"></script>"
    "<script type=\"application/ld+json\">{broken</script></head>"
    "<body><h1>One</h1><h1>Two</h1><h4>Deep</h4>"
    "<img src=\"/a.png\"><img src=\"/b.jpg\" alt=\"\"><iframe src=\"/f\"></iframe>"
    "<form><input type=\"text\" name=\"q\"><button></button></form>"
    "<table><tr><td>1</td></tr></table><div onclick=\"go()\">go</div>"
    "<a href=\"/more\">click here</a><a href=\"http://example.com/x\">read more</a>"
    "<p>© 2001 Example</p></body></html>";

// Response headers that fail most header rules at once.
void addFaultyHeaders(test::RuleContext& r) {
  // Each value is chosen to fall short of some header rule. set-cookie is added twice so that
  // cookie rules see more than one cookie.
  r.addHeader("content-security-policy", "script-src 'self' 'unsafe-inline'");
  r.addHeader("content-security-policy-report-only", "default-src 'self'");
  r.addHeader("strict-transport-security", "max-age=60");
  r.addHeader("x-frame-options", "ALLOWALL");
  r.addHeader("x-content-type-options", "sniff");
  r.addHeader("referrer-policy", "unsafe-url");
  r.addHeader("set-cookie", "sid=1; Path=/; SameSite=None");
  r.addHeader("set-cookie", "pref=2; Max-Age=60; Domain=tracker.example.net");
  r.addHeader("server", "nginx/1.22.1");
  r.addHeader("x-powered-by", "PHP/8.2.1");
  r.addHeader("cache-control", "no-store");
}

// Gives the TLS rules a full certificate record: a three-link chain whose last entry issues itself
// and is flagged true, and only 10 days remaining.
void addChain(test::RuleContext& r) {
  auto& tls = r.probe.tls;
  tls.serial = "0a:1b";
  tls.signatureAlgorithm = "1.2.840.113549.1.1.11";
  tls.publicKeyAlgorithm = "1.2.840.10045.2.1";
  tls.publicKeyBits = 256;
  tls.sha256Fingerprint = "AA:BB";
  tls.daysRemaining = 10;
  tls.chain = {{"CN=example.com", "CN=Test CA", "2026-06-01T00:00:00Z", false},
               {"CN=Test CA", "CN=Test Root", std::nullopt, false},
               {"CN=Test Root", "CN=Test Root", std::nullopt, true}};
}

// The name is shown by SCOPED_TRACE, so a failure points to the page, crawl and header variant.
struct Case {
  std::string name;
  test::RuleContext context;
};

// Crosses five pages with every crawl kind and with clean and faulty headers. It then adds a plain
// page over http, the faulty page under each kind of skipped crawl, an error page and a case with
// no response. Together these reach rules that only fire on rare inputs.
std::vector<Case> cases() {
  std::vector<Case> out;
  const std::pair<const char*, std::string> pages[] = {{"plain", std::string(test::kPlainPage)},
                                                       {"faulty", std::string(kFaultyPage)},
                                                       {"arabic_news", page("arabic_news.html")},
                                                       {"english_shop", page("english_shop.html")},
                                                       {"svg_titles", page("svg_titles.html")}};
  for (const auto& [name, html] : pages) {
    for (test::CrawlKind crawl : test::kCrawlKinds) {
      for (bool faulty : {false, true}) {
        // Each case starts from a freshly analysed page, so faulty headers from one case never
        // leak into the next.
        test::RuleContext r = test::analysedContext(html);
        if (faulty) {
          addFaultyHeaders(r);
          addChain(r);
          test::timeEveryPhase(r.probe);
        }
        // The crawl is set after the probe is filled, so every page and header variant meets the
        // same crawl facts.
        r.crawl = test::crawlFacts(crawl);
        out.push_back({std::string(name) + "/" + std::string(test::name(crawl)) +
                           (faulty ? "/faulty headers" : ""),
                       std::move(r)});
      }
    }
  }
  // The same plain page fetched over http rather than https.
  test::RuleContext plainHttp = test::analysedContext(test::kPlainPage, "http://example.com/");
  out.push_back({"plain http", std::move(plainHttp)});
  for (const auto& kind : test::skipKinds()) {
    test::RuleContext r = test::analysedContext(std::string(kFaultyPage));
    r.crawl = test::skippedCrawl(kind);
    out.push_back({std::string("faulty/skipped: ") + kind.name, std::move(r)});
  }
  out.push_back({"error page", test::notAnalysedContext()});
  out.push_back({"no response", test::noResponseContext()});
  return out;
}

// The pillars' findings; the manual checks are copies of some of them, keys included.
std::vector<const engine::Finding*> findingsOf(const engine::AuditResult& result) {
  // The pointers point into result and stay valid only while it lives and is not changed.
  std::vector<const engine::Finding*> out;
  for (const auto& p : result.pillars) {
    for (const auto& f : p.findings)
      out.push_back(&f);
  }
  return out;
}

// Evidence keys come first, then metric keys, so comparing two lists also checks their order.
std::vector<std::string> keysOf(const engine::Finding& f) {
  std::vector<std::string> keys;
  for (const auto& e : f.evidence)
    keys.push_back(e.key);
  for (const auto& m : f.metrics)
    keys.push_back(m.key);
  return keys;
}

// Every key written in docs/evidence-keys.md as `rule-id.name`; a numbered item is written once,
// as `rule-id.name.{n}`.
std::set<std::string> documentedKeys() {
  const std::string doc = readFile(std::string(QAYMORA_SOURCE_DIR) + "/docs/evidence-keys.md");
  std::set<std::string> keys;
  // Matches a backticked token made of a rule id (lowercase letters, digits, hyphens), a dot, then
  // a name. Dots and braces are allowed in the name so that `rule.name.{n}` is captured whole.
  const std::regex key("`([a-z0-9-]+\\.[a-zA-Z0-9.{}]+)`");
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), key); it != std::sregex_iterator();
       ++it) {
    keys.insert((*it)[1].str());
  }
  return keys;
}

// Every key is checked in every case: its name must be well formed, unique in the whole result and
// listed in the docs.
TEST(EvidenceKeys, EveryItemOfTheCatalogueCarriesItsRulesKeyOnceInTheResult) {
  const std::set<std::string> documented = documentedKeys();
  EXPECT_FALSE(documented.empty()) << "docs/evidence-keys.md lists no key";
  std::set<std::string> rulesSeen;
  std::map<std::string, std::string> seen;  // key → English label, over every case
  for (auto& c : cases()) {
    SCOPED_TRACE(c.name);
    // The timestamp is fixed so results do not depend on when the test runs.
    engine::ProbeEvaluation evaluation =
        engine::evaluateProbe(c.context.probe, c.context.requestedUrl,
                              {c.context.currentYear, "2025-05-01T10:00:00Z"}, c.context.crawl);
    // Cases that produce no result add no keys. The check after the loop makes sure each rule was
    // still reached by some other case.
    if (!evaluation.result) continue;
    // Uniqueness spans the whole result, not just one finding.
    std::set<std::string> inResult;
    for (const engine::Finding* f : findingsOf(*evaluation.result)) {
      rulesSeen.insert(f->ruleId);
      auto check = [&](const std::string& key, const LocalizedText& label) {
        SCOPED_TRACE(f->ruleId + " · " + label.en);
        // The name that engine::keyName takes from the key for this finding's rule must pass
        // engine::isKeyName.
        const std::string_view name = engine::keyName(key, f->ruleId);
        EXPECT_TRUE(engine::isKeyName(name)) << "key \"" << key << "\"";
        // insert(...).second is false when the key was already seen in this result.
        EXPECT_TRUE(inResult.insert(key).second) << "key \"" << key << "\" twice in the result";
        // A trailing number becomes the documented placeholder, for example "rule.item.3" becomes
        // "rule.item.{n}", so every numbered item matches one documented entry.
        const std::string listed = std::regex_replace(key, std::regex("\\.[0-9]+$"), ".{n}");
        EXPECT_TRUE(documented.count(listed))
            << "key \"" << listed << "\" not in docs/evidence-keys.md";
        // emplace keeps the first English label found for each listed key across all cases.
        seen.emplace(listed, label.en);
      };
      for (const auto& e : f->evidence)
        check(e.key, e.label);
      for (const auto& m : f->metrics)
        check(m.key, m.label);
    }
    // A manual check copies a pillar finding. It must share that finding's id and carry exactly
    // the same keys in the same order.
    for (const auto& manual : evaluation.result->manualChecks) {
      const auto& pillars = findingsOf(*evaluation.result);
      auto same = std::find_if(pillars.begin(), pillars.end(),
                               [&](const engine::Finding* f) { return f->id == manual.id; });
      // ASSERT stops this case here, so *same is never read when no match was found.
      ASSERT_NE(same, pillars.end()) << manual.id;
      EXPECT_EQ(keysOf(manual), keysOf(**same)) << manual.id;
    }
  }
  // Every rule of the catalogue was run at least once, so its keys were checked.
  for (const auto& rule : engine::ruleCatalogue()) {
    // A rule that never produced a finding would leave its keys unchecked, so each catalogue id
    // must be in rulesSeen.
    EXPECT_TRUE(rulesSeen.count(std::string(rule.id))) << rule.id;
  }
  // A floor on the number of distinct listed keys. It fails if the cases quietly stop reaching
  // rules.
  EXPECT_GT(seen.size(), 150u);
  // When QAYMORA_DUMP_KEYS names a file, every listed key and its English label are written to it,
  // one tab-separated line each, sorted by key.
  if (const char* dump = std::getenv("QAYMORA_DUMP_KEYS")) {
    std::ofstream out(dump);
    for (const auto& [key, label] : seen)
      out << key << '\t' << label << '\n';
  }
}

// Builds a stored body that has no key fields, checks that it still validates and loads, and
// checks that writing it out again gives the same text.
TEST(EvidenceKeys, ABodySavedWithoutKeysReadsBackAndFindsNothingByKey) {
  test::RuleContext r = test::analysedContext();
  r.crawl = test::crawlFacts(test::CrawlKind::Performed);
  engine::ProbeEvaluation evaluation = engine::evaluateProbe(
      r.probe, r.requestedUrl, {r.currentYear, "2025-05-01T10:00:00Z"}, r.crawl);
  ASSERT_TRUE(evaluation.result);
  Json body = engine::toJson(*evaluation.result);
  std::size_t removed = 0;
  // erase returns how many members it removed, so removed counts every key taken out.
  auto strip = [&](Json& findings) {
    for (auto& finding : findings) {
      for (auto& e : finding["evidence"])
        removed += e.erase("key");
      for (auto& m : finding["metrics"])
        removed += m.erase("key");
    }
  };
  for (auto& pillar : body["pillars"])
    strip(pillar["findings"]);
  // Manual checks carry copies of the keys, so they are stripped as well.
  strip(body["manualChecks"]);
  ASSERT_GT(removed, 0u);
  const std::string old = body.dump();
  // No "key" member may remain anywhere in the body.
  ASSERT_EQ(old.find("\"key\""), std::string::npos);
  auto check = engine::validateStoredResult(old, 1);
  ASSERT_FALSE(check.reason) << check.reason->en;
  engine::AuditResult back = engine::auditResultFromJson(*check.result);
  const engine::Finding* dead = nullptr;
  for (const auto& p : back.pillars) {
    for (const auto& f : p.findings) {
      // If several findings match this rule id, the last one is kept.
      if (f.ruleId == "crawl-dead-internal-link") dead = &f;
    }
  }
  ASSERT_NE(dead, nullptr);
  ASSERT_FALSE(dead->evidence.empty());
  // A key missing from the stored body reads back as an empty string.
  EXPECT_EQ(dead->evidence.front().key, "");
  // Lookup by key finds nothing, because the empty key matches no named key.
  EXPECT_EQ(engine::findEvidence(*dead, engine::kCrawlCoverageKey), nullptr);
  // Written again, an old body stays as it was: no key is made up.
  EXPECT_EQ(engine::toJson(back).dump(), old);
}

}  // namespace
}  // namespace qaymora
