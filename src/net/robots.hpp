#pragma once
// robots.txt: a total parser (nothing in the file can make it fail; what it cannot use it counts),
// the choice of the one group that applies to our agent, the matching of a path against that
// group's rules, and the session's read of the file with its facts.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/url.hpp"
#include "net/gateway.hpp"
#include "net/robots_policy.hpp"
#include "records/session_facts.hpp"

namespace qaymora::net {

// The product token of our User-Agent, lower case and without version. A group applies to us
// when one of its user-agent values is contained in it (the longest such value wins).
inline constexpr std::string_view kOurAgentToken = "dadidadezo";

inline constexpr std::size_t kRobotsBodyCap = 262'144;
inline constexpr std::size_t kSitemapsReported = 5;
// A site may ask for any crawl-delay; we honour at most this many seconds per request so that a
// huge value cannot stall a session for hours. The requested value is still reported as asked.
inline constexpr std::uint64_t kMaxHonouredCrawlDelaySecs = 60;

struct RobotsRule {
  std::string pattern;  // exactly as written (case kept, never empty)
  bool allow = false;
};

struct RobotsRules {
  bool groupApplies = false;
  std::vector<RobotsRule> rules;  // of the applying group, in file order
  std::optional<std::uint64_t> crawlDelaySecs;
  bool namedOurAgent = false;
  std::vector<std::string> sitemaps;  // every sitemap value of the file, as written
  std::optional<std::string> note;    // about lines that were not understood
};

RobotsRules parseRobots(std::string_view text);

// A crawl-delay value in whole seconds (trailing "s" allowed, fractions rounded up, saturating at
// the 64-bit maximum), or nothing when it is not a finite non-negative number.
std::optional<std::uint64_t> parseCrawlDelay(std::string_view value);

// Whether a rule's pattern ("*" any run of bytes, a final "$" the end) matches `path`, byte for
// byte and case-sensitively. `path` must already start with "/".
bool robotsPatternMatches(std::string_view pattern, std::string_view path);

// The rule that decides `path` (the longest matching pattern; allow wins a tie), or none.
const RobotsRule* governingRule(const RobotsRules& rules, std::string_view path);
bool robotsAllows(const RobotsRules& rules, std::string_view path);

// The per-host interval that honours a crawl-delay (bounded by kMaxHonouredCrawlDelaySecs).
std::chrono::milliseconds honouredCrawlInterval(std::uint64_t crawlDelaySecs);

// The kept rules as the gateway asks them, for hops to the host they were read from.
class SessionRobotsPolicy : public RobotsPolicy {
 public:
  SessionRobotsPolicy(std::string host, RobotsRules rules)
      : host_(std::move(host)), rules_(std::move(rules)) {}
  const std::string& host() const override { return host_; }
  RobotsDecision decide(std::string_view pathAndQuery) const override;
  const RobotsRules& rules() const { return rules_; }

 private:
  std::string host_;
  RobotsRules rules_;
};

// Notes shared by the three discovery reads.
std::string unreadNote(std::string_view label, std::string_view reason);
std::string unreadSizeNote(std::string_view label, std::size_t cap);
// Joined onto a root URL ("/robots.txt", "/sitemap.xml"…): the root's path and query replaced.
std::optional<url::Url> wellKnownUrl(const url::Url& root, std::string_view path);
// A decoded body as text: UTF-8 with every invalid sequence replaced.
std::string bodyText(const std::string& body);

struct RobotsRead {
  records::RobotsFacts facts;
  // Set only when a 2xx body was read and parsed; otherwise the session keeps empty rules.
  std::optional<RobotsRules> rules;
  int requestsSent = 0;
};

// Fetches "/robots.txt" of `root` through `gateway` (GET, 262,144-byte cap, no robots rules) with
// the cancellation token and allowInsecure of `options`, and turns the outcome into facts.
RobotsRead readRobots(Gateway& gateway, const url::Url& root, const FetchOptions& options);

}  // namespace qaymora::net
