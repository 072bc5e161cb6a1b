/*
 * Builds the fixtures the rule-set tests evaluate: probe records, crawl session facts and crawl
 * facts, held together in a RuleContext. A RuleContext owns the probe, the page facts extracted
 * from it and the crawl facts, and its context() bundles them for the engine. refreshDom derives
 * the page facts again from the probe and its classification, so any change to the probe must be
 * followed by a call to it; setHtml makes that call itself. The remaining functions read findings
 * back: lookup by rule id, evidence and metric values, and conventionProblems, which checks each
 * finding against its catalogue entry and the shared evidence and status rules.
 */
#include "rule_contexts.hpp"

#include <set>
#include <stdexcept>

#include "common/text.hpp"
#include "engine/url_rules.hpp"
#include "engine/verdicts.hpp"

namespace qaymora::test {

records::ProbeRecord htmlProbe(std::string_view url, std::string_view html, std::int64_t status) {
  records::ProbeRecord p;
  p.ok = true;
  p.requestedUrl = std::string(url);
  p.finalUrl = std::string(url);
  p.status = status;
  // Only 200, 404 and 500 get a reason phrase. Any other status, 301 say, yields "", which the
  // next line turns into an unset statusText.
  p.statusText = status == 200   ? "OK"
                 : status == 404 ? "Not Found"
                 : status == 500 ? "Internal Server Error"
                                 : "";
  if (p.statusText->empty()) p.statusText.reset();
  p.httpVersion = "HTTP/2.0";
  p.headers["content-type"] = {"text/html; charset=utf-8"};
  p.html = std::string(html);
  p.timing.totalMs = 120;
  p.timing.ttfbMs = 80;
  p.timing.bodyBytes = static_cast<std::int64_t>(html.size());
  // Body and wire bytes are both the HTML length, as for a body sent uncompressed.
  p.timing.wireBytes = static_cast<std::int64_t>(html.size());
  // rfind with position 0 compares only at the start, so this is a case-sensitive prefix test. The
  // TLS fields below are filled only for https.
  p.tls.scheme = url.rfind("https:", 0) == 0 ? "https" : "http";
  if (p.tls.scheme == "https") {
    p.tls.verified = true;
    p.tls.measuredHost = "example.com";
    p.tls.issuer = "CN=Test CA, O=Test";
    p.tls.subject = "CN=example.com";
    p.tls.notAfter = "2026-06-01T00:00:00Z";
    p.tls.daysRemaining = 200;
    p.tls.sansDomains = {"example.com", "*.example.com"};
    p.tls.chainLength = 1;
  }
  p.userAgent = "DadidadEzo/1.4.0 (+https://tarnix.example/qaymora)";
  p.probedAt = "2025-05-01T10:00:00.000Z";
  return p;
}

// Only the request side, the scheme and one error entry are set: status, headers, HTML and timing
// stay at their defaults.
records::ProbeRecord noResponseProbe(std::string_view url) {
  records::ProbeRecord p;
  p.ok = false;
  p.requestedUrl = std::string(url);
  p.tls.scheme = url.rfind("https:", 0) == 0 ? "https" : "http";
  p.errors.push_back({"connect", "connect", "تعذّر الاتصال بـ 127.0.0.1:443 — Connection refused",
                      true, std::nullopt});
  p.userAgent = "DadidadEzo/1.4.0 (+https://tarnix.example/qaymora)";
  p.probedAt = "2025-05-01T10:00:00.000Z";
  return p;
}

// Overwrites only these timing fields, so body and wire byte counts stay as they were. An http
// probe gets no TLS handshake time.
void timeEveryPhase(records::ProbeRecord& probe) {
  probe.timing.dnsMs = 20;
  probe.timing.connectMs = 30;
  if (probe.tls.scheme == "https") probe.timing.tlsHandshakeMs = 40;
  probe.timing.ttfbMs = 300;
  probe.timing.totalMs = 400;
}

engine::PageFactsOptions pageFactsOptions(std::optional<std::string> pageUrl, int currentYear) {
  engine::PageFactsOptions options;
  options.pageUrl = std::move(pageUrl);
  options.currentYear = currentYear;
  options.soft404Indicators = engine::soft404Indicators();
  return options;
}

records::SessionFacts openedSession(std::string_view rootUrl) {
  records::SessionFacts s;
  s.runId = "run-1";
  s.requestedUrl = std::string(rootUrl);
  s.rootUrl = std::string(rootUrl);
  s.robots.found = true;
  s.robots.status = 200;
  s.robots.allowsRoot = true;
  s.sitemap.found = true;
  s.sitemap.answered = true;
  s.sitemap.url = std::string(rootUrl) + "sitemap.xml";
  s.sitemap.status = 200;
  s.sitemap.locCount = 1;
  s.sitemap.locUrls = {std::string(rootUrl)};
  s.sitemap.locSamples = s.sitemap.locUrls;
  s.securityTxt.found = true;
  s.securityTxt.answered = true;
  s.securityTxt.path = "/.well-known/security.txt";
  s.securityTxt.status = 200;
  s.securityTxt.contactLines = {"mailto:security@example.com"};
  s.requestsSent = 3;
  return s;
}

std::string_view name(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::Analysed:
      return "analysed";
    case DocumentKind::NotAnalysed:
      return "not-analysed";
    case DocumentKind::NoResponse:
      return "no-response";
  }
  // Reached only by a value cast outside the enum.
  return "?";
}

std::string_view name(CrawlKind kind) {
  switch (kind) {
    case CrawlKind::NotPerformed:
      return "not-performed";
    case CrawlKind::SessionSkip:
      return "session-skip";
    case CrawlKind::Performed:
      return "performed";
  }
  return "?";
}

engine::CrawlFacts crawlFacts(CrawlKind kind, const records::SessionFacts& session) {
  switch (kind) {
    case CrawlKind::NotPerformed:
      return engine::crawlNotPerformed();
    case CrawlKind::SessionSkip:
      // SessionSkip uses the "robots-forbids" entry of skipKinds. If no entry had that name, break
      // would lead to the logic_error below.
      for (const SkipKind& skip : skipKinds()) {
        if (std::string_view(skip.name) == "robots-forbids") return skippedCrawl(skip, session);
      }
      break;
    case CrawlKind::Performed: {
      engine::CrawlCounters c;
      c.pagesVisited = 3;
      c.maxPages = 50;
      c.depthReached = 1;
      c.linksChecked = 4;
      // The crawl's requests add 7 to the session's; with openedSession() that is 3 + 7 = 10.
      c.requestsSent = session.requestsSent + 7;
      c.orphanPages = 0;
      return engine::crawlPerformed(session, c);
    }
  }
  throw std::logic_error("unknown crawl kind");
}

const std::vector<SkipKind>& skipKinds() {
  // Built once, on the first call, and shared by reference. crawlFacts and skippedCrawl match
  // entries by their name strings, so renaming "robots-forbids" or "robots-unread" changes what
  // those functions produce.
  static const std::vector<SkipKind> kinds{
      {"sample-site",
       false,
       {"لم يُزحف الموقع النموذجي: صفحته مضمّنة في التطبيق وتُخدم من الذاكرة، فلا مضيف يُحلّ ولا "
        "جلسة زحف تُفتح",
        "The sample site was not crawled: its page is embedded in the app and served from "
        "memory, so there is no host to resolve and no crawl session to open"}},
      {"cancelled-before-session",
       false,
       {"ألغى المستخدم التشغيل قبل فتح جلسة الزحف، فلم يُرسل أي طلب إلى الموقع",
        "The user cancelled the run before the crawl session was opened, so no request was sent "
        "to the site"}},
      {"document-not-analysed",
       false,
       {"المستند المدقَّق لم يُحلَّل، فلم تُستخرج روابطه الداخلية",
        "The audited document was not analyzed, so its internal links were never extracted"}},
      {"session-open-failed",
       false,
       {"تعذّر فتح جلسة الزحف — عطلٌ في أداتنا لا في الموقع: مهلة",
        "The crawl session could not be opened — a failure in our own tooling, not in the site: "
        "timeout"}},
      {"robots-forbids",
       true,
       {"robots.txt يمنع وكيلنا من الجلب فلم نُنفّذ زحفاً",
        "robots.txt forbids our agent from fetching, so no crawl was performed"}},
      {"robots-unread",
       true,
       {"لم نقرأ robots.txt، ولا نزحف على موقعٍ لم نقرأ شروطه",
        "We did not read robots.txt, and we do not crawl a site whose terms we have not read"}},
      {"cancelled-during-session",
       true,
       {"ألغى المستخدم التشغيل قبل بدء الزحف",
        "The user cancelled the run before the crawl began"}},
  };
  return kinds;
}

engine::CrawlFacts skippedCrawl(const SkipKind& kind, const records::SessionFacts& session) {
  // Kinds with no opened session ignore `session` and give crawl-not-performed facts carrying the
  // kind's reason. Kinds with a session work on a copy. robots-forbids makes the root disallowed,
  // and robots-unread clears every robots fact. cancelled-during-session keeps the session as
  // given.
  if (!kind.sessionOpened) return engine::crawlNotPerformed(kind.reason);
  records::SessionFacts opened = session;
  const std::string_view name = kind.name;
  if (name == "robots-forbids") opened.robots.allowsRoot = false;
  if (name == "robots-unread") {
    opened.robots.found = false;
    opened.robots.status.reset();
    opened.robots.allowsRoot.reset();
  }
  return engine::crawlSessionSkip(opened, kind.reason);
}

engine::CrawlCounters completedCounters() {
  engine::CrawlCounters c;
  c.pagesVisited = 4;
  c.maxPages = 50;
  c.depthReached = 2;
  c.linksChecked = 40;
  c.requestsSent = 44;
  c.orphanPages = 0;
  return c;
}

void RuleContext::refreshDom() {
  // Whether the document counts as analysed comes from classifying the probe's response. When it
  // does not count, extractPageFacts gets nullopt and yields the facts of no document even if html
  // is set. probe.finalUrl and currentYear also feed in, so changing either needs another call.
  const bool analysed = engine::documentAnalyzed(engine::classifyResponse(probe).kind);
  dom = engine::extractPageFacts(analysed ? probe.html : std::nullopt,
                                 pageFactsOptions(probe.finalUrl, currentYear));
}

void RuleContext::setHtml(std::string_view html) {
  probe.html = std::string(html);
  probe.headers["content-type"] = {"text/html; charset=utf-8"};
  // Both byte counts follow the new body length.
  probe.timing.bodyBytes = probe.timing.wireBytes = static_cast<std::int64_t>(html.size());
  refreshDom();
}

void RuleContext::addHeader(std::string_view name, std::string value) {
  // Names are lower-cased to match the keys htmlProbe and setHtml use. Values are appended, so
  // calling twice with one name gives a header with two values.
  probe.headers[asciiLower(name)].push_back(std::move(value));
}

engine::EvaluationContext RuleContext::context() const {
  // The audited domain and the source state are worked out again on every call from the current
  // probe. The timestamp is fixed, so results repeat from run to run.
  return engine::EvaluationContext{requestedUrl,
                                   engine::auditedDomain(probe.finalUrl, requestedUrl),
                                   probe,
                                   engine::toSourceState(engine::classifyResponse(probe)),
                                   dom,
                                   crawl,
                                   currentYear,
                                   std::string(engine::kEngineVersion),
                                   "2025-05-01T10:00:00.500Z",
                                   limits};
}

RuleContext analysedContext(std::string_view html, std::string_view url) {
  RuleContext r;
  r.requestedUrl = std::string(url);
  r.probe = htmlProbe(url, html, 200);
  r.refreshDom();
  return r;
}

RuleContext notAnalysedContext(std::int64_t status, std::string_view url) {
  RuleContext r;
  r.requestedUrl = std::string(url);
  // A 404 gets a "Not found" page; any other status gets a generic error page.
  r.probe = htmlProbe(url,
                      status == 404 ? "<!doctype html><title>Not found</title><h1>Not found</h1>"
                                    : "<!doctype html><title>Error</title><h1>Error</h1>",
                      status);
  r.refreshDom();
  return r;
}

RuleContext noResponseContext(std::string_view url) {
  RuleContext r;
  r.requestedUrl = std::string(url);
  r.probe = noResponseProbe(url);
  r.refreshDom();
  return r;
}

RuleContext contextFor(DocumentKind document, CrawlKind crawl, std::string_view html) {
  // The not-analysed and no-response kinds ignore html and use their defaults: status 404 and
  // kPageUrl. The crawl facts are built on openedSession().
  RuleContext r = document == DocumentKind::Analysed      ? analysedContext(html)
                  : document == DocumentKind::NotAnalysed ? notAnalysedContext()
                                                          : noResponseContext();
  r.crawl = crawlFacts(crawl);
  return r;
}

const engine::Finding& findingOf(const std::vector<engine::Finding>& findings,
                                 std::string_view ruleId) {
  // When several findings share a rule id, the first one wins.
  for (const auto& f : findings) {
    if (f.ruleId == ruleId) return f;
  }
  throw std::out_of_range("no finding for " + std::string(ruleId));
}

std::optional<std::string> evidenceValue(const engine::Finding& finding, std::string_view name) {
  if (const auto* e = engine::findEvidence(finding, name)) return e->value;
  return std::nullopt;
}

std::vector<std::string> evidenceValues(const engine::Finding& finding, std::string_view name) {
  std::vector<std::string> values;
  for (const auto& e : finding.evidence) {
    std::string_view n = engine::keyName(e.key, finding.ruleId);
    // A key matches when its name within the rule equals `name` or continues it after a dot. For
    // name "link", "link" and "link.1" match, but "links" and "link1" do not.
    if (n == name || (n.size() > name.size() && n.substr(0, name.size()) == name &&
                      n[name.size()] == '.')) {
      values.push_back(e.value);
    }
  }
  return values;
}

std::vector<std::string> evidenceLabels(const engine::Finding& finding) {
  std::vector<std::string> labels;
  for (const auto& e : finding.evidence)
    labels.push_back(e.label.en);
  return labels;
}

const engine::Metric* metricOf(const engine::Finding& finding, std::string_view name) {
  return engine::findMetric(finding, name);
}

std::string referenceOf(const engine::Finding& finding) {
  return finding.standardRef.value_or("");
}

LocalizedText unavailableReason(const engine::Finding& finding) {
  // All three conditions are required: status Unavailable, exactly one metric, and a reason on
  // that metric.
  if (finding.status != engine::Status::Unavailable || finding.metrics.size() != 1 ||
      !finding.metrics[0].reason) {
    throw std::logic_error(finding.ruleId + " is not unavailable with a single reason (status " +
                           std::string(engine::toString(finding.status)) + ", " +
                           std::to_string(finding.metrics.size()) + " metrics)");
  }
  return *finding.metrics[0].reason;
}

std::vector<std::string> ruleIds(const std::vector<engine::Finding>& findings) {
  std::vector<std::string> ids;
  for (const auto& f : findings)
    ids.push_back(f.ruleId);
  return ids;
}

std::vector<std::string> catalogueIds(std::string_view pillar) {
  std::vector<std::string> ids;
  for (const auto& rule : engine::ruleCatalogue(pillar))
    ids.emplace_back(rule.id);
  return ids;
}

// Turns nullptr into nullopt, so a table of const char* can stand for a missing item.
std::optional<std::string> expectedValue(const char* value) {
  if (!value) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> conventionProblems(const std::vector<engine::Finding>& findings) {
  std::vector<std::string> problems;
  for (const auto& f : findings) {
    auto problem = [&](const std::string& what) { problems.push_back(f.ruleId + ": " + what); };
    const engine::RuleSpec* entry = engine::findRule(f.ruleId);
    // A finding that is not in the catalogue gets this one line and none of the checks below.
    if (!entry) {
      problem("not in the catalogue");
      continue;
    }
    if (f.pillar != entry->pillar) problem("pillar " + f.pillar);
    if (f.severity != entry->severity) problem("severity differs from the catalogue");
    // Evidence keys and metric keys share one set, so an evidence item and a metric with the same
    // key are reported as a duplicate. Each line reads like "rule.x: key "k" twice".
    std::set<std::string> keys;
    auto checkKey = [&](const std::string& key) {
      if (engine::keyName(key, f.ruleId).empty()) problem("key \"" + key + "\" not of the rule");
      if (!keys.insert(key).second) problem("key \"" + key + "\" twice");
    };
    for (const auto& e : f.evidence) {
      if (!e.label.complete()) problem("evidence label incomplete");
      if (isBlank(e.value)) problem("blank evidence value for " + e.label.en);
      checkKey(e.key);
    }
    for (const auto& m : f.metrics) {
      if (!m.label.complete()) problem("metric label incomplete");
      checkKey(m.key);
    }
    const bool unavailable = f.status == engine::Status::Unavailable;
    if (unavailable) {
      if (f.metrics.size() != 1)
        problem("unavailable with " + std::to_string(f.metrics.size()) + " metrics");
      // This check looks at metrics[0] whenever any metric exists. A finding with two metrics can
      // therefore get both the count line and this one.
      if (!f.metrics.empty() && !(f.metrics[0].reason && f.metrics[0].reason->complete())) {
        problem("unavailable metric without a complete reason");
      }
      if (f.standardRef) problem("unavailable finding with a reference");
    }
    // A fix must be present exactly when the status is Issue or Manual. A Manual finding also
    // needs a manualHint.
    const bool fixable = f.status == engine::Status::Issue || f.status == engine::Status::Manual;
    if (fixable != f.fix.has_value()) problem("fix presence does not follow the status");
    if (f.status == engine::Status::Manual && !f.manualHint) problem("manual without a hint");
  }
  return problems;
}

std::string observatory(std::string_view code) {
  return "Mozilla HTTP Observatory · " + std::string(code);
}

}  // namespace qaymora::test
