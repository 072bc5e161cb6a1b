#include "engine/page_text.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <array>

#include "common/text.hpp"

namespace qaymora::engine::text {

namespace {

bool isAsciiDigit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool isAsciiDigitByte(char c) {
  return c >= '0' && c <= '9';
}

bool isDecimalDigit(char32_t c) {
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

// Appends one code point, collapsing white space: a run becomes one space, nothing leading.
struct Collapser {
  std::string out;
  bool pendingSpace = false;
  std::size_t codePoints = 0;

  void put(char32_t c) {
    if (isWhiteSpace(c)) {
      pendingSpace = !out.empty();
      return;
    }
    if (pendingSpace) {
      out.push_back(' ');
      ++codePoints;
      pendingSpace = false;
    }
    appendUtf8(out, c);
    ++codePoints;
  }
};

// The state of one word token while its characters arrive.
struct TokenState {
  bool any = false, nonDigit = false, arabic = false, latin = false;

  void put(char32_t c) {
    if (!isWordCharacter(c)) return;  // deleted, not a separator
    any = true;
    if (!isDecimalDigit(c)) nonDigit = true;
    if (isArabicLetterBlock(c)) arabic = true;
    if (isLatinLetter(c)) latin = true;
  }
  // Closes the token into `counts` and resets.
  void close(WordCounts& counts) {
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
    c.put(nextCodePoint(text, i));
  return std::move(c.out);
}

std::string collapseCut(std::string_view text, std::size_t limit) {
  // The collapsed text's first `limit` code points (a cut may end on the single inner space).
  std::string out;
  std::size_t count = 0;
  bool pending = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = nextCodePoint(text, i);
    if (isWhiteSpace(cp)) {
      pending = !out.empty();
      continue;
    }
    if (pending) {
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

char32_t lowerCodePoint(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

std::string lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();)
    appendUtf8(out, lowerCodePoint(nextCodePoint(text, i)));
  return out;
}

bool isWordCharacter(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isAsciiDigit(c) || c == '\'' ||
           c == '-';
  }
  if (c == 0x2019) return true;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_ND_MASK | U_GC_M_MASK)) != 0;
}

bool isTokenSeparator(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isArabicLetterBlock(char32_t c) {
  return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) ||
         (c >= 0x08A0 && c <= 0x08FF);
}

bool isLatinLetter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (!(U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK)) return false;
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_LATIN && U_SUCCESS(status);
}

bool containsWordCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (isWordCharacter(nextCodePoint(text, i))) return true;
  }
  return false;
}

WordCounts countWords(std::string_view text) {
  WordCounts counts;
  TokenState token;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = nextCodePoint(text, i);
    if (isTokenSeparator(c)) {
      token.close(counts);
    } else {
      token.put(c);
    }
  }
  token.close(counts);
  return counts;
}

std::vector<std::string> wordTokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = nextCodePoint(text, i);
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
  SentenceStats stats;
  WordCounts piece;
  TokenState token;
  auto closePiece = [&] {
    token.close(piece);
    if (piece.words > 0) {
      ++stats.count;
      stats.longestWords = std::max(stats.longestWords, piece.words);
    }
    piece = WordCounts{};
  };
  auto isRunMark = [](char32_t c) {
    return c == '!' || c == '?' || c == 0x061F || c == 0x06D4 || c == 0x2026;
  };
  char32_t previous = 0;
  bool inRun = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = nextCodePoint(text, i);
    if (isRunMark(c)) {
      if (!inRun) closePiece();
      inRun = true;
      previous = c;
      continue;
    }
    inRun = false;
    if (c == '.') {
      std::size_t peek = i;
      char32_t next = peek < text.size() ? nextCodePoint(text, peek) : 0;
      if (!isAsciiDigit(previous) && !isAsciiDigit(next)) {
        closePiece();
        previous = c;
        continue;
      }
    }
    if (isTokenSeparator(c)) {
      token.close(piece);
    } else {
      token.put(c);
    }
    previous = c;
  }
  closePiece();
  return stats;
}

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
  static constexpr std::array<std::string_view, 5> kMarkers = {
      "\xC2\xA9", "(c)", "&copy;", "جميع الحقوق", "all rights reserved"};
  const std::string lowered = lower(collapsedText);
  std::size_t start = std::string::npos;
  for (auto marker : kMarkers)
    start = std::min(start, lowered.find(marker));
  if (start == std::string::npos) return std::nullopt;

  // The window: 80 UTF-16 code units from the marker on.
  std::size_t end = start, units = 0;
  while (end < lowered.size()) {
    std::size_t next = end;
    char32_t c = nextCodePoint(lowered, next);
    units += c >= 0x10000 ? 2 : 1;
    if (units > 80) break;
    end = next;
  }
  std::string_view window(lowered.data() + start, end - start);

  std::optional<std::int64_t> best;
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
  const std::string haystack = lower(collapse(text));
  struct Cursor {
    std::string needle;
    bool digitsOnly = false;
    std::size_t index = 0;               // in the indicator list
    std::size_t at = std::string::npos;  // current occurrence, npos when exhausted
    std::size_t from = 0;

    void advance(std::string_view hay) {
      while (true) {
        at = hay.find(needle, from);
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
        from = at + 1;
      }
    }
  };

  std::vector<Cursor> cursors;
  for (std::size_t k = 0; k < indicators.size(); ++k) {
    Cursor c;
    c.needle = lower(collapse(indicators[k]));
    if (c.needle.empty()) continue;
    c.digitsOnly = std::all_of(c.needle.begin(), c.needle.end(), isAsciiDigitByte);
    c.index = k;
    c.advance(haystack);
    cursors.push_back(std::move(c));
  }

  std::vector<std::string> found;
  std::vector<bool> reported(indicators.size(), false);
  std::size_t keptEnd = 0;
  while (true) {
    Cursor* next = nullptr;
    for (auto& c : cursors) {
      if (c.at == std::string::npos) continue;
      if (!next || c.at < next->at || (c.at == next->at && c.needle.size() > next->needle.size())) {
        next = &c;
      }
    }
    if (!next) break;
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

std::string normalizeArabic(std::string_view text) {
  Collapser c;
  c.out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = nextCodePoint(text, i);
    if (cp == 0x0640 || (cp >= 0x064B && cp <= 0x065F) || cp == 0x0670) continue;
    if (cp == 0x0622 || cp == 0x0623 || cp == 0x0625) cp = 0x0627;
    if (cp == 0x0649) cp = 0x064A;
    c.put(lowerCodePoint(cp));
  }
  return std::move(c.out);
}

namespace {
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
  bool prefixed = std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](const std::string& p) {
    return text.compare(0, p.size(), p) == 0 && (text.size() == p.size() || text[p.size()] == ' ');
  });
  if (!prefixed) return false;
  return std::any_of(kTargets.begin(), kTargets.end(),
                     [&](const std::string& t) { return text.find(t) != std::string::npos; });
}

}  // namespace qaymora::engine::text
