// The one walk over the parsed page, driving every collector, and the entry point of the page
// facts.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "engine/html_document.hpp"
#include "engine/page_facts.hpp"
#include "engine/page_facts/collectors.hpp"
#include "engine/page_facts/dom.hpp"
#include "engine/page_urls.hpp"

namespace qaymora::engine {

namespace pagefacts {

namespace {

// Walks the tree depth-first with an explicit stack, keeping the head, body and excluded depths in
// state_. Each collector is called on every element's entry and exit and on every text node.
class Walk {
 public:
  Walk(const PageFactsOptions& options, pageurl::PageUrl page) : state_(options, std::move(page)) {}

  DomFacts run(const html::Document& doc) {
    // root is set before the walk because body detection and HeadCollector::finish read it.
    state_.root = doc.root();
    // binary_search in tagAsWritten needs these offsets in ascending order.
    noscripts_ = &doc.bounds().noscriptOffsets;
    walk(doc.document());
    DomFacts facts;
    facts.ok = true;
    head_.finish(facts);  // before the style's, which reads the viewport
    structure_.finish(facts);
    forms_.finish(facts);
    images_.finish(facts);
    links_.finish(facts);
    resources_.finish(facts);
    visibleText_.finish(facts);
    accessibility_.finish(facts);
    compliance_.finish(facts);
    // StyleCollector is finished last. It takes the images' srcset or picture flag and reads the
    // viewport from facts.head.
    style_.finish(facts, images_.usesSrcsetOrPicture());
    return facts;
  }

 private:
  // What the walk itself opened on an element, undone when it closes.
  enum Mark : std::uint8_t {
    // Each mark records a counter that enter raised, so exit lowers only what this element raised.
    kHead = 1u << 0,
    kBody = 1u << 1,
    kExcluded = 1u << 2,
    kCollect = 1u << 3,
  };

  struct Frame {
    const Node* node;
    unsigned next = 0;
    std::uint8_t marks = 0;
    std::size_t textBegin = 0;  // the first of texts_ inside this element, when collecting
  };

  void walk(const Node* document) {
    std::vector<Frame> stack;
    // The document node gets a frame for its children, but it is never entered or exited.
    stack.push_back({document});
    while (!stack.empty()) {
      // frame refers into the vector. It is not used after push_back in this loop turn, because
      // push_back may move the elements.
      Frame& frame = stack.back();
      const GumboVector& children = frame.node->type == GUMBO_NODE_DOCUMENT
                                        ? frame.node->v.document.children
                                        : frame.node->v.element.children;
      // A template's contents are not part of the document's tree.
      if (frame.node->type == GUMBO_NODE_TEMPLATE || frame.next >= children.length) {
        // The document frame is popped without an exit call.
        if (frame.node->type != GUMBO_NODE_DOCUMENT) exit(frame);
        stack.pop_back();
        continue;
      }
      // The index advances before the child is handled, so the parent resumes at its next child
      // after the child's subtree closes.
      const Node* child = static_cast<const Node*>(children.data[frame.next++]);
      switch (child->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
          Frame next{child};
          // enter runs on the local frame before it is pushed, so the pushed copy carries the
          // marks and textBegin that enter set.
          enter(next);
          stack.push_back(next);
          break;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
          // White space and CDATA count as text. Comments and other node types are ignored.
          onText(textOf(child));
          break;
        default:
          break;
      }
    }
  }

  // The element's tag, with a <noscript> the bounds pass handed over as <noframes> given back its
  // own name.
  GumboTag tagAsWritten(const Node* n) const {
    GumboTag tag = tagOf(n);
    // An element that Gumbo parsed as noframes is reported as noscript when its start offset is in
    // the bounds pass's noscript list.
    if (tag == GUMBO_TAG_NOFRAMES && noscripts_ &&
        std::binary_search(noscripts_->begin(), noscripts_->end(),
                           static_cast<std::size_t>(n->v.element.start_pos.offset))) {
      return GUMBO_TAG_NOSCRIPT;
    }
    return tag;
  }

  void enter(Frame& frame) {
    const Node* n = frame.node;
    OpeningElement e{n, tagAsWritten(n), n->v.element.tag_namespace == GUMBO_NAMESPACE_HTML};
    const GumboVector& attrs = n->v.element.attributes;
    for (unsigned i = 0; i < attrs.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
      // Only role, id and onclick are read from the attributes here, for the collectors to share.
      if (std::strcmp(a->name, "role") == 0)
        e.role = a->value;
      else if (std::strcmp(a->name, "id") == 0)
        e.id = a->value;
      else if (std::strcmp(a->name, "onclick") == 0)
        e.hasOnclick = true;
    }

    switch (e.tag) {
      case GUMBO_TAG_HEAD:
        frame.marks |= kHead;
        ++state_.headDepth;
        break;
      case GUMBO_TAG_BODY:
      case GUMBO_TAG_FRAMESET:
        // Only a body or frameset that is an HTML child of the root starts the body. A nested one
        // does not.
        if (n->parent == state_.root && e.isHtml) {
          frame.marks |= kBody;
          ++state_.bodyDepth;
          state_.hasBody = true;
        }
        break;
      case GUMBO_TAG_SCRIPT:
      case GUMBO_TAG_STYLE:
      case GUMBO_TAG_NOSCRIPT:
      // Content inside script, style, noscript and template raises excludedDepth while it is open.
      case GUMBO_TAG_TEMPLATE:
        frame.marks |= kExcluded;
        ++state_.excludedDepth;
        break;
      default:
        break;
    }

    // The collectors see an element with the walk's state already counting it, and see it
    // close before that is undone: a body boundary is inside the body, a script is excluded.
    head_.enter(e);
    structure_.enter(e);
    forms_.enter(e);
    images_.enter(e);
    links_.enter(e);
    resources_.enter(e);
    accessibility_.enter(e);
    compliance_.enter(e);
    style_.enter(e);
    visibleText_.enter(e);

    // Any one collector's request starts text gathering. It happens once per element, however many
    // collectors ask.
    if (e.wantsText) {
      frame.marks |= kCollect;
      // textBegin indexes texts_. An element collected inside another collected element shares the
      // same buffer, so the outer element's text includes the inner one's.
      frame.textBegin = texts_.size();
      ++collectDepth_;
    }
  }

  void exit(const Frame& frame) {
    const Node* n = frame.node;
    std::string text;
    if (frame.marks & kCollect) {
      // The element's text is every text node gathered since it opened, nested elements included.
      for (std::size_t i = frame.textBegin; i < texts_.size(); ++i)
        text.append(texts_[i]);
    }
    const ClosingElement e{n, tagAsWritten(n), (frame.marks & kCollect) ? &text : nullptr};

    visibleText_.exit(e);
    head_.exit(e);
    structure_.exit(e);
    forms_.exit(e);
    images_.exit(e);
    links_.exit(e);
    accessibility_.exit(e);
    compliance_.exit(e);
    style_.exit(e);

    // texts_ is cleared only when the outermost collected element closes. Clearing it sooner would
    // invalidate the textBegin of enclosing frames.
    if ((frame.marks & kCollect) && --collectDepth_ == 0) texts_.clear();
    // The depths fall only after the collectors' exits, as the comment in enter requires.
    if (frame.marks & kHead) --state_.headDepth;
    if (frame.marks & kBody) --state_.bodyDepth;
    if (frame.marks & kExcluded) --state_.excludedDepth;
  }

  void onText(std::string_view t) {
    visibleText_.onText(t);
    // Only views are stored. They stay valid because the text lives in the parsed tree.
    if (collectDepth_ > 0) texts_.push_back(t);
    forms_.onText(t);
  }

  // state_ is declared before the collectors that hold a reference to it, so it is built first.
  WalkState state_;
  const std::vector<std::size_t>* noscripts_ = nullptr;
  // Text nodes while some element's text is collected; they outlive the walk in the tree.
  std::vector<std::string_view> texts_;
  int collectDepth_ = 0;

  HeadCollector head_{state_};
  StructureCollector structure_;
  VisibleTextCollector visibleText_{state_};
  FormCollector forms_;
  AccessibilityCollector accessibility_;
  LinkCollector links_{state_};
  ComplianceCollector compliance_;
  ResourceCollector resources_{state_};
  ImageCollector images_;
  StyleCollector style_{state_};
};

LocalizedText noHtmlReason() {
  return {"لم يصل نصّ HTML من السبر — فلا شيء يُحلَّل",
          "No HTML text reached the analyzer from the probe — there is nothing to parse"};
}

LocalizedText parseFailure(const LocalizedText& message) {
  return {"تعذّر تحليل المستند: " + message.ar, "The document could not be parsed: " + message.en};
}

std::int64_t utf8Length(std::string_view html) {
  // Valid UTF-8 counts its own bytes. Otherwise the size of the sanitized copy is reported, which
  // can differ from the input's size.
  if (isValidUtf8(html)) return static_cast<std::int64_t>(html.size());
  return static_cast<std::int64_t>(sanitizeUtf8(html).size());
}

}  // namespace

}  // namespace pagefacts

DomFacts emptyDomFacts(LocalizedText reason, bool truncated) {
  DomFacts facts;
  // ok is false, so callers find the reason in parseError. truncated is passed through either way.
  facts.ok = false;
  facts.parseError = std::move(reason);
  facts.truncated = truncated;
  return facts;
}

DomFacts extractPageFacts(const std::optional<std::string>& html, const PageFactsOptions& options) {
  using namespace pagefacts;
  // Missing HTML still reports whether the input was truncated.
  if (!html) return emptyDomFacts(noHtmlReason(), options.truncated);
  try {
    html::ParseLimits limits;
    html::ParseOutcome parsed = html::parse(*html, limits);
    if (!parsed.document) {
      DomFacts facts = emptyDomFacts(parseFailure(*parsed.failure), options.truncated);
      // The depth limit is reported even when parsing fails.
      facts.markupBounds.maxDepth = limits.bounds.maxDepth;
      return facts;
    }
    // The page URL is read once, and the collectors reach it through the walk's state.
    Walk walk(options, pageurl::readPageUrl(options.pageUrl));
    DomFacts facts = walk.run(*parsed.document);
    facts.analyzedBytes = utf8Length(*html);
    facts.truncated = options.truncated;
    const html::BoundReport& bounds = parsed.document->bounds();
    // markupBounds pairs the depth limit with the parse's counts of flattened elements, dropped
    // attributes, dropped formatting tags and split text runs.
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

}  // namespace qaymora::engine
