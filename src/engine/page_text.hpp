#pragma once
// Text algorithms of the page facts: collapsing, word tokens, sentences, the copyright year,
// soft-404 indicator matching and the Arabic-aware normalisation used for skip links and legal
// links. Inputs are UTF-8; invalid sequences read as U+FFFD.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qaymora::engine::text {

// Every run of white space (as `trim` sees it) becomes one space; the ends are trimmed.
std::string collapse(std::string_view text);
// Like collapse, cut to at most `limit` code points.
std::string collapseCut(std::string_view text, std::size_t limit);
// Simple (per code point) Unicode lower-casing.
std::string lower(std::string_view text);
char32_t lowerCodePoint(char32_t c);

// Letters, digits of any script, combining marks, ' ’ and - survive inside a word token.
bool isWordCharacter(char32_t c);
// Unicode White_Space.
bool isTokenSeparator(char32_t c);
bool isArabicLetterBlock(char32_t c);
bool isLatinLetter(char32_t c);
bool containsWordCharacter(std::string_view text);

struct WordCounts {
  std::int64_t words = 0, arabic = 0, latin = 0;
};
WordCounts countWords(std::string_view text);
std::vector<std::string> wordTokens(std::string_view text);

struct SentenceStats {
  std::int64_t count = 0;
  std::int64_t longestWords = 0;
};
SentenceStats sentenceStats(std::string_view text);

// Both in one pass.
struct TextStats {
  WordCounts words;
  SentenceStats sentences;
};
TextStats analyze(std::string_view text);

// collapse() and lower() in one pass.
std::string collapseLower(std::string_view text);

// "ar", "en", "mixed" or none.
std::optional<std::string> dominantLanguage(const WordCounts& counts);

// Latest year 1990..currentYear+1 in the 80-UTF-16-unit window after the first copyright marker.
std::optional<std::int64_t> copyrightYear(std::string_view collapsedText, int currentYear);
std::optional<std::int64_t> copyrightYearInLowered(std::string_view loweredCollapsed,
                                                   int currentYear);

// Indicators matched in the text (collapsed and lower-cased by the caller or not: both are done
// here), longest first at equal starts, no overlap with a kept match, each indicator once, in text
// order.
std::vector<std::string> soft404Matches(std::string_view text,
                                        const std::vector<std::string>& indicators);
std::vector<std::string> soft404MatchesInLowered(std::string_view loweredCollapsed,
                                                 const std::vector<std::string>& indicators);

// Tatweel and harakat removed, alef forms unified, ى → ي, collapsed, lower-cased.
std::string normalizeArabic(std::string_view text);
bool isSkipLinkText(std::string_view text);

}  // namespace qaymora::engine::text
