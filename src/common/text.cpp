/*
 * Decodes UTF-8 one code point at a time with `nextCodePoint`, which every helper here builds on,
 * so invalid input is read with U+FFFD for each bad sequence rather than refused. On top of it sit
 * UTF-32 conversion, validity checking and repair, counts in code points and UTF-16 units, and
 * trimming by web-platform white space. Cleaners drop invisible and control characters from site
 * or stored text. The rest compare ASCII case-insensitively, join with the Arabic comma and fence
 * Markdown code spans.
 */
#include "common/text.hpp"

#include <algorithm>

namespace qaymora {

namespace {
constexpr char32_t kReplacement = 0xFFFD;
}  // namespace

// Bad sequences yield U+FFFD for their maximal valid prefix, the way the WHATWG decoder does.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // Precondition: `i < s.size()`, since the byte is read unchecked.
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int need;
  char32_t cp;
  // Lead bytes C0, C1 and F5–FF fall to the else branch. E0 and F0 raise `lower` to refuse
  // overlong forms, ED lowers `upper` to refuse surrogates, and F4 caps code points at U+10FFFF.
  unsigned char lower = 0x80, upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
  } else {
    ++i;
    return kReplacement;
  }
  ++i;
  for (int k = 0; k < need; ++k) {
    if (i >= s.size()) return kReplacement;
    unsigned char b = byte(i);
    // The offending byte is not consumed, so it starts the next code point. For E2 82 41, one
    // U+FFFD covers E2 82, then 'A' follows.
    if (b < lower || b > upper) return kReplacement;
    // Only the first continuation byte has the narrowed range.
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return cp;
}

std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  // Each code point takes at least one byte, so the byte count bounds the result.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();)
    out.push_back(nextCodePoint(text, i));
  return out;
}

void appendUtf8(std::string& out, char32_t c) {
  // Surrogates and values above U+10FFFF are written as U+FFFD.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text)
    appendUtf8(out, c);
  return out;
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    char32_t c = nextCodePoint(text, i);
    // A real U+FFFD (EF BF BD, three bytes) is valid. Any other replacement marks a bad sequence,
    // such as a lone FF consuming one byte.
    if (c == kReplacement && !(i - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD")) {
      return false;
    }
  }
  return true;
}

std::string sanitizeUtf8(std::string_view text) {
  // Valid text is copied without the decode and re-encode round trip.
  if (isValidUtf8(text)) return std::string(text);
  return encodeUtf8(decodeUtf8(text));
}

std::size_t codePointCount(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    nextCodePoint(text, i);
    ++n;
  }
  return n;
}

std::size_t utf16Length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();)
    n += nextCodePoint(text, i) >= 0x10000 ? 2 : 1;
  return n;
}

std::string truncateUtf16(std::string_view text, std::size_t units) {
  std::size_t used = 0, i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = nextCodePoint(text, i);
    // Code points from U+10000 up take a surrogate pair. For "a" followed by U+1F600, the length
    // is 3, and truncating to 2 units gives "a".
    std::size_t width = c >= 0x10000 ? 2 : 1;
    if (used + width > units) return sanitizeUtf8(text.substr(0, start));
    used += width;
  }
  return sanitizeUtf8(text);
}

bool isWhiteSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      // This covers U+2000–U+200A, the run of space characters.
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string trim(std::string_view text) {
  // Valid text is cut at its ends and the rest kept as it is (a result body runs to megabytes);
  // other text is decoded whole, which also replaces its broken sequences.
  if (isValidUtf8(text)) {
    std::size_t b = 0;
    while (b < text.size()) {
      std::size_t next = b;
      // `next` is a copy, so `b` advances only past white space.
      if (!isWhiteSpace(nextCodePoint(text, next))) break;
      b = next;
    }
    std::size_t e = text.size();
    while (e > b) {
      std::size_t start = e - 1;
      // The loop steps back over continuation bytes (10xxxxxx) to reach the lead byte; valid text
      // guarantees one exists at or after `b`.
      while (start > b && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
      std::size_t at = start;
      if (!isWhiteSpace(nextCodePoint(text, at))) break;
      e = start;
    }
    return std::string(text.substr(b, e - b));
  }
  std::u32string cps = decodeUtf8(text);
  std::size_t b = 0, e = cps.size();
  while (b < e && isWhiteSpace(cps[b]))
    ++b;
  while (e > b && isWhiteSpace(cps[e - 1]))
    --e;
  return encodeUtf8(std::u32string_view(cps).substr(b, e - b));
}

// Empty text counts as blank.
bool isBlank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!isWhiteSpace(nextCodePoint(text, i))) return false;
  }
  return true;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only ASCII letters fold; every other byte must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool containsArabicBlock(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = nextCodePoint(text, i);
    if (c >= 0x0600 && c <= 0x06FF) return true;
  }
  return false;
}

namespace {
bool isDeletedInvisible(char32_t c) {
  // U+FEFF is also white space, but callers test this set first, so it is dropped rather than
  // turned into a space.
  return c == 0x00AD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}
}  // namespace

std::string cleanSiteText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pendingSpace = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = nextCodePoint(text, i);
    if (isDeletedInvisible(c)) continue;
    // C0 and C1 controls become spaces and collapse with the surrounding white space, so "  a \t\n
    // b " becomes "a b".
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) c = ' ';
    if (isWhiteSpace(c)) {
      // A space is written only before the next visible character, so trailing white space never
      // appears.
      pendingSpace = !out.empty();  // leading space is trimmed away
      continue;
    }
    if (pendingSpace) out.push_back(' ');
    pendingSpace = false;
    appendUtf8(out, c);
  }
  if (out.empty()) return std::string(kUnprintable);
  return out;
}

std::string cleanSiteLines(std::string_view text) {
  std::string out;
  bool pendingBlank = false;
  std::size_t start = 0;
  // `<=` lets an empty text, or one ending in a line break, still yield its final (empty) line.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = cleanSiteText(text.substr(start, end - start));
    if (line == kUnprintable) {
      // A blank line only flags a gap; it matters only if a later line follows, so blank lines at
      // either end leave nothing. "a\n\n\nb" gives "a\n\nb".
      pendingBlank = !out.empty();
    } else {
      if (!out.empty()) out += pendingBlank ? "\n\n" : "\n";
      pendingBlank = false;
      out += line;
    }
    if (end == text.size()) break;
    // CR LF is one break; a lone CR or LF is one break too.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return out;
}

std::string cleanStoredText(std::string_view text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = nextCodePoint(text, i);
    if (isDeletedInvisible(c) && c != 0x200E && c != 0x200F) continue;
    // With `keepLineBreaks`, CR still becomes a space, so CR LF reads back as a space and LF.
    if (keepLineBreaks && (c == '\n' || c == '\t')) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) c = ' ';
    appendUtf8(out, c);
  }
  return out;
}

bool hasSpaceOrControl(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = nextCodePoint(text, i);
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || isWhiteSpace(c) || isDeletedInvisible(c)) {
      return true;
    }
  }
  return false;
}

std::string joinArabic(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    // The separator depends on `out` being non-empty, so leading empty items add no separator.
    if (!out.empty()) out += "، ";
    out += item;
  }
  return out;
}

std::size_t longestBacktickRun(std::string_view text) {
  std::size_t longest = 0, run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

std::string markdownCodeSpan(std::string_view text) {
  const std::string fence(longestBacktickRun(text) + 1, '`');
  // For "a`b" the fence is two backticks, giving "``a`b``". "`x" gets padding and becomes "`` `x
  // ``".
  const bool pad = !text.empty() && (text.front() == '`' || text.back() == '`');
  std::string out = fence;
  if (pad) out += ' ';
  out += text;
  if (pad) out += ' ';
  out += fence;
  return out;
}

}  // namespace qaymora
