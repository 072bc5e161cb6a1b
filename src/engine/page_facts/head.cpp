// Head and social metadata: title, meta tags, canonical link, lang and dir, Open Graph and
// Twitter cards, JSON-LD types.
#include <cstring>

#include "common/text.hpp"
#include "engine/page_facts/collectors.hpp"
#include "engine/page_jsonld.hpp"

namespace qaymora::engine::pagefacts {

// An SVG or MathML title is skipped before it is counted, so titleTagCount holds only HTML titles.
void HeadCollector::enter(OpeningElement& e) {
  switch (e.tag) {
    case GUMBO_TAG_TITLE:
      // The page title is the HTML element; an SVG or MathML title names a graphic.
      if (!e.isHtml) break;
      // Every HTML title is counted, but only the first has its text gathered. A page with two
      // titles reports a count of 2 and the first one's text.
      ++titleTagCount_;
      if (!firstTitle_) {
        firstTitle_ = e.node;
        // Setting wantsText makes the walk gather the text nodes inside this element and hand them
        // back as the ClosingElement's text.
        e.wantsText = true;
      }
      break;
    case GUMBO_TAG_META:
      readMeta(e.node);
      break;
    case GUMBO_TAG_LINK:
      readLink(e.node);
      break;
    case GUMBO_TAG_SCRIPT:
      if (const char* type = attribute(e.node, "type");
          type && std::strcmp(type, "application/ld+json") == 0) {
        e.wantsText = true;
      }
      break;
    default:
      break;
  }
}

void HeadCollector::exit(const ClosingElement& e) {
  // The text is null unless some collector set wantsText when the element opened.
  if (!e.text) return;
  if (e.node == firstTitle_) {
    std::string title = trim(*e.text);
    // A blank first title, such as "<title>  </title>", leaves title and titleLength unset but is
    // still counted.
    if (!title.empty()) {
      head_.titleLength = static_cast<std::int64_t>(codePointCount(title));
      head_.title = std::move(title);
    }
  } else if (e.tag == GUMBO_TAG_SCRIPT) {
    readJsonLd(*e.text);
  }
}

void HeadCollector::readMeta(const Node* n) {
  if (const char* name = attribute(n, "name")) {
    // Only the first meta of each name is read, even when it has no content. Its target then stays
    // an empty optional, and later metas of that name are ignored.
    auto take = [&](bool& seen, Text& target) {
      if (seen) return;
      seen = true;
      target = trimmedAttribute(n, "content");
    };
    // These names are matched without trimming, while the social keys below are trimmed before
    // matching.
    if (equalsIgnoreAsciiCase(name, "description")) take(descriptionSeen_, head_.metaDescription);
    if (equalsIgnoreAsciiCase(name, "robots")) take(robotsSeen_, head_.metaRobots);
    if (equalsIgnoreAsciiCase(name, "viewport")) take(viewportSeen_, head_.viewportContent);
    std::string key = trim(name);
    // The key keeps its case, and the seen set compares exactly, so "twitter:card" and
    // "Twitter:card" become two entries.
    if (startsWithNoCase(key, "twitter:")) addSocial(social_.twitter, seenTwitter_, key, n);
  }
  if (const char* property = attribute(n, "property")) {
    std::string key = trim(property);
    if (startsWithNoCase(key, "og:")) addSocial(social_.og, seenOg_, key, n);
  }
}

void HeadCollector::addSocial(OrderedTextMap& map, std::unordered_set<std::string>& seen,
                              const std::string& key, const Node* n) {
  // insert returns false for a key already seen, so a repeat is dropped.
  if (!seen.insert(key).second) return;  // the first element per name wins
  // A missing content attribute is stored as an empty string, so the name is still listed.
  map.emplace_back(key, trimmedAttribute(n, "content").value_or(""));
}

void HeadCollector::readLink(const Node* n) {
  const char* rel = attribute(n, "rel");
  // rel must be exactly "canonical": "Canonical" and "canonical alternate" are not counted.
  if (!rel || std::strcmp(rel, "canonical") != 0) return;
  // Only the first canonical's href is considered. If that href is blank, canonicalHref stays
  // unset and later canonicals are not tried.
  if (canonicalCount_ == 0) {
    auto href = trimmedAttribute(n, "href");
    if (href && !href->empty()) head_.canonicalHref = std::move(href);
  }
  ++canonicalCount_;
}

void HeadCollector::readJsonLd(const std::string& scriptText) {
  std::string trimmed = trim(scriptText);
  if (trimmed.empty()) return;
  // A script that is blank after trimming is neither parsed nor counted. Each script that fails
  // adds one error.
  if (!jsonld::collectTypes(trimmed, social_.jsonLdTypes)) ++jsonLdErrors_;
}

void HeadCollector::finish(DomFacts& facts) {
  if (const Node* root = state_.root) {
    // lang is kept even when it trims to empty, while a blank dir leaves dir unset.
    if (const char* lang = attribute(root, "lang")) head_.lang = trim(lang);
    if (const char* dir = attribute(root, "dir")) {
      std::string d = trim(dir);
      if (!d.empty()) head_.dir = std::move(d);
    }
  }
  head_.titleTagCount = titleTagCount_;
  head_.canonicalCount = canonicalCount_;
  if (head_.metaDescription) {
    // The length is in code points of the trimmed content: five Arabic letters count 5, although
    // they take 10 bytes.
    head_.metaDescriptionLength = static_cast<std::int64_t>(codePointCount(*head_.metaDescription));
  }
  social_.jsonLdParseErrors = jsonLdErrors_;
  facts.head = std::move(head_);
  facts.social = std::move(social_);
}

}  // namespace qaymora::engine::pagefacts
