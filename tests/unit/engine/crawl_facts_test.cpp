/*
 * Checks the three ways to build CrawlFacts: no crawl at all, a session that was opened but
 * skipped, and a crawl that ran. Each carries the fields that fit its case.
 */
#include "engine/crawl_facts.hpp"

#include <gtest/gtest.h>

namespace qaymora::engine {
namespace {

// Session facts with distinct values, so each field copied into the crawl facts can be recognised.
records::SessionFacts session() {
  records::SessionFacts s;
  s.runId = "s-1-0";
  s.requestsSent = 4;
  s.minIntervalMs = 2000;
  s.robots.found = true;
  s.robots.allowsRoot = false;
  s.sitemap.answered = true;
  s.sitemap.status = 404;
  s.securityTxt.contactLines = {"mailto:a@example.com"};
  return s;
}

TEST(CrawlFacts, ThreeWaysToBuild) {
  CrawlFacts none = crawlNotPerformed();
  EXPECT_FALSE(none.attempted);
  EXPECT_EQ(none.skipReason->en, "No crawl was performed in this run");
  // No crawl means every count and flag is empty or false. Reasons still explain the missing
  // orphan and external-link figures.
  EXPECT_FALSE(none.requestsSent || none.pagesVisited || none.robotsTxtFound || none.orphanPages);
  EXPECT_TRUE(none.orphanReason);
  EXPECT_FALSE(none.deadExternal);
  EXPECT_TRUE(none.externalLinksReason.complete());

  CrawlFacts skipped = crawlSessionSkip(session(), LocalizedText{"سبب", "reason"});
  EXPECT_FALSE(skipped.attempted);
  EXPECT_EQ(skipped.skipReason->en, "reason");
  EXPECT_EQ(skipped.requestsSent, 4);
  EXPECT_EQ(skipped.minIntervalMs, 2000);
  EXPECT_EQ(skipped.robotsTxtAllowsCrawl, false);
  EXPECT_EQ(skipped.sitemapStatus, 404);
  EXPECT_EQ(skipped.securityTxtContacts.size(), 1u);
  EXPECT_FALSE(skipped.pagesVisited);

  CrawlCounters counters;
  counters.pagesVisited = 3;
  counters.maxPages = 50;
  counters.requestsSent = 9;
  counters.orphanPages = 0;
  // A performed crawl takes its counts from the counters, not the session: requestsSent is 9, not
  // the session's 4. A known orphan count leaves orphanReason empty.
  CrawlFacts ran = crawlPerformed(session(), counters);
  EXPECT_TRUE(ran.attempted);
  EXPECT_FALSE(ran.skipReason);
  EXPECT_EQ(ran.pagesVisited, 3);
  EXPECT_EQ(ran.requestsSent, 9);
  EXPECT_EQ(ran.orphanPages, 0);
  EXPECT_FALSE(ran.orphanReason);
  EXPECT_EQ(ran.robotsTxtFound, true);
}

}  // namespace
}  // namespace qaymora::engine
