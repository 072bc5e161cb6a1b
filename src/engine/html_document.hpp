#pragma once
// One parsed HTML document: Gumbo's tree built over the bounded markup, in an arena of its own
// with a memory bound and a time bound. Whatever the input, parsing ends: within the bounds with a
// tree, beyond them with a stated reason.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/localized_text.hpp"
#include "engine/html_bounds.hpp"

struct GumboInternalNode;
struct GumboInternalOutput;

namespace qaymora::engine::html {

struct ParseLimits {
  BoundLimits bounds;
  // Memory the tree may take: a base plus a multiple of the input size.
  std::size_t memoryBase = std::size_t{64} << 20;
  std::size_t memoryPerInputByte = 32;
  // A last resort for markup the bounds did not foresee: an ordinary 8 MiB page takes about a
  // second.
  std::chrono::milliseconds timeLimit{8000};
};

class Arena;
class Document;

struct ParseOutcome {
  std::unique_ptr<Document> document;
  std::optional<LocalizedText> failure;  // why there is no tree
};

// Invalid UTF-8 is read as U+FFFD. Never throws.
ParseOutcome parse(std::string_view html, const ParseLimits& limits = {});

class Document {
 public:
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document();

  const GumboInternalNode* document() const;
  const GumboInternalNode* root() const;  // the <html> element
  const BoundReport& bounds() const { return bounds_; }
  std::size_t memoryUsed() const;

 private:
  friend ParseOutcome parse(std::string_view html, const ParseLimits& limits);
  Document() = default;

  std::string text_;  // the markup the tree was built from, when it differs from the input
  std::unique_ptr<Arena> arena_;
  GumboInternalOutput* output_ = nullptr;
  BoundReport bounds_;
};

}  // namespace qaymora::engine::html
