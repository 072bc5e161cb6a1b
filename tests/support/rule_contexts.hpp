#pragma once
// Evaluation contexts for the rule-set tests, built the way the pipeline builds them: a probe
// record, the page facts extracted from it (or the "nothing to parse" facts when the document
// was not analysed), and crawl facts from one of the crawl outcomes. Also the readers the tests
// use on the findings that come back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/localized_text.hpp"
#include "engine/crawl_facts.hpp"
#include "engine/evaluation_context.hpp"
#include "engine/model.hpp"
#include "engine/page_facts.hpp"
#include "engine/standards.hpp"
#include "records/probe_record.hpp"
#include "records/session_facts.hpp"

namespace qaymora::test {

inline constexpr std::string_view kPageUrl = "https://example.com/";
inline constexpr std::string_view kPlainPage =
    "<!doctype html><html lang=\"en\"><head><title>Example page</title></head>"
    "<body><main><h1>Example</h1><p>Some text.</p></main></body></html>";

// A response that arrived: status line, HTML body and content type, final URL = `url`.
records::ProbeRecord htmlProbe(std::string_view url = kPageUrl, std::string_view html = kPlainPage,
                               std::int64_t status = 200);
// A probe whose request got no answer (a refused connection): ok false, status null.
records::ProbeRecord noResponseProbe(std::string_view url = kPageUrl);
// Gives the probe a measured time for every phase, as a response timed end to end: DNS 20,
// connect 30, TLS handshake 40 (https only), request to first byte 300, 400 ms in all.
void timeEveryPhase(records::ProbeRecord& probe);

// The page-facts options the pipeline passes: the page's URL (none when unknown), the audit year
// and the published soft-404 indicators.
engine::PageFactsOptions pageFactsOptions(std::optional<std::string> pageUrl, int currentYear);

// A session that read robots.txt (allowing the root), a sitemap and a security.txt with one
// Contact line, on the URL's root.
records::SessionFacts openedSession(std::string_view rootUrl = kPageUrl);

enum class DocumentKind { Analysed, NotAnalysed, NoResponse };
enum class CrawlKind { NotPerformed, SessionSkip, Performed };
std::string_view name(DocumentKind kind);
std::string_view name(CrawlKind kind);
inline constexpr DocumentKind kDocumentKinds[] = {DocumentKind::Analysed, DocumentKind::NotAnalysed,
                                                  DocumentKind::NoResponse};
inline constexpr CrawlKind kCrawlKinds[] = {CrawlKind::NotPerformed, CrawlKind::SessionSkip,
                                            CrawlKind::Performed};

// Crawl facts of each kind: no session (default reason); a session that robots.txt stopped;
// a crawl that visited a few pages.
engine::CrawlFacts crawlFacts(CrawlKind kind,
                              const records::SessionFacts& session = openedSession());

// One way a run ends up without a crawl, with the reason the pipeline gives for it.
struct SkipKind {
  const char* name;
  bool sessionOpened;  // robots.txt and sitemap facts exist
  LocalizedText reason;
};
// Every skip kind: four before a crawl session opened, then three after.
const std::vector<SkipKind>& skipKinds();
// The crawl facts of a skip kind: not performed, or skipped after `session` opened (with the
// robots.txt facts the kind implies).
engine::CrawlFacts skippedCrawl(const SkipKind& kind,
                                const records::SessionFacts& session = openedSession());
// The counters of a crawl that visited 4 pages (depth 2, 40 links checked, 44 requests) and
// exhausted what it could reach, finding no orphan.
engine::CrawlCounters completedCounters();

// Owns everything an evaluation context refers to. Change the probe, then call refreshDom() so
// the page facts follow it; change the crawl or the limits freely.
struct RuleContext {
  std::string requestedUrl{kPageUrl};
  records::ProbeRecord probe;
  engine::DomFacts dom;
  engine::CrawlFacts crawl = engine::crawlNotPerformed();
  engine::AuditLimits limits = engine::defaultAuditLimits();
  int currentYear = 2025;

  // Page facts as the pipeline extracts them: from the HTML when the verdict lets the document
  // be analysed, from nothing otherwise.
  void refreshDom();
  // Sets the HTML body (content type text/html) and re-extracts the page facts.
  void setHtml(std::string_view html);
  // Adds a response header value (name lower-cased).
  void addHeader(std::string_view name, std::string value);
  // The context handed to the rule sets; valid while this object lives unchanged.
  engine::EvaluationContext context() const;
};

RuleContext analysedContext(std::string_view html = kPlainPage, std::string_view url = kPageUrl);
// An error page (a 404 unless told): an http-error verdict, so the document is not analysed.
RuleContext notAnalysedContext(std::int64_t status = 404, std::string_view url = kPageUrl);
RuleContext noResponseContext(std::string_view url = kPageUrl);
// The analysed kind carries `html`.
RuleContext contextFor(DocumentKind document, CrawlKind crawl, std::string_view html = kPlainPage);

// ---- reading findings ----------------------------------------------------------------------

// The finding of a rule; fails the test (throws) when the list has none.
const engine::Finding& findingOf(const std::vector<engine::Finding>& findings,
                                 std::string_view ruleId);
// The value of the evidence item the rule named `name` (its key is "<ruleId>.<name>"), or nullopt.
std::optional<std::string> evidenceValue(const engine::Finding& finding, std::string_view name);
// The values of the evidence items named `name` or numbered under it (`name.1`, `name.2`…), in
// order.
std::vector<std::string> evidenceValues(const engine::Finding& finding, std::string_view name);
// The English labels of the evidence items, in order.
std::vector<std::string> evidenceLabels(const engine::Finding& finding);
// The metric the rule named `name`, or nullptr.
const engine::Metric* metricOf(const engine::Finding& finding, std::string_view name);
// The standard reference, or "" when the finding carries none.
std::string referenceOf(const engine::Finding& finding);
// The reason of an unavailable finding (its single metric); fails the test (throws) when the
// finding is not unavailable with exactly one metric carrying a reason.
LocalizedText unavailableReason(const engine::Finding& finding);
// The rule ids of the findings, in order.
std::vector<std::string> ruleIds(const std::vector<engine::Finding>& findings);
// The catalogue's rule ids for a pillar, in catalogue order.
std::vector<std::string> catalogueIds(std::string_view pillar);
// A table row's expected evidence value: nullptr stands for "no such item".
std::optional<std::string> expectedValue(const char* value);
// Breaches of the conventions every pillar keeps, one line each (empty when none): the pillar
// and the catalogue's severity on every finding, non-blank evidence values and complete labels,
// every item keyed by its rule and each key once in the finding, an unavailable finding with
// exactly one unavailable metric and no reference, a fix exactly on issue and manual findings.
std::vector<std::string> conventionProblems(const std::vector<engine::Finding>& findings);
// "Mozilla HTTP Observatory · {code}".
std::string observatory(std::string_view code);

}  // namespace qaymora::test
