// The rule sets over one realistic context: a page with scripts, legal links and forms, a
// response with a full set of headers and cookies, and a crawl that ran. Each pillar alone, then
// the whole assembly (nine rule sets, building and scoring the findings, the result).
#include <benchmark/benchmark.h>

#include <string>

#include "engine/assembly.hpp"
#include "engine/crawl_facts.hpp"
#include "engine/evaluation_context.hpp"
#include "engine/page_facts.hpp"
#include "engine/standards.hpp"
#include "engine/url_rules.hpp"
#include "engine/verdicts.hpp"
#include "rules/pillars.hpp"

namespace {

using namespace qaymora;

// The page has 40 sections, each with a heading, a paragraph, an image over plain http, an
// external script and an internal link. A form and a footer with policy links, a mail link and an
// address follow.
std::string page() {
  std::string html = "<!doctype html><html lang=ar><head><title>متجر</title></head><body>";
  for (int i = 0; i < 40; ++i) {
    html += "<section><h2>قسم " + std::to_string(i) +
            "</h2><p>نص تجريبي للقسم.</p>"
            "<img src=\"http://img.example.net/" +
            std::to_string(i) +
            ".png\" alt=x>"
            "<script src=\"https://cdn.example.net/" +
            std::to_string(i) +
            ".js\"></script>"
            "<a href=\"/p/" +
            std::to_string(i) + "\">رابط</a></section>";
  }
  html +=
      "<form><input type=email name=e><textarea name=m></textarea></form><footer>"
      "<a href=/privacy>سياسة الخصوصية</a><a href=/terms>الشروط</a>"
      "<a href=mailto:a@example.com>a</a><address>x</address></footer></body></html>";
  return html;
}

// The fixture holds everything an evaluation context is built from. It is constructed once, so
// page parsing and response classification stay out of every timed loop.
struct Fixture {
  records::ProbeRecord probe;
  engine::DomFacts dom;
  engine::CrawlFacts crawl;
  engine::SourceState source;
  std::string domain;

  Fixture() {
    probe.ok = true;
    probe.requestedUrl = "https://example.com/";
    probe.finalUrl = "https://example.com/";
    probe.status = 200;
    probe.httpVersion = "HTTP/1.1";
    // Each header name maps to a list of values. One referrer-policy entry holds two
    // comma-separated policies.
    probe.headers = {
        {"content-type", {"text/html; charset=utf-8"}},
        {"content-security-policy",
         {"default-src 'self'; script-src 'self' https://cdn.example.net 'unsafe-inline'; "
          "style-src 'self' 'unsafe-inline'; frame-ancestors 'none'"}},
        {"strict-transport-security", {"max-age=31536000; includeSubDomains; preload"}},
        {"referrer-policy", {"unsafe-url, strict-origin-when-cross-origin"}},
        {"x-content-type-options", {"nosniff"}},
        {"server", {"nginx/1.25.3"}},
        {"content-encoding", {"br"}},
        {"cache-control", {"no-cache"}}};
    probe.html = page();
    // The wire size is set to a quarter of the body. For example, a 40,000-byte page claims 10,000
    // wire bytes.
    probe.timing.bodyBytes = static_cast<std::int64_t>(probe.html->size());
    probe.timing.wireBytes = *probe.timing.bodyBytes / 4;
    probe.tls.scheme = "https";
    probe.tls.verified = true;
    probe.tls.measuredHost = "example.com";
    // The certificate claims 20 days of validity left.
    probe.tls.daysRemaining = 20;
    probe.tls.sansDomains = {"example.com", "*.example.com"};
    probe.tls.chain = {{"CN=example.com", "CN=CA", "2026-01-01T00:00:00Z", false}};
    // Cookies with i = 0, 3, 6 and 9 get the third-party domain (4 of 12), and the other 8 get the
    // site's domain. Odd i gets SameSite=None (6 cookies) and even i gets Lax.
    for (int i = 0; i < 12; ++i) {
      records::ProbeCookie c;
      c.name = "c" + std::to_string(i);
      c.domain = i % 3 ? "example.com" : "tracker.example.net";
      c.sameSite = i % 2 ? "None" : "Lax";
      probe.cookies.push_back(c);
    }
    engine::PageFactsOptions options;
    options.pageUrl = probe.finalUrl;
    options.currentYear = 2025;
    // Only the page URL and year are set here. Unlike the page-facts benchmark, no soft-404
    // indicators are passed.
    dom = engine::extractPageFacts(probe.html, options);
    records::SessionFacts session;
    session.securityTxt.answered = true;
    session.securityTxt.status = 404;
    // security.txt is recorded as answered with 404, and all crawl counters are left at their
    // defaults.
    crawl = engine::crawlPerformed(session, engine::CrawlCounters{});
    source = engine::toSourceState(engine::classifyResponse(probe));
    // The audited domain is derived from the final and the requested URL.
    domain = engine::auditedDomain(probe.finalUrl, probe.requestedUrl);
  }

  // A new context is built on each call. BM_Pillar calls it once before its loop, so only the rule
  // set is timed.
  engine::EvaluationContext context() const {
    return {probe.requestedUrl,
            domain,
            probe,
            source,
            dom,
            crawl,
            2025,
            std::string(engine::kEngineVersion),
            "2025-05-01T10:00:00.000Z",
            engine::defaultAuditLimits()};
  }
};

const Fixture& fixture() {
  // The fixture is built on first use. That happens in whichever benchmark runs first, before that
  // benchmark's loop.
  static const Fixture f;
  return f;
}

// The function pointer is a template argument, so each rule set becomes its own benchmark, given a
// readable name by Name().
template <std::vector<engine::Finding> (*RuleSet)(const engine::EvaluationContext&)>
void BM_Pillar(benchmark::State& state) {
  const auto ctx = fixture().context();
  for (auto _ : state)
    benchmark::DoNotOptimize(RuleSet(ctx));
}
BENCHMARK(BM_Pillar<&rules::evaluateSecurity>)->Name("Security");
BENCHMARK(BM_Pillar<&rules::evaluateSeo>)->Name("Seo");
BENCHMARK(BM_Pillar<&rules::evaluateSpeed>)->Name("Speed");
BENCHMARK(BM_Pillar<&rules::evaluateResponsive>)->Name("Responsive");
BENCHMARK(BM_Pillar<&rules::evaluateCrawl>)->Name("Crawl");
BENCHMARK(BM_Pillar<&rules::evaluateContent>)->Name("Content");
BENCHMARK(BM_Pillar<&rules::evaluateInfrastructure>)->Name("Infrastructure");
BENCHMARK(BM_Pillar<&rules::evaluateCompliance>)->Name("Compliance");
BENCHMARK(BM_Pillar<&rules::evaluateAccessibility>)->Name("Accessibility");

// Everything after the page facts: the nine rule sets, scoring, validation, the result.
void BM_AssembleAllNinePillars(benchmark::State& state) {
  const Fixture& f = fixture();
  // The year and timestamp match those in context(), so the pillar and assembly figures describe
  // the same moment.
  const engine::AuditMoment moment{2025, "2025-05-01T10:00:00.000Z"};
  for (auto _ : state) {
    // This takes the fixture's parts directly rather than a context. The dom, crawl and source
    // from the constructor are reused, so parsing is not timed.
    benchmark::DoNotOptimize(
        engine::assembleResult(f.probe, f.probe.requestedUrl, f.source, f.dom, f.crawl, moment));
  }
}
BENCHMARK(BM_AssembleAllNinePillars)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
