/*
 * Bounds the tree an HTML tree builder would make from a page, in one pass over the text and
 * without building the tree. Scanner models the open-element stack and the list of active
 * formatting elements, following the tree builder's rules far enough to know how deep the stack
 * grows. Where a limit would be passed, it edits a copy of the input. It closes the current
 * element before a start tag at the depth bound, drops formatting start tags past the cap, removes
 * attributes past the cap and cuts long text runs with empty comments. It also renames noscript to
 * noframes and reports the offsets. The copy starts only at the first edit; untouched input yields
 * no rewritten text, and every edit is counted in the report.
 */
#include "engine/html_bounds.hpp"

#include <gumbo.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace qaymora::engine::html {

namespace {

// Every token reader returns this when the input ends inside its token; run stops scanning at the
// first such result.
constexpr std::size_t npos = std::string_view::npos;

// The HTML whitespace set: space, tab, line feed, form feed and carriage return; vertical tab is
// not included.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// ASCII only: bytes of a UTF-8 sequence pass unchanged, so equalsNoCase compares non-ASCII names
// byte for byte.
char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

bool in(GumboTag t, std::initializer_list<GumboTag> set) {
  return std::find(set.begin(), set.end(), t) != set.end();
}

bool isHeading(GumboTag t) {
  return t >= GUMBO_TAG_H1 && t <= GUMBO_TAG_H6;
}

// The formatting elements that take part in reconstruction and adoption. a and nobr have their own
// start-tag cases in onStart, but their end tags go through adopt like the rest.
bool isFormatting(GumboTag t) {
  return in(t, {GUMBO_TAG_A, GUMBO_TAG_B, GUMBO_TAG_BIG, GUMBO_TAG_CODE, GUMBO_TAG_EM,
                GUMBO_TAG_FONT, GUMBO_TAG_I, GUMBO_TAG_NOBR, GUMBO_TAG_S, GUMBO_TAG_SMALL,
                GUMBO_TAG_STRIKE, GUMBO_TAG_STRONG, GUMBO_TAG_TT, GUMBO_TAG_U});
}

// Start tags that close an open <p> and open a block.
bool isParagraphClosingBlock(GumboTag t) {
  return in(t, {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE,  GUMBO_TAG_ASIDE,      GUMBO_TAG_BLOCKQUOTE,
                GUMBO_TAG_CENTER,  GUMBO_TAG_DETAILS,  GUMBO_TAG_DIR,        GUMBO_TAG_DIV,
                GUMBO_TAG_DL,      GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,
                GUMBO_TAG_FOOTER,  GUMBO_TAG_HEADER,   GUMBO_TAG_HGROUP,     GUMBO_TAG_MAIN,
                GUMBO_TAG_MENU,    GUMBO_TAG_NAV,      GUMBO_TAG_OL,         GUMBO_TAG_P,
                GUMBO_TAG_SECTION, GUMBO_TAG_SUMMARY,  GUMBO_TAG_UL,         GUMBO_TAG_PRE,
                GUMBO_TAG_LISTING});
}

// End tags closed only when the element is in scope.
bool isScopedEnd(GumboTag t) {
  return isParagraphClosingBlock(t) || in(t, {GUMBO_TAG_BUTTON, GUMBO_TAG_APPLET, GUMBO_TAG_MARQUEE,
                                              GUMBO_TAG_OBJECT, GUMBO_TAG_DD, GUMBO_TAG_DT});
}

bool isVoidInBody(GumboTag t) {
  return in(t, {GUMBO_TAG_AREA, GUMBO_TAG_BR, GUMBO_TAG_EMBED, GUMBO_TAG_IMG, GUMBO_TAG_IMAGE,
                GUMBO_TAG_KEYGEN, GUMBO_TAG_WBR, GUMBO_TAG_INPUT, GUMBO_TAG_PARAM, GUMBO_TAG_SOURCE,
                GUMBO_TAG_TRACK, GUMBO_TAG_BASE, GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND,
                GUMBO_TAG_LINK, GUMBO_TAG_META, GUMBO_TAG_COL, GUMBO_TAG_FRAME});
}

// Start tags that leave foreign (SVG/MathML) content.
bool isForeignBreakout(GumboTag t) {
  return isHeading(t) ||
         in(t, {GUMBO_TAG_B,     GUMBO_TAG_BIG,    GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BODY,
                GUMBO_TAG_BR,    GUMBO_TAG_CENTER, GUMBO_TAG_CODE,       GUMBO_TAG_DD,
                GUMBO_TAG_DIV,   GUMBO_TAG_DL,     GUMBO_TAG_DT,         GUMBO_TAG_EM,
                GUMBO_TAG_EMBED, GUMBO_TAG_HEAD,   GUMBO_TAG_HR,         GUMBO_TAG_I,
                GUMBO_TAG_IMG,   GUMBO_TAG_LI,     GUMBO_TAG_LISTING,    GUMBO_TAG_MENU,
                GUMBO_TAG_META,  GUMBO_TAG_NOBR,   GUMBO_TAG_OL,         GUMBO_TAG_P,
                GUMBO_TAG_PRE,   GUMBO_TAG_RUBY,   GUMBO_TAG_S,          GUMBO_TAG_SMALL,
                GUMBO_TAG_SPAN,  GUMBO_TAG_STRONG, GUMBO_TAG_STRIKE,     GUMBO_TAG_SUB,
                GUMBO_TAG_SUP,   GUMBO_TAG_TABLE,  GUMBO_TAG_TT,         GUMBO_TAG_U,
                GUMBO_TAG_UL,    GUMBO_TAG_VAR});
}

// Pushing one of these adds a marker to the formatting list, and popping it clears back to that
// marker. Formatting opened inside is therefore never reopened outside it, and the formatting cap
// is counted per marker.
bool isMarkerElement(GumboTag t) {
  return in(t, {GUMBO_TAG_APPLET, GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT, GUMBO_TAG_TEMPLATE,
                GUMBO_TAG_TD, GUMBO_TAG_TH, GUMBO_TAG_CAPTION});
}

// One entry of the modelled stack. name is reused verbatim when an end tag has to be written at
// the depth bound, and it is compared by foreign end tags.
struct Open {
  GumboTag tag;
  std::string_view name;  // as written (or the normalised name of an implied element)
  bool foreign;
  std::uint32_t formattingId;  // 0 when not a formatting element
};

// id links the entry to the stack element whose formattingId matches. onStack turns false when
// that element is popped, which makes the entry eligible for reconstruct.
struct Formatting {
  GumboTag tag;  // GUMBO_TAG_LAST for a marker
  std::uint32_t id;
  bool onStack;
};

bool isForeignScopeBoundary(const Open& o) {
  return in(o.tag,
            {GUMBO_TAG_MI, GUMBO_TAG_MO, GUMBO_TAG_MN, GUMBO_TAG_MS, GUMBO_TAG_MTEXT,
             GUMBO_TAG_ANNOTATION_XML, GUMBO_TAG_FOREIGNOBJECT, GUMBO_TAG_DESC, GUMBO_TAG_TITLE});
}

// The barrier used by adopt, listItemLoop and anyOtherEnd. A foreign element counts only when it
// is one of the integration points.
bool isSpecial(const Open& o) {
  if (o.foreign) return isForeignScopeBoundary(o);
  if (isParagraphClosingBlock(o.tag) || isHeading(o.tag) || isVoidInBody(o.tag)) return true;
  return in(o.tag,
            {GUMBO_TAG_APPLET,   GUMBO_TAG_BODY,     GUMBO_TAG_BUTTON,   GUMBO_TAG_CAPTION,
             GUMBO_TAG_COLGROUP, GUMBO_TAG_DD,       GUMBO_TAG_DT,       GUMBO_TAG_FORM,
             GUMBO_TAG_FRAMESET, GUMBO_TAG_HEAD,     GUMBO_TAG_HR,       GUMBO_TAG_HTML,
             GUMBO_TAG_IFRAME,   GUMBO_TAG_LI,       GUMBO_TAG_MARQUEE,  GUMBO_TAG_NOEMBED,
             GUMBO_TAG_NOFRAMES, GUMBO_TAG_NOSCRIPT, GUMBO_TAG_OBJECT,   GUMBO_TAG_PLAINTEXT,
             GUMBO_TAG_SCRIPT,   GUMBO_TAG_SELECT,   GUMBO_TAG_STYLE,    GUMBO_TAG_TABLE,
             GUMBO_TAG_TBODY,    GUMBO_TAG_TD,       GUMBO_TAG_TEMPLATE, GUMBO_TAG_TEXTAREA,
             GUMBO_TAG_TFOOT,    GUMBO_TAG_TH,       GUMBO_TAG_THEAD,    GUMBO_TAG_TITLE,
             GUMBO_TAG_TR,       GUMBO_TAG_XMP,      GUMBO_TAG_ISINDEX,  GUMBO_TAG_MENUITEM});
}

enum class Scope { Default, ListItem, Button, Table };

// Table scope stops only at html, table and template. The other scopes share the default set,
// adding ol/ul for list items and button for button scope. For example, with `<p><button>` open, a
// p searched in button scope stops at the button, so a block inside the button leaves the outer p
// open.
bool isScopeBoundary(const Open& o, Scope scope) {
  if (scope == Scope::Table) {
    return !o.foreign && in(o.tag, {GUMBO_TAG_HTML, GUMBO_TAG_TABLE, GUMBO_TAG_TEMPLATE});
  }
  if (o.foreign) return isForeignScopeBoundary(o);
  if (in(o.tag, {GUMBO_TAG_APPLET, GUMBO_TAG_CAPTION, GUMBO_TAG_HTML, GUMBO_TAG_TABLE, GUMBO_TAG_TD,
                 GUMBO_TAG_TH, GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT, GUMBO_TAG_TEMPLATE})) {
    return true;
  }
  if (scope == Scope::ListItem) return o.tag == GUMBO_TAG_OL || o.tag == GUMBO_TAG_UL;
  if (scope == Scope::Button) return o.tag == GUMBO_TAG_BUTTON;
  return false;
}

// What startTag does once the element is handled. Continue reads the next token, RawText skips to
// the matching end tag, Noscript renames both tags and skips, and Stop ends the scan.
enum class After { Continue, RawText, Noscript, Stop };

// Raw text in head and body alike, and as long as "noscript".
constexpr std::string_view kNoscriptStandIn = "noframes";

// Single use: each instance holds the state of one scan, and run should be called once.
class Scanner {
 public:
  // Limits are floored: depth at least 8 (so a configured 3 becomes 8), attributes and open
  // formatting elements at least 1, and text-run splits at least every 64 bytes. The depth counts
  // the two seeded entries.
  Scanner(std::string_view input, const BoundLimits& limits)
      : in_(input),
        maxDepth_(static_cast<std::size_t>(std::max(limits.maxDepth, 8))),
        maxAttributes_(static_cast<std::size_t>(std::max(limits.maxAttributes, 1))),
        maxFormatting_(static_cast<std::size_t>(std::max(limits.maxOpenFormatting, 1))),
        splitEvery_(std::max<std::size_t>(limits.textRunSplit, 64)) {
    // The tree builder always has <html> and <body> open under the page's own elements.
    stack_.push_back({GUMBO_TAG_HTML, "html", false, 0});
    stack_.push_back({GUMBO_TAG_BODY, "body", false, 0});
  }

  // Finds each '<' with memchr. pendingText records that text was seen since the last tag, so
  // formatting is reconstructed once, just before the next tag or declaration, as the tree builder
  // does before inserting text.
  BoundedMarkup run() {
    const std::size_t n = in_.size();
    std::size_t pos = 0;
    bool pendingText = false;
    while (pos < n) {
      const void* hit = std::memchr(in_.data() + pos, '<', n - pos);
      std::size_t lt =
          hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - in_.data()) : n;
      if (lt > pos) {
        pendingText = true;
        splitTextRun(pos, lt);
      }
      if (!hit) break;
      // A '<' as the last byte is plain text and ends the scan.
      if (lt + 1 >= n) break;
      char c = in_[lt + 1];
      std::size_t next;
      if (c == '!') {
        flushText(pendingText);
        next = skipDeclaration(lt);
      } else if (c == '?') {
        flushText(pendingText);
        next = skipPast('>', lt + 2);
      } else if (c == '/') {
        if (lt + 2 >= n) break;
        char d = in_[lt + 2];
        if (isAlpha(d)) {
          flushText(pendingText);
          next = endTag(lt);
        } else if (d == '>') {
          next = lt + 3;
        } else {
          // "</" followed by something other than a letter is read as a bogus comment running to
          // the next '>'.
          flushText(pendingText);
          next = skipPast('>', lt + 2);
        }
      } else if (isAlpha(c)) {
        flushText(pendingText);
        next = startTag(lt);
      } else {
        // Any other '<' is literal text, and scanning resumes right after it.
        pendingText = true;
        next = lt + 1;
      }
      // npos means the input ended inside a token; an edited copy still takes the remaining bytes
      // unchanged below.
      if (next == npos) break;
      pos = next;
    }
    BoundedMarkup result;
    // rewritten is filled only when some edit happened; otherwise the caller gets it as
    // default-constructed and uses the input as is.
    if (editing_) {
      copyUpTo(n);
      result.rewritten = std::move(out_);
    }
    result.report = report_;
    return result;
  }

 private:
  // --- Output: a copy is started only at the first change. ----------------------------------
  void copyUpTo(std::size_t pos) {
    if (!editing_) {
      editing_ = true;
      out_.reserve(in_.size() + in_.size() / 4 + 64);
    }
    out_.append(in_.substr(copied_, pos - copied_));
    copied_ = pos;
  }
  // Writes "</name>" at `at` without consuming any input.
  void insertEndTag(std::size_t at, std::string_view name) {
    copyUpTo(at);
    out_.append("</");
    out_.append(name);
    out_.push_back('>');
  }
  // Skips the input between from and to by moving copied_ past it without copying.
  void erase(std::size_t from, std::size_t to) {
    copyUpTo(from);
    copied_ = to;
  }

  // Cuts a long run of text with empty comments at safe places: never inside a character
  // reference or a UTF-8 sequence.
  void splitTextRun(std::size_t from, std::size_t to) {
    // Worked example with a step of 64 on a 200-byte run starting at 0: a cut is tried at 64 and
    // moved forward past unsafe bytes, say to 65. The next attempt is at 129 and then 193, giving
    // three comments; 257 lies past the run. A run with no safe place left after a try point gets
    // no further cuts.
    const std::size_t step = splitEvery_;
    std::size_t at = from + step;
    while (at < to) {
      std::size_t cut = at;
      while (cut < to && !safeCut(cut))
        ++cut;
      if (cut >= to) return;
      copyUpTo(cut);
      out_.append("<!---->");
      ++report_.splitTextRuns;
      at = cut + step;
    }
  }

  // Continuation bytes 0x80–0xBF are unsafe. Otherwise the code looks back at most 40 bytes: an
  // '&' met before any ';' or whitespace marks an open reference. In "a&amp;b", cuts before 'm',
  // 'p' and ';' find the '&'; the cut before 'b' sees ';' first and is safe.
  bool safeCut(std::size_t at) const {
    unsigned char c = static_cast<unsigned char>(in_[at]);
    if (c >= 0x80 && c < 0xC0) return false;  // inside a UTF-8 sequence
    // A character reference is at most a few dozen bytes of name characters after "&".
    std::size_t back = at > 40 ? at - 40 : 0;
    for (std::size_t i = at; i-- > back;) {
      char b = in_[i];
      if (b == '&') return false;
      if (b == ';' || isSpace(b)) return true;
    }
    return true;
  }

  // --- Tokens --------------------------------------------------------------------------------
  std::size_t skipPast(char c, std::size_t from) const {
    // Returns the position just after the next c, or npos if none is left.
    std::size_t at = in_.find(c, from);
    return at == npos ? npos : at + 1;
  }

  // "<!-->" and "<!--->" close at once. Otherwise a comment ends at "-->" or "--!>". The search
  // resumes one byte after each "--", so "---->" still ends at its '>'. CDATA counts only in
  // foreign content; elsewhere "<![CDATA[" and every other "<!" run to the next '>'.
  std::size_t skipDeclaration(std::size_t lt) {
    std::string_view rest = in_.substr(lt);
    if (rest.substr(0, 4) == "<!--") {
      std::size_t q = lt + 4;
      if (in_.substr(q, 1) == ">") return q + 1;
      if (in_.substr(q, 2) == "->") return q + 2;
      while (true) {
        std::size_t dashes = in_.find("--", q);
        if (dashes == npos) return npos;
        if (in_.substr(dashes + 2, 1) == ">") return dashes + 3;
        if (in_.substr(dashes + 2, 2) == "!>") return dashes + 4;
        q = dashes + 1;
      }
    }
    if (rest.substr(0, 9) == "<![CDATA[" && !htmlContext()) {
      std::size_t end = in_.find("]]>", lt + 9);
      return end == npos ? npos : end + 3;
    }
    return skipPast('>', lt + 2);
  }

  std::size_t tagNameEnd(std::size_t from) const {
    std::size_t q = from;
    while (q < in_.size() && !isSpace(in_[q]) && in_[q] != '/' && in_[q] != '>')
      ++q;
    return q;
  }

  // eraseFrom is the start of the first attribute past the cap and eraseTo the end of the last
  // one; startTag removes that span in one erase.
  struct Attributes {
    std::size_t count = 0;
    std::size_t eraseFrom = 0, eraseTo = 0;
    bool selfClosing = false;
    bool fontBreakout = false;  // color, face or size: a <font> that leaves foreign content
  };

  // Reads attributes up to and including '>'; npos when the input ends inside the tag (the
  // tokenizer drops such a tag).
  std::size_t readAttributes(std::size_t from, Attributes& attrs) const {
    // With a cap of 2, `<a x=1 y=2 z=3 w>` sets eraseFrom at z, and eraseTo after "3" and then
    // after w; erasing leaves "<a x=1 y=2 >". Repeated names are counted each time. A stray '/' is
    // skipped, and an unclosed quote ends the input inside the tag.
    const std::size_t n = in_.size();
    std::size_t q = from;
    while (true) {
      while (q < n && isSpace(in_[q]))
        ++q;
      if (q >= n) return npos;
      if (in_[q] == '>') return q + 1;
      if (in_[q] == '/') {
        if (q + 1 < n && in_[q + 1] == '>') {
          attrs.selfClosing = true;
          return q + 2;
        }
        ++q;
        continue;
      }
      std::size_t nameStart = q++;
      while (q < n && !isSpace(in_[q]) && in_[q] != '/' && in_[q] != '>' && in_[q] != '=')
        ++q;
      std::string_view name = in_.substr(nameStart, q - nameStart);
      std::size_t r = q;
      while (r < n && isSpace(in_[r]))
        ++r;
      if (r < n && in_[r] == '=') {
        ++r;
        while (r < n && isSpace(in_[r]))
          ++r;
        if (r >= n) return npos;
        if (in_[r] == '"' || in_[r] == '\'') {
          std::size_t close = in_.find(in_[r], r + 1);
          if (close == npos) return npos;
          q = close + 1;
        } else if (in_[r] != '>') {
          while (r < n && !isSpace(in_[r]) && in_[r] != '>')
            ++r;
          q = r;
        } else {
          q = r;
        }
      }
      ++attrs.count;
      if (attrs.count == maxAttributes_ + 1) attrs.eraseFrom = nameStart;
      if (attrs.count > maxAttributes_) attrs.eraseTo = q;
      if (equalsNoCase(name, "color") || equalsNoCase(name, "face") || equalsNoCase(name, "size")) {
        attrs.fontBreakout = true;
      }
    }
  }

  // The whole tag is read before anything else, so an unterminated tag changes neither the model
  // nor the output. Edits keep position order: the name is renamed first, then the surplus
  // attributes after it are erased. A dropped tag is erased whole, and its attributes are not
  // counted separately. deepestModelDepth includes the seeded html and body entries.
  std::size_t startTag(std::size_t lt) {
    std::size_t nameEnd = tagNameEnd(lt + 1);
    std::string_view name = in_.substr(lt + 1, nameEnd - lt - 1);
    Attributes attrs;
    std::size_t end = readAttributes(nameEnd, attrs);
    if (end == npos) return npos;
    GumboTag tag = gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size()));
    dropTag_ = false;
    After after = onStart(tag, name, attrs, lt);
    if (after == After::Noscript) {
      rename(lt + 1, kNoscriptStandIn);
      report_.noscriptOffsets.push_back(out_.size() - 1 - kNoscriptStandIn.size());
    }
    if (dropTag_) {
      erase(lt, end);
      ++report_.droppedFormattingTags;
    } else if (attrs.count > maxAttributes_) {
      erase(attrs.eraseFrom, attrs.eraseTo);
      report_.droppedAttributes += static_cast<std::int64_t>(attrs.count - maxAttributes_);
    }
    report_.deepestModelDepth =
        std::max(report_.deepestModelDepth, static_cast<int>(stack_.size()));
    if (after == After::Stop) return npos;
    if (after == After::Noscript) {
      // The matching end tag is renamed too so the pair still matches. With no end tag, the scan
      // ends and only the start tag is renamed.
      std::size_t close = skipRawText(name, end);
      if (close != npos) rename(close + 2, kNoscriptStandIn);
      return close;
    }
    if (after == After::RawText) return skipRawText(name, end);
    return end;
  }

  // Writes `name` over the tag name at `at`, of the same length.
  void rename(std::size_t at, std::string_view name) {
    copyUpTo(at);
    out_.append(name);
    copied_ = at + name.size();
  }

  // The element's text runs to its matching end tag; the end tag itself is then read normally.
  std::size_t skipRawText(std::string_view name, std::size_t from) const {
    // Stops at the first "</name" whose name, compared case-insensitively, is followed by
    // whitespace, '/', '>' or the end of input. "</scripts" does not end a script because 's'
    // follows the name.
    std::size_t q = from;
    while (true) {
      std::size_t at = in_.find("</", q);
      if (at == npos) return npos;
      std::size_t after = at + 2 + name.size();
      if (after <= in_.size() && equalsNoCase(in_.substr(at + 2, name.size()), name) &&
          (after == in_.size() || isSpace(in_[after]) || in_[after] == '/' || in_[after] == '>')) {
        return at;
      }
      q = at + 2;
    }
  }

  // Attributes on an end tag are read only to find its '>'; they are neither counted nor erased.
  std::size_t endTag(std::size_t lt) {
    std::size_t nameEnd = tagNameEnd(lt + 2);
    std::string_view name = in_.substr(lt + 2, nameEnd - lt - 2);
    Attributes ignored;
    std::size_t end = readAttributes(nameEnd, ignored);
    if (end == npos) return npos;
    onEnd(gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size())), name);
    return end;
  }

  // Reconstruction before text happens only in HTML content outside a select, matching where the
  // tree builder does it.
  void flushText(bool& pending) {
    if (!pending) return;
    pending = false;
    if (htmlContext() && !inSelect()) reconstruct();
  }

  // --- The open-element stack ----------------------------------------------------------------
  const Open& top() const { return stack_.back(); }

  // True when the current node takes start tags by the HTML rules.
  bool htmlContext() const {
    // A foreign element still takes HTML start tags when it is a MathML text point or an SVG
    // foreignObject, desc or title.
    const Open& t = top();
    if (!t.foreign) return true;
    return in(t.tag,
              {GUMBO_TAG_FOREIGNOBJECT, GUMBO_TAG_DESC, GUMBO_TAG_TITLE, GUMBO_TAG_ANNOTATION_XML,
               GUMBO_TAG_MI, GUMBO_TAG_MO, GUMBO_TAG_MN, GUMBO_TAG_MS, GUMBO_TAG_MTEXT});
  }

  // Returns the stack index, or -1 when a boundary of the scope comes first. Foreign entries never
  // match, even when their name maps to the same tag.
  int inScope(GumboTag tag, Scope scope) const {
    for (int i = static_cast<int>(stack_.size()) - 1; i >= 0; --i) {
      const Open& o = stack_[static_cast<std::size_t>(i)];
      if (!o.foreign && o.tag == tag) return i;
      if (isScopeBoundary(o, scope)) return -1;
    }
    return -1;
  }

  bool reachableInScope(std::size_t index) const {
    for (std::size_t i = stack_.size() - 1; i > index; --i) {
      if (isScopeBoundary(stack_[i], Scope::Default)) return false;
    }
    return true;
  }

  // html and body are never popped. A popped formatting element is marked off-stack rather than
  // removed, so reconstruct can reopen it. A popped marker element clears the formatting list back
  // to its marker.
  void popTop() {
    if (stack_.size() <= 2) return;  // <html> and <body> stay
    Open o = stack_.back();
    stack_.pop_back();
    if (o.formattingId) {
      for (auto& f : formatting_) {
        if (f.id == o.formattingId) f.onStack = false;
      }
    }
    if (!o.foreign && isMarkerElement(o.tag)) clearToLastMarker();
  }

  // Leaves exactly `index` entries, removing the element at index and everything above it; the
  // target is raised to 2, so html and body stay.
  void popTo(int index) {
    if (index < 2) index = 2;
    while (static_cast<int>(stack_.size()) > index)
      popTop();
  }

  // Pushes without the depth check of pushElement. It is used for elements the tree builder
  // implies or reopens rather than ones written in the input.
  void pushRaw(GumboTag tag, std::string_view name, bool foreign, std::uint32_t formattingId = 0) {
    stack_.push_back({tag, name, foreign, formattingId});
    if (!foreign && isMarkerElement(tag)) formatting_.push_back({GUMBO_TAG_LAST, 0, false});
  }

  // Opens the start tag's own element. At the depth bound the current element is closed first
  // (an end tag is written before the start tag), so the new one becomes its sibling.
  void pushElement(GumboTag tag, std::string_view name, bool foreign, std::size_t at,
                   std::uint32_t formattingId = 0) {
    // At a bound of 8 with eight entries open, a start tag gets "</top>" written before it and the
    // top is popped, so the depth stays 8. A popped formatting element also loses its active
    // entry, so reconstruct does not reopen it.
    if (stack_.size() >= maxDepth_) {
      const Open current = top();
      insertEndTag(at, current.name);
      ++report_.flattenedElements;
      if (current.formattingId) {
        popTop();
        removeFormatting(current.formattingId);
      } else {
        popTop();
      }
    }
    pushRaw(tag, name, foreign, formattingId);
  }

  // --- Active formatting elements ------------------------------------------------------------
  void clearToLastMarker() {
    // Removes entries from the end up to and including the last marker; it empties the list when
    // there is no marker.
    while (!formatting_.empty()) {
      bool marker = formatting_.back().tag == GUMBO_TAG_LAST;
      formatting_.pop_back();
      if (marker) break;
    }
  }

  void removeFormatting(std::uint32_t id) {
    for (std::size_t i = formatting_.size(); i-- > 0;) {
      if (formatting_[i].id == id && formatting_[i].tag != GUMBO_TAG_LAST) {
        formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
  }

  // Counts the active formatting entries above the last marker. With a cap of 3, the fourth of
  // `<b><i><u><s>` is dropped.
  std::size_t formattingSinceMarker() const {
    std::size_t count = 0;
    for (std::size_t i = formatting_.size(); i-- > 0;) {
      if (formatting_[i].tag == GUMBO_TAG_LAST) break;
      ++count;
    }
    return count;
  }

  // Reopens formatting elements that were closed implicitly, as the tree builder does before
  // text and most start tags.
  void reconstruct() {
    // Finds the earliest entry after the last marker or on-stack element and reopens it and every
    // later entry, in order, under normalised names. With b on the stack and i, u off it, i then u
    // are pushed. Nothing is written, since the real parser reopens them itself.
    if (formatting_.empty()) return;
    const Formatting& last = formatting_.back();
    if (last.tag == GUMBO_TAG_LAST || last.onStack) return;
    std::size_t i = formatting_.size() - 1;
    while (i > 0) {
      const Formatting& e = formatting_[i - 1];
      if (e.tag == GUMBO_TAG_LAST || e.onStack) break;
      --i;
    }
    for (; i < formatting_.size(); ++i) {
      formatting_[i].onStack = true;
      pushRaw(formatting_[i].tag, gumbo_normalized_tagname(formatting_[i].tag), false,
              formatting_[i].id);
    }
  }

  void pushFormatting(GumboTag tag, std::string_view name, std::size_t at) {
    // Ids start at 1, because 0 in Open marks an element that is not a formatting element.
    std::uint32_t id = ++lastFormattingId_;
    pushElement(tag, name, false, at, id);
    formatting_.push_back({tag, id, true});
  }

  // The adoption agency, as far as the depth goes: with no special element above the formatting
  // element everything up to it closes; otherwise the block above stays open and a copy of the
  // formatting element takes its place on top, so the depth does not change.
  // Returns false when no such formatting element is active.
  bool adopt(GumboTag tag) {
    // The search stops at the last marker. An entry whose element is no longer on the stack is
    // simply removed. When the element is out of scope or a special element lies above it, nothing
    // changes, yet true is still returned so onEnd does not treat the tag as an ordinary end tag.
    int entry = -1;
    for (int j = static_cast<int>(formatting_.size()) - 1; j >= 0; --j) {
      if (formatting_[static_cast<std::size_t>(j)].tag == GUMBO_TAG_LAST) break;
      if (formatting_[static_cast<std::size_t>(j)].tag == tag) {
        entry = j;
        break;
      }
    }
    if (entry < 0) return false;
    Formatting f = formatting_[static_cast<std::size_t>(entry)];
    int index = -1;
    if (f.onStack) {
      for (int i = static_cast<int>(stack_.size()) - 1; i >= 2; --i) {
        if (stack_[static_cast<std::size_t>(i)].formattingId == f.id) {
          index = i;
          break;
        }
      }
    }
    if (index < 0) {
      removeFormatting(f.id);
      return true;
    }
    if (!reachableInScope(static_cast<std::size_t>(index))) return true;
    for (std::size_t i = static_cast<std::size_t>(index) + 1; i < stack_.size(); ++i) {
      if (isSpecial(stack_[i])) return true;
    }
    popTo(index);
    removeFormatting(f.id);
    return true;
  }

  // --- Tree-builder rules, as far as the stack depth goes -------------------------------------
  void closeParagraph() {
    // Button scope: a p outside the nearest button is left open.
    int p = inScope(GUMBO_TAG_P, Scope::Button);
    if (p >= 0) popTo(p);
  }

  // True only when the nearest element that is not option or optgroup is a select in HTML content.
  bool inSelect() const {
    for (std::size_t i = stack_.size(); i-- > 0;) {
      const Open& o = stack_[i];
      if (o.foreign) return false;
      if (o.tag == GUMBO_TAG_SELECT) return true;
      if (o.tag != GUMBO_TAG_OPTION && o.tag != GUMBO_TAG_OPTGROUP) return false;
    }
    return false;
  }

  // Searches from the top down to floor, skipping foreign entries; returns the index or -1.
  int nearest(std::initializer_list<GumboTag> tags, std::size_t floor = 0) const {
    for (std::size_t i = stack_.size(); i-- > floor;) {
      if (!stack_[i].foreign && in(stack_[i].tag, tags)) return static_cast<int>(i);
    }
    return -1;
  }

  void popToSelect() {
    int select = nearest({GUMBO_TAG_SELECT});
    if (select >= 2) popTo(select);
  }

  void listItemLoop(std::initializer_list<GumboTag> items) {
    // `<li><div><li>` closes the first li together with the div. In `<li><ul><li>` the ul, being
    // special, stops the search, so the lists nest.
    for (std::size_t i = stack_.size(); i-- > 2;) {
      const Open& o = stack_[i];
      if (!o.foreign && in(o.tag, items)) {
        popTo(static_cast<int>(i));
        return;
      }
      if (isSpecial(o) && !in(o.tag, {GUMBO_TAG_ADDRESS, GUMBO_TAG_DIV, GUMBO_TAG_P})) return;
    }
  }

  void tableStart(GumboTag tag, std::string_view name, std::size_t at) {
    // Ignored unless the nearest table-context element is a table. For `<table><td>` with no row,
    // section pops to just above the table and pushes an implied tbody, then a tr is implied, and
    // the td goes on top.
    int table = nearest({GUMBO_TAG_TABLE, GUMBO_TAG_TEMPLATE, GUMBO_TAG_HTML});
    if (table < 0 || stack_[static_cast<std::size_t>(table)].tag != GUMBO_TAG_TABLE) return;
    const std::size_t floor = static_cast<std::size_t>(table) + 1;
    auto section = [&] {
      int body = nearest({GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT}, floor);
      if (body >= 0) {
        popTo(body + 1);
      } else {
        popTo(static_cast<int>(floor));
        pushRaw(GUMBO_TAG_TBODY, "tbody", false);
      }
    };
    switch (tag) {
      case GUMBO_TAG_TR:
        section();
        break;
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH: {
        int row = nearest({GUMBO_TAG_TR}, floor);
        if (row >= 0) {
          popTo(row + 1);
        } else {
          section();
          pushRaw(GUMBO_TAG_TR, "tr", false);
        }
        break;
      }
      default:  // caption, colgroup, tbody, thead, tfoot
        popTo(static_cast<int>(floor));
        break;
    }
    pushElement(tag, name, false, at);
  }

  // A select inside a table gives way to table structure, start or end.
  bool selectInTable() const {
    // Looks below the select for a table before any template or html.
    int select = nearest({GUMBO_TAG_SELECT});
    for (int i = select - 1; i >= 0; --i) {
      GumboTag t = stack_[static_cast<std::size_t>(i)].tag;
      if (t == GUMBO_TAG_TABLE) return true;
      if (t == GUMBO_TAG_TEMPLATE || t == GUMBO_TAG_HTML) return false;
    }
    return false;
  }

  static bool isTableStructure(GumboTag t) {
    return in(t, {GUMBO_TAG_CAPTION, GUMBO_TAG_TABLE, GUMBO_TAG_TBODY, GUMBO_TAG_TFOOT,
                  GUMBO_TAG_THEAD, GUMBO_TAG_TR, GUMBO_TAG_TD, GUMBO_TAG_TH});
  }

  After startInSelect(GumboTag tag, std::string_view name, const Attributes& attrs,
                      std::size_t at) {
    // Table structure inside a select in a table closes the select and is handled again as if the
    // select had not been there.
    if (isTableStructure(tag) && selectInTable()) {
      popToSelect();
      return onStart(tag, name, attrs, at);
    }
    switch (tag) {
      case GUMBO_TAG_OPTION:
        if (top().tag == GUMBO_TAG_OPTION) popTop();
        pushElement(tag, name, false, at);
        return After::Continue;
      case GUMBO_TAG_OPTGROUP:
      case GUMBO_TAG_HR:
        if (top().tag == GUMBO_TAG_OPTION) popTop();
        if (top().tag == GUMBO_TAG_OPTGROUP) popTop();
        if (tag == GUMBO_TAG_OPTGROUP) pushElement(tag, name, false, at);
        return After::Continue;
      case GUMBO_TAG_SELECT:
        popToSelect();
        return After::Continue;
      case GUMBO_TAG_INPUT:
      case GUMBO_TAG_KEYGEN:
      case GUMBO_TAG_TEXTAREA:
        popToSelect();
        return onStart(tag, name, attrs, at);
      case GUMBO_TAG_SCRIPT:
        return After::RawText;
      case GUMBO_TAG_TEMPLATE:
        pushElement(tag, name, false, at);
        return After::Continue;
      default:
        return After::Continue;  // ignored inside a select
    }
  }

  After onStart(GumboTag tag, std::string_view name, const Attributes& attrs, std::size_t at) {
    // Outside HTML context, anything but a breakout opens a foreign element unless self-closed; a
    // breakout first pops every foreign element. Then a select takes over, and an open colgroup
    // closes for anything but col.
    if (!htmlContext()) {
      bool breakout = isForeignBreakout(tag) || (tag == GUMBO_TAG_FONT && attrs.fontBreakout);
      if (!breakout) {
        if (!attrs.selfClosing) pushElement(tag, name, true, at);
        return After::Continue;
      }
      while (stack_.size() > 2 && !htmlContext())
        popTop();
    }
    if (inSelect()) return startInSelect(tag, name, attrs, at);
    if (top().tag == GUMBO_TAG_COLGROUP && tag != GUMBO_TAG_COL) popTop();

    if (isHeading(tag)) {
      closeParagraph();
      if (isHeading(top().tag) && !top().foreign) popTop();
      pushElement(tag, name, false, at);
      return After::Continue;
    }
    if (isParagraphClosingBlock(tag)) {
      closeParagraph();
      pushElement(tag, name, false, at);
      return After::Continue;
    }
    // a and nobr are handled in their own cases below and are not held to the cap.
    if (isFormatting(tag) && tag != GUMBO_TAG_A && tag != GUMBO_TAG_NOBR) {
      if (formattingSinceMarker() >= maxFormatting_) {
        dropTag_ = true;
        return After::Continue;
      }
      reconstruct();
      pushFormatting(tag, name, at);
      return After::Continue;
    }
    if (isVoidInBody(tag)) {
      // Void elements open nothing; the inline ones reconstruct first, as the tree builder inserts
      // them among text.
      if (in(tag, {GUMBO_TAG_AREA, GUMBO_TAG_BR, GUMBO_TAG_EMBED, GUMBO_TAG_IMG, GUMBO_TAG_IMAGE,
                   GUMBO_TAG_KEYGEN, GUMBO_TAG_WBR, GUMBO_TAG_INPUT})) {
        reconstruct();
      }
      return After::Continue;
    }

    switch (tag) {
      case GUMBO_TAG_HTML:
      case GUMBO_TAG_HEAD:
      case GUMBO_TAG_BODY:
        return After::Continue;
      // A self-closed svg or math opens nothing.
      case GUMBO_TAG_SVG:
      case GUMBO_TAG_MATH:
        reconstruct();
        if (!attrs.selfClosing) pushElement(tag, name, true, at);
        return After::Continue;
      case GUMBO_TAG_HR:
      case GUMBO_TAG_ISINDEX:
        closeParagraph();
        return After::Continue;
      case GUMBO_TAG_TITLE:
      case GUMBO_TAG_TEXTAREA:
      case GUMBO_TAG_STYLE:
      case GUMBO_TAG_SCRIPT:
      case GUMBO_TAG_NOEMBED:
      case GUMBO_TAG_NOFRAMES:
      case GUMBO_TAG_IFRAME:
        return After::RawText;
      case GUMBO_TAG_NOSCRIPT:
        return After::Noscript;
      case GUMBO_TAG_XMP:
        closeParagraph();
        reconstruct();
        return After::RawText;
      case GUMBO_TAG_PLAINTEXT:
        // Nothing after plaintext is markup, so the scan ends with the input copied as is.
        return After::Stop;  // everything after it is text
      case GUMBO_TAG_FORM:
        // formOpen_ stays set until a form end tag; a second form start while it is set, outside
        // any template, is ignored.
        if (formOpen_ && nearest({GUMBO_TAG_TEMPLATE}) < 0) return After::Continue;
        closeParagraph();
        pushElement(tag, name, false, at);
        formOpen_ = true;
        return After::Continue;
      case GUMBO_TAG_LI:
        listItemLoop({GUMBO_TAG_LI});
        closeParagraph();
        pushElement(tag, name, false, at);
        return After::Continue;
      case GUMBO_TAG_DD:
      case GUMBO_TAG_DT:
        listItemLoop({GUMBO_TAG_DD, GUMBO_TAG_DT});
        closeParagraph();
        pushElement(tag, name, false, at);
        return After::Continue;
      case GUMBO_TAG_BUTTON: {
        int open = inScope(GUMBO_TAG_BUTTON, Scope::Default);
        if (open >= 0) popTo(open);
        reconstruct();
        pushElement(tag, name, false, at);
        return After::Continue;
      }
      case GUMBO_TAG_A:
        adopt(GUMBO_TAG_A);
        reconstruct();
        pushFormatting(tag, name, at);
        return After::Continue;
      case GUMBO_TAG_NOBR:
        reconstruct();
        if (inScope(GUMBO_TAG_NOBR, Scope::Default) >= 0) {
          adopt(GUMBO_TAG_NOBR);
          reconstruct();
        }
        pushFormatting(tag, name, at);
        return After::Continue;
      case GUMBO_TAG_TABLE: {
        int context = nearest({GUMBO_TAG_TABLE, GUMBO_TAG_TD, GUMBO_TAG_TH, GUMBO_TAG_CAPTION,
                               GUMBO_TAG_TEMPLATE, GUMBO_TAG_HTML});
        if (context >= 0 && stack_[static_cast<std::size_t>(context)].tag == GUMBO_TAG_TABLE) {
          popTo(context);
        } else {
          closeParagraph();
        }
        pushElement(tag, name, false, at);
        return After::Continue;
      }
      case GUMBO_TAG_CAPTION:
      case GUMBO_TAG_COLGROUP:
      case GUMBO_TAG_TBODY:
      case GUMBO_TAG_THEAD:
      case GUMBO_TAG_TFOOT:
      case GUMBO_TAG_TR:
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
        tableStart(tag, name, at);
        return After::Continue;
      case GUMBO_TAG_OPTION:
      case GUMBO_TAG_OPTGROUP:
        if (top().tag == GUMBO_TAG_OPTION) popTop();
        reconstruct();
        pushElement(tag, name, false, at);
        return After::Continue;
      case GUMBO_TAG_RB:
      case GUMBO_TAG_RTC:
      case GUMBO_TAG_RP:
      case GUMBO_TAG_RT:
        // Inside a ruby, everything above it is closed, except that rp and rt keep an open rtc.
        if (inScope(GUMBO_TAG_RUBY, Scope::Default) >= 0) {
          bool keepRtc = tag == GUMBO_TAG_RP || tag == GUMBO_TAG_RT;
          while (stack_.size() > 2 && top().tag != GUMBO_TAG_RUBY &&
                 !(keepRtc && top().tag == GUMBO_TAG_RTC)) {
            popTop();
          }
        }
        pushElement(tag, name, false, at);
        return After::Continue;
      case GUMBO_TAG_TEMPLATE:
        pushElement(tag, name, false, at);
        return After::Continue;
      default:
        reconstruct();
        pushElement(tag, name, false, at);
        return After::Continue;
    }
  }

  void anyOtherEnd(GumboTag tag) {
    // Closes the nearest matching element unless a special element comes first, in which case the
    // tag is ignored.
    for (std::size_t i = stack_.size(); i-- > 2;) {
      const Open& o = stack_[i];
      if (!o.foreign && o.tag == tag) {
        popTo(static_cast<int>(i));
        return;
      }
      if (isSpecial(o)) return;
    }
  }

  void onEnd(GumboTag tag, std::string_view name) {
    // Within the run of foreign entries on top, an end tag closes the nearest element whose
    // written name matches case-insensitively, with everything above it.
    if (top().foreign) {
      for (std::size_t i = stack_.size(); i-- > 2 && stack_[i].foreign;) {
        if (equalsNoCase(stack_[i].name, name)) {
          popTo(static_cast<int>(i));
          return;
        }
      }
    }
    if (inSelect()) {
      if (isTableStructure(tag) && selectInTable()) {
        if (inScope(tag, Scope::Table) >= 0) {
          popToSelect();
          onEnd(tag, name);
        }
        return;
      }
      if (tag == GUMBO_TAG_TEMPLATE) {
        int open = nearest({GUMBO_TAG_TEMPLATE});
        if (open >= 0) popTo(open);
      } else if (tag == GUMBO_TAG_SELECT) {
        popToSelect();
      } else if (tag == GUMBO_TAG_OPTION && top().tag == GUMBO_TAG_OPTION) {
        popTop();
      } else if (tag == GUMBO_TAG_OPTGROUP) {
        if (top().tag == GUMBO_TAG_OPTION && stack_[stack_.size() - 2].tag == GUMBO_TAG_OPTGROUP) {
          popTop();
        }
        if (top().tag == GUMBO_TAG_OPTGROUP) popTop();
      }
      return;
    }
    if (isHeading(tag)) {
      for (std::size_t i = stack_.size(); i-- > 2;) {
        const Open& o = stack_[i];
        if (!o.foreign && isHeading(o.tag)) {
          popTo(static_cast<int>(i));
          return;
        }
        if (isScopeBoundary(o, Scope::Default)) return;
      }
      return;
    }
    if (isFormatting(tag)) {
      if (!adopt(tag)) anyOtherEnd(tag);
      return;
    }
    if (isScopedEnd(tag) && tag != GUMBO_TAG_P) {
      int open = inScope(tag, Scope::Default);
      if (open >= 0) popTo(open);
      return;
    }
    switch (tag) {
      case GUMBO_TAG_HTML:
      case GUMBO_TAG_HEAD:
      case GUMBO_TAG_BODY:
        return;
      case GUMBO_TAG_BR:
        reconstruct();
        return;
      case GUMBO_TAG_P: {
        int open = inScope(GUMBO_TAG_P, Scope::Button);
        if (open >= 0) popTo(open);
        return;
      }
      case GUMBO_TAG_LI: {
        int open = inScope(GUMBO_TAG_LI, Scope::ListItem);
        if (open >= 0) popTo(open);
        return;
      }
      case GUMBO_TAG_FORM: {
        formOpen_ = false;
        int open = inScope(GUMBO_TAG_FORM, Scope::Default);
        // Removes only the form's entry and leaves the elements above it open.
        if (open >= 2) stack_.erase(stack_.begin() + open);
        return;
      }
      case GUMBO_TAG_TEMPLATE: {
        int open = nearest({GUMBO_TAG_TEMPLATE});
        if (open >= 0) popTo(open);
        return;
      }
      case GUMBO_TAG_TABLE:
      case GUMBO_TAG_TBODY:
      case GUMBO_TAG_THEAD:
      case GUMBO_TAG_TFOOT:
      case GUMBO_TAG_TR:
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
      case GUMBO_TAG_CAPTION: {
        int open = inScope(tag, Scope::Table);
        if (open >= 0) popTo(open);
        return;
      }
      case GUMBO_TAG_COLGROUP:
        if (top().tag == GUMBO_TAG_COLGROUP) popTop();
        return;
      default:
        anyOtherEnd(tag);
        return;
    }
  }

  // A view of the caller's text, which must stay alive while run works; Open names point into it
  // as well.
  std::string_view in_;
  std::size_t maxDepth_, maxAttributes_, maxFormatting_, splitEvery_;
  std::vector<Open> stack_;
  std::vector<Formatting> formatting_;
  std::uint32_t lastFormattingId_ = 0;
  bool formOpen_ = false;
  // Reset for every start tag; onStart sets it when the formatting cap is reached.
  bool dropTag_ = false;
  std::string out_;
  bool editing_ = false;
  // The input offset up to which the text is already copied or deliberately skipped.
  std::size_t copied_ = 0;
  BoundReport report_;
};

}  // namespace

// Each call builds a fresh Scanner, so calls share no state.
BoundedMarkup boundMarkup(std::string_view html, const BoundLimits& limits) {
  return Scanner(html, limits).run();
}

}  // namespace qaymora::engine::html
