#pragma once
// Evaluation contexts for the rule-set tests, built the way the pipeline builds them: a probe
// record made in code, page facts extracted from real HTML, crawl facts from their constructors.
#include <optional>
#include <string>
#include <vector>

#include "engine/crawl_facts.hpp"
#include "engine/evaluation_context.hpp"
#include "engine/model.hpp"
#include "engine/page_facts.hpp"
#include "engine/standards.hpp"
#include "engine/url_rules.hpp"
#include "engine/verdicts.hpp"
#include "net/probe_record.hpp"
#include "net/session_facts.hpp"

namespace qaymora::testing {

inline constexpr int kAuditYear = 2026;

// Owns everything an EvaluationContext refers to.
struct ContextFixture {
  net::ProbeRecord probe;
  engine::DomFacts dom;
  engine::CrawlFacts crawl = engine::crawlNotPerformed();
  int currentYear = kAuditYear;

  engine::EvaluationContext context() const {
    std::string requested = engine::normalizeUrl(probe.requestedUrl).value_or(probe.requestedUrl);
    return engine::EvaluationContext{requested,
                                     engine::auditedDomain(probe.finalUrl, requested),
                                     probe,
                                     engine::toSourceState(engine::classifyResponse(probe)),
                                     dom,
                                     crawl,
                                     currentYear,
                                     std::string(engine::kEngineVersion),
                                     "2026-03-01T10:00:00.000Z",
                                     engine::defaultAuditLimits()};
  }

  // Re-extracts the page facts from the probe's HTML (after a test changed it).
  void extract() {
    engine::PageFactsOptions options;
    options.pageUrl = probe.finalUrl ? probe.finalUrl : std::optional(probe.requestedUrl);
    options.currentYear = currentYear;
    options.soft404Indicators = engine::soft404Indicators();
    dom = engine::extractPageFacts(probe.html, options);
  }
};

// A 200 text/html answer carrying `html`, analysed through the real extraction.
inline ContextFixture analysedPage(const std::string& html,
                                   const std::string& url = "https://example.com/") {
  ContextFixture f;
  f.probe.ok = true;
  f.probe.requestedUrl = url;
  f.probe.finalUrl = url;
  f.probe.status = 200;
  f.probe.statusText = "OK";
  f.probe.headers["content-type"] = {"text/html; charset=utf-8"};
  f.probe.html = html;
  f.probe.tls.scheme = url.rfind("https:", 0) == 0 ? "https" : "http";
  f.extract();
  return f;
}

// An answer with an error status and no HTML: the document is not analysed.
inline ContextFixture httpErrorPage(std::int64_t status = 500,
                                    const std::string& url = "https://example.com/") {
  ContextFixture f;
  f.probe.ok = true;
  f.probe.requestedUrl = url;
  f.probe.finalUrl = url;
  f.probe.status = status;
  f.probe.statusText = status == 404 ? "Not Found" : "Internal Server Error";
  f.probe.headers["content-type"] = {"text/plain"};
  f.probe.tls.scheme = "https";
  f.extract();
  return f;
}

// No response at all: the connection failed before any status line.
inline ContextFixture noResponse(const std::string& url = "https://example.com/") {
  ContextFixture f;
  f.probe.ok = false;
  f.probe.requestedUrl = url;
  f.probe.errors.push_back({"connect", "connect", "تعذّر الاتصال بـ 192.0.2.1:443 — refused", true});
  f.extract();
  return f;
}

// The session facts of a site that answered robots.txt and a sitemap.
inline net::SessionFacts openedSession(bool robotsAllows = true, bool sitemapFound = true) {
  net::SessionFacts s;
  s.runId = "run-1";
  s.requestedUrl = "https://example.com/";
  s.rootUrl = "https://example.com/";
  s.robots.found = true;
  s.robots.status = 200;
  s.robots.allowsRoot = robotsAllows;
  s.sitemap.found = sitemapFound;
  s.sitemap.answered = true;
  s.sitemap.url = "https://example.com/sitemap.xml";
  s.sitemap.status = sitemapFound ? 200 : 404;
  s.requestsSent = 3;
  s.minIntervalMs = 250;
  return s;
}

// The skip reasons the pipeline gives when no crawl runs, one per kind.
struct SkipKind {
  const char* name;
  bool sessionOpened;  // robots/sitemap facts exist
  LocalizedText reason;
};

inline std::vector<SkipKind> skipKinds() {
  return {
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
}

// Crawl facts for a skip kind: no session (not performed) or the session-skip facts.
inline engine::CrawlFacts skippedCrawl(const SkipKind& kind) {
  if (!kind.sessionOpened) return engine::crawlNotPerformed(kind.reason);
  net::SessionFacts session = openedSession();
  if (std::string(kind.name) == "robots-forbids") session.robots.allowsRoot = false;
  if (std::string(kind.name) == "robots-unread") {
    session.robots.found = false;
    session.robots.status.reset();
    session.robots.allowsRoot.reset();
  }
  return engine::crawlSessionSkip(session, kind.reason);
}

// A crawl that visited a few pages and exhausted what it could reach.
inline engine::CrawlCounters completedCounters() {
  engine::CrawlCounters c;
  c.pagesVisited = 4;
  c.maxPages = 50;
  c.depthReached = 2;
  c.linksChecked = 40;
  c.requestsSent = 44;
  c.orphanPages = 0;
  return c;
}

}  // namespace qaymora::testing
