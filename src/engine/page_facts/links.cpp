// Links and what the page loads: anchors by kind, the legal pages they point to, scripts, and
// the resources an https page loads over plain http.
#include <algorithm>
#include <cstring>

#include "engine/page_facts/collectors.hpp"
#include "engine/page_text.hpp"

namespace qaymora::engine {

namespace pagefacts {

namespace {

// Whether a link element loads something: canonical, alternate, prev, next and amphtml only name
// other addresses.
bool linkCountsAsResource(const char* rel) {
  // A link with no rel attribute counts as loading something.
  if (!rel) return true;
  std::string_view rest = rel;
  bool any = false;
  // Tokens are split on HTML white space. "alternate next" returns false, and "canonical preload"
  // returns true at "preload".
  while (!rest.empty()) {
    std::size_t start = rest.find_first_not_of(" \t\n\f\r");
    if (start == std::string_view::npos) break;
    rest = rest.substr(start);
    std::size_t end = rest.find_first_of(" \t\n\f\r");
    // Lower-casing the token makes the match case-insensitive, so "Canonical" is a name-only
    // token.
    std::string token = asciiLower(rest.substr(0, end));
    any = true;
    if (token != "canonical" && token != "alternate" && token != "prev" && token != "next" &&
        token != "amphtml") {
      return true;
    }
    if (end == std::string_view::npos) break;
    rest = rest.substr(end);
  }
  // A rel that is empty or all white space yields no token and counts as a resource.
  return !any;
}

}  // namespace

// --- Anchors -------------------------------------------------------------------------------

void LinkCollector::enter(OpeningElement& e) {
  // The anchor's text is gathered so that exit can judge whether the link text is descriptive.
  if (e.tag == GUMBO_TAG_A) e.wantsText = true;
}

void LinkCollector::exit(const ClosingElement& e) {
  if (e.tag == GUMBO_TAG_A && e.text) readAnchor(e.node, *e.text);
}

LinkCollector::Kind LinkCollector::classify(const char* href, const std::string& ref) const {
  // A missing href, or one that trims to empty, is Empty.
  if (!href || ref.empty()) return Kind::Empty;
  if (ref[0] == '#') return Kind::Fragment;
  std::string scheme = schemeOf(ref);
  // A protocol-relative reference such as "//cdn.host/x" has no scheme but is still compared by
  // host.
  bool compare = ref.rfind("//", 0) == 0;
  if (!scheme.empty()) {
    if (scheme == "mailto") return Kind::Mailto;
    if (scheme == "tel") return Kind::Tel;
    if (scheme == "javascript") return Kind::Javascript;
    // Any other scheme, such as "ftp:", is External without a host check.
    if (scheme != "http" && scheme != "https") return Kind::External;
    compare = true;
  }
  // With no scheme and no leading "//", a reference such as "/about" or "page.html" is relative
  // and therefore Internal.
  if (!compare) return Kind::Internal;
  const pageurl::PageUrl& page = state_.page;
  // An absolute reference cannot be judged without the page's host key, so the result is Unknown.
  if (!page.hostKey) return Kind::Unknown;
  return pageurl::hostKey(ref) == page.hostKey ? Kind::Internal : Kind::External;
}

void LinkCollector::readAnchor(const Node* n, const std::string& linkText) {
  // total counts every anchor, including those read after the links became unavailable.
  ++total_;
  // After one Unknown link, no other anchor is classified or sampled.
  if (unavailable_) return;
  const char* href = attribute(n, "href");
  const std::string ref = href ? trim(href) : std::string();
  switch (classify(href, ref)) {
    case Kind::Internal:
      ++links_.byKind.internal;
      addSample(links_.internalSamples, ref);
      // A reference already resolved resolves to the same address again.
      if (links_.internalHrefs.size() < kInternalHrefLimit && state_.page.present &&
          (resolvedRefs_.size() >= kResolvedRefMemory || resolvedRefs_.insert(ref).second)) {
        if (auto resolved = pageurl::resolveWithoutFragment(ref, state_.page)) {
          // seenHrefs_ removes duplicates among resolved addresses, so two references that resolve
          // alike are listed once.
          if (seenHrefs_.insert(*resolved).second) links_.internalHrefs.push_back(*resolved);
        }
      }
      break;
    case Kind::External:
      ++links_.byKind.external;
      addSample(links_.externalSamples, ref);
      break;
    case Kind::Fragment:
      ++links_.byKind.fragment;
      break;
    case Kind::Mailto:
      ++links_.byKind.mailto;
      break;
    case Kind::Tel:
      ++links_.byKind.tel;
      break;
    case Kind::Javascript:
      ++links_.byKind.javascript;
      break;
    case Kind::Empty:
      ++links_.byKind.empty;
      break;
    case Kind::Unknown:
      // Returning here skips the descriptive-text check. finish then leaves every link fact unset.
      unavailable_ = true;
      return;
  }
  // Every kind except Unknown is checked for link text, including fragment, mailto and empty
  // links.
  if (isNondescriptiveLinkText(linkText)) {
    ++nonDescriptive_;
    addSample(links_.nonDescriptiveSamples, text::collapse(linkText));
  }
}

void LinkCollector::finish(DomFacts& facts) {
  if (unavailable_) return;  // every link fact stays unavailable
  links_.total = total_;
  links_.nonDescriptiveTextCount = nonDescriptive_;
  facts.links = std::move(links_);
}

// --- Legal pages ---------------------------------------------------------------------------

void ComplianceCollector::enter(OpeningElement& e) {
  // Both this collector and LinkCollector ask for anchor text. The walk still gathers the text
  // only once per element.
  if (e.tag == GUMBO_TAG_A) e.wantsText = true;
  // An address element anywhere on the page counts as contact information.
  if (e.tag == GUMBO_TAG_ADDRESS) addressFound_ = true;
}

void ComplianceCollector::exit(const ClosingElement& e) {
  if (e.tag != GUMBO_TAG_A || !e.text) return;
  const char* href = attribute(e.node, "href");
  readLegalLink(href ? std::string_view(href) : std::string_view(), *e.text);
}

void ComplianceCollector::readLegalLink(std::string_view href, const std::string& linkText) {
  // The keywords are normalized once, on first use, with the same normalizeArabic as the haystack,
  // so both sides are compared in one form. The list order (privacy, terms, cookie, contact)
  // matches the indexes finish reads.
  static const std::vector<std::vector<std::string>> kKeywords = [] {
    std::vector<std::vector<std::string>> k = {{"privacy", "خصوصية"},
                                               {"terms", "شروط", "أحكام"},
                                               {"cookie", "كوكي", "ملفات الارتباط"},
                                               {"contact", "تواصل", "اتصل"}};
    for (auto& list : k) {
      for (auto& word : list)
        word = text::normalizeArabic(word);
    }
    return k;
  }();
  // The href and the link text are joined with a space and searched as plain substrings, so
  // "privacy" inside "/privacy-policy" counts.
  std::string haystack = std::string(href);
  haystack.push_back(' ');
  haystack += linkText;
  haystack = text::normalizeArabic(haystack);
  bool any = false;
  for (std::size_t c = 0; c < kKeywords.size(); ++c) {
    for (const auto& word : kKeywords[c]) {
      if (haystack.find(word) != std::string::npos) {
        legalFound_[c] = true;
        any = true;
        // The break ends the search in one category only. The outer loop goes on, so a link such
        // as "/privacy-terms" marks two categories.
        break;
      }
    }
  }
  if (any) {
    std::string sample = trim(linkText);
    // The sample is the trimmed link text, or the raw href when that text is blank.
    addSample(legalLinkSamples_, sample.empty() ? std::string(href) : sample);
  }
}

void ComplianceCollector::finish(DomFacts& facts) {
  ComplianceFacts& c = facts.compliance;
  c.privacyPolicyFound = legalFound_[0];
  c.termsFound = legalFound_[1];
  c.cookiePolicyFound = legalFound_[2];
  // A contact page is found through a matching link or through an address element.
  c.contactPageFound = legalFound_[3] || addressFound_;
  c.legalLinkSamples = std::move(legalLinkSamples_);
}

// --- Scripts and mixed content -------------------------------------------------------------

void ResourceCollector::enter(const OpeningElement& e) {
  const Node* n = e.node;
  switch (e.tag) {
    case GUMBO_TAG_SCRIPT:
      readScript(n);
      break;
    case GUMBO_TAG_LINK:
      // Only a link with an href whose rel loads something is checked for mixed content.
      if (hasAttribute(n, "href") && linkCountsAsResource(attribute(n, "rel")))
        mixedReference(n, "href", false);
      break;
    case GUMBO_TAG_IFRAME:
      mixedReference(n, "src", false);
      break;
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_SOURCE:
      mixedReference(n, "src", false);
      // A srcset is split into its candidate URLs, and each one is judged on its own.
      mixedReference(n, "srcset", false, true);
      break;
    default:
      break;
  }
}

void ResourceCollector::readScript(const Node* n) {
  ++scriptTotal_;
  const char* src = attribute(n, "src");
  // Any present src is judged for mixed content. A blank one is dropped inside judge.
  if (src) mixedReference(n, "src", true);
  // A script with a blank or missing src is inline. It counts toward total but toward none of the
  // external facts.
  if (!nonBlank(src)) return;
  ++scriptExternal_;
  // The sample is the raw src attribute, without trimming.
  addSample(scripts_.externalSamples, src);
  const char* type = attribute(n, "type");
  std::string t = type ? trim(type) : std::string();
  // A head script blocks rendering unless it has async or defer or its type is "module" (any
  // case).
  if (state_.inHead() && !hasAttribute(n, "async") && !hasAttribute(n, "defer") &&
      !equalsIgnoreAsciiCase(t, "module")) {
    ++scriptRenderBlocking_;
  }
  std::string ref = trim(src);
  std::string scheme = schemeOf(ref);
  // Relative sources are same-origin and skipped. Only http, https and protocol-relative
  // references are compared by host.
  bool comparable = scheme == "http" || scheme == "https" || ref.rfind("//", 0) == 0;
  if (!comparable) return;
  if (!state_.page.hostKey) {
    // Without the page's host key, finish leaves the cross-origin and integrity counts unset.
    crossOriginUnknown_ = true;
    return;
  }
  if (pageurl::hostKey(ref) != state_.page.hostKey) {
    ++crossOrigin_;
    // Integrity is counted only among cross-origin scripts.
    if (nonBlank(attribute(n, "integrity"))) ++withIntegrity_;
  }
}

void ResourceCollector::mixedReference(const Node* n, const char* name, bool fromScript,
                                       bool isSrcset) {
  // Nothing is judged unless the page's isHttps equals true.
  if (state_.page.isHttps != true) return;
  const char* value = attribute(n, name);
  if (!value) return;
  auto judge = [&](std::string_view ref) {
    std::string r = trim(ref);
    if (r.empty()) return;
    if (startsWithNoCase(r, "http://")) {
      ++insecure_;
      if (fromScript) ++insecureScripts_;
      addSample(mixed_.insecureSamples, r);
    } else if (r.rfind("//", 0) == 0) {
      ++protocolRelative_;
    }
  };
  if (isSrcset) {
    for (const auto& candidate : srcsetCandidates(value))
      judge(candidate);
  } else {
    judge(value);
  }
}

void ResourceCollector::finish(DomFacts& facts) {
  scripts_.total = scriptTotal_;
  scripts_.external = scriptExternal_;
  scripts_.renderBlocking = scriptRenderBlocking_;
  // Cross-origin counts are stored only when the page's host key was known.
  if (!crossOriginUnknown_) {
    scripts_.externalCrossOrigin = crossOrigin_;
    scripts_.withIntegrity = withIntegrity_;
  }
  facts.scripts = std::move(scripts_);

  mixed_.pageIsHttps = state_.page.isHttps;
  // pageIsHttps is always copied, but the counts are stored only for an https page.
  if (state_.page.isHttps == true) {
    mixed_.insecureResourceCount = insecure_;
    mixed_.insecureScriptCount = insecureScripts_;
    mixed_.protocolRelativeCount = protocolRelative_;
  }
  facts.mixed = std::move(mixed_);
}

}  // namespace pagefacts

// --- Helpers the rules use -------------------------------------------------------------------

const std::array<std::string_view, 16>& nondescriptiveLinkTexts() {
  // These are matched against the whole link text, after white space is collapsed and the text is
  // lower-cased. "click here now" matches none of them.
  static constexpr std::array<std::string_view, 16> kTexts = {
      "اضغط هنا",    "انقر هنا",     "هنا",      "المزيد",
      "اقرأ المزيد", "قراءة المزيد", "التفاصيل", "المزيد من التفاصيل",
      "رابط",        "click here",   "here",     "read more",
      "more",        "details",      "link",     "this"};
  return kTexts;
}

bool isNondescriptiveLinkText(std::string_view linkText) {
  std::string t = text::lower(text::collapse(linkText));
  // An anchor with no text, such as one holding only an image, is never counted as nondescriptive.
  if (t.empty()) return false;
  const auto& texts = nondescriptiveLinkTexts();
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

}  // namespace qaymora::engine
