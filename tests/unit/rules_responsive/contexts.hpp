#pragma once
// Evaluation contexts for the speed, responsive and accessibility rule tests: a probe record
// built in code, page facts extracted from a small HTML snippet (the real path) and crawl facts,
// held together so the context's references stay valid.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/crawl_facts.hpp"
#include "engine/evaluation_context.hpp"
#include "engine/model.hpp"
#include "engine/page_facts.hpp"
#include "engine/standards.hpp"
#include "engine/verdicts.hpp"
#include "net/probe_record.hpp"

namespace qaymora::rules::testing {

struct Scenario {
  net::ProbeRecord probe;
  engine::DomFacts dom;
  engine::CrawlFacts crawl = engine::crawlNotPerformed();

  engine::EvaluationContext context() const {
    return engine::EvaluationContext{probe.requestedUrl,
                                     "example.com",
                                     probe,
                                     engine::toSourceState(engine::classifyResponse(probe)),
                                     dom,
                                     crawl,
                                     2025,
                                     std::string(engine::kEngineVersion),
                                     "2025-06-01T10:00:00.000Z",
                                     engine::defaultAuditLimits()};
  }
};

inline engine::PageFactsOptions pageOptions(std::optional<std::string> url) {
  engine::PageFactsOptions o;
  o.pageUrl = std::move(url);
  o.currentYear = 2025;
  o.soft404Indicators = engine::soft404Indicators();
  return o;
}

// A response that arrived over https with every phase measured.
inline net::ProbeRecord answeredProbe(std::string url, std::int64_t status,
                                      std::optional<std::string> html) {
  net::ProbeRecord p;
  p.ok = true;
  p.requestedUrl = url;
  p.finalUrl = url;
  p.status = status;
  p.statusText = status == 200 ? "OK" : "Not Found";
  p.httpVersion = "HTTP/2";
  p.headers["content-type"] = {"text/html; charset=utf-8"};
  p.html = std::move(html);
  p.timing.dnsMs = 20;
  p.timing.connectMs = 30;
  p.timing.tlsHandshakeMs = 40;
  p.timing.ttfbMs = 300;
  p.timing.totalMs = 400;
  p.timing.bodyBytes = p.html ? static_cast<std::int64_t>(p.html->size()) : 0;
  p.tls.scheme = url.rfind("https:", 0) == 0 ? "https" : "http";
  return p;
}

// The audited document, analysed.
inline Scenario analysedPage(std::string html, std::string url = "https://example.com/") {
  Scenario s;
  s.probe = answeredProbe(url, 200, html);
  s.dom = engine::extractPageFacts(html, pageOptions(url));
  return s;
}

// An http-error answer: the document is not analysed, so no HTML reaches the page facts.
inline Scenario httpErrorPage() {
  Scenario s;
  s.probe = answeredProbe("https://example.com/", 404, "<html><body>Not found</body></html>");
  s.dom = engine::extractPageFacts(std::nullopt, pageOptions("https://example.com/"));
  return s;
}

// No response at all: a transport failure before any status.
inline Scenario noResponse() {
  Scenario s;
  s.probe.ok = false;
  s.probe.requestedUrl = "https://example.com/";
  s.probe.tls.scheme = "https";
  s.probe.errors.push_back({"connect", "tcp", "connection refused", true});
  s.dom = engine::extractPageFacts(std::nullopt, pageOptions("https://example.com/"));
  return s;
}

inline net::SessionFacts sampleSession() {
  net::SessionFacts session;
  session.runId = "s-1-0";
  session.requestedUrl = "https://example.com/";
  session.rootUrl = "https://example.com/";
  session.robots.found = true;
  session.robots.allowsRoot = true;
  session.requestsSent = 3;
  return session;
}

// The three ways a crawl can end up in the context.
inline std::vector<engine::CrawlFacts> crawlKinds() {
  engine::CrawlCounters counters;
  counters.pagesVisited = 4;
  counters.maxPages = 50;
  counters.requestsSent = 9;
  return {engine::crawlNotPerformed(),
          engine::crawlSessionSkip(sampleSession(), {"الجلسة مرفوضة", "Session refused"}),
          engine::crawlPerformed(sampleSession(), counters)};
}

// Every context kind the evaluators must survive: analysed, http-error and no response, each
// with every crawl kind.
inline std::vector<Scenario> everyContextKind(const std::string& html) {
  std::vector<Scenario> out;
  for (const auto& crawl : crawlKinds()) {
    for (Scenario s : {analysedPage(html), httpErrorPage(), noResponse()}) {
      s.crawl = crawl;
      out.push_back(std::move(s));
    }
  }
  return out;
}

inline const engine::Finding& findingOf(const std::vector<engine::Finding>& findings,
                                        std::string_view ruleId) {
  for (const auto& f : findings) {
    if (f.ruleId == ruleId) return f;
  }
  throw std::runtime_error("no finding for " + std::string(ruleId));
}

// The value of the first evidence item with this English label, or "<absent>".
inline std::string evidenceOf(const engine::Finding& f, std::string_view labelEn) {
  for (const auto& e : f.evidence) {
    if (e.label.en == labelEn) return e.value;
  }
  return "<absent>";
}

inline std::vector<std::string> evidenceLabels(const engine::Finding& f) {
  std::vector<std::string> out;
  for (const auto& e : f.evidence)
    out.push_back(e.label.en);
  return out;
}

inline const engine::Metric* metricOf(const engine::Finding& f, std::string_view labelEn) {
  for (const auto& m : f.metrics) {
    if (m.label.en == labelEn) return &m;
  }
  return nullptr;
}

inline std::vector<std::string> idsOf(const std::vector<engine::Finding>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings)
    out.push_back(f.ruleId);
  return out;
}

inline std::vector<std::string> catalogueIds(std::string_view pillar) {
  std::vector<std::string> out;
  for (const auto& r : engine::ruleCatalogue(pillar))
    out.emplace_back(r.id);
  return out;
}

// The one unavailable metric's English reason.
inline std::string unavailableReason(const engine::Finding& f) {
  if (f.status != engine::Status::Unavailable || f.metrics.size() != 1 || !f.metrics[0].reason) {
    return "<not a single-reason unavailable finding>";
  }
  return f.metrics[0].reason->en;
}

}  // namespace qaymora::rules::testing
