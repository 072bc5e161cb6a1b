#pragma once
// The fix library: one copyable snippet per rule of the catalogue, in both languages.
#include <span>
#include <string_view>

#include "common/localized_text.hpp"

namespace qaymora::rules {

struct FixEntry {
  std::string_view ruleId;
  std::string_view lang;  // html | nginx | css | txt | json | xml
  bool autoFixable;
  LocalizedText appliesTo;
  LocalizedText snippet;
};

// A snippet identical in both languages; throws std::logic_error for blank text or text holding
// Arabic letters (such a snippet must be written as a pair).
LocalizedText snipSame(std::string_view text);

std::span<const FixEntry> fixLibrary();
const FixEntry* findFix(std::string_view ruleId);

}  // namespace qaymora::rules
