/*
 * Tests the crawl pillar's rules by building rule contexts (a probed page plus optional crawl
 * facts), running evaluateCrawl and reading single findings back through the lookup helpers.
 * Soft-404, long redirect chain and no-internal-links are decided from the audited page's own
 * probe and DOM. Dead internal links, dead external links and orphan pages depend on crawl
 * counters, a stop reason or a skip reason. The tests pin statuses, evidence labels, values and
 * their order, metric units, and the bilingual reason texts. They also check that the pillar emits
 * every catalogue rule in order for every kind of context. After a test edits probe.html, it must
 * call refreshDom before evaluating.
 */
#include <gtest/gtest.h>

#include <string>

#include "rules/pillars.hpp"
#include "support/rule_contexts.hpp"

namespace qaymora::rules {
namespace {

using engine::Status;
using test::evidenceLabels;
using test::evidenceValue;
using test::findingOf;
using test::metricOf;
using test::RuleContext;
using test::unavailableReason;

// The reference every soft-404 finding must carry, whether it is decided or unavailable.
const std::string kSoft404Ref =
    "https://developers.google.com/search/docs/crawling-indexing/http-network-errors#soft-404-"
    "errors";

// Wraps a body fragment in a minimal complete document with a title, so that analysedContext
// receives parseable HTML.
std::string page(const std::string& body) {
  return "<!doctype html><html><head><title>t</title></head><body>" + body + "</body></html>";
}

// Runs the whole crawl pillar and keeps one finding; findingOf throws if the id is missing from
// the output.
engine::Finding crawlRule(const RuleContext& f, std::string_view ruleId) {
  return findingOf(evaluateCrawl(f.context()), ruleId);
}

// Builds crawl facts for an opened session. By default it uses completedCounters, whose figures
// show up in the expected strings below: 4 pages visited, cap 50, depth 2, 40 links answered out
// of 44 requests.
engine::CrawlFacts performed(const engine::CrawlCounters& counters = test::completedCounters()) {
  return engine::crawlPerformed(test::openedSession(), counters);
}

// A stop note shared by the cap tests. They expect it appended to the descriptions of decided
// crawl findings and used as the unavailable reason when no orphan figure or reason exists.
const LocalizedText kCapReason{
    "بلغ الزحف سقفه المعلَن (1 صفحة) فتوقّف، وبقي 3 رابطاً داخلياً لم يُطلب",
    "The crawl reached its disclosed cap (1 pages) and stopped, leaving 3 internal links "
    "unrequested"};

// ---- crawl-soft-404 ---------------------------------------------------------------------------

TEST(CrawlSoft404, StatusAgainstThePublishedPhrases) {
  // One soft-404 scenario. A null phrases field means the page is expected to pass with no matched
  // phrase; otherwise it holds the phrases joined by " | ".
  struct Case {
    std::string text;
    Status status;
    const char* phrases;  // "Verbatim matching phrases" on an issue
  };
  // The last two cases expect "404" inside the number 1404 not to match, and text inside a script
  // element not to be searched.
  const Case cases[] = {
      {"<h1>Page Not Found</h1>", Status::Issue, "page not found"},
      {"<p>Error 404</p>", Status::Issue, "404"},
      {"<p>Page not found — 404</p>", Status::Issue, "page not found | 404"},
      {"<p>الصفحة غير موجودة</p>", Status::Issue, "الصفحة غير موجودة"},
      {"<p>Error 1404 is our product code</p>", Status::Pass, nullptr},
      {"<p>Fresh bread every day</p><script>'page not found'</script>", Status::Pass, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto f = crawlRule(test::analysedContext(page(c.text)), "crawl-soft-404");
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.standardRef, kSoft404Ref);
    EXPECT_EQ(evidenceValue(f, "subject"), "200 OK");
    EXPECT_EQ(metricOf(f, "measure")->unit, "status");
    // Issue path: the matched phrases, the searched-indicator count, a phrase-count metric and a
    // fix are all present.
    if (c.phrases) {
      EXPECT_EQ(evidenceValue(f, "verbatimMatchingPhrases"), c.phrases);
      EXPECT_EQ(evidenceValue(f, "indicatorsSearched"), "12");
      // The expected count is derived from the separator, which covers at most two phrases. For
      // example, "page not found | 404" contains '|' and so expects 2.
      EXPECT_EQ(metricOf(f, "matchingPhrases")->value,
                std::string(c.phrases).find('|') == std::string::npos ? 1 : 2);
      EXPECT_TRUE(f.fix.has_value());
    } else {
      // On a pass, the indicator evidence carries a bilingual "none matched" note and only the
      // status metric remains.
      EXPECT_EQ(evidenceValue(f, "indicatorsSearched"), "12 · لم تطابق واحدة | none matched");
      EXPECT_EQ(f.metrics.size(), 1u);
    }
  }
}

// Real 404 and 410 responses pass even when their body contains a not-found phrase, as analysed404
// (re-coded to 410) shows.
TEST(CrawlSoft404, RealErrorCodesAndMissingDocuments) {
  // A 404 passes whether or not its body was analysed.
  auto analysed404 = test::analysedContext(page("<h1>Page not found</h1>"));
  analysed404.probe.status = 410;
  analysed404.probe.statusText = "Gone";
  for (const auto& fixture : {test::notAnalysedContext(404), analysed404}) {
    auto f = crawlRule(fixture, "crawl-soft-404");
    EXPECT_EQ(f.status, Status::Pass);
    EXPECT_EQ(evidenceValue(f, "twoAcceptableCodes"), "404 · 410");
    // The first metric records the observed status code; probe.status is optional, hence the
    // dereference.
    EXPECT_EQ(f.metrics[0].value, *fixture.probe.status);
  }
  EXPECT_EQ(evidenceValue(crawlRule(test::notAnalysedContext(404), "crawl-soft-404"), "subject"),
            "404 Not Found");
  // A 500 is never parsed, so it is unavailable, never an issue.
  auto error = crawlRule(test::notAnalysedContext(500), "crawl-soft-404");
  EXPECT_EQ(unavailableReason(error).en,
            "Status 500 is neither 404 nor 410, but the document was not parsed, so we cannot "
            "know whether its body carries a \"not found\" phrase — ruling without the body would "
            "be guesswork");
  EXPECT_EQ(error.standardRef, kSoft404Ref);
  // With no response at all, the reason is matched by substring only.
  EXPECT_NE(unavailableReason(crawlRule(test::noResponseContext(), "crawl-soft-404"))
                .en.find("No HTTP response with a status code arrived"),
            std::string::npos);
}

// The crawl's soft-404 page count is added as evidence but never changes the verdict, which
// concerns the audited page alone.
TEST(CrawlSoft404, CrawlFigureIsContextOnly) {
  auto fixture = test::analysedContext(page("<p>nothing found</p>"));
  auto counters = test::completedCounters();
  counters.soft404Pages = 1;
  fixture.crawl = performed(counters);
  auto one = crawlRule(fixture, "crawl-soft-404");
  EXPECT_EQ(evidenceValue(one, "crawlPagesWithPhrase"), "1 page · of 4 visited");
  EXPECT_EQ(evidenceLabels(one).back(), "From the crawl — visited pages carrying the phrase");
  counters.soft404Pages = 3;
  fixture.crawl = performed(counters);
  fixture.probe.html = page("<p>All good</p>");
  // Without this call, the DOM would still reflect the previous body containing "nothing found".
  fixture.refreshDom();
  auto clean = crawlRule(fixture, "crawl-soft-404");
  EXPECT_EQ(clean.status, Status::Pass);  // the verdict concerns the audited page only
  EXPECT_EQ(evidenceValue(clean, "crawlPagesWithPhrase"), "3 pages · of 4 visited");
  // With no crawl performed, the crawl evidence item is omitted rather than shown as zero.
  fixture.crawl = engine::crawlNotPerformed();
  EXPECT_FALSE(evidenceValue(crawlRule(fixture, "crawl-soft-404"), "crawlPagesWithPhrase"));
}

// ---- crawl-redirect-chain-long -----------------------------------------------------------------

records::RedirectHop hop(std::int64_t status, std::string url, std::int64_t elapsed) {
  return records::RedirectHop{std::move(url), status, std::nullopt, elapsed};
}

// The disclosed limit is 2 hops. Three hops are 1 over and four are 2 over, and "hop"/"hops"
// follows the count.
TEST(CrawlRedirectChain, HopsAgainstTheDisclosedLimit) {
  struct Case {
    int hops;
    Status status;
    const char* over;
  };
  const Case cases[] = {{0, Status::Pass, nullptr},
                        {1, Status::Pass, nullptr},
                        {2, Status::Pass, nullptr},
                        {3, Status::Issue, "1 hop"},
                        {4, Status::Issue, "2 hops"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hops);
    auto fixture = test::analysedContext(page("<p>x</p>"));
    for (int i = 0; i < c.hops; ++i) {
      fixture.probe.redirectChain.push_back(
          hop(301, "https://example.com/" + std::to_string(i), 40 * (i + 1)));
    }
    auto f = crawlRule(fixture, "crawl-redirect-chain-long");
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.metrics[0].value, c.hops);
    EXPECT_EQ(f.metrics[0].unit, "hops");
    EXPECT_EQ(evidenceValue(f, "disclosedLimit"), "≤ 2 hops · tarnix-policy");
    EXPECT_EQ(evidenceValue(f, "amountOverLimit"),
              c.over ? std::optional<std::string>(c.over) : std::nullopt);
    // With no hops, only the hop-count metric and the limit remain; there is no chain time, hop
    // list or timeline.
    if (c.hops == 0) {
      EXPECT_EQ(f.metrics.size(), 1u);
      EXPECT_EQ(evidenceLabels(f), std::vector<std::string>{"Disclosed limit"});
    } else {
      const engine::Metric* time = metricOf(f, "chainTime");
      ASSERT_NE(time, nullptr);
      EXPECT_EQ(time->value, 40 * c.hops);
      EXPECT_EQ(time->unit, "ms");
    }
  }
}

TEST(CrawlRedirectChain, HopEvidenceAndBrokenStamps) {
  auto fixture = test::analysedContext(page("<p>x</p>"));
  fixture.probe.redirectChain = {hop(301, "http://example.com/", 40),
                                 hop(302, "https://example.com/", 75)};
  auto f = crawlRule(fixture, "crawl-redirect-chain-long");
  EXPECT_EQ(evidenceValue(f, "observedHops"),
            "301 → http://example.com/ | 302 → https://example.com/");
  // The timeline shows per-hop durations taken as differences of cumulative stamps: 40, then 75 −
  // 40 = 35.
  EXPECT_EQ(evidenceValue(f, "hopTimeline"), "301 بعد 40 ms + 302 بعد 35 ms");
  EXPECT_EQ(evidenceLabels(f), (std::vector<std::string>{"Observed hops",
                                                         "Hop timeline (derived from cumulative "
                                                         "stamps)",
                                                         "Disclosed limit"}));

  // Lowering the second stamp below the first (40 then 30) breaks the non-decreasing contract. The
  // hop verdict stays pass, but the chain-time metric becomes unavailable.
  fixture.probe.redirectChain[1].elapsedMs = 30;
  auto broken = crawlRule(fixture, "crawl-redirect-chain-long");
  EXPECT_EQ(broken.status, Status::Pass);
  const engine::Metric* time = metricOf(broken, "chainTime");
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->provenance, engine::Provenance::Unavailable);
  EXPECT_EQ(time->reason->en.find(
                "The chain's cumulative stamps are not non-decreasing (40 then 30) — the data "
                "violates the cumulative elapsedMs contract"),
            0u);
  // The timeline still shows what the stamps say, beside the metric that refuses a time.
  EXPECT_EQ(evidenceValue(broken, "hopTimeline"), "301 بعد 40 ms + 302 بعد -10 ms");
}

// A "too-many-redirects" probe error means the probe gave up at its own cap. The rule reports an
// issue even with one recorded hop and puts the "Client cap" evidence first.
TEST(CrawlRedirectChain, RedirectCapAndIncompleteProbes) {
  // The probe stopped at its cap: an issue even with fewer hops recorded.
  auto capped = test::noResponseContext();
  capped.probe.redirectChain = {hop(301, "https://example.com/a", 10)};
  capped.probe.errors = {
      {"too-many-redirects", "request", "تجاوز سقف التحويلات", true, std::nullopt}};
  auto issue = crawlRule(capped, "crawl-redirect-chain-long");
  EXPECT_EQ(issue.status, Status::Issue);
  EXPECT_EQ(issue.evidence.front().label.en, "Client cap");
  EXPECT_EQ(evidenceLabels(issue).back(), "Disclosed limit");

  // A probe that failed otherwise may have a truncated chain: no verdict of "short".
  auto failed = test::noResponseContext();
  failed.probe.redirectChain = {hop(301, "https://example.com/a", 10)};
  EXPECT_NE(unavailableReason(crawlRule(failed, "crawl-redirect-chain-long"))
                .en.find("a verdict of \"short\" requires a chain whose end we saw"),
            std::string::npos);
  // ... unless the chain already exceeds the limit.
  failed.probe.redirectChain.push_back(hop(301, "https://example.com/b", 20));
  failed.probe.redirectChain.push_back(hop(301, "https://example.com/c", 30));
  EXPECT_EQ(crawlRule(failed, "crawl-redirect-chain-long").status, Status::Issue);
}

// The crawl's redirect-chain count is context evidence only; "of 40" is the links-answered figure
// of completedCounters.
TEST(CrawlRedirectChain, CrawlChainsAsContext) {
  auto fixture = test::analysedContext(page("<p>x</p>"));
  auto counters = test::completedCounters();
  counters.redirectChains = 1;
  fixture.crawl = performed(counters);
  EXPECT_EQ(evidenceValue(crawlRule(fixture, "crawl-redirect-chain-long"), "crawlChains"),
            "1 chain · of 40 links checked");
  counters.redirectChains = 5;
  fixture.crawl = performed(counters);
  EXPECT_EQ(evidenceValue(crawlRule(fixture, "crawl-redirect-chain-long"), "crawlChains"),
            "5 chains · of 40 links checked");
}

// ---- crawl-no-internal-links -------------------------------------------------------------------

TEST(CrawlNoInternalLinks, DistributionOfTheAuditedPage) {
  // Eight external links plus two mailto links give 10 links in total and 0 internal, so the page
  // is an issue.
  std::string external;
  for (int i = 0; i < 8; ++i)
    external += "<a href=https://other.org/" + std::to_string(i) + ">o</a>";
  auto island = crawlRule(
      test::analysedContext(
          page(external + "<a href=mailto:a@example.com>m</a><a href=mailto:b@x.org>m</a>")),
      "crawl-no-internal-links");
  EXPECT_EQ(island.status, Status::Issue);
  EXPECT_EQ(island.metrics[0].value, 0);
  EXPECT_EQ(metricOf(island, "totalLinks")->value, 10);
  EXPECT_EQ(evidenceValue(island, "measuredLinkDistribution"),
            "internal 0 · external 8 · fragment 0 · mailto 2 · tel 0 · javascript 0 · empty 0 · "
            "total 10");

  // The test expects both the relative path and the www host to count as internal (2), and the
  // fragment link not to; samples are joined by " | ".
  auto linked =
      crawlRule(test::analysedContext(page("<a href=/a>a</a><a href=https://www.example.com/b>b</a>"
                                           "<a href=#top>t</a>")),
                "crawl-no-internal-links");
  EXPECT_EQ(linked.status, Status::Pass);
  EXPECT_EQ(linked.metrics[0].value, 2);
  EXPECT_EQ(evidenceValue(linked, "sampleInternalLinks"), "/a | https://www.example.com/b");

  // A page with no anchors at all is unavailable, not an issue.
  EXPECT_NE(unavailableReason(crawlRule(test::analysedContext(page("<p>no anchors</p>")),
                                        "crawl-no-internal-links"))
                .en.find("carries no anchor tag at all"),
            std::string::npos);
  auto unclassified = test::analysedContext(page("<a href=/a>a</a>"));
  // Resetting link facts to their default represents an unmeasured count, which also yields
  // unavailable.
  unclassified.dom.links = engine::LinkFacts{};
  EXPECT_NE(unavailableReason(crawlRule(unclassified, "crawl-no-internal-links"))
                .en.find("The link count was not measured"),
            std::string::npos);
  // For an unparsed document, the reason prefixes the analyzer's own "nothing to parse" reason.
  EXPECT_EQ(
      unavailableReason(crawlRule(test::notAnalysedContext(500), "crawl-no-internal-links")).en,
      "The document was not parsed, so there are no links to count: No HTML text reached "
      "the analyzer from the probe — there is nothing to parse");
}

// ---- crawl counts: dead internal, dead external, orphans ---------------------------------------

TEST(CrawlCounts, DeadInternalLinksAgainstTheDenominator) {
  // Three links answering 500 are reported as error links but are not counted dead: only 404/410
  // count, so this crawl passes with no fix.
  auto fixture = test::analysedContext(page("<a href=/a>a</a>"));
  auto counters = test::completedCounters();
  counters.errorInternal = 3;
  counters.errorLinkSamples = {"https://example.com/a (500)", "https://example.com/b (500)",
                               "https://example.com/c (500)"};
  fixture.crawl = performed(counters);
  auto sound = crawlRule(fixture, "crawl-dead-internal-link");
  EXPECT_EQ(sound.status, Status::Pass);
  EXPECT_EQ(sound.metrics[0].value, 0);
  EXPECT_EQ(evidenceLabels(sound),
            (std::vector<std::string>{
                "Crawl coverage", "Links the server answered (the denominator)",
                "Minimum interval between two requests to the same host",
                "Links returning an error code other than 404/410 (not counted dead)",
                "Sample of error links"}));
  EXPECT_EQ(evidenceValue(sound, "coverage"), "4 pages visited · cap 50 · depth 2");
  EXPECT_EQ(evidenceValue(sound, "linksAnswered"), "40 · 44 requests sent");
  EXPECT_EQ(evidenceValue(sound, "minimumHostInterval"), "250 ms");
  EXPECT_EQ(evidenceValue(sound, "errorLinks"), "3");
  EXPECT_EQ(evidenceValue(sound, "sampleErrorLinks"),
            "https://example.com/a (500) | https://example.com/b (500) | https://example.com/c "
            "(500)");
  EXPECT_FALSE(sound.fix.has_value());

  // Two dead links turn the verdict into a Medium issue, and the dead-link sample becomes the
  // first evidence item.
  counters.deadInternal = 2;
  counters.deadLinkSamples = {"https://example.com/gone", "https://example.com/old"};
  fixture.crawl = performed(counters);
  auto dead = crawlRule(fixture, "crawl-dead-internal-link");
  EXPECT_EQ(dead.status, Status::Issue);
  EXPECT_EQ(dead.severity, engine::Severity::Medium);
  EXPECT_EQ(dead.metrics[0].value, 2);
  EXPECT_EQ(dead.evidence.front().label.en, "Sample of dead internal links");
  EXPECT_EQ(dead.evidence.front().value, "https://example.com/gone | https://example.com/old");
  ASSERT_TRUE(dead.fix.has_value());
  // Without the pages they were found on, the samples stand alone.
  EXPECT_EQ(evidenceValue(dead, "deadLinkPages"), std::nullopt);

  // With them, an added item names each sample's page; the other items are unchanged.
  counters.deadLinkSources = {"https://example.com/", "https://example.com/blog/2019"};
  fixture.crawl = performed(counters);
  auto located = crawlRule(fixture, "crawl-dead-internal-link");
  ASSERT_GE(located.evidence.size(), 2u);
  EXPECT_EQ(located.evidence[0].value, "https://example.com/gone | https://example.com/old");
  EXPECT_EQ(located.evidence[1].label.en, "The page each dead link was found on (page → link)");
  EXPECT_EQ(located.evidence[1].label.ar, "الصفحة التي وُجد فيها كل رابط ميت (الصفحة → الرابط)");
  EXPECT_EQ(located.evidence[1].value,
            "https://example.com/ → https://example.com/gone | https://example.com/blog/2019 → "
            "https://example.com/old");
  // Every item except the inserted one at index 1 must match, in order, the evidence produced
  // before sources were added.
  std::vector<std::string> before, after;
  for (const auto& e : dead.evidence)
    before.push_back(e.label.en + "=" + e.value);
  for (std::size_t i = 0; i < located.evidence.size(); ++i) {
    if (i != 1) after.push_back(located.evidence[i].label.en + "=" + located.evidence[i].value);
  }
  EXPECT_EQ(after, before);
}

// A crawl stopped by its one-page cap: dead links are still decided, but the stop note is appended
// to the description.
TEST(CrawlCounts, StoppedByTheCap) {
  auto fixture = test::analysedContext(page("<a href=/a>a</a>"));
  auto counters = test::completedCounters();
  counters.pagesVisited = 1;
  counters.maxPages = 1;
  counters.depthReached = 0;
  counters.stoppedEarly = kCapReason;
  counters.orphanPages.reset();
  counters.orphanReason = LocalizedText{
      "الزحف لم يستنفد ما يصل إليه من نقطة البدء",
      "The crawl did not exhaust what is reachable from the start (a cap, a cancellation or an "
      "open breaker), and unread pages may carry links — counting orphans there would accuse "
      "pages whose referrers we never saw"};
  fixture.crawl = performed(counters);
  auto findings = evaluateCrawl(fixture.context());

  auto dead = findingOf(findings, "crawl-dead-internal-link");
  EXPECT_EQ(dead.status, Status::Pass);
  // Takes the tail one character longer than the note, so both the separating space and the note
  // are checked as a suffix in English and Arabic.
  EXPECT_EQ(dead.description.en.substr(dead.description.en.size() - kCapReason.en.size() - 1),
            " " + kCapReason.en);
  EXPECT_EQ(dead.description.ar.substr(dead.description.ar.size() - kCapReason.ar.size() - 1),
            " " + kCapReason.ar);
  EXPECT_EQ(evidenceValue(dead, "coverage"), "1 page visited · cap 1 · depth 0");

  auto orphans = findingOf(findings, "crawl-orphan-page");
  // With the orphan figure reset, the supplied orphan reason becomes the unavailable reason.
  EXPECT_EQ(unavailableReason(orphans), *counters.orphanReason);
  // The stop note belongs to decided findings only.
  EXPECT_EQ(orphans.description.en.find(kCapReason.en), std::string::npos);
  // Rules reading only the audited page are untouched by the stop.
  EXPECT_EQ(findingOf(findings, "crawl-no-internal-links").description.en.find(kCapReason.en),
            std::string::npos);
}

TEST(CrawlCounts, OrphanPages) {
  auto fixture = test::analysedContext(page("<a href=/a>a</a>"));
  auto counters = test::completedCounters();
  counters.orphanPages = 2;
  counters.orphanSamples = {"https://example.com/lonely", "https://example.com/forgotten"};
  fixture.crawl = performed(counters);
  auto issue = crawlRule(fixture, "crawl-orphan-page");
  EXPECT_EQ(issue.status, Status::Issue);
  EXPECT_EQ(evidenceValue(issue, "samples"),
            "https://example.com/lonely | https://example.com/forgotten");
  // After a complete crawl, nothing follows the description's final period.
  EXPECT_EQ(issue.description.en.back(), '.');  // no stop note after a complete crawl

  counters.orphanPages.reset();
  counters.orphanSamples.clear();
  counters.orphanReason =
      LocalizedText{"لم تصل خريطةُ موقعٍ فيها عناصر", "No sitemap with entries arrived"};
  fixture.crawl = performed(counters);
  EXPECT_EQ(unavailableReason(crawlRule(fixture, "crawl-orphan-page")).en,
            "No sitemap with entries arrived");

  // A crawl with neither a figure nor any reason is a fault of the input, named as such.
  counters.orphanReason.reset();
  fixture.crawl = performed(counters);
  EXPECT_EQ(unavailableReason(crawlRule(fixture, "crawl-orphan-page")).en,
            "Neither crawl facts nor a reason for their absence reached us — a fault in the input "
            "preparer, not in the site");
  // When the crawl stopped early, the stop note serves as the orphan rule's reason in place of the
  // missing reason.
  counters.stoppedEarly = kCapReason;
  fixture.crawl = performed(counters);
  EXPECT_EQ(unavailableReason(crawlRule(fixture, "crawl-orphan-page")), kCapReason);
  // Default-constructed crawl facts give the dead-link rule the same input-fault reason.
  fixture.crawl = engine::CrawlFacts{};
  EXPECT_NE(unavailableReason(crawlRule(fixture, "crawl-dead-internal-link"))
                .en.find("a fault in the input preparer"),
            std::string::npos);
}

// External links are never requested, so the rule stays unavailable at Low severity even after a
// performed crawl. When the crawl is skipped, the skip reason takes the place of the not-requested
// reason.
TEST(CrawlCounts, DeadExternalLinksAreNeverExamined) {
  auto fixture = test::analysedContext(page("<a href=https://other.org/>o</a>"));
  fixture.crawl = performed();
  auto after = crawlRule(fixture, "crawl-dead-external-link");
  EXPECT_EQ(unavailableReason(after), engine::externalLinksNotRequestedReason());
  EXPECT_EQ(after.severity, engine::Severity::Low);
  for (const auto& kind : test::skipKinds()) {
    fixture.crawl = test::skippedCrawl(kind);
    EXPECT_EQ(unavailableReason(crawlRule(fixture, "crawl-dead-external-link")), kind.reason)
        << kind.name;
  }
}

// ---- every kind of context -------------------------------------------------------------------

TEST(CrawlPillar, WithoutACrawlTheCountsCarryTheSkipReason) {
  for (const auto& kind : test::skipKinds()) {
    SCOPED_TRACE(kind.name);
    auto fixture = test::analysedContext(page("<a href=/a>a</a><p>Page not found</p>"));
    fixture.crawl = test::skippedCrawl(kind);
    auto findings = evaluateCrawl(fixture.context());
    for (const char* id :
         {"crawl-dead-internal-link", "crawl-dead-external-link", "crawl-orphan-page"}) {
      EXPECT_EQ(unavailableReason(findingOf(findings, id)), kind.reason) << id;
    }
    // The audited page's own rules still decide.
    EXPECT_EQ(findingOf(findings, "crawl-soft-404").status, Status::Issue);
    EXPECT_EQ(findingOf(findings, "crawl-redirect-chain-long").status, Status::Pass);
    EXPECT_EQ(findingOf(findings, "crawl-no-internal-links").status, Status::Pass);
  }
}

// Covers analysed, empty, 404, 500, no-response, every skip kind and a performed crawl. For each
// context, the pillar must not throw and must emit exactly the catalogue's ids and severities in
// catalogue order.
TEST(CrawlPillar, EmitsItsIdsInOrderOnEveryKindOfContext) {
  std::vector<RuleContext> fixtures{test::analysedContext(page("<a href=/a>a</a>")),
                                    test::analysedContext(page("")), test::notAnalysedContext(404),
                                    test::notAnalysedContext(500), test::noResponseContext()};
  for (const auto& kind : test::skipKinds()) {
    auto f = test::notAnalysedContext(500);
    f.crawl = test::skippedCrawl(kind);
    fixtures.push_back(f);
  }
  auto crawled = test::analysedContext(page("<a href=/a>a</a>"));
  crawled.crawl = performed();
  fixtures.push_back(crawled);
  const auto catalogue = engine::ruleCatalogue("crawl");
  for (const auto& fixture : fixtures) {
    std::vector<engine::Finding> findings;
    ASSERT_NO_THROW(findings = evaluateCrawl(fixture.context()));
    ASSERT_EQ(findings.size(), catalogue.size());
    for (std::size_t i = 0; i < findings.size(); ++i) {
      EXPECT_EQ(findings[i].ruleId, catalogue[i].id);
      EXPECT_EQ(findings[i].severity, catalogue[i].severity);
      EXPECT_EQ(findings[i].pillar, "crawl");
      // Only the first finding carries a standard reference; it and the sixth finding carry
      // different authority notes in their descriptions.
      EXPECT_EQ(findings[i].standardRef.has_value(), i == 0);
    }
    EXPECT_TRUE(findings[0].description.en.find(
                    ". Authority: a criterion published by Google, with the link in the reference "
                    "field — not our own judgement.") != std::string::npos);
    EXPECT_TRUE(findings[5].description.en.find(
                    ". Authority: Tarnix's own disclosed policy — no external standard is behind "
                    "this figure.") != std::string::npos);
  }
}

}  // namespace
}  // namespace qaymora::rules
