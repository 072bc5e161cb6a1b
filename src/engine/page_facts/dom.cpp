/*
 * Helpers the collectors share for reading the gumbo tree: trimmed attributes, lowercase tag
 * names, URL schemes, srcset candidates, capped sample lists, and short markup samples.
 * MarkupSample writes an element's outer HTML depth first with an explicit stack, collapsing white
 * space and stopping as soon as its limit is reached, so its cost follows the limit rather than
 * the size of the subtree. addSample and markupSample are what the collectors call to record
 * evidence.
 */
#include "engine/page_facts/dom.hpp"

#include <cctype>

#include "engine/page_facts.hpp"

namespace qaymora::engine {

namespace pagefacts {

namespace {

// Counted in code points, not bytes, and the spaces that stand for collapsed white space count
// too.
constexpr std::size_t kMarkupSampleLength = 80;

// --- Outer HTML, collapsed and cut, for element samples -----------------------------------------

class MarkupSample {
 public:
  explicit MarkupSample(std::size_t limit) : limit_(limit) {}

  // Each step keeps a node and the index of its next child. The loop also ends once the sample is
  // full, so a cut sample never gets the closing tags of the elements still open. Void elements
  // are opened but never pushed, so they get no closing tag.
  std::string of(const Node* element) {
    struct Step {
      const Node* node;
      unsigned next;
    };
    std::vector<Step> stack;
    openTag(element);
    if (!isVoid(element)) stack.push_back({element, 0});
    while (!stack.empty() && !full()) {
      Step& step = stack.back();
      const GumboVector& children = step.node->v.element.children;
      if (step.next >= children.length) {
        closeTag(step.node);
        stack.pop_back();
        continue;
      }
      const Node* child = static_cast<const Node*>(children.data[step.next++]);
      switch (child->type) {
        case GUMBO_NODE_ELEMENT:
        // Template nodes are written and descended like ordinary elements.
        case GUMBO_NODE_TEMPLATE:
          openTag(child);
          if (!isVoid(child)) stack.push_back({child, 0});
          break;
        case GUMBO_NODE_COMMENT:
          put("<!--");
          put(textOf(child));
          put("-->");
          break;
        default:
          // Text under script, style and the other raw-text parents is written as it is, without
          // escaping.
          if (isRawTextParent(step.node)) {
            put(textOf(child));
          } else {
            putEscaped(textOf(child), false);
          }
      }
    }
    // The buffer is moved out, so each MarkupSample object serves a single call.
    return std::move(out_);
  }

 private:
  static bool isVoid(const Node* n) {
    switch (tagOf(n)) {
      case GUMBO_TAG_AREA:
      case GUMBO_TAG_BASE:
      case GUMBO_TAG_BASEFONT:
      case GUMBO_TAG_BGSOUND:
      case GUMBO_TAG_BR:
      case GUMBO_TAG_COL:
      case GUMBO_TAG_EMBED:
      case GUMBO_TAG_FRAME:
      case GUMBO_TAG_HR:
      case GUMBO_TAG_IMG:
      case GUMBO_TAG_INPUT:
      case GUMBO_TAG_KEYGEN:
      case GUMBO_TAG_LINK:
      case GUMBO_TAG_META:
      case GUMBO_TAG_PARAM:
      case GUMBO_TAG_SOURCE:
      case GUMBO_TAG_TRACK:
      case GUMBO_TAG_WBR:
        // Only HTML-namespace elements are void; an SVG element with one of these tags still gets
        // a closing tag.
        return n->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
      default:
        return false;
    }
  }
  static bool isRawTextParent(const Node* n) {
    switch (tagOf(n)) {
      case GUMBO_TAG_STYLE:
      case GUMBO_TAG_SCRIPT:
      case GUMBO_TAG_XMP:
      case GUMBO_TAG_IFRAME:
      case GUMBO_TAG_NOEMBED:
      case GUMBO_TAG_NOFRAMES:
      case GUMBO_TAG_PLAINTEXT:
        return true;
      default:
        return false;
    }
  }

  bool full() const { return count_ >= limit_; }

  // A run of white space becomes one pending space, written only before the next visible
  // character. Leading white space is dropped because pending_ stays false while out_ is empty,
  // and trailing white space is never written. For example, "a \n b" becomes "a b".
  void putCodePoint(char32_t c) {
    if (full()) return;
    if (isWhiteSpace(c)) {
      pending_ = !out_.empty();
      return;
    }
    if (pending_) {
      out_.push_back(' ');
      pending_ = false;
      // The inserted space counts toward the limit. If it fills the sample, the character after it
      // is dropped, so a sample can end in a space.
      if (++count_ >= limit_) return;
    }
    appendUtf8(out_, c);
    ++count_;
  }
  void put(std::string_view s) {
    for (std::size_t i = 0; i < s.size() && !full();)
      putCodePoint(nextCodePoint(s, i));
  }
  void putEscaped(std::string_view s, bool attributeMode) {
    for (std::size_t i = 0; i < s.size() && !full();) {
      char32_t c = nextCodePoint(s, i);
      // & and U+00A0 are escaped everywhere, a double quote only inside attribute values, and <
      // and > only in text. Entities count toward the limit and can be cut partway through.
      if (c == '&')
        put("&amp;");
      else if (c == 0xA0)
        put("&nbsp;");
      else if (attributeMode && c == '"')
        put("&quot;");
      else if (!attributeMode && c == '<')
        put("&lt;");
      else if (!attributeMode && c == '>')
        put("&gt;");
      else
        putCodePoint(c);
    }
  }
  void openTag(const Node* n) {
    put("<");
    put(lowerTagName(n));
    const GumboVector& attrs = n->v.element.attributes;
    for (unsigned i = 0; i < attrs.length && !full(); ++i) {
      const auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
      put(" ");
      put(a->name);
      put("=\"");
      putEscaped(a->value, true);
      put("\"");
    }
    put(">");
  }
  void closeTag(const Node* n) {
    put("</");
    put(lowerTagName(n));
    put(">");
  }

  std::size_t limit_;
  std::size_t count_ = 0;
  bool pending_ = false;
  std::string out_;
};

}  // namespace

// A missing attribute gives nullopt, while a present but blank one gives an empty string, so
// absent and empty stay apart.
std::optional<std::string> trimmedAttribute(const Node* n, const char* name) {
  const char* v = attribute(n, name);
  if (!v) return std::nullopt;
  return trim(v);
}

// Known tags use gumbo's normalized name. Unknown tags are read from the source text and
// lowercased, and SVG ones get the case that gumbo's SVG table gives them. An element with no
// original tag text gives an empty name.
std::string lowerTagName(const Node* n) {
  GumboTag t = tagOf(n);
  if (t != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(t);
  GumboStringPiece piece = n->v.element.original_tag;
  if (!piece.data || piece.length == 0) return {};
  // This narrows the piece from the whole source tag to the tag name alone.
  gumbo_tag_from_original_text(&piece);
  std::string name = asciiLower(std::string_view(piece.data, piece.length));
  if (n->v.element.tag_namespace == GUMBO_NAMESPACE_SVG) {
    GumboStringPiece lowered{name.c_str(), name.size()};
    if (const char* adjusted = gumbo_normalize_svg_tagname(&lowered)) return adjusted;
  }
  return name;
}

// Only unknown tags can match, so a name gumbo knows, such as "div", is never matched here.
bool isNamed(const Node* n, std::string_view name) {
  return tagOf(n) == GUMBO_TAG_UNKNOWN && equalsIgnoreAsciiCase(lowerTagName(n), name);
}

std::string schemeOf(std::string_view ref) {
  if (ref.empty() || !std::isalpha(static_cast<unsigned char>(ref[0]))) return {};
  for (std::size_t i = 1; i < ref.size(); ++i) {
    char c = ref[i];
    if (c == ':') return asciiLower(ref.substr(0, i));
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '.' && c != '-') return {};
  }
  return {};
}

// Each comma-separated part is trimmed and keeps only what comes before its first white space. For
// example, "a.png 1x, b.png 2x," gives {"a.png", "b.png"}, and the empty part after the trailing
// comma is skipped.
std::vector<std::string> srcsetCandidates(std::string_view srcset) {
  std::vector<std::string> out;
  while (true) {
    std::size_t comma = srcset.find(',');
    std::string part = trim(srcset.substr(0, comma));
    if (!part.empty()) out.push_back(part.substr(0, part.find_first_of(" \t\n\f\r")));
    if (comma == std::string_view::npos) break;
    srcset = srcset.substr(comma + 1);
  }
  return out;
}

std::string markupSample(const Node* element) {
  return MarkupSample(kMarkupSampleLength).of(element);
}

}  // namespace pagefacts

// Entries are trimmed, and blank ones are not added. A full list ignores further entries, so
// callers may call this without checking the size first.
void addSample(TextList& list, std::string_view text) {
  if (list.size() >= kSampleLimit) return;
  std::string entry = trim(text);
  if (!entry.empty()) list.push_back(std::move(entry));
}

}  // namespace qaymora::engine
