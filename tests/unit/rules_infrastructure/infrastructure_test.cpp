/*
 * Tests the infrastructure pillar's five rules: HTTP-to-HTTPS redirect, compression, cache policy,
 * HTTP version and security.txt. Each test builds a rule context, sets probe headers, sizes,
 * version or session facts, and runs evaluateInfrastructure. Values are then read back through
 * evidence labels, metric values and the first metric's reason. Parameterised suites tabulate
 * compression and HTTP-version outcomes, including rounding and contradictory inputs. The final
 * tests check rule order, conventions and location text over every document kind crossed with
 * every crawl kind.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/standards.hpp"
#include "rules/pillars.hpp"
#include "support/rule_contexts.hpp"

namespace qaymora::rules {
namespace {

using engine::Finding;
using engine::Status;
using test::evidenceValue;
using test::findingOf;
using test::observatory;
using test::referenceOf;
using test::RuleContext;

// The bilingual placeholder that evidence shows for a header or item that was not sent.
const std::string kNotSentValue = "(غير مرسلة | not sent)";

Finding ruleOf(const RuleContext& r, std::string_view id) {
  return findingOf(evaluateInfrastructure(r.context()), id);
}

// Metric values are optional; a missing one becomes −1 so it cannot silently equal an expected
// figure.
std::vector<double> metricValues(const Finding& f) {
  std::vector<double> values;
  for (const auto& m : f.metrics)
    values.push_back(m.value.value_or(-1));
  return values;
}

// Returns an empty string for decided findings. For an unavailable one it reads the first metric's
// reason and throws via at() if there are no metrics.
std::string reasonOf(const Finding& f) {
  return f.status == Status::Unavailable ? f.metrics.at(0).reason->en : "";
}

// ---- the http variant ---------------------------------------------------------------------

// An audit typed as http://example.com/ that ended at `finalUrl` after the given hops.
RuleContext startedAtHttp(std::optional<std::string> finalUrl,
                          std::vector<records::RedirectHop> hops) {
  // Starts from the plain page at an http URL, then overwrites the final URL and hops. refreshDom
  // keeps the derived context in line with the edited probe.
  RuleContext r = test::analysedContext(test::kPlainPage, "http://example.com/");
  r.probe.finalUrl = std::move(finalUrl);
  r.probe.redirectChain = std::move(hops);
  r.refreshDom();
  return r;
}

TEST(HttpsRedirect, OneMovedPermanentlyToHttpsPasses) {
  // Each hop here lists its URL, status, Location target and cumulative ms.
  Finding f = ruleOf(startedAtHttp("https://example.com/",
                                   {{"http://example.com/", 301, "https://example.com/", 40}}),
                     "infra-https-redirect");
  EXPECT_EQ(f.status, Status::Pass);
  EXPECT_EQ(referenceOf(f), observatory("redirection-to-https"));
  EXPECT_EQ(test::evidenceLabels(f), (std::vector<std::string>{"Final URL", "Redirect hops"}));
  EXPECT_EQ(evidenceValue(f, "finalUrl"), "https://example.com/");
  EXPECT_EQ(evidenceValue(f, "redirectHops"), "301 → https://example.com/");
  // A passing redirect carries no metric and no fix.
  EXPECT_TRUE(f.metrics.empty());
  EXPECT_FALSE(f.fix.has_value());
}

TEST(HttpsRedirect, StayingOnHttpIsAnIssueAtTheSameSeverityEitherWay) {
  // Ending on http after two hops is an issue. Hops are listed by status and target joined by " ,
  // ", with "?" for a hop without a target, and the metric counts them (2).
  Finding hop = ruleOf(
      startedAtHttp("http://example.com/home", {{"http://example.com/", 302, "/home", 10},
                                                {"http://example.com/x", 307, std::nullopt, 20}}),
      "infra-https-redirect");
  EXPECT_EQ(hop.status, Status::Issue);
  EXPECT_EQ(referenceOf(hop), observatory("redirection-not-to-https"));
  EXPECT_EQ(evidenceValue(hop, "redirectHops"), "302 → /home , 307 → ?");
  EXPECT_EQ(metricValues(hop), std::vector<double>{2});
  EXPECT_EQ(hop.metrics[0].unit, "count");

  // With no redirect at all, a different reference applies, the count is 0 and an nginx fix is
  // offered.
  Finding none = ruleOf(startedAtHttp("http://example.com/", {}), "infra-https-redirect");
  EXPECT_EQ(none.status, Status::Issue);
  EXPECT_EQ(referenceOf(none), observatory("redirection-missing"));
  EXPECT_EQ(evidenceValue(none, "redirectHops"), kNotSentValue);
  EXPECT_EQ(metricValues(none), std::vector<double>{0});
  ASSERT_TRUE(none.fix.has_value());
  EXPECT_EQ(none.fix->lang, "nginx");

  // The two references carry one severity, the rule's own.
  EXPECT_EQ(hop.severity, engine::Severity::Medium);
  EXPECT_EQ(none.severity, engine::Severity::Medium);
  // The two reference modifiers must map to the same severity, so either outcome keeps the rule's
  // Medium severity.
  EXPECT_EQ(
      engine::severityFromModifier(engine::observatoryModifier("redirection-missing")->modifier),
      engine::severityFromModifier(
          engine::observatoryModifier("redirection-not-to-https")->modifier));
}

TEST(HttpsRedirect, SchemeOfTheFinalUrlInAnyCase) {
  // The scheme is compared regardless of case, so an upper-case HTTPS final URL passes.
  Finding f = ruleOf(startedAtHttp("HTTPS://EXAMPLE.COM/",
                                   {{"http://example.com/", 301, "HTTPS://EXAMPLE.COM/", 5}}),
                     "infra-https-redirect");
  EXPECT_EQ(f.status, Status::Pass);
}

TEST(HttpsRedirect, UndecidableCases) {
  // The default context starts at HTTPS, so the http variant was never observed.
  EXPECT_EQ(reasonOf(ruleOf(test::analysedContext(), "infra-https-redirect")),
            "The audit started at HTTPS, so the HTTP variant was never requested and we did not "
            "observe whether the server redirects it — deciding that needs a second request");
  EXPECT_EQ(reasonOf(ruleOf(startedAtHttp(std::nullopt, {}), "infra-https-redirect")),
            "No final URL arrived, so the redirect chain cannot be read");
}

// ---- compression --------------------------------------------------------------------------

struct CompressionCase {
  const char* name;
  std::optional<std::string> encoding;
  std::optional<std::int64_t> wire, body;
  Status status;
  std::string subject;  // evidence of the subject (decided outcomes)
  std::string saved;    // "Bytes saved by the encoding"
  std::vector<double> metrics;
};

class Compression : public ::testing::TestWithParam<CompressionCase> {};

TEST_P(Compression, MeasuresFromTheHeaderAndTheSizes) {
  const CompressionCase& c = GetParam();
  RuleContext r = test::analysedContext();
  if (c.encoding) r.addHeader("Content-Encoding", *c.encoding);
  r.probe.timing.wireBytes = c.wire;
  r.probe.timing.bodyBytes = c.body;
  Finding f = ruleOf(r, "infra-compression-missing");
  EXPECT_EQ(f.status, c.status);
  EXPECT_FALSE(f.standardRef.has_value());
  // Unavailable outcomes only check the status; the evidence layout applies to decided ones.
  if (c.status == Status::Unavailable) return;
  EXPECT_EQ(test::evidenceLabels(f),
            (std::vector<std::string>{"Content encoding", "Body size on the wire",
                                      "Body size after decoding", "Bytes saved by the encoding"}));
  EXPECT_EQ(f.evidence[0].value, c.subject);
  EXPECT_EQ(f.evidence[1].value, std::to_string(*c.wire) + " B");
  EXPECT_EQ(f.evidence[2].value, std::to_string(*c.body) + " B");
  EXPECT_EQ(f.evidence[3].value, c.saved);
  EXPECT_EQ(metricValues(f), c.metrics);
  // A pass measures the percentage saved, while an issue measures the uncompressed size in bytes.
  EXPECT_EQ(f.metrics.at(0).unit, c.status == Status::Pass ? "%" : "B");
}

INSTANTIATE_TEST_SUITE_P(
    Responses, Compression,
    ::testing::Values(
        CompressionCase{"Brotli", "br", 10000, 40000, Status::Pass, "br", "30000 B (75%)", {75}},
        CompressionCase{"IdentityIsNotCompression",
                        "identity",
                        5000,
                        5000,
                        Status::Issue,
                        "identity",
                        "0 B (0%)",
                        {5000}},
        CompressionCase{
            "NoHeader", std::nullopt, 5000, 5000, Status::Issue, kNotSentValue, "0 B (0%)", {5000}},
        CompressionCase{"EmptyHeader",
                        "",
                        5000,
                        5000,
                        Status::Issue,
                        "(قيمة فارغة | empty value)",
                        "0 B (0%)",
                        {5000}},
        CompressionCase{"IdentityDropped",
                        " gzip , IDENTITY,, ",
                        1000,
                        3000,
                        Status::Pass,
                        "gzip",
                        "2000 B (67%)",
                        {67}},
        CompressionCase{"TwoCodings",
                        "deflate, br",
                        100,
                        400,
                        Status::Pass,
                        "deflate, br",
                        "300 B (75%)",
                        {75}},
        CompressionCase{"HalfRoundsUp", "gzip", 199, 200, Status::Pass, "gzip", "1 B (1%)", {1}},
        CompressionCase{
            "LargerWhenEncoded", "gzip", 210, 200, Status::Pass, "gzip", "-10 B (-5%)", {-5}},
        CompressionCase{
            "NegativeHalfRoundsUp", "gzip", 201, 200, Status::Pass, "gzip", "-1 B (0%)", {0}},
        CompressionCase{"SizesDisagree", std::nullopt, 4000, 5000, Status::Unavailable, "", "", {}},
        CompressionCase{
            "IdentityAndSizesDisagree", "identity", 4000, 5000, Status::Unavailable, "", "", {}},
        CompressionCase{"NoContent", "gzip", 0, 0, Status::Unavailable, "", "", {}},
        CompressionCase{
            "NothingDecoded", "br", 5000, std::nullopt, Status::Unavailable, "", "", {}},
        CompressionCase{
            "NoWireSize", std::nullopt, std::nullopt, 5000, Status::Unavailable, "", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The contradiction reason quotes both sizes in English and Arabic.
TEST(Compression, ContradictionQuotesBothSizes) {
  RuleContext r = test::analysedContext();
  r.probe.timing.wireBytes = 4000;
  r.probe.timing.bodyBytes = 5000;
  Finding f = ruleOf(r, "infra-compression-missing");
  EXPECT_EQ(reasonOf(f),
            "The two measurements contradict each other: no Content-Encoding header, yet the sizes "
            "differ (4000 bytes on the wire against 5000 bytes after decoding) — and we do not "
            "rule on evidence that disagrees with itself");
  EXPECT_NE(f.metrics[0].reason->ar.find("4000"), std::string::npos);
}

TEST(Compression, ContentlessResponseIsNotCondemned) {
  // A 204 with no HTML, zero wire bytes and no decoded size has nothing to compress and yields
  // unavailable.
  RuleContext r = test::analysedContext();
  r.probe.status = 204;
  r.probe.html.reset();
  r.probe.timing.wireBytes = 0;
  r.probe.timing.bodyBytes.reset();
  r.refreshDom();
  EXPECT_EQ(reasonOf(ruleOf(r, "infra-compression-missing")),
            "No measurable body arrived: a contentless response (204 or 304), or an encoding our "
            "gateway could not decode whose reason is reported among the probe errors — so there "
            "is nothing to compress and no evidence to condemn");
}

// ---- caching ------------------------------------------------------------------------------

TEST(CachePolicy, AnyDeclaredValueCounts) {
  // With neither header sent, the finding is an issue and its description names the policy basis.
  Finding none = ruleOf(test::analysedContext(), "infra-cache-policy-missing");
  EXPECT_EQ(none.status, Status::Issue);
  EXPECT_EQ(evidenceValue(none, "cacheControlHeader"), kNotSentValue);
  EXPECT_EQ(evidenceValue(none, "expiresHeader"), kNotSentValue);
  EXPECT_NE(none.description.en.find("(Tarnix policy"), std::string::npos);

  RuleContext noStore = test::analysedContext();
  // Any declared value counts, even no-store.
  noStore.addHeader("Cache-Control", "no-store");
  Finding a = ruleOf(noStore, "infra-cache-policy-missing");
  EXPECT_EQ(a.status, Status::Pass);
  EXPECT_EQ(evidenceValue(a, "cacheControlHeader"), "no-store");
  EXPECT_EQ(evidenceValue(a, "expiresHeader"), kNotSentValue);

  RuleContext expires = test::analysedContext();
  // An Expires header alone is enough to pass.
  expires.addHeader("Expires", "Thu, 01 Dec 2044 16:00:00 GMT");
  Finding b = ruleOf(expires, "infra-cache-policy-missing");
  EXPECT_EQ(b.status, Status::Pass);
  EXPECT_EQ(evidenceValue(b, "expiresHeader"), "Thu, 01 Dec 2044 16:00:00 GMT");
}

// ---- HTTP version -------------------------------------------------------------------------

struct VersionCase {
  const char* name;
  std::optional<std::string> version;
  std::optional<std::string> finalUrl;
  Status status;
  std::string reasonStart;  // unavailable only
};

class HttpVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(HttpVersion, JudgedOverTlsOnly) {
  const VersionCase& c = GetParam();
  RuleContext r = test::analysedContext();
  r.probe.httpVersion = c.version;
  // The final URL's scheme decides whether the version is judged at all: only TLS responses are
  // ruled on.
  r.probe.finalUrl = c.finalUrl;
  r.refreshDom();
  Finding f = ruleOf(r, "infra-http-version-legacy");
  EXPECT_EQ(f.status, c.status);
  if (c.status == Status::Unavailable) {
    // rfind with position 0 is a starts-with test: it returns 0 only when the reason begins with
    // reasonStart.
    EXPECT_EQ(reasonOf(f).rfind(c.reasonStart, 0), 0u) << reasonOf(f);
  } else {
    EXPECT_EQ(evidenceValue(f, "subject"), c.version);
  }
}

// HTTP/2 and HTTP/3 pass and 1.x is an issue. Plaintext, missing, unknown or empty versions and a
// missing final URL are all unavailable.
INSTANTIATE_TEST_SUITE_P(
    Versions, HttpVersion,
    ::testing::Values(
        VersionCase{"Http2", "HTTP/2.0", "https://example.com/", Status::Pass, ""},
        VersionCase{"Http3", "HTTP/3.0", "https://example.com/", Status::Pass, ""},
        VersionCase{"Http11", "HTTP/1.1", "https://example.com/", Status::Issue, ""},
        VersionCase{"Http10", "HTTP/1.0", "https://example.com/", Status::Issue, ""},
        VersionCase{"Http11OverPlaintext", "HTTP/1.1", "http://example.com/", Status::Unavailable,
                    "The final response came over plaintext http"},
        VersionCase{"NoVersion", std::nullopt, "https://example.com/", Status::Unavailable,
                    "The response carried no reported HTTP version"},
        VersionCase{"NoFinalUrl", "HTTP/1.1", std::nullopt, Status::Unavailable,
                    "No final URL arrived, so we cannot tell"},
        VersionCase{"UnknownValue", "HTTP/4", "https://example.com/", Status::Unavailable,
                    "The response reported the HTTP version \"HTTP/4\", and we make no ruling"},
        VersionCase{"EmptyValue", "", "https://example.com/", Status::Unavailable,
                    "The response reported an empty HTTP version"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- security.txt -------------------------------------------------------------------------

RuleContext withSecurityTxt(const records::SecurityTxtFacts& facts,
                            test::CrawlKind kind = test::CrawlKind::Performed) {
  // security.txt facts come from the crawl session, not the page probe, so they are attached
  // through crawl facts of the given kind.
  RuleContext r = test::analysedContext();
  records::SessionFacts session = test::openedSession();
  session.securityTxt = facts;
  r.crawl = test::crawlFacts(kind, session);
  return r;
}

TEST(SecurityTxt, AnsweredWithoutAFileIsAnIssueShowingTheStatus) {
  // An answer without a file (404) is an Info issue that shows the not-sent placeholder and the
  // status, and offers a txt fix.
  records::SecurityTxtFacts notFound;
  notFound.answered = true;
  notFound.status = 404;
  Finding f = ruleOf(withSecurityTxt(notFound), "infra-security-txt-missing");
  EXPECT_EQ(f.status, Status::Issue);
  EXPECT_EQ(f.severity, engine::Severity::Info);
  EXPECT_EQ(test::evidenceLabels(f), (std::vector<std::string>{"security.txt", "Response status"}));
  EXPECT_EQ(f.evidence[0].value, kNotSentValue);
  EXPECT_EQ(f.evidence[1].value, "404");
  ASSERT_TRUE(f.fix.has_value());
  EXPECT_EQ(f.fix->lang, "txt");

  // A file read without a Contact line is no channel either.
  records::SecurityTxtFacts noContact;
  // A file read with status 200 but no Contact line is still an issue, with its path shown as the
  // subject.
  noContact.answered = true;
  noContact.path = "/security.txt";
  noContact.status = 200;
  Finding g = ruleOf(withSecurityTxt(noContact), "infra-security-txt-missing");
  EXPECT_EQ(g.status, Status::Issue);
  EXPECT_EQ(g.evidence[0].value, "/security.txt");
  EXPECT_EQ(g.evidence[1].value, "200");
}

TEST(SecurityTxt, FoundFilePassesWithItsContacts) {
  records::SecurityTxtFacts found;
  found.found = found.answered = true;
  found.path = "/.well-known/security.txt";
  found.status = 200;
  // Two contact lines give a metric of 2; the contacts are listed joined by " , ".
  found.contactLines = {"mailto:security@example.com", "https://example.com/report"};
  // The session's own figures stand even when robots.txt stopped the crawl.
  for (auto kind : {test::CrawlKind::Performed, test::CrawlKind::SessionSkip}) {
    Finding f = ruleOf(withSecurityTxt(found, kind), "infra-security-txt-missing");
    EXPECT_EQ(f.status, Status::Pass);
    EXPECT_EQ(metricValues(f), std::vector<double>{2});
    EXPECT_EQ(f.metrics[0].label.en, "Number of declared contact channels");
    EXPECT_EQ(evidenceValue(f, "subject"), "/.well-known/security.txt");
    EXPECT_EQ(evidenceValue(f, "declaredContactChannels"),
              "mailto:security@example.com , https://example.com/report");
  }
}

TEST(SecurityTxt, UnansweredOrUnrequestedIsUnavailable) {
  // Nothing was answered at either location, so the finding is unavailable rather than an issue.
  records::SecurityTxtFacts refused;  // robots.txt disallowed both locations
  refused.note = "/.well-known/security.txt: robots";
  Finding f = ruleOf(withSecurityTxt(refused), "infra-security-txt-missing");
  EXPECT_EQ(f.status, Status::Unavailable);
  EXPECT_EQ(reasonOf(f).rfind("We requested the file at both locations and no readable answer "
                              "reached us",
                              0),
            0u);

  RuleContext sample = test::analysedContext(test::kPlainPage, "https://demo.qaymora.test/");
  const LocalizedText demoReason{
      "لم يُزحف الموقع النموذجي: صفحته مضمّنة في التطبيق وتُخدم من الذاكرة، فلا مضيف يُحلّ ولا "
      "جلسة زحف تُفتح",
      "The sample site was not crawled: its page is embedded in the app and served from memory, "
      "so there is no host to resolve and no crawl session to open"};
  // A skip reason supplied to crawlNotPerformed becomes the finding's reason unchanged, in both
  // languages.
  sample.crawl = engine::crawlNotPerformed(demoReason);
  Finding s = ruleOf(sample, "infra-security-txt-missing");
  EXPECT_EQ(s.status, Status::Unavailable);
  EXPECT_EQ(*s.metrics.at(0).reason, demoReason);

  RuleContext noReason = test::analysedContext();
  noReason.crawl = engine::crawlNotPerformed();
  // Without any skip reason, the rule falls back to a generic "never requested" reason.
  noReason.crawl.skipReason.reset();
  EXPECT_EQ(reasonOf(ruleOf(noReason, "infra-security-txt-missing")),
            "No crawl session was opened, so the file was never requested at either location");
}

// ---- every context ------------------------------------------------------------------------

TEST(InfrastructurePillar, EmitsItsRulesInOrderOnEveryContext) {
  std::vector<std::string> expected;
  for (const auto& entry : engine::ruleCatalogue("infrastructure"))
    expected.emplace_back(entry.id);
  ASSERT_EQ(expected.size(), 5u);
  // Crosses every document kind with every crawl kind. Each combination must not throw, must emit
  // the five catalogue ids in order and must show no convention problems.
  for (auto document : test::kDocumentKinds) {
    for (auto crawl : test::kCrawlKinds) {
      SCOPED_TRACE(std::string(test::name(document)) + " / " + std::string(test::name(crawl)));
      RuleContext r = test::contextFor(document, crawl);
      std::vector<Finding> findings;
      ASSERT_NO_THROW(findings = evaluateInfrastructure(r.context()));
      std::vector<std::string> ids;
      for (const auto& f : findings)
        ids.push_back(f.ruleId);
      EXPECT_EQ(ids, expected);
      EXPECT_EQ(test::conventionProblems(findings), std::vector<std::string>{});
      for (const auto& f : findings) {
        ASSERT_TRUE(f.location.has_value());
        // Every finding has a location, and its text is the same in both languages.
        EXPECT_EQ(f.location->ar, f.location->en);
        // With no response, all five rules share one reason about missing headers.
        if (document == test::DocumentKind::NoResponse) {
          EXPECT_EQ(reasonOf(f), "No HTTP response reached us, so there are no headers to read")
              << f.ruleId;
        }
      }
    }
  }
}

TEST(InfrastructurePillar, PolicyRulesCarryTheirReason) {
  auto findings = evaluateInfrastructure(test::analysedContext().context());
  for (const auto& f : findings) {
    // Every rule except the HTTPS redirect must name the policy basis in both language
    // descriptions.
    const bool policy = f.ruleId != "infra-https-redirect";
    EXPECT_EQ(f.description.en.find(" (Tarnix policy") != std::string::npos, policy) << f.ruleId;
    EXPECT_EQ(f.description.ar.find(" (سياسة تارنكس") != std::string::npos, policy) << f.ruleId;
  }
}

}  // namespace
}  // namespace qaymora::rules
