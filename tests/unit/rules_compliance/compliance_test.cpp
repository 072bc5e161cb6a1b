/*
 * Unit tests for the compliance pillar's four rules: privacy policy, terms, contact and cookie
 * consent. The ruleOf helpers either build an analysed context from HTML or take a prepared
 * RuleContext, run evaluateCompliance and select one finding. Many tests change the context after
 * building it (clearing samples, resetting counted fields or the final URL, or setting probe
 * cookies) to reach branches that markup alone cannot. The final group runs every document and
 * crawl kind. It checks rule order and that terms never condemns, contact is never Manual and
 * cookie consent never passes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rules/pillars.hpp"
#include "support/rule_contexts.hpp"

namespace qaymora::rules {
namespace {

using engine::Finding;
using engine::Status;
using test::evidenceValue;
using test::findingOf;
using test::RuleContext;

// Label of the evidence item holding the legal link samples. The same item appears on every rule
// when samples exist.
const std::string kSamplesLabel =
    "Legal links and texts observed on the audited page (shared by all four rules)";

Finding ruleOf(const RuleContext& r, std::string_view id) {
  return findingOf(evaluateCompliance(r.context()), id);
}

Finding ruleOf(std::string_view html, std::string_view id) {
  return ruleOf(test::analysedContext(html), id);
}

// Returns the English reason from the first metric only for an Unavailable finding, and ""
// otherwise. Comparing it with a reason text therefore also asserts the Unavailable status.
std::string reasonOf(const Finding& f) {
  return f.status == Status::Unavailable ? f.metrics.at(0).reason->en : "";
}

// Builds a cookie whose value is always "1". Leaving domain unset models a host-only cookie, which
// the consent evidence prints as host-only.
records::ProbeCookie cookie(std::string name, std::optional<std::string> domain = std::nullopt) {
  records::ProbeCookie c;
  c.name = std::move(name);
  c.value = "1";
  c.domain = std::move(domain);
  return c;
}

// ---- privacy ------------------------------------------------------------------------------

TEST(PrivacyPolicy, AnnouncementInEitherLanguagePasses) {
  // An Arabic link text counts as an announcement. The evidence then holds the announcement item
  // followed by the shared samples item.
  Finding arabic =
      ruleOf("<footer><a href=\"/p\">سياسة الخصوصية</a></footer>", "cmp-privacy-policy-missing");
  EXPECT_EQ(arabic.status, Status::Pass);
  EXPECT_EQ(
      test::evidenceLabels(arabic),
      (std::vector<std::string>{"Privacy policy announcement on the audited page", kSamplesLabel}));
  EXPECT_EQ(arabic.evidence[0].value,
            "(رُصد الإعلان في الصفحة المفحوصة | announcement observed on the audited page)");
  EXPECT_EQ(arabic.evidence[1].value, "سياسة الخصوصية");

  // An empty link text still passes on its href path, and the sample shown falls back to that
  // href.
  Finding href = ruleOf("<a href=\"/Privacy-Notice\"></a>", "cmp-privacy-policy-missing");
  EXPECT_EQ(href.status, Status::Pass);
  EXPECT_EQ(evidenceValue(href, "legalLinksObserved"), "/Privacy-Notice");

  // Clearing the samples after analysis keeps the announcement detected but drops the samples
  // item. The announcement value then says that no sample was recorded.
  RuleContext noSample = test::analysedContext("<a href=/privacy>Privacy</a>");
  noSample.dom.compliance.legalLinkSamples.clear();
  Finding bare = ruleOf(noSample, "cmp-privacy-policy-missing");
  EXPECT_EQ(test::evidenceLabels(bare),
            std::vector<std::string>{"Privacy policy announcement on the audited page"});
  EXPECT_EQ(bare.evidence[0].value,
            "(رُصد الإعلان ولم تُحفظ له عيّنة في العقد | announcement detected, no sample recorded "
            "in the contract)");
}

// The email field counts as a real input and the hidden one does not, so the signal count is 1.
// That one measured signal makes the finding an Issue with a fix, and it has no WCAG reference.
TEST(PrivacyPolicy, AMeasuredSignalCondemns) {
  Finding f = ruleOf("<form><input type=email name=e><input type=hidden name=h></form>",
                     "cmp-privacy-policy-missing");
  EXPECT_EQ(f.status, Status::Issue);
  EXPECT_EQ(evidenceValue(f, "dataSignals"), "(حقل إدخال حقيقي | A real input field) = 1");
  ASSERT_EQ(f.metrics.size(), 1u);
  EXPECT_EQ(f.metrics[0].label.en, "Observed data-processing signals");
  EXPECT_EQ(f.metrics[0].value, 1);
  ASSERT_TRUE(f.fix.has_value());
  EXPECT_FALSE(f.standardRef.has_value());
}

// Signals are listed in a fixed order (cookies, cross-origin scripts, input fields) whatever the
// document order. A textarea counts as an input. The metric is 3, one per signal kind present, not
// the sum of 2 + 2 + 1 = 5. The Terms link fills the samples but is not a privacy announcement.
TEST(PrivacyPolicy, SignalsInTheirFixedOrder) {
  RuleContext r = test::analysedContext(
      "<a href=/terms>Terms</a><script src=https://cdn.example.net/a.js></script>"
      "<script src=https://cdn.example.org/b.js></script><textarea name=m></textarea>");
  r.probe.cookies = {cookie("sid"), cookie("pref")};
  Finding f = ruleOf(r, "cmp-privacy-policy-missing");
  EXPECT_EQ(f.status, Status::Issue);
  EXPECT_EQ(f.evidence.at(0).value,
            "(كعكات أعلنها الخادم | Cookies announced by the server) = 2 · "
            "(سكربت من مضيف غير مضيف الصفحة | Script from a host other than the page host) = 2 · "
            "(حقل إدخال حقيقي | A real input field) = 1");
  EXPECT_EQ(evidenceValue(f, "legalLinksObserved"), "Terms");
  EXPECT_EQ(f.metrics.at(0).value, 3);
}

// A submit input is not a data signal. With no signal at all the rule asks a person: the status is
// Manual, there is no evidence, and a measured zero is recorded.
TEST(PrivacyPolicy, NoSignalIsAQuestionForAPerson) {
  Finding f = ruleOf("<p>Hello</p><form><input type=submit></form>", "cmp-privacy-policy-missing");
  EXPECT_EQ(f.status, Status::Manual);
  ASSERT_TRUE(f.manualHint.has_value());
  EXPECT_EQ(f.manualHint->en.rfind("We saw no signal on the audited page that it processes "
                                   "visitor data",
                                   0),
            0u);
  EXPECT_TRUE(f.evidence.empty());
  ASSERT_EQ(f.metrics.size(), 1u);
  EXPECT_EQ(f.metrics[0].value, 0);
  EXPECT_EQ(f.metrics[0].provenance, engine::Provenance::Measured);
}

// Resetting one counted field leaves the signal count as only a lower bound. The metric's
// provenance turns Unavailable, yet the verdict still follows the measured signals. It is Manual
// with none and becomes an Issue once a cookie is present.
TEST(PrivacyPolicy, AnUndecidedFieldMakesTheCountALowerBound) {
  RuleContext r = test::analysedContext("<p>Hello</p>");
  r.dom.scripts.externalCrossOrigin.reset();
  Finding manual = ruleOf(r, "cmp-privacy-policy-missing");
  EXPECT_EQ(manual.status, Status::Manual);
  ASSERT_EQ(manual.metrics.size(), 1u);
  EXPECT_EQ(manual.metrics[0].provenance, engine::Provenance::Unavailable);
  EXPECT_EQ(manual.metrics[0].reason->en,
            "1 of the fields this signal is measured from were not decided in the contract "
            "(scripts.externalCrossOrigin), so its count is a lower bound rather than a "
            "measurement — the verdict rests on the signals actually measured");

  r.probe.cookies = {cookie("sid")};
  Finding issue = ruleOf(r, "cmp-privacy-policy-missing");
  EXPECT_EQ(issue.status, Status::Issue);
  EXPECT_EQ(issue.metrics.at(0).provenance, engine::Provenance::Unavailable);
  EXPECT_EQ(issue.evidence.at(0).value,
            "(كعكات أعلنها الخادم | Cookies announced by the server) = 1");
}

// ---- terms --------------------------------------------------------------------------------

TEST(Terms, ArabicKeywordsMatchAfterNormalising) {
  Finding f = ruleOf("<footer><a href=\"/t\">الأحكام والشروط</a></footer>", "cmp-terms-missing");
  EXPECT_EQ(f.status, Status::Pass);
  EXPECT_EQ(evidenceValue(f, "legalLinksObserved"), "الأحكام والشروط");
}

// Even with data signals present, a missing terms announcement is only referred to a person
// (Manual) with a fix, never an Issue.
TEST(Terms, AbsenceIsAlwaysReferredNeverCondemned) {
  RuleContext r = test::analysedContext("<form><input type=email name=e></form>");
  r.probe.cookies = {cookie("sid")};
  Finding f = ruleOf(r, "cmp-terms-missing");
  EXPECT_EQ(f.status, Status::Manual);
  ASSERT_EQ(f.metrics.size(), 1u);
  EXPECT_EQ(f.metrics[0].label.en, "Terms announcements observed on the audited page");
  EXPECT_EQ(f.metrics[0].value, 0);
  EXPECT_NE(f.manualHint->en.find("**does this site form an agreement with its visitor?**"),
            std::string::npos);
  ASSERT_TRUE(f.fix.has_value());
}

// ---- contact ------------------------------------------------------------------------------

struct ContactCase {
  // Names the instantiated test case, through the lambda passed to INSTANTIATE_TEST_SUITE_P.
  const char* name;
  const char* html;
  Status status;
  // Compared only for passing cases; the Issue case leaves it empty.
  std::string channel;  // "The visible contact channel" on a pass
};

class Contact : public ::testing::TestWithParam<ContactCase> {};

TEST_P(Contact, AnyOfThreeSignalsSuffices) {
  const ContactCase& c = GetParam();
  Finding f = ruleOf(c.html, "cmp-contact-missing");
  EXPECT_EQ(f.status, c.status);
  if (c.status == Status::Pass) {
    EXPECT_EQ(evidenceValue(f, "visibleContactChannel"), c.channel);
  }
}

// An <address>, a tel: link, or a contact-page link plus mailto: links each pass. When several
// channels exist they are joined by " · ", and the mailto: and tel: entries carry their counts,
// for example mailto: (2).
INSTANTIATE_TEST_SUITE_P(
    Pages, Contact,
    ::testing::Values(
        ContactCase{"AddressOnly", "<footer><address>1 Main St</address></footer>", Status::Pass,
                    "رابط صفحة تواصل أو وسم `<address>` | A contact-page link or an `<address>` "
                    "element"},
        ContactCase{"TelOnly", "<a href=\"tel:+12025550147\">Call</a>", Status::Pass,
                    "رابط `tel:` (1) | `tel:` link (1)"},
        ContactCase{"ArabicLinkAndMail",
                    "<a href=/c>اتصل بنا</a><a href=mailto:a@example.com>a</a>"
                    "<a href=mailto:b@example.com>b</a>",
                    Status::Pass,
                    "رابط صفحة تواصل أو وسم `<address>` | A contact-page link or an `<address>` "
                    "element · رابط `mailto:` (2) | `mailto:` link (2)"},
        ContactCase{"None", "<a href=/about>About</a>", Status::Issue, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The Issue case reports three metrics: total links examined, then mailto: links, then tel: links.
// Each metric's label is bilingual.
TEST(Contact, IssueShowsWhatWasCounted) {
  Finding f = ruleOf("<a href=/about>About</a><a href=/blog>Blog</a>", "cmp-contact-missing");
  ASSERT_EQ(f.metrics.size(), 3u);
  EXPECT_EQ(f.metrics[0].label.en, "Total links examined on the page");
  EXPECT_EQ(f.metrics[0].value, 2);
  EXPECT_EQ(f.metrics[1].label.en, "`mailto:` links");
  EXPECT_EQ(f.metrics[1].value, 0);
  EXPECT_EQ(f.metrics[2].label.ar, "روابط `tel:`");
  EXPECT_EQ(f.metrics[2].value, 0);
  EXPECT_EQ(evidenceValue(f, "lookedForNotFound"),
            "لا رابط صفحة تواصل ولا وسم `<address>`، ولا `mailto:`، ولا `tel:` — والإشارات الثلاث "
            "معدودة من المستند نفسه لا مستنتجة | No contact-page link and no `<address>` element, "
            "no `mailto:`, and no `tel:` — all three signals counted from the document itself, "
            "not inferred");
}

// Without links.total the link kinds cannot be read, so a links-only page is Unavailable. An
// <address> still passes, because that positive signal does not depend on the link count.
TEST(Contact, UncountedLinksNeitherPassNorCondemn) {
  RuleContext r = test::analysedContext("<a href=/about>About</a>");
  r.dom.links.total.reset();
  EXPECT_EQ(reasonOf(ruleOf(r, "cmp-contact-missing")),
            "`links.total` was not counted, so `byKind` cannot be read — no measured negative "
            "sufficient to condemn and no positive signal sufficient to pass");

  RuleContext withAddress = test::analysedContext("<address>x</address>");
  withAddress.dom.links.total.reset();
  EXPECT_EQ(ruleOf(withAddress, "cmp-contact-missing").status, Status::Pass);
}

// ---- cookie consent -----------------------------------------------------------------------

TEST(CookieConsent, ThirdPartyCookieNamedInTheHint) {
  RuleContext r = test::analysedContext("<p>x</p>", "https://www.example.com/");
  r.probe.cookies = {cookie("sid"), cookie("pref", "example.com"),
                     cookie("track", "Tracker.Example.net")};
  Finding f = ruleOf(r, "cmp-cookie-consent-missing");
  EXPECT_EQ(f.status, Status::Manual);
  EXPECT_EQ(evidenceValue(f, "observedCookies"),
            "sid @ (المضيف وحده | host-only) · pref @ example.com · track @ Tracker.Example.net");
  EXPECT_EQ(evidenceValue(f, "finalPageHost"), "www.example.com");
  EXPECT_EQ(evidenceValue(f, "thirdPartyDomains"), "tracker.example.net");
  EXPECT_EQ(evidenceValue(f, "cookiePolicyAnnouncement"), "(غير مرصود | not observed)");
  ASSERT_EQ(f.metrics.size(), 3u);
  EXPECT_EQ(f.metrics[0].label.en, "Cookies announced by Set-Cookie headers");
  EXPECT_EQ(f.metrics[0].value, 3);
  EXPECT_EQ(f.metrics[1].label.en, "Third-party cookies");
  EXPECT_EQ(f.metrics[1].value, 1);
  EXPECT_EQ(f.metrics[2].label.en, "Whether a consent mechanism runs before cookies are set");
  EXPECT_EQ(f.metrics[2].provenance, engine::Provenance::Unavailable);
  EXPECT_EQ(f.manualHint->en.rfind("Cookies announced by the server: 3, 1 of them third-party — "
                                   "the ones most in need of explicit consent. Test three things",
                                   0),
            0u);
  ASSERT_TRUE(f.fix.has_value());
}

TEST(CookieConsent, DomainsAreComparedByWholeLabels) {
  RuleContext r =
      test::analysedContext("<a href=/cookies>Cookie policy</a>", "https://example.com/");
  r.probe.cookies = {cookie("a", "ample.com"), cookie("b", "sub.example.com"),
                     cookie("c", "ample.com"), cookie("d", "EXAMPLE.COM")};
  Finding f = ruleOf(r, "cmp-cookie-consent-missing");
  EXPECT_EQ(f.metrics.at(1).value, 3);
  EXPECT_EQ(evidenceValue(f, "thirdPartyDomains"), "ample.com · sub.example.com");
  EXPECT_EQ(evidenceValue(f, "cookiePolicyAnnouncement"),
            "(مرصود — فثمة وعيٌ بالموضوع، والسؤال هل يسبق الإشعارُ الزرعَ | observed — so there "
            "is awareness; the question is whether the banner precedes the setting)");

  // When every cookie is first-party, the third-party item is omitted and the hint says so.
  r.probe.cookies = {cookie("d", "example.com"), cookie("e")};
  Finding first = ruleOf(r, "cmp-cookie-consent-missing");
  EXPECT_EQ(first.metrics.at(1).value, 0);
  EXPECT_FALSE(evidenceValue(first, "thirdPartyDomains").has_value());
  EXPECT_EQ(first.manualHint->en.rfind("Cookies announced by the server: 2, all first-party by "
                                       "their declared domains. ",
                                       0),
            0u);
}

// Only the first ten cookies are printed, followed by a tail stating how many remain. With 12
// cookies that is c1 to c10, then "2 more".
TEST(CookieConsent, TwelveCookiesPrintTen) {
  RuleContext r = test::analysedContext();
  for (int i = 1; i <= 12; ++i)
    r.probe.cookies.push_back(cookie("c" + std::to_string(i)));
  std::string value =
      evidenceValue(ruleOf(r, "cmp-cookie-consent-missing"), "observedCookies").value();
  const std::string tail = " …و2 أخرى لم تُطبع | and 2 more not printed";
  ASSERT_GT(value.size(), tail.size());
  EXPECT_EQ(value.substr(value.size() - tail.size()), tail);
  EXPECT_NE(value.find("c10 @"), std::string::npos);
  EXPECT_EQ(value.find("c11 @"), std::string::npos);
}

// Without a final URL there is no host to compare against. The host and third-party items are
// omitted, the third-party metric is Unavailable, and the hint states why.
TEST(CookieConsent, UnknownHostLeavesTheClassificationUnavailable) {
  RuleContext r = test::analysedContext();
  r.probe.cookies = {cookie("sid", "tracker.example.net")};
  r.probe.finalUrl.reset();
  Finding f = ruleOf(r, "cmp-cookie-consent-missing");
  EXPECT_EQ(f.status, Status::Manual);
  EXPECT_FALSE(evidenceValue(f, "finalPageHost"));
  EXPECT_FALSE(evidenceValue(f, "thirdPartyDomains"));
  EXPECT_EQ(f.metrics.at(1).provenance, engine::Provenance::Unavailable);
  EXPECT_EQ(f.metrics.at(1).reason->en,
            "The final page host is unknown, so there is no basis for comparing cookie domains "
            "against it and the classification cannot run at all");
  EXPECT_EQ(f.manualHint->en.rfind("Cookies announced by the server: 1, and they could not be "
                                   "classified as first or third party because the final page "
                                   "host is unknown. ",
                                   0),
            0u);
}

// No Set-Cookie header does not prove that no cookies are set, so this rule is Unavailable rather
// than a Pass. A failed probe gives a different reason.
TEST(CookieConsent, NeverAPass) {
  EXPECT_EQ(reasonOf(ruleOf(test::analysedContext(), "cmp-cookie-consent-missing")),
            "No `Set-Cookie` header in the response, but cookies set by JavaScript or requested "
            "from a third party never pass through our headers — the visitor's jar is wider than "
            "our view, so we cannot rule that the site sets no cookies");
  EXPECT_EQ(reasonOf(ruleOf(test::noResponseContext(), "cmp-cookie-consent-missing")),
            "The probe did not complete, so we saw no HTTP response and no headers, and cookies "
            "are announced in headers — we cannot know whether any are set");

  // The document is optional: without it the announcement item is left out.
  RuleContext r = test::notAnalysedContext();
  r.probe.cookies = {cookie("sid")};
  Finding f = ruleOf(r, "cmp-cookie-consent-missing");
  EXPECT_EQ(f.status, Status::Manual);
  EXPECT_FALSE(evidenceValue(f, "cookiePolicyAnnouncement"));
}

// ---- the pillar ---------------------------------------------------------------------------

TEST(CompliancePillar, EmitsItsRulesInOrderOnEveryContext) {
  // The expected order comes from the catalogue, which must list exactly four compliance rules.
  std::vector<std::string> expected;
  for (const auto& entry : engine::ruleCatalogue("compliance"))
    expected.emplace_back(entry.id);
  ASSERT_EQ(expected.size(), 4u);
  for (auto document : test::kDocumentKinds) {
    for (auto crawl : test::kCrawlKinds) {
      SCOPED_TRACE(std::string(test::name(document)) + " / " + std::string(test::name(crawl)));
      RuleContext r = test::contextFor(document, crawl);
      std::vector<Finding> findings;
      // ASSERT_NO_THROW makes a thrown exception on any context kind fail the test.
      ASSERT_NO_THROW(findings = evaluateCompliance(r.context()));
      std::vector<std::string> ids;
      for (const auto& f : findings)
        ids.push_back(f.ruleId);
      EXPECT_EQ(ids, expected);
      EXPECT_EQ(test::conventionProblems(findings), std::vector<std::string>{});
      EXPECT_NE(findingOf(findings, "cmp-terms-missing").status, Status::Issue);
      EXPECT_NE(findingOf(findings, "cmp-contact-missing").status, Status::Manual);
      EXPECT_NE(findingOf(findings, "cmp-cookie-consent-missing").status, Status::Pass);
      // The loop indexes findings 0–2, so it relies on cookie consent being last in catalogue
      // order. That rule reads headers and does not share the not-parsed reason.
      if (document != test::DocumentKind::Analysed) {
        for (std::size_t i = 0; i < 3; ++i) {
          EXPECT_EQ(reasonOf(findings[i]),
                    "The document was not parsed, so there is neither footer nor links to read: "
                    "No HTML text reached the analyzer from the probe — there is nothing to parse")
              << findings[i].ruleId;
        }
      }
    }
  }
}

// Every compliance description carries no WCAG reference. Each ends with the same authority
// sentence and marks itself as the tool's own policy in both languages. Each also has a bilingual
// location whose two halves differ.
TEST(CompliancePillar, DescriptionsNameTheAuthorityAndNoLaw) {
  const std::string authority =
      "Authority: Tarnix's own disclosed policy — our data carries no table of statutes, so we "
      "name no specific law and issue no ruling on your situation. This report is a technical "
      "audit; what the law requires of you is a question for counsel who knows your "
      "jurisdiction.";
  for (const auto& f : evaluateCompliance(test::analysedContext().context())) {
    SCOPED_TRACE(f.ruleId);
    EXPECT_FALSE(f.standardRef.has_value());
    ASSERT_GT(f.description.en.size(), authority.size());
    EXPECT_EQ(f.description.en.substr(f.description.en.size() - authority.size()), authority);
    EXPECT_NE(f.description.en.find(" (Tarnix policy"), std::string::npos);
    EXPECT_NE(f.description.en.find("). Authority: "), std::string::npos);
    EXPECT_NE(f.description.ar.find("). المرجعية: "), std::string::npos);
    ASSERT_TRUE(f.location.has_value());
    EXPECT_NE(f.location->ar, f.location->en);
  }
}

// All three announcement rules report the same samples text, gathered once from the page's footer
// links.
TEST(CompliancePillar, SamplesAreSharedByEveryRule) {
  RuleContext r = test::analysedContext(
      "<footer><a href=/privacy>Privacy</a> <a href=/terms>Terms of use</a>"
      "<a href=/contact>Contact</a></footer>");
  r.probe.cookies = {cookie("sid")};
  auto findings = evaluateCompliance(r.context());
  EXPECT_EQ(evidenceValue(findingOf(findings, "cmp-privacy-policy-missing"), "legalLinksObserved"),
            "Privacy · Terms of use · Contact");
  EXPECT_EQ(evidenceValue(findingOf(findings, "cmp-terms-missing"), "legalLinksObserved"),
            "Privacy · Terms of use · Contact");
  EXPECT_EQ(evidenceValue(findingOf(findings, "cmp-contact-missing"), "legalLinksObserved"),
            "Privacy · Terms of use · Contact");
}

}  // namespace
}  // namespace qaymora::rules
