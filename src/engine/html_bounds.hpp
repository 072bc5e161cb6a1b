#pragma once
// Bounds on the markup handed to the HTML tree builder. The tree builder's work per token grows
// with the depth of the open-element stack, with the attributes already on a tag and with the
// unclosed formatting elements it must reopen, so a hostile page (100,000 unclosed <div>, a tag
// with a million attributes) could otherwise hold the engine for minutes. A light pass over the
// token stream follows the tree builder's stack closely enough to rewrite the few tokens that
// would exceed the bounds, the way browsers bound their DOM depth:
//   - an element that would open deeper than `maxDepth` first closes the current one, so it
//     becomes its sibling;
//   - attributes beyond `maxAttributes` on one tag are dropped;
//   - a formatting start tag (b, i, font…) beyond `maxOpenFormatting` still-open ones is dropped;
//   - a run of text longer than `textRunSplit` bytes is cut by empty comments, so the tree builder
//     allocates (and the parse's time bound is checked) at least that often.
// The same pass reads <noscript> as a browser with scripting on does, as text: the tree builder
// here builds with scripting off, so the element is renamed to <noframes> (same length, the
// other element whose content is raw text in head and body alike) and its offset is reported.
// An ordinary page passes through untouched (no copy is made). The pass follows the tree builder
// closely but not exactly; the memory and time bounds of the parse (html_document.hpp) remain
// the last word.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qaymora::engine::html {

struct BoundLimits {
  int maxDepth = 128;
  int maxAttributes = 256;
  int maxOpenFormatting = 24;
  std::size_t textRunSplit = 16384;
};

struct BoundReport {
  std::int64_t flattenedElements = 0;
  std::int64_t droppedAttributes = 0;
  std::int64_t droppedFormattingTags = 0;
  std::int64_t splitTextRuns = 0;
  int deepestModelDepth = 0;  // the deepest open-element stack the pass followed
  // Offsets in the rewritten markup of the "<" of each <noscript> read as text, ascending.
  std::vector<std::size_t> noscriptOffsets;
};

struct BoundedMarkup {
  std::optional<std::string> rewritten;  // set only when something had to change
  BoundReport report;
};

BoundedMarkup boundMarkup(std::string_view html, const BoundLimits& limits = {});

}  // namespace qaymora::engine::html
