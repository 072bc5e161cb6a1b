#pragma once
// Readers over Gumbo's nodes and attribute values, shared by the walk and its collectors. Only
// the page facts' own sources include this header: Gumbo stays out of every other module.
#include <gumbo.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.hpp"

namespace qaymora::engine::pagefacts {

using Node = GumboNode;

inline bool isElement(const Node* n) {
  return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

inline GumboTag tagOf(const Node* n) {
  return n->v.element.tag;
}

inline const char* attribute(const Node* n, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, name);
  return a ? a->value : nullptr;
}

inline bool hasAttribute(const Node* n, const char* name) {
  return attribute(n, name) != nullptr;
}

inline bool nonBlank(const char* value) {
  return value && !isBlank(value);
}

inline std::string_view textOf(const Node* n) {
  const char* t = n->v.text.text;
  return t ? std::string_view(t) : std::string_view();
}

inline bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equalsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

// The attribute trimmed, or none when the element does not have it.
std::optional<std::string> trimmedAttribute(const Node* n, const char* name);

// The element's name in lower case, also for elements Gumbo does not know (SVG names keep their
// camel case).
std::string lowerTagName(const Node* n);
// An element Gumbo does not know, by its name (for example "picture" or "dialog").
bool isNamed(const Node* n, std::string_view name);

// The scheme of a reference (a letter, then letters, digits, "+", "." or "-", then ":"),
// lower-cased, or empty.
std::string schemeOf(std::string_view ref);

// Every candidate URL of a srcset: comma-separated, each trimmed, its first token.
std::vector<std::string> srcsetCandidates(std::string_view srcset);

// The element's outer HTML, white space collapsed, cut to 80 code points: the sample of an
// element that has no better name.
std::string markupSample(const Node* element);

}  // namespace qaymora::engine::pagefacts
