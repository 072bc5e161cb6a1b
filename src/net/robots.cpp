/*
 * Reads robots.txt and answers questions against it. parseRobots splits the text into user-agent
 * groups and keeps one group for our agent token: a named match first, else the first "*" group.
 * It also keeps every sitemap and a count of lines it could not use. governingRule and
 * robotsPatternMatches pick the rule for a path, and SessionRobotsPolicy exposes that rule to the
 * gateway. readRobots fetches the file through the gateway and turns status, size and parse result
 * into session facts, handing back rules only for a readable 2xx body.
 */
#include "net/robots.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/text.hpp"

namespace qaymora::net {

namespace {

struct Group {
  std::vector<std::string> agents;  // ASCII lower-cased, in file order
  std::vector<RobotsRule> rules;
  std::optional<std::uint64_t> crawlDelay;
};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// A decimal floating-point literal: [+-] (digits [. [digits]] | . digits) [(e|E) [+-] digits].
// On success `negative`, the mantissa's digits (with the point) and the exponent text are set.
struct FloatParts {
  bool negative = false;
  std::string_view mantissa;
  std::string_view exponent;  // digits with an optional sign, or empty
};

// "1.5e3" gives mantissa "1.5" and exponent "3". "." is rejected for having no mantissa digit, and
// "1e" for having no exponent digit. This gate keeps from_chars from accepting words such as "inf"
// or "nan".
std::optional<FloatParts> splitFloat(std::string_view s) {
  FloatParts parts;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    parts.negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::size_t i = 0, digits = 0;
  while (i < s.size() && isDigit(s[i]))
    ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i]))
      ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  parts.mantissa = s.substr(0, i);
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return std::nullopt;
    std::string_view exponent = s.substr(i + 1);
    std::string_view expDigits = exponent;
    if (!expDigits.empty() && (expDigits.front() == '+' || expDigits.front() == '-')) {
      expDigits.remove_prefix(1);
    }
    if (!allDigits(expDigits)) return std::nullopt;
    parts.exponent = exponent;
  }
  return parts;
}

// Whether a literal too large or too small for a double overflows (true) or underflows (false):
// the decimal magnitude of its first significant digit plus its exponent.
bool overflows(const FloatParts& parts) {
  std::int64_t magnitude = 0;
  std::string_view m = parts.mantissa;
  std::size_t point = m.find('.');
  std::size_t intDigits = point == std::string_view::npos ? m.size() : point;
  // Example "0.001e-400": intDigits is 1 and the first significant digit is at index 4, so
  // magnitude is -(4-1-1) = -2; with -400 that gives -402, an underflow. "12e400" gives 2 + 400,
  // an overflow.
  std::size_t first = m.find_first_of("123456789");
  if (first == std::string_view::npos) return false;  // zero never leaves the range
  magnitude = first < intDigits ? static_cast<std::int64_t>(intDigits - first)
                                : -static_cast<std::int64_t>(first - intDigits - 1);
  std::int64_t exponent = 0;
  bool negativeExponent = false;
  for (char c : parts.exponent) {
    if (c == '-') negativeExponent = true;
    if (isDigit(c) && exponent < 1'000'000'000) exponent = exponent * 10 + (c - '0');
  }
  return magnitude + (negativeExponent ? -exponent : exponent) > 0;
}

std::optional<std::uint64_t> roundUpSeconds(double value) {
  if (!std::isfinite(value) || value < 0) return std::nullopt;
  // 1.2 rounds up to 2. Converting a double at or above 2^64 to uint64_t is undefined, so the next
  // check saturates instead.
  double up = std::ceil(value);
  // 2^64: every double at or above it saturates.
  if (up >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(up);
}

std::string_view withoutComment(std::string_view line) {
  std::size_t hash = line.find('#');
  return hash == std::string_view::npos ? line : line.substr(0, hash);
}

}  // namespace

std::optional<std::uint64_t> parseCrawlDelay(std::string_view value) {
  while (!value.empty() && (value.back() == 's' || value.back() == 'S'))
    value.remove_suffix(1);
  std::string_view digits = value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // Plain digits with an optional plus take the exact integer path. "-5" fails it and is rejected
  // below as negative, while "-0" reaches 0.
  if (allDigits(digits)) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec == std::errc() && end == digits.data() + digits.size()) return n;
    // Too large for 64 bits: read as a floating-point number below, which saturates.
  }
  auto parts = splitFloat(value);
  if (!parts) return std::nullopt;
  // from_chars for double takes no leading sign, so the sign splitFloat already recorded is cut
  // off here.
  std::string_view number = value.substr(value.front() == '+' || value.front() == '-' ? 1 : 0);
  double magnitude = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), magnitude,
                                   std::chars_format::general);
  if (end != number.data() + number.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    if (overflows(*parts)) return std::nullopt;  // infinite
    magnitude = 0;                               // below the smallest double
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  // -0 is not negative.
  if (parts->negative && magnitude != 0) return std::nullopt;
  return roundUpSeconds(magnitude);
}

RobotsRules parseRobots(std::string_view text) {
  RobotsRules out;
  std::vector<Group> groups;
  bool groupOpen = false;
  bool previousWasAgent = false;
  std::size_t notUnderstood = 0;

  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = trim(withoutComment(text.substr(start, end - start)));
    start = end + 1;
    if (line.empty()) continue;

    std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
      ++notUnderstood;
      continue;
    }
    std::string key = asciiLower(trim(std::string_view(line).substr(0, colon)));
    std::string value = trim(std::string_view(line).substr(colon + 1));

    if (key == "user-agent" || key == "useragent") {
      // Consecutive user-agent lines share a group. Any other directive clears previousWasAgent,
      // so the next user-agent opens a new group. groupOpen stays set from the first user-agent
      // on.
      if (!previousWasAgent) {
        groups.emplace_back();
        groupOpen = true;
      }
      groups.back().agents.push_back(asciiLower(value));
      previousWasAgent = true;
    } else if (key == "sitemap") {
      if (!value.empty()) out.sitemaps.push_back(std::move(value));
      previousWasAgent = false;
    } else if (key == "allow" || key == "disallow") {
      // Allow or disallow before any user-agent is counted as not understood; an empty value
      // inside a group is dropped without being counted.
      if (!groupOpen) {
        ++notUnderstood;
      } else if (!value.empty()) {
        groups.back().rules.push_back(RobotsRule{std::move(value), key == "allow"});
      }
      previousWasAgent = false;
    } else if (key == "crawl-delay" || key == "crawldelay") {
      // A crawl-delay overwrites any earlier one in the group, and an unparsable value sets it to
      // nothing. Before any group it is ignored without being counted.
      if (groupOpen) groups.back().crawlDelay = parseCrawlDelay(value);
      previousWasAgent = false;
    } else {
      ++notUnderstood;
    }
  }

  // Named choice: the longest value contained in our token; the first of equal length wins.
  const Group* chosen = nullptr;
  std::size_t chosenLength = 0;
  for (const auto& group : groups) {
    for (const auto& agent : group.agents) {
      if (agent.empty() || agent == "*") continue;
      // Strict greater-than makes the first of several equally long matches win. Values not
      // contained in the token, and "*", are skipped here.
      if (agent.size() > chosenLength && kOurAgentToken.find(agent) != std::string_view::npos) {
        chosen = &group;
        chosenLength = agent.size();
      }
    }
  }
  // Only one group is used: with no named match, the first group listing "*" applies and later "*"
  // groups are ignored.
  if (!chosen) {
    for (const auto& group : groups) {
      bool star = false;
      for (const auto& agent : group.agents)
        star = star || agent == "*";
      if (star) {
        chosen = &group;
        break;
      }
    }
  }
  if (chosen) {
    out.groupApplies = true;
    out.rules = chosen->rules;
    out.crawlDelaySecs = chosen->crawlDelay;
    for (const auto& agent : chosen->agents) {
      // This tests the reverse containment, an agent value that contains the whole token, so it
      // can differ from the test that chose the group.
      out.namedOurAgent = out.namedOurAgent || agent.find(kOurAgentToken) != std::string::npos;
    }
  }
  // The count covers lines without a colon, unknown keys and rules outside any group, and is
  // prefixed to an Arabic note.
  if (notUnderstood > 0) {
    out.note = std::to_string(notUnderstood) +
               " سطر في robots.txt لم نفهم توجيهه فتُجاوز (لا يُبنى عليه منع ولا إذن)";
  }
  return out;
}

bool robotsPatternMatches(std::string_view pattern, std::string_view path) {
  const bool anchored = !pattern.empty() && pattern.back() == '$';
  if (anchored) pattern.remove_suffix(1);
  const bool single = pattern.find('*') == std::string_view::npos;
  if (anchored && single) return path == pattern;

  std::size_t position = 0;
  std::size_t begin = 0;
  bool firstPiece = true;
  while (true) {
    std::size_t star = pattern.find('*', begin);
    const bool lastPiece = star == std::string_view::npos;
    std::string_view piece =
        pattern.substr(begin, lastPiece ? std::string_view::npos : star - begin);
    if (anchored && lastPiece) {
      // The last piece must end the path, after everything matched before it.
      return path.size() >= position + piece.size() && path.ends_with(piece);
    }
    if (!piece.empty()) {
      if (firstPiece) {
        // The first piece is anchored at the start of the path; a pattern opening with "*" leaves
        // it empty and skips that anchor.
        if (!path.starts_with(piece)) return false;
        position = piece.size();
      } else {
        // Later pieces take their leftmost occurrence after the previous match, which is enough
        // because a star can absorb any gap.
        std::size_t found = path.find(piece, position);
        if (found == std::string_view::npos) return false;
        position = found + piece.size();
      }
    }
    if (lastPiece) return true;
    firstPiece = false;
    begin = star + 1;
  }
}

const RobotsRule* governingRule(const RobotsRules& rules, std::string_view path) {
  std::string withSlash;
  if (!path.starts_with('/')) {
    withSlash = "/" + std::string(path);
    path = withSlash;
  }
  const RobotsRule* best = nullptr;
  for (const auto& rule : rules.rules) {
    if (!robotsPatternMatches(rule.pattern, path)) continue;
    // Length is the raw pattern length, stars and dollar included. Among equal lengths allow beats
    // disallow; otherwise the earlier rule stays. The returned pointer refers into rules.
    if (!best || rule.pattern.size() > best->pattern.size() ||
        (rule.pattern.size() == best->pattern.size() && rule.allow && !best->allow)) {
      best = &rule;
    }
  }
  return best;
}

bool robotsAllows(const RobotsRules& rules, std::string_view path) {
  const RobotsRule* rule = governingRule(rules, path);
  return !rule || rule->allow;
}

std::chrono::milliseconds honouredCrawlInterval(std::uint64_t crawlDelaySecs) {
  std::uint64_t secs = std::min(crawlDelaySecs, kMaxHonouredCrawlDelaySecs);
  return std::chrono::milliseconds(static_cast<std::int64_t>(secs) * 1000);
}

RobotsDecision SessionRobotsPolicy::decide(std::string_view pathAndQuery) const {
  RobotsDecision decision;
  if (const RobotsRule* rule = governingRule(rules_, pathAndQuery); rule && !rule->allow) {
    decision.disallowed = true;
    decision.pattern = rule->pattern;
  }
  return decision;
}

std::string unreadNote(std::string_view label, std::string_view reason) {
  return "لم نقرأ " + std::string(label) + ": " + std::string(reason);
}

std::string unreadSizeNote(std::string_view label, std::size_t cap) {
  return std::string(label) + " أكبر من السقف (" + std::to_string(cap) +
         " بايت) فاعتبرناه غير مقروء كاملاً";
}

std::optional<url::Url> wellKnownUrl(const url::Url& root, std::string_view path) {
  return url::parse(path, &root);
}

std::string bodyText(const std::string& body) {
  return sanitizeUtf8(body);
}

RobotsRead readRobots(Gateway& gateway, const url::Url& root, const FetchOptions& base) {
  RobotsRead read;
  records::RobotsFacts& facts = read.facts;
  auto target = wellKnownUrl(root, "/robots.txt");
  if (!target) {
    // A special (http/https) root always takes a path; kept total all the same.
    facts.note = "لم تصل استجابة عن robots.txt";
    return read;
  }
  // Options start fresh rather than from base, so only allowInsecure and cancel carry over.
  FetchOptions options;
  options.method = FetchMethod::Get;
  options.bodyCap = kRobotsBodyCap;
  options.allowInsecure = base.allowInsecure;
  options.cancel = base.cancel;  // no robots rules: the file itself is never refused by them
  FetchOutcome outcome = gateway.fetch(*target, options);
  read.requestsSent = outcome.requestsSent;
  if (outcome.response) facts.status = outcome.response->status;

  if (outcome.refusal) {
    facts.note = unreadNote("robots.txt", outcome.refusal->reason);
    return read;
  }
  if (!outcome.response) {
    facts.note = "لم تصل استجابة عن robots.txt";
    return read;
  }
  const FetchResponse& response = *outcome.response;
  const long status = response.status;
  // Truncation is checked before the status, so an oversized body yields an unread note even for
  // 2xx or 404, and no rules are kept.
  if (response.truncated) {
    facts.note = unreadSizeNote("robots.txt", kRobotsBodyCap);
  } else if (!response.body) {
    facts.note = unreadNote("robots.txt", response.decodeNote.value_or("المتن لم يصل"));
  } else if (status < 200 || status > 299) {
    // Statuses below 200 and from 300 to 499 mean no published restrictions, so root counts as
    // allowed; 5xx leaves allowsRoot untouched.
    if (status < 500) {
      facts.allowsRoot = true;
      facts.note =
          "robots.txt أعاد الحالة " + std::to_string(status) + " — لا قيود منشورة على هذا المسار";
    } else {
      facts.note = "robots.txt أعاد الحالة " + std::to_string(status) +
                   " فلم نقرأ القواعد، وتحفّظنا عن الزحف جهلاً لا منعاً";
    }
  } else {
    RobotsRules rules = parseRobots(bodyText(*response.body));
    facts.found = true;
    facts.allowsRoot = robotsAllows(rules, "/");
    facts.crawlDelaySecs = rules.crawlDelaySecs;
    // Only the first kSitemapsReported sitemaps go into the facts; the full list stays in the
    // returned rules.
    for (std::size_t i = 0; i < rules.sitemaps.size() && i < kSitemapsReported; ++i) {
      facts.sitemapsDeclared.push_back(rules.sitemaps[i]);
    }
    facts.namedOurAgent = rules.namedOurAgent;
    facts.note = rules.note;
    read.rules = std::move(rules);
  }
  return read;
}

}  // namespace qaymora::net
