// Accessibility: form fields and their labels, buttons and their names, landmarks, roles, click
// handlers, the skip link.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/page_facts/collectors.hpp"
#include "engine/page_text.hpp"

namespace qaymora::engine {

namespace pagefacts {

namespace {

// --- Labels and names ------------------------------------------------------------------------

bool isExemptFieldType(const Node* field) {
  // A field with no type attribute is never exempt. The type is compared in lowercase, so
  // type="HIDDEN" is exempt. Exempt fields are left out of FormCollector's counts, and judgeLabel
  // reports them as Exempt.
  const char* type = attribute(field, "type");
  if (!type) return false;
  std::string t = text::lower(type);
  return t == "hidden" || t == "submit" || t == "button" || t == "reset" || t == "image";
}

// Checked in order: a label whose trimmed for value equals the field's trimmed id, then an
// enclosing label, then a non-blank aria-label, aria-labelledby or title. For example, id=" email
// " matches for="email". labelFor holds views, so the strings behind them must outlive the call.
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

// Walks every ancestor, so a label at any height counts. judgeLabel needs this because it has no
// walk, while FormCollector tracks the same fact with labelDepth_.
bool isInsideLabel(const Node* n) {
  for (const Node* p = n->parent; p; p = p->parent) {
    if (isElement(p) && tagOf(p) == GUMBO_TAG_LABEL) return true;
  }
  return false;
}

// For example, <input type="email" name="mail"> gives "input[type=email] mail". The first
// non-blank of name, id, placeholder and aria-label is used. With none of them, the tag and type
// prefix is dropped and the element's markup sample is returned instead.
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

// Image inputs count as buttons (includeImage true), but nameCompletes passes false so that an
// image input's value is never taken as its name.
bool isInputButtonType(const Node* n, bool includeImage) {
  const char* type = attribute(n, "type");
  if (!type) return false;
  for (std::string_view t : {"submit", "button", "reset"}) {
    if (equalsIgnoreAsciiCase(type, t)) return true;
  }
  return includeImage && equalsIgnoreAsciiCase(type, "image");
}

// The role must be exactly "button" and is compared case-sensitively, unlike the input type.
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

// Attributes or word-bearing text name any button. For an input, alt names it whatever its type,
// and value only for submit, button or reset. Other elements can also be named by the alt of their
// first inner image. A non-blank title is the last resort.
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

// Header and footer are the page's banner and contentinfo only outside these.
bool isSectioning(GumboTag tag) {
  return tag == GUMBO_TAG_ARTICLE || tag == GUMBO_TAG_ASIDE || tag == GUMBO_TAG_MAIN ||
         tag == GUMBO_TAG_NAV || tag == GUMBO_TAG_SECTION;
}

}  // namespace

// --- Forms and buttons ---------------------------------------------------------------------

void FormCollector::enter(const OpeningElement& e) {
  // Pushed before the switch, so an input button is tracked both as a button and as a field.
  const Node* n = e.node;
  if (isButtonCandidate(n, e.role)) buttons_.push_back({n});
  switch (e.tag) {
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_TEXTAREA:
      // The enclosing-label fact is taken from labelDepth_ as the field opens, which covers nested
      // labels too.
      fields_.push_back({n, labelDepth_ > 0});
      break;
    case GUMBO_TAG_LABEL:
      ++labelDepth_;
      // Owned copies of the trimmed for values. finish builds string_view keys over them, so
      // labelFor_ must not change after that.
      if (const char* target = attribute(n, "for")) {
        std::string key = trim(target);
        if (!key.empty()) labelFor_.push_back(std::move(key));
      }
      break;
    case GUMBO_TAG_IMG:
      // The first image names the buttons it is in (through its alt).
      for (std::size_t i = buttons_.size(); i-- > 0 && !buttons_[i].firstImage;) {
        // Runs from the innermost open button outward and stops at the first button that already
        // has an image. Because of this, whenever a button has an image, every button outside it
        // has one too, and each keeps the first image in document order.
        buttons_[i].firstImage = n;
      }
      break;
    default:
      break;
  }
}

void FormCollector::exit(const ClosingElement& e) {
  // Mirrors the increment in enter, so the depth returns to zero after every label closes.
  if (e.tag == GUMBO_TAG_LABEL) --labelDepth_;
  // Elements close innermost first, so only the last open button can close here. Its name is
  // judged now, once all its text and images have been seen.
  if (!buttons_.empty() && buttons_.back().node == e.node) {
    const Button& b = buttons_.back();
    ++buttonCount_;
    if (!nameCompletes(b.node, b.hasWord, b.firstImage)) ++buttonWithoutName_;
    buttons_.pop_back();
  }
}

void FormCollector::onText(std::string_view t) {
  // Same outward propagation as images. If the innermost button already has a word, every
  // enclosing one has too, so the scan is skipped.
  if (!buttons_.empty() && !buttons_.back().hasWord && text::containsWordCharacter(t)) {
    for (std::size_t i = buttons_.size(); i-- > 0 && !buttons_[i].hasWord;) {
      buttons_[i].hasWord = true;
    }
  }
}

void FormCollector::finish(DomFacts& facts) {
  // Duplicate for values collapse, and the views point into labelFor_.
  std::unordered_set<std::string_view> labelFor(labelFor_.begin(), labelFor_.end());
  std::int64_t counted = 0, labelled = 0;
  for (const Field& field : fields_) {
    if (isExemptFieldType(field.node)) continue;
    ++counted;
    if (labelledBy(field.node, field.insideLabel, labelFor)) {
      ++labelled;
    } else if (facts.structure.unlabeledInputSamples.size() < kSampleLimit) {
      addSample(facts.structure.unlabeledInputSamples, fieldSample(field.node));
    }
  }
  facts.structure.inputCount = counted;
  facts.structure.labeledInputCount = labelled;
  facts.structure.buttonCount = buttonCount_;
  facts.structure.buttonWithoutAccessibleName = buttonWithoutName_;
}

// --- Landmarks, roles, click handlers, skip link -------------------------------------------

void AccessibilityCollector::enter(OpeningElement& e) {
  if (e.role) readRole(e.role);
  // Views into the tree's attribute strings, kept for the skip-target lookup in finish, so the
  // tree must outlive that call.
  if (e.id && nonBlank(e.id)) ids_.push_back(e.id);
  if (e.hasOnclick) readClickHandler(e.node);
  switch (e.tag) {
    case GUMBO_TAG_A:
      // Asks the walk for the anchor's text so that exit can judge whether it is a skip link.
      e.wantsText = true;
      break;
    case GUMBO_TAG_MAIN:
      hasMain_ = true;
      break;
    case GUMBO_TAG_NAV:
      hasNav_ = true;
      break;
    case GUMBO_TAG_HEADER:
      // The depth is read before this element's own increment below. A header inside an article,
      // aside, main, nav or section is therefore not the banner.
      if (sectioningDepth_ == 0) hasBanner_ = true;
      break;
    case GUMBO_TAG_FOOTER:
      if (sectioningDepth_ == 0) hasContentinfo_ = true;
      break;
    default:
      break;
  }
  if (isSectioning(e.tag)) ++sectioningDepth_;
}

void AccessibilityCollector::exit(const ClosingElement& e) {
  if (isSectioning(e.tag)) --sectioningDepth_;
  // Only the first skip link found is judged. Anchors whose text was not supplied are skipped.
  if (e.tag != GUMBO_TAG_A || !e.text || skipLinkFound_) return;
  const char* href = attribute(e.node, "href");
  if (!href || href[0] != '#') return;
  const char* label = attribute(e.node, "aria-label");
  // A non-blank aria-label takes the place of the anchor's text as its name.
  std::string_view name = nonBlank(label) ? std::string_view(label) : std::string_view(*e.text);
  if (text::isSkipLinkText(name)) {
    skipLinkFound_ = true;
    // The target is the href without its '#'. A bare "#" gives an empty target, which finish
    // reports as "broken-target".
    skipTarget_ = std::string(href + 1);
  }
}

void AccessibilityCollector::readRole(const char* role) {
  std::string value = trim(role);
  // Only the first token of a role list is kept, in lowercase. For example, "Main navigation"
  // gives "main", and a blank role gives nothing.
  std::string first = text::lower(value.substr(0, value.find_first_of(" \t\n\f\r")));
  if (first.empty()) return;
  if (first == "main") roleMain_ = true;
  // seenRoles_ removes duplicates, and distinctRoles_ keeps the order in which roles were first
  // seen.
  if (seenRoles_.insert(first).second) distinctRoles_.push_back(first);
}

void AccessibilityCollector::readClickHandler(const Node* n) {
  GumboTag t = tagOf(n);
  // Elements a keyboard can already reach. An anchor counts only when it has an href.
  bool native = (t == GUMBO_TAG_A && hasAttribute(n, "href")) || t == GUMBO_TAG_BUTTON ||
                t == GUMBO_TAG_INPUT || t == GUMBO_TAG_SELECT || t == GUMBO_TAG_TEXTAREA ||
                t == GUMBO_TAG_SUMMARY || t == GUMBO_TAG_DETAILS;
  // A handler is counted only on a non-native element that has no role, no tabindex and none of
  // the key handlers below.
  if (native || nonBlank(attribute(n, "role")) || hasAttribute(n, "tabindex")) return;
  for (const char* key : {"onkeydown", "onkeypress", "onkeyup"}) {
    if (hasAttribute(n, key)) return;
  }
  ++clickHandlerWithoutRole_;
}

void AccessibilityCollector::finish(DomFacts& facts) {
  AccessibilityFacts& a = facts.a11y;
  a.distinctRoles = std::move(distinctRoles_);
  a.hasMain = hasMain_;
  a.hasNav = hasNav_;
  a.hasBanner = hasBanner_;
  a.hasContentinfo = hasContentinfo_;
  a.clickHandlerWithoutRole = clickHandlerWithoutRole_;
  if (!skipLinkFound_) {
    // With no skip link, a main element or a role of main still gives "landmark-only".
    a.skipLink = (hasMain_ || roleMain_) ? "landmark-only" : "missing";
  } else if (skipTarget_.empty()) {
    a.skipLink = "broken-target";
  } else {
    // A linear, case-sensitive match against the ids exactly as written, untrimmed.
    bool exists = std::find(ids_.begin(), ids_.end(), skipTarget_) != ids_.end();
    a.skipLink = exists ? "valid" : "broken-target";
  }
}

}  // namespace pagefacts

// --- Helpers the rules use -------------------------------------------------------------------

using namespace pagefacts;

LabelJudgement judgeLabel(const GumboInternalNode* field,
                          const std::vector<std::string_view>& labelForIds) {
  // Exempt types are returned before the label set is built. The entries in labelForIds must
  // already be trimmed to match.
  if (isExemptFieldType(field)) return LabelJudgement::Exempt;
  std::unordered_set<std::string_view> labelFor(labelForIds.begin(), labelForIds.end());
  // Here the enclosing label is found by walking parents, because no walk depth is available.
  return labelledBy(field, isInsideLabel(field), labelFor) ? LabelJudgement::Labelled
                                                           : LabelJudgement::Unlabelled;
}

bool hasAccessibleName(const GumboInternalNode* button) {
  // The element's text and its first inner image, read from its subtree.
  bool textHasWord = false;
  const Node* firstImage = nullptr;
  // Depth-first walk over the button's subtree, with each entry holding a node and the index of
  // its next child, so no recursion is needed. The first image is found in document order.
  std::vector<std::pair<const Node*, unsigned>> stack{{button, 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    const GumboVector& children = node->v.element.children;
    // A template node is popped as soon as it is reached, so nothing under it is read.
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

}  // namespace qaymora::engine
