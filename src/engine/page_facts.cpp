/*
 * Gathers the facts the audit rules read from one HTML page, in a single pass over its parsed
 * tree. extractPageFacts parses the text within parse limits; a missing text, a failed parse or a
 * thrown exception yields facts marked not ok with a bilingual reason. Otherwise an Extractor
 * reads the root element's lang and dir, walks the tree depth-first with an explicit stack, and
 * copies its counters into the result in finish. Each element's enter and exit are paired through
 * per-frame flags, so depth counters, collected text, open buttons and open tables are undone in
 * the order they were opened. The functions after the extractor reuse the same label and
 * button-name judgements for a single element outside the walk.
 */
#include "engine/page_facts.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_set>

#include "common/text.hpp"
#include "engine/html_document.hpp"
#include "engine/page_facts/dom.hpp"
#include "engine/page_jsonld.hpp"
#include "engine/page_style.hpp"
#include "engine/page_text.hpp"
#include "engine/page_urls.hpp"

namespace qaymora::engine {

namespace {

using namespace pagefacts;

// finishText collapses the body's visible text and cuts it to this length to form the excerpt; an
// excerpt that comes out empty stays unset.
constexpr std::size_t kExcerptLength = 300;
// A heading's text is kept up to this length: enough for any evidence, and it keeps nested
// headings from multiplying the record's size.
constexpr std::size_t kHeadingTextLimit = 1000;

// Where a browser's rendered text starts a new line: the block-level elements, table cells and
// rows, list items, and br. Their boundaries read as white space in the visible text, so a
// minified page keeps its words apart; inline elements still join.
bool breaksVisibleText(const Node* n) {
  // Only HTML-namespace elements break lines, so an SVG or MathML element whose tag shares a name
  // with a block element joins its text to its neighbours.
  if (n->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
  switch (tagOf(n)) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_XMP:
      return true;
    // The parser has no tag constant for these two elements, so they are matched by name and break
    // text like the block elements listed above.
    case GUMBO_TAG_UNKNOWN:
      return isNamed(n, "dialog") || isNamed(n, "search");
    default:
      return false;
  }
}

// src, else srcset (the first non-blank of the two, trimmed), else the markup.
std::string elementSample(const Node* element) {
  // src wins over srcset. An img with a blank src and srcset "a.webp 1x, b.webp 2x" yields the
  // whole trimmed srcset string, not its first candidate.
  for (const char* name : {"src", "srcset"}) {
    const char* v = attribute(element, name);
    if (nonBlank(v)) return trim(v);
  }
  return markupSample(element);
}

// --- Image formats ---------------------------------------------------------------------------

enum class ImageFormat { None, Modern, Legacy, Other };

// The extension is lowered with asciiLower, so "JPG" and "Webp" classify like their lowercase
// forms; any unlisted or empty extension is Other, which countFormat ignores.
ImageFormat classifyExtension(std::string_view ext) {
  std::string e = asciiLower(ext);
  if (e == "webp" || e == "avif") return ImageFormat::Modern;
  if (e == "jpg" || e == "jpeg" || e == "png" || e == "gif" || e == "bmp" || e == "tif" ||
      e == "tiff") {
    return ImageFormat::Legacy;
  }
  return ImageFormat::Other;
}

// Checked in order: a data URI by its media type, a bare MIME type, then the extension of the last
// path segment. Example: "data:image/webp;base64,..." gives media "image/webp", then "webp", which
// is Modern.
ImageFormat imageFormat(std::string_view value, bool isSrcset) {
  std::string ref = trim(value);
  if (ref.empty()) return ImageFormat::None;
  if (startsWithNoCase(ref, "data:")) {
    std::string_view media = std::string_view(ref).substr(5);
    // The media type ends at the first ';' or ','. Taking the minimum of the two finds keeps the
    // whole remainder when neither character occurs.
    media = media.substr(0, std::min(media.find(';'), media.find(',')));
    // A data URI whose media type is not image/... falls through to the path checks below.
    if (startsWithNoCase(media, "image/") && media.size() > 6) {
      return classifyExtension(trim(media.substr(6)));
    }
  }
  // This is the case of a source element's type attribute, where "image/avif" gives Modern.
  if (startsWithNoCase(ref, "image/")) return classifyExtension(std::string_view(ref).substr(6));
  std::string first = ref;
  if (isSrcset) {
    // Only the first srcset candidate decides. An empty candidate list leaves an empty string,
    // which has no dot and so classifies as Other.
    auto candidates = srcsetCandidates(ref);
    first = candidates.empty() ? std::string() : candidates.front();
  }
  std::string_view candidate = first;
  // Query and fragment are cut first, so "photo.png?v=2" reads as png. A segment with no dot, or
  // with a trailing dot, gives Other; "/img/" gives an empty segment and so Other.
  candidate = candidate.substr(0, candidate.find_first_of("?#"));
  std::size_t slash = candidate.rfind('/');
  std::string_view segment =
      slash == std::string_view::npos ? candidate : candidate.substr(slash + 1);
  std::size_t dot = segment.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == segment.size()) return ImageFormat::Other;
  return classifyExtension(segment.substr(dot + 1));
}

// --- Labels and names ------------------------------------------------------------------------

bool isExemptFieldType(const Node* field) {
  // A field without a type attribute is never exempt. The type is matched after lowering it with
  // text::lower.
  const char* type = attribute(field, "type");
  if (!type) return false;
  std::string t = text::lower(type);
  return t == "hidden" || t == "submit" || t == "button" || t == "reset" || t == "image";
}

// A field counts as labelled when its trimmed id matches some label's for value, when it sits
// inside a label, or when aria-label, aria-labelledby or title is non-blank. labelFor holds views
// into strings the caller owns, so those strings must outlive the call.
bool labelledBy(const Node* field, bool insideLabel,
                const std::unordered_set<std::string_view>& labelFor) {
  if (const char* id = attribute(field, "id")) {
    std::string key = trim(id);
    if (!key.empty() && labelFor.count(key)) return true;
  }
  if (insideLabel) return true;
  return nonBlank(attribute(field, "aria-label")) ||
         nonBlank(attribute(field, "aria-labelledby")) || nonBlank(attribute(field, "title"));
}

// Walks every ancestor, so a field nested at any depth within a label counts. Only judgeLabel uses
// it; the walk tracks labelDepth_ instead.
bool isInsideLabel(const Node* n) {
  for (const Node* p = n->parent; p; p = p->parent) {
    if (isElement(p) && tagOf(p) == GUMBO_TAG_LABEL) return true;
  }
  return false;
}

// Builds the tag name, a [type=...] part and the first non-blank of name, id, placeholder or
// aria-label, for example "input[type=email] newsletter". When none of these is set, the markup
// sample replaces the whole string, including the tag and type.
std::string fieldSample(const Node* field) {
  std::string sample = lowerTagName(field);
  const char* type = attribute(field, "type");
  if (type && *type) sample += "[type=" + std::string(type) + "]";
  for (const char* name : {"name", "id", "placeholder", "aria-label"}) {
    const char* v = attribute(field, name);
    if (nonBlank(v)) return sample + " " + trim(v);
  }
  return markupSample(field);
}

// includeImage separates the two uses. An image input is a button candidate, but nameCompletes
// does not read an image input's value as a name.
bool isInputButtonType(const Node* n, bool includeImage) {
  const char* type = attribute(n, "type");
  if (!type) return false;
  for (std::string_view t : {"submit", "button", "reset"}) {
    if (equalsIgnoreAsciiCase(type, t)) return true;
  }
  return includeImage && equalsIgnoreAsciiCase(type, "image");
}

// role must equal "button" exactly, with no trimming and no case folding, unlike readRole, which
// does both.
bool isButtonCandidate(const Node* n, const char* role) {
  GumboTag t = tagOf(n);
  if (t == GUMBO_TAG_BUTTON) return true;
  if (t == GUMBO_TAG_INPUT && isInputButtonType(n, true)) return true;
  return role && std::strcmp(role, "button") == 0;
}

// The name sources other than the element's text and its inner image.
bool namedByAttributes(const Node* button) {
  return nonBlank(attribute(button, "aria-label")) ||
         nonBlank(attribute(button, "aria-labelledby"));
}

// Name sources are tried in order: aria-label or aria-labelledby, the element's own text
// containing a word character, then an input's alt (and its value only for submit, button or reset
// types) or another element's first inner image alt, and finally a non-blank title. Text made only
// of white space or punctuation names nothing.
bool nameCompletes(const Node* button, bool textHasWord, const Node* firstImage) {
  if (namedByAttributes(button) || textHasWord) return true;
  if (tagOf(button) == GUMBO_TAG_INPUT) {
    const char* alt = attribute(button, "alt");
    if (alt && text::containsWordCharacter(alt)) return true;
    const char* value = attribute(button, "value");
    if (isInputButtonType(button, false) && value && text::containsWordCharacter(value))
      return true;
  } else if (firstImage) {
    const char* alt = attribute(firstImage, "alt");
    if (alt && text::containsWordCharacter(alt)) return true;
  }
  return nonBlank(attribute(button, "title"));
}

// --- The one walk over the tree --------------------------------------------------------------

class Extractor {
 public:
  // Options are held by reference, so they must outlive the extractor. run moves its facts out, so
  // each extractor serves one document.
  Extractor(const PageFactsOptions& options, pageurl::PageUrl page)
      : options_(options), page_(std::move(page)) {}

  // Both counts are zeroed before the walk because enter and readLink increment them through the
  // optional with ++*. readRoot must come before the walk, and finish must come last because it
  // reads every counter.
  DomFacts run(const html::Document& doc) {
    facts_.ok = true;
    facts_.head.titleTagCount = 0;
    facts_.head.canonicalCount = 0;
    root_ = doc.root();
    readRoot();
    walk(doc.document());
    finish();
    return std::move(facts_);
  }

 private:
  // Each flag records in the frame what enter did for that element, so exit can undo exactly that:
  // a raised depth, a started text collection, an opened button or an opened table.
  enum Flag : std::uint32_t {
    kHead = 1u << 0,
    kBody = 1u << 1,
    kExcluded = 1u << 2,
    kLabel = 1u << 3,
    kSectioning = 1u << 4,
    kPicture = 1u << 5,
    kCollect = 1u << 6,
    kTable = 1u << 7,
    kButton = 1u << 8,
    kFirstTitle = 1u << 9,
  };

  // next indexes the next child to visit. textBegin is where this element's collected text starts
  // in texts_.
  struct Frame {
    const Node* node;
    unsigned next = 0;
    std::uint32_t flags = 0;
    std::size_t textBegin = 0;
  };

  // The state kept per open button: whether any descendant text had a word character, and its
  // first descendant img.
  struct ButtonState {
    const Node* node;
    bool hasWord = false;
    const Node* firstImage = nullptr;
  };

  // insideLabel is captured at enter time from labelDepth_, because judgeFields runs after the
  // walk, when that depth no longer exists.
  struct Field {
    const Node* node;
    bool insideLabel;
  };

  // With no root element, lang and dir stay unset. A blank lang is kept as an empty string, while
  // a blank dir is dropped.
  void readRoot() {
    if (!root_) return;
    if (const char* lang = attribute(root_, "lang")) facts_.head.lang = trim(lang);
    if (const char* dir = attribute(root_, "dir")) {
      std::string d = trim(dir);
      if (!d.empty()) facts_.head.dir = std::move(d);
    }
  }

  // The explicit stack keeps deeply nested markup from exhausting the call stack. enter runs when
  // a child is pushed and exit when it is popped, so every depth counter returns to zero. The
  // document node itself is neither entered nor exited.
  void walk(const Node* document) {
    std::vector<Frame> stack;
    stack.push_back({document});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      // Children live in a different union member for the document node than for elements.
      const GumboVector& children = frame.node->type == GUMBO_NODE_DOCUMENT
                                        ? frame.node->v.document.children
                                        : frame.node->v.element.children;
      // A template's contents are not part of the document's tree.
      if (frame.node->type == GUMBO_NODE_TEMPLATE || frame.next >= children.length) {
        // A template is still entered and exited, so its flags balance, but none of its children
        // are visited.
        if (frame.node->type != GUMBO_NODE_DOCUMENT) exit(frame);
        stack.pop_back();
        continue;
      }
      // The index advances before any push, because push_back may reallocate the stack and
      // invalidate the frame reference. The reference is not used after the push.
      const Node* child = static_cast<const Node*>(children.data[frame.next++]);
      switch (child->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
          // enter fills a local frame before it is pushed, so the flags it sets travel with the
          // stored frame.
          Frame next{child};
          enter(next);
          stack.push_back(next);
          break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
          onText(textOf(child));
          break;
        // Comments and other node kinds contribute to no fact.
        default:
          break;
      }
    }
  }

  // A block boundary inside the body's visible part is white space in its text.
  void visibleBreak(const Node* n) {
    // Runs on both enter and exit. In a body, "<p>a</p><p>b</p>" therefore builds " a  b " instead
    // of "ab".
    if (bodyDepth_ > 0 && excludedDepth_ == 0 && breaksVisibleText(n)) visible_.push_back(' ');
  }

  // Text joins the visible text only inside the body and outside script, style, noscript and
  // template. It joins texts_ only while some element is collecting. texts_ holds views into the
  // parsed document.
  void onText(std::string_view t) {
    if (bodyDepth_ > 0 && excludedDepth_ == 0) visible_.append(t);
    if (collectDepth_ > 0) texts_.push_back(t);
    // A word marks every open button from the innermost outwards, stopping at one already marked.
    // A marked button therefore always has marked ancestors, which is why checking only the
    // innermost button is enough.
    if (!buttons_.empty() && !buttons_.back().hasWord && text::containsWordCharacter(t)) {
      for (std::size_t i = buttons_.size(); i-- > 0 && !buttons_[i].hasWord;) {
        buttons_[i].hasWord = true;
      }
    }
  }

  // Joins the pieces from this frame's start onwards. Nested collectors share texts_, so in
  // <a><h1>Hi</h1></a> both the a and the h1 see "Hi".
  std::string collected(const Frame& frame) const {
    std::string out;
    for (std::size_t i = frame.textBegin; i < texts_.size(); ++i)
      out.append(texts_[i]);
    return out;
  }

  // texts_ is cleared only when the outermost collector exits, so the textBegin of every enclosing
  // frame stays valid.
  void collect(Frame& frame) {
    frame.flags |= kCollect;
    frame.textBegin = texts_.size();
    ++collectDepth_;
  }

  // Runs for each element or template as it is pushed. Every depth it raises is lowered again in
  // exit through the frame's flags.
  void enter(Frame& frame) {
    const Node* n = frame.node;
    const GumboTag tag = tagOf(n);
    const bool isHtml = n->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;

    // The attributes every element is asked about, in one pass over its attributes.
    const char* role = nullptr;
    const char* id = nullptr;
    bool onclick = false;
    const GumboVector& attrs = n->v.element.attributes;
    // Attribute names are compared exactly. When a name repeats, the last role or id read wins.
    for (unsigned i = 0; i < attrs.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
      if (std::strcmp(a->name, "role") == 0)
        role = a->value;
      else if (std::strcmp(a->name, "id") == 0)
        id = a->value;
      else if (std::strcmp(a->name, "onclick") == 0)
        onclick = true;
    }
    if (role) readRole(role);
    // The id is kept untrimmed as a view into the document; finishAccessibility compares it with
    // the skip link's target.
    if (id && nonBlank(id)) ids_.push_back(id);
    if (onclick) readClickHandler(n);
    // The button is opened before the tag switch. An img with role=button therefore becomes its
    // own first image in readImage and is named by its own alt.
    if (isButtonCandidate(n, role)) {
      frame.flags |= kButton;
      buttons_.push_back({n});
    }

    switch (tag) {
      case GUMBO_TAG_HEAD:
        frame.flags |= kHead;
        ++headDepth_;
        break;
      case GUMBO_TAG_BODY:
      case GUMBO_TAG_FRAMESET:
        // Only a body or frameset that is a direct HTML child of the root element counts.
        // Otherwise bodyDepth_ stays zero, so no visible text is gathered, and hasBody_ stays
        // false, so every text fact stays null.
        if (n->parent == root_ && isHtml) {
          frame.flags |= kBody;
          ++bodyDepth_;
          hasBody_ = true;
        }
        break;
      case GUMBO_TAG_TITLE:
        // The page title is the HTML element; an SVG or MathML title names a graphic.
        if (!isHtml) break;
        // Every HTML title is counted, wherever it sits, but only the first one has its text
        // collected and stored.
        ++*facts_.head.titleTagCount;
        if (!titleSeen_) {
          titleSeen_ = true;
          frame.flags |= kFirstTitle;
          collect(frame);
        }
        break;
      case GUMBO_TAG_META:
        readMeta(n);
        break;
      case GUMBO_TAG_LINK:
        readLink(n);
        break;
      case GUMBO_TAG_SCRIPT:
        readScript(n, frame);
        break;
      case GUMBO_TAG_STYLE:
        ++styleElements_;
        collect(frame);
        break;
      case GUMBO_TAG_H1:
      case GUMBO_TAG_H2:
      case GUMBO_TAG_H3:
      case GUMBO_TAG_H4:
      case GUMBO_TAG_H5:
      case GUMBO_TAG_H6: {
        // The level is the tag's offset from H1, so H3 gives 3. Every heading is counted and its
        // level appended in document order.
        int level = static_cast<int>(tag - GUMBO_TAG_H1) + 1;
        ++headingCounts_[static_cast<std::size_t>(level - 1)];
        facts_.structure.headingSequence.push_back(level);
        // Only h1 text is collected; the other levels add only to the counts and the sequence.
        if (level == 1) collect(frame);
        break;
      }
      case GUMBO_TAG_IFRAME:
        ++iframeTotal_;
        if (nonBlank(attribute(n, "title"))) ++iframeWithTitle_;
        // For an iframe only src is checked for mixed content, and not as a script.
        mixedReference(n, "src", false);
        break;
      case GUMBO_TAG_TABLE:
        frame.flags |= kTable;
        ++tableCount_;
        // tables_ is a stack in step with the open tables. A th or caption marks only the
        // innermost open one, so a header inside a nested table does not describe the outer table.
        tables_.push_back(false);
        break;
      case GUMBO_TAG_TH:
      case GUMBO_TAG_CAPTION:
        if (!tables_.empty()) tables_.back() = true;
        break;
      case GUMBO_TAG_INPUT:
      case GUMBO_TAG_SELECT:
      case GUMBO_TAG_TEXTAREA:
        // Fields are judged after the walk because a label's for value may name an id that appears
        // later in the document.
        fields_.push_back({n, labelDepth_ > 0});
        break;
      case GUMBO_TAG_LABEL:
        frame.flags |= kLabel;
        ++labelDepth_;
        // for values are trimmed and stored as owned strings; judgeFields builds its lookup set as
        // views over them.
        if (const char* target = attribute(n, "for")) {
          std::string key = trim(target);
          if (!key.empty()) labelFor_.push_back(std::move(key));
        }
        break;
      case GUMBO_TAG_IMG:
        readImage(n);
        break;
      case GUMBO_TAG_SOURCE:
        readSource(n);
        break;
      case GUMBO_TAG_A:
        collect(frame);
        break;
      case GUMBO_TAG_MAIN:
        hasMain_ = true;
        break;
      case GUMBO_TAG_NAV:
        hasNav_ = true;
        break;
      case GUMBO_TAG_HEADER:
        // A header or footer is a landmark only outside article, aside, main, nav and section,
        // whose depth is raised below for their descendants.
        if (sectioningDepth_ == 0) hasBanner_ = true;
        break;
      case GUMBO_TAG_FOOTER:
        if (sectioningDepth_ == 0) hasContentinfo_ = true;
        break;
      case GUMBO_TAG_ADDRESS:
        addressFound_ = true;
        break;
      default:
        // picture has no tag constant here, so it is matched by name. Its depth lets readSource
        // tell a source inside a picture apart.
        if (tag == GUMBO_TAG_UNKNOWN && isNamed(n, "picture")) {
          frame.flags |= kPicture;
          ++pictureDepth_;
          srcsetOrPicture_ = true;
        }
        break;
    }

    if (tag == GUMBO_TAG_ARTICLE || tag == GUMBO_TAG_ASIDE || tag == GUMBO_TAG_MAIN ||
        tag == GUMBO_TAG_NAV || tag == GUMBO_TAG_SECTION) {
      frame.flags |= kSectioning;
      ++sectioningDepth_;
    }
    // Content of these elements never reaches the visible text. Style and JSON-LD script texts are
    // still collected separately.
    if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_NOSCRIPT ||
        tag == GUMBO_TAG_TEMPLATE) {
      frame.flags |= kExcluded;
      ++excludedDepth_;
    }
    // Comes after the depth changes, so a body element's own boundary already counts as inside the
    // body. exit mirrors this by breaking before it lowers any counter.
    visibleBreak(n);
  }

  // Undoes enter using only the frame's flags, so nothing depends on reading the element again.
  void exit(const Frame& frame) {
    const Node* n = frame.node;
    const std::uint32_t f = frame.flags;
    visibleBreak(n);
    if (f & kCollect) {
      std::string text = collected(frame);
      // What the collected text becomes depends on the tag: the first title, a style sheet, a
      // JSON-LD script, an h1 or a link's text.
      switch (tagOf(n)) {
        case GUMBO_TAG_TITLE: {
          std::string title = trim(text);
          if (!title.empty()) {
            // The length counts code points rather than bytes, so a ten-letter Arabic title gives
            // 10, not 20.
            facts_.head.titleLength = static_cast<std::int64_t>(codePointCount(title));
            facts_.head.title = std::move(title);
          }
          break;
        }
        case GUMBO_TAG_STYLE:
          styleTexts_.push_back(std::move(text));
          break;
        case GUMBO_TAG_SCRIPT:
          readJsonLd(text);
          break;
        case GUMBO_TAG_H1:
          // The heading text is collapsed and cut to kHeadingTextLimit. An empty h1 still adds an
          // entry.
          facts_.structure.h1Texts.push_back(text::collapseCut(text, kHeadingTextLimit));
          break;
        case GUMBO_TAG_A:
          readLink(n, text);
          break;
        default:
          break;
      }
      // Only the outermost collector clears. In <a>x<h1>y</h1></a> the h1's exit leaves "x" and
      // "y" in place for the a.
      if (--collectDepth_ == 0) texts_.clear();
    }
    if (f & kButton) {
      // Buttons nest like frames, so the back of buttons_ belongs to this frame.
      const ButtonState& b = buttons_.back();
      ++buttonCount_;
      if (!nameCompletes(b.node, b.hasWord, b.firstImage)) ++buttonWithoutName_;
      buttons_.pop_back();
    }
    if (f & kTable) {
      // A table counts as described if a th or caption appeared while it was the innermost open
      // table.
      if (tables_.back()) ++tableDescribed_;
      tables_.pop_back();
    }
    if (f & kHead) --headDepth_;
    if (f & kBody) --bodyDepth_;
    if (f & kExcluded) --excludedDepth_;
    if (f & kLabel) --labelDepth_;
    if (f & kSectioning) --sectioningDepth_;
    if (f & kPicture) --pictureDepth_;
  }

  // --- Element readers -----------------------------------------------------------------------

  void readRole(const char* role) {
    // Only the first whitespace-separated token counts, lowered, so "Main navigation" gives
    // "main". Distinct roles are listed in the order first seen.
    std::string value = trim(role);
    std::string first = text::lower(value.substr(0, value.find_first_of(" \t\n\f\r")));
    if (first.empty()) return;
    if (first == "main") roleMain_ = true;
    if (seenRoles_.insert(first).second) facts_.a11y.distinctRoles.push_back(first);
  }

  // Counts an element with onclick only when it is not natively interactive and has no role, no
  // tabindex and no key handler. An a counts as native only when it has an href.
  void readClickHandler(const Node* n) {
    GumboTag t = tagOf(n);
    bool native = (t == GUMBO_TAG_A && hasAttribute(n, "href")) || t == GUMBO_TAG_BUTTON ||
                  t == GUMBO_TAG_INPUT || t == GUMBO_TAG_SELECT || t == GUMBO_TAG_TEXTAREA ||
                  t == GUMBO_TAG_SUMMARY || t == GUMBO_TAG_DETAILS;
    if (native || nonBlank(attribute(n, "role")) || hasAttribute(n, "tabindex")) return;
    for (const char* key : {"onkeydown", "onkeypress", "onkeyup"}) {
      if (hasAttribute(n, key)) return;
    }
    ++clickHandlerWithoutRole_;
  }

  void readMeta(const Node* n) {
    if (const char* name = attribute(n, "name")) {
      // For description, robots and viewport, the first meta with that name wins, even if it has
      // no content, and later ones are ignored. The name is matched case-insensitively without
      // trimming.
      auto take = [&](bool& seen, Text& target) {
        if (seen) return;
        seen = true;
        target = trimmedAttribute(n, "content");
      };
      if (equalsIgnoreAsciiCase(name, "description"))
        take(descriptionSeen_, facts_.head.metaDescription);
      if (equalsIgnoreAsciiCase(name, "robots")) take(robotsSeen_, facts_.head.metaRobots);
      if (equalsIgnoreAsciiCase(name, "viewport")) take(viewportSeen_, facts_.head.viewportContent);
      std::string key = trim(name);
      if (startsWithNoCase(key, "twitter:")) addSocial(facts_.social.twitter, key, n);
    }
    if (const char* property = attribute(n, "property")) {
      std::string key = trim(property);
      if (startsWithNoCase(key, "og:")) addSocial(facts_.social.og, key, n);
    }
  }

  void addSocial(OrderedTextMap& map, const std::string& key, const Node* n) {
    // The seen-set is chosen by which map is passed, so og and twitter keys are de-duplicated
    // separately. Keys are trimmed but case-sensitive, so "og:Title" and "og:title" are both kept.
    // A missing content becomes "".
    auto& seen = &map == &facts_.social.og ? seenOg_ : seenTwitter_;
    if (!seen.insert(key).second) return;  // the first element per name wins
    map.emplace_back(key, trimmedAttribute(n, "content").value_or(""));
  }

  // rel must be exactly "canonical" or "stylesheet", so a rel listing several tokens matches
  // neither. Every canonical is counted, but only the first one's non-empty href is stored.
  void readLink(const Node* n) {
    const char* rel = attribute(n, "rel");
    if (rel && std::strcmp(rel, "canonical") == 0) {
      if (*facts_.head.canonicalCount == 0) {
        auto href = trimmedAttribute(n, "href");
        if (href && !href->empty()) facts_.head.canonicalHref = std::move(href);
      }
      ++*facts_.head.canonicalCount;
    }
    if (rel && std::strcmp(rel, "stylesheet") == 0) {
      stylesheetLink_ = true;
      // A stylesheet link in the head without a media attribute counts as render-blocking.
      // stylesheetLink_ is set wherever such a link appears.
      if (headDepth_ > 0 && !hasAttribute(n, "media")) {
        ++renderBlockingCss_;
        if (const char* href = attribute(n, "href"))
          addSample(facts_.style.renderBlockingSamples, href);
      }
    }
    if (hasAttribute(n, "href") && linkCountsAsResource(rel)) mixedReference(n, "href", false);
  }

  // Returns true unless every rel token is canonical, alternate, prev, next or amphtml. A missing
  // rel gives true, "alternate prev" gives false, "icon" gives true, and a blank rel has no tokens
  // and gives true.
  static bool linkCountsAsResource(const char* rel) {
    if (!rel) return true;
    std::string_view rest = rel;
    bool any = false;
    while (!rest.empty()) {
      std::size_t start = rest.find_first_not_of(" \t\n\f\r");
      if (start == std::string_view::npos) break;
      rest = rest.substr(start);
      std::size_t end = rest.find_first_of(" \t\n\f\r");
      std::string token = asciiLower(rest.substr(0, end));
      any = true;
      if (token != "canonical" && token != "alternate" && token != "prev" && token != "next" &&
          token != "amphtml") {
        return true;
      }
      if (end == std::string_view::npos) break;
      rest = rest.substr(end);
    }
    return !any;
  }

  // Every script is counted. A script with an src attribute, even a blank one, goes through the
  // mixed-content check as a script, but only a non-blank src counts as external.
  void readScript(const Node* n, Frame& frame) {
    ++scriptTotal_;
    const char* type = attribute(n, "type");
    // Only the exact type application/ld+json is collected; its text is parsed for types at exit.
    if (type && std::strcmp(type, "application/ld+json") == 0) collect(frame);
    const char* src = attribute(n, "src");
    if (src) mixedReference(n, "src", true);
    if (!nonBlank(src)) return;
    ++scriptExternal_;
    addSample(facts_.scripts.externalSamples, src);
    std::string t = type ? trim(type) : std::string();
    // Render-blocking means external, in the head, without async or defer, and not of type module.
    if (headDepth_ > 0 && !hasAttribute(n, "async") && !hasAttribute(n, "defer") &&
        !equalsIgnoreAsciiCase(t, "module")) {
      ++scriptRenderBlocking_;
    }
    std::string ref = trim(src);
    std::string scheme = schemeOf(ref);
    // Only http, https or protocol-relative sources can be compared with the page's host. Relative
    // paths and other schemes are counted as external but never as cross-origin.
    bool comparable = scheme == "http" || scheme == "https" || ref.rfind("//", 0) == 0;
    if (!comparable) return;
    // Without the page's host key, cross-origin counts cannot be judged, so finish leaves
    // externalCrossOrigin and withIntegrity unset.
    if (!page_.hostKey) {
      crossOriginUnknown_ = true;
      return;
    }
    if (pageurl::hostKey(ref) != page_.hostKey) {
      ++crossOrigin_;
      if (nonBlank(attribute(n, "integrity"))) ++withIntegrity_;
    }
  }

  // A missing alt and a blank alt are counted separately. Dimensions need both width and height
  // non-blank. Samples are capped at kSampleLimit before any sample is built.
  void readImage(const Node* n) {
    ++imageTotal_;
    const char* alt = attribute(n, "alt");
    if (!alt) {
      ++withoutAlt_;
      if (facts_.images.withoutAltSamples.size() < kSampleLimit) {
        addSample(facts_.images.withoutAltSamples, elementSample(n));
      }
    } else if (isBlank(alt)) {
      ++withEmptyAlt_;
    }
    if (nonBlank(attribute(n, "width")) && nonBlank(attribute(n, "height"))) {
      ++withDimensions_;
    } else if (facts_.images.withoutDimensionsSamples.size() < kSampleLimit) {
      addSample(facts_.images.withoutDimensionsSamples, elementSample(n));
    }
    if (const char* loading = attribute(n, "loading")) {
      if (text::lower(trim(loading)) == "lazy") ++lazy_;
    }
    const char* srcset = attribute(n, "srcset");
    if (srcset) srcsetOrPicture_ = true;
    // Any srcset attribute, even a blank one, marks responsive images. The format comes from the
    // first srcset candidate when srcset is non-blank, otherwise from src.
    if (nonBlank(srcset)) {
      countFormat(imageFormat(srcset, true));
    } else if (const char* src = attribute(n, "src"); nonBlank(src)) {
      countFormat(imageFormat(src, false));
    }
    mixedReference(n, "src", false);
    mixedReference(n, "srcset", false, true);
    // Offers this img as the first image of each open button from the innermost outwards, stopping
    // at one that already has an image, the same outward spread as words in onText.
    for (std::size_t i = buttons_.size(); i-- > 0 && !buttons_[i].firstImage;) {
      buttons_[i].firstImage = n;
    }
  }

  // A source counts toward image formats only as a direct child of picture, reading srcset, then
  // src, then type. <source type="image/webp" srcset="a.jpg"> therefore counts as Legacy. The
  // mixed-content checks apply whatever the parent.
  void readSource(const Node* n) {
    const Node* parent = n->parent;
    bool inPicture = parent && isElement(parent) && isNamed(parent, "picture");
    if (inPicture) {
      if (const char* srcset = attribute(n, "srcset"); nonBlank(srcset)) {
        countFormat(imageFormat(srcset, true));
      } else if (const char* src = attribute(n, "src"); nonBlank(src)) {
        countFormat(imageFormat(src, false));
      } else if (const char* type = attribute(n, "type"); nonBlank(type)) {
        countFormat(imageFormat(type, false));
      }
    }
    if (pictureDepth_ > 0 && hasAttribute(n, "srcset")) srcsetOrPicture_ = true;
    mixedReference(n, "src", false);
    mixedReference(n, "srcset", false, true);
  }

  void countFormat(ImageFormat format) {
    if (format == ImageFormat::Modern) ++modernFormats_;
    if (format == ImageFormat::Legacy) ++legacyFormats_;
  }

  void mixedReference(const Node* n, const char* name, bool fromScript, bool isSrcset = false) {
    if (page_.isHttps != true) return;
    const char* value = attribute(n, name);
    if (!value) return;
    auto judge = [&](std::string_view ref) {
      std::string r = trim(ref);
      if (r.empty()) return;
      if (startsWithNoCase(r, "http://")) {
        ++insecure_;
        if (fromScript) ++insecureScripts_;
        addSample(facts_.mixed.insecureSamples, r);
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

  // A blank script adds nothing. Each script that collectTypes reports as failed counts one parse
  // error.
  void readJsonLd(const std::string& scriptText) {
    std::string trimmed = trim(scriptText);
    if (trimmed.empty()) return;
    if (!jsonld::collectTypes(trimmed, facts_.social.jsonLdTypes)) ++jsonLdErrors_;
  }

  enum class LinkKind { Internal, External, Fragment, Mailto, Tel, Javascript, Empty, Unknown };

  // Checked in order: empty, fragment, the mailto, tel and javascript schemes, other non-web
  // schemes (External), then a host comparison for http, https and //. A scheme-less path is
  // Internal without any host check.
  LinkKind classifyLink(const char* href, const std::string& ref) const {
    if (!href || ref.empty()) return LinkKind::Empty;
    if (ref[0] == '#') return LinkKind::Fragment;
    std::string scheme = schemeOf(ref);
    bool compare = ref.rfind("//", 0) == 0;
    if (!scheme.empty()) {
      if (scheme == "mailto") return LinkKind::Mailto;
      if (scheme == "tel") return LinkKind::Tel;
      if (scheme == "javascript") return LinkKind::Javascript;
      if (scheme != "http" && scheme != "https") return LinkKind::External;
      compare = true;
    }
    if (!compare) return LinkKind::Internal;
    // Unknown happens only when a host comparison is needed but the page has no host key.
    if (!page_.hostKey) return LinkKind::Unknown;
    return pageurl::hostKey(ref) == page_.hostKey ? LinkKind::Internal : LinkKind::External;
  }

  void readLink(const Node* n, const std::string& linkText) {
    ++linkTotal_;
    const char* href = attribute(n, "href");
    const std::string ref = href ? trim(href) : std::string();

    // Once any link turns out Unknown, kind counting stops for the rest of the walk and finish
    // discards all link facts. The skip-link and legal-link checks below continue regardless.
    if (!linksUnavailable_) {
      LinkFacts& links = facts_.links;
      switch (classifyLink(href, ref)) {
        case LinkKind::Internal:
          ++links.byKind.internal;
          addSample(links.internalSamples, ref);
          // A reference already resolved resolves to the same address again.
          if (links.internalHrefs.size() < kInternalHrefLimit && page_.present &&
              (resolvedRefs_.size() >= kResolvedRefMemory || resolvedRefs_.insert(ref).second)) {
            // Reached only under the kInternalHrefLimit cap and with a page URL present.
            // resolvedRefs_ skips raw refs already resolved, and once it holds kResolvedRefMemory
            // entries every ref is resolved again without being remembered. seenHrefs_ keeps
            // internalHrefs unique after resolution.
            if (auto resolved = pageurl::resolveWithoutFragment(ref, page_)) {
              if (seenHrefs_.insert(*resolved).second) links.internalHrefs.push_back(*resolved);
            }
          }
          break;
        case LinkKind::External:
          ++links.byKind.external;
          addSample(links.externalSamples, ref);
          break;
        case LinkKind::Fragment:
          ++links.byKind.fragment;
          break;
        case LinkKind::Mailto:
          ++links.byKind.mailto;
          break;
        case LinkKind::Tel:
          ++links.byKind.tel;
          break;
        case LinkKind::Javascript:
          ++links.byKind.javascript;
          break;
        case LinkKind::Empty:
          ++links.byKind.empty;
          break;
        case LinkKind::Unknown:
          linksUnavailable_ = true;
          break;
      }
      // Also skips the link that just turned out Unknown.
      if (!linksUnavailable_ && isNondescriptiveLinkText(linkText)) {
        ++nonDescriptive_;
        addSample(links.nonDescriptiveSamples, text::collapse(linkText));
      }
    }

    // The first fragment link whose aria-label, or else its text, reads as skip-link text becomes
    // the skip link. Its target is everything after '#', untrimmed, and may be empty.
    if (!skipLinkFound_ && href && href[0] == '#') {
      const char* label = attribute(n, "aria-label");
      std::string_view name =
          nonBlank(label) ? std::string_view(label) : std::string_view(linkText);
      if (text::isSkipLinkText(name)) {
        skipLinkFound_ = true;
        skipTarget_ = std::string(href + 1);
      }
    }

    readLegalLink(href ? std::string_view(href) : std::string_view(), linkText);
  }

  // Searches the href and the link text, joined by a space, for the keywords of each of four
  // categories. Both sides pass through normalizeArabic so that the Arabic spellings compare
  // alike. Matching is by plain substring, and a link matching several categories adds one sample.
  void readLegalLink(std::string_view href, const std::string& linkText) {
    // Built once, on first use, as a function-local static.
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
          break;
        }
      }
    }
    if (any) {
      std::string sample = trim(linkText);
      // The sample is the trimmed link text, or the raw href when the text is blank.
      addSample(facts_.compliance.legalLinkSamples, sample.empty() ? std::string(href) : sample);
    }
  }

  // --- After the walk ------------------------------------------------------------------------

  void finish() {
    // Runs once after the walk: it derives lengths and copies every counter into facts_.
    // judgeFields needs all labels read, and finishStyle needs the viewport meta from the head.
    HeadFacts& h = facts_.head;
    if (h.metaDescription) {
      h.metaDescriptionLength = static_cast<std::int64_t>(codePointCount(*h.metaDescription));
    }
    StructureFacts& s = facts_.structure;
    s.headingCounts.assign(headingCounts_.begin(), headingCounts_.end());
    s.iframeTotal = iframeTotal_;
    s.iframeWithTitle = iframeWithTitle_;
    s.tableCount = tableCount_;
    s.tableWithHeaderOrCaption = tableDescribed_;
    judgeFields();
    s.buttonCount = buttonCount_;
    s.buttonWithoutAccessibleName = buttonWithoutName_;

    ImageFacts& im = facts_.images;
    im.total = imageTotal_;
    im.withoutAlt = withoutAlt_;
    im.withEmptyAlt = withEmptyAlt_;
    im.withDimensions = withDimensions_;
    im.withLazyLoading = lazy_;
    im.modernFormatCount = modernFormats_;
    im.legacyFormatCount = legacyFormats_;

    facts_.social.jsonLdParseErrors = jsonLdErrors_;

    // Resets every link fact to its defaults, including the total counted during the walk.
    if (linksUnavailable_) {
      facts_.links = LinkFacts{};
    } else {
      facts_.links.total = linkTotal_;
      facts_.links.nonDescriptiveTextCount = nonDescriptive_;
    }

    ScriptFacts& sc = facts_.scripts;
    sc.total = scriptTotal_;
    sc.external = scriptExternal_;
    sc.renderBlocking = scriptRenderBlocking_;
    // Cross-origin counts stay unset if any comparable script met a page without a host key.
    if (!crossOriginUnknown_) {
      sc.externalCrossOrigin = crossOrigin_;
      sc.withIntegrity = withIntegrity_;
    }

    facts_.mixed.pageIsHttps = page_.isHttps;
    // pageIsHttps is copied as it is, possibly unknown. Mixed-content counts are filled only when
    // it is true.
    if (page_.isHttps == true) {
      facts_.mixed.insecureResourceCount = insecure_;
      facts_.mixed.insecureScriptCount = insecureScripts_;
      facts_.mixed.protocolRelativeCount = protocolRelative_;
    } else {
      facts_.mixed.insecureSamples.clear();
    }

    finishText();
    finishAccessibility();

    ComplianceFacts& c = facts_.compliance;
    // legalFound_ follows the row order of kKeywords: privacy, terms, cookie, contact.
    c.privacyPolicyFound = legalFound_[0];
    c.termsFound = legalFound_[1];
    c.cookiePolicyFound = legalFound_[2];
    // An address element anywhere in the page also counts as contact information.
    c.contactPageFound = legalFound_[3] || addressFound_;

    finishStyle();
  }

  // Exempt field types are left out of both counts. Unlabelled samples are capped at kSampleLimit.
  void judgeFields() {
    std::unordered_set<std::string_view> labelFor(labelFor_.begin(), labelFor_.end());
    std::int64_t counted = 0, labelled = 0;
    for (const Field& field : fields_) {
      if (isExemptFieldType(field.node)) continue;
      ++counted;
      if (labelledBy(field.node, field.insideLabel, labelFor)) {
        ++labelled;
      } else if (facts_.structure.unlabeledInputSamples.size() < kSampleLimit) {
        addSample(facts_.structure.unlabeledInputSamples, fieldSample(field.node));
      }
    }
    facts_.structure.inputCount = counted;
    facts_.structure.labeledInputCount = labelled;
  }

  void finishText() {
    TextFacts& t = facts_.text;
    if (!hasBody_) return;  // no body: every text fact stays null
    const text::TextStats stats = text::analyze(visible_);
    const text::WordCounts& words = stats.words;
    const text::SentenceStats& sentences = stats.sentences;
    t.wordCount = words.words;
    t.arabicWordCount = words.arabic;
    t.latinWordCount = words.latin;
    t.sentenceCount = sentences.count;
    // The average is rounded to two decimals: 47 words over 3 sentences gives floor(1566.67 + 0.5)
    // / 100 = 15.67. With no sentences it stays unset.
    if (sentences.count > 0) {
      double avg = static_cast<double>(words.words) / static_cast<double>(sentences.count);
      t.avgSentenceLengthWords = std::floor(avg * 100 + 0.5) / 100;
    }
    t.longestSentenceWords = sentences.longestWords;
    t.dominantLanguage = text::dominantLanguage(words);
    const std::string lowered = text::collapseLower(visible_);
    // Both searches run on the collapsed, lowered visible text, using the current year and the
    // indicator list from the options.
    t.copyrightYear = text::copyrightYearInLowered(lowered, options_.currentYear);
    t.soft404IndicatorsFound = text::soft404MatchesInLowered(lowered, options_.soft404Indicators);
    std::string excerpt = text::collapseCut(visible_, kExcerptLength);
    // An empty excerpt is left unset rather than stored as "".
    if (!excerpt.empty()) t.excerpt = std::move(excerpt);
  }

  void finishAccessibility() {
    AccessibilityFacts& a = facts_.a11y;
    a.hasMain = hasMain_;
    a.hasNav = hasNav_;
    a.hasBanner = hasBanner_;
    a.hasContentinfo = hasContentinfo_;
    a.clickHandlerWithoutRole = clickHandlerWithoutRole_;
    // Without a skip link the verdict is "landmark-only" if a main element or role=main exists,
    // else "missing". A found target is compared exactly with the raw ids, so "#content" needs
    // id="content"; an empty or unmatched target gives "broken-target".
    if (!skipLinkFound_) {
      a.skipLink = (hasMain_ || roleMain_) ? "landmark-only" : "missing";
    } else if (skipTarget_.empty()) {
      a.skipLink = "broken-target";
    } else {
      bool exists = std::find(ids_.begin(), ids_.end(), skipTarget_) != ids_.end();
      a.skipLink = exists ? "valid" : "broken-target";
    }
  }

  void finishStyle() {
    StyleFacts& st = facts_.style;
    // Only two values are set here: "none" when there is no style element and no stylesheet link,
    // otherwise "inline-only".
    st.coverage = (styleElements_ == 0 && !stylesheetLink_) ? "none" : "inline-only";
    st.renderBlocking = renderBlockingCss_;
    std::string joined;
    // The style texts are joined with newlines in document order, so the counts span every style
    // element.
    for (std::size_t i = 0; i < styleTexts_.size(); ++i) {
      if (i) joined.push_back('\n');
      joined += styleTexts_[i];
    }
    st.mediaQueryCount = style::countMediaQueries(joined);
    st.flexDeclarationCount = style::countDisplayDeclarations(joined, "flex");
    st.gridDeclarationCount = style::countDisplayDeclarations(joined, "grid");

    ResponsiveFacts r;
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
    r.hasSrcsetOrPicture = srcsetOrPicture_;
    r.viewportContent = facts_.head.viewportContent;
    r.hasViewportMeta = r.viewportContent.has_value();
    r.cssCoverage = st.coverage;
    // Responsive when any media or container query appears, when fluid units appear together with
    // flex or grid, or when srcset or picture was seen. The remaining cases fall to the coverage
    // check below.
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

  const PageFactsOptions& options_;
  const pageurl::PageUrl page_;
  DomFacts facts_;
  const Node* root_ = nullptr;

  // Context of the walk.
  int headDepth_ = 0, bodyDepth_ = 0, excludedDepth_ = 0, labelDepth_ = 0, sectioningDepth_ = 0,
      pictureDepth_ = 0, collectDepth_ = 0;
  bool hasBody_ = false;
  std::vector<std::string_view> texts_;  // text nodes while some element's text is collected
  // The body's visible text, with block boundaries as spaces; finishText analyses it.
  std::string visible_;
  std::vector<ButtonState> buttons_;
  // One entry per open table: whether a th or caption has been seen in it.
  std::vector<bool> tables_;

  // Head and social.
  bool titleSeen_ = false, descriptionSeen_ = false, robotsSeen_ = false, viewportSeen_ = false;
  std::unordered_set<std::string> seenOg_, seenTwitter_;
  std::int64_t jsonLdErrors_ = 0;

  // Structure.
  std::array<std::int64_t, 6> headingCounts_{};
  std::int64_t iframeTotal_ = 0, iframeWithTitle_ = 0, tableCount_ = 0, tableDescribed_ = 0;
  std::vector<Field> fields_;
  // Owns the trimmed for values that judgeFields views.
  std::vector<std::string> labelFor_;
  std::int64_t buttonCount_ = 0, buttonWithoutName_ = 0;

  // Images.
  std::int64_t imageTotal_ = 0, withoutAlt_ = 0, withEmptyAlt_ = 0, withDimensions_ = 0, lazy_ = 0,
               modernFormats_ = 0, legacyFormats_ = 0;
  bool srcsetOrPicture_ = false;

  // Links.
  std::int64_t linkTotal_ = 0, nonDescriptive_ = 0;
  bool linksUnavailable_ = false;
  std::unordered_set<std::string> seenHrefs_;
  std::unordered_set<std::string> resolvedRefs_;
  // Beyond this many remembered refs, internal refs are resolved without being remembered.
  static constexpr std::size_t kResolvedRefMemory = 4096;

  // Scripts and mixed content.
  std::int64_t scriptTotal_ = 0, scriptExternal_ = 0, scriptRenderBlocking_ = 0, crossOrigin_ = 0,
               withIntegrity_ = 0;
  bool crossOriginUnknown_ = false;
  std::int64_t insecure_ = 0, insecureScripts_ = 0, protocolRelative_ = 0;

  // Accessibility.
  std::unordered_set<std::string> seenRoles_;
  // Untrimmed views into the parsed document, read by finishAccessibility before run returns.
  std::vector<std::string_view> ids_;
  bool roleMain_ = false, hasMain_ = false, hasNav_ = false, hasBanner_ = false,
       hasContentinfo_ = false;
  std::int64_t clickHandlerWithoutRole_ = 0;
  bool skipLinkFound_ = false;
  std::string skipTarget_;

  // Compliance.
  std::array<bool, 4> legalFound_{};
  bool addressFound_ = false;

  // Style.
  int styleElements_ = 0;
  bool stylesheetLink_ = false;
  std::int64_t renderBlockingCss_ = 0;
  std::vector<std::string> styleTexts_;
};

// The reason given when the probe delivered no HTML text at all.
LocalizedText noHtmlReason() {
  return {"لم يصل نصّ HTML من السبر — فلا شيء يُحلَّل",
          "No HTML text reached the analyzer from the probe — there is nothing to parse"};
}

// Prefixes the parser's message in each language.
LocalizedText parseFailure(const LocalizedText& message) {
  return {"تعذّر تحليل المستند: " + message.ar, "The document could not be parsed: " + message.en};
}

// Returns the byte size of the text as UTF-8; invalid input is measured after sanitizeUtf8.
std::int64_t utf8Length(std::string_view html) {
  if (isValidUtf8(html)) return static_cast<std::int64_t>(html.size());
  return static_cast<std::int64_t>(sanitizeUtf8(html).size());
}

}  // namespace

using namespace pagefacts;

// Facts marked not ok with a reason and the truncation flag; every other fact keeps its default.
DomFacts emptyDomFacts(LocalizedText reason, bool truncated) {
  DomFacts facts;
  facts.ok = false;
  facts.parseError = std::move(reason);
  facts.truncated = truncated;
  return facts;
}

// Without HTML it returns the no-HTML reason. A failed parse returns the parser's reason along
// with the configured depth limit. Any std::exception during parsing or extraction becomes a parse
// failure, reading "internal error" when its message is empty. The truncated flag from the options
// is carried in every case.
DomFacts extractPageFacts(const std::optional<std::string>& html, const PageFactsOptions& options) {
  if (!html) return emptyDomFacts(noHtmlReason(), options.truncated);
  try {
    html::ParseLimits limits;
    html::ParseOutcome parsed = html::parse(*html, limits);
    if (!parsed.document) {
      DomFacts facts = emptyDomFacts(parseFailure(*parsed.failure), options.truncated);
      // The depth limit is recorded even when no document came back.
      facts.markupBounds.maxDepth = limits.bounds.maxDepth;
      return facts;
    }
    Extractor extractor(options, pageurl::readPageUrl(options.pageUrl));
    DomFacts facts = extractor.run(*parsed.document);
    facts.analyzedBytes = utf8Length(*html);
    facts.truncated = options.truncated;
    const html::BoundReport& bounds = parsed.document->bounds();
    // Combines the configured depth limit with the counts the parser reports for flattened
    // elements, dropped attributes, dropped formatting tags and split text runs.
    facts.markupBounds = {limits.bounds.maxDepth, bounds.flattenedElements,
                          bounds.droppedAttributes, bounds.droppedFormattingTags,
                          bounds.splitTextRuns};
    return facts;
  } catch (const std::exception& e) {
    std::string message = e.what();
    return emptyDomFacts(parseFailure({message.empty() ? "خطأ داخلي" : message,
                                       message.empty() ? "internal error" : message}),
                         options.truncated);
  }
}

// --- Helpers the rules use -------------------------------------------------------------------

const std::array<std::string_view, 16>& nondescriptiveLinkTexts() {
  // Entries are compared with collapsed, lowered link text, so they must be lowercase and
  // single-spaced; "Read  More" matches "read more".
  static constexpr std::array<std::string_view, 16> kTexts = {
      "اضغط هنا",    "انقر هنا",     "هنا",      "المزيد",
      "اقرأ المزيد", "قراءة المزيد", "التفاصيل", "المزيد من التفاصيل",
      "رابط",        "click here",   "here",     "read more",
      "more",        "details",      "link",     "this"};
  return kTexts;
}

// Only a whole-text match counts: "read more here" is descriptive, and empty text is never
// counted.
bool isNondescriptiveLinkText(std::string_view linkText) {
  std::string t = text::lower(text::collapse(linkText));
  if (t.empty()) return false;
  const auto& texts = nondescriptiveLinkTexts();
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// Judges one field outside the walk: exempt types return before anything else, ancestors are
// searched for a label, and the for ids are turned into a set.
LabelJudgement judgeLabel(const GumboInternalNode* field,
                          const std::vector<std::string_view>& labelForIds) {
  if (isExemptFieldType(field)) return LabelJudgement::Exempt;
  std::unordered_set<std::string_view> labelFor(labelForIds.begin(), labelForIds.end());
  return labelledBy(field, isInsideLabel(field), labelFor) ? LabelJudgement::Labelled
                                                           : LabelJudgement::Unlabelled;
}

// Rebuilds the walk's per-button state from the subtree. Unlike the walk, the element itself is
// never its own first image, and the first img found in document order is taken.
bool hasAccessibleName(const GumboInternalNode* button) {
  // The element's text and its first inner image, read from its subtree.
  bool textHasWord = false;
  const Node* firstImage = nullptr;
  std::vector<std::pair<const Node*, unsigned>> stack{{button, 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    // Reads element children, so the starting node must be an element or a template.
    const GumboVector& children = node->v.element.children;
    if (node->type == GUMBO_NODE_TEMPLATE || next >= children.length) {
      stack.pop_back();
      continue;
    }
    const Node* child = static_cast<const Node*>(children.data[next++]);
    if (isElement(child)) {
      if (!firstImage && tagOf(child) == GUMBO_TAG_IMG) firstImage = child;
      stack.push_back({child, 0});
    } else if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
               child->type == GUMBO_NODE_CDATA) {
      if (!textHasWord && text::containsWordCharacter(textOf(child))) textHasWord = true;
    }
  }
  return nameCompletes(button, textHasWord, firstImage);
}

std::vector<std::string> wordTokens(std::string_view t) {
  return text::wordTokens(t);
}

}  // namespace qaymora::engine
