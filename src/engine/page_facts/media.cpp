// Images and their formats, style elements and style sheets, and the responsive verdict drawn
// from both.
#include <algorithm>
#include <cstring>
#include <set>

#include "engine/page_facts/collectors.hpp"
#include "engine/page_style.hpp"
#include "engine/page_text.hpp"

namespace qaymora::engine::pagefacts {

namespace {

// src, else srcset (the first non-blank of the two, trimmed), else the markup.
std::string elementSample(const Node* element) {
  // A blank src falls through to srcset, and a blank srcset falls through to the markup.
  for (const char* name : {"src", "srcset"}) {
    const char* v = attribute(element, name);
    if (nonBlank(v)) return trim(v);
  }
  return markupSample(element);
}

// --- Image formats ---------------------------------------------------------------------------

using Format = ImageCollector::Format;

// The match ignores case. Extensions not listed here, such as "svg", are Other and counted as
// neither modern nor legacy.
Format classifyExtension(std::string_view ext) {
  std::string e = asciiLower(ext);
  if (e == "webp" || e == "avif") return Format::Modern;
  if (e == "jpg" || e == "jpeg" || e == "png" || e == "gif" || e == "bmp" || e == "tif" ||
      e == "tiff") {
    return Format::Legacy;
  }
  return Format::Other;
}

Format imageFormat(std::string_view value, bool isSrcset) {
  std::string ref = trim(value);
  // A blank value is None and is not counted.
  if (ref.empty()) return Format::None;
  if (startsWithNoCase(ref, "data:")) {
    // The media type ends at the first ";" or ",". "data:image/webp;base64,…" gives "image/webp",
    // then "webp", so the format is Modern.
    std::string_view media = std::string_view(ref).substr(5);
    media = media.substr(0, std::min(media.find(';'), media.find(',')));
    // The size test needs a non-empty subtype after "image/". A data URL that is not an image
    // falls through to the path logic below.
    if (startsWithNoCase(media, "image/") && media.size() > 6) {
      return classifyExtension(trim(media.substr(6)));
    }
  }
  // This branch serves a source element's type attribute: "image/avif" is Modern, and
  // "image/svg+xml" is Other.
  if (startsWithNoCase(ref, "image/")) return classifyExtension(std::string_view(ref).substr(6));
  std::string first = ref;
  // In a srcset, only the first candidate's extension decides the format.
  if (isSrcset) {
    auto candidates = srcsetCandidates(ref);
    first = candidates.empty() ? std::string() : candidates.front();
  }
  std::string_view candidate = first;
  // The query and fragment are cut before the last path segment is taken. "/img/photo.JPG?v=2"
  // gives "photo.JPG", then "jpg", so the format is Legacy.
  candidate = candidate.substr(0, candidate.find_first_of("?#"));
  std::size_t slash = candidate.rfind('/');
  std::string_view segment =
      slash == std::string_view::npos ? candidate : candidate.substr(slash + 1);
  std::size_t dot = segment.rfind('.');
  // A segment with no dot, or one that ends in a dot, is Other.
  if (dot == std::string_view::npos || dot + 1 == segment.size()) return Format::Other;
  return classifyExtension(segment.substr(dot + 1));
}

}  // namespace

// --- Images --------------------------------------------------------------------------------

void ImageCollector::enter(const OpeningElement& e) {
  switch (e.tag) {
    case GUMBO_TAG_IMG:
      readImage(e.node);
      break;
    case GUMBO_TAG_SOURCE:
      readSource(e.node);
      break;
    // picture is not a Gumbo tag, so it is found by name. The stack lets a source know it sits
    // inside a picture, and any picture marks the page as responsive.
    case GUMBO_TAG_UNKNOWN:
      if (isNamed(e.node, "picture")) {
        pictures_.push_back(e.node);
        srcsetOrPicture_ = true;
      }
      break;
    default:
      break;
  }
}

void ImageCollector::exit(const ClosingElement& e) {
  // Only the top of the stack is compared, which relies on pictures closing in reverse order of
  // opening.
  if (!pictures_.empty() && pictures_.back() == e.node) pictures_.pop_back();
}

void ImageCollector::readImage(const Node* n) {
  ++total_;
  const char* alt = attribute(n, "alt");
  // A missing alt is counted as without alt. alt="" or an all-blank alt is counted as empty
  // instead.
  if (!alt) {
    ++withoutAlt_;
    // The sample is built only below the limit, so markupSample is not called once the samples are
    // full.
    if (images_.withoutAltSamples.size() < kSampleLimit) {
      addSample(images_.withoutAltSamples, elementSample(n));
    }
  } else if (isBlank(alt)) {
    ++withEmptyAlt_;
  }
  // Both width and height must be non-blank to count. Otherwise the image is sampled as lacking
  // dimensions.
  if (nonBlank(attribute(n, "width")) && nonBlank(attribute(n, "height"))) {
    ++withDimensions_;
  } else if (images_.withoutDimensionsSamples.size() < kSampleLimit) {
    addSample(images_.withoutDimensionsSamples, elementSample(n));
  }
  if (const char* loading = attribute(n, "loading")) {
    // The value is trimmed and lower-cased, so "Lazy " counts.
    if (text::lower(trim(loading)) == "lazy") ++lazy_;
  }
  const char* srcset = attribute(n, "srcset");
  // A srcset attribute marks the page as responsive even when it is blank.
  if (srcset) srcsetOrPicture_ = true;
  // At most one format is counted per image: srcset wins over src.
  if (nonBlank(srcset)) {
    count(imageFormat(srcset, true));
  } else if (const char* src = attribute(n, "src"); nonBlank(src)) {
    count(imageFormat(src, false));
  }
}

void ImageCollector::readSource(const Node* n) {
  const Node* parent = n->parent;
  // Formats are counted only for a source whose direct parent is a picture, so a source inside
  // video or audio is skipped.
  bool inPicture = parent && isElement(parent) && isNamed(parent, "picture");
  if (inPicture) {
    if (const char* srcset = attribute(n, "srcset"); nonBlank(srcset)) {
      count(imageFormat(srcset, true));
    } else if (const char* src = attribute(n, "src"); nonBlank(src)) {
      count(imageFormat(src, false));
    } else if (const char* type = attribute(n, "type"); nonBlank(type)) {
      // When there is no srcset or src, the type attribute is the fallback, for example
      // "image/webp".
      count(imageFormat(type, false));
    }
  }
  if (!pictures_.empty() && hasAttribute(n, "srcset")) srcsetOrPicture_ = true;
}

void ImageCollector::count(Format format) {
  // None and Other leave both counts unchanged.
  if (format == Format::Modern) ++modernFormats_;
  if (format == Format::Legacy) ++legacyFormats_;
}

void ImageCollector::finish(DomFacts& facts) {
  images_.total = total_;
  images_.withoutAlt = withoutAlt_;
  images_.withEmptyAlt = withEmptyAlt_;
  images_.withDimensions = withDimensions_;
  images_.withLazyLoading = lazy_;
  images_.modernFormatCount = modernFormats_;
  images_.legacyFormatCount = legacyFormats_;
  facts.images = std::move(images_);
}

// --- Style -----------------------------------------------------------------------------------

void StyleCollector::enter(OpeningElement& e) {
  // Each style element is counted, and its text is gathered for the CSS checks in finish.
  if (e.tag == GUMBO_TAG_STYLE) {
    ++styleElements_;
    e.wantsText = true;
    return;
  }
  if (e.tag != GUMBO_TAG_LINK) return;
  const char* rel = attribute(e.node, "rel");
  // rel must be exactly "stylesheet".
  if (!rel || std::strcmp(rel, "stylesheet") != 0) return;
  stylesheetLink_ = true;
  // A style sheet in the head that applies to every medium holds up the first paint.
  if (state_.inHead() && !hasAttribute(e.node, "media")) {
    ++renderBlocking_;
    if (const char* href = attribute(e.node, "href")) addSample(renderBlockingSamples_, href);
  }
}

void StyleCollector::exit(const ClosingElement& e) {
  // The gathered texts are kept in document order.
  if (e.tag == GUMBO_TAG_STYLE && e.text) styleTexts_.push_back(*e.text);
}

void StyleCollector::finish(DomFacts& facts, bool srcsetOrPicture) {
  StyleFacts& st = facts.style;
  // Coverage is "none" when there are no style elements and no style sheet links, and
  // "inline-only" otherwise.
  st.coverage = (styleElements_ == 0 && !stylesheetLink_) ? "none" : "inline-only";
  st.renderBlocking = renderBlocking_;
  st.renderBlockingSamples = std::move(renderBlockingSamples_);
  std::string joined;
  // The texts are joined with newlines so the counts cover every style element at once.
  for (std::size_t i = 0; i < styleTexts_.size(); ++i) {
    if (i) joined.push_back('\n');
    joined += styleTexts_[i];
  }
  st.mediaQueryCount = style::countMediaQueries(joined);
  st.flexDeclarationCount = style::countDisplayDeclarations(joined, "flex");
  st.gridDeclarationCount = style::countDisplayDeclarations(joined, "grid");

  ResponsiveFacts r;
  // The std::set removes duplicate media features and sorts them before they are copied out.
  std::set<std::string> features;
  for (const auto& css : styleTexts_) {
    if (css.empty()) continue;
    r.hasMediaQuery = r.hasMediaQuery || css.find("@media") != std::string::npos;
    r.hasContainerQuery = r.hasContainerQuery || css.find("@container") != std::string::npos;
    r.hasFluidUnit = r.hasFluidUnit || style::hasFluidUnit(css);
    r.hasFlexOrGrid = r.hasFlexOrGrid || style::hasFlexOrGrid(css);
    for (auto& feature : style::mediaFeatures(css))
      features.insert(std::move(feature));
  }
  r.mediaFeatures.assign(features.begin(), features.end());
  r.hasSrcsetOrPicture = srcsetOrPicture;
  // The viewport comes from facts.head, which HeadCollector must have filled first.
  r.viewportContent = facts.head.viewportContent;
  r.hasViewportMeta = r.viewportContent.has_value();
  r.cssCoverage = st.coverage;
  // A media or container query, or srcset or picture, is enough on its own. A fluid unit counts
  // only together with flex or grid. When none of these holds, the verdict is "cannot-judge"
  // unless coverage is "inline+external".
  if (r.hasMediaQuery || r.hasContainerQuery || (r.hasFluidUnit && r.hasFlexOrGrid) ||
      r.hasSrcsetOrPicture) {
    r.verdict = "responsive";
  } else if (r.cssCoverage == "inline+external") {
    r.verdict = "not-responsive";
  } else {
    r.verdict = "cannot-judge";
  }
  st.responsive = std::move(r);
}

}  // namespace qaymora::engine::pagefacts
