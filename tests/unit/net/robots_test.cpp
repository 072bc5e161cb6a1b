// robots.txt: parsing, the group chosen for our agent, crawl-delay values and rule matching.
#include "net/robots.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qaymora::net {
namespace {

// Largest crawl delay; readings at or beyond it saturate to this value.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

struct MatchCase {
  const char* pattern;
  const char* path;
  bool matches;
};

TEST(RobotsPattern, WildcardsAndAnchorsAsWritten) {
  const MatchCase cases[] = {
      {"/fish", "/fish", true},
      {"/fish", "/fish.html", true},
      {"/fish", "/fish/salmon.html", true},
      {"/fish", "/Fish", false},  // case-sensitive
      {"/fish", "/catfish", false},
      {"/fish*$", "/fish/anything", true},
      {"/fish*$", "/fish", true},
      {"/fish*$", "/fis", false},
      {"/*.php$", "/index.php", true},
      {"/*.php$", "/a.php.php", true},
      {"/*.php$", "/index.php?x=1", false},
      {"/*.php$", "/php", false},
      {"/*.php", "/x/y.php?z", true},
      {"/a$", "/a", true},  // anchored without "*": equality
      {"/a$", "/ab", false},
      {"/a$b", "/a$bc", true},  // "$" is special only at the end
      {"/a*/a$", "/a", false},  // the last piece starts after the earlier ones
      {"/a*/a$", "/a/a", true},
      {"/a*/a$", "/ab/c/a", true},
      {"*", "/anything", true},
      {"*$", "/anything", true},
      {"/**x", "/yyx", true},
      {"*b*d", "/abcd", true},
      {"*b*d", "/adcb", false},
      {"/%7Ea", "/~a", false},  // no percent-decoding on either side
      {"/~a", "/%7Ea", false},
      {"$", "/", false},
      {"/", "/", true},
      {"/x?y", "/x?y=1", true},
  };
  for (const auto& c : cases) {
    // The pattern and path are printed with each failure so the failing row can be found.
    EXPECT_EQ(robotsPatternMatches(c.pattern, c.path), c.matches)
        << "pattern " << c.pattern << " path " << c.path;
  }
}

struct GovernCase {
  const char* file;
  const char* path;
  bool allowed;
  // nullptr means no rule matched and the path is allowed by default.
  const char* pattern;  // governing rule's pattern, or nullptr for none
};

// Of the matching rules, the one with the longest pattern text governs, counting "*" and "$" as
// characters. On equal length, allow beats disallow, and between equal-length disallows the
// earlier line wins. For "/ab", Disallow "/a*b*" (5 characters) beats Allow "/ab" (3).
TEST(RobotsRules, GoverningRuleAndPrecedence) {
  const GovernCase cases[] = {
      // Equal length: allow wins.
      {"User-agent: *\nAllow: /p\nDisallow: /p\n", "/p", true, "/p"},
      {"User-agent: *\nDisallow: /p\nAllow: /p\n", "/p", true, "/p"},
      // The longer pattern wins whatever its kind.
      {"User-agent: *\nAllow: /page\nDisallow: /pag\n", "/page", true, "/page"},
      {"User-agent: *\nAllow: /page\nDisallow: /pag\n", "/pag", false, "/pag"},
      {"User-agent: *\nAllow: /ab\nDisallow: /a*b*\n", "/ab", false, "/a*b*"},
      // Length counts "*" and "$" as written.
      {"User-agent: *\nDisallow: /a*\nAllow: /a$\n", "/a", true, "/a$"},
      // Among equal-length disallow rules the first in the file governs.
      {"User-agent: *\nDisallow: /a*\nDisallow: /*b\n", "/ab", false, "/a*"},
      // No matching rule: allowed.
      {"User-agent: *\nDisallow: /private\n", "/public", true, nullptr},
      // A path without "/" is matched as if it had one.
      {"User-agent: *\nDisallow: /x\n", "x/y", false, "/x"},
      // The query takes part in matching.
      {"User-agent: *\nDisallow: /*?sort=\n", "/list?sort=asc", false, "/*?sort="},
      // Empty disallow is ignored.
      {"User-agent: *\nDisallow:\n", "/", true, nullptr},
      // Key spelling and case, comments and CRLF.
      {"USER-AGENT: *\r\nDISALLOW: /a#comment\r\n", "/a", false, "/a"},
      {"User-agent: *\nDisallow: /a#b\n", "/a", false, "/a"},
  };
  for (const auto& c : cases) {
    RobotsRules rules = parseRobots(c.file);
    const RobotsRule* rule = governingRule(rules, c.path);
    // Whether the path is allowed and which rule governs are checked side by side, so the two
    // results must agree.
    EXPECT_EQ(robotsAllows(rules, c.path), c.allowed) << c.file << " / " << c.path;
    if (c.pattern) {
      ASSERT_NE(rule, nullptr) << c.file << " / " << c.path;
      EXPECT_EQ(rule->pattern, c.pattern) << c.file << " / " << c.path;
    } else {
      EXPECT_EQ(rule, nullptr) << c.file << " / " << c.path;
    }
  }
}

struct GroupCase {
  const char* name;
  const char* file;
  // applies says whether any group was chosen. named says whether the chosen value is our whole
  // agent token.
  bool applies;
  bool named;
  // A path and whether the chosen group allows it.
  const char* path;
  bool allowed;
};

// A user-agent value contained in our agent token, ignoring case, is preferred to "*". Among such
// values the longest wins, and the earlier one wins a tie. Empty values and values longer than the
// token never match, and only the first "*" group is used. namedOurAgent is set only for the whole
// token; a partial value such as "ezo" selects the group but leaves it false. Consecutive
// user-agent lines form one group even with comments or unparseable lines between them, but any
// directive ends the run.
TEST(RobotsRules, TheGroupChosenForOurAgent) {
  const GroupCase cases[] = {
      {"every agent disallowing /", "User-agent: *\nDisallow: /\n", true, false, "/", false},
      {"star group first, another agent after",
       "User-agent: *\nDisallow: /admin\n\nUser-agent: otherbot\nDisallow: /\n", true, false,
       "/admin/x", false},
      {"star group first, root allowed",
       "User-agent: *\nDisallow: /admin\n\nUser-agent: otherbot\nDisallow: /\n", true, false, "/",
       true},
      {"consecutive user-agent lines make one group",
       "User-agent: otherbot\nUser-agent: DadidadEzo\nDisallow: /private\n", true, true,
       "/private/a", false},
      {"a comment between user-agent lines keeps the run",
       "User-agent: otherbot\n# ours too\nUser-agent: dadidadezo\nDisallow: /private\n", true, true,
       "/private/a", false},
      {"a not-understood line between user-agent lines keeps the run",
       "User-agent: otherbot\nnonsense\nUser-agent: dadidadezo\nDisallow: /p\n", true, true, "/p",
       false},
      {"a directive line ends the run",
       "User-agent: otherbot\nSitemap: /s.xml\nUser-agent: dadidadezo\nDisallow: /p\n"
       "User-agent: *\nAllow: /\n",
       true, true, "/p", false},
      {"a part of our token is chosen over the star group",
       "User-agent: *\nDisallow: /\n\nUser-agent: ezo\nDisallow: /only-ezo\n", true, false, "/",
       true},
      {"pro is not part of our token",
       "User-agent: pro\nDisallow: /\n\nUser-agent: *\nDisallow: /star\n", true, false, "/", true},
      {"pro is not part of our token (star rules apply)",
       "User-agent: pro\nDisallow: /\n\nUser-agent: *\nDisallow: /star\n", true, false, "/star",
       false},
      {"the longest contained value wins",
       "User-agent: dadi\nDisallow: /dadi\n\nUser-agent: dadidadezo\nDisallow: /full\n\n"
       "User-agent: ezo\nDisallow: /ezo\n",
       true, true, "/full", false},
      {"the longest contained value wins (others not applied)",
       "User-agent: dadi\nDisallow: /dadi\n\nUser-agent: dadidadezo\nDisallow: /full\n", true, true,
       "/dadi", true},
      {"equal length: the first in the file wins",
       "User-agent: dade\nDisallow: /first\n\nUser-agent: dadi\nDisallow: /second\n", true, false,
       "/first", false},
      {"equal length: the second is not applied",
       "User-agent: dade\nDisallow: /first\n\nUser-agent: dadi\nDisallow: /second\n", true, false,
       "/second", true},
      {"a value longer than our token is not contained in it",
       "User-agent: dadidadezo-news\nDisallow: /\n", false, false, "/", true},
      {"an empty value is never chosen",
       "User-agent:\nDisallow: /\n\nUser-agent: *\nDisallow: /star\n", true, false, "/", true},
      {"the first star group applies",
       "User-agent: *\nDisallow: /one\n\nUser-agent: *\nDisallow: /two\n", true, false, "/two",
       true},
      {"no group at all", "Sitemap: /s.xml\n", false, false, "/", true},
      {"alternative spellings", "useragent: dadidadezo\nDisallow: /x\ncrawldelay: 3\n", true, true,
       "/x", false},
      {"a value naming our agent with more around it",
       "User-agent: *\nUser-agent: DadidadEzo\nDisallow: /x\n", true, true, "/x", false},
  };
  for (const auto& c : cases) {
    RobotsRules rules = parseRobots(c.file);
    // Every row checks the chosen group three ways: applies, named and the allow result for its
    // path.
    EXPECT_EQ(rules.groupApplies, c.applies) << c.name;
    EXPECT_EQ(rules.namedOurAgent, c.named) << c.name;
    EXPECT_EQ(robotsAllows(rules, c.path), c.allowed) << c.name;
  }
}

// Before the first user-agent line, a crawl-delay is dropped without notice, an Allow counts as
// not understood, and a Sitemap is accepted. The note counts three lines: "Allow: /early", the
// line without a colon, and the unknown Host key. The unparseable Crawl-delay clears the 5 without
// adding to the count, and the empty Sitemap is neither kept nor counted.
TEST(RobotsRules, SitemapsDelaysAndTheNote) {
  RobotsRules rules = parseRobots(
      "Crawl-delay: 9\n"  // before any group: ignored, not counted
      "Allow: /early\n"   // before any group: not understood
      "Sitemap: https://a.example/1.xml\n"
      "User-agent: *\n"
      "Crawl-delay: 5\n"
      "Crawl-delay: nonsense\n"  // replaces the 5
      "Disallow: /x\n"
      "a line without a colon\n"
      "Host: example.com\n"  // unknown key
      "Sitemap:\n"           // empty: not kept
      "sitemap: /2.xml # relative\n");
  EXPECT_TRUE(rules.groupApplies);
  EXPECT_FALSE(rules.crawlDelaySecs);
  // The relative sitemap is kept as written, with its trailing comment removed.
  EXPECT_EQ(rules.sitemaps, (std::vector<std::string>{"https://a.example/1.xml", "/2.xml"}));
  ASSERT_EQ(rules.rules.size(), 1u);
  EXPECT_EQ(rules.note, "3 سطر في robots.txt لم نفهم توجيهه فتُجاوز (لا يُبنى عليه منع ولا إذن)");

  // Two lines are counted, the colonless one and the unknown key Foo, while the Crawl-delay in the
  // star group is kept.
  RobotsRules two = parseRobots("User-agent: *\nno colon here\nFoo: bar\nCrawl-delay: 4\n");
  EXPECT_EQ(two.note, "2 سطر في robots.txt لم نفهم توجيهه فتُجاوز (لا يُبنى عليه منع ولا إذن)");
  EXPECT_EQ(two.crawlDelaySecs, 4u);

  // Comments, blank lines and an empty Disallow produce no note at all.
  RobotsRules clean = parseRobots("# only a comment\n\nUser-agent: *\nDisallow:\n");
  EXPECT_FALSE(clean.note);

  // A byte-order mark and CRLF line ends read like any other file.
  RobotsRules bom = parseRobots("\xEF\xBB\xBFUser-agent: *\r\nDisallow: /b\r\n");
  EXPECT_TRUE(bom.groupApplies);
  EXPECT_FALSE(robotsAllows(bom, "/b"));

  // The delay is the applying group's, not another group's.
  RobotsRules other = parseRobots("User-agent: otherbot\nCrawl-delay: 30\n\nUser-agent: *\n");
  EXPECT_TRUE(other.groupApplies);
  EXPECT_FALSE(other.crawlDelaySecs);
}

// Malformed input never fails; each unusable line adds one to the note count. A colonless
// "User-agent" is not a user-agent line, so no group applies. The string with an embedded NUL is
// built with an explicit length of 13 so that the NUL and "x" reach the parser. That line still
// counts once, as a directive outside any group.
TEST(RobotsRules, OddInputIsCountedNotFailed) {
  struct Case {
    std::string text;
    bool applies;
    std::optional<std::string> noteCount;  // the {n} of the note, when there is one
  };
  const Case cases[] = {
      {"", false, std::nullopt},
      {"\n\n\r\n", false, std::nullopt},
      {":", false, "1"},  // an empty key is an unknown key
      {"::::", false, "1"},
      {"User-agent", false, "1"},
      {"\xff\xfe:\x80", false, "1"},
      {std::string("Disallow: /\0x", 13), false, "1"},  // before any group
      {"User-agent: *\nDisallow: *", true, std::nullopt},
  };
  for (const auto& c : cases) {
    RobotsRules rules = parseRobots(c.text);
    EXPECT_EQ(rules.groupApplies, c.applies) << c.text;
    if (c.noteCount) {
      EXPECT_EQ(rules.note, *c.noteCount +
                                " سطر في robots.txt لم نفهم توجيهه فتُجاوز (لا يُبنى عليه منع "
                                "ولا إذن)")
          << c.text;
    } else {
      EXPECT_FALSE(rules.note) << c.text;
    }
  }
  // A bare "*" disallow matches every path, the root included.
  EXPECT_FALSE(robotsAllows(parseRobots("User-agent: *\nDisallow: *"), "/"));
}

struct DelayCase {
  const char* text;
  std::optional<std::uint64_t> seconds;
};

// A crawl-delay is a decimal number, with an optional leading "+", fraction and exponent,
// optionally followed by a run of "s" or "S". Fractions round up to whole seconds: "1.2" gives 2
// and "0.0001" gives 1. Values beyond 2^64-1 saturate, but a value that overflows to infinity
// gives nothing. Negatives other than "-0", hex, "inf", "nan", a space before "s" and malformed
// numbers also give nothing. "1e-400" underflows to zero and reads as 0.
TEST(CrawlDelay, ValuesInWholeSeconds) {
  const DelayCase cases[] = {
      {"10", 10},
      {"10s", 10},
      {"10S", 10},
      {"10ss", 10},
      {"+5", 5},
      {"1.2", 2},
      {"0.0001", 1},
      {".5", 1},
      {"5.", 5},
      {"1e3", 1000},
      {"1.5E1", 15},
      {"2e-1", 1},
      {"0", 0},
      {"-0", 0},
      {"18446744073709551615", kMax},
      {"18446744073709551616", kMax},  // beyond 64 bits: read as a number and saturated
      {"1e300", kMax},
      {"1e400", std::nullopt},  // infinite
      {"1e-400", 0},            // below the smallest double
      {"-3", std::nullopt},
      {"-0.5", std::nullopt},
      {"abc", std::nullopt},
      {"inf", std::nullopt},
      {"infinity", std::nullopt},
      {"nan", std::nullopt},
      {"", std::nullopt},
      {"s", std::nullopt},
      {"5 s", std::nullopt},
      {"0x10", std::nullopt},
      {"+", std::nullopt},
      {"1e", std::nullopt},
      {"++5", std::nullopt},
      {"1,5", std::nullopt},
      {"1.2.3", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseCrawlDelay(c.text), c.seconds) << "«" << c.text << "»";
  }
}

// The honoured interval is the delay in milliseconds, capped at 60 000. So 61 seconds and the
// saturated maximum both give one minute, and the maximum does not wrap when converted.
TEST(CrawlDelay, TheHonouredIntervalIsBounded) {
  using std::chrono::milliseconds;
  EXPECT_EQ(honouredCrawlInterval(0), milliseconds(0));
  EXPECT_EQ(honouredCrawlInterval(2), milliseconds(2000));
  EXPECT_EQ(honouredCrawlInterval(60), milliseconds(60'000));
  EXPECT_EQ(honouredCrawlInterval(61), milliseconds(60'000));
  EXPECT_EQ(honouredCrawlInterval(kMax), milliseconds(60'000));
}

// decide reports the governing pattern with a denial. The query "?y=1" does not stop "/private"
// from matching, while the longer Allow "/private/ok" overrides it for paths beneath it.
TEST(SessionRobotsPolicy, NamesTheGoverningPattern) {
  SessionRobotsPolicy policy(
      "example.com", parseRobots("User-agent: *\nDisallow: /private\nAllow: /private/ok\n"));
  EXPECT_EQ(policy.host(), "example.com");
  RobotsDecision denied = policy.decide("/private/x?y=1");
  EXPECT_TRUE(denied.disallowed);
  EXPECT_EQ(denied.pattern, "/private");
  EXPECT_FALSE(policy.decide("/private/ok/1").disallowed);
  EXPECT_FALSE(policy.decide("/public").disallowed);
}

TEST(DiscoveryNotes, SharedTexts) {
  EXPECT_EQ(unreadNote("robots.txt", "سبب"), "لم نقرأ robots.txt: سبب");
  // The byte limit appears in the note as a plain decimal number.
  EXPECT_EQ(unreadSizeNote("الخريطة", 2097152),
            "الخريطة أكبر من السقف (2097152 بايت) فاعتبرناه غير مقروء كاملاً");
}

}  // namespace
}  // namespace qaymora::net
