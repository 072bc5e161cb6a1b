/*
 * Unit tests for the SEO pillar: each test builds an HTML page, or a context with no parsed
 * document or no response, runs evaluateSeo over it and picks out one rule's finding by id. It
 * then checks the finding's status, severity, metrics, evidence values, remedy and reference. The
 * helpers chain together: page wraps head and body markup into a whole document, seoOf analyses it
 * against a page URL, and seo evaluates the pillar and selects a finding. Some tests change probe
 * headers, probe.ok, dom.head or crawl after analysis and before evaluating, and the later
 * verdicts follow those changes. The final pillar tests check on every kind of context that the
 * findings match the rule catalogue in order and in severity.
 */
#include <gtest/gtest.h>

#include <string>

#include "rules/pillars.hpp"
#include "support/rule_contexts.hpp"

namespace qaymora::rules {
namespace {

using engine::Status;
using test::analysedContext;
using test::evidenceLabels;
using test::evidenceValue;
using test::findingOf;
using test::RuleContext;
using test::unavailableReason;

// Expected evidence value wherever a rule reports something as not found; it pairs an Arabic label
// with the English word absent, so each comparison must match both halves exactly.
constexpr const char* kAbsent = "(غير موجود | absent)";

// Wraps head and body markup in a minimal whole document; body defaults to a single paragraph, so
// a page with an empty head still has content.
std::string page(const std::string& head, const std::string& body = "<p>x</p>") {
  return "<!doctype html><html><head>" + head + "</head><body>" + body + "</body></html>";
}

// Runs every SEO rule on the fixture's current context and keeps only the finding whose ruleId
// matches, so each call re-evaluates and sees any fields changed since the last call.
engine::Finding seo(const RuleContext& f, std::string_view ruleId) {
  return findingOf(evaluateSeo(f.context()), ruleId);
}

// Analyses html as if it were served from url, the example.com root by default; the canonical
// cases pass other URLs to test host matching.
engine::Finding seoOf(const std::string& html, std::string_view ruleId,
                      const std::string& url = "https://example.com/") {
  return seo(analysedContext(html, url), ruleId);
}

// ---- title ----------------------------------------------------------------------------------

TEST(SeoTitle, PresenceAndRepeats) {
  // Two title tags: the missing rule flags the repeat, while its subject and the length rule both
  // use the first title's text.
  auto two = analysedContext(page("<title>First title</title><title>Second</title>"));
  auto missing = seo(two, "seo-title-missing");
  EXPECT_EQ(missing.status, Status::Issue);
  EXPECT_EQ(evidenceValue(missing, "subject"), "First title");
  EXPECT_EQ(evidenceValue(missing, "tagCount"), "2");
  EXPECT_EQ(test::metricOf(missing, "titleTagCount")->value, 2);
  ASSERT_TRUE(missing.fix.has_value());
  EXPECT_EQ(missing.standardRef, "https://developers.google.com/search/docs/appearance/title-link");
  // The length rule still judges the first title (11 characters: too short).
  auto length = seo(two, "seo-title-length");
  EXPECT_EQ(length.status, Status::Issue);
  EXPECT_EQ(length.metrics[0].value, 11);

  // Each case gives head markup, the expected status, the subject shown and the tagCount evidence,
  // where nullptr means that evidence must be absent.
  struct Case {
    std::string head;
    Status status;
    const char* shown;
    const char* count;
  };
  // Zero tags and a whitespace-only tag are both missing with the absent marker but differ in tag
  // count, 0 versus 1; a single non-blank title passes with its surrounding spaces trimmed and no
  // tagCount evidence.
  const Case cases[] = {
      {"", Status::Issue, kAbsent, "0"},
      {"<title>   </title>", Status::Issue, kAbsent, "1"},
      {"<title> A page about bread </title>", Status::Pass, "A page about bread", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    auto f = seoOf(page(c.head), "seo-title-missing");
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(evidenceValue(f, "subject"), c.shown);
    EXPECT_EQ(evidenceValue(f, "tagCount"),
              c.count ? std::optional<std::string>(c.count) : std::nullopt);
  }
  // With no title the length rule does not judge at all; its unavailable reason points to the
  // missing-title rule by quoting it.
  auto untitled = seoOf(page(""), "seo-title-length");
  EXPECT_NE(unavailableReason(untitled).en.find("\"no single title\" rule"), std::string::npos);
}

// Probes each edge of the two bands stated in the evidence: acceptable 30–65 and ideal 50–60.
TEST(SeoTitle, LengthBoundaries) {
  struct Case {
    int length;
    Status status;
    const char* verdict;  // "Verdict" on an issue
    bool idealNote;
  };
  // Traced: 29 is under 30, so an issue; 30 and 49 pass inside acceptable but below ideal and
  // carry the note; 50, 55 and 60 are ideal and carry none; 61 and 65 pass above ideal with the
  // note; 66 exceeds 65 and is an issue. The note never appears on an issue.
  const Case cases[] = {
      {29, Status::Issue, "shorter than acceptable", false},
      {30, Status::Pass, nullptr, true},
      {49, Status::Pass, nullptr, true},
      {50, Status::Pass, nullptr, false},
      {55, Status::Pass, nullptr, false},
      {60, Status::Pass, nullptr, false},
      {61, Status::Pass, nullptr, true},
      {65, Status::Pass, nullptr, true},
      {66, Status::Issue, "longer than acceptable", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // A run of one ASCII letter makes a title whose byte length equals its character length.
    const std::string title(static_cast<std::size_t>(c.length), 't');
    auto f = seoOf(page("<title>" + title + "</title>"), "seo-title-length");
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.severity, engine::Severity::Low);
    ASSERT_EQ(f.metrics.size(), 1u);
    EXPECT_EQ(f.metrics[0].value, c.length);
    EXPECT_EQ(f.metrics[0].unit, "chars");
    // The subject is the whole title, even at 66 characters.
    EXPECT_EQ(evidenceValue(f, "subject"), title);
    EXPECT_EQ(evidenceValue(f, "twoDeclaredRanges"), "acceptable 30–65 · ideal 50–60");
    EXPECT_EQ(evidenceValue(f, "verdict"),
              c.verdict ? std::optional<std::string>(c.verdict) : std::nullopt);
    // The note is built from the case length, so 49 gives "49 chars · ideal 50–60".
    EXPECT_EQ(evidenceValue(f, "acceptableButOutsideIdeal"),
              c.idealNote ? std::optional(std::to_string(c.length) + " chars · ideal 50–60")
                          : std::nullopt);
    // Title length findings carry no reference.
    EXPECT_FALSE(f.standardRef.has_value());
  }
  // Code points, not bytes: 30 Arabic letters are an acceptable length.
  std::string arabic;
  for (int i = 0; i < 30; ++i)
    arabic += "ب";
  EXPECT_EQ(seoOf(page("<title>" + arabic + "</title>"), "seo-title-length").status, Status::Pass);
}

// ---- meta description ------------------------------------------------------------------------

TEST(SeoMetaDescription, TruncationLimitAndIdealBand) {
  struct Case {
    int length;
    Status status;
    bool belowIdeal;
  };
  // Traced: 90 and 119 pass with the below-ideal note; 120, 161 and 165 pass with none, so lengths
  // between the ideal top and the truncation limit are not noted; 166 is the first issue.
  const Case cases[] = {{90, Status::Pass, true},   {119, Status::Pass, true},
                        {120, Status::Pass, false}, {161, Status::Pass, false},
                        {165, Status::Pass, false}, {166, Status::Issue, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string text(static_cast<std::size_t>(c.length), 'd');
    // The capitalised attribute value Description is still read, as the length metric below shows,
    // so the meta name is matched without regard to case.
    auto f =
        seoOf(page("<meta name=Description content=\"" + text + "\">"), "seo-meta-description");
    EXPECT_EQ(f.status, c.status);
    ASSERT_EQ(f.metrics.size(), 1u);
    EXPECT_EQ(f.metrics[0].value, c.length);
    EXPECT_EQ(evidenceValue(f, "declaredLimits"), "truncation at 165 · ideal 120–160");
    // The note is built from the case length, e.g. "119 chars · ideal 120–160"; every length here
    // is under 204, so the subject compared next is the text in full.
    EXPECT_EQ(evidenceValue(f, "belowIdealAcceptable"),
              c.belowIdeal ? std::optional(std::to_string(c.length) + " chars · ideal 120–160")
                           : std::nullopt);
    // A description longer than the clip shows its first 204 characters and "…".
    EXPECT_EQ(evidenceValue(f, "subject"), text);
  }
  // No description and a whitespace-only one are both issues with no length metric, the blank
  // content being treated as absent.
  for (const char* head : {"", "<meta name=description content=\"   \">"}) {
    auto f = seoOf(page(head), "seo-meta-description");
    EXPECT_EQ(f.status, Status::Issue);
    EXPECT_TRUE(f.metrics.empty());
    EXPECT_EQ(evidenceValue(f, "subject"), kAbsent);
  }
}

// ---- h1 -------------------------------------------------------------------------------------

TEST(SeoH1, CountsZeroOneAndThree) {
  // Only an h2 on the page: the h1 count is 0, so missing is an issue and the multiple rule defers
  // to it.
  auto none = analysedContext(page("<title>t</title>", "<h2>Sub</h2>"));
  auto missing = seo(none, "seo-h1-missing");
  EXPECT_EQ(missing.status, Status::Issue);
  EXPECT_EQ(missing.metrics[0].value, 0);
  EXPECT_EQ(evidenceValue(missing, "subject"), kAbsent);
  EXPECT_NE(unavailableReason(seo(none, "seo-h1-multiple")).en.find("\"no h1 heading\" rule"),
            std::string::npos);

  // One h1 whose inner runs of spaces collapse and whose ends are trimmed, as "Fresh bread" shows;
  // both rules pass and report a count of 1.
  auto one = analysedContext(page("", "<h1>  Fresh   bread </h1>"));
  for (const char* id : {"seo-h1-missing", "seo-h1-multiple"}) {
    auto f = seo(one, id);
    EXPECT_EQ(f.status, Status::Pass) << id;
    EXPECT_EQ(f.metrics[0].value, 1);
    EXPECT_EQ(evidenceValue(f, "mainHeadingText"), "Fresh bread");
  }

  // Three h1 headings satisfy the missing rule but trip the multiple rule, which lists their texts
  // joined by " | ".
  auto three = analysedContext(page("", "<h1>One</h1><h1>Two</h1><h1>Three</h1>"));
  EXPECT_EQ(seo(three, "seo-h1-missing").status, Status::Pass);
  auto multiple = seo(three, "seo-h1-multiple");
  EXPECT_EQ(multiple.status, Status::Issue);
  EXPECT_EQ(multiple.metrics[0].value, 3);
  EXPECT_EQ(evidenceValue(multiple, "observedMainHeadings"), "One | Two | Three");
  // Headings without text fall back to the count.
  auto blank = seoOf(page("", "<h1></h1><h1> </h1>"), "seo-h1-multiple");
  // Two blank headings give "2", not an empty or separator-only list.
  EXPECT_EQ(evidenceValue(blank, "observedMainHeadings"), "2");
}

// ---- canonical ------------------------------------------------------------------------------

TEST(SeoCanonical, ShapesOfTheHref) {
  struct Case {
    std::string links;
    std::string pageUrl;
    Status status;
    const char* reason;  // the "Reason" evidence, or a fragment of the unavailable reason
  };
  const Case cases[] = {
      {"", "https://example.com/", Status::Issue, nullptr},
      {"<link rel=canonical href=/page>", "https://example.com/", Status::Issue,
       "relative — Google requires an absolute URL"},
      {"<link rel=canonical href=//example.com/page>", "https://example.com/", Status::Issue,
       "protocol-relative — Google requires an absolute URL"},
      {"<link rel=canonical href=https://www.example.com/page>", "https://example.com/page",
       Status::Pass, nullptr},
      {"<link rel=canonical href=https://example.com/>", "https://www.example.com/", Status::Pass,
       nullptr},
      {"<link rel=canonical href=HTTPS://WWW.Example.COM/>", "https://example.com/", Status::Pass,
       nullptr},
      {"<link rel=canonical href=https://other.org/copy>", "https://example.com/",
       Status::Unavailable,
       "The canonical points at \"other.org\" while the audited domain is \"example.com\"."},
      {"<link rel=canonical href=\"https://exa mple.com/\">", "https://example.com/",
       Status::Unavailable, "The URL cannot be parsed: \"`https://exa mple.com/`\""},
      // The site's text stands in a code span inside the engine's sentence.
      {"<link rel=canonical href=\"http://[<script>`x`]/\">", "https://example.com/",
       Status::Unavailable, "The URL cannot be parsed: \"``http://[<script>`x`]/``\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.links);
    auto f = seoOf(page(c.links), "seo-canonical-missing", c.pageUrl);
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.standardRef,
              "https://developers.google.com/search/docs/crawling-indexing/"
              "consolidate-duplicate-urls");
    // Unavailable findings are checked by a fragment of the English reason, printed on failure;
    // the others by exact reason evidence, where nullptr means none.
    if (c.status == Status::Unavailable) {
      EXPECT_NE(unavailableReason(f).en.find(c.reason), std::string::npos)
          << unavailableReason(f).en;
    } else {
      EXPECT_EQ(evidenceValue(f, "reason"),
                c.reason ? std::optional<std::string>(c.reason) : std::nullopt);
    }
  }
  auto missing = seoOf(page(""), "seo-canonical-missing");
  EXPECT_EQ(evidenceValue(missing, "subject"), kAbsent);
  // A passing canonical carries exactly two evidence items, in this order: the link and its tag
  // count.
  auto pass =
      seoOf(page("<link rel=canonical href=https://example.com/>"), "seo-canonical-missing");
  EXPECT_EQ(evidenceLabels(pass),
            (std::vector<std::string>{"The canonical link", "Number of tags"}));
  EXPECT_EQ(evidenceValue(pass, "tagCount"), "1");
}

// Two canonicals on the same host are still an issue; the subject is the first href and the metric
// counts both.
TEST(SeoCanonical, DuplicatesAreAnIssueWhateverTheirTarget) {
  auto f = seoOf(page("<link rel=canonical href=https://example.com/a>"
                      "<link rel=canonical href=https://example.com/b>"),
                 "seo-canonical-missing");
  EXPECT_EQ(f.status, Status::Issue);
  EXPECT_EQ(evidenceValue(f, "subject"), "https://example.com/a");
  EXPECT_EQ(test::metricOf(f, "numberCanonicalTags")->value, 2);
}

// ---- noindex --------------------------------------------------------------------------------

TEST(SeoNoindex, TokensAndChannels) {
  struct Case {
    std::string meta;                  // meta robots content, or empty for none
    std::vector<std::string> headers;  // X-Robots-Tag values
    Status status;
    std::vector<std::string> blocking;
  };
  // Tokens match whole and without regard to case: NoIndex and NONE block, nonesuch does not. A
  // header value scoped by a user-agent prefix is not read as blocking. Each blocking channel
  // becomes one evidence line, meta first; of several header values only the blocking ones are
  // listed.
  const Case cases[] = {
      {"NoIndex, follow", {}, Status::Issue, {"meta[name=robots] = NoIndex, follow"}},
      // "none" is defined as noindex, nofollow: it blocks in either channel.
      {"none", {}, Status::Issue, {"meta[name=robots] = none"}},
      {"index", {"NONE"}, Status::Issue, {"X-Robots-Tag = NONE"}},
      {"nofollow, none",
       {"googlebot: none"},
       Status::Issue,
       {"meta[name=robots] = nofollow, none"}},
      {"nonesuch, nofollow", {}, Status::Pass, {}},
      {"index, follow", {"googlebot: noindex"}, Status::Pass, {}},
      {"", {"noindex"}, Status::Issue, {"X-Robots-Tag = noindex"}},
      {"noindex",
       {"noarchive", "nofollow, noindex"},
       Status::Issue,
       {"meta[name=robots] = noindex", "X-Robots-Tag = nofollow, noindex"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meta);
    auto fixture = analysedContext(
        page(c.meta.empty() ? "" : "<meta name=robots content=\"" + c.meta + "\">"));
    // Headers are set after analysis under a lowercase key, as a list of separate values.
    if (!c.headers.empty()) fixture.probe.headers["x-robots-tag"] = c.headers;
    auto f = seo(fixture, "seo-noindex-present");
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.severity, engine::Severity::High);
    if (c.status == Status::Issue) {
      std::vector<std::string> values;
      // Every evidence item on an issue carries the same label; only the values differ, and their
      // count equals the metric.
      for (const auto& e : f.evidence) {
        EXPECT_EQ(e.label.en, "Indexing directives");
        values.push_back(e.value);
      }
      EXPECT_EQ(values, c.blocking);
      EXPECT_EQ(test::metricOf(f, "blockingChannelsObserved")->value,
                static_cast<double>(c.blocking.size()));
    }
  }
  // On a pass the two channels are reported apart, the absent marker standing for an unseen one;
  // several header values are joined with " , ".
  auto clean = seoOf(page("<meta name=robots content=\"index\">"), "seo-noindex-present");
  EXPECT_EQ(evidenceValue(clean, "metaRobotsTag"), "index");
  EXPECT_EQ(evidenceValue(clean, "xRobotsTagHeader"), kAbsent);
  auto withHeaders = analysedContext(page(""));
  withHeaders.probe.headers["x-robots-tag"] = {"noarchive", "nosnippet"};
  auto both = seo(withHeaders, "seo-noindex-present");
  EXPECT_EQ(evidenceValue(both, "metaRobotsTag"), kAbsent);
  EXPECT_EQ(evidenceValue(both, "xRobotsTagHeader"), "noarchive , nosnippet");
}

TEST(SeoNoindex, OneChannelMissing) {
  // The header blocks even when the document could not be parsed.
  auto error = test::notAnalysedContext(500);
  error.probe.headers["x-robots-tag"] = {"noindex"};
  EXPECT_EQ(seo(error, "seo-noindex-present").status, Status::Issue);
  // Once the header is gone nothing blocks, yet with the tag unreadable the rule does not pass;
  // its reason names the one channel that was read.
  error.probe.headers.erase("x-robots-tag");
  EXPECT_NE(unavailableReason(seo(error, "seo-noindex-present"))
                .en.find("(the header but not the tag, since the document could not be parsed)"),
            std::string::npos);
  // A page whose facts exist but whose response is not usable: only the tag was read.
  auto tagOnly = analysedContext(page("<meta name=robots content=index>"));
  // probe.ok set to false keeps the parsed DOM but marks the response unusable, so a non-blocking
  // tag gives unavailable, while a blocking tag written straight into the parsed head is still an
  // issue.
  tagOnly.probe.ok = false;
  EXPECT_NE(unavailableReason(seo(tagOnly, "seo-noindex-present"))
                .en.find("(the tag but not the header, since no HTTP response arrived)"),
            std::string::npos);
  tagOnly.dom.head.metaRobots = "noindex";
  EXPECT_EQ(seo(tagOnly, "seo-noindex-present").status, Status::Issue);
  // With neither channel the reason is fixed text, and the reference still points at the robots
  // meta tag documentation.
  auto none = seo(test::noResponseContext(), "seo-noindex-present");
  EXPECT_EQ(unavailableReason(none).en,
            "Neither a parsed document nor an HTTP response, so there is no single channel from "
            "which indexing directives could be read");
  EXPECT_EQ(none.standardRef,
            "https://developers.google.com/search/docs/crawling-indexing/robots-meta-tag");
}

// ---- robots.txt and sitemap from the crawl facts ----------------------------------------------

TEST(SeoCrawlFacts, RobotsAndSitemapAcrossEveryKindOfCrawl) {
  // Each skip kind carries a name, whether a crawl session opened and a bilingual reason; each is
  // attached to a freshly analysed page.
  for (const auto& kind : test::skipKinds()) {
    SCOPED_TRACE(kind.name);
    auto fixture = analysedContext(page(""));
    fixture.crawl = test::skippedCrawl(kind);
    auto robots = seo(fixture, "seo-robots-txt");
    auto sitemap = seo(fixture, "seo-sitemap-missing");
    const std::string name = kind.name;
    // With no session, or when robots.txt went unread, the robots rule is unavailable; its English
    // reason places the kind's reason between fixed text, and the Arabic reason contains the
    // kind's Arabic reason.
    if (!kind.sessionOpened || name == "robots-unread") {
      LocalizedText reason = unavailableReason(robots);
      EXPECT_EQ(reason.en,
                "The crawl facts carry no figure for the crawl rules published in "
                "robots.txt — " +
                    kind.reason.en +
                    ", so there is nothing to rest a verdict on: we do not decide "
                    "what we did not see");
      EXPECT_NE(reason.ar.find(kind.reason.ar), std::string::npos);
      EXPECT_EQ(robots.standardRef, "https://www.rfc-editor.org/rfc/rfc9309");
    } else if (name == "robots-forbids") {
      EXPECT_EQ(robots.status, Status::Issue);
      EXPECT_EQ(evidenceValue(robots, "subject"),
                "(الملف موجود ويحجب هذا الزحف | the file exists and blocks this crawl)");
    } else {
      EXPECT_EQ(robots.status, Status::Pass);
    }
    if (kind.sessionOpened) {
      // The session's own sitemap figures stay true whatever stopped the crawl.
      EXPECT_EQ(sitemap.status, Status::Pass);
      EXPECT_EQ(evidenceValue(sitemap, "subject"), "https://example.com/sitemap.xml");
      EXPECT_EQ(evidenceValue(sitemap, "responseStatus"), "200");
    } else {
      // Without a session the sitemap rule is unavailable and quotes the kind's reason right after
      // the sitemap noun.
      EXPECT_NE(unavailableReason(sitemap).en.find("no figure for the sitemap — " + kind.reason.en),
                std::string::npos);
    }
  }
}

// Starts from a completed crawl whose robots.txt was found and allows crawling; the fixture holds
// the derived facts, not the session, so each change to the session needs crawlPerformed again.
TEST(SeoCrawlFacts, RobotsVerdicts) {
  auto fixture = analysedContext(page(""));
  auto session = test::openedSession();
  fixture.crawl = engine::crawlPerformed(session, test::completedCounters());
  EXPECT_EQ(evidenceValue(seo(fixture, "seo-robots-txt"), "subject"),
            "(الملف موجود ويسمح بالزحف | the file exists and allows crawling)");
  session.robots.found = false;  // 404: absence means everything is allowed
  session.robots.status = 404;
  fixture.crawl = engine::crawlPerformed(session, test::completedCounters());
  auto absent = seo(fixture, "seo-robots-txt");
  EXPECT_EQ(absent.status, Status::Pass);
  EXPECT_EQ(evidenceValue(absent, "subject"),
            "(لا ملف robots.txt — وغيابه يعني السماح الكامل وفق RFC 9309 | no robots.txt — "
            "absence means everything is allowed per RFC 9309)");
  // Absence passes with no remedy offered.
  EXPECT_FALSE(absent.fix.has_value());
  // Without a skip reason the noun stands alone.
  fixture.crawl.robotsTxtAllowsCrawl.reset();
  // Resetting robotsTxtAllowsCrawl directly on the facts leaves no skip reason, so the sentence
  // has no dash clause.
  EXPECT_EQ(unavailableReason(seo(fixture, "seo-robots-txt")).en,
            "The crawl facts carry no figure for the crawl rules published in robots.txt, so "
            "there is nothing to rest a verdict on: we do not decide what we did not see");
}

// A sitemap answered with 404 is an issue whose remedy is in xml; an unanswered request is
// unavailable and blames the tool; an answer with no url and no status shows the absent marker in
// both evidence fields.
TEST(SeoCrawlFacts, SitemapVerdicts) {
  auto fixture = analysedContext(page(""));
  auto session = test::openedSession();
  session.sitemap.found = false;  // answered 404
  session.sitemap.status = 404;
  fixture.crawl = engine::crawlPerformed(session, test::completedCounters());
  auto missing = seo(fixture, "seo-sitemap-missing");
  EXPECT_EQ(missing.status, Status::Issue);
  EXPECT_EQ(evidenceValue(missing, "responseStatus"), "404");
  EXPECT_EQ(missing.standardRef,
            "https://developers.google.com/search/docs/crawling-indexing/sitemaps/build-sitemap");
  ASSERT_TRUE(missing.fix.has_value());
  EXPECT_EQ(missing.fix->lang, "xml");

  session.sitemap.answered = false;  // a 5xx, a refusal or a capped body
  fixture.crawl = engine::crawlPerformed(session, test::completedCounters());
  EXPECT_NE(unavailableReason(seo(fixture, "seo-sitemap-missing"))
                .en.find("That absence is our tool’s, not the site’s"),
            std::string::npos);

  session.sitemap.answered = true;
  session.sitemap.url.reset();
  session.sitemap.status.reset();
  fixture.crawl = engine::crawlPerformed(session, test::completedCounters());
  auto bare = seo(fixture, "seo-sitemap-missing");
  EXPECT_EQ(evidenceValue(bare, "subject"), kAbsent);
  EXPECT_EQ(evidenceValue(bare, "responseStatus"), kAbsent);
}

// ---- structured data ------------------------------------------------------------------------

TEST(SeoSchema, ValidBrokenAndAbsentBlocks) {
  // Three JSON-LD shapes: a typed valid block, a block with single quotes and a trailing comma
  // that fails to parse, and a valid block with no @type.
  const std::string valid =
      R"(<script type="application/ld+json">{"@type":"Bakery","name":"B"}</script>)";
  const std::string broken = R"(<script type="application/ld+json">{"@type": 'Bakery',}</script>)";
  const std::string untyped = R"(<script type="application/ld+json">{"name":"B"}</script>)";

  // With one valid and one broken block the missing rule cannot decide and defers; the
  // invalid-json rule gives the count of broken blocks as subject and lists the valid block's
  // types.
  auto mixed = analysedContext(page(valid + broken));
  auto schemaMissing = seo(mixed, "seo-schema-missing");
  EXPECT_EQ(unavailableReason(schemaMissing).en,
            "1 JSON-LD blocks failed to parse, so we cannot know whether a valid type is inside — "
            "the broken block is judged by its own rule");
  auto invalid = seo(mixed, "seo-schema-invalid-json");
  EXPECT_EQ(invalid.status, Status::Issue);
  EXPECT_EQ(invalid.severity, engine::Severity::Medium);
  EXPECT_EQ(evidenceValue(invalid, "subject"), "1");
  EXPECT_EQ(evidenceValue(invalid, "validTypes"), "Bakery");

  // Types are gathered from a top-level @type, from each @graph node and from @type arrays: Bakery
  // plus WebSite, Organization and Brand make 4, listed in document order.
  auto good = analysedContext(page(valid + R"(<script type="application/ld+json">
      {"@graph":[{"@type":"WebSite"},{"@type":["Organization","Brand"]}]}</script>)"));
  auto present = seo(good, "seo-schema-missing");
  EXPECT_EQ(present.status, Status::Pass);
  EXPECT_EQ(present.metrics[0].value, 4);
  EXPECT_EQ(evidenceValue(present, "subject"), "Bakery , WebSite , Organization , Brand");
  auto parses = seo(good, "seo-schema-invalid-json");
  EXPECT_EQ(parses.status, Status::Pass);
  EXPECT_EQ(parses.metrics[0].value, 0);
  EXPECT_EQ(evidenceValue(parses, "subject"),
            "(كل الكتل صالحة: 4 نوع | all blocks parse: 4 types)");

  // An empty body and a block without @type both count as no structured data, and in both the
  // invalid-json rule is unavailable instead of passing.
  for (const std::string& body : {std::string(), untyped}) {
    auto none = analysedContext(page(body));
    auto absent = seo(none, "seo-schema-missing");
    EXPECT_EQ(absent.status, Status::Issue);
    EXPECT_EQ(absent.metrics[0].value, 0);
    EXPECT_EQ(evidenceValue(absent, "subject"), kAbsent);
    EXPECT_EQ(seo(none, "seo-schema-invalid-json").status, Status::Unavailable);
  }
}

// ---- social tags ----------------------------------------------------------------------------

std::string og(const std::string& property, const std::string& content) {
  // Builds an Open Graph meta tag keyed by property; content goes in unescaped, so callers pass
  // text without quotes.
  return "<meta property=\"" + property + "\" content=\"" + content + "\">";
}

// Builds a meta tag keyed by name, the attribute these tests use for twitter tags.
std::string card(const std::string& name, const std::string& content) {
  return "<meta name=\"" + name + "\" content=\"" + content + "\">";
}

TEST(SeoOpenGraph, RequiredTagsFromTheStandardsEntry) {
  // Three of the four required tags; og:url is added per case.
  const std::string three =
      og("og:title", "T") + og("og:description", "D") + og("og:image", "https://example.com/i.png");
  // A blank og:url counts as missing yet still appears among the observed tags, which are sorted,
  // while missing tags keep the required order.
  auto incomplete = seoOf(page(three + og("og:url", " ")), "seo-og-missing");
  EXPECT_EQ(incomplete.status, Status::Issue);
  EXPECT_EQ(evidenceValue(incomplete, "missingTags"), "og:url");
  EXPECT_EQ(evidenceValue(incomplete, "observedTags"),
            "og:description , og:image , og:title , og:url");
  EXPECT_EQ(test::metricOf(incomplete, "missingTagCount")->value, 1);
  EXPECT_EQ(incomplete.standardRef, "https://ogp.me/");

  auto complete = seoOf(page(three + og("og:url", "https://example.com/")), "seo-og-missing");
  EXPECT_EQ(complete.status, Status::Pass);
  // A pass adds a note on the recommended image size.
  EXPECT_EQ(evidenceValue(complete, "recommendedImageSize"), "1200×630");

  auto none = seoOf(page(""), "seo-og-missing");
  EXPECT_EQ(evidenceValue(none, "missingTags"), "og:title , og:description , og:image , og:url");
  EXPECT_EQ(evidenceValue(none, "observedTags"), kAbsent);

  // A key spelled with the prefix in other case is not taken as og:, so the rule is unavailable
  // and quotes the odd key in a code span, even though og:url was found.
  auto odd = seoOf(page(og("OG:title", "T") + og("og:url", "u")), "seo-og-missing");
  EXPECT_EQ(unavailableReason(odd).en,
            "Open Graph tags were observed under keys without the \"og:\" prefix — a shape we do "
            "not recognise, so we make no accusation: `OG:title`");
}

TEST(SeoTwitterCard, CardValueAndRecommendations) {
  // summary passes at Info severity but notes that it is not summary_large_image and lists the
  // three absent recommended tags.
  auto summary = seoOf(page(card("twitter:card", "summary")), "seo-twitter-card-missing");
  EXPECT_EQ(summary.status, Status::Pass);
  EXPECT_EQ(summary.severity, engine::Severity::Info);
  EXPECT_EQ(evidenceValue(summary, "subject"), "summary");
  EXPECT_EQ(evidenceValue(summary, "cardValue"), "summary ≠ summary_large_image");
  EXPECT_EQ(evidenceValue(summary, "absentRecommendations"),
            "twitter:title , twitter:description , twitter:image");

  auto full = seoOf(page(card("twitter:card", "summary_large_image") + card("twitter:title", "T") +
                         card("twitter:description", "D") + card("twitter:image", "I")),
                    "seo-twitter-card-missing");
  // With the large-image card and all three recommended tags there is only one evidence item.
  EXPECT_EQ(evidenceLabels(full), std::vector<std::string>{"X card tags"});

  // An empty twitter:card counts as missing: an issue with no metrics, though the key still
  // appears among the sorted observed tags.
  auto missing = seoOf(page(card("twitter:title", "T") + card("twitter:card", "")),
                       "seo-twitter-card-missing");
  EXPECT_EQ(missing.status, Status::Issue);
  EXPECT_TRUE(missing.metrics.empty());
  EXPECT_EQ(evidenceValue(missing, "missingTags"), "twitter:card");
  EXPECT_EQ(evidenceValue(missing, "observedTags"), "twitter:card , twitter:title");
  EXPECT_FALSE(missing.standardRef.has_value());

  // A mixed-case key makes the rule unavailable instead of reporting absence.
  auto odd = seoOf(page(card("Twitter:Card", "summary")), "seo-twitter-card-missing");
  EXPECT_NE(unavailableReason(odd).en.find("without the \"twitter:\" prefix"), std::string::npos);
}

// ---- descriptions, references and the pillar's shape ------------------------------------------

TEST(SeoPillar, DescriptionsEndWithTheirAuthority) {
  // An empty page is enough here, since every rule emits a finding with its description whatever
  // its status.
  auto findings = evaluateSeo(analysedContext(page("")).context());
  auto endsWith = [](const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  };
  for (const auto& f : findings) {
    SCOPED_TRACE(f.ruleId);
    // Each finding's rule id leads through the catalogue to its SEO standards entry, whose
    // sourceUrl must equal the finding's reference.
    const auto* entry = engine::seoRule(engine::findRule(f.ruleId)->seoEntry);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(f.standardRef, entry->sourceUrl);
    // Entries of industry authority close both language descriptions with the same disclosure
    // sentence.
    if (entry->authority == "industry") {
      EXPECT_TRUE(endsWith(f.description.en,
                           "). Authority: common industry guidance, **not a rule "
                           "published by Google**, disclosed as such."));
      EXPECT_TRUE(endsWith(f.description.ar,
                           "). أساس الحكم: إرشاد صناعي شائع **لا قاعدة منشورة "
                           "من Google**، ويُعرض بهذه الصفة."));
    }
  }
  // Other authorities close differently: documented guidance for noindex, a standards-track
  // specification for robots.txt.
  const auto& noindex = findingOf(findings, "seo-noindex-present");
  EXPECT_TRUE(endsWith(noindex.description.en,
                       "X-Robots-Tag header, where noindex blocks and so does none, which means "
                       "noindex, nofollow. Authority: documented in Google Search Central, with "
                       "the published link in the reference field."));
  EXPECT_TRUE(endsWith(findingOf(findings, "seo-robots-txt").description.en,
                       "overreach). Authority: a standards-track specification (RFC/W3C), not our "
                       "own judgement."));
  EXPECT_EQ(findingOf(findings, "seo-schema-missing").title.ar, "لا بيانات منظّمة JSON‑LD");
}

TEST(SeoPillar, DocumentNotParsedLeavesOnlyTheCrawlAndHeaderRules) {
  // A 500 with no document but a completed crawl: the crawl rules pass from the session facts,
  // noindex is unavailable since no header was set, and every other rule gives the same
  // document-not-parsed reason.
  auto fixture = test::notAnalysedContext(500);
  fixture.crawl = engine::crawlPerformed(test::openedSession(), test::completedCounters());
  auto findings = evaluateSeo(fixture.context());
  const std::string reason =
      "The document could not be parsed: No HTML text reached the analyzer from the probe — "
      "there is nothing to parse, so no tag can be read";
  for (const auto& f : findings) {
    SCOPED_TRACE(f.ruleId);
    if (f.ruleId == "seo-robots-txt" || f.ruleId == "seo-sitemap-missing") {
      EXPECT_EQ(f.status, Status::Pass);
    } else if (f.ruleId == "seo-noindex-present") {
      EXPECT_EQ(f.status, Status::Unavailable);
    } else {
      EXPECT_EQ(unavailableReason(f).en, reason);
    }
  }
}

TEST(SeoPillar, EmitsItsIdsInOrderOnEveryKindOfContext) {
  // Fixtures span a page with title and canonical, an empty page, a 404 with no document, no
  // response, each skip kind and a completed crawl.
  std::vector<RuleContext> fixtures{
      analysedContext(page("<title>t</title><link rel=canonical href=https://example.com/>")),
      analysedContext(page("")), test::notAnalysedContext(404), test::noResponseContext()};
  for (const auto& kind : test::skipKinds()) {
    auto f = analysedContext(page(""));
    f.crawl = test::skippedCrawl(kind);
    fixtures.push_back(f);
  }
  auto performed = analysedContext(page(""));
  performed.crawl = engine::crawlPerformed(test::openedSession(), test::completedCounters());
  fixtures.push_back(performed);
  // For each fixture the pillar must not throw and must return one finding per catalogue entry, in
  // catalogue order, with the catalogue's severity.
  const auto catalogue = engine::ruleCatalogue("seo");
  for (const auto& fixture : fixtures) {
    std::vector<engine::Finding> findings;
    ASSERT_NO_THROW(findings = evaluateSeo(fixture.context()));
    ASSERT_EQ(findings.size(), catalogue.size());
    for (std::size_t i = 0; i < findings.size(); ++i) {
      EXPECT_EQ(findings[i].ruleId, catalogue[i].id);
      EXPECT_EQ(findings[i].severity, catalogue[i].severity);
      EXPECT_EQ(findings[i].pillar, "seo");
    }
  }
}

}  // namespace
}  // namespace qaymora::rules
