/*
 * Exercises the security pillar end to end by calling evaluateSecurity on a RuleContext built by
 * test helpers, then picking each outcome by rule id and checking its status, severity,
 * observatory reference, evidence and metrics. A test starts from an analysed HTTPS page, an
 * unparsed document, a plain HTTP page or a context with no response, then adds headers, probe
 * cookies, TLS facts or DOM script facts before running the pillar. Parameterised suites cover
 * CSP, HSTS, the framing, sniffing and referrer headers, cookies and SRI. Plain tests cover the
 * missing-header outcomes, the certificate, mixed content and rules that hold for every context,
 * such as the catalogue order and the bilingual texts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "rules/pillars.hpp"
#include "rules/rule_support.hpp"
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

// Bilingual marker that evidence carries when a header was not sent at all. The CSP, HSTS and
// header-rule cases compare against it byte for byte, so any change to the wording in the rules
// must be matched here.
constexpr std::string_view kNotSentValue = "(غير مرسلة | not sent)";

// Runs the whole pillar, not a single rule, and reads the context afresh on every call. Tests that
// change r between calls, such as the certificate tests, therefore see the new facts on the next
// run.
std::vector<Finding> run(const RuleContext& r) {
  return evaluateSecurity(r.context());
}

// Returns the finding by value, so the result outlives the temporary vector that run produces
// inside this call.
Finding ruleOf(const RuleContext& r, std::string_view id) {
  return findingOf(run(r), id);
}

// Starts from the analysed HTTPS page and appends the headers in order. A repeated name becomes a
// separate header, which the two-CSP case and the multi-header referrer case rely on.
RuleContext withHeaders(std::vector<std::pair<std::string, std::string>> headers) {
  RuleContext r = test::analysedContext();
  for (auto& [name, value] : headers)
    r.addHeader(name, value);
  return r;
}

// Flattens the metrics to plain numbers so they can be compared with a vector literal. A metric
// without a value becomes -1. For example, metrics {30, unset} give {30, -1}.
std::vector<double> metricValues(const Finding& f) {
  std::vector<double> values;
  for (const auto& m : f.metrics)
    values.push_back(m.value.value_or(-1));
  return values;
}

// ---- CSP ----------------------------------------------------------------------------------

struct CspCase {
  const char* name;
  // Each string is added as its own Content-Security-Policy header, and the first one must appear
  // verbatim as the first evidence value.
  std::vector<std::string> policies;
  Status status;
  const char* code;
  const char* key;  // the name of an evidence item the outcome must carry
  // Expected evidence value for key. It is ignored when key is null.
  const char* value;
};

// Fixture with no setup. It exists only to carry a CspCase into each instantiated test.
class CspUnsafeInline : public ::testing::TestWithParam<CspCase> {};

// One body checks every CSP case. The reference code and the evidence key change from case to
// case, while the severity and the first evidence item stay fixed.
TEST_P(CspUnsafeInline, DecidesFromTheEffectiveDirectives) {
  const CspCase& c = GetParam();
  // A fresh analysed context for each case, so no header added by an earlier case leaks into this
  // one.
  RuleContext r = test::analysedContext();
  for (const auto& p : c.policies)
    r.addHeader("Content-Security-Policy", p);
  Finding f = ruleOf(r, "sec-csp-unsafe-inline");
  EXPECT_EQ(f.status, c.status);
  EXPECT_EQ(referenceOf(f), observatory(c.code));
  // Medium is expected for every case, passes included, so the severity does not follow the
  // outcome.
  EXPECT_EQ(f.severity, engine::Severity::Medium);
  ASSERT_FALSE(f.evidence.empty());
  EXPECT_EQ(f.evidence.front().label.en, "CSP directives");
  // Every case supplies exactly one policy, so the first evidence value is that whole policy
  // string as sent.
  EXPECT_EQ(f.evidence.front().value, c.policies.front());
  // Cases with a null key only check status, reference and the directives evidence.
  if (c.key) {
    EXPECT_EQ(evidenceValue(f, c.key), std::optional<std::string>(c.value));
  }
}

// default-src stands in for a missing script-src or object-src, and an unrestricted one is named
// in the order script-src, object-src. 'unsafe-inline' is reported before 'unsafe-eval', and
// keywords match in any case. Broad sources are listed as data:, https:, * whatever order they
// were written in, while a host with a scheme is not broad. unsafe-inline limited to style-src,
// directly or through default-src, still passes under its own code. default-src 'none' gets its
// own code only when it stands alone. The first copy of a repeated directive wins, and an empty
// directive still counts as a restriction.
INSTANTIATE_TEST_SUITE_P(
    Policies, CspUnsafeInline,
    ::testing::Values(CspCase{"DefaultSrcCoversBoth",
                              {"default-src 'self'"},
                              Status::Pass,
                              "csp-implemented-with-no-unsafe",
                              nullptr,
                              nullptr},
                      CspCase{"NothingRestricted",
                              {"img-src 'self'"},
                              Status::Issue,
                              "csp-implemented-with-unsafe-inline",
                              "unrestrictedDirective",
                              "script-src, object-src"},
                      CspCase{"ObjectSrcUnrestricted",
                              {"script-src 'self'"},
                              Status::Issue,
                              "csp-implemented-with-unsafe-inline",
                              "unrestrictedDirective",
                              "object-src"},
                      CspCase{
                          "UnsafeInlineBeatsEval",
                          {"script-src 'self' 'unsafe-inline' 'unsafe-eval'; object-src 'none'"},
                          Status::Issue,
                          "csp-implemented-with-unsafe-inline",
                          "scriptSrc",
                          "'unsafe-inline'"},
                      CspCase{"KeywordCaseInsensitiveThroughDefault",
                              {"default-src 'self' 'UNSAFE-INLINE'"},
                              Status::Issue,
                              "csp-implemented-with-unsafe-inline",
                              "scriptSrc",
                              "'unsafe-inline'"},
                      CspCase{"UnsafeEval",
                              {"script-src 'self' 'unsafe-eval'; object-src 'none'"},
                              Status::Issue,
                              "csp-implemented-with-unsafe-eval",
                              "scriptSrc",
                              "'unsafe-eval'"},
                      CspCase{"BroadSourcesInFixedOrder",
                              {"script-src * https: data:; object-src 'none'"},
                              Status::Issue,
                              "csp-implemented-with-unsafe-inline",
                              "overlyBroadScriptSrc",
                              "data:, https:, *"},
                      CspCase{"HostWithSchemeIsNotBroad",
                              {"script-src https://cdn.example.net; object-src 'none'"},
                              Status::Pass,
                              "csp-implemented-with-no-unsafe",
                              nullptr,
                              nullptr},
                      CspCase{"StyleOnly",
                              {"default-src 'self'; style-src 'self' 'unsafe-inline'"},
                              Status::Pass,
                              "csp-implemented-with-unsafe-inline-in-style-src-only",
                              "styleSrcOnly",
                              "'unsafe-inline'"},
                      CspCase{"StyleFallsBackToDefault",
                              {"default-src 'self' 'unsafe-inline'; script-src 'self'"},
                              Status::Pass,
                              "csp-implemented-with-unsafe-inline-in-style-src-only",
                              "styleSrcOnly",
                              "'unsafe-inline'"},
                      CspCase{"DefaultNone",
                              {"default-src 'none'"},
                              Status::Pass,
                              "csp-implemented-with-no-unsafe-default-src-none",
                              nullptr,
                              nullptr},
                      CspCase{"DefaultNoneWithMore",
                              {"default-src 'none' 'self'"},
                              Status::Pass,
                              "csp-implemented-with-no-unsafe",
                              nullptr,
                              nullptr},
                      CspCase{"FirstOccurrenceWins",
                              {"script-src 'self'; script-src 'unsafe-inline'; object-src 'none'"},
                              Status::Pass,
                              "csp-implemented-with-no-unsafe",
                              nullptr,
                              nullptr},
                      CspCase{"DirectiveNamesAnyCase",
                              {"Script-Src 'self';OBJECT-SRC 'none'"},
                              Status::Pass,
                              "csp-implemented-with-no-unsafe",
                              nullptr,
                              nullptr},
                      CspCase{"EmptyDirectiveStillRestricts",
                              {"script-src; object-src 'none'"},
                              Status::Pass,
                              "csp-implemented-with-no-unsafe",
                              nullptr,
                              nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Content-Security-Policy-Report-Only does not count as a policy. The missing rule is a High issue
// whose evidence shows the absent header marker and quotes the report-only policy. The
// unsafe-inline rule stays Unavailable and points to the missing rule, so the absence is reported
// only once.
TEST(CspMissing, AbsentIsAnIssueNamingTheReportOnlyPolicy) {
  RuleContext r =
      withHeaders({{"Content-Security-Policy-Report-Only", "default-src 'self'; report-uri /csp"}});
  // A single run supplies both findings, so the missing and unsafe-inline outcomes come from the
  // same evaluation.
  auto findings = run(r);
  const Finding& missing = findingOf(findings, "sec-csp-missing");
  EXPECT_EQ(missing.status, Status::Issue);
  EXPECT_EQ(missing.severity, engine::Severity::High);
  EXPECT_EQ(referenceOf(missing), observatory("csp-not-implemented"));
  // Wrapped in std::string so that it compares with the optional that evidenceValue returns.
  EXPECT_EQ(evidenceValue(missing, "contentSecurityPolicyHeader"), std::string(kNotSentValue));
  EXPECT_EQ(evidenceValue(missing, "reportOnlyPolicyExists"),
            "default-src 'self'; report-uri /csp");
  // ASSERT rather than EXPECT, so the dereference of fix on the next line only runs when a fix
  // exists.
  ASSERT_TRUE(missing.fix.has_value());
  EXPECT_EQ(missing.fix->lang, "nginx");

  const Finding& unsafe = findingOf(findings, "sec-csp-unsafe-inline");
  EXPECT_EQ(unsafe.status, Status::Unavailable);
  EXPECT_EQ(unsafe.metrics.at(0).reason->en,
            "There is no CSP at all — its absence is recorded by the sec-csp-missing check");
  // A deferred Unavailable outcome carries no standard reference, unlike the Issue it defers to.
  EXPECT_FALSE(unsafe.standardRef.has_value());
}

// Two CSP headers satisfy the missing rule, and its subject joins them with " ; ". For example,
// "default-src 'self'" and "frame-ancestors 'none'" become "default-src 'self' ; frame-ancestors
// 'none'". The unsafe-inline rule refuses to judge, because the policies that apply are the
// intersection of the headers and are not computed here.
TEST(CspMissing, TwoPoliciesPassJoinedButAreNotIntersected) {
  RuleContext r = withHeaders({{"Content-Security-Policy", "default-src 'self'"},
                               {"Content-Security-Policy", "frame-ancestors 'none'"}});
  auto findings = run(r);
  const Finding& missing = findingOf(findings, "sec-csp-missing");
  EXPECT_EQ(missing.status, Status::Pass);
  EXPECT_EQ(referenceOf(missing), observatory("csp-not-implemented"));
  EXPECT_EQ(evidenceValue(missing, "subject"), "default-src 'self' ; frame-ancestors 'none'");

  const Finding& unsafe = findingOf(findings, "sec-csp-unsafe-inline");
  EXPECT_EQ(unsafe.status, Status::Unavailable);
  EXPECT_EQ(unsafe.metrics.at(0).reason->en,
            "The server sent 2 CSP headers; what applies is their intersection, not their union, "
            "so we will not guess");

  // frame-ancestors inside one of two policies is not read: X-Frame-Options decides.
  const Finding& xfo = findingOf(findings, "sec-xfo-missing");
  // With two policies and no X-Frame-Options header, framing falls back to the plain
  // not-implemented outcome.
  EXPECT_EQ(xfo.status, Status::Issue);
  EXPECT_EQ(referenceOf(xfo), observatory("x-frame-options-not-implemented"));
}

// A 300-character source list pushes the policy past the clipping limit. The subject must equal
// exactly what clipEvidence produces.
TEST(CspMissing, LongPolicyIsClipped) {
  std::string policy = "default-src 'self'; img-src " + std::string(300, 'a');
  RuleContext r = withHeaders({{"Content-Security-Policy", policy}});
  Finding f = ruleOf(r, "sec-csp-missing");
  std::string shown = evidenceValue(f, "subject").value();
  EXPECT_EQ(shown, clipEvidence(policy));
  // The ellipsis "…" takes three bytes in UTF-8, so the last three bytes of the clipped text are
  // compared.
  EXPECT_EQ(shown.substr(shown.size() - 3), "…");
}

// ---- HSTS ---------------------------------------------------------------------------------

struct HstsCase {
  const char* name;
  // Raw value of the single Strict-Transport-Security header, spaces and case included.
  const char* header;
  Status status;
  const char* code;
  // Expected metric values: the measured max-age, followed by the floor when the case is an issue,
  // and empty when the header cannot be read.
  std::vector<double> metrics;
  // Expected evidence labels in order. Flags add labels after the max-age label.
  std::vector<std::string> labels;
};

class HstsMaxAge : public ::testing::TestWithParam<HstsCase> {};

// Any HSTS header that is present, even an invalid one, makes the missing rule pass. The duration
// is then judged by the short-maxage rule alone.
TEST_P(HstsMaxAge, ReadsTheDurationAgainstTheFloor) {
  const HstsCase& c = GetParam();
  RuleContext r = withHeaders({{"Strict-Transport-Security", c.header}});
  auto findings = run(r);
  EXPECT_EQ(findingOf(findings, "sec-hsts-missing").status, Status::Pass);
  const Finding& f = findingOf(findings, "sec-hsts-short-maxage");
  EXPECT_EQ(f.status, c.status);
  EXPECT_EQ(referenceOf(f), observatory(c.code));
  EXPECT_EQ(metricValues(f), c.metrics);
  EXPECT_EQ(test::evidenceLabels(f), c.labels);
  // For example, "MAX-AGE = 31536000 ; includesubdomains; preload " is shown without its trailing
  // space.
  EXPECT_EQ(f.evidence.at(0).value, trim(c.header));  // clipped evidence is trimmed
}

// Labels expected when the header carries no recognised flag.
const std::vector<std::string> kSubjectOnly = {"HSTS max-age"};

// The floor is inclusive: 15768000 passes, while 15767999 is an issue reporting {15767999,
// 15768000}. A quoted value is read. A non-number, a missing max-age, or a value above
// 9007199254740991 is invalid and yields no metrics, while 9007199254740991 itself passes. -1
// parses as a number and is judged short. Directive names and spacing are matched loosely, and a
// flag adds its label only when its whole name matches, so "preloaded" adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Headers, HstsMaxAge,
    ::testing::Values(
        HstsCase{"AtTheFloor",
                 "max-age=15768000",
                 Status::Pass,
                 "hsts-implemented-max-age-at-least-six-months",
                 {15768000},
                 kSubjectOnly},
        HstsCase{"OneSecondShort",
                 "max-age=15767999",
                 Status::Issue,
                 "hsts-implemented-max-age-less-than-six-months",
                 {15767999, 15768000},
                 kSubjectOnly},
        HstsCase{"Quoted",
                 "max-age=\"31536000\"",
                 Status::Pass,
                 "hsts-implemented-max-age-at-least-six-months",
                 {31536000},
                 kSubjectOnly},
        HstsCase{
            "NotANumber", "max-age=abc", Status::Issue, "hsts-header-invalid", {}, kSubjectOnly},
        HstsCase{"Negative",
                 "max-age=-1",
                 Status::Issue,
                 "hsts-implemented-max-age-less-than-six-months",
                 {-1, 15768000},
                 kSubjectOnly},
        HstsCase{"NoMaxAge",
                 "includeSubDomains",
                 Status::Issue,
                 "hsts-header-invalid",
                 {},
                 {"HSTS max-age", "Includes subdomains"}},
        HstsCase{"BeyondSafeIntegers",
                 "max-age=9007199254740992",
                 Status::Issue,
                 "hsts-header-invalid",
                 {},
                 kSubjectOnly},
        HstsCase{"LargestSafeInteger",
                 "max-age=9007199254740991",
                 Status::Pass,
                 "hsts-implemented-max-age-at-least-six-months",
                 {9007199254740991.0},
                 kSubjectOnly},
        HstsCase{"NamesAnyCaseWithFlags",
                 "MAX-AGE = 31536000 ; includesubdomains; preload ",
                 Status::Pass,
                 "hsts-implemented-max-age-at-least-six-months",
                 {31536000},
                 {"HSTS max-age", "Includes subdomains", "Requests preload list inclusion"}},
        HstsCase{"FlagNeedsWholeName",
                 "max-age=31536000; preloaded",
                 Status::Pass,
                 "hsts-implemented-max-age-at-least-six-months",
                 {31536000},
                 kSubjectOnly}),
    [](const auto& info) { return std::string(info.param.name); });

// Without the header, HTTPS and HTTP pages share the missing outcome but get different references.
// The short-maxage rule defers to the missing rule instead of reporting a second violation.
TEST(HstsMissing, AbsentOverHttpsAndOverHttp) {
  RuleContext https = test::analysedContext();
  auto findings = run(https);
  const Finding& missing = findingOf(findings, "sec-hsts-missing");
  EXPECT_EQ(missing.status, Status::Issue);
  EXPECT_EQ(referenceOf(missing), observatory("hsts-not-implemented"));
  EXPECT_EQ(evidenceValue(missing, "strictTransportSecurityHeader"), std::string(kNotSentValue));
  const Finding& shortAge = findingOf(findings, "sec-hsts-short-maxage");
  EXPECT_EQ(shortAge.status, Status::Unavailable);
  EXPECT_EQ(shortAge.metrics.at(0).reason->en,
            "The header is absent so there is no duration to measure — the violation is recorded "
            "by sec-hsts-missing");

  // Plain-HTTP variant of the analysed page. Its scheme is what selects the no-https reference.
  RuleContext http = test::analysedContext(test::kPlainPage, "http://example.com/");
  Finding plain = ruleOf(http, "sec-hsts-missing");
  EXPECT_EQ(referenceOf(plain), observatory("hsts-not-implemented-no-https"));
  // The HTTP description is the HTTPS one plus an appended sentence, with a leading space, in each
  // language. Editing either text alone breaks this equality.
  EXPECT_EQ(plain.description.en,
            missing.description.en +
                " This site does not serve HTTPS at all, so the header cannot be sent — and "
                "fixing that precedes every other security fix.");
  EXPECT_EQ(plain.description.ar,
            missing.description.ar +
                " والموقع هنا لا يخدم HTTPS أصلاً، فلا يمكن للترويسة أن تُرسل — وإصلاح هذا يسبق "
                "كل إصلاح أمني آخر.");
}

// ---- framing, sniffing, referrer ----------------------------------------------------------

struct HeaderCase {
  const char* name;
  // Headers added in order, so repeated names stay separate. An empty list tests the absent case.
  std::vector<std::pair<std::string, std::string>> headers;
  // Rule id whose finding is checked. One table serves the framing, sniffing and referrer rules.
  const char* rule;
  Status status;
  const char* code;
  // Evidence key that must hold value. It is "subject" for most cases and a rule-specific key for
  // some absent or CSP-based ones.
  const char* key;
  // A std::string rather than a const char*, so the kNotSentValue and kEmpty markers can be stored
  // directly.
  std::string value;
};

class HeaderRules : public ::testing::TestWithParam<HeaderCase> {};

// Each case builds its context through withHeaders, so all of them run on the analysed HTTPS page.
TEST_P(HeaderRules, DecideFromTheValueSent) {
  const HeaderCase& c = GetParam();
  Finding f = ruleOf(withHeaders(c.headers), c.rule);
  EXPECT_EQ(f.status, c.status);
  EXPECT_EQ(referenceOf(f), observatory(c.code));
  EXPECT_EQ(evidenceValue(f, c.key), c.value);
}

// Bilingual marker shown as the subject when a header is sent with an empty value.
const std::string kEmpty = "(قيمة فارغة | empty value)";

// frame-ancestors in a single CSP satisfies framing and shows its sources, or a no-sources marker
// that counts as 'none'. X-Frame-Options is trimmed and matched in any case, and ALLOW-FROM
// passes, while other or empty values are invalid. X-Content-Type-Options passes only on nosniff
// and keeps the sent case. An absent Referrer-Policy passes. Comma lists and repeated headers are
// read together, unknown tokens are skipped, and the last known token decides. If every token is
// unknown, the joined values are shown as invalid.
INSTANTIATE_TEST_SUITE_P(
    Values, HeaderRules,
    ::testing::Values(
        HeaderCase{"FrameAncestorsInCsp",
                   {{"Content-Security-Policy",
                     "default-src 'self'; frame-ancestors 'self' https://a.example"}},
                   "sec-xfo-missing",
                   Status::Pass,
                   "x-frame-options-implemented-via-csp",
                   "frameAncestorsCsp",
                   "'self' https://a.example"},
        HeaderCase{"FrameAncestorsWithoutSources",
                   {{"Content-Security-Policy", "frame-ancestors"}},
                   "sec-xfo-missing",
                   Status::Pass,
                   "x-frame-options-implemented-via-csp",
                   "frameAncestorsCsp",
                   "(بلا مصادر — تعادل 'none' | no sources — same as 'none')"},
        HeaderCase{"XfoAbsent",
                   {},
                   "sec-xfo-missing",
                   Status::Issue,
                   "x-frame-options-not-implemented",
                   "xFrameOptionsHeader",
                   std::string(kNotSentValue)},
        HeaderCase{"XfoDenyAnyCase",
                   {{"X-Frame-Options", " deny "}},
                   "sec-xfo-missing",
                   Status::Pass,
                   "x-frame-options-sameorigin-or-deny",
                   "subject",
                   "deny"},
        HeaderCase{"XfoAllowFrom",
                   {{"X-Frame-Options", "ALLOW-FROM https://a.example"}},
                   "sec-xfo-missing",
                   Status::Pass,
                   "x-frame-options-sameorigin-or-deny",
                   "subject",
                   "ALLOW-FROM https://a.example"},
        HeaderCase{"XfoInvalid",
                   {{"X-Frame-Options", "ALLOWALL"}},
                   "sec-xfo-missing",
                   Status::Issue,
                   "x-frame-options-header-invalid",
                   "subject",
                   "ALLOWALL"},
        HeaderCase{"XfoEmpty",
                   {{"X-Frame-Options", ""}},
                   "sec-xfo-missing",
                   Status::Issue,
                   "x-frame-options-header-invalid",
                   "subject",
                   kEmpty},
        HeaderCase{"XctoAbsent",
                   {},
                   "sec-xcto-missing",
                   Status::Issue,
                   "x-content-type-options-not-implemented",
                   "subject",
                   std::string(kNotSentValue)},
        HeaderCase{"XctoNosniff",
                   {{"X-Content-Type-Options", " NoSniff"}},
                   "sec-xcto-missing",
                   Status::Pass,
                   "x-content-type-options-nosniff",
                   "subject",
                   "NoSniff"},
        HeaderCase{"XctoInvalid",
                   {{"X-Content-Type-Options", "sniff"}},
                   "sec-xcto-missing",
                   Status::Issue,
                   "x-content-type-options-header-invalid",
                   "subject",
                   "sniff"},
        HeaderCase{"ReferrerAbsent",
                   {},
                   "sec-referrer-policy-unsafe",
                   Status::Pass,
                   "referrer-policy-not-implemented",
                   "referrerPolicyHeader",
                   std::string(kNotSentValue)},
        HeaderCase{"ReferrerLastKnownWins",
                   {{"Referrer-Policy", "unsafe-url, strict-origin-when-cross-origin"}},
                   "sec-referrer-policy-unsafe",
                   Status::Pass,
                   "referrer-policy-private",
                   "subject",
                   "strict-origin-when-cross-origin"},
        HeaderCase{"ReferrerUnsafeLast",
                   {{"Referrer-Policy", "no-referrer, unsafe-url"}},
                   "sec-referrer-policy-unsafe",
                   Status::Issue,
                   "referrer-policy-unsafe",
                   "subject",
                   "unsafe-url"},
        HeaderCase{"ReferrerUnknownTokensSkipped",
                   {{"Referrer-Policy", " NO-REFERRER , foo"}},
                   "sec-referrer-policy-unsafe",
                   Status::Pass,
                   "referrer-policy-private",
                   "subject",
                   "no-referrer"},
        HeaderCase{"ReferrerAcrossValues",
                   {{"Referrer-Policy", "no-referrer"}, {"Referrer-Policy", "origin"}},
                   "sec-referrer-policy-unsafe",
                   Status::Issue,
                   "referrer-policy-unsafe",
                   "subject",
                   "origin"},
        HeaderCase{"ReferrerNeutral",
                   {{"Referrer-Policy", "no-referrer-when-downgrade"}},
                   "sec-referrer-policy-unsafe",
                   Status::Pass,
                   "referrer-policy-no-referrer-when-downgrade",
                   "subject",
                   "no-referrer-when-downgrade"},
        HeaderCase{"ReferrerInvalid",
                   {{"Referrer-Policy", "foo"}, {"Referrer-Policy", "bar"}},
                   "sec-referrer-policy-unsafe",
                   Status::Issue,
                   "referrer-policy-header-invalid",
                   "subject",
                   "foo, bar"},
        HeaderCase{"ReferrerEmpty",
                   {{"Referrer-Policy", ""}},
                   "sec-referrer-policy-unsafe",
                   Status::Issue,
                   "referrer-policy-header-invalid",
                   "subject",
                   kEmpty}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- cookies ------------------------------------------------------------------------------

records::ProbeCookie cookie(std::string name, bool secure, bool httpOnly,
                            std::optional<std::string> sameSite = std::nullopt,
                            std::optional<std::int64_t> maxAge = std::nullopt,
                            std::optional<std::string> expires = std::nullopt) {
  // Builds a probe cookie with a fixed value "v". When both maxAge and expires are left unset, the
  // cookie is treated as a session cookie. The cases also treat a zero or negative maxAge as
  // session, while a positive maxAge or an expires date makes the cookie persistent.
  records::ProbeCookie c;
  c.name = std::move(name);
  c.value = "v";
  c.secure = secure;
  c.httpOnly = httpOnly;
  c.sameSite = std::move(sameSite);
  c.maxAge = maxAge;
  c.expires = std::move(expires);
  return c;
}

struct CookieCase {
  const char* name;
  // The cookie jar the probe is said to have received, in order. Evidence lists names in this same
  // order.
  std::vector<records::ProbeCookie> cookies;
  const char* hsts;  // nullptr: no header
  Status secure;
  // Expected observatory code of the Secure rule. It changes with the session/persistent split and
  // with HSTS while the status stays Issue.
  const char* secureCode;
  Status httpOnly;
  // Expected status of the SameSite rule, which flags cookies sent with SameSite=None.
  Status sameSite;
};

class Cookies : public ::testing::TestWithParam<CookieCase> {};

// One run per jar checks all three cookie rules. The Secure rule's reference is compared exactly,
// while the HttpOnly rule's reference is the same code whatever the outcome.
TEST_P(Cookies, JudgeFlagsSessionsAndHsts) {
  const CookieCase& c = GetParam();
  RuleContext r = test::analysedContext();
  r.probe.cookies = c.cookies;
  // HSTS is added only when the case names a header. Its max-age decides whether cookies without
  // Secure count as protected.
  if (c.hsts) r.addHeader("Strict-Transport-Security", c.hsts);
  auto findings = run(r);
  const Finding& secure = findingOf(findings, "sec-cookie-no-secure");
  EXPECT_EQ(secure.status, c.secure);
  EXPECT_EQ(secure.severity, engine::Severity::High);  // whichever reference matched
  EXPECT_EQ(referenceOf(secure), observatory(c.secureCode));
  const Finding& httpOnly = findingOf(findings, "sec-cookie-no-httponly");
  EXPECT_EQ(httpOnly.status, c.httpOnly);
  // This reference is fixed for both Pass and Issue, so it is checked outside the table.
  EXPECT_EQ(referenceOf(httpOnly), observatory("cookies-session-without-httponly-flag"));
  EXPECT_EQ(findingOf(findings, "sec-cookie-no-samesite").status, c.sameSite);
}

// With no cookies, all three rules pass with the not-found code. A persistent cookie without
// Secure under a one-year HSTS gets the protected-by-hsts code but remains an issue. Session
// cookies count as protected only when the HSTS max-age reaches the 15768000 floor. A header at
// 15767999, or one whose max-age cannot be read such as "forever", falls back to the plain session
// code. In the last jar both cookies carry Secure, but the session cookie "sid" lacks HttpOnly and
// both use SameSite=None.
INSTANTIATE_TEST_SUITE_P(
    Jars, Cookies,
    ::testing::Values(
        CookieCase{
            "None", {}, nullptr, Status::Pass, "cookies-not-found", Status::Pass, Status::Pass},
        CookieCase{"PersistentUnderOneYearHsts",
                   {cookie("pref", false, false, "Lax", 86400)},
                   "max-age=31536000",
                   Status::Issue,
                   "cookies-without-secure-flag-but-protected-by-hsts",
                   Status::Pass,
                   Status::Pass},
        CookieCase{"SessionWithoutHsts",
                   {cookie("sid", false, true)},
                   nullptr,
                   Status::Issue,
                   "cookies-session-without-secure-flag",
                   Status::Pass,
                   Status::Pass},
        CookieCase{"SessionUnderShortHsts",
                   {cookie("sid", false, true)},
                   "max-age=15767999",
                   Status::Issue,
                   "cookies-session-without-secure-flag",
                   Status::Pass,
                   Status::Pass},
        CookieCase{"SessionUnderUnreadableHsts",
                   {cookie("sid", false, true)},
                   "max-age=forever",
                   Status::Issue,
                   "cookies-session-without-secure-flag",
                   Status::Pass,
                   Status::Pass},
        CookieCase{"SessionUnderHsts",
                   {cookie("sid", false, true, std::nullopt, 0)},
                   "max-age=15768000",
                   Status::Issue,
                   "cookies-session-without-secure-flag-but-protected-by-hsts",
                   Status::Pass,
                   Status::Pass},
        CookieCase{
            "PersistentWithoutHsts",
            {cookie("pref", false, true, std::nullopt, std::nullopt, "2030-01-01T00:00:00Z")},
            nullptr,
            Status::Issue,
            "cookies-without-secure-flag",
            Status::Pass,
            Status::Pass},
        CookieCase{"AllSecureOneSessionReadable",
                   {cookie("sid", true, false, "None", -1), cookie("pref", true, false, "Lax", 60)},
                   nullptr,
                   Status::Pass,
                   "cookies-secure-with-httponly-sessions",
                   Status::Issue,
                   Status::Issue}),
    [](const auto& info) { return std::string(info.param.name); });

// Metrics are {offending, total}. sid and cart lack Secure, giving 2 of 4. HttpOnly only counts
// session cookies: sid, cart (maxAge -5) and lang are session, and of these only sid lacks
// HttpOnly, giving 1 of 3. sid and theme use SameSite=None, giving 2 of 4.
TEST(Cookies, EvidenceNamesAndCounts) {
  RuleContext r = test::analysedContext();
  r.probe.cookies = {cookie("sid", false, false, "None"), cookie("theme", true, false, "None", 60),
                     cookie("cart", false, true, std::nullopt, -5), cookie("lang", true, true)};
  auto findings = run(r);

  const Finding& secure = findingOf(findings, "sec-cookie-no-secure");
  EXPECT_EQ(evidenceValue(secure, "cookiesWithoutSecureNames"), "sid, cart");
  EXPECT_EQ(metricValues(secure), (std::vector<double>{2, 4}));
  // Only the first metric's unit is checked here: the offending count is a plain count.
  EXPECT_EQ(secure.metrics[0].unit, "count");

  const Finding& httpOnly = findingOf(findings, "sec-cookie-no-httponly");
  EXPECT_EQ(httpOnly.status, Status::Issue);
  EXPECT_EQ(evidenceValue(httpOnly, "sessionCookiesWithoutHttpOnlyNames"), "sid");
  EXPECT_EQ(metricValues(httpOnly), (std::vector<double>{1, 3}));

  const Finding& sameSite = findingOf(findings, "sec-cookie-no-samesite");
  EXPECT_EQ(sameSite.status, Status::Issue);
  // The SameSite rule uses the same reference on its Issue and its Pass, as the next test
  // confirms.
  EXPECT_EQ(referenceOf(sameSite), observatory("cookies-samesite-flag-invalid"));
  EXPECT_EQ(evidenceValue(sameSite, "cookiesSameSiteNoneNames"), "sid, theme");
  EXPECT_EQ(metricValues(sameSite), (std::vector<double>{2, 4}));
}

// On a pass, evidence carries fixed bilingual markers instead of cookie names, and the metrics
// shrink to the single total. For example, two compliant cookies give {2}.
TEST(Cookies, FixedValuesOfThePasses) {
  RuleContext none = test::analysedContext();
  auto empty = run(none);
  EXPECT_EQ(evidenceValue(findingOf(empty, "sec-cookie-no-secure"), "subject"),
            "(لا كعكات | no cookies)");
  EXPECT_EQ(evidenceValue(findingOf(empty, "sec-cookie-no-httponly"), "subject"),
            "(لا كعكات جلسة | no session cookies)");
  EXPECT_EQ(referenceOf(findingOf(empty, "sec-cookie-no-samesite")),
            observatory("cookies-not-found"));

  RuleContext good = test::analysedContext();
  // The second cookie has no SameSite attribute. That does not make it SameSite=None, so the
  // SameSite rule still passes.
  good.probe.cookies = {cookie("sid", true, true, "Strict"), cookie("lax", true, true)};
  auto findings = run(good);
  const Finding& secure = findingOf(findings, "sec-cookie-no-secure");
  EXPECT_EQ(evidenceValue(secure, "subject"), "(كلها تحمل Secure | all carry Secure)");
  EXPECT_EQ(metricValues(secure), std::vector<double>{2});
  const Finding& httpOnly = findingOf(findings, "sec-cookie-no-httponly");
  EXPECT_EQ(evidenceValue(httpOnly, "subject"), "(كلها تحمل HttpOnly | all carry HttpOnly)");
  EXPECT_EQ(metricValues(httpOnly), std::vector<double>{2});
  const Finding& sameSite = findingOf(findings, "sec-cookie-no-samesite");
  EXPECT_EQ(sameSite.status, Status::Pass);
  EXPECT_EQ(evidenceValue(sameSite, "subject"), "(لا SameSite=None | no SameSite=None)");
  EXPECT_EQ(referenceOf(sameSite), observatory("cookies-samesite-flag-invalid"));
}

// ---- server disclosure --------------------------------------------------------------------

TEST(ServerDisclosure, OnlyVersionNumbersAreFlagged) {
  // A product name without a version passes, carries no standard reference, and its description
  // explains that the check is a house policy.
  Finding name = ruleOf(withHeaders({{"Server", "nginx"}}), "sec-server-disclosure");
  EXPECT_EQ(name.status, Status::Pass);
  EXPECT_EQ(evidenceValue(name, "subject"), "(لا رقم إصدار مُفصح | no version disclosed)");
  EXPECT_FALSE(name.standardRef.has_value());
  EXPECT_NE(name.description.en.find("(Tarnix policy, no published table: disclosing a version "
                                     "number eases targeting a known flaw, but is not a flaw "
                                     "itself)."),
            std::string::npos);

  // A bare major number such as "Apache/2" is not flagged. Dotted versions such as "nginx/1.25.3"
  // and "PHP/8.2" below are.
  EXPECT_EQ(ruleOf(withHeaders({{"Server", "Apache/2"}}), "sec-server-disclosure").status,
            Status::Pass);

  Finding versioned = ruleOf(withHeaders({{"Server", "nginx/1.25.3"}}), "sec-server-disclosure");
  EXPECT_EQ(versioned.status, Status::Issue);
  EXPECT_EQ(evidenceValue(versioned, "serverHeader"), "nginx/1.25.3");
  // The Arabic half of the evidence label is checked as well as the English half, so both are set
  // for each disclosing header.
  EXPECT_EQ(versioned.evidence.at(0).label.ar, "ترويسة Server");

  Finding powered = ruleOf(withHeaders({{"X-Powered-By", "PHP/8.2"}}), "sec-server-disclosure");
  EXPECT_EQ(powered.status, Status::Issue);
  EXPECT_EQ(test::evidenceLabels(powered), std::vector<std::string>{"X-Powered-By header"});

  // The Server header is added last here, yet its evidence comes first. The evidence order is
  // fixed by the rule, not by the order the headers were sent.
  Finding both = ruleOf(withHeaders({{"X-AspNet-Version", "4.0.30319"}, {"Server", "IIS/10.0"}}),
                        "sec-server-disclosure");
  EXPECT_EQ(test::evidenceLabels(both),
            (std::vector<std::string>{"Server header", "X-AspNet-Version header"}));
}

// ---- external scripts ---------------------------------------------------------------------

struct SriCase {
  const char* name;
  // Page markup parsed by analysedContext. The script facts the rule reads come from this HTML.
  const char* html;
  Status status;
  const char* code;  // nullptr: unavailable
  // Expected metric values, checked only when the outcome is decided.
  std::vector<double> metrics;
};

class Sri : public ::testing::TestWithParam<SriCase> {};

// A fresh analysed context is built from the case's HTML, so each page is parsed on its own.
TEST_P(Sri, ReadsTheScriptFacts) {
  const SriCase& c = GetParam();
  Finding f = ruleOf(test::analysedContext(c.html), "sec-sri-missing");
  EXPECT_EQ(f.status, c.status);
  // An unavailable outcome has no reference, so referenceOf is expected to return an empty string.
  EXPECT_EQ(referenceOf(f), c.code ? observatory(c.code) : "");
  if (c.status != Status::Unavailable) {
    EXPECT_EQ(metricValues(f), c.metrics);
  }
}

// Inline scripts are not counted. A root-relative src and an absolute URL on the page's own host
// both count as same-origin. A protocol-relative src counts as cross-origin. In the mixed case one
// of two cross-origin scripts lacks integrity, giving {1, 2}. Scripts fetched over plain http get
// the not-loaded-securely code.
INSTANTIATE_TEST_SUITE_P(
    Pages, Sri,
    ::testing::Values(
        SriCase{"NoScripts",
                "<p>hi</p><script>inline()</script>",
                Status::Pass,
                "sri-not-implemented-but-no-scripts-loaded",
                {}},
        SriCase{"AllSameOrigin",
                "<script src=/a.js></script><script src=https://example.com/b.js></script>",
                Status::Pass,
                "sri-not-implemented-but-all-scripts-loaded-from-secure-origin",
                {2}},
        SriCase{"CrossOriginWithHashes",
                "<script src=https://cdn.example.net/a.js integrity=sha384-x></script>",
                Status::Pass,
                "sri-implemented-and-external-scripts-loaded-securely",
                {1, 1}},
        SriCase{"CrossOriginOverHttps",
                "<script src=https://cdn.example.net/a.js></script>"
                "<script src=//cdn.example.org/b.js integrity=sha384-y></script>",
                Status::Issue,
                "sri-not-implemented-but-external-scripts-loaded-securely",
                {1, 2}},
        SriCase{"CrossOriginOverHttp",
                "<script src=http://cdn.example.net/a.js></script>",
                Status::Issue,
                "sri-not-implemented-and-external-scripts-not-loaded-securely",
                {1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Three cross-origin scripts, two of them without integrity. The sample lists all three sources in
// document order, hashed one included, while the count names 2 of 3.
TEST(Sri, IssueEvidenceCarriesSamplesAndTheBilingualCount) {
  Finding f = ruleOf(test::analysedContext("<script src=https://cdn.example.net/a.js></script>"
                                           "<script src=https://cdn.example.net/b.js></script>"
                                           "<script src=https://cdn.example.net/c.js "
                                           "integrity=sha384-z></script>"),
                     "sec-sri-missing");
  EXPECT_EQ(test::evidenceLabels(f),
            (std::vector<std::string>{"Sample of sources", "External scripts without SRI"}));
  EXPECT_EQ(f.evidence[0].value,
            "https://cdn.example.net/a.js , https://cdn.example.net/b.js , "
            "https://cdn.example.net/c.js");
  // The Arabic half places U+200F, the right-to-left mark, before the number so that the digits
  // read correctly in right-to-left text.
  EXPECT_EQ(f.evidence[1].value, "(بلا integrity: \u200F2 من 3 | no integrity: 2 of 3)");
  EXPECT_EQ(f.metrics.at(0).label.en, "External scripts without a hash");
  EXPECT_EQ(f.metrics.at(1).label.en, "Cross-origin scripts");
  // The description must contain this phrase. Only a fragment is matched, so the rest of the
  // wording can change freely.
  EXPECT_NE(f.description.en.find("medium is taken"), std::string::npos);
}

// If both the cross-origin and the integrity facts are unknown, the rule will not guess. An
// unparsed document is unavailable too, yet keeps its metric label.
TEST(Sri, UnknownOriginAndUnparsedDocumentAreUnavailable) {
  RuleContext unknown = test::analysedContext("<script src=https://cdn.example.net/a.js></script>");
  // Resetting the two optional DOM facts simulates a parser that could not determine them for
  // every script.
  unknown.dom.scripts.externalCrossOrigin.reset();
  unknown.dom.scripts.withIntegrity.reset();
  Finding f = ruleOf(unknown, "sec-sri-missing");
  EXPECT_EQ(f.status, Status::Unavailable);
  EXPECT_EQ(f.metrics.at(0).reason->en,
            "Neither the origin nor the hash of every external script was determined, so any "
            "verdict would be a guess");

  Finding unparsed = ruleOf(test::notAnalysedContext(), "sec-sri-missing");
  EXPECT_EQ(unparsed.status, Status::Unavailable);
  EXPECT_EQ(unparsed.metrics.at(0).reason->en,
            "The document could not be parsed, so the external script count is unknown");
  EXPECT_EQ(unparsed.metrics.at(0).label.en, "External scripts without SRI");
}

// ---- certificate --------------------------------------------------------------------------

TEST(CertRenewal, ThirtyDaysIsAnIssueThirtyOneAPass) {
  // The window is inclusive. With 30 days left against a 30-day window the outcome is an issue
  // reporting {30, 30}. With 31 days it passes and reports only {31}.
  RuleContext r = test::analysedContext();
  r.probe.tls.daysRemaining = 30;
  Finding soon = ruleOf(r, "sec-cert-renewal");
  EXPECT_EQ(soon.status, Status::Issue);
  EXPECT_EQ(metricValues(soon), (std::vector<double>{30, 30}));
  EXPECT_EQ(soon.metrics[1].label.en, "Warning window (policy)");
  EXPECT_EQ(soon.metrics[0].unit, "days");
  EXPECT_FALSE(soon.standardRef.has_value());

  r.probe.tls.daysRemaining = 31;
  Finding later = ruleOf(r, "sec-cert-renewal");
  EXPECT_EQ(later.status, Status::Pass);
  EXPECT_EQ(metricValues(later), std::vector<double>{31});

  // Raising certExpiryWarnDays to 45 turns the same 31 days into an issue, so the window comes
  // from limits, not from a constant.
  r.limits.certExpiryWarnDays = 45;  // the window is the limit, not a constant
  EXPECT_EQ(ruleOf(r, "sec-cert-renewal").status, Status::Issue);
}

// On a decided outcome the evidence has a fixed order of twelve items, ending with one item per
// chain certificate numbered from 1. Missing values are shown as bilingual markers rather than
// dropped.
TEST(CertRenewal, EvidenceOfADecidedOutcome) {
  RuleContext r = test::analysedContext();
  auto& tls = r.probe.tls;
  tls.issuer.reset();
  tls.serial = "0a:1b";
  tls.signatureAlgorithm = "1.2.840.113549.1.1.11";
  tls.publicKeyBits = 256;
  tls.sha256Fingerprint = "AA:BB";
  // Each chain entry holds subject, issuer, expiry and a self-issued flag. The all-empty second
  // entry exercises the no-readable-subject and no-readable-issuer markers.
  tls.chain = {{"CN=example.com", "CN=Test CA", "2026-06-01T00:00:00Z", false},
               {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
               {"CN=Root", "CN=Root", std::nullopt, true}};
  Finding f = ruleOf(r, "sec-cert-renewal");
  EXPECT_EQ(test::evidenceLabels(f),
            (std::vector<std::string>{
                "Issuer", "Expires at", "Name presented in the handshake", "Alternative DNS names",
                "Does the name appear in the SAN list?", "Serial number",
                "Signature algorithm (OID)", "Public key (OID)", "SHA-256 fingerprint",
                "Chain certificate 1", "Chain certificate 2", "Chain certificate 3"}));
  EXPECT_EQ(evidenceValue(f, "issuer"), "(غير معروف | unknown)");
  // The SAN list and measured host come from analysedContext. Its host matches one entry exactly,
  // giving the exact-match answer.
  EXPECT_EQ(evidenceValue(f, "alternativeDnsNames"), "example.com , *.example.com");
  EXPECT_EQ(evidenceValue(f, "nameInSanList"),
            "نعم — مطابقة تامة (example.com) | yes — exact match");
  // publicKeyAlgorithm is unset in the default context, so a marker stands in for the algorithm
  // while the bit count is still shown after " · ".
  EXPECT_EQ(evidenceValue(f, "publicKey"), "(خوارزمية لم تُقرأ | algorithm not read) · 256 bit");
  EXPECT_EQ(evidenceValue(f, "chainCertificate.1"),
            "CN=example.com ← CN=Test CA · تنتهي 2026-06-01T00:00:00Z | expires "
            "2026-06-01T00:00:00Z");
  EXPECT_EQ(evidenceValue(f, "chainCertificate.2"),
            "(بلا موضوع مقروء | no readable subject) ← (بلا مُصدِر مقروء | no readable issuer)");
  EXPECT_EQ(evidenceValue(f, "chainCertificate.3"),
            "CN=Root ← CN=Root · ذاتية الإصدار | self-issued");

  // The three steps below show the publicKey item shrinking. It has the algorithm plus bits, then
  // the algorithm alone, then no item at all once neither is known.
  tls.publicKeyAlgorithm = "1.2.840.10045.2.1";
  EXPECT_EQ(evidenceValue(ruleOf(r, "sec-cert-renewal"), "publicKey"),
            "1.2.840.10045.2.1 · 256 bit");
  tls.publicKeyBits.reset();
  EXPECT_EQ(evidenceValue(ruleOf(r, "sec-cert-renewal"), "publicKey"), "1.2.840.10045.2.1");
  tls.publicKeyAlgorithm.reset();
  EXPECT_EQ(evidenceValue(ruleOf(r, "sec-cert-renewal"), "publicKey"), std::nullopt);
}

struct SanCase {
  // Host name presented in the handshake, compared against sans.
  const char* host;
  std::vector<std::string> sans;
  std::string answer;
};

// Each case runs in a fresh context. A wildcard covers exactly one label and never the bare base,
// and "*." alone matches nothing. Matching ignores case but the answer quotes the SAN as written.
// Blank entries are skipped. The first matching entry in list order wins, so a wildcard listed
// before an exact name is the one reported. An empty list and an IP host, whether IPv4 or
// bracketed IPv6, each get their own answer.
TEST(CertRenewal, NameAgainstTheSanList) {
  const std::string exact = "نعم — مطابقة تامة (";
  const std::vector<SanCase> cases = {
      {"a.b.c.d",
       {"*.c.d"},
       "لم نجده بقاعدتنا: مطابقة تامة أو بدلٌ يغطي جزءاً واحداً | not found under our rule: exact, or "
       "a wildcard covering one label"},
      {"a.b.c.d", {"*.c.d", "*.b.c.d"}, "نعم — عبر بدلٍ في (*.b.c.d) | yes — via the wildcard in"},
      {"b.c.d", {"*.B.C.D", "b.c.d"}, exact + "b.c.d) | yes — exact match"},
      {"x.b.c.d", {"*.B.C.D"}, "نعم — عبر بدلٍ في (*.B.C.D) | yes — via the wildcard in"},
      {"www.example.com",
       {" ", "WWW.Example.com", "*.example.com"},
       exact + "WWW.Example.com) | yes — exact match"},
      {"www.example.com",
       {"*.example.com", "www.example.com"},
       "نعم — عبر بدلٍ في (*.example.com) | yes — via the wildcard in"},
      {"example.com",
       {"*.example.com"},
       "لم نجده بقاعدتنا: مطابقة تامة أو بدلٌ يغطي جزءاً واحداً | not found under our rule: exact, or "
       "a wildcard covering one label"},
      {"example.com",
       {"*."},
       "لم نجده بقاعدتنا: مطابقة تامة أو بدلٌ يغطي جزءاً واحداً | not found under our rule: exact, or "
       "a wildcard covering one label"},
      {"example.com",
       {},
       "لا أسماء DNS بديلة في الشهادة | the certificate carries no alternative DNS names"},
      {"127.0.0.1",
       {"localhost"},
       "الاسم عنوان IP والقائمة تحمل أسماء DNS — فلا سؤال يُجاب | the name is an IP address and the "
       "list carries DNS names"},
      {"[::1]",
       {"localhost"},
       "الاسم عنوان IP والقائمة تحمل أسماء DNS — فلا سؤال يُجاب | the name is an IP address and the "
       "list carries DNS names"},
  };
  for (const auto& c : cases) {
    RuleContext r = test::analysedContext();
    r.probe.tls.measuredHost = c.host;
    r.probe.tls.sansDomains = c.sans;
    // The host is streamed into the failure message, so a failing case shows which of the looped
    // inputs broke.
    EXPECT_EQ(evidenceValue(ruleOf(r, "sec-cert-renewal"), "nameInSanList"), c.answer) << c.host;
  }
}

// Each unavailable reason names its cause. A plain HTTP site carries no certificate evidence. With
// no handshake nothing was read. A certificate that failed verification quotes verifyError
// verbatim, or a no-reason fallback. If the expiry date is missing, nothing can be measured even
// after verification.
TEST(CertRenewal, UnavailableCases) {
  Finding http =
      ruleOf(test::analysedContext(test::kPlainPage, "http://example.com/"), "sec-cert-renewal");
  EXPECT_EQ(http.status, Status::Unavailable);
  EXPECT_EQ(http.metrics.at(0).reason->en,
            "The site does not serve HTTPS, so there is no certificate to examine — see the "
            "infrastructure pillar");
  EXPECT_TRUE(http.evidence.empty());

  Finding noHandshake = ruleOf(test::noResponseContext(), "sec-cert-renewal");
  EXPECT_EQ(noHandshake.metrics.at(0).reason->en,
            "No TLS handshake occurred, so no certificate was read — see the connection errors "
            "(DNS/TCP)");

  RuleContext r = test::analysedContext();
  r.probe.tls.verified = false;
  // The error text is embedded unchanged inside both the English and the Arabic reasons below.
  r.probe.tls.verifyError = "شهادة TLS لم تجتز التحقّق: certificate has expired";
  Finding unverified = ruleOf(r, "sec-cert-renewal");
  EXPECT_EQ(unverified.status, Status::Unavailable);
  EXPECT_EQ(unverified.metrics.at(0).reason->en,
            "The certificate did not verify: شهادة TLS لم تجتز التحقّق: certificate has expired");
  EXPECT_EQ(unverified.metrics.at(0).reason->ar,
            "لم تجتز الشهادة التحقّق: شهادة TLS لم تجتز التحقّق: certificate has expired");
  // The certificate evidence rides along on the unavailable outcome.
  EXPECT_EQ(evidenceValue(unverified, "namePresentedHandshake"), "example.com");
  // The issuer item is not carried on this outcome, whereas the decided outcome shows an unknown
  // marker for it.
  EXPECT_FALSE(evidenceValue(unverified, "issuer").has_value());

  r.probe.tls.verifyError.reset();
  EXPECT_EQ(ruleOf(r, "sec-cert-renewal").metrics.at(0).reason->en,
            "The certificate did not verify: no reason given");

  r.probe.tls.verified = true;
  r.probe.tls.daysRemaining.reset();
  Finding noDays = ruleOf(r, "sec-cert-renewal");
  EXPECT_EQ(noDays.metrics.at(0).reason->en,
            "The certificate expiry date was not available from the handshake");
  // When only the expiry date is missing, the SAN answer is still computed and attached.
  EXPECT_TRUE(evidenceValue(noDays, "nameInSanList").has_value());
}

// ---- mixed content ------------------------------------------------------------------------

TEST(MixedContent, HttpResourcesOnAnHttpsPage) {
  Finding f = ruleOf(test::analysedContext("<img src=http://img.example.net/a.png>"
                                           "<script src=HTTP://cdn.example.net/b.js></script>"
                                           "<script src=//cdn.example.net/c.js></script>"),
                     "sec-mixed-content");
  EXPECT_EQ(f.status, Status::Issue);
  EXPECT_EQ(f.severity, engine::Severity::High);
  EXPECT_FALSE(f.standardRef.has_value());
  EXPECT_EQ(
      test::evidenceLabels(f),
      (std::vector<std::string>{"Sample of resources", "Protocol-relative links (not flagged)"}));
  EXPECT_EQ(f.evidence[0].value, "http://img.example.net/a.png , HTTP://cdn.example.net/b.js");
  // The protocol-relative count is shown as text evidence, not as a metric.
  EXPECT_EQ(f.evidence[1].value, "1");
  EXPECT_EQ(metricValues(f), (std::vector<double>{2, 1}));
  EXPECT_EQ(f.metrics[1].label.en, "Of which scripts");
}

// With no explicit http resource the rule passes, and the first evidence label changes from a
// sample to a marker under "Insecure resources".
TEST(MixedContent, PassesWithOnlyProtocolRelativeLinks) {
  Finding f = ruleOf(test::analysedContext("<script src=//cdn.example.net/c.js></script>"),
                     "sec-mixed-content");
  EXPECT_EQ(f.status, Status::Pass);
  EXPECT_EQ(
      test::evidenceLabels(f),
      (std::vector<std::string>{"Insecure resources", "Protocol-relative links (not flagged)"}));
  EXPECT_EQ(f.evidence[0].value, "(لا مورد http صريح | no explicit http resource)");
}

// Mixed content is judged only on an HTTPS page. An HTTP page is unavailable even when it loads
// http scripts, as is a page whose scheme is unknown or a document that could not be parsed.
TEST(MixedContent, NeverDecidedOffHttps) {
  Finding http = ruleOf(test::analysedContext("<script src=http://cdn.example.net/b.js></script>",
                                              "http://example.com/"),
                        "sec-mixed-content");
  EXPECT_EQ(http.status, Status::Unavailable);
  EXPECT_EQ(http.metrics.at(0).reason->en,
            "The page itself is not served over HTTPS, so mixed content does not apply — the root "
            "problem belongs to the infrastructure pillar");

  RuleContext unknown = test::analysedContext();
  // Clearing pageIsHttps leaves the rule unable to tell whether the page itself is secure.
  unknown.dom.mixed.pageIsHttps.reset();
  EXPECT_EQ(ruleOf(unknown, "sec-mixed-content").metrics.at(0).reason->en,
            "Whether the page itself is secure was not determined");

  Finding unparsed = ruleOf(test::notAnalysedContext(), "sec-mixed-content");
  EXPECT_EQ(unparsed.metrics.at(0).reason->en,
            "The document could not be parsed: No HTML text reached the analyzer from the probe — "
            "there is nothing to parse");
  // rfind with a start position of 0 is a starts-with check: the Arabic reason must begin with its
  // fixed prefix before the parser's own message.
  EXPECT_EQ(unparsed.metrics.at(0).reason->ar.rfind("تعذّر تحليل المستند: ", 0), 0u);
}

// ---- every context ------------------------------------------------------------------------

TEST(SecurityPillar, EmitsItsRulesInOrderOnEveryContext) {
  // The expected order is taken from the catalogue itself, so adding a rule means updating both
  // the catalogue and the count of 14 below.
  std::vector<std::string> expected;
  for (const auto& entry : engine::ruleCatalogue("security"))
    expected.emplace_back(entry.id);
  ASSERT_EQ(expected.size(), 14u);
  // Every combination of document kind and crawl kind is covered. SCOPED_TRACE names the
  // combination that failed.
  for (auto document : test::kDocumentKinds) {
    for (auto crawl : test::kCrawlKinds) {
      SCOPED_TRACE(std::string(test::name(document)) + " / " + std::string(test::name(crawl)));
      RuleContext r = test::contextFor(document, crawl);
      std::vector<Finding> findings;
      // A throw on any context would fail here, before the order check, so each rule must tolerate
      // missing facts.
      ASSERT_NO_THROW(findings = run(r));
      std::vector<std::string> ids;
      for (const auto& f : findings)
        ids.push_back(f.ruleId);
      EXPECT_EQ(ids, expected);
      // conventionProblems must return an empty list for every finding, in every context.
      EXPECT_EQ(test::conventionProblems(findings), std::vector<std::string>{});
    }
  }
}

// With no response, the header rules, which come first in the catalogue order asserted above, are
// all unavailable with one shared bilingual reason. The certificate rule at index 12 is
// unavailable for its own reason.
TEST(SecurityPillar, NoResponseLeavesTheHeaderRulesUnavailable) {
  auto findings = run(test::noResponseContext());
  for (std::size_t i = 0; i < 11; ++i) {
    SCOPED_TRACE(findings[i].ruleId);
    EXPECT_EQ(findings[i].status, Status::Unavailable);
    EXPECT_EQ(findings[i].metrics.at(0).reason->en,
              "No HTTP response reached us, so there are no headers to read");
    EXPECT_EQ(findings[i].metrics.at(0).reason->ar,
              "لم تصل استجابة HTTP من الخادم، فليس هناك ترويسات تُقرأ");
  }
  // The certificate rule decides from what the handshake left: here, nothing.
  EXPECT_EQ(findings[12].status, Status::Unavailable);
}

// Header rules do not depend on the document. A CSP is still judged on an unparsed page, and the
// certificate passes from the probe's TLS facts, while the SRI and mixed-content rules need the
// parsed document and stay unavailable.
TEST(SecurityPillar, NotAnalysedDocumentStillHasItsHeadersRead) {
  RuleContext r = test::notAnalysedContext();
  r.addHeader("Content-Security-Policy", "default-src 'self'");
  auto findings = run(r);
  EXPECT_EQ(findingOf(findings, "sec-csp-missing").status, Status::Pass);
  EXPECT_EQ(findingOf(findings, "sec-csp-unsafe-inline").status, Status::Pass);
  EXPECT_EQ(findingOf(findings, "sec-cert-renewal").status, Status::Pass);
  EXPECT_EQ(findingOf(findings, "sec-sri-missing").status, Status::Unavailable);
  EXPECT_EQ(findingOf(findings, "sec-mixed-content").status, Status::Unavailable);
}

// Every finding has a location that is identical in both languages, and an Arabic title,
// description and recommendation. A few English and Arabic texts are then pinned exactly.
TEST(SecurityPillar, TextsAreCompleteAndLocationsShared) {
  auto findings = run(test::analysedContext());
  for (const auto& f : findings) {
    SCOPED_TRACE(f.ruleId);
    ASSERT_TRUE(f.location.has_value());
    EXPECT_EQ(f.location->ar, f.location->en);
    EXPECT_TRUE(containsArabicBlock(f.title.ar));
    EXPECT_TRUE(containsArabicBlock(f.description.ar));
    EXPECT_TRUE(containsArabicBlock(f.recommendation.ar));
  }
  EXPECT_EQ(findingOf(findings, "sec-csp-missing").title.en, "Content Security Policy not enabled");
  EXPECT_EQ(findingOf(findings, "sec-xfo-missing").title.ar, "لا حماية من التأطير (Clickjacking)");
  EXPECT_EQ(findingOf(findings, "sec-mixed-content").location->en,
            "HTML · script/link/img/iframe/source");
}

}  // namespace
}  // namespace qaymora::rules
