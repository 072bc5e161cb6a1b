// The document's content: its structure (headings, iframes, tables) and its visible text.
#include <cmath>

#include "engine/page_facts/collectors.hpp"
#include "engine/page_text.hpp"

namespace qaymora::engine {

namespace pagefacts {

namespace {

constexpr std::size_t kExcerptLength = 300;
// A heading's text is kept up to this length: enough for any evidence, and it keeps nested
// headings from multiplying the record's size.
constexpr std::size_t kHeadingTextLimit = 1000;

// Where a browser's rendered text starts a new line: the block-level elements, table cells and
// rows, list items, and br. Their boundaries read as white space in the visible text, so a
// minified page keeps its words apart; inline elements still join.
bool breaksVisibleText(const Node* n) {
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
    case GUMBO_TAG_UNKNOWN:
      return isNamed(n, "dialog") || isNamed(n, "search");
    default:
      return false;
  }
}

}  // namespace

// --- Structure -----------------------------------------------------------------------------

void StructureCollector::enter(OpeningElement& e) {
  switch (e.tag) {
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6: {
      int level = static_cast<int>(e.tag - GUMBO_TAG_H1) + 1;
      ++headingCounts_[static_cast<std::size_t>(level - 1)];
      headingSequence_.push_back(level);
      if (level == 1) e.wantsText = true;
      break;
    }
    case GUMBO_TAG_IFRAME:
      ++iframeTotal_;
      if (nonBlank(attribute(e.node, "title"))) ++iframeWithTitle_;
      break;
    case GUMBO_TAG_TABLE:
      ++tableCount_;
      tables_.push_back({e.node});
      break;
    case GUMBO_TAG_TH:
    case GUMBO_TAG_CAPTION:
      if (!tables_.empty()) tables_.back().described = true;
      break;
    default:
      break;
  }
}

void StructureCollector::exit(const ClosingElement& e) {
  if (e.tag == GUMBO_TAG_H1 && e.text) {
    h1Texts_.push_back(text::collapseCut(*e.text, kHeadingTextLimit));
  }
  if (!tables_.empty() && tables_.back().node == e.node) {
    if (tables_.back().described) ++tableDescribed_;
    tables_.pop_back();
  }
}

void StructureCollector::finish(DomFacts& facts) {
  StructureFacts& s = facts.structure;
  s.headingCounts.assign(headingCounts_.begin(), headingCounts_.end());
  s.headingSequence = std::move(headingSequence_);
  s.h1Texts = std::move(h1Texts_);
  s.iframeTotal = iframeTotal_;
  s.iframeWithTitle = iframeWithTitle_;
  s.tableCount = tableCount_;
  s.tableWithHeaderOrCaption = tableDescribed_;
}

// --- Visible text --------------------------------------------------------------------------

// A block boundary inside the body's visible part is white space in its text.
void VisibleTextCollector::lineBreak(const Node* n) {
  if (state_.inVisibleBody() && breaksVisibleText(n)) visible_.push_back(' ');
}

void VisibleTextCollector::finish(DomFacts& facts) {
  TextFacts& t = facts.text;
  if (!state_.hasBody) return;  // no body: every text fact stays null
  const text::TextStats stats = text::analyze(visible_);
  const text::WordCounts& words = stats.words;
  const text::SentenceStats& sentences = stats.sentences;
  t.wordCount = words.words;
  t.arabicWordCount = words.arabic;
  t.latinWordCount = words.latin;
  t.sentenceCount = sentences.count;
  if (sentences.count > 0) {
    double avg = static_cast<double>(words.words) / static_cast<double>(sentences.count);
    t.avgSentenceLengthWords = std::floor(avg * 100 + 0.5) / 100;
  }
  t.longestSentenceWords = sentences.longestWords;
  t.dominantLanguage = text::dominantLanguage(words);
  const std::string lowered = text::collapseLower(visible_);
  t.copyrightYear = text::copyrightYearInLowered(lowered, state_.options.currentYear);
  t.soft404IndicatorsFound =
      text::soft404MatchesInLowered(lowered, state_.options.soft404Indicators);
  std::string excerpt = text::collapseCut(visible_, kExcerptLength);
  if (!excerpt.empty()) t.excerpt = std::move(excerpt);
}

}  // namespace pagefacts

std::vector<std::string> wordTokens(std::string_view t) {
  return text::wordTokens(t);
}

}  // namespace qaymora::engine
