/*
 * Keeps crawl sessions in a process-wide registry and runs their fetches. open validates a root
 * URL, builds a Gateway for it, and reads robots.txt, then the sitemap, then security.txt through
 * that gateway. Only after those reads does it store the session under a fresh run id. fetchBatch
 * looks a session up and passes each URL through CrawlSession::fetchItem, which turns a gateway
 * FetchOutcome into a BatchItem record. Every fetch of a session shares its gateway, robots
 * policy, request counter and stop_source. The registry mutex guards only the map, and expired
 * sessions are purged only when another session is opened.
 */
#include "net/crawl_session.hpp"

#include <system_error>

#include "common/text.hpp"
#include "common/time.hpp"
#include "net/document_encoding.hpp"
#include "net/robots.hpp"
#include "net/security_txt.hpp"
#include "net/sitemap.hpp"
#include "net/target_validation.hpp"

namespace qaymora::net {

namespace {

using Clock = std::chrono::steady_clock;

// Thrown as a SessionFailure when locking the registry mutex raises std::system_error.
constexpr const char* kRegistryLockBroken = "قفل سجلّ الجلسات سُرق";
// The skip text given to every item that is reached after the session's stop was requested.
constexpr const char* kCancelledSkip = "أُلغي التشغيل فلم يُطلب هذا الرابط";

// Appended to each run id, so two sessions opened in the same millisecond still differ, e.g.
// "s-<ms>-0" and "s-<ms>-1". It is shared by every registry instance in the process.
std::atomic<std::uint64_t> sessionsOpened{0};

// The text recorded in BatchItem::method; any method other than Get reads as "head".
const char* methodName(FetchMethod method) {
  return method == FetchMethod::Get ? "get" : "head";
}

}  // namespace

// One crawl's state. The registry map and each running batch hold it by shared_ptr, so close or
// expiry removes it from the map while a batch already holding it keeps running.
class CrawlSession {
 public:
  CrawlSession(std::string requested, url::Url rootUrl, std::shared_ptr<Gateway> sessionGateway,
               bool insecure)
      : requestedUrl(std::move(requested)),
        root(std::move(rootUrl)),
        gateway(std::move(sessionGateway)),
        allowInsecure(insecure) {}

  // Each request's options carry the robots policy pointer current at call time. For the
  // robots.txt read in open, that pointer is still empty, because `robots` is set only after that
  // read.
  FetchOptions options(FetchMethod method) const {
    FetchOptions o;
    o.method = method;
    o.robots = robots;
    o.allowInsecure = allowInsecure;
    o.cancel = cancel.get_token();
    return o;
  }

  records::BatchItem fetchItem(const std::string& text, FetchMethod method);

  // Empty until open assigns it under the registry lock, just before the session becomes findable.
  std::string runId;
  const std::string requestedUrl;
  const url::Url root;
  const std::shared_ptr<Gateway> gateway;
  // Set once in open from the robots.txt rules, before the sitemap and security.txt reads.
  std::shared_ptr<const SessionRobotsPolicy> robots;
  const bool allowInsecure;
  std::stop_source cancel;
  // Counts every request of the session: the three reads in open plus all batches. factsOf reads
  // it without the registry lock.
  std::atomic<std::int64_t> requests{0};
  // Monotonic time used only for expiry; wall-clock time goes into the run id instead.
  Clock::time_point openedAt;
  records::RobotsFacts robotsFacts;
  records::SitemapFacts sitemapFacts;
  records::SecurityTxtFacts securityTxtFacts;
};

// The checks run in a fixed order: cancelled, breaker open, unparsable URL, foreign host. Each of
// them returns a skipped item without any request.
records::BatchItem CrawlSession::fetchItem(const std::string& text, FetchMethod method) {
  records::BatchItem item;
  item.requestedUrl = text;
  item.method = methodName(method);
  const std::stop_token token = cancel.get_token();
  if (token.stop_requested()) {
    item.skipped = kCancelledSkip;
    return item;
  }
  // An open breaker skips the item before any fetch. The skip text comes from refusalText only
  // when the breaker has a recorded reason.
  const CircuitBreaker& breaker = gateway->breaker();
  if (breaker.isOpen()) {
    item.skipped = "لم يُطلب: القاطع مفتوح — " +
                   (breaker.reason() ? breaker.refusalText() : "المضيف حدّنا أو رفضنا");
    return item;
  }
  std::string parserError;
  // Absolute parse first, then relative to the root, so "/about" resolves against the root's
  // origin.
  auto target = url::parse(text, nullptr, &parserError);
  if (!target) target = url::parse(text, &root, &parserError);
  if (!target) {
    item.skipped = "رابط غير صالح: " + parserError;
    item.refusal = records::BatchRefusal{refusal_kind::kInvalidUrl, text,
                                         "رابط غير صالح «" + text + "»: " + parserError, true};
    return item;
  }
  const std::string host = target->hostname();
  if (!equalsIgnoreAsciiCase(host, root.hostname())) {
    item.skipped = "رابط على مضيف خارجي (" + host +
                   ") — قواعد robots.txt له لم تُجلب بعد، فلا نطلبه ولا نحكم عليه";
    return item;
  }

  FetchOptions fetchOptions = options(method);
  FetchOutcome outcome = gateway->fetch(*target, fetchOptions);
  std::int64_t sent = outcome.requestsSent;
  FetchMethod finalMethod = method;
  // A HEAD answered 405 or 501 is retried once with GET on the same options, unless the run was
  // cancelled meanwhile. Requests from both attempts are summed.
  if (method == FetchMethod::Head && outcome.response &&
      (outcome.response->status == 405 || outcome.response->status == 501) &&
      !token.stop_requested()) {
    fetchOptions.method = finalMethod = FetchMethod::Get;
    outcome = gateway->fetch(*target, fetchOptions);
    sent += outcome.requestsSent;
    item.retriedWithGet = true;
  }
  requests += sent;

  item.method = methodName(finalMethod);
  item.requestsSent = sent;
  item.redirectHops = std::move(outcome.hops);
  if (outcome.refusal) {
    const Refusal& r = *outcome.refusal;
    item.refusal = records::BatchRefusal{r.kind, r.url, r.reason, r.fatal};
  }
  if (outcome.response) {
    FetchResponse& response = *outcome.response;
    item.finalUrl = response.finalUrl;
    item.status = response.status;
    // Only the first Content-Type value is kept; a present key with no values leaves contentType
    // unset.
    if (auto it = response.headers.find("content-type");
        it != response.headers.end() && !it->second.empty()) {
      item.contentType = it->second.front();
    }
    item.contentEncoding = response.contentEncoding;
    item.wireBytes = response.wireBytes;
    // A body is kept only for a complete GET response. HEAD items and incomplete responses carry
    // none. Any type containing "html", such as "application/xhtml+xml", goes through the document
    // decoder.
    if (finalMethod == FetchMethod::Get && response.body && !response.incomplete) {
      // A page is read in its own encoding, as the probed page is; anything else as UTF-8.
      if (item.contentType && asciiLower(*item.contentType).find("html") != std::string::npos) {
        item.body = decodeDocument(*response.body, item.contentType).text;
      } else {
        item.body = bodyText(*response.body);
      }
    }
    item.truncated = response.truncated;
    item.decodeNote = response.decodeNote;
    item.ttfbMs = response.ttfbMs;
  }
  return item;
}

// The SessionFailure text for a run id not in the map.
std::string unknownRunIdMessage(const std::string& runId) {
  return "لا جلسة بالمعرّف «" + runId + "» — فُتحت من قبل أم انتهت مدتها";
}

SessionRegistry::SessionRegistry(SessionRegistryConfig config) : config_(std::move(config)) {
  // Fills in clocks the config left empty, so wallNowMs is always callable after construction.
  if (!config_.wallNowMs) config_.wallNowMs = [] { return nowUnixMillis(); };
  if (!config_.monotonicNow) config_.monotonicNow = [] { return Clock::now(); };
}

SessionRegistry::~SessionRegistry() = default;

// A function-local static, built on first call; C++ makes that first construction thread-safe.
SessionRegistry& SessionRegistry::process() {
  static SessionRegistry registry;
  return registry;
}

// Turns a system_error from locking into a SessionFailure, so callers meet one exception type.
std::unique_lock<std::mutex> SessionRegistry::lock() {
  try {
    return std::unique_lock(mutex_);
  } catch (const std::system_error&) {
    throw SessionFailure(kRegistryLockBroken);
  }
}

// Returns a copy of the shared_ptr, so the session stays usable after the lock is released even if
// it is closed or purged.
std::shared_ptr<CrawlSession> SessionRegistry::find(const std::string& runId) {
  auto guard = lock();
  auto it = sessions_.find(runId);
  if (it == sessions_.end()) throw SessionFailure(unknownRunIdMessage(runId));
  return it->second;
}

std::size_t SessionRegistry::size() {
  auto guard = lock();
  return sessions_.size();
}

// openedAtMs here is the wall clock at the time of the call; open overwrites it with the opening
// time.
records::SessionFacts SessionRegistry::factsOf(const CrawlSession& session) const {
  records::SessionFacts f;
  f.runId = session.runId;
  f.requestedUrl = session.requestedUrl;
  f.rootUrl = session.root.href();
  f.authorizedIps = session.gateway->authorizedIps();
  f.robots = session.robotsFacts;
  f.sitemap = session.sitemapFacts;
  f.securityTxt = session.securityTxtFacts;
  f.requestsSent = session.requests.load();
  f.minIntervalMs = session.gateway->minIntervalMs();
  f.openedAtMs = config_.wallNowMs();
  return f;
}

// The three network reads run before the lock is taken, so a slow open blocks no other registry
// call. The session cannot be found until it is emplaced at the end.
records::SessionFacts SessionRegistry::open(std::string_view rootUrl, bool allowInsecure) {
  std::string requested = trim(rootUrl);
  TargetValidation validation = validateSessionRoot(requested);
  if (!validation.ok()) throw SessionFailure(validation.failure);
  const url::Url& root = *validation.url;
  auto built = Gateway::build(root, config_.gateway);
  if (auto* failure = std::get_if<GatewayFailure>(&built)) throw SessionFailure(failure->message);
  auto session = std::make_shared<CrawlSession>(
      requested, root, std::get<std::shared_ptr<Gateway>>(std::move(built)), allowInsecure);
  Gateway& gateway = *session->gateway;

  // Robots first: its rules guard the two reads after it.
  RobotsRead robots = readRobots(gateway, root, session->options(FetchMethod::Get));
  session->requests += robots.requestsSent;
  session->robotsFacts = std::move(robots.facts);
  RobotsRules rules = robots.rules ? std::move(*robots.rules) : RobotsRules{};
  // Raising the gateway's minimum interval here means the sitemap and security.txt reads already
  // keep the crawl delay.
  if (rules.crawlDelaySecs) gateway.raiseMinInterval(honouredCrawlInterval(*rules.crawlDelaySecs));
  session->robots = std::make_shared<const SessionRobotsPolicy>(root.hostname(), std::move(rules));

  // The sitemap read is given the sitemap URLs listed in robots.txt, which is why robots comes
  // first.
  SitemapRead sitemap = readSitemap(gateway, root, session->robots->rules().sitemaps,
                                    session->options(FetchMethod::Get));
  session->requests += sitemap.requestsSent;
  session->sitemapFacts = std::move(sitemap.facts);

  SecurityTxtRead securityTxt = readSecurityTxt(gateway, root, session->options(FetchMethod::Get));
  session->requests += securityTxt.requestsSent;
  session->securityTxtFacts = std::move(securityTxt.facts);

  records::SessionFacts facts;
  {
    auto guard = lock();
    const auto now = config_.monotonicNow();
    // Erases every session whose age is at least maxAge: with 1800 s, one opened exactly 1800 s
    // ago is removed. Batches already holding such a session still finish.
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      it = now - it->second->openedAt >= config_.maxAge ? sessions_.erase(it) : std::next(it);
    }
    const std::int64_t ms = config_.wallNowMs();
    session->runId = "s-" + std::to_string(ms) + "-" + std::to_string(sessionsOpened++);
    session->openedAt = now;
    sessions_.emplace(session->runId, session);
    facts = factsOf(*session);
    // Reports the same millisecond that is written into the run id.
    facts.openedAtMs = ms;
  }
  return facts;
}

// Throws SessionFailure for an unknown run id. Only the first kMaxBatchUrls URLs are fetched, in
// order: with 250 URLs, 200 are fetched and ignoredItems is 50. mode must be exactly "get", so
// "GET" fetches with HEAD.
records::BatchResult SessionRegistry::fetchBatch(const std::string& runId,
                                                 const std::vector<std::string>& urls,
                                                 std::string_view mode,
                                                 const BatchItemCallback& onItem) {
  std::shared_ptr<CrawlSession> session = find(runId);
  const FetchMethod method = mode == "get" ? FetchMethod::Get : FetchMethod::Head;
  records::BatchResult result;
  const std::size_t handled = std::min(urls.size(), kMaxBatchUrls);
  result.ignoredItems = static_cast<std::int64_t>(urls.size() - handled);
  result.items.reserve(handled);
  for (std::size_t i = 0; i < handled; ++i) {
    result.items.push_back(session->fetchItem(urls[i], method));
    result.requestsInBatch += result.items.back().requestsSent;
    if (onItem) onItem(i, result.items.back());
  }
  // A session-wide total, including the open reads and other batches, unlike requestsInBatch.
  result.totalRequests = session->requests.load();
  const CircuitBreaker& breaker = session->gateway->breaker();
  result.circuitOpen = breaker.isOpen();
  if (result.circuitOpen) {
    if (auto reason = breaker.reason()) {
      result.circuitReason = records::CircuitReason{reason->signal, reason->status, reason->url};
    }
  }
  result.cancelled = session->cancel.stop_requested();
  return result;
}

records::SessionFacts SessionRegistry::facts(const std::string& runId) {
  std::shared_ptr<CrawlSession> session = find(runId);
  return factsOf(*session);
}

// Cancellation is permanent: a stop_source cannot be reset. Every later item of this session is
// therefore skipped, while the session stays in the map until it is closed or purged.
bool SessionRegistry::cancel(const std::string& runId) {
  auto guard = lock();
  auto it = sessions_.find(runId);
  if (it == sessions_.end()) return false;
  it->second->cancel.request_stop();  // wakes every wait of the session's fetches
  return true;
}

// Returns false when the run id is unknown or already expired.
bool SessionRegistry::close(const std::string& runId) {
  auto guard = lock();
  return sessions_.erase(runId) > 0;
}

// These wrappers apply the same operations to the registry returned by SessionRegistry::process().
records::SessionFacts openSession(std::string_view rootUrl, bool allowInsecure) {
  return SessionRegistry::process().open(rootUrl, allowInsecure);
}

records::BatchResult fetchBatch(const std::string& runId, const std::vector<std::string>& urls,
                                std::string_view mode, const BatchItemCallback& onItem) {
  return SessionRegistry::process().fetchBatch(runId, urls, mode, onItem);
}

records::SessionFacts sessionFacts(const std::string& runId) {
  return SessionRegistry::process().facts(runId);
}

bool cancelSession(const std::string& runId) {
  return SessionRegistry::process().cancel(runId);
}

bool closeSession(const std::string& runId) {
  return SessionRegistry::process().close(runId);
}

}  // namespace qaymora::net
