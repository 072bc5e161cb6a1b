// Host parsing: IPv4 in every numeric form, IPv6, opaque hosts and domains through UTS #46.
// Domains go through ICU's UTS #46 implementation: libidn2 applies IDNA2008's lookup rules on
// top of the UTS #46 mapping and none of them can be switched off, so it refuses what browsers
// accept (symbols such as "☕", "--" in the third and fourth places, labels over 63 octets).
#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/text.hpp"
#include "common/url_internal.hpp"

namespace qaymora::url {
namespace detail {
namespace {

constexpr char32_t kEof = 0xFFFFFFFF;

void setFailure(std::string* failure, std::string_view why) {
  if (failure) *failure = std::string(why);
}

bool isAsciiDigit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool isAsciiHexDigit(char32_t c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hexValue(char32_t c) {
  if (isAsciiDigit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return static_cast<int>(c - 'A' + 10);
}

bool isForbiddenHostCodePoint(char32_t c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool isForbiddenDomainCodePoint(char32_t c) {
  return isForbiddenHostCodePoint(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv4 ----------------------------------------------------------------------------------

// Large enough that every rejection rule still fires, small enough that radix 16 cannot
// overflow a 64-bit value.
constexpr std::uint64_t kNumberCap = std::uint64_t{1} << 40;

std::optional<std::uint64_t> parseIpv4Number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char ch : s) {
    unsigned digit;
    if (ch >= '0' && ch <= '9') {
      digit = static_cast<unsigned>(ch - '0');
    } else if (radix == 16 && isAsciiHexDigit(static_cast<unsigned char>(ch))) {
      digit = static_cast<unsigned>(hexValue(static_cast<unsigned char>(ch)));
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > kNumberCap) value = kNumberCap;
  }
  return value;
}

std::vector<std::string_view> splitOnDots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

bool endsInNumber(std::string_view ascii) {
  std::string_view last = ascii;
  std::size_t dot = last.rfind('.');
  if (dot != std::string_view::npos && dot + 1 == last.size()) {
    last = last.substr(0, dot);  // a trailing dot does not count
    dot = last.rfind('.');
  }
  if (dot != std::string_view::npos) last = last.substr(dot + 1);
  if (last.empty()) return false;
  bool allDigits = true;
  for (char ch : last)
    allDigits = allDigits && ch >= '0' && ch <= '9';
  if (allDigits) return true;
  return parseIpv4Number(last).has_value();
}

std::optional<std::uint32_t> parseIpv4(std::string_view ascii) {
  std::vector<std::string_view> parts = splitOnDots(ascii);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = parseIpv4Number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serializeIpv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// ---- IPv6 ----------------------------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parseIpv6(std::u32string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t pieceIndex = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : kEof; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++pieceIndex;
  }
  while (at(p) != kEof) {
    if (pieceIndex == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++pieceIndex;
      continue;
    }
    unsigned value = 0, length = 0;
    while (length < 4 && isAsciiHexDigit(at(p))) {
      value = value * 0x10 + static_cast<unsigned>(hexValue(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (pieceIndex > 6) return std::nullopt;
      int numbersSeen = 0;
      while (at(p) != kEof) {
        std::optional<unsigned> ipv4Piece;
        if (numbersSeen > 0) {
          if (at(p) == '.' && numbersSeen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!isAsciiDigit(at(p))) return std::nullopt;
        while (isAsciiDigit(at(p))) {
          unsigned number = at(p) - '0';
          if (!ipv4Piece) {
            ipv4Piece = number;
          } else if (*ipv4Piece == 0) {
            return std::nullopt;
          } else {
            ipv4Piece = *ipv4Piece * 10 + number;
          }
          if (*ipv4Piece > 255) return std::nullopt;
          ++p;
        }
        address[pieceIndex] = static_cast<std::uint16_t>(address[pieceIndex] * 0x100 + *ipv4Piece);
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
      }
      if (numbersSeen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[pieceIndex] = static_cast<std::uint16_t>(value);
    ++pieceIndex;
  }
  if (compress) {
    std::size_t swaps = pieceIndex - *compress;
    pieceIndex = 7;
    while (pieceIndex != 0 && swaps > 0) {
      std::swap(address[pieceIndex], address[*compress + swaps - 1]);
      --pieceIndex;
      --swaps;
    }
  } else if (pieceIndex != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serializeIpv6(const std::array<std::uint16_t, 8>& address) {
  // The longest run of two or more zero pieces (the first of equals) becomes "::".
  std::optional<std::size_t> compress;
  std::size_t longest = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0)
      ++j;
    if (j - i > longest) {
      longest = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned digit = (v >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  return out;
}

// ---- Domains -------------------------------------------------------------------------------

// Errors the lenient form ignores: hyphen placement and DNS lengths (CheckHyphens and
// VerifyDnsLength off). UseSTD3ASCIIRules is an option of the UTS #46 instance itself.
constexpr std::uint32_t kLenientIgnored =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

const UIDNA* uts46(bool strict) {
  auto open = [](std::uint32_t options) -> const UIDNA* {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(options, &status);
    return U_SUCCESS(status) ? idna : nullptr;
  };
  // Nontransitional processing, joiner and bidi checks; immutable, so shared by all threads.
  constexpr std::uint32_t base = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                 UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
  static const UIDNA* lenient = open(base);
  static const UIDNA* strictOne = open(base | UIDNA_USE_STD3_RULES);
  return strict ? strictOne : lenient;
}

bool startsWithAce(std::string_view label) {
  return label.size() >= 4 && equalsIgnoreAsciiCase(label.substr(0, 4), "xn--");
}

// An "xn--" label must decode to a label that has a non-ASCII code point and does not itself
// begin with "xn--"; the system ICU predates that rule, so it is checked here.
bool aceLabelDecodesProperly(const UIDNA* idna, std::string_view label) {
  std::string decoded(label.size() * 4 + 16, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = uidna_labelToUnicodeUTF8(idna, label.data(), static_cast<int32_t>(label.size()),
                                       decoded.data(), static_cast<int32_t>(decoded.size()), &info,
                                       &status);
  if (U_FAILURE(status)) return false;
  decoded.resize(static_cast<std::size_t>(n));
  bool hasNonAscii = false;
  for (unsigned char ch : decoded)
    hasNonAscii = hasNonAscii || ch >= 0x80;
  return hasNonAscii && !startsWithAce(decoded);
}

// One call of ICU's ToASCII (or ToUnicode) on UTF-8 text. Returns false when ICU itself failed.
bool runIcu(const UIDNA* idna, bool toAscii, std::string_view input, std::string& out,
            std::uint32_t& errors) {
  auto call = [&](UIDNAInfo& info, UErrorCode& status) {
    auto fn = toAscii ? uidna_nameToASCII_UTF8 : uidna_nameToUnicodeUTF8;
    return fn(idna, input.data(), static_cast<int32_t>(input.size()), out.data(),
              static_cast<int32_t>(out.size()), &info, &status);
  };
  out.assign(input.size() * 2 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = call(info, status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(n), '\0');
    info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    n = call(info, status);
  }
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<std::size_t>(n));
  errors |= info.errors;
  return true;
}

bool isLabelSeparator(char32_t c) {
  return c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61;
}

// Whether the Unicode form of a domain makes it a bidi domain name (R, AL or AN anywhere).
bool hasRightToLeft(std::string_view unicodeForm) {
  for (char32_t c : decodeUtf8(unicodeForm)) {
    auto dir = u_charDirection(static_cast<UChar32>(c));
    if (dir == U_RIGHT_TO_LEFT || dir == U_RIGHT_TO_LEFT_ARABIC || dir == U_ARABIC_NUMBER) {
      return true;
    }
  }
  return false;
}

// ICU rewrites its whole buffer for every label it converts, which is quadratic in the number
// of labels. A long domain therefore goes through in pieces of whole labels. Labels only depend
// on each other through the bidi rule (it applies to every label once any label is right to
// left), so when the domain is a bidi one, every piece is run again with a right-to-left label
// appended that makes ICU apply the rule, and that label is cut from the result.
constexpr std::size_t kPieceSize = 2048;  // code points

bool lenientToAsciiInPieces(const UIDNA* idna, std::u32string_view domain, std::string& out,
                            std::uint32_t& errors) {
  std::vector<std::string> pieces;  // each ends with its separator, except the last
  std::size_t start = 0;
  while (start < domain.size()) {
    std::size_t end = start;
    std::size_t cut = std::u32string_view::npos;
    while (end < domain.size()) {
      bool separator = isLabelSeparator(domain[end]);
      ++end;
      if (separator) {
        cut = end;
        if (end - start >= kPieceSize) break;
      }
    }
    if (end < domain.size() && cut != std::u32string_view::npos) end = cut;
    pieces.push_back(encodeUtf8(domain.substr(start, end - start)));
    start = end;
  }

  bool bidi = false;
  std::string converted;
  for (const auto& piece : pieces) {
    std::uint32_t ignored = 0;
    if (!runIcu(idna, false, piece, converted, ignored)) return false;
    bidi = bidi || hasRightToLeft(converted);
  }
  static constexpr std::string_view kMarker = "\u0627", kMarkerAscii = "xn--mgb";
  out.clear();
  for (const auto& piece : pieces) {
    std::string input = piece;
    if (bidi) {
      if (input.empty() || input.back() != '.') input += '.';
      input += kMarker;
    }
    if (!runIcu(idna, true, input, converted, errors)) return false;
    if (bidi) {
      std::string_view result = converted;
      if (result.size() < kMarkerAscii.size() + 1 ||
          result.substr(result.size() - kMarkerAscii.size()) != kMarkerAscii) {
        return false;
      }
      result.remove_suffix(kMarkerAscii.size());
      // The separator added before the marker goes too (a piece's own one stays).
      if (piece.empty() || piece.back() != '.') result.remove_suffix(1);
      out += result;
    } else {
      out += converted;
    }
  }
  return true;
}

// UTS #46 ToASCII with the URL Standard's flags.
std::optional<std::string> unicodeToAscii(std::u32string_view domain, bool strict,
                                          std::string* failure) {
  const UIDNA* idna = uts46(strict);
  if (!idna) {
    setFailure(failure, "IDNA processing is unavailable");
    return std::nullopt;
  }
  if (domain.size() > static_cast<std::size_t>(INT32_MAX / 8)) {
    setFailure(failure, "invalid international domain name");
    return std::nullopt;
  }
  std::string out;
  std::uint32_t errors = 0;
  bool ran = !strict && domain.size() > kPieceSize
                 ? lenientToAsciiInPieces(idna, domain, out, errors)
                 : runIcu(idna, true, encodeUtf8(domain), out, errors);
  if (!strict) errors &= ~kLenientIgnored;
  if (!ran || errors != 0) {
    setFailure(failure, "invalid international domain name");
    return std::nullopt;
  }
  for (std::string_view label : splitOnDots(out)) {
    if (startsWithAce(label) && !aceLabelDecodesProperly(idna, label)) {
      setFailure(failure, "invalid international domain name");
      return std::nullopt;
    }
  }
  return out;
}

// The standard's domain parser.
std::optional<std::string> parseDomain(std::u32string_view domain, bool beStrict,
                                       std::string* failure) {
  if (beStrict) return unicodeToAscii(domain, true, failure);
  bool ascii = true;
  for (char32_t c : domain)
    ascii = ascii && c < 0x80;
  std::optional<std::string> result;
  if (ascii) {
    result.emplace();
    result->reserve(domain.size());
    for (char32_t c : domain) {
      result->push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
  } else {
    result = unicodeToAscii(domain, false, failure);
    if (!result) return std::nullopt;
  }
  if (result->empty()) {
    setFailure(failure, "empty host");
    return std::nullopt;
  }
  for (unsigned char ch : *result) {
    if (isForbiddenDomainCodePoint(ch)) {
      setFailure(failure, "invalid domain character");
      return std::nullopt;
    }
  }
  return result;
}

}  // namespace

std::optional<ParsedHost> parseHost(std::u32string_view input, bool isOpaque,
                                    std::string* failure) {
  ParsedHost host;
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') {
      setFailure(failure, "invalid IPv6 address");
      return std::nullopt;
    }
    auto address = parseIpv6(input.substr(1, input.size() - 2));
    if (!address) {
      setFailure(failure, "invalid IPv6 address");
      return std::nullopt;
    }
    host.kind = HostKind::IPv6;
    host.ipv6 = *address;
    host.text = '[';
    host.text += serializeIpv6(*address);
    host.text += ']';
    return host;
  }
  if (isOpaque) {
    for (char32_t c : input) {
      if (isForbiddenHostCodePoint(c)) {
        setFailure(failure, "invalid host character");
        return std::nullopt;
      }
    }
    host.kind = HostKind::Opaque;
    for (char32_t c : input)
      percentEncode(host.text, c, EncodeSet::C0Control);
    return host;
  }
  std::u32string domain = decodeUtf8(percentDecode(encodeUtf8(input)));
  auto ascii = parseDomain(domain, false, failure);
  if (!ascii) return std::nullopt;
  if (endsInNumber(*ascii)) {
    auto address = parseIpv4(*ascii);
    if (!address) {
      setFailure(failure, "invalid IPv4 address");
      return std::nullopt;
    }
    host.kind = HostKind::IPv4;
    host.ipv4 = *address;
    host.text = serializeIpv4(*address);
    return host;
  }
  host.kind = HostKind::Domain;
  host.text = std::move(*ascii);
  return host;
}

}  // namespace detail

std::optional<std::string> domainToAscii(std::string_view domain, bool beStrict,
                                         std::string* failure) {
  return detail::parseDomain(decodeUtf8(domain), beStrict, failure);
}

}  // namespace qaymora::url
