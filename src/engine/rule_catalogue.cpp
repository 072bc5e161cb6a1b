// The fixed rule catalogue: 72 rules in pillar order with their severities, the WCAG claims of
// the rules that decide a criterion, and the criteria delegated to other pillars.
#include <algorithm>
#include <array>

#include "engine/standards.hpp"

namespace qaymora::engine {

namespace {

using Codes = std::string_view;

// Observatory codes each header rule may cite (its severity source first).
constexpr Codes kCspMissing[] = {"csp-not-implemented"};
// In each list the first code is the one the rule's catalogue row names as its severity source;
// e.g. sec-csp-unsafe-inline cites "csp-implemented-with-unsafe-inline" as its source and four
// other codes besides.
constexpr Codes kCspUnsafeInline[] = {
    "csp-implemented-with-unsafe-inline", "csp-implemented-with-unsafe-eval",
    "csp-implemented-with-unsafe-inline-in-style-src-only",
    "csp-implemented-with-no-unsafe-default-src-none", "csp-implemented-with-no-unsafe"};
constexpr Codes kHstsMissing[] = {"hsts-not-implemented", "hsts-not-implemented-no-https"};
constexpr Codes kHstsShort[] = {"hsts-implemented-max-age-less-than-six-months",
                                "hsts-header-invalid",
                                "hsts-implemented-max-age-at-least-six-months"};
constexpr Codes kXfo[] = {"x-frame-options-not-implemented", "x-frame-options-implemented-via-csp",
                          "x-frame-options-sameorigin-or-deny", "x-frame-options-header-invalid"};
constexpr Codes kXcto[] = {"x-content-type-options-not-implemented",
                           "x-content-type-options-nosniff",
                           "x-content-type-options-header-invalid"};
constexpr Codes kReferrer[] = {"referrer-policy-unsafe", "referrer-policy-not-implemented",
                               "referrer-policy-header-invalid", "referrer-policy-private",
                               "referrer-policy-no-referrer-when-downgrade"};
// "cookies-not-found" appears in both this list and kCookieSameSite, so one Observatory result can
// be cited by two rules.
constexpr Codes kCookieSecure[] = {"cookies-session-without-secure-flag",
                                   "cookies-not-found",
                                   "cookies-secure-with-httponly-sessions",
                                   "cookies-session-without-secure-flag-but-protected-by-hsts",
                                   "cookies-without-secure-flag-but-protected-by-hsts",
                                   "cookies-without-secure-flag"};
constexpr Codes kCookieHttpOnly[] = {"cookies-session-without-httponly-flag"};
constexpr Codes kCookieSameSite[] = {"cookies-samesite-flag-invalid", "cookies-not-found"};
constexpr Codes kSri[] = {"sri-not-implemented-and-external-scripts-not-loaded-securely",
                          "sri-not-implemented-but-no-scripts-loaded",
                          "sri-not-implemented-but-all-scripts-loaded-from-secure-origin",
                          "sri-implemented-and-external-scripts-loaded-securely",
                          "sri-not-implemented-but-external-scripts-loaded-securely"};
constexpr Codes kHttpsRedirect[] = {"redirection-missing", "redirection-not-to-https",
                                    "redirection-to-https"};

// These one-letter aliases only shorten the catalogue rows below.
constexpr auto H = Severity::High;
constexpr auto M = Severity::Medium;
constexpr auto L = Severity::Low;
constexpr auto I = Severity::Info;

// A row gives the id, pillar and severity, then optional fields in order: the severity source
// code, the citable codes, a check name (the seo rows) and a metric name ("ttfb", "cls"). Rows of
// one pillar must stay together, because ruleCatalogue(pillar) slices a single contiguous run.
// Some rules share a check, e.g. seo-h1-missing and seo-h1-multiple both use "single-h1".
constexpr RuleSpec kCatalogue[] = {
    // security (14)
    {"sec-csp-missing", "security", H, "csp-not-implemented", kCspMissing},
    {"sec-csp-unsafe-inline", "security", M, "csp-implemented-with-unsafe-inline",
     kCspUnsafeInline},
    {"sec-hsts-missing", "security", M, "hsts-not-implemented", kHstsMissing},
    {"sec-hsts-short-maxage", "security", M, "hsts-implemented-max-age-less-than-six-months",
     kHstsShort},
    {"sec-xfo-missing", "security", M, "x-frame-options-not-implemented", kXfo},
    {"sec-xcto-missing", "security", L, "x-content-type-options-not-implemented", kXcto},
    {"sec-referrer-policy-unsafe", "security", L, "referrer-policy-unsafe", kReferrer},
    {"sec-cookie-no-secure", "security", H, "cookies-session-without-secure-flag", kCookieSecure},
    {"sec-cookie-no-httponly", "security", H, "cookies-session-without-httponly-flag",
     kCookieHttpOnly},
    {"sec-cookie-no-samesite", "security", M, "cookies-samesite-flag-invalid", kCookieSameSite},
    {"sec-server-disclosure", "security", L},
    {"sec-sri-missing", "security", M, "", kSri},
    {"sec-cert-renewal", "security", M},
    {"sec-mixed-content", "security", H},
    // seo (13)
    {"seo-title-missing", "seo", M, "", {}, "title-unique-and-present"},
    {"seo-title-length", "seo", L, "", {}, "title-length"},
    {"seo-meta-description", "seo", L, "", {}, "meta-description-length"},
    {"seo-h1-missing", "seo", M, "", {}, "single-h1"},
    {"seo-h1-multiple", "seo", L, "", {}, "single-h1"},
    {"seo-canonical-missing", "seo", M, "", {}, "canonical"},
    {"seo-noindex-present", "seo", H, "", {}, "robots-meta-noindex"},
    {"seo-robots-txt", "seo", M, "", {}, "robots-txt"},
    {"seo-sitemap-missing", "seo", L, "", {}, "sitemap"},
    {"seo-schema-missing", "seo", L, "", {}, "structured-data"},
    {"seo-schema-invalid-json", "seo", M, "", {}, "structured-data"},
    {"seo-og-missing", "seo", L, "", {}, "open-graph"},
    {"seo-twitter-card-missing", "seo", I, "", {}, "twitter-card"},
    // speed (7)
    {"spd-ttfb-slow", "speed", M, "", {}, "", "ttfb"},
    {"spd-page-heavy", "speed", L},
    {"spd-images-legacy-format", "speed", L},
    {"spd-images-no-dimensions", "speed", M, "", {}, "", "cls"},
    {"spd-no-lazy-loading", "speed", L},
    {"spd-render-blocking-css", "speed", M},
    {"spd-render-blocking-js", "speed", M},
    // responsive (4)
    {"rsp-viewport-missing", "responsive", H},
    {"rsp-viewport-no-device-width", "responsive", H},
    {"rsp-no-responsive-technique", "responsive", M},
    {"rsp-reflow-manual", "responsive", M},
    // crawl (6)
    {"crawl-soft-404", "crawl", M, "", {}, "soft-404"},
    {"crawl-redirect-chain-long", "crawl", L},
    {"crawl-no-internal-links", "crawl", L},
    {"crawl-dead-internal-link", "crawl", M},
    {"crawl-dead-external-link", "crawl", L},
    {"crawl-orphan-page", "crawl", M},
    // content (3)
    {"content-thin", "content", M, "", {}, "thin-content"},
    {"content-sentences-long", "content", L},
    {"content-copyright-outdated", "content", L},
    // infrastructure (5)
    {"infra-https-redirect", "infrastructure", M, "redirection-missing", kHttpsRedirect},
    {"infra-compression-missing", "infrastructure", L},
    {"infra-cache-policy-missing", "infrastructure", L},
    {"infra-http-version-legacy", "infrastructure", L},
    {"infra-security-txt-missing", "infrastructure", I},
    // compliance (4)
    {"cmp-privacy-policy-missing", "compliance", M},
    {"cmp-terms-missing", "compliance", L},
    {"cmp-contact-missing", "compliance", M},
    {"cmp-cookie-consent-missing", "compliance", M},
    // accessibility (16)
    {"html-lang-missing", "accessibility", H},
    {"a11y-skip-link-missing", "accessibility", M},
    {"a11y-landmarks-missing", "accessibility", L},
    {"heading-order-skip", "accessibility", L},
    {"img-alt-missing", "accessibility", M},
    {"form-input-unlabeled", "accessibility", H},
    {"a11y-iframe-no-title", "accessibility", M},
    {"a11y-table-no-header", "accessibility", M},
    {"a11y-clickable-without-role", "accessibility", H},
    {"a11y-button-no-name", "accessibility", M},
    {"link-text-nondescriptive", "accessibility", L},
    {"a11y-contrast-manual", "accessibility", M},
    {"a11y-non-text-contrast-manual", "accessibility", L},
    {"a11y-target-size-manual", "accessibility", L},
    {"a11y-text-spacing-manual", "accessibility", L},
    {"a11y-focus-visible-manual", "accessibility", H},
};
// The count is checked at compile time, so adding or removing a row also means changing this
// number and the pillar counts in the comments.
static_assert(std::size(kCatalogue) == 72);

using Cases = std::string_view;
// Case names listed by each claim below, in its fourth field.
constexpr Cases kLangCases[] = {"lang-absent", "lang-empty"};
constexpr Cases kSkipCases[] = {"skip-link-valid", "skip-link-broken-target", "landmark-mechanism"};
constexpr Cases kHeadingCases[] = {"heading-sequence-skip"};
constexpr Cases kAltCases[] = {"alt-absent"};
constexpr Cases kInputCases[] = {"input-unlabeled", "input-without-label"};
// kInputAlso is the third field of form-input-unlabeled's claim, the only claim that fills it.
constexpr Cases kInputAlso[] = {"3.3.2"};
constexpr Cases kIframeCases[] = {"iframe-no-title"};
constexpr Cases kTableCases[] = {"table-no-header"};
constexpr Cases kClickCases[] = {"onclick-without-role"};
constexpr Cases kButtonCases[] = {"button-without-name"};
constexpr Cases kLinkCases[] = {"link-text-nondescriptive"};
constexpr Cases kViewportCases[] = {"user-scalable-no", "maximum-scale-below-2"};
constexpr Cases kTitleCases[] = {"title-absent", "title-duplicated", "title-empty"};

// A claim names a rule, its criterion, the third field (used only by form-input-unlabeled) and
// case names. The manual rules carry only the criterion. The last three rows are the delegates,
// each matching one row of kDelegated.
constexpr WcagClaim kClaims[] = {
    {"html-lang-missing", "3.1.1", {}, kLangCases},
    {"a11y-skip-link-missing", "2.4.1", {}, kSkipCases},
    {"heading-order-skip", "2.4.6", {}, kHeadingCases},
    {"img-alt-missing", "1.1.1", {}, kAltCases},
    {"form-input-unlabeled", "1.3.1", kInputAlso, kInputCases},
    {"a11y-iframe-no-title", "1.3.1", {}, kIframeCases},
    {"a11y-table-no-header", "1.3.1", {}, kTableCases},
    {"a11y-clickable-without-role", "4.1.2", {}, kClickCases},
    {"a11y-button-no-name", "4.1.2", {}, kButtonCases},
    {"link-text-nondescriptive", "2.4.4", {}, kLinkCases},
    {"a11y-contrast-manual", "1.4.3"},
    {"a11y-non-text-contrast-manual", "1.4.11"},
    {"a11y-target-size-manual", "2.5.8"},
    {"a11y-text-spacing-manual", "1.4.12"},
    {"a11y-focus-visible-manual", "2.4.7"},
    // The delegates of other pillars.
    {"rsp-viewport-no-device-width", "1.4.4", {}, kViewportCases},
    {"rsp-reflow-manual", "1.4.10"},
    {"seo-title-missing", "2.4.2", {}, kTitleCases},
};

// Each row pairs a criterion with the pillar and rule whose claim above decides it; e.g. 1.4.4 is
// decided by the responsive rule rsp-viewport-no-device-width.
constexpr WcagDelegation kDelegated[] = {
    {"1.4.4", "responsive", "rsp-viewport-no-device-width"},
    {"1.4.10", "responsive", "rsp-reflow-manual"},
    {"2.4.2", "seo", "seo-title-missing"},
};

}  // namespace

// The span views static storage, so it stays valid for the whole program.
std::span<const RuleSpec> ruleCatalogue() {
  return kCatalogue;
}

std::span<const RuleSpec> ruleCatalogue(std::string_view pillar) {
  // The slice runs from the first row of the pillar to the first row after it that belongs to
  // another pillar. For example, "speed" gives the 7 rows from spd-ttfb-slow to
  // spd-render-blocking-js. An unknown pillar leaves both iterators at the end and gives an empty
  // span.
  const auto* first = std::find_if(std::begin(kCatalogue), std::end(kCatalogue),
                                   [&](const RuleSpec& r) { return r.pillar == pillar; });
  const auto* last = std::find_if(first, std::end(kCatalogue),
                                  [&](const RuleSpec& r) { return r.pillar != pillar; });
  return {first, last};
}

// A linear scan of the 72 rows returns the first row with a matching id, or null when there is
// none.
const RuleSpec* findRule(std::string_view ruleId) {
  for (const auto& r : kCatalogue) {
    if (r.id == ruleId) return &r;
  }
  return nullptr;
}

std::span<const WcagClaim> wcagClaims() {
  return kClaims;
}

// Only the 18 rules listed in kClaims have a claim; any other id, including every rule without
// one, gives null.
const WcagClaim* findWcagClaim(std::string_view ruleId) {
  for (const auto& c : kClaims) {
    if (c.ruleId == ruleId) return &c;
  }
  return nullptr;
}

std::span<const WcagDelegation> delegatedCriteria() {
  return kDelegated;
}

// A modifier of -25 or lower is High, -24 to -10 is Medium, -9 to -1 is Low, and 0 or above is
// Info; e.g. -20 gives Medium, -5 gives Low and 5 gives Info.
Severity severityFromModifier(int modifier) {
  if (modifier <= -25) return Severity::High;
  if (modifier <= -10) return Severity::Medium;
  if (modifier < 0) return Severity::Low;
  return Severity::Info;
}

RuleTables builtInRuleTables() {
  // The three catalogue tables are spans over static arrays, so the bundle never dangles; the fix
  // library is added from fixLibrary().
  return RuleTables{ruleCatalogue(), wcagClaims(), delegatedCriteria(), fixLibrary()};
}

}  // namespace qaymora::engine
