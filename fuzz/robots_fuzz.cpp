// robots.txt from hostile sites: any bytes must parse (the parser is total), and the rule that
// governs a path must be the longest matching one. Matching is checked against a plain dynamic
// programming matcher on short inputs. The data is "robots text NUL path" (no NUL: text only,
// path "/").
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.hpp"
#include "net/robots.hpp"

namespace {

using namespace qaymora::net;

void require(bool ok, const char* what, std::string_view detail) {
  if (ok) return;
  std::fprintf(stderr, "robots fuzz: %s: %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// "*" any run of bytes, a final "$" the end of the path; otherwise a prefix match.
bool referenceMatch(std::string_view pattern, std::string_view path) {
  const bool anchored = !pattern.empty() && pattern.back() == '$';
  if (anchored) pattern.remove_suffix(1);
  const std::size_t n = path.size();
  std::vector<char> dp(n + 1, 0), next(n + 1, 0);
  dp[0] = 1;
  for (char c : pattern) {
    std::fill(next.begin(), next.end(), 0);
    if (c == '*') {
      char any = 0;
      for (std::size_t j = 0; j <= n; ++j) {
        any = any || dp[j];
        next[j] = any;
      }
    } else {
      for (std::size_t j = 1; j <= n; ++j)
        next[j] = dp[j - 1] && path[j - 1] == c;
    }
    dp.swap(next);
  }
  if (anchored) return dp[n];
  for (char m : dp) {
    if (m) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t nul = input.find('\0');
  std::string_view text = input.substr(0, nul);
  std::string path = nul == std::string_view::npos ? "/" : std::string(input.substr(nul + 1));

  RobotsRules rules = parseRobots(text);
  if (!rules.groupApplies) {
    require(rules.rules.empty() && !rules.crawlDelaySecs && !rules.namedOurAgent,
            "rules without a group", text);
  }
  for (const auto& rule : rules.rules)
    require(!rule.pattern.empty(), "empty pattern", text);
  for (const auto& sitemap : rules.sitemaps)
    require(!sitemap.empty(), "empty sitemap", text);

  std::string withSlash = path.starts_with('/') ? path : "/" + path;
  const RobotsRule* governing = governingRule(rules, path);
  bool anyMatch = false;
  for (const auto& rule : rules.rules) {
    bool matches = robotsPatternMatches(rule.pattern, withSlash);
    if (rule.pattern.size() <= 256 && withSlash.size() <= 256) {
      require(matches == referenceMatch(rule.pattern, withSlash), "matcher disagrees",
              rule.pattern + " | " + withSlash);
    }
    if (!matches) continue;
    anyMatch = true;
    require(governing && governing->pattern.size() >= rule.pattern.size(), "a longer rule matches",
            rule.pattern);
    if (governing->pattern.size() == rule.pattern.size() && rule.allow) {
      require(governing->allow, "allow lost a tie", rule.pattern);
    }
  }
  require(anyMatch == (governing != nullptr), "governing rule without a match", withSlash);
  require(robotsAllows(rules, path) == (!governing || governing->allow), "allows disagrees",
          withSlash);

  if (auto delay = parseCrawlDelay(path)) {
    require(honouredCrawlInterval(*delay).count() <= 60'000, "unbounded interval", path);
  }
  return 0;
}
