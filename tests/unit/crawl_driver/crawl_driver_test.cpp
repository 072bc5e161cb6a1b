/*
 * Runs engine::crawl against a FakeSite that answers from per-URL replies and records every batch
 * it is sent, then checks the CrawlFacts and progress events that come back. Each test builds a
 * Harness, sets replies and options, and may install a site script that changes a batch result or
 * raises the cancel flag while that batch is in flight; then it crawls from a CrawlSeed with
 * SessionFacts. Expected stop reasons are rebuilt here from LocalizedText templates through fill,
 * with count agreement written out by hand in both languages, so the driver's texts are compared
 * whole. Later tests cover the transport error type, progress JSON, ProgressCoalescer timing with
 * an injected clock, and the default options.
 */
#include "engine/crawl_driver.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "fake_site.hpp"

namespace qaymora::engine {
namespace {

using testing::FakeSite;
using testing::kRoot;
using testing::page;
using testing::Reply;
using Texts = std::vector<std::string>;

// ---- the reason texts, as people read them ({…} filled in by `fill`) ----------------------

const LocalizedText kCancelled{
    "ألغى المستخدم التشغيل بعد زيارة {n} — فالأرقام عمّا زُحف فعلاً لا عن الموقع كله",
    "The user cancelled the run after {n} — the figures cover what was "
    "actually crawled, not the whole site"};
// Fixed singular text with no {n} to fill. The tests expect it whenever only the seed page was
// visited: a cancellation before any batch, or one that arrives during a HEAD-only link check.
const LocalizedText kCancelledOne{
    "ألغى المستخدم التشغيل بعد زيارة صفحة واحدة — فالأرقام عمّا زُحف فعلاً لا عن الموقع كله",
    "The user cancelled the run after 1 page was visited — the figures cover what was actually "
    "crawled, not the whole site"};
// capReason fills {cap} and {remaining} with phrases whose wording agrees with their numbers.
const LocalizedText kCap{
    "بلغ الزحف سقفه المعلَن ({cap}) فتوقّف، {remaining} — فما "
    "لم يُفحص لا يُعدّ ميتاً ولا سليماً، والصفحات اليتيمة لا تُحسب أصلاً لأن صفحاتٍ لم تُقرأ قد "
    "تشير إليها",
    "The crawl reached its disclosed cap ({cap}) and stopped, leaving {remaining} "
    "unrequested — what was not examined is counted neither dead nor sound, and orphan "
    "pages are not computed at all because unread pages may link to them"};
// {MODE} takes the upper-case GET or HEAD. {reason} takes the text of a CrawlTransportError, or a
// plain exception's message placed in both languages.
const LocalizedText kBatchFailure{
    "تعذّر إتمام الزحف: طلب الدفعة بأسلوب {MODE} فشل في أداتنا لا في الموقع — {reason}",
    "The crawl could not complete: the {MODE} batch request failed in our own tooling, not in "
    "the site — {reason}"};
// {cause} comes from the CircuitReason cases in BreakerInTheFirstGetBatch, including the one where
// no reason was kept.
const LocalizedText kBreaker{
    "فتح القاطع فتوقّفنا: {cause}. ولم يُرسل أي طلب بعده، فالأرقام عمّا سبق الفتح",
    "The circuit breaker opened and we stopped: {cause}. No request was sent after it, so the "
    "figures cover what preceded the opening"};
// The orphan reason whenever the crawl stopped early. This covers a cap, a cancellation, an open
// breaker, a batch failure and a root with no host key.
const LocalizedText kNotExhausted{
    "الزحف لم يستنفد ما يصل إليه من نقطة البدء (سقفٌ أو إلغاء أو قاطع)، وصفحاتٌ لم تُقرأ قد تحمل "
    "روابط — وعدُّ اليتيمات عندها اتّهامٌ بصفحاتٍ لم نرَ من يشير إليها",
    "The crawl did not exhaust what is reachable from the start (a cap, a cancellation or an "
    "open breaker), and unread pages may carry links — counting orphans there would accuse pages "
    "whose referrers we never saw"};
// Chosen over kSitemapNotAnswered when both apply, as the "truncated and unanswered" case shows.
const LocalizedText kSitemapTruncated{
    "خريطة الموقع بلغت سقف الحجم فاقتُطع متنها، وعدٌّ من ملفٍّ قرأنا أوله يُبلّغ يتيماتٍ قد تكون "
    "مرتبطة من عناصر لم تصلنا",
    "The sitemap hit the size cap and its body was truncated, and counting from a file whose "
    "beginning we read would report orphans that may be linked from entries we never received"};
// The orphan reason when the sitemap was not answered and not truncated, even if entries are
// present.
const LocalizedText kSitemapNotAnswered{
    "طلبنا خريطة الموقع فلم يصلنا عنها جوابٌ يُستنتج منه النشر — منعٌ في robots.txt أو رفض نقل "
    "أو إلغاء أو عطل خادم أو متنٌ بلغ السقف. فلا قائمة معلنة وصلتنا لنقارنها بما رُصد، وغيابُها "
    "هنا غيابُ أداتنا لا غيابُ الموقع",
    "We asked for the sitemap and received no answer from which publication could be inferred — "
    "forbidden by robots.txt, transport refusal, cancellation, a server error, or a body that "
    "hit the cap. So no declared list reached us to compare against what was observed, and that "
    "absence is our tool’s, not the site’s"};
// The orphan reason for an answered sitemap with no entries; session() with no arguments produces
// this case.
const LocalizedText kSitemapWithoutEntries{
    "لم تصل خريطةُ موقعٍ فيها عناصر: لا إعلان في robots.txt ولا /sitemap.xml أجاب بخريطة، أو "
    "أجاب بملفٍّ بلا عنصر <loc> واحد — فلا شيء أُعلن لنقارنه",
    "No sitemap with entries arrived: neither the declaration in robots.txt nor /sitemap.xml "
    "answered with a sitemap, or it answered with a file carrying no <loc> entry — so nothing "
    "was declared to compare against"};
// {root} is filled with the raw root string, identical in both languages.
const LocalizedText kNoHostKey{
    "جذر الجلسة «{root}» بلا مفتاح مضيف مشتقّ، فلا نعرف أيّ الروابط داخلية — والزحف بلا هذا "
    "الحدّ قد يخرج إلى خادم غيرنا",
    "The session root \"{root}\" yields no derived host key, so we cannot tell which links are "
    "internal — and crawling without that boundary could leave for somebody else's server"};

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The next search starts after the inserted text, so a replacement that contains the pattern is
  // not expanded again. For example, replacing "{n}" with "{n}{n}" in "a{n}" gives "a{n}{n}" and
  // stops.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Each name is wrapped in braces and replaced everywhere. The Arabic value goes into the Arabic
// text and the English value into the English text. Values apply in list order, and placeholders
// with no value are left as they are.
LocalizedText fill(LocalizedText text,
                   const std::vector<std::pair<std::string, LocalizedText>>& values) {
  for (const auto& [name, value] : values) {
    text.ar = replaceAll(text.ar, "{" + name + "}", value.ar);
    text.en = replaceAll(text.en, "{" + name + "}", value.en);
  }
  return text;
}

// For text that has no translation, such as a URL, a mode name or a plain exception message, so
// both languages match.
LocalizedText same(const std::string& text) {
  return {text, text};
}

// Arabic counts agree with their number: 1, 2, 3–10, 11–99 and the rest (hundreds) each take
// their own form, written out here apart from the core's plural rules.
std::string arabicForm(std::int64_t n, const std::vector<std::string>& forms) {
  // The checks against 0, 1 and 2 use n itself, while the ranges use only the last two digits. So
  // 100, 101 and 102 all fall through to forms[5], 103 gives tail 3 and forms[3], and 114 gives
  // tail 14 and forms[4]. A negative n has a negative tail and also gets forms[5].
  const std::int64_t tail = n % 100;
  if (n == 0) return forms[0];
  if (n == 1) return forms[1];
  if (n == 2) return forms[2];
  if (tail >= 3 && tail <= 10) return forms[3];
  if (tail >= 11) return forms[4];
  return forms[5];
}

// Forms without {n}, such as the singular and dual ones, come back unchanged.
std::string withNumber(std::string text, std::int64_t n) {
  return replaceAll(std::move(text), "{n}", std::to_string(n));
}

// English uses the singular only at exactly 1. For example, capReason(1, 3) reads "(1 page)" and
// "leaving 3 internal links unrequested". With 0 remaining, the Arabic side picks forms[0], a
// phrase that carries no number.
LocalizedText capReason(std::int64_t cap, std::int64_t remaining) {
  const std::string c = std::to_string(cap), r = std::to_string(remaining);
  const std::string pagesAr = withNumber(
      arabicForm(cap, {"{n} صفحة", "صفحة واحدة", "صفحتان", "{n} صفحات", "{n} صفحة", "{n} صفحة"}),
      cap);
  const std::string leftAr = withNumber(
      arabicForm(remaining, {"ولم يبقَ رابط داخلي إلا طُلب", "وبقي رابط داخلي واحد لم يُطلب",
                             "وبقي رابطان داخليان لم يُطلبا", "وبقيت {n} روابط داخلية لم تُطلب",
                             "وبقي {n} رابطاً داخلياً لم يُطلب", "وبقي {n} رابط داخلي لم يُطلب"}),
      remaining);
  return fill(
      kCap, {{"cap", {pagesAr, c + (cap == 1 ? " page" : " pages")}},
             {"remaining", {leftAr, r + (remaining == 1 ? " internal link" : " internal links")}}});
}

// Its Arabic form list differs from capReason's at the dual. The driver itself uses kCancelledOne
// for a single page, so cancelledReason(1) is checked here only for its Arabic fragment.
LocalizedText cancelledReason(std::int64_t pages) {
  const std::string p = std::to_string(pages);
  return fill(kCancelled, {{"n",
                            {withNumber(arabicForm(pages, {"{n} صفحة", "صفحة واحدة", "صفحتين",
                                                           "{n} صفحات", "{n} صفحة", "{n} صفحة"}),
                                        pages),
                             p + (pages == 1 ? " page was visited" : " pages were visited")}}});
}

// ---- fixtures ------------------------------------------------------------------------------

records::SessionFacts session(Texts locUrls = {}) {
  // requestsSent starts at 3, and the crawl adds one per URL it sends, so a run that HEAD-checks k
  // links reports 3 + k. The sitemap is always answered with status 200 but counts as found only
  // when entries are passed.
  records::SessionFacts s;
  s.runId = "s-1700000000000-0";
  s.requestedUrl = kRoot;
  s.rootUrl = kRoot;
  s.requestsSent = 3;
  s.minIntervalMs = 250;
  s.robots.found = true;
  s.robots.allowsRoot = true;
  s.sitemap.found = !locUrls.empty();
  s.sitemap.answered = true;
  s.sitemap.status = 200;
  s.sitemap.url = "https://example.com/sitemap.xml";
  s.sitemap.locUrls = std::move(locUrls);
  s.securityTxt.answered = true;
  s.securityTxt.status = 404;
  return s;
}

// The hrefs are used as given. The identity test shows that a relative one such as "/relative" is
// never fetched from the seed.
CrawlSeed seed(Texts hrefs, std::string url = kRoot) {
  CrawlSeed s;
  s.url = std::move(url);
  s.internalHrefs = std::move(hrefs);
  return s;
}

// The callbacks capture this, so they always report to the Harness they were built in, and tests
// keep each Harness where it was made. events collects every progress report in order. Site
// scripts set cancelFlag during a batch, and isCancelled reads it.
struct Harness {
  FakeSite site;
  CrawlOptions options;
  std::vector<CrawlProgress> events;
  bool cancelFlag = false;

  Harness() {
    options.currentYear = 2026;
    options.onProgress = [this](const CrawlProgress& p) { events.push_back(p); };
    options.isCancelled = [this] { return cancelFlag; };
  }

  // By default the crawl runs against session() with no sitemap entries.
  CrawlFacts crawl(const CrawlSeed& s, const records::SessionFacts& facts = session()) {
    return engine::crawl(site, facts, s, options);
  }
};

std::string url(const std::string& path) {
  return "https://example.com" + path;
}

// For example, numberedUrls(3) gives /p0, /p1 and /p2 on example.com, in that order.
Texts numberedUrls(int count, const std::string& prefix = "/p") {
  Texts out;
  for (int i = 0; i < count; ++i)
    out.push_back(url(prefix + std::to_string(i)));
  return out;
}

// Checks each count first in the helper texts, then as the driver actually writes it, both for a
// cap that leaves n links and for a cancellation after n pages.
TEST(CrawlDriverTexts, CountsAgreeWithTheirNumberInBothLanguages) {
  struct Case {
    std::int64_t n;
    const char* pagesAr;
    const char* linksAr;
  };
  const Case cases[] = {
      {1, "بعد زيارة صفحة واحدة", "وبقي رابط داخلي واحد لم يُطلب"},
      {2, "بعد زيارة صفحتين", "وبقي رابطان داخليان لم يُطلبا"},
      {3, "بعد زيارة 3 صفحات", "وبقيت 3 روابط داخلية لم تُطلب"},
      {10, "بعد زيارة 10 صفحات", "وبقيت 10 روابط داخلية لم تُطلب"},
      {14, "بعد زيارة 14 صفحة", "وبقي 14 رابطاً داخلياً لم يُطلب"},
      {100, "بعد زيارة 100 صفحة", "وبقي 100 رابط داخلي لم يُطلب"},
      {103, "بعد زيارة 103 صفحات", "وبقيت 103 روابط داخلية لم تُطلب"},
  };
  for (const Case& c : cases) {
    Harness run;
    run.options.maxPages = 1;
    // A cancelled run after c.n pages, and a cap leaving c.n links.
    EXPECT_NE(cancelledReason(c.n).ar.find(c.pagesAr), std::string::npos) << c.n;
    EXPECT_NE(capReason(1, c.n).ar.find(c.linksAr), std::string::npos) << c.n;
    // With cap 1 the seed fills the cap, and one HEAD batch checks 200 links. So n + 200 links
    // leave exactly n unrequested; for n = 14, 214 links leave 14.
    const CrawlFacts f = run.crawl(seed(numberedUrls(static_cast<int>(c.n) + 200)));
    EXPECT_EQ(f.stoppedEarly, capReason(1, c.n)) << c.n;
    EXPECT_NE(f.stoppedEarly->ar.find(c.linksAr), std::string::npos) << f.stoppedEarly->ar;
    // A count of 1 would mean no links at all, and that run reads as kCancelledOne, which has its
    // own test.
    if (c.n < 2) continue;
    Harness cancelled;
    // A cap of n + 5 stays out of reach, so only the cancellation can stop this run.
    cancelled.options.maxPages = c.n + 5;
    // The seed plus n - 1 linked pages gives n pages visited; for n = 3 that is two links and
    // three pages.
    const Texts links = numberedUrls(static_cast<int>(c.n) - 1);
    for (const std::string& link : links)
      cancelled.site.replies[link] = Reply{200, page({})};
    // The flag rises while the first GET batch is in flight. That batch still finishes, and the
    // crawl stops at the next turn.
    cancelled.site.script = [&](std::size_t, records::BatchResult&) {
      cancelled.cancelFlag = true;
    };
    cancelled.site.replies[url("/more")] = Reply{200, page({})};
    // links[0] points to /more, so a page is still queued when the flag is read, and /more is
    // never fetched.
    cancelled.site.replies[links[0]] = Reply{200, page({"/more"})};
    const CrawlFacts g = cancelled.crawl(seed(links));
    EXPECT_EQ(g.pagesVisited, c.n);
    ASSERT_TRUE(g.stoppedEarly);
    EXPECT_NE(g.stoppedEarly->ar.find(c.pagesAr), std::string::npos) << g.stoppedEarly->ar;
  }
}

// ---- page cap and batches ------------------------------------------------------------------

TEST(CrawlDriverCap, CapOneChecksUpTo200LinksInOneHeadBatch) {
  struct Case {
    int links;
    std::size_t checked;
    std::int64_t remaining;
  };
  // Each case lists links, links checked and links left. For example, 250 links give 200 checked
  // and 50 left, because a HEAD batch holds at most 200 URLs.
  for (const Case& c : {Case{3, 3, 0}, Case{200, 200, 0}, Case{201, 200, 1}, Case{250, 200, 50}}) {
    SCOPED_TRACE(c.links);
    Harness run;
    run.options.maxPages = 1;
    const Texts links = numberedUrls(c.links);
    for (const std::string& link : links)
      run.site.replies[link] = Reply{200, page({"/deeper"})};
    const CrawlFacts f = run.crawl(seed(links));

    // The seed alone fills the cap of 1, so no GET batch is sent and the links are only
    // HEAD-checked. Their bodies, which link to /deeper, are never read, and the depth stays at 0.
    ASSERT_EQ(run.site.batches.size(), 1u);
    EXPECT_EQ(run.site.batches[0].mode, BatchMode::Head);
    EXPECT_EQ(run.site.batches[0].urls, Texts(links.begin(), links.begin() + c.checked));
    EXPECT_TRUE(f.attempted);
    EXPECT_EQ(f.maxPages, 1);
    EXPECT_EQ(f.pagesVisited, 1);
    EXPECT_EQ(f.depthReached, 0);
    EXPECT_EQ(f.linksChecked, static_cast<std::int64_t>(c.checked));
    EXPECT_EQ(f.requestsSent, 3 + static_cast<std::int64_t>(c.checked));
    EXPECT_EQ(f.stoppedEarly, capReason(1, c.remaining));
    EXPECT_FALSE(f.orphanPages);
    EXPECT_EQ(f.orphanReason, kNotExhausted);
    ASSERT_EQ(run.events.size(), 1u);
    // One "links" event carries the final state, with the last checked URL as currentUrl and the
    // unchecked links as queued.
    EXPECT_EQ(run.events[0],
              (CrawlProgress{"links", 1, 1, c.remaining, static_cast<std::int64_t>(c.checked),
                             3 + static_cast<std::int64_t>(c.checked), links[c.checked - 1]}));
  }
}

TEST(CrawlDriverCap, CapBelowOneCountsAsOne) {
  // Caps of 0 and -5 are treated as 1. The one link /a is then HEAD-checked, and the cap reason is
  // still given with 0 left.
  for (std::int64_t cap : {0, -5}) {
    Harness run;
    run.options.maxPages = cap;
    const CrawlFacts f = run.crawl(seed({url("/a")}));
    EXPECT_EQ(f.maxPages, 1);
    EXPECT_TRUE(run.site.requested(BatchMode::Get).empty());
    EXPECT_EQ(f.stoppedEarly, capReason(1, 0));
  }
}

// With a cap of 250 and 300 links, the first GET batch takes 200, giving 201 pages with the seed.
// The second batch takes only 49 to reach 250. The last 51 links are then HEAD-checked, making 300
// checked and 303 requests.
TEST(CrawlDriverCap, PageBatchesHold200UrlsAndStopAtTheCap) {
  Harness run;
  run.options.maxPages = 250;
  const Texts links = numberedUrls(300);
  for (const std::string& link : links)
    run.site.replies[link] = Reply{200, page({}, "hello")};
  const CrawlFacts f = run.crawl(seed(links));

  ASSERT_EQ(run.site.batches.size(), 3u);
  EXPECT_EQ(run.site.batches[0].urls, Texts(links.begin(), links.begin() + 200));
  EXPECT_EQ(run.site.batches[1].urls, Texts(links.begin() + 200, links.begin() + 249));
  EXPECT_EQ(run.site.batches[2].mode, BatchMode::Head);
  EXPECT_EQ(run.site.batches[2].urls, Texts(links.begin() + 249, links.end()));
  EXPECT_EQ(f.pagesVisited, 250);
  EXPECT_EQ(f.linksChecked, 300);
  EXPECT_EQ(f.depthReached, 1);
  EXPECT_EQ(f.stoppedEarly, capReason(250, 0));
  // After each GET batch, queued is the number of links not yet requested: 300 - 200 = 100, then
  // 51. The "links" event ends at 0 queued.
  const std::vector<CrawlProgress> expected = {
      {"pages", 201, 250, 100, 200, 203, links[199]},
      {"pages", 250, 250, 51, 249, 252, links[248]},
      {"links", 250, 250, 0, 300, 303, links[299]},
  };
  EXPECT_EQ(run.events, expected);
}

// ---- a site smaller than the cap, and its orphans ------------------------------------------

TEST(CrawlDriverSite, ClosedSiteEndsNaturallyWithOrphansFromTheSitemap) {
  Harness run;
  run.site.replies[url("/a")] = Reply{200, page({"/b", "/"})};
  run.site.replies[url("/b")] = Reply{200, page({"/a", "https://www.example.com/c/"})};
  run.site.replies["https://www.example.com/c/"] = Reply{200, page({}, "the end")};
  // URL keys ignore scheme, www, a trailing slash, fragments and surrounding spaces, but keep the
  // query. So the twelve entries reduce to the root, two linked pages and six orphans.
  const Texts locs = {
      "https://example.com/",                // the audited page
      "https://example.com/#top",            // the audited page again
      "http://www.example.com/a/",           // linked as /a
      "https://example.com/c",               // linked as www…/c/
      "  https://example.com/old  ",         // orphan, sampled trimmed
      "https://example.com/old/",            // the same page again: one orphan
      "https://example.com/archive?page=2",  // orphan: the query makes it another page
      "https://example.com/b?x=1",           // orphan
      "mailto:team@example.com",             // no URL key: not counted
      "https://example.com/o1",              // orphan
      "https://example.com/o2",              // orphan, beyond the five samples
      "https://example.com/o3",              // orphan, beyond the five samples
  };
  const CrawlFacts f = run.crawl(seed({url("/a")}), session(locs));

  // Each page is found on the previous one, so each GET batch holds a single URL. The www spelling
  // of /c/ is fetched as written.
  EXPECT_EQ(run.site.requested(BatchMode::Get),
            (Texts{url("/a"), url("/b"), "https://www.example.com/c/"}));
  EXPECT_TRUE(run.site.requested(BatchMode::Head).empty());
  EXPECT_FALSE(f.stoppedEarly);
  EXPECT_EQ(f.pagesVisited, 4);
  // The chain goes root at depth 0, /a at 1, /b at 2 and www…/c/ at 3.
  EXPECT_EQ(f.depthReached, 3);
  EXPECT_EQ(f.linksChecked, 3);
  EXPECT_EQ(f.deadInternal, 0);
  EXPECT_EQ(f.errorInternal, 0);
  EXPECT_EQ(f.orphanPages, 6);
  EXPECT_FALSE(f.orphanReason);
  // Only the first five orphans are sampled, trimmed and in their first spelling: /old rather than
  // /old/.
  EXPECT_EQ(f.orphanSamples, (Texts{"https://example.com/old", "https://example.com/archive?page=2",
                                    "https://example.com/b?x=1", "https://example.com/o1",
                                    "https://example.com/o2"}));
  // A closed site still ends with a "links" event that repeats the last page state, even though no
  // HEAD batch was sent. maxPages shows the default of 50.
  const std::vector<CrawlProgress> expected = {
      {"pages", 2, 50, 1, 1, 4, url("/a")},
      {"pages", 3, 50, 1, 2, 5, url("/b")},
      {"pages", 4, 50, 0, 3, 6, "https://www.example.com/c/"},
      {"links", 4, 50, 0, 3, 6, "https://www.example.com/c/"},
  };
  EXPECT_EQ(run.events, expected);
  // The session's own facts come through.
  EXPECT_EQ(f.minIntervalMs, 250);
  EXPECT_EQ(f.robotsTxtAllowsCrawl, true);
  EXPECT_EQ(f.sitemapUrl, "https://example.com/sitemap.xml");
  EXPECT_EQ(f.securityTxtStatus, 404);
  EXPECT_FALSE(f.deadExternal);
}

TEST(CrawlDriverSite, OrphansNeedACompleteSitemapWithEntries) {
  struct Case {
    const char* name;
    bool truncated;
    bool answered;
    Texts locs;
    LocalizedText reason;
  };
  // The reasons are checked in this order: truncation first, then a missing answer, then a missing
  // entry. The sitemap's found flag follows whether entries were passed.
  const std::vector<Case> cases = {
      {"truncated", true, true, {url("/x")}, kSitemapTruncated},
      {"truncated and unanswered", true, false, {}, kSitemapTruncated},
      {"not answered", false, false, {url("/x")}, kSitemapNotAnswered},
      {"no entries", false, true, {}, kSitemapWithoutEntries},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness run;
    records::SessionFacts s = session(c.locs);
    s.sitemap.truncated = c.truncated;
    s.sitemap.answered = c.answered;
    // An empty seed sends no request and does not stop early, so only the sitemap decides the
    // orphan outcome.
    const CrawlFacts f = run.crawl(seed({}), s);
    EXPECT_TRUE(run.site.batches.empty());
    EXPECT_FALSE(f.stoppedEarly);
    EXPECT_FALSE(f.orphanPages);
    EXPECT_EQ(f.orphanReason, c.reason);
    EXPECT_TRUE(f.orphanSamples.empty());
  }
}

// When every entry is linked, orphanPages is 0 rather than empty, and no reason is given.
TEST(CrawlDriverSite, EverySitemapEntryLinkedMeansNoOrphans) {
  Harness run;
  run.site.replies[url("/a")] = Reply{200, page({"/b"})};
  run.site.replies[url("/b")] = Reply{200, page({})};
  const CrawlFacts f = run.crawl(seed({url("/a")}), session({url("/"), url("/a"), url("/b")}));
  EXPECT_EQ(f.orphanPages, 0);
  EXPECT_FALSE(f.orphanReason);
  EXPECT_TRUE(f.orphanSamples.empty());
}

// ---- identity and the site boundary --------------------------------------------------------

TEST(CrawlDriverIdentity, OnePagePerUrlKeyAndOnlyInternalLinks) {
  struct Case {
    const char* name;
    Texts hrefs;
    Texts fetched;
  };
  // Each case pairs the hrefs given with the ones expected to be fetched, first spelling first.
  // Only www is folded into the host. Other subdomains, other schemes and hosts, and hrefs with no
  // key are all left out.
  const std::vector<Case> cases = {
      {"scheme, www and trailing slash",
       {"https://example.com/a/", "http://www.example.com/a", "https://example.com/a//"},
       {"https://example.com/a/"}},
      {"the query makes another page",
       {"https://example.com/a", "https://example.com/a?x=1", "https://example.com/a?x=1#f"},
       {"https://example.com/a", "https://example.com/a?x=1"}},
      {"the audited page itself", {"http://www.example.com/", "https://example.com/#top"}, {}},
      {"the port is part of the key",
       {"https://example.com:8443/a", "https://example.com/a"},
       {"https://example.com:8443/a", "https://example.com/a"}},
      {"other hosts and links without a key",
       {"https://other.example/a", "https://sub.example.com/a", "mailto:a@example.com",
        "ftp://example.com/a", "/relative"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness run;
    for (const std::string& href : c.hrefs)
      run.site.replies[href] = Reply{200, page({})};
    const CrawlFacts f = run.crawl(seed(c.hrefs));
    EXPECT_EQ(run.site.requested(BatchMode::Get), c.fetched);
    // The root seed always counts as the first page, so the pages equal one plus the fetched URLs.
    EXPECT_EQ(f.pagesVisited, 1 + static_cast<std::int64_t>(c.fetched.size()));
  }
}

// Links in a page body are resolved against that page, so "b" on /a becomes /b, and they are then
// deduplicated by key against pages already seen.
TEST(CrawlDriverIdentity, LinksFoundOnVisitedPagesAreResolvedAndDeduplicated) {
  Harness run;
  // /a links back to the seed, to itself and to /b twice in different spellings.
  run.site.replies[url("/a")] =
      Reply{200, page({"/", "/a/", "b", "http://www.example.com/b/#x", "https://evil.example/"})};
  run.site.replies[url("/b")] = Reply{200, page({})};
  const CrawlFacts f = run.crawl(seed({url("/a")}));
  EXPECT_EQ(run.site.requested(BatchMode::Get), (Texts{url("/a"), url("/b")}));
  EXPECT_EQ(f.pagesVisited, 3);
  EXPECT_EQ(f.depthReached, 2);
}

TEST(CrawlDriverIdentity, RootWithoutHostKeyStopsBeforeAnyRequest) {
  // For each root, no host key can be derived. The crawl then sends nothing and emits no event,
  // but still reports an attempt with the default cap and a reason naming the root as given.
  for (const std::string root : {"", "not a url", "file:///etc/hosts"}) {
    SCOPED_TRACE(root);
    Harness run;
    records::SessionFacts s = session({url("/x")});
    s.rootUrl = root;
    const CrawlFacts f = run.crawl(seed({url("/a"), url("/b")}), s);
    EXPECT_TRUE(run.site.batches.empty());
    EXPECT_TRUE(run.events.empty());
    EXPECT_TRUE(f.attempted);
    EXPECT_EQ(f.pagesVisited, 0);
    EXPECT_EQ(f.maxPages, 50);
    EXPECT_EQ(f.linksChecked, 0);
    EXPECT_EQ(f.stoppedEarly, fill(kNoHostKey, {{"root", same(root)}}));
    EXPECT_FALSE(f.orphanPages);
    EXPECT_EQ(f.orphanReason, kNotExhausted);
  }
}

// ---- recording answers ---------------------------------------------------------------------

TEST(CrawlDriverRecording, DeadErrorBodilessAndUnansweredLinks) {
  Harness run;
  run.site.replies[url("/gone")] = Reply{410, page({"/secret"})};
  run.site.replies[url("/busy")] = Reply{503, page({"/secret"}, "try later")};
  run.site.replies[url("/ok")] = Reply{200, page({})};
  // A 200 with no body counts as a checked link but not as a visited page.
  run.site.replies[url("/file.pdf")] = Reply{200, std::nullopt};
  run.site.replies[url("/moved")] = Reply{301, page({"/elsewhere"})};
  // With no status at all, /silent is neither checked nor dead.
  run.site.replies[url("/silent")] = Reply{std::nullopt, std::nullopt};
  // /missing is not listed: 404.
  const Texts links = {url("/gone"),     url("/missing"), url("/busy"), url("/ok"),
                       url("/file.pdf"), url("/silent"),  url("/moved")};
  // All seven seed links go out in the first GET batch. Only /moved's body is read, which adds
  // /elsewhere to the next batch.
  const CrawlFacts f = run.crawl(seed(links));

  // Only the 301's body carried a new link; the dead and failing pages were not read.
  EXPECT_EQ(run.site.requested(BatchMode::Get), [&] {
    Texts t = links;
    t.push_back(url("/elsewhere"));
    return t;
  }());
  EXPECT_EQ(f.linksChecked, 7);  // every URL with a status, /silent excluded
  EXPECT_EQ(f.pagesVisited, 3);  // the seed, /ok and /moved
  EXPECT_EQ(f.deadInternal, 3);  // /gone, /missing and /elsewhere (not listed: 404)
  EXPECT_EQ(f.deadLinkSamples, (Texts{url("/gone"), url("/missing"), url("/elsewhere")}));
  // The page each one was linked from: the seed, and the page the redirect answered with.
  EXPECT_EQ(f.deadLinkSources, (Texts{kRoot, kRoot, url("/moved")}));
  EXPECT_EQ(f.errorInternal, 1);
  // Error samples add the status in parentheses after the URL.
  EXPECT_EQ(f.errorLinkSamples, (Texts{url("/busy") + " (503)"}));
  EXPECT_FALSE(f.stoppedEarly);
}

TEST(CrawlDriverRecording, SamplesHoldFiveTrimmedEntries) {
  Harness run;
  Texts links = numberedUrls(7, "/dead");
  // A padded URL goes first. With it, eight dead links yield samples cut to five, and the first
  // sample is trimmed.
  links.insert(links.begin(), "  " + url("/spaced") + " ");
  const CrawlFacts f = run.crawl(seed(links));
  EXPECT_EQ(f.deadInternal, 8);
  EXPECT_EQ(f.deadLinkSamples,
            (Texts{url("/spaced"), url("/dead0"), url("/dead1"), url("/dead2"), url("/dead3")}));
  // The sources run parallel to the samples, so they are also cut to five.
  EXPECT_EQ(f.deadLinkSources, Texts(5, kRoot));
}

TEST(CrawlDriverRecording, SeedAndRedirectAndSoft404Counts) {
  {
    SCOPED_TRACE("a plain seed");
    Harness run;
    // A seed with no links sends nothing, so requestsSent stays at the session's 3.
    const CrawlFacts f = run.crawl(seed({}));
    EXPECT_EQ(f.pagesVisited, 1);
    EXPECT_EQ(f.soft404Pages, 0);
    EXPECT_EQ(f.redirectChains, 0);
    EXPECT_TRUE(f.redirectChainSamples.empty());
    EXPECT_EQ(f.linksChecked, 0);
    EXPECT_EQ(f.requestsSent, 3);
  }
  Harness run;
  run.site.replies[url("/a")] = Reply{200, page({}, "Sorry, this page does not exist.")};
  run.site.replies[url("/b")] = Reply{200, page({}, "الصفحة غير موجودة")};
  // /old answers 200 after two hops ending at /new. For links, chain samples record where a chain
  // ends.
  run.site.replies[url("/old")] = Reply{200, page({}, "fresh"), url("/new"), 2};
  // A dead answer reached through a redirect counts as a chain, while its dead sample keeps the
  // URL that was requested.
  run.site.replies[url("/old-dead")] = Reply{404, std::nullopt, url("/dead-target"), 1};
  run.site.replies[url("/fine")] = Reply{200, page({}, "a fine page")};
  CrawlSeed s =
      seed({url("/a"), url("/b"), url("/old"), url("/old-dead"), url("/fine")}, url("/home"));
  // The seed's own soft-404 and hop flags count it too. Its chain sample is its own URL, /home.
  s.soft404 = true;
  s.redirectHops = 3;
  const CrawlFacts f = run.crawl(s);
  EXPECT_EQ(f.pagesVisited, 5);
  // The soft-404 match works on an English page and an Arabic page alike.
  EXPECT_EQ(f.soft404Pages, 3);  // the seed, /a and /b
  EXPECT_EQ(f.redirectChains, 3);
  EXPECT_EQ(f.redirectChainSamples, (Texts{url("/home"), url("/new"), url("/dead-target")}));
  EXPECT_EQ(f.deadLinkSamples, (Texts{url("/old-dead")}));
}

TEST(CrawlDriverRecording, TruncatedPagesStillGiveTheirLinks) {
  Harness run;
  // A body marked truncated is still read for links, so /next gets fetched.
  Reply cut{200, page({"/next"})};
  cut.truncated = true;
  run.site.replies[url("/a")] = cut;
  run.site.replies[url("/next")] = Reply{200, page({})};
  const CrawlFacts f = run.crawl(seed({url("/a")}));
  EXPECT_EQ(f.pagesVisited, 3);
}

TEST(CrawlDriverRecording, HeadAnswersAreCountedButNeverRead) {
  Harness run;
  run.options.maxPages = 1;
  // Even when a HEAD answer comes with a body, the driver ignores it. It does not count as a soft
  // 404, and /hidden is never queued.
  Reply retried{200, page({"/hidden"}, "page not found")};
  retried.bodyOnHead = true;
  run.site.replies[url("/a")] = retried;
  run.site.replies[url("/busy")] = Reply{500};
  run.site.replies[url("/r")] = Reply{200, std::nullopt, url("/r2"), 1};
  // /gone has no reply and answers 404, so it is the one dead link. /r's redirect counts as a
  // chain even under HEAD.
  const CrawlFacts f = run.crawl(seed({url("/a"), url("/gone"), url("/busy"), url("/r")}));
  EXPECT_EQ(run.site.batches.size(), 1u);
  EXPECT_EQ(f.pagesVisited, 1);
  EXPECT_EQ(f.soft404Pages, 0);
  EXPECT_EQ(f.linksChecked, 4);
  EXPECT_EQ(f.deadInternal, 1);
  EXPECT_EQ(f.errorLinkSamples, (Texts{url("/busy") + " (500)"}));
  EXPECT_EQ(f.redirectChainSamples, (Texts{url("/r2")}));
}

TEST(CrawlDriverRecording, ShortBatchAnswerLeavesTheRestUncounted) {
  Harness run;
  for (const char* p : {"/a", "/b", "/c"})
    run.site.replies[url(p)] = Reply{410};
  // Keeping only the first item simulates a short answer. The missing URLs count as neither
  // checked nor dead.
  run.site.script = [](std::size_t, records::BatchResult& r) { r.items.resize(1); };
  const CrawlFacts f = run.crawl(seed({url("/a"), url("/b"), url("/c")}));
  EXPECT_EQ(run.site.batches.size(), 1u);  // the dropped URLs are not asked for again
  EXPECT_EQ(f.linksChecked, 1);
  EXPECT_EQ(f.deadInternal, 1);
  EXPECT_EQ(f.deadLinkSamples, (Texts{url("/a")}));
}

// ---- stops ---------------------------------------------------------------------------------

TEST(CrawlDriverStops, BreakerInTheFirstGetBatch) {
  struct Case {
    std::optional<records::CircuitReason> reason;
    LocalizedText cause;
  };
  // Each breaker kind has its own cause phrase. An unknown kind is shown by name in parentheses,
  // and a missing reason gets a fixed phrase.
  const std::vector<Case> cases = {
      {records::CircuitReason{"rate-limited", 429, url("/b")},
       {"المضيفُ ردّ بـ429 على https://example.com/b — تحديدُ معدّل",
        "the host answered 429 on https://example.com/b — rate limiting"}},
      {records::CircuitReason{"forbidden", 403, url("/b")},
       {"المضيفُ ردّ بـ403 على https://example.com/b — رفضٌ صريح",
        "the host answered 403 on https://example.com/b — an explicit refusal"}},
      {records::CircuitReason{"unavailable-with-retry-after", 503, url("/b")},
       {"المضيفُ ردّ بـ503 على https://example.com/b — عدمُ إتاحةٍ يحمل Retry-After",
        "the host answered 503 on https://example.com/b — unavailability carrying a Retry-After "
        "header"}},
      {records::CircuitReason{"tarpit", 418, url("/b")},
       {"المضيفُ ردّ بـ418 على https://example.com/b — إشارةٌ لم تعرفها هذه النسخة (tarpit)",
        "the host answered 418 on https://example.com/b — a signal this build does not name "
        "(tarpit)"}},
      {std::nullopt,
       {"ولم تُحفظ وقائعُ الإشارة التي فتحته، فسببُه مجهولٌ لا مُقدَّر",
        "and the facts of the signal that opened it were not preserved, so its cause is unknown "
        "rather than estimated"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause.en);
    Harness run;
    run.site.replies[url("/a")] = Reply{200, page({"/deeper"})};
    run.site.replies[url("/b")] = Reply{429, page({})};
    // The third item stays unanswered, and the breaker is reported open on this first GET batch.
    run.site.script = [&](std::size_t, records::BatchResult& r) {
      r.items[2].status.reset();  // skipped behind the open breaker
      r.items[2].body.reset();
      r.circuitOpen = true;
      r.circuitReason = c.reason;
    };
    const CrawlFacts f = run.crawl(seed({url("/a"), url("/b"), url("/c")}));
    // The answers that came before the opening still count: the seed and /a as pages, and /a and
    // /b as checks. /a's /deeper is never fetched, and no progress event is emitted.
    ASSERT_EQ(run.site.batches.size(), 1u);  // no HEAD batch, no further page batch
    EXPECT_EQ(f.stoppedEarly, fill(kBreaker, {{"cause", c.cause}}));
    EXPECT_EQ(f.pagesVisited, 2);  // what preceded the opening stands
    EXPECT_EQ(f.linksChecked, 2);
    EXPECT_EQ(f.errorLinkSamples, (Texts{url("/b") + " (429)"}));
    EXPECT_FALSE(f.orphanPages);
    EXPECT_EQ(f.orphanReason, kNotExhausted);
    EXPECT_TRUE(run.events.empty());
  }
}

TEST(CrawlDriverStops, BreakerInTheHeadBatch) {
  Harness run;
  run.options.maxPages = 1;
  run.site.script = [](std::size_t, records::BatchResult& r) {
    r.circuitOpen = true;
    r.circuitReason = records::CircuitReason{"forbidden", 403, url("/a")};
  };
  // Both HEAD answers arrived before the breaker opened, so both are counted.
  const CrawlFacts f = run.crawl(seed({url("/a"), url("/b")}));
  EXPECT_EQ(f.stoppedEarly->en,
            "The circuit breaker opened and we stopped: the host answered 403 on "
            "https://example.com/a — an explicit refusal. No request was sent after it, so the "
            "figures cover what preceded the opening");
  EXPECT_EQ(f.linksChecked, 2);
  EXPECT_TRUE(run.events.empty());
}

TEST(CrawlDriverStops, CancellationDuringAGetBatchStopsOnTheNextTurn) {
  Harness run;
  run.site.replies[url("/a")] = Reply{200, page({"/c"})};
  run.site.replies[url("/b")] = Reply{200, page({})};
  run.site.replies[url("/c")] = Reply{200, page({})};
  run.site.script = [&](std::size_t, records::BatchResult&) { run.cancelFlag = true; };
  const CrawlFacts f = run.crawl(seed({url("/a"), url("/b")}), session({url("/x")}));
  // The single event is the end of the batch in flight: three pages, with /c left queued.
  EXPECT_EQ(run.site.batches.size(), 1u);  // the batch in flight ran to its end, nothing after
  EXPECT_EQ(f.pagesVisited, 3);
  EXPECT_EQ(f.stoppedEarly, cancelledReason(3));
  EXPECT_EQ(f.stoppedEarly->en,
            "The user cancelled the run after 3 pages were visited — the figures cover what was "
            "actually crawled, not the whole site");
  EXPECT_FALSE(f.orphanPages);
  EXPECT_EQ(f.orphanReason, kNotExhausted);
  EXPECT_EQ(run.events, (std::vector<CrawlProgress>{{"pages", 3, 50, 1, 2, 5, url("/b")}}));
}

TEST(CrawlDriverStops, CancellationBeforeAnyBatchReadsInTheSingular) {
  // A cancellation before any batch wins over the cap. Even with cap 1 the links are not
  // HEAD-checked, and the reason reads in the singular.
  for (std::int64_t cap : {50, 1}) {
    SCOPED_TRACE(cap);
    Harness run;
    run.options.maxPages = cap;
    run.cancelFlag = true;
    const CrawlFacts f = run.crawl(seed({url("/a")}));
    EXPECT_TRUE(run.site.batches.empty());
    EXPECT_EQ(f.pagesVisited, 1);
    EXPECT_EQ(f.stoppedEarly, kCancelledOne);
    EXPECT_EQ(f.orphanReason, kNotExhausted);
  }
}

TEST(CrawlDriverStops, BatchThatReportsCancellation) {
  Harness run;
  run.site.replies[url("/a")] = Reply{200, page({"/more"})};
  // The batch reports cancellation itself while the flag stays down. Its unanswered /b is not
  // counted, /a's /more is never fetched, and no event is sent.
  run.site.script = [](std::size_t, records::BatchResult& r) {
    r.items[1].status.reset();
    r.cancelled = true;
  };
  const CrawlFacts f = run.crawl(seed({url("/a"), url("/b")}));
  EXPECT_EQ(run.site.batches.size(), 1u);
  EXPECT_EQ(f.pagesVisited, 2);
  EXPECT_EQ(f.linksChecked, 1);
  EXPECT_EQ(f.stoppedEarly, cancelledReason(2));
  EXPECT_TRUE(run.events.empty());
}

TEST(CrawlDriverStops, BatchFailuresInBothModes) {
  // This mirrors commandFailed's output, in which the English text carries the detail
  // untranslated.
  const LocalizedText commandError{
      "الأمر «fetch_batch» فشل: لا جلسة بالمعرّف «s-1-0» — فُتحت من قبل أم انتهت مدتها",
      "The command fetch_batch failed: لا جلسة بالمعرّف «s-1-0» — فُتحت من قبل أم انتهت مدتها"};
  struct Case {
    const char* name;
    std::int64_t maxPages;
    std::size_t failingBatch;
    bool localized;
    const char* mode;
    std::int64_t pagesVisited;
    std::int64_t linksChecked;
  };
  // "second GET" fails after the first batch has fetched /a. That leaves two pages and one check,
  // and /b is never answered. The HEAD cases fail on the one link check, which leaves zero checks.
  const std::vector<Case> cases = {
      {"first GET", 50, 0, true, "GET", 1, 0},           {"second GET", 50, 1, true, "GET", 2, 1},
      {"GET, one language", 50, 1, false, "GET", 2, 1},  {"HEAD", 1, 0, true, "HEAD", 1, 0},
      {"HEAD, one language", 1, 0, false, "HEAD", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness run;
    run.options.maxPages = c.maxPages;
    run.site.replies[url("/a")] = Reply{200, page({"/b"})};
    // Only the batch at failingBatch throws, either a localized CrawlTransportError or a plain
    // runtime_error.
    run.site.script = [&](std::size_t index, records::BatchResult&) {
      if (index != c.failingBatch) return;
      if (c.localized) throw CrawlTransportError(commandError);
      throw std::runtime_error("انقطع الاتصال بالخلفية");
    };
    const CrawlFacts f = run.crawl(seed({url("/a")}), session({url("/z")}));
    const LocalizedText reason = c.localized ? commandError : same("انقطع الاتصال بالخلفية");
    EXPECT_EQ(f.stoppedEarly, fill(kBatchFailure, {{"MODE", same(c.mode)}, {"reason", reason}}));
    // Nothing is sent after the failure, so the batch count stops at the failing one.
    EXPECT_EQ(run.site.batches.size(), c.failingBatch + 1);
    EXPECT_EQ(f.pagesVisited, c.pagesVisited);
    EXPECT_EQ(f.linksChecked, c.linksChecked);
    EXPECT_FALSE(f.orphanPages);
    EXPECT_EQ(f.orphanReason, kNotExhausted);
  }
}

TEST(CrawlDriverStops, CancellationAfterTheLinkCheckStillReadsAsCancelled) {
  Harness run;
  run.options.maxPages = 1;
  // The flag rises during the HEAD check under cap 1. All three links are still counted, and the
  // cancellation is reported instead of the cap.
  run.site.script = [&](std::size_t, records::BatchResult&) { run.cancelFlag = true; };
  const CrawlFacts f = run.crawl(seed(numberedUrls(3)));
  EXPECT_EQ(run.site.batches.size(), 1u);
  EXPECT_EQ(f.linksChecked, 3);
  EXPECT_EQ(f.stoppedEarly, kCancelledOne);
  EXPECT_EQ(f.orphanReason, kNotExhausted);
}

// ---- the transport's error and the progress record -----------------------------------------

TEST(CrawlDriverParts, TransportErrorCarriesBothLanguages) {
  // what() gives the English text.
  const CrawlTransportError both(LocalizedText{"نص", "text"});
  EXPECT_EQ(both.text(), (LocalizedText{"نص", "text"}));
  EXPECT_STREQ(both.what(), "text");
  // A single string fills both languages.
  const CrawlTransportError one("فشل");
  EXPECT_EQ(one.text(), same("فشل"));
  const CrawlTransportError blank("  ");
  // Even blank or empty input leaves a text that reports complete().
  EXPECT_TRUE(blank.text().complete());

  const auto failed = CrawlTransportError::commandFailed(
      "fetch_batch", "لا جلسة بالمعرّف «s-1-0» — فُتحت من قبل أم انتهت مدتها");
  EXPECT_EQ(failed.text(),
            (LocalizedText{
                "الأمر «fetch_batch» فشل: لا جلسة بالمعرّف «s-1-0» — فُتحت من قبل أم انتهت مدتها",
                "The command fetch_batch failed: لا جلسة بالمعرّف «s-1-0» — فُتحت من قبل أم انتهت "
                "مدتها"}));
  EXPECT_TRUE(CrawlTransportError::commandFailed("fetch_batch", "").text().complete());
}

TEST(CrawlDriverParts, ProgressAsJson) {
  // A default currentUrl is written as JSON null. Field order follows the CrawlProgress layout.
  EXPECT_EQ(dumpJson(toJson(CrawlProgress{"links", 4, 50, 2, 9, 17})),
            R"({"phase":"links","pagesVisited":4,"maxPages":50,"queued":2,"linksChecked":9,)"
            R"("requestsSent":17,"currentUrl":null})");
  EXPECT_EQ(dumpJson(toJson(CrawlProgress{"pages", 1, 50, 0, 0, 1, "https://a.example/x"})),
            R"({"phase":"pages","pagesVisited":1,"maxPages":50,"queued":0,"linksChecked":0,)"
            R"("requestsSent":1,"currentUrl":"https://a.example/x"})");
  // Mode names come out in lower case here, while the failure reason uses upper case.
  EXPECT_EQ(batchModeName(BatchMode::Get), "get");
  EXPECT_EQ(batchModeName(BatchMode::Head), "head");
}

// ---- progress as answers arrive -------------------------------------------------------------

void expectSameFacts(const CrawlFacts& a, const CrawlFacts& b) {
  // Compares only the result fields that should not depend on how answers arrive.
  EXPECT_EQ(a.pagesVisited, b.pagesVisited);
  EXPECT_EQ(a.depthReached, b.depthReached);
  EXPECT_EQ(a.linksChecked, b.linksChecked);
  EXPECT_EQ(a.requestsSent, b.requestsSent);
  EXPECT_EQ(a.deadInternal, b.deadInternal);
  EXPECT_EQ(a.deadLinkSamples, b.deadLinkSamples);
  EXPECT_EQ(a.stoppedEarly, b.stoppedEarly);
  EXPECT_EQ(a.orphanReason, b.orphanReason);
}

TEST(CrawlDriverProgress, EachAnsweredItemMovesTheCountersWithoutChangingTheFacts) {
  struct Case {
    const char* name;
    std::int64_t cap;
    int links;
  };
  for (const Case c : {Case{"site within the cap", 50, 12}, Case{"cap with a link check", 5, 12}}) {
    SCOPED_TRACE(c.name);
    const Texts links = numberedUrls(c.links);
    // Builds the same site twice. reportEachItem decides whether the fake reports each item as it
    // is answered or the batch as a whole.
    auto build = [&](Harness& run, bool each) {
      run.options.maxPages = c.cap;
      run.site.reportEachItem = each;
      // Even-numbered links answer 200 and link to their own /deep page. Odd-numbered ones have no
      // reply and answer 404.
      for (int i = 0; i < c.links; ++i) {
        // Every other page is dead; the live ones link onwards to one new page each.
        if (i % 2 == 0)
          run.site.replies[links[i]] = Reply{200, page({"/deep" + std::to_string(i)})};
        run.site.replies[url("/deep" + std::to_string(i))] = Reply{200, page({})};
      }
    };
    Harness batched, streamed;
    build(batched, false);
    build(streamed, true);
    const CrawlFacts a = batched.crawl(seed(links));
    const CrawlFacts b = streamed.crawl(seed(links));
    expectSameFacts(a, b);

    // One event per answered item (plus the batch ends), where the batch mode gave one a batch.
    std::size_t answered = 0;
    for (const testing::RecordedBatch& batch : streamed.site.batches)
      answered += batch.urls.size();
    // Streaming emits at least one event per URL sent, so it outnumbers the batch-only events.
    EXPECT_GE(streamed.events.size(), answered);
    EXPECT_GT(streamed.events.size(), batched.events.size());
    // Counters only go up, and the last event is the batch mode's last.
    for (std::size_t i = 1; i < streamed.events.size(); ++i) {
      const CrawlProgress &before = streamed.events[i - 1], &after = streamed.events[i];
      EXPECT_GE(after.pagesVisited, before.pagesVisited) << i;
      EXPECT_GE(after.linksChecked, before.linksChecked) << i;
      EXPECT_GE(after.requestsSent, before.requestsSent) << i;
    }
    ASSERT_FALSE(batched.events.empty());
    EXPECT_EQ(streamed.events.back(), batched.events.back());
    // After the first answer, the batch's unanswered URLs still count as queued: 11 of the
    // batch (or 3 of 4 with 8 left behind) and the one page the answer linked to.
    EXPECT_EQ(streamed.events.front().pagesVisited, 2);
    // With cap 50, the first batch holds all 12 links, so 11 are unanswered, and /deep0 is added.
    // With cap 5, the batch holds 4, leaving 3 unanswered, plus 8 not yet sent and /deep0. Both
    // come to 12.
    EXPECT_EQ(streamed.events.front().queued, 12);
  }
}

TEST(CrawlDriverProgress, AFailingCallbackInsideABatchIsNotTakenForATransportFailure) {
  Harness run;
  run.site.reportEachItem = true;
  run.site.replies[url("/a")] = Reply{200, page({})};
  // The exception from onProgress reaches the caller as it is; it is not turned into a
  // batch-failure reason.
  run.options.onProgress = [](const CrawlProgress&) { throw std::logic_error("screen gone"); };
  EXPECT_THROW(run.crawl(seed({url("/a"), url("/b")})), std::logic_error);
}

TEST(CrawlDriverProgress, CoalescerSendsAtMostOneStateAnIntervalAndTheLastOneOnFlush) {
  using namespace std::chrono_literals;
  // A fixed time that the steps move forward, returned through the injected clock.
  ProgressCoalescer::Clock::time_point now{};
  std::vector<CrawlProgress> sent;
  // The interval is 100 ms. Events go to sent only when the coalescer decides to emit them.
  ProgressCoalescer coalesce([&](const CrawlProgress& p) { sent.push_back(p); }, 100ms,
                             [&] { return now; });
  const CrawlProgress p1{"pages", 2, 50, 4, 1, 4}, p2{"pages", 3, 50, 5, 2, 5},
      p3{"pages", 4, 50, 5, 3, 6}, l1{"links", 4, 50, 0, 4, 7};
  struct Step {
    std::chrono::milliseconds at;
    CrawlProgress event;
    std::size_t sentAfter;  // how many states went out after this step
  };
  // The 150 ms and 199 ms states are held and then replaced. The 200 ms state comes exactly one
  // interval after l1 was sent at 100 ms, so it goes out.
  const std::vector<Step> steps = {
      {0ms, p1, 1},    // the first state goes at once
      {10ms, p1, 1},   // the same state again: nothing
      {50ms, p2, 1},   // too soon: held
      {90ms, p3, 1},   // too soon: replaces the held one
      {100ms, l1, 2},  // a new phase goes at once, the held pages state is dropped
      {150ms, {"links", 4, 50, 0, 5, 8}, 2},
      {199ms, {"links", 4, 50, 0, 6, 9}, 2},
      {200ms, {"links", 4, 50, 0, 7, 10}, 3},  // an interval after the last sent
  };
  for (const Step& step : steps) {
    now = ProgressCoalescer::Clock::time_point{} + step.at;
    coalesce(step.event);
    EXPECT_EQ(sent.size(), step.sentAfter) << step.at.count();
  }
  // Nothing is held after the 200 ms send, so flush adds nothing.
  coalesce.flush();  // nothing held
  EXPECT_EQ(sent.size(), 3u);
  now += 10ms;
  // This state comes only 10 ms after the last send, so it is held until flush releases it.
  coalesce(CrawlProgress{"links", 4, 50, 0, 8, 11});
  coalesce.flush();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent.back(), (CrawlProgress{"links", 4, 50, 0, 8, 11}));
  // The phase change at 100 ms was sent as it was, so the held p3 never went out.
  EXPECT_EQ(sent[1], l1);
}

TEST(CrawlDriverParts, DefaultOptionsUseThePublishedLimitsAndIndicators) {
  const CrawlOptions options;
  // The default cap is 50, which also shows up as maxPages in runs that never set it.
  EXPECT_EQ(options.maxPages, 50);
  ASSERT_EQ(options.soft404Indicators.size(), 12u);
  EXPECT_EQ(options.soft404Indicators.front(), "page not found");
  EXPECT_EQ(options.soft404Indicators.back(), "عذراً، لا يوجد");
}

}  // namespace
}  // namespace qaymora::engine
