#pragma once
// The bilingual labels of the exports and of the comparison texts: one table per language with
// the same identifiers (camelCase with a screen prefix, shared with the screens' catalogue).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/localized_text.hpp"
#include "report/format.hpp"

namespace qaymora::report {

struct MessageEntry {
  std::string_view id;
  std::string_view text;
};

std::span<const MessageEntry> messageTable(Language language);
// Throws std::out_of_range for an identifier that is not in the catalogue (a programming error).
std::string_view message(Language language, std::string_view id);
LocalizedText messagePair(std::string_view id);

// The counted phrases shared with the screens ("4 saved results", "4 نتائج محفوظة" in its
// agreeing form), by identifier; the number is formatted as formatNumber does.
std::string countText(Language language, std::string_view id, std::int64_t n);
// Every counted phrase's identifier.
std::span<const std::string_view> countIds();

}  // namespace qaymora::report
