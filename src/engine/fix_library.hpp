#pragma once
// The fix library: one copyable snippet per rule of the catalogue, in both languages, read from
// the data built into the program (data/fix-library.json).
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/localized_text.hpp"

namespace qaymora::engine {

struct FixEntry {
  std::string ruleId;
  std::string lang;  // html | nginx | css | txt | json | xml
  bool autoFixable = false;
  LocalizedText appliesTo;
  LocalizedText snippet;
};

// A snippet identical in both languages; throws std::logic_error for blank text or text holding
// Arabic letters (such a snippet must be written as a pair).
LocalizedText snipSame(std::string_view text);

// Reads a library document; a malformed entry stops reading with the entry named.
std::vector<FixEntry> parseFixLibrary(std::string_view text);

// The built-in library, read once.
std::span<const FixEntry> fixLibrary();
const FixEntry* findFix(std::string_view ruleId);

}  // namespace qaymora::engine
