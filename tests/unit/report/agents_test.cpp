/*
 * Checks the plain-text digest that renderAgents builds from an audit result by rendering fixture
 * results and matching exact substrings, their relative order, or the text's start and end. The
 * digest opens with a header block and then numbered sections: source state, actionable items with
 * a ready snippet, other issues, manual review, and not measured. It closes with a provenance
 * footer. Section 0 is absent for an analyzable source and present for an http-error one. contains
 * is a plain substring test.
 */
#include <gtest/gtest.h>

#include "common/product.hpp"
#include "fixtures/audit_fixtures.hpp"
#include "report/report.hpp"
#include "support/text_checks.hpp"

namespace qaymora::report {
namespace {

using engine::Severity;
using engine::Status;

using test::contains;

TEST(RenderAgents, HeaderLines) {
  std::string text = renderAgents(test::sampleResult(), Language::En);
  // rfind with a start position of 0 can only match at offset 0, so this is a prefix test covering
  // the whole header block up to the start of the untrusted-text note.
  EXPECT_EQ(text.rfind("# SITE AUDIT DIGEST — example.com\n"
                       "score: 57/100  grade: C  coverage: 93%\n"
                       "counts: pass=7 issue=6 manual=3 unavailable=2\n"
                       "url: `https://example.com/`\n"
                       "auditedAt: 2026-09-13T08:15:30.123Z\n"
                       "engine: 1.0.0\n"
                       "source: analyzable  documentAnalyzed: true  status: 200\n"
                       "untrusted: Every string quoted from the audited site",
                       0),
            0u);
  // An analyzable source gets no source-state section.
  EXPECT_FALSE(contains(text, "## 0) SOURCE STATE"));
  // The footer must be the very last thing in the digest, ending with the product page from
  // kProductPage.
  EXPECT_TRUE(
      text.ends_with("---\nprovenance: Every number here is measured or provenance-tagged; "
                     "an unavailable value is never replaced by zero.\n"
                     "generatedBy: Qaymora Pro 2027 / Tarnix Soft — " +
                     std::string(kProductPage)));
}

TEST(RenderAgents, NullScoreReadsNotAvailable) {
  std::string text = renderAgents(test::allUnavailableResult(), Language::En);
  // A null score prints as n/a against the 100 scale instead of 0, and coverage is 0% because
  // nothing was measured.
  EXPECT_TRUE(contains(text, "\nscore: n/a/100  grade: n/a  coverage: 0%\n"));
  // An empty section still prints its heading, followed by the word none and a blank line.
  EXPECT_TRUE(contains(text, "## 1) ACTIONABLE FIXES (0 auto-fixable, by severity)\nnone\n\n"));
  // Every check of this fixture lands in section 4, and the heading carries their count.
  EXPECT_TRUE(contains(text, "## 4) NOT MEASURED (9 unavailable — do NOT assume pass)\n"));
}

TEST(RenderAgents, FindingsBySeverityThenRuleId) {
  std::string text = renderAgents(test::sampleResult(), Language::En);
  // Both high issues are auto-fixable: csp before xfo.
  EXPECT_TRUE(contains(text,
                       "## 1) ACTIONABLE FIXES (2 auto-fixable, by severity)\n"
                       "[high] sec-csp-missing (security) — Title of sec-csp-missing\n"
                       "problem: What sec-csp-missing checks.\n"
                       "fix: Do what sec-csp-missing asks.\n"
                       "```nginx\n"
                       "add_header Content-Security-Policy \"default-src 'self'\" always;\n"
                       "```\n"
                       "evidence: Header=`content-security-policy: (absent)`\n"
                       "ref: Mozilla HTTP Observatory · csp-not-implemented\n"
                       "at: `response headers`\n"
                       "\n"
                       "[high] sec-xfo-missing (security) — Title of sec-xfo-missing\n"));
  // The rest: high, then the two mediums by rule id, then low.
  auto pos = [&](const char* s) { return text.find(s); };
  // Section 2 holds the issues without an automatic snippet, highest severity first.
  EXPECT_TRUE(contains(text, "## 2) OTHER ISSUES (4 not auto-fixable)\n[high] crawl-broken-links"));
  // Within one severity the order is by rule id, so seo-title-length sorts before spd-ttfb.
  EXPECT_LT(pos("[high] crawl-broken-links"), pos("[medium] seo-title-length"));
  EXPECT_LT(pos("[medium] seo-title-length"), pos("[medium] spd-ttfb"));
  EXPECT_LT(pos("[medium] spd-ttfb"), pos("[low] sec-cookie-flags"));
  EXPECT_TRUE(contains(text, "metric: Length: 7\n"));
  // The stored value is 1234 ms (see the SARIF test), and the digest shows it as 1.23 sec followed
  // by its provenance.
  EXPECT_TRUE(contains(text, "metric: Time to first byte: 1.23 sec (estimated — DNS 12"));
  EXPECT_TRUE(contains(text,
                       "## 3) MANUAL REVIEW (3 need a human)\n"
                       "[medium] a11y-contrast (accessibility) — Title of a11y-contrast\n"
                       "verify: Open the page and check it yourself.\n\n"
                       "[medium] cmp-privacy-policy (compliance) — Title of cmp-privacy-policy\n"));
  // Unavailable checks carry no severity tag, use the description as their reason, and show a dash
  // plus the unavailability reason instead of a number.
  EXPECT_TRUE(contains(text,
                       "## 4) NOT MEASURED (2 unavailable — do NOT assume pass)\n"
                       "cmp-cookie-banner (compliance) — Title of cmp-cookie-banner\n"
                       "reason: What cmp-cookie-banner checks.\n"
                       "metric: Page weight: — (unavailable — The received body size was not "
                       "measured)\n\n"
                       "spd-page-heavy (speed)"));
}

TEST(RenderAgents, SourceStateSectionForAPartialReport) {
  auto r = test::httpErrorResult();
  // Neither the certificate error nor the newline and right-to-left override in the header value
  // may appear verbatim in the digest.
  r.source.evidence.certificateError = "certificate has expired";
  r.source.evidence.signature = "server:cloudflare+status:503";
  r.source.evidence.headers.push_back({"x-weird", "a\nb\u202Ec"});
  // Arabic output, to check that section keywords stay in English while the prose follows the
  // language.
  std::string text = renderAgents(r, Language::Ar);
  EXPECT_TRUE(contains(
      text,
      "## 0) SOURCE STATE (read this before any finding below)\n"
      "verdict: http-error\n"
      "documentAnalyzed: false\n"
      "reason: وصلتنا استجابةُ خطأٍ (4xx/5xx) فليست صفحة الموقع المعتادة. نبلّغ الرمز كما جاء، وما "
      "قيس من هذه الاستجابة يبقى مقاساً منها وحدها.\n"
      "status: `503 Service Unavailable`\n"
      "contentType: `text/html`\n"
      "interceptionSignature: `server:cloudflare+status:503`\n"
      "finalUrl: `https://down.example/`\n"
      "headers: `content-type=text/html`; `retry-after=120`; `server=nginx/1.22.1`; "
      "`via=1.1 edge-proxy`; `x-weird=a bc`\n"
      "note: الموقع استجاب، لكن المستند الذي وصل لا يمكن تدقيقه."));
  // The certificate error set above never reaches the digest.
  EXPECT_FALSE(contains(text, "certificate has expired"));
  // Keywords stay English in an Arabic digest; the texts after them are Arabic.
  EXPECT_TRUE(contains(text, "\nsource: http-error  documentAnalyzed: false  status: 503\n"));
  EXPECT_TRUE(contains(text, "fix: توصية sec-hsts-missing.\n"));
  // The product and company names in the footer follow the report language.
  EXPECT_TRUE(contains(text, "generatedBy: قيمورة برو 2027 / تارنكس سوفت — "));
}

TEST(RenderAgents, ManualBlockFallsBackToTheDescription) {
  auto f = test::makeFinding("seo", "seo-hreflang", Status::Manual, Severity::Low);
  // Without a manual hint, the verify line falls back to the finding's description.
  f.manualHint.reset();
  auto r = test::assemble("example.com", {f}, test::analyzableSource("https://example.com/"));
  std::string text = renderAgents(r, Language::En);
  EXPECT_TRUE(contains(
      text,
      "[low] seo-hreflang (seo) — Title of seo-hreflang\nverify: What seo-hreflang checks.\n"));
}

}  // namespace
}  // namespace qaymora::report
