#include "engine/page_text.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "common/text.hpp"

namespace qaymora::engine::text {

namespace {

// Only ASCII digits count in these two, unlike kDigit, which covers decimal digits of every
// script.
bool isAsciiDigit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool isAsciiDigitByte(char c) {
  return c >= '0' && c <= '9';
}

// Character classes of the Basic Multilingual Plane, read from ICU once: the text passes look
// each code point up here instead of asking ICU several times per character.
enum ClassBit : std::uint8_t {
  kWordChar = 1,     // letter, decimal digit, combining mark, ' ’ -
  kDigit = 2,        // decimal digit of any script
  kArabic = 4,       // U+0600–U+06FF, U+0750–U+077F, U+08A0–U+08FF
  kLatin = 8,        // a letter of the Latin script
  kSeparator = 16,   // Unicode White_Space
  kCollapsible = 32  // white space as trim and collapse see it
};

// Arabic goes by block range, not script, so Arabic-Indic digits and punctuation in those blocks
// carry kArabic too; the script is asked of ICU only for letters.
std::uint8_t classify(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  std::uint8_t bits = 0;
  const std::uint32_t mask = U_GET_GC_MASK(u);
  if ((mask & (U_GC_L_MASK | U_GC_ND_MASK | U_GC_M_MASK)) || c == '\'' || c == 0x2019 || c == '-') {
    bits |= kWordChar;
  }
  if (mask & U_GC_ND_MASK) bits |= kDigit;
  if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) ||
      (c >= 0x08A0 && c <= 0x08FF)) {
    bits |= kArabic;
  }
  if (mask & U_GC_L_MASK) {
    UErrorCode status = U_ZERO_ERROR;
    if (uscript_getScript(u, &status) == USCRIPT_LATIN && U_SUCCESS(status)) bits |= kLatin;
  }
  if (u_isUWhiteSpace(u)) bits |= kSeparator;
  if (isWhiteSpace(c)) bits |= kCollapsible;
  return bits;
}

// One byte of class bits and one lower-case UTF-16 unit per BMP code point, 65536 entries each.
struct Tables {
  std::array<std::uint8_t, 0x10000> bits;
  std::array<char16_t, 0x10000> lower;
};

const Tables& tables() {
  // Built once, on the first call, under the language's thread-safe static initialisation; the
  // object is never deleted, so it stays usable until the program ends.
  static const Tables* t = [] {
    auto* built = new Tables;
    for (char32_t c = 0; c < 0x10000; ++c) {
      built->bits[c] = classify(c);
      UChar32 l = u_tolower(static_cast<UChar32>(c));
      // A lower-case form beyond the BMP cannot fit one UTF-16 unit, so such a code point maps to
      // itself.
      built->lower[c] = l < 0x10000 ? static_cast<char16_t>(l) : static_cast<char16_t>(c);
    }
    return built;
  }();
  return *t;
}

std::uint8_t bitsOf(char32_t c) {
  return c < 0x10000 ? tables().bits[c] : classify(c);
}

// Decodes with a fast path for ASCII.
inline char32_t next(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  return nextCodePoint(s, i);
}

inline void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    appendUtf8(out, c);
  }
}

// Substring search that skips ahead on mismatches: plain find() stops at every Arabic lead byte.
class Finder {
 public:
  // The needle is copied into the finder because the searcher keeps iterators into it; copying is
  // disabled since a copy's searcher would still point into the original's string.
  explicit Finder(std::string_view needle)
      : needle_(needle), searcher_(needle_.begin(), needle_.end()) {}
  Finder(const Finder&) = delete;
  Finder& operator=(const Finder&) = delete;
  std::size_t find(std::string_view hay, std::size_t from) const {
    if (from > hay.size()) return std::string::npos;
    auto it = std::search(hay.begin() + static_cast<std::ptrdiff_t>(from), hay.end(), searcher_);
    // A start past the end or no occurrence gives npos; an empty needle matches at from.
    return it == hay.end() && !needle_.empty() ? std::string::npos
                                               : static_cast<std::size_t>(it - hay.begin());
  }

 private:
  std::string needle_;
  std::boyer_moore_horspool_searcher<std::string::const_iterator> searcher_;
};

// Appends one code point, collapsing white space: a run becomes one space, nothing leading.
struct Collapser {
  std::string out;
  bool pendingSpace = false;
  std::size_t codePoints = 0;

  void put(char32_t c) {
    if (bitsOf(c) & kCollapsible) {
      pendingSpace = !out.empty();
      return;
    }
    if (pendingSpace) {
      out.push_back(' ');
      ++codePoints;
      pendingSpace = false;
    }
    append(out, c);
    ++codePoints;
  }
};

// The state of one word token while its characters arrive.
struct TokenState {
  bool any = false, nonDigit = false, arabic = false, latin = false;

  void put(std::uint8_t bits) {
    if (!(bits & kWordChar)) return;  // deleted, not a separator
    any = true;
    if (!(bits & kDigit)) nonDigit = true;
    if (bits & kArabic) arabic = true;
    if (bits & kLatin) latin = true;
  }
  // Closes the token into `counts` and resets.
  void close(WordCounts& counts) {
    // A token counts as a word if any word character arrived, and as Arabic or Latin only with a
    // non-digit character: "123" is a word of neither script, and a token mixing both scripts
    // counts for both.
    if (any) {
      ++counts.words;
      if (nonDigit && arabic) ++counts.arabic;
      if (nonDigit && latin) ++counts.latin;
    }
    *this = TokenState{};
  }
};

}  // namespace

std::string collapse(std::string_view text) {
  Collapser c;
  c.out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();)
    c.put(next(text, i));
  return std::move(c.out);
}

std::string collapseCut(std::string_view text, std::size_t limit) {
  // The collapsed text's first `limit` code points (a cut may end on the single inner space).
  std::string out;
  std::size_t count = 0;
  bool pending = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = next(text, i);
    if (bitsOf(cp) & kCollapsible) {
      pending = !out.empty();
      continue;
    }
    if (pending) {
      // Example: "  ab   cd" with limit 3 gives "ab ": the space before c takes the last slot,
      // then c meets the limit; limit 0 gives "".
      if (count == limit) break;
      out.push_back(' ');
      ++count;
      pending = false;
    }
    if (count == limit) break;
    appendUtf8(out, cp);
    ++count;
  }
  return out;
}

// ASCII is lowered directly, the rest of the BMP from the table, anything beyond by ICU per call;
// each is a one-to-one code point mapping.
char32_t lowerCodePoint(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c < 0x10000) return tables().lower[c];
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

std::string lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();)
    append(out, lowerCodePoint(next(text, i)));
  return out;
}

// Same result as lowering the collapsed text, in one pass; white space is tested before lowering.
std::string collapseLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = next(text, i);
    if (bitsOf(c) & kCollapsible) {
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(' ');
    pending = false;
    append(out, lowerCodePoint(c));
  }
  return out;
}

bool isWordCharacter(char32_t c) {
  return bitsOf(c) & kWordChar;
}
bool isTokenSeparator(char32_t c) {
  return bitsOf(c) & kSeparator;
}
bool isArabicLetterBlock(char32_t c) {
  return bitsOf(c) & kArabic;
}
bool isLatinLetter(char32_t c) {
  return bitsOf(c) & kLatin;
}

bool containsWordCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (bitsOf(next(text, i)) & kWordChar) return true;
  }
  return false;
}

// Runs the whole analysis and keeps only the word counts; sentenceStats likewise keeps only the
// sentences.
WordCounts countWords(std::string_view text) {
  return analyze(text).words;
}

std::vector<std::string> wordTokens(std::string_view text) {
  // Only Unicode White_Space splits; other non-word characters are dropped without splitting, so
  // "co-op, it's" gives "co-op" and "it's".
  std::vector<std::string> tokens;
  std::string current;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = next(text, i);
    if (isTokenSeparator(c)) {
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
    } else if (isWordCharacter(c)) {
      appendUtf8(current, c);
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

SentenceStats sentenceStats(std::string_view text) {
  return analyze(text).sentences;
}

// Words over the whole text and sentences over its pieces in one pass: a stop inside a token
// ("end.Next") ends a sentence but not the token, so the two are counted side by side.
TextStats analyze(std::string_view text) {
  TextStats stats;
  TokenState token, pieceToken;
  WordCounts piece;
  // A sentence is counted only if its piece held a word, so "!!" or ". ." add none.
  auto closePiece = [&] {
    pieceToken.close(piece);
    if (piece.words > 0) {
      ++stats.sentences.count;
      stats.sentences.longestWords = std::max(stats.sentences.longestWords, piece.words);
    }
    piece = WordCounts{};
  };
  // These marks end a sentence, and a consecutive run such as "?!" closes it only once.
  auto isRunMark = [](char32_t c) {
    return c == '!' || c == '?' || c == 0x061F || c == 0x06D4 || c == 0x2026;
  };
  char32_t previous = 0;
  bool inRun = false;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next(text, i);
    const std::uint8_t bits = bitsOf(c);
    // White space ends the word token, the piece's token and any mark run, but not the sentence.
    if (bits & kSeparator) {
      token.close(stats.words);
      pieceToken.close(piece);
      inRun = false;
      previous = c;
      continue;
    }
    // The whole-text token sees every non-space character, stops included, so "end.Next" stays one
    // word.
    token.put(bits);
    if (isRunMark(c)) {
      if (!inRun) closePiece();
      inRun = true;
      previous = c;
      continue;
    }
    inRun = false;
    if (c == '.') {
      // The byte after the stop is read raw; a dot touching an ASCII digit is a decimal point, so
      // "3.5" does not split while "end. next" does.
      const char32_t after = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
      if (!isAsciiDigit(previous) && !isAsciiDigit(after)) {
        closePiece();
        previous = c;
        continue;
      }
    }
    pieceToken.put(bits);
    previous = c;
  }
  token.close(stats.words);
  // Example: "Hi!! Bye. 3.5 ok" gives 4 words and 3 sentences, the longest 2 words ("3.5 ok").
  closePiece();
  return stats;
}

// Example: 30 Arabic and 5 Latin words give 5/35, about 0.14, so "mixed"; 95 and 5 give 0.05, so
// "ar". No words, or none of either script, give no language.
std::optional<std::string> dominantLanguage(const WordCounts& counts) {
  const auto a = counts.arabic, l = counts.latin, n = counts.words;
  if (n == 0 || (a == 0 && l == 0)) return std::nullopt;
  if (l == 0) return "ar";
  if (a == 0) return "en";
  double ratio =
      static_cast<double>(std::min(a, l)) / static_cast<double>(std::max<std::int64_t>(1, a + l));
  if (ratio >= 0.1) return "mixed";
  return a > l ? "ar" : "en";
}

std::optional<std::int64_t> copyrightYear(std::string_view collapsedText, int currentYear) {
  return copyrightYearInLowered(lower(collapsedText), currentYear);
}

std::optional<std::int64_t> copyrightYearInLowered(std::string_view lowered, int currentYear) {
  // Longest first, each searched only before the earliest one found so far.
  static constexpr std::array<std::string_view, 5> kMarkers = {"جميع الحقوق", "all rights reserved",
                                                               "&copy;", "(c)", "\xC2\xA9"};
  // start ends as the earliest position of any marker: a region cut at start + size - 1 can only
  // hold matches beginning before start.
  std::size_t start = std::string::npos;
  for (auto marker : kMarkers) {
    // An earlier occurrence may still end past the current earliest start.
    std::string_view region =
        start == std::string::npos ? lowered : lowered.substr(0, start + marker.size() - 1);
    std::size_t at = Finder(marker).find(region, 0);
    if (at != std::string::npos) start = at;
  }
  if (start == std::string::npos) return std::nullopt;

  // The window: 80 UTF-16 code units from the marker on.
  std::size_t end = start, units = 0;
  while (end < lowered.size()) {
    std::size_t next = end;
    char32_t c = nextCodePoint(lowered, next);
    // A code point above U+FFFF counts as two units.
    units += c >= 0x10000 ? 2 : 1;
    if (units > 80) break;
    end = next;
  }
  std::string_view window(lowered.data() + start, end - start);

  std::optional<std::int64_t> best;
  // Finds 19xx and 20xx in ASCII digits, keeps years from 1990 to currentYear + 1 and returns the
  // largest; a match skips its four bytes. Example: "2019-2024" with currentYear 2024 gives 2024.
  for (std::size_t i = 0; i + 4 <= window.size();) {
    bool century =
        (window[i] == '1' && window[i + 1] == '9') || (window[i] == '2' && window[i + 1] == '0');
    if (century && isAsciiDigitByte(window[i + 2]) && isAsciiDigitByte(window[i + 3])) {
      std::int64_t year = (window[i] - '0') * 1000 + (window[i + 1] - '0') * 100 +
                          (window[i + 2] - '0') * 10 + (window[i + 3] - '0');
      if (year >= 1990 && year <= currentYear + 1 && (!best || year > *best)) best = year;
      i += 4;
    } else {
      ++i;
    }
  }
  return best;
}

std::vector<std::string> soft404Matches(std::string_view text,
                                        const std::vector<std::string>& indicators) {
  // Text and indicators are collapsed and lowered the same way, so case and white space runs do
  // not affect matching.
  return soft404MatchesInLowered(collapseLower(text), indicators);
}

std::vector<std::string> soft404MatchesInLowered(std::string_view haystack,
                                                 const std::vector<std::string>& indicators) {
  // One cursor per indicator holds its next occurrence; digit-only needles must not touch an ASCII
  // digit on either side, so "404" matches in "error 404" but not in "14045".
  struct Cursor {
    std::string needle;
    std::unique_ptr<Finder> finder;
    bool digitsOnly = false;
    std::size_t index = 0;               // in the indicator list
    std::size_t at = std::string::npos;  // current occurrence, npos when exhausted
    std::size_t from = 0;

    void advance(std::string_view hay) {
      while (true) {
        at = finder->find(hay, from);
        if (at == std::string::npos) return;
        if (!digitsOnly) {
          from = at + needle.size();
          return;
        }
        bool digitBefore = at > 0 && isAsciiDigitByte(hay[at - 1]);
        std::size_t after = at + needle.size();
        bool digitAfter = after < hay.size() && isAsciiDigitByte(hay[after]);
        if (!digitBefore && !digitAfter) {
          from = after;
          return;
        }
        // A rejected digit match advances one byte so an overlapping occurrence is still tried;
        // accepted matches skip past themselves.
        from = at + 1;
      }
    }
  };

  std::vector<Cursor> cursors;
  for (std::size_t k = 0; k < indicators.size(); ++k) {
    Cursor c;
    c.needle = collapseLower(indicators[k]);
    // Indicators that normalise to nothing are skipped and never reported.
    if (c.needle.empty()) continue;
    c.finder = std::make_unique<Finder>(c.needle);
    c.digitsOnly = std::all_of(c.needle.begin(), c.needle.end(), isAsciiDigitByte);
    c.index = k;
    c.advance(haystack);
    cursors.push_back(std::move(c));
  }

  std::vector<std::string> found;
  std::vector<bool> reported(indicators.size(), false);
  std::size_t keptEnd = 0;
  // Merges the cursors in text order, preferring the longer needle at the same start, and keeps a
  // match only if it starts at or past the end of the last kept one; each indicator is reported
  // once, in order of its first kept match. Example: "not found" and "page not found" against
  // "page not found" report only "page not found".
  while (true) {
    Cursor* next = nullptr;
    for (auto& c : cursors) {
      if (c.at == std::string::npos) continue;
      if (!next || c.at < next->at || (c.at == next->at && c.needle.size() > next->needle.size())) {
        next = &c;
      }
    }
    if (!next) break;
    // A duplicate indicator ties with its twin, loses the tie, then starts inside the kept match,
    // so it is not reported again.
    if (next->at >= keptEnd) {
      keptEnd = next->at + next->needle.size();
      if (!reported[next->index]) {
        reported[next->index] = true;
        found.push_back(indicators[next->index]);
      }
    }
    next->advance(haystack);
  }
  return found;
}

// Drops the tatweel and the vowel marks in the listed range, folds the hamza and madda forms of
// alef to bare alef and alef maksura to yeh, then lowers and collapses white space, so spellings
// differing only in these compare equal.
std::string normalizeArabic(std::string_view text) {
  Collapser c;
  c.out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = next(text, i);
    if (cp == 0x0640 || (cp >= 0x064B && cp <= 0x065F) || cp == 0x0670) continue;
    if (cp == 0x0622 || cp == 0x0623 || cp == 0x0625) cp = 0x0627;
    if (cp == 0x0649) cp = 0x064A;
    c.put(lowerCodePoint(cp));
  }
  return std::move(c.out);
}

namespace {
// Lists are normalised the same way as the text they are compared with.
std::vector<std::string> normalizedList(std::initializer_list<std::string_view> items) {
  std::vector<std::string> out;
  for (auto item : items)
    out.push_back(normalizeArabic(item));
  return out;
}
}  // namespace

bool isSkipLinkText(std::string_view textIn) {
  static const std::vector<std::string> kPrefixes =
      normalizedList({"تخط", "تخطي", "التخطي", "إلى المحتوى", "انتقل إلى المحتوى", "skip to",
                      "skip content", "skip main", "skip nav", "skip navigation", "skip link",
                      "skiplink", "jump to content", "jump to main"});
  static const std::vector<std::string> kTargets =
      normalizedList({"المحتوى", "الرئيسي", "الرئيسية", "التنقل", "الصفحة", "رابط", "content",
                      "main", "navigation", "nav", "body", "page", "link"});
  const std::string text = normalizeArabic(textIn);
  // A prefix must match at the start and end at the text's end or a space, so "skipping" matches
  // no prefix.
  bool prefixed = std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](const std::string& p) {
    return text.compare(0, p.size(), p) == 0 && (text.size() == p.size() || text[p.size()] == ' ');
  });
  if (!prefixed) return false;
  // A target may lie anywhere, even inside the prefix: "skip to content" and "skip link" pass,
  // while "skip to" alone finds no target and fails.
  return std::any_of(kTargets.begin(), kTargets.end(),
                     [&](const std::string& t) { return text.find(t) != std::string::npos; });
}

}  // namespace qaymora::engine::text
