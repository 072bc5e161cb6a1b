/*
 * Turns what a crawl did, or why it did not run, into one CrawlFacts value. The three builders
 * stack on each other: crawlNotPerformed sets the reasons on empty facts, crawlSessionSkip adds
 * what the session itself observed, and crawlPerformed adds the driver's counters. As a result, a
 * field set by an earlier layer survives unless a later layer overwrites it.
 */
#include "engine/crawl_facts.hpp"

namespace qaymora::engine {

LocalizedText defaultNoCrawlReason() {
  return {"لم يُنفَّذ زحف في هذا التشغيل", "No crawl was performed in this run"};
}

LocalizedText noCrawlOrphanReason() {
  return {"لم يُنفَّذ زحف، فلم يُرصد أي رابط يُقارن بما أعلنته خريطة الموقع",
          "No crawl was performed, so no link was observed to compare against what the sitemap "
          "declared"};
}

LocalizedText externalLinksNotRequestedReason() {
  return {
      "لم تُطلب الروابط الخارجية إطلاقاً: فحصها يحتاج احترام robots.txt الخاصّ بكل مضيفٍ آخر "
      "(جلبُ ملفّه وتخزينه وسقفٌ لعدد المضيفين) وهو ما لم يُبنَ بعد، وطلبُ رابط على خادم غيرنا "
      "بلا استئذان تجاوز — فالحكم «لم نفحص» لا «سليم» ولا «ميت»",
      "External links were never requested: checking them requires honouring each other host's "
      "own robots.txt (fetching, storing and capping the number of hosts), which is not built "
      "yet, and requesting a link on somebody else's server without permission is trespass — so "
      "the verdict is \"not examined\", neither \"sound\" nor \"dead\""};
}

// Starts from a default CrawlFacts, so every optional figure is null and every list empty; a given
// reason is moved in, otherwise the default one is used. The orphan and external-link reasons are
// set whichever reason applies.
CrawlFacts crawlNotPerformed(std::optional<LocalizedText> reason) {
  CrawlFacts f;
  f.attempted = false;
  f.skipReason = reason ? std::move(*reason) : defaultNoCrawlReason();
  f.orphanReason = noCrawlOrphanReason();
  f.externalLinksReason = externalLinksNotRequestedReason();
  return f;
}

// Because it builds on crawlNotPerformed, attempted stays false and the skip reason is kept, while
// the request count, pacing interval and the robots.txt, sitemap and security.txt observations
// come from the session.
CrawlFacts crawlSessionSkip(const records::SessionFacts& session, LocalizedText reason) {
  CrawlFacts f = crawlNotPerformed(std::move(reason));
  f.requestsSent = session.requestsSent;
  f.minIntervalMs = session.minIntervalMs;
  f.robotsTxtFound = session.robots.found;
  f.robotsTxtAllowsCrawl = session.robots.allowsRoot;
  f.sitemapFound = session.sitemap.found;
  f.sitemapAnswered = session.sitemap.answered;
  f.sitemapStatus = session.sitemap.status;
  f.sitemapUrl = session.sitemap.url;
  f.securityTxtFound = session.securityTxt.found;
  f.securityTxtAnswered = session.securityTxt.answered;
  f.securityTxtStatus = session.securityTxt.status;
  f.securityTxtPath = session.securityTxt.path;
  f.securityTxtContacts = session.securityTxt.contactLines;
  return f;
}

// Built on crawlSessionSkip with the default reason, which is cleared at once, so the session's
// robots, sitemap and security.txt fields carry over. requestsSent is then replaced by the
// driver's own count, and orphanReason by the counters' value even when that is null.
// externalLinksReason keeps its value and deadExternal stays null.
CrawlFacts crawlPerformed(const records::SessionFacts& session, const CrawlCounters& c) {
  CrawlFacts f = crawlSessionSkip(session, defaultNoCrawlReason());
  f.attempted = true;
  f.skipReason.reset();
  f.stoppedEarly = c.stoppedEarly;
  f.pagesVisited = c.pagesVisited;
  f.maxPages = c.maxPages;
  f.depthReached = c.depthReached;
  f.linksChecked = c.linksChecked;
  f.requestsSent = c.requestsSent;
  f.deadInternal = c.deadInternal;
  f.deadLinkSamples = c.deadLinkSamples;
  f.deadLinkSources = c.deadLinkSources;
  f.errorInternal = c.errorInternal;
  f.errorLinkSamples = c.errorLinkSamples;
  f.soft404Pages = c.soft404Pages;
  f.redirectChains = c.redirectChains;
  f.redirectChainSamples = c.redirectChainSamples;
  f.orphanPages = c.orphanPages;
  f.orphanReason = c.orphanReason;
  f.orphanSamples = c.orphanSamples;
  return f;
}

}  // namespace qaymora::engine
