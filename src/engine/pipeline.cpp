/*
 * Runs one audit end to end: it normalises the typed URL, probes it with the caller's probe or the
 * in-process one, prepares the document facts, then crawls through a CrawlTransport when every
 * start check passes, and assembles the result. Cancellation is a polled callback; watcher threads
 * turn it into an immediate stop of the probe request or the crawl session. A crawl that does not
 * start or run records its reason as bilingual text, through crawlNotPerformed before a session
 * exists or crawlSessionSkip once the session's requests were measured. The in-process transport
 * wraps the net session calls so that their failures surface as command errors.
 */
#include "engine/pipeline.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <thread>
#include <variant>

#include "common/url.hpp"
#include "engine/url_rules.hpp"
#include "net/crawl_session.hpp"
#include "net/probe.hpp"
#include "net/sample_site.hpp"

namespace qaymora::engine {

namespace {

CancelCause causeOf(const AuditRunOptions& options) {
  // With no cause callback, any cancellation is attributed to the user.
  return options.cancelCause ? options.cancelCause() : CancelCause::User;
}

LocalizedText cancelledBeforeSession(CancelCause cause) {
  // Only the English sentence of the deadline case starts with the shared kTimeLimitWords phrase;
  // the Arabic one is written out whole.
  if (cause == CancelCause::TimeLimit) {
    return {"بلغ التشغيل حدّه الزمني قبل فتح جلسة الزحف، فلم يُرسل أي طلب إلى الموقع",
            std::string(kTimeLimitWords) +
                " before the crawl session was opened, so no request was sent to the site"};
  }
  return {"ألغى المستخدم التشغيل قبل فتح جلسة الزحف، فلم يُرسل أي طلب إلى الموقع",
          "The user cancelled the run before the crawl session was opened, so no request was "
          "sent to the site"};
}

LocalizedText noFinalUrl() {
  return {"لم يصل عنوان نهائي من السبر، فلا جذر تُفتح عليه جلسة ولا روابط داخلية تُتبَع",
          "The probe returned no final URL, so there is no root to open a session on and no "
          "internal links to follow"};
}

LocalizedText noCrawlRoot(const std::string& url) {
  return {"العنوان النهائي «" + url +
              "» ليس http ولا https، وجلسة الزحف لا تُفتح إلا على جذرٍ بهذين المخطّطين",
          "The final URL \"" + url +
              "\" is neither http nor https, and a crawl session is only opened on a root with "
              "one of those two schemes"};
}

// When a parse error exists, it is inserted in parentheses in each language before the consequence
// clause, e.g. "The audited document was not analyzed (…), so its internal links were never
// extracted …".
LocalizedText documentNotAnalyzed(const std::optional<LocalizedText>& parseError) {
  std::string ar = "المستند المدقَّق لم يُحلَّل";
  std::string en = "The audited document was not analyzed";
  if (parseError) {
    ar += " (" + parseError->ar + ")";
    en += " (" + parseError->en + ")";
  }
  ar +=
      "، فلم تُستخرج روابطه الداخلية — والزحف ببذرٍ فارغ كان يحسب كل عناصر خريطة الموقع "
      "صفحاتٍ يتيمة";
  en +=
      ", so its internal links were never extracted — crawling with an empty seed would have "
      "counted every sitemap entry as an orphan page";
  return {ar, en};
}

LocalizedText linksUnclassified() {
  return {
      "تعذّر تصنيف روابط المستند إلى داخلية وخارجية (مضيف الصفحة غير محسوم أو فشل التحليل)، "
      "فلا نعرف أيّ الروابط يجوز طلبها",
      "The document's links could not be classified as internal or external (the page host "
      "is unresolved or parsing failed), so we cannot tell which links may be requested"};
}

LocalizedText sessionNotOpened(const LocalizedText& reason) {
  return {"تعذّر فتح جلسة الزحف — عطلٌ في أداتنا لا في الموقع: " + reason.ar +
              ". وطلباتُ الجلسة الثلاثة (robots.txt · خريطة الموقع · security.txt) لم تُقَس",
          "The crawl session could not be opened — a failure in our own tooling, not in the "
          "site: " +
              reason.en +
              ". The session's three requests (robots.txt, sitemap, security.txt) were not "
              "measured"};
}

LocalizedText robotsForbids() {
  return {
      "robots.txt يمنع وكيلنا من الجلب فلم نُنفّذ زحفاً — والملفات المعلنة الثلاثة قِيست عند "
      "فتح الجلسة وما زالت أرقامها صادقة",
      "robots.txt forbids our agent from fetching, so no crawl was performed — the three "
      "declared files were measured when the session opened and their figures remain true"};
}

LocalizedText robotsUnread() {
  return {
      "لم نقرأ robots.txt (رفض نقل أو تجاوز سقف أو تشوّه)، ولا نزحف على موقعٍ لم نقرأ "
      "شروطه: الملف المانع كان يُجعل زحفنا تجاوزاً على خادم غيرنا",
      "We did not read robots.txt (transport refusal, size cap exceeded, or malformed), and "
      "we do not crawl a site whose terms we have not read: a forbidding file would have "
      "made our crawl trespass on somebody else’s server"};
}

LocalizedText cancelledBeforeCrawl(CancelCause cause) {
  if (cause == CancelCause::TimeLimit) {
    return {
        "بلغ التشغيل حدّه الزمني قبل بدء الزحف — وطلبات فتح الجلسة الثلاثة قِيست وأرقامها "
        "معروضة",
        std::string(kTimeLimitWords) +
            " before the crawl began — the three session-opening requests were measured and "
            "their figures are shown"};
  }
  return {
      "ألغى المستخدم التشغيل قبل بدء الزحف — وطلبات فتح الجلسة الثلاثة قِيست وأرقامها "
      "معروضة",
      "The user cancelled the run before the crawl began — the three session-opening "
      "requests were measured and their figures are shown"};
}

// Scheme http or https, a host, path "/", no query or fragment; none otherwise.
std::optional<std::string> crawlRoot(const std::string& finalUrl) {
  std::optional<url::Url> parsed = url::parse(finalUrl);
  if (!parsed) return std::nullopt;
  std::string protocol = parsed->protocol();
  if (protocol != "http:" && protocol != "https:") return std::nullopt;
  // A URL that parses but has an empty hostname cannot root a session, so it gives none like any
  // other unusable URL.
  if (parsed->hostname().empty()) return std::nullopt;
  return protocol + "//" + parsed->host() + "/";
}

bool cancelled(const AuditRunOptions& options) {
  // An absent callback means the run can never be cancelled.
  return options.isCancelled && options.isCancelled();
}

// The cancellation flag is a question the run asks; this asks it every 50 ms on a thread of
// its own and runs `onCancel` once when the answer turns true, so a request in flight can be
// ended at once. Stops when the returned thread goes.
template <typename Action>
std::jthread watchCancellation(const AuditRunOptions& options, Action onCancel) {
  // With no flag to poll there is nothing to watch; a default-constructed jthread holds no thread,
  // so destroying it does nothing.
  if (!options.isCancelled) return {};
  // options is captured by reference, so it must outlive the returned jthread; both callers keep
  // the watcher in a narrower scope than options.
  return std::jthread([&options, onCancel = std::move(onCancel)](std::stop_token done) mutable {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // With an always-false predicate, wait_for returns false after each 50 ms timeout and also
    // wakes early on a stop request, so the loop polls at that rate and the stop_requested check
    // ends it promptly.
    while (!wake.wait_for(lock, done, std::chrono::milliseconds(50), [] { return false; })) {
      if (done.stop_requested()) return;
      if (options.isCancelled()) {
        // An exception from onCancel is swallowed so it never leaves the thread, where it would
        // terminate the process; the watcher returns either way, so onCancel runs at most once.
        try {
          onCancel();
        } catch (...) {
        }
        return;
      }
    }
  });
}

// A session failure reads as the command's failure would over the bridge.
template <typename Operation>
auto guarded(std::string_view command, Operation&& operation) {
  try {
    return operation();
  } catch (const net::SessionFailure& e) {
    // Only net::SessionFailure is translated, tagged with the command's name; any other exception
    // passes through unchanged.
    throw CrawlTransportError::commandFailed(command, e.what());
  }
}

class InProcessCrawlTransport final : public CrawlTransport {
 public:
  records::SessionFacts openSession(const std::string& rootUrl, bool allowInsecure) override {
    return guarded("open_session", [&] { return net::openSession(rootUrl, allowInsecure); });
  }
  records::SessionFacts sessionFacts(const std::string& runId) override {
    return guarded("session_facts", [&] { return net::sessionFacts(runId); });
  }
  records::BatchResult fetchBatch(const std::string& runId, const std::vector<std::string>& urls,
                                  BatchMode mode) override {
    return guarded("fetch_batch",
                   [&] { return net::fetchBatch(runId, urls, batchModeName(mode)); });
  }
  records::BatchResult fetchBatchReporting(
      const std::string& runId, const std::vector<std::string>& urls, BatchMode mode,
      const std::function<void(std::size_t, const records::BatchItem&)>& onItem) override {
    return guarded("fetch_batch",
                   [&] { return net::fetchBatch(runId, urls, batchModeName(mode), onItem); });
  }
  // Cancel and close are not guarded; their callers here, the watcher and the session closer,
  // swallow whatever they throw.
  bool cancelSession(const std::string& runId) override { return net::cancelSession(runId); }
  bool closeSession(const std::string& runId) override { return net::closeSession(runId); }
};

}  // namespace

LocalizedText sampleSiteNotCrawledReason() {
  return {
      "لم يُزحف الموقع النموذجي: صفحته مضمّنة في التطبيق وتُخدم من الذاكرة، فلا مضيف يُحلّ ولا "
      "جلسة زحف تُفتح",
      "The sample site was not crawled: its page is embedded in the app and served from "
      "memory, so there is no host to resolve and no crawl session to open"};
}

// The English text reuses what(), so both carry the same sentence, while the Arabic one wraps the
// command name in «»; reason_ keeps the bare back-end sentence.
AuditFailure::AuditFailure(std::string command, std::string reason)
    : std::runtime_error("The command " + command + " failed: " + reason),
      text_{"الأمر «" + command + "» فشل: " + reason, what()},
      reason_(std::move(reason)) {}

records::ProbeRecord probeInProcess(const std::string& url, bool allowInsecure,
                                    std::stop_token cancel) {
  auto answer = net::probeUrl(url, allowInsecure, {}, std::move(cancel));
  // probeUrl answers either with an error string or with a record; the string becomes an
  // AuditFailure naming "probe_url".
  if (auto* failure = std::get_if<std::string>(&answer)) {
    throw AuditFailure("probe_url", *failure);
  }
  return std::move(std::get<records::ProbeRecord>(answer));
}

std::unique_ptr<CrawlTransport> inProcessCrawlTransport() {
  return std::make_unique<InProcessCrawlTransport>();
}

CrawlFacts crawlForAudit(const records::ProbeRecord& probe, const DomFacts& dom,
                         std::int64_t maxPages, int currentYear, const AuditRunOptions& options,
                         CrawlTransport& transport) {
  // The start checks run in a fixed order: cancellation, final URL, crawlable root, analyzed
  // document, classified links. The first one that fails names the reason, and no request reaches
  // the site.
  if (cancelled(options)) return crawlNotPerformed(cancelledBeforeSession(causeOf(options)));
  if (!probe.finalUrl) return crawlNotPerformed(noFinalUrl());
  std::optional<std::string> root = crawlRoot(*probe.finalUrl);
  if (!root) return crawlNotPerformed(noCrawlRoot(*probe.finalUrl));
  if (!dom.ok) return crawlNotPerformed(documentNotAnalyzed(dom.parseError));
  if (!dom.links.total) return crawlNotPerformed(linksUnclassified());

  records::SessionFacts session;
  try {
    session = transport.openSession(*root, options.allowInsecure);
  } catch (const CrawlTransportError& e) {
    // Transport errors keep their bilingual text; any other exception uses its what() for both
    // languages.
    return crawlNotPerformed(sessionNotOpened(e.text()));
  } catch (const std::exception& e) {
    return crawlNotPerformed(sessionNotOpened({e.what(), e.what()}));
  }

  // Closed whatever happens next; a failing close changes nothing in the result.
  struct SessionCloser {
    CrawlTransport& transport;
    const std::string& runId;
    ~SessionCloser() {
      try {
        transport.closeSession(runId);
      } catch (...) {
      }
    }
  } closer{transport, session.runId};

  // The cancellation flag is read between batches; this carries it to the session at once, so
  // the request in flight ends and nothing further is sent.
  std::jthread cancelWatch = watchCancellation(
      options, [&transport, runId = session.runId] { transport.cancelSession(runId); });

  // allowsRoot has three states: false forbids, and anything other than true counts as unread.
  // Both skip the crawl but keep the session's measured requests.
  if (session.robots.allowsRoot == false) return crawlSessionSkip(session, robotsForbids());
  if (session.robots.allowsRoot != true) return crawlSessionSkip(session, robotsUnread());
  // This is the last check before the driver starts; from here on, crawl polls the same callbacks,
  // which are handed over below.
  if (cancelled(options)) return crawlSessionSkip(session, cancelledBeforeCrawl(causeOf(options)));

  CrawlSeed seed;
  seed.url = *probe.finalUrl;
  seed.internalHrefs = dom.links.internalHrefs;
  // The seed is marked soft-404 when any indicator was found on the audited page, and its hop
  // count is the length of the probe's redirect chain.
  seed.soft404 = !dom.text.soft404IndicatorsFound.empty();
  seed.redirectHops = static_cast<std::int64_t>(probe.redirectChain.size());
  CrawlOptions crawlOptions;
  crawlOptions.maxPages = maxPages;
  crawlOptions.currentYear = currentYear;
  // Answers arrive one by one; the screens want them as they come, but no faster than they
  // can draw them.
  ProgressCoalescer coalesced(options.onProgress);
  if (options.onProgress)
    crawlOptions.onProgress = [&coalesced](const CrawlProgress& p) { coalesced(p); };
  crawlOptions.isCancelled = options.isCancelled;
  crawlOptions.cancelCause = options.cancelCause;
  CrawlFacts facts = crawl(transport, session, seed, crawlOptions);
  coalesced.flush();
  return facts;
}

AuditOutcome runAudit(std::string_view urlText, const AuditRunOptions& options) {
  AuditOutcome outcome;
  // An unparsable URL returns the default outcome, whose kind is InvalidUrl.
  std::optional<std::string> requestedUrl = normalizeUrl(urlText);
  if (!requestedUrl) return outcome;

  records::ProbeRecord probe;
  if (options.probe) {
    // A caller-supplied probe gets no stop token and no watcher; only the in-process probe is tied
    // to cancellation here.
    probe = options.probe(*requestedUrl, options.allowInsecure);
  } else {
    // Cancel reaches the first request too: a site that never answers would otherwise hold
    // the run for the whole request time limit.
    std::stop_source stopProbe;
    std::jthread cancelWatch =
        watchCancellation(options, [stopProbe]() mutable { stopProbe.request_stop(); });
    probe = probeInProcess(*requestedUrl, options.allowInsecure, stopProbe.get_token());
  }
  // Nothing of the site was measured: the run ends as cancelled, not as an unreachable site.
  if (net::probeWasCancelled(probe)) {
    outcome.kind = AuditOutcomeKind::Cancelled;
    return outcome;
  }
  // The moment is taken once, after the probe, so that preparation, the crawl and assembly all use
  // the same currentYear.
  AuditMoment moment = takeAuditMoment();
  PreparedAudit prepared = prepareAudit(probe, moment.currentYear);
  // An unprepared audit never reaches the crawl; the outcome carries the source state, a hint
  // about plain HTTP and the probe record.
  if (!prepared.ready()) {
    outcome.kind = AuditOutcomeKind::Unreachable;
    outcome.source = std::move(prepared.source);
    outcome.hint = plainHttpHint(urlText, probe);
    outcome.probe = std::move(probe);
    return outcome;
  }

  CrawlFacts crawlFacts;
  std::optional<url::Url> requested = url::parse(*requestedUrl);
  // The embedded sample site is still Audited, only with a crawl that records why it did not run.
  if (requested && net::isSampleHost(requested->hostname())) {
    crawlFacts = crawlNotPerformed(sampleSiteNotCrawledReason());
  } else {
    std::unique_ptr<CrawlTransport> ownTransport;
    // A caller's transport is used as given; otherwise one is created for this call and kept alive
    // by ownTransport until crawlForAudit returns.
    CrawlTransport* transport = options.transport;
    if (!transport) {
      ownTransport = inProcessCrawlTransport();
      transport = ownTransport.get();
    }
    // The page cap comes from the options when set, otherwise from defaultAuditLimits().
    std::int64_t cap = options.crawlMaxPages.value_or(defaultAuditLimits().crawlMaxPages);
    crawlFacts = crawlForAudit(probe, *prepared.dom, cap, moment.currentYear, options, *transport);
  }

  outcome.kind = AuditOutcomeKind::Audited;
  outcome.result =
      assembleResult(probe, *requestedUrl, prepared.source, *prepared.dom, crawlFacts, moment);
  // Moved only after assembleResult has read it.
  outcome.crawl = std::move(crawlFacts);
  return outcome;
}

Json toJson(const AuditOutcome& outcome) {
  Json out = Json::object();
  // Each kind writes "kind". Unreachable always adds the source, and adds probe and hint only when
  // present; audited adds result only when present; invalid-url and cancelled carry nothing else.
  switch (outcome.kind) {
    case AuditOutcomeKind::InvalidUrl:
      out["kind"] = "invalid-url";
      break;
    case AuditOutcomeKind::Unreachable:
      out["kind"] = "unreachable";
      out["source"] = toJson(outcome.source);
      if (outcome.probe) out["probe"] = records::toJson(*outcome.probe);
      if (outcome.hint) out["hint"] = toJson(*outcome.hint);
      break;
    case AuditOutcomeKind::Audited:
      out["kind"] = "audited";
      if (outcome.result) out["result"] = toJson(*outcome.result);
      break;
    case AuditOutcomeKind::Cancelled:
      out["kind"] = "cancelled";
      break;
  }
  return out;
}

}  // namespace qaymora::engine
