/*
 * Crawls a site onward from an already fetched seed page. A Driver queues the seed's internal
 * links in a FIFO deque and sends GET batches through a CrawlTransport until the queue empties,
 * the page cap is reached, the run is cancelled, a circuit breaker opens or a batch fails. It then
 * sends one HEAD batch over links still queued and counts orphans against the sitemap only when
 * the queue was exhausted. Counters gather in CrawlCounters and become CrawlFacts through
 * crawlPerformed. Every early stop carries a bilingual reason, and ProgressCoalescer throttles the
 * progress events.
 */
#include "engine/crawl_driver.hpp"

#include <algorithm>
#include <deque>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "common/plural.hpp"
#include "common/text.hpp"
#include "engine/page_facts.hpp"
#include "engine/url_rules.hpp"

namespace qaymora::engine {
namespace {

// A failure whose own text is blank still has to read as something.
LocalizedText failureText(std::string_view text) {
  // Both languages carry the same raw text, since a transport message arrives in one language
  // only.
  if (isBlank(text)) return {"فشلٌ بلا نصّ يصفه", "a failure that came without any text"};
  return {std::string(text), std::string(text)};
}

std::string number(std::int64_t n) {
  return std::to_string(n);
}

// ---- the texts of the stop and orphan reasons ----------------------------------------------

const CountedPhrase kPagesVisited{
    {"بعد زيارة {n} صفحة", "بعد زيارة صفحة واحدة", "بعد زيارة صفحتين", "بعد زيارة {n} صفحات",
     "بعد زيارة {n} صفحة", "بعد زيارة {n} صفحة"},
    {"", "after 1 page was visited", "", "", "", "after {n} pages were visited"}};
// Each phrase holds six Arabic and six English forms with {n} standing for the count; the English
// rows fill only the second and sixth slots.
const CountedPhrase kCapPages{
    {"{n} صفحة", "صفحة واحدة", "صفحتان", "{n} صفحات", "{n} صفحة", "{n} صفحة"},
    {"", "1 page", "", "", "", "{n} pages"}};
const CountedPhrase kLinksLeft{{"ولم يبقَ رابط داخلي إلا طُلب", "وبقي رابط داخلي واحد لم يُطلب",
                                "وبقي رابطان داخليان لم يُطلبا", "وبقيت {n} روابط داخلية لم تُطلب",
                                "وبقي {n} رابطاً داخلياً لم يُطلب", "وبقي {n} رابط داخلي لم يُطلب"},
                               {"", "leaving 1 internal link unrequested", "", "", "",
                                "leaving {n} internal links unrequested"}};

// The English opening must stay equal to kUserCancelledWords or kTimeLimitWords.
// completenessOfBody recognises a stopped crawl in saved results only through those words. For
// example, 3 pages with CancelCause::User gives "The user cancelled the run after 3 pages were
// visited — …".
LocalizedText cancelledReason(std::int64_t pages, CancelCause cause) {
  const LocalizedText after = kPagesVisited(pages);
  const std::string tailEn = " — the figures cover what was actually crawled, not the whole site";
  const std::string tailAr = " — فالأرقام عمّا زُحف فعلاً لا عن الموقع كله";
  // A time limit is not the user's choice, and the result must not say it was.
  if (cause == CancelCause::TimeLimit) {
    return {"بلغ التشغيل حدّه الزمني " + after.ar + tailAr,
            std::string(kTimeLimitWords) + " " + after.en + tailEn};
  }
  // This literal repeats kUserCancelledWords; changing one without the other breaks crawlStopIn.
  return {"ألغى المستخدم التشغيل " + after.ar + tailAr,
          "The user cancelled the run " + after.en + tailEn};
}

// Explains both the cap stop and why orphans are withheld. remaining is the count of links left
// after the final HEAD batch.
LocalizedText capReason(std::int64_t cap, std::int64_t remaining) {
  const LocalizedText pages = kCapPages(cap), left = kLinksLeft(remaining);
  return {"بلغ الزحف سقفه المعلَن (" + pages.ar + ") فتوقّف، " + left.ar +
              " — فما لم يُفحص لا يُعدّ ميتاً ولا سليماً، والصفحات "
              "اليتيمة لا تُحسب أصلاً لأن صفحاتٍ لم تُقرأ قد تشير إليها",
          "The crawl reached its disclosed cap (" + pages.en + ") and stopped, " + left.en +
              " — what was not examined is counted neither dead nor "
              "sound, and orphan pages are not computed at all because unread pages may link to "
              "them"};
}

LocalizedText batchFailureReason(BatchMode mode, const LocalizedText& reason) {
  const std::string method(batchMethodName(mode));
  return {"تعذّر إتمام الزحف: طلب الدفعة بأسلوب " + method + " فشل في أداتنا لا في الموقع — " +
              reason.ar,
          "The crawl could not complete: the " + method +
              " batch request failed in our own tooling, not in the site — " + reason.en};
}

// An unknown signal is quoted verbatim inside the text rather than dropped.
LocalizedText signalText(std::string_view signal) {
  if (signal == "rate-limited") return {"تحديدُ معدّل", "rate limiting"};
  if (signal == "forbidden") return {"رفضٌ صريح", "an explicit refusal"};
  if (signal == "unavailable-with-retry-after") {
    return {"عدمُ إتاحةٍ يحمل Retry-After", "unavailability carrying a Retry-After header"};
  }
  const std::string v(signal);
  return {"إشارةٌ لم تعرفها هذه النسخة (" + v + ")",
          "a signal this build does not name (" + v + ")"};
}

// Without a stored reason, the text says the cause is unknown instead of inventing one.
LocalizedText breakerReason(const std::optional<records::CircuitReason>& reason) {
  LocalizedText cause;
  if (reason) {
    const LocalizedText signal = signalText(reason->signal);
    cause = {
        "المضيفُ ردّ بـ" + number(reason->status) + " على " + reason->url + " — " + signal.ar,
        "the host answered " + number(reason->status) + " on " + reason->url + " — " + signal.en};
  } else {
    cause = {"ولم تُحفظ وقائعُ الإشارة التي فتحته، فسببُه مجهولٌ لا مُقدَّر",
             "and the facts of the signal that opened it were not preserved, so its cause is "
             "unknown rather than estimated"};
  }
  return {"فتح القاطع فتوقّفنا: " + cause.ar + ". ولم يُرسل أي طلب بعده، فالأرقام عمّا سبق الفتح",
          "The circuit breaker opened and we stopped: " + cause.en +
              ". No request was sent after it, so the figures cover what preceded the opening"};
}

LocalizedText noHostKeyReason(const std::string& root) {
  return {"جذر الجلسة «" + root +
              "» بلا مفتاح مضيف مشتقّ، فلا نعرف أيّ الروابط داخلية — والزحف بلا هذا الحدّ قد "
              "يخرج إلى خادم غيرنا",
          "The session root \"" + root +
              "\" yields no derived host key, so we cannot tell which links are internal — and "
              "crawling without that boundary could leave for somebody else's server"};
}

LocalizedText notExhaustedReason() {
  return {
      "الزحف لم يستنفد ما يصل إليه من نقطة البدء (سقفٌ أو إلغاء أو قاطع)، وصفحاتٌ لم تُقرأ "
      "قد تحمل روابط — وعدُّ اليتيمات عندها اتّهامٌ بصفحاتٍ لم نرَ من يشير إليها",
      "The crawl did not exhaust what is reachable from the start (a cap, a cancellation or "
      "an open breaker), and unread pages may carry links — counting orphans there would "
      "accuse pages whose referrers we never saw"};
}

LocalizedText sitemapTruncatedReason() {
  return {
      "خريطة الموقع بلغت سقف الحجم فاقتُطع متنها، وعدٌّ من ملفٍّ قرأنا أوله يُبلّغ يتيماتٍ قد "
      "تكون مرتبطة من عناصر لم تصلنا",
      "The sitemap hit the size cap and its body was truncated, and counting from a file "
      "whose beginning we read would report orphans that may be linked from entries we never "
      "received"};
}

LocalizedText sitemapNotAnsweredReason() {
  return {
      "طلبنا خريطة الموقع فلم يصلنا عنها جوابٌ يُستنتج منه النشر — منعٌ في robots.txt أو "
      "رفض نقل أو إلغاء أو عطل خادم أو متنٌ بلغ السقف. فلا قائمة معلنة وصلتنا لنقارنها بما "
      "رُصد، وغيابُها هنا غيابُ أداتنا لا غيابُ الموقع",
      "We asked for the sitemap and received no answer from which publication could be "
      "inferred — forbidden by robots.txt, transport refusal, cancellation, a server error, "
      "or a body that hit the cap. So no declared list reached us to compare against what "
      "was observed, and that absence is our tool’s, not the site’s"};
}

LocalizedText sitemapWithoutEntriesReason() {
  return {
      "لم تصل خريطةُ موقعٍ فيها عناصر: لا إعلان في robots.txt ولا /sitemap.xml أجاب "
      "بخريطة، أو أجاب بملفٍّ بلا عنصر <loc> واحد — فلا شيء أُعلن لنقارنه",
      "No sitemap with entries arrived: neither the declaration in robots.txt nor "
      "/sitemap.xml answered with a sitemap, or it answered with a file carrying no <loc> "
      "entry — so nothing was declared to compare against"};
}

// ---- one run ------------------------------------------------------------------------------

struct QueueEntry {
  // The URL as it was linked. Its key is what deduplicates.
  std::string url;
  // Seed links are queued at depth 1, and each visited page queues its links one level deeper.
  std::int64_t depth = 0;
  std::string foundOn;  // the page whose link queued it
};

// Single-use: it keeps references to the transport, session and options, so these must outlive
// run(). All counting state lives in its members.
class Driver {
 public:
  // cap_ is at least 1, so maxPages 0 or below still allows the seed. The seed is already counted
  // as visited page 1, and its key goes into both sets so links back to it are never queued.
  // requestsSent starts from the session's count.
  Driver(CrawlTransport& transport, const records::SessionFacts& session, const CrawlSeed& seed,
         const CrawlOptions& options)
      : transport_(transport),
        session_(session),
        options_(options),
        cap_(std::max<std::int64_t>(1, options.maxPages)),
        rootHostKey_(hostKey(session.rootUrl)),
        seedKey_(urlKey(seed.url)) {
    c_.maxPages = cap_;
    c_.pagesVisited = 1;
    c_.soft404Pages = seed.soft404 ? 1 : 0;
    if (seed.redirectHops > 0) {
      c_.redirectChains = 1;
      addSample(c_.redirectChainSamples, seed.url);
    }
    c_.requestsSent = session.requestsSent;
    if (seedKey_) {
      observed_.insert(*seedKey_);
      queued_.insert(*seedKey_);
    }
    // Runs after the members are initialised in declaration order, so rootHostKey_ and the sets
    // already exist when enqueue reads them.
    enqueue(seed.internalHrefs, 1, seed.url);
    pageOptions_.currentYear = options.currentYear;
    pageOptions_.soft404Indicators = options.soft404Indicators;
  }

  CrawlFacts run() {
    // With no host key, nothing can be classed as internal; pagesVisited drops to 0 and the crawl
    // stops before any request.
    if (!rootHostKey_) {
      c_.pagesVisited = 0;
      return stop(noHostKeyReason(session_.rootUrl));
    }
    if (auto reason = pagePhase()) return stop(std::move(*reason));
    return linkPhase();
  }

 private:
  // Without a callback the run is never cancelled, and the cause defaults to the user.
  bool cancelled() const { return options_.isCancelled && options_.isCancelled(); }
  CancelCause cause() const {
    return options_.cancelCause ? options_.cancelCause() : CancelCause::User;
  }

  // `waiting`: the URLs of the batch in flight not answered yet, still queued to a person.
  void progress(std::string phase, std::size_t waiting = 0) {
    if (!options_.onProgress) return;
    // queued includes the batch entries still unanswered, so the count does not drop as soon as a
    // batch is taken.
    options_.onProgress(CrawlProgress{std::move(phase), c_.pagesVisited, c_.maxPages,
                                      static_cast<std::int64_t>(queue_.size() + waiting),
                                      c_.linksChecked, c_.requestsSent, lastAnswered_});
  }

  // From inside a batch: a failure is kept for fetch() to raise once the transport returned.
  void progressDuringBatch(std::string phase, std::size_t waiting) {
    // Only the first exception is kept and later ones are ignored. Letting it unwind through the
    // transport's reporting callback would abandon the batch mid-flight.
    if (progressFailure_) return;
    try {
      progress(std::move(phase), waiting);
    } catch (...) {
      progressFailure_ = std::current_exception();
    }
  }

  void enqueue(const std::vector<std::string>& hrefs, std::int64_t depth,
               const std::string& foundOn) {
    // Only links whose host key equals the root's count as internal. Each of them is marked
    // observed, but it is queued only the first time its key appears.
    if (!rootHostKey_) return;  // without a boundary nothing counts as internal
    for (const std::string& href : hrefs) {
      auto key = urlKey(href);
      if (!key || hostKey(href) != rootHostKey_) continue;
      observed_.insert(*key);
      if (queued_.insert(*key).second) queue_.push_back({href, depth, foundOn});
    }
  }

  // Takes up to n entries from the front, fewer if the queue runs short.
  std::vector<QueueEntry> take(std::size_t n) {
    std::vector<QueueEntry> taken;
    taken.reserve(n);
    for (std::size_t i = 0; i < n && !queue_.empty(); ++i) {
      taken.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    return taken;
  }

  // The batch's answer, or nullopt with `failure` set.
  std::optional<records::BatchResult> fetch(
      const std::vector<QueueEntry>& entries, BatchMode mode, LocalizedText& failure,
      const std::function<void(std::size_t, const records::BatchItem&)>& onItem) {
    std::vector<std::string> urls;
    urls.reserve(entries.size());
    for (const QueueEntry& e : entries)
      urls.push_back(e.url);
    std::optional<records::BatchResult> batch;
    try {
      // A CrawlTransportError supplies its own bilingual text, and any other std::exception's
      // what() is used in both languages. Exceptions of other types propagate.
      batch = transport_.fetchBatchReporting(session_.runId, urls, mode, onItem);
    } catch (const CrawlTransportError& e) {
      failure = e.text();
    } catch (const std::exception& e) {
      failure = failureText(e.what());
    }
    // A failing progress callback is the caller's failure, not the transport's.
    if (progressFailure_) std::rethrow_exception(std::exchange(progressFailure_, nullptr));
    return batch;
  }

  // Counts one answered URL; gives the body a visit may read, or nullptr.
  const std::optional<std::string>* record(const records::BatchItem& item,
                                           const QueueEntry& entry) {
    // An item without a status was not answered and counts as nothing, not even as a checked link.
    if (!item.status) return nullptr;
    ++c_.linksChecked;
    if (!item.redirectHops.empty()) {
      ++c_.redirectChains;
      addSample(c_.redirectChainSamples, item.finalUrl ? *item.finalUrl : item.requestedUrl);
    }
    const std::int64_t status = *item.status;
    if (status == 404 || status == 410) {
      ++c_.deadInternal;
      const std::size_t kept = c_.deadLinkSamples.size();
      addSample(c_.deadLinkSamples, item.requestedUrl);
      // The source page is appended only when addSample actually kept the URL, which keeps
      // deadLinkSources index-aligned with deadLinkSamples.
      if (c_.deadLinkSamples.size() > kept) c_.deadLinkSources.push_back(entry.foundOn);
      return nullptr;
    }
    // A body cut short by the transfer is an error of the page, not a page.
    if (status >= 400 || (item.refusal && item.refusal->kind == "body")) {
      ++c_.errorInternal;
      addSample(c_.errorLinkSamples, item.requestedUrl + " (" + number(status) + ")");
      return nullptr;
    }
    return item.body ? &item.body : nullptr;
  }

  void visit(const records::BatchItem& item, const std::optional<std::string>& body,
             std::int64_t depth) {
    ++c_.pagesVisited;
    // The page URL used for extraction and as foundOn is the final URL after redirects.
    c_.depthReached = std::max(c_.depthReached, depth);
    pageOptions_.pageUrl = item.finalUrl ? *item.finalUrl : item.requestedUrl;
    pageOptions_.truncated = item.truncated;
    const DomFacts facts = extractPageFacts(body, pageOptions_);
    // A soft-404 page is counted only when extraction succeeded and found at least one indicator.
    if (facts.ok && !facts.text.soft404IndicatorsFound.empty()) ++c_.soft404Pages;
    enqueue(facts.links.internalHrefs, depth + 1, *pageOptions_.pageUrl);
  }

  // Repeated GET batches; the reason when the crawl has to stop.
  std::optional<LocalizedText> pagePhase() {
    // Cancellation is checked before each batch, so a batch in flight always finishes.
    while (!queue_.empty() && c_.pagesVisited < cap_) {
      if (cancelled()) return cancelledReason(c_.pagesVisited, cause());
      // The batch never exceeds the pages left under the cap. For example, with cap 50 and 45
      // visited, at most 5 URLs are taken whatever the batch size.
      const auto n = std::min(
          {static_cast<std::size_t>(cap_ - c_.pagesVisited), kCrawlBatchSize, queue_.size()});
      const std::vector<QueueEntry> entries = take(n);
      // Items are counted as they are answered when the transport reports them; whatever it
      // did not report is counted when the batch returns.
      std::size_t counted = 0;
      // Counts strictly in index order. A report that is out of order, repeated or out of range is
      // skipped, and the loop after the batch picks up from `counted`, so each entry is recorded
      // once.
      auto count = [&](std::size_t i, const records::BatchItem& item) {
        if (i != counted || i >= entries.size()) return;
        ++counted;
        lastAnswered_ = entries[i].url;
        if (const auto* body = record(item, entries[i])) visit(item, *body, entries[i].depth);
      };
      LocalizedText failure;
      auto batch = fetch(entries, BatchMode::Get, failure,
                         [&](std::size_t i, const records::BatchItem& item) {
                           count(i, item);
                           c_.requestsSent += item.requestsSent;
                           progressDuringBatch("pages", entries.size() - counted);
                         });
      if (!batch) return batchFailureReason(BatchMode::Get, failure);
      // The per-item sums and the batch's total may overlap; taking the maximum avoids counting
      // requests twice.
      c_.requestsSent = std::max(c_.requestsSent, batch->totalRequests);
      // A short answer leaves the rest of the batch unrecorded.
      const std::size_t answered = std::min(entries.size(), batch->items.size());
      for (std::size_t i = counted; i < answered; ++i)
        count(i, batch->items[i]);
      // When both flags are set, the open breaker is the reason reported over the cancellation.
      if (batch->circuitOpen) return breakerReason(batch->circuitReason);
      if (batch->cancelled) return cancelledReason(c_.pagesVisited, cause());
      progress("pages");
    }
    return std::nullopt;
  }

  // At most one HEAD batch over the links left in the queue, then the finish.
  CrawlFacts linkPhase() {
    // Exhaustion is judged before the HEAD batch takes anything; remaining is measured after it.
    // For example, 30 queued links with a batch size of 25 leave remaining = 5 for the cap reason.
    const bool exhausted = queue_.empty();
    const std::vector<QueueEntry> entries = take(kCrawlBatchSize);
    const auto remaining = static_cast<std::int64_t>(queue_.size());
    // HEAD answers are only recorded: there is no visit and no new links are queued.
    if (!entries.empty() && !cancelled()) {
      std::size_t counted = 0;
      auto count = [&](std::size_t i, const records::BatchItem& item) {
        if (i != counted || i >= entries.size()) return;
        ++counted;
        lastAnswered_ = entries[i].url;
        record(item, entries[i]);
      };
      LocalizedText failure;
      auto batch = fetch(entries, BatchMode::Head, failure,
                         [&](std::size_t i, const records::BatchItem& item) {
                           count(i, item);
                           c_.requestsSent += item.requestsSent;
                           progressDuringBatch("links", entries.size() - counted);
                         });
      if (!batch) return stop(batchFailureReason(BatchMode::Head, failure));
      c_.requestsSent = std::max(c_.requestsSent, batch->totalRequests);
      const std::size_t answered = std::min(entries.size(), batch->items.size());
      for (std::size_t i = counted; i < answered; ++i)
        count(i, batch->items[i]);
      if (batch->circuitOpen) return stop(breakerReason(batch->circuitReason));
      if (batch->cancelled) return stop(cancelledReason(c_.pagesVisited, cause()));
    }
    progress("links");
    // A cancellation noticed after the HEAD batch still marks the crawl as stopped early. Whether
    // orphans are counted depends only on exhaustion.
    if (cancelled()) {
      c_.stoppedEarly = cancelledReason(c_.pagesVisited, cause());
    } else if (!exhausted) {
      c_.stoppedEarly = capReason(cap_, remaining);
    }
    if (exhausted) {
      countOrphans();
    } else {
      c_.orphanReason = notExhaustedReason();
    }
    return crawlPerformed(session_, c_);
  }

  // Every early stop withholds the orphan count, since unread pages could link to sitemap entries.
  CrawlFacts stop(LocalizedText reason) {
    c_.stoppedEarly = std::move(reason);
    c_.orphanReason = notExhaustedReason();
    return crawlPerformed(session_, c_);
  }

  void countOrphans() {
    const records::SitemapFacts& sitemap = session_.sitemap;
    // The checks run in order, so a truncated sitemap reports truncation even if it was also
    // otherwise unusable.
    if (sitemap.truncated) {
      c_.orphanReason = sitemapTruncatedReason();
      return;
    }
    if (!sitemap.answered) {
      c_.orphanReason = sitemapNotAnsweredReason();
      return;
    }
    if (sitemap.locUrls.empty()) {
      c_.orphanReason = sitemapWithoutEntriesReason();
      return;
    }
    // A page listed twice (or once as http and once as https) is one orphan, not two.
    std::unordered_set<std::string> counted;
    std::int64_t orphans = 0;
    for (const std::string& loc : sitemap.locUrls) {
      auto key = urlKey(loc);
      // A sitemap entry counts as an orphan only if it has a key, is not the seed, was never seen
      // linked, and was not already counted.
      if (!key || key == seedKey_ || observed_.count(*key) || !counted.insert(*key).second) {
        continue;
      }
      ++orphans;
      addSample(c_.orphanSamples, loc);
    }
    c_.orphanPages = orphans;
    // The reason is cleared only here, once a count actually exists.
    c_.orphanReason.reset();
  }

  CrawlTransport& transport_;
  const records::SessionFacts& session_;
  const CrawlOptions& options_;
  const std::int64_t cap_;
  const std::optional<std::string> rootHostKey_;
  const std::optional<std::string> seedKey_;
  CrawlCounters c_;
  PageFactsOptions pageOptions_;
  std::deque<QueueEntry> queue_;
  // Filled for every internal link found, including links not queued because they had been queued
  // already.
  std::unordered_set<std::string> observed_;  // URL keys seen linked on a visited page
  std::unordered_set<std::string> queued_;    // URL keys queued or visited
  std::exception_ptr progressFailure_;
  std::string lastAnswered_;  // for the progress events: the address answered last
};

}  // namespace

// Lowercase name, used as an identifier; batchMethodName gives the HTTP method for texts.
std::string_view batchModeName(BatchMode mode) {
  return mode == BatchMode::Get ? "get" : "head";
}

std::string_view batchMethodName(BatchMode mode) {
  return mode == BatchMode::Get ? "GET" : "HEAD";
}

// The std::runtime_error message is the English text.
CrawlTransportError::CrawlTransportError(LocalizedText text)
    : std::runtime_error(text.en), text_(std::move(text)) {}

// Blank text is replaced through failureText, as for any other failure.
CrawlTransportError::CrawlTransportError(const std::string& text)
    : CrawlTransportError(failureText(text)) {}

CrawlTransportError CrawlTransportError::commandFailed(std::string_view command,
                                                       std::string_view reason) {
  const std::string name(command);
  const LocalizedText why = failureText(reason);
  return CrawlTransportError(LocalizedText{"الأمر «" + name + "» فشل: " + why.ar,
                                           "The command " + name + " failed: " + why.en});
}

// The default implementation never calls the callback, so the driver records every item after the
// batch returns.
records::BatchResult CrawlTransport::fetchBatchReporting(
    const std::string& runId, const std::vector<std::string>& urls, BatchMode mode,
    const std::function<void(std::size_t, const records::BatchItem&)>&) {
  return fetchBatch(runId, urls, mode);
}

ProgressCoalescer::ProgressCoalescer(std::function<void(const CrawlProgress&)> sink,
                                     std::chrono::milliseconds interval,
                                     std::function<Clock::time_point()> now)
    : sink_(std::move(sink)), interval_(interval), now_(std::move(now)) {
  // Falls back to Clock::now when no clock function is given.
  if (!now_) now_ = [] { return Clock::now(); };
}

void ProgressCoalescer::operator()(const CrawlProgress& progress) {
  // A repeat of the last event sent is dropped outright.
  if (!sink_ || sent_ == progress) return;
  const Clock::time_point at = now_();
  // Sends at once for the first event, on a phase change, or once the interval has passed;
  // otherwise the newest event replaces any held one. For example, with 200 ms and events at 0, 50
  // and 120 ms in one phase, 0 is sent and 120 is held.
  if (!sent_ || sent_->phase != progress.phase || at - sentAt_ >= interval_) {
    send(progress, at);
  } else {
    held_ = progress;
  }
}

void ProgressCoalescer::flush() {
  // The held event is dropped without sending if it equals the last event sent.
  if (held_ && held_ != sent_) send(*held_, now_());
  held_.reset();
}

void ProgressCoalescer::send(const CrawlProgress& progress, Clock::time_point at) {
  held_.reset();
  sent_ = progress;
  sentAt_ = at;
  sink_(progress);
}

// An empty currentUrl, as before anything is answered, is written as null.
Json toJson(const CrawlProgress& p) {
  return Json{{"phase", p.phase},
              {"pagesVisited", p.pagesVisited},
              {"maxPages", p.maxPages},
              {"queued", p.queued},
              {"linksChecked", p.linksChecked},
              {"requestsSent", p.requestsSent},
              {"currentUrl", p.currentUrl.empty() ? Json(nullptr) : Json(p.currentUrl)}};
}

CrawlFacts crawl(CrawlTransport& transport, const records::SessionFacts& session,
                 const CrawlSeed& seed, const CrawlOptions& options) {
  return Driver(transport, session, seed, options).run();
}

}  // namespace qaymora::engine
