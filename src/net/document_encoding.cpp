/*
 * Turns the raw bytes of an HTML response into UTF-8 text and records how its encoding was chosen.
 * decodeDocument tries, in order, a byte order mark, the Content-Type charset, and a <meta> found
 * by prescanning the first bytes. After those come a confident ICU detector guess for bytes that
 * are not UTF-8, and finally UTF-8. Every label is normalised through kLabels to one encoding
 * name. convert reads that name with an ICU converter from kConverters or a table of its own, and
 * falls back to UTF-8 when ICU cannot open it. A declared encoding that does not fit the bytes is
 * still used, and the facts record the mismatch.
 */
#include "net/document_encoding.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "common/text.hpp"

namespace qaymora::net {

namespace {

constexpr std::string_view kUtf8 = "UTF-8";
constexpr std::string_view kUtf16Le = "UTF-16LE";
constexpr std::string_view kUtf16Be = "UTF-16BE";
constexpr std::string_view kWindows1252 = "windows-1252";
// The name whose bytes all read as a single U+FFFD.
constexpr std::string_view kReplacement = "replacement";
// Decoded here by arithmetic on each byte rather than by ICU.
constexpr std::string_view kUserDefined = "x-user-defined";
// Decoded here with kIso885916High, since it has no ICU converter.
constexpr std::string_view kIso885916 = "ISO-8859-16";

// Every label of the web's encoding registry and the encoding it names.
struct Label {
  // Lowercase, so it can be matched against the key encodingForLabel builds.
  std::string_view label;
  // A canonical name, as compared against in convert and kConverters.
  std::string_view name;
};

// clang-format off
constexpr Label kLabels[] = {
  {"unicode-1-1-utf-8", "UTF-8"}, {"unicode11utf8", "UTF-8"}, {"unicode20utf8", "UTF-8"},
  {"utf-8", "UTF-8"}, {"utf8", "UTF-8"}, {"x-unicode20utf8", "UTF-8"},
  {"866", "IBM866"}, {"cp866", "IBM866"}, {"csibm866", "IBM866"}, {"ibm866", "IBM866"},
  {"csisolatin2", "ISO-8859-2"}, {"iso-8859-2", "ISO-8859-2"}, {"iso-ir-101", "ISO-8859-2"},
  {"iso8859-2", "ISO-8859-2"}, {"iso88592", "ISO-8859-2"}, {"iso_8859-2", "ISO-8859-2"},
  {"iso_8859-2:1987", "ISO-8859-2"}, {"l2", "ISO-8859-2"}, {"latin2", "ISO-8859-2"},
  {"csisolatin3", "ISO-8859-3"}, {"iso-8859-3", "ISO-8859-3"}, {"iso-ir-109", "ISO-8859-3"},
  {"iso8859-3", "ISO-8859-3"}, {"iso88593", "ISO-8859-3"}, {"iso_8859-3", "ISO-8859-3"},
  {"iso_8859-3:1988", "ISO-8859-3"}, {"l3", "ISO-8859-3"}, {"latin3", "ISO-8859-3"},
  {"csisolatin4", "ISO-8859-4"}, {"iso-8859-4", "ISO-8859-4"}, {"iso-ir-110", "ISO-8859-4"},
  {"iso8859-4", "ISO-8859-4"}, {"iso88594", "ISO-8859-4"}, {"iso_8859-4", "ISO-8859-4"},
  {"iso_8859-4:1988", "ISO-8859-4"}, {"l4", "ISO-8859-4"}, {"latin4", "ISO-8859-4"},
  {"csisolatincyrillic", "ISO-8859-5"}, {"cyrillic", "ISO-8859-5"}, {"iso-8859-5", "ISO-8859-5"},
  {"iso-ir-144", "ISO-8859-5"}, {"iso8859-5", "ISO-8859-5"}, {"iso88595", "ISO-8859-5"},
  {"iso_8859-5", "ISO-8859-5"}, {"iso_8859-5:1988", "ISO-8859-5"},
  {"arabic", "ISO-8859-6"}, {"asmo-708", "ISO-8859-6"}, {"csiso88596e", "ISO-8859-6"},
  {"csiso88596i", "ISO-8859-6"}, {"csisolatinarabic", "ISO-8859-6"}, {"ecma-114", "ISO-8859-6"},
  {"iso-8859-6", "ISO-8859-6"}, {"iso-8859-6-e", "ISO-8859-6"}, {"iso-8859-6-i", "ISO-8859-6"},
  {"iso-ir-127", "ISO-8859-6"}, {"iso8859-6", "ISO-8859-6"}, {"iso88596", "ISO-8859-6"},
  {"iso_8859-6", "ISO-8859-6"}, {"iso_8859-6:1987", "ISO-8859-6"},
  {"csisolatingreek", "ISO-8859-7"}, {"ecma-118", "ISO-8859-7"}, {"elot_928", "ISO-8859-7"},
  {"greek", "ISO-8859-7"}, {"greek8", "ISO-8859-7"}, {"iso-8859-7", "ISO-8859-7"},
  {"iso-ir-126", "ISO-8859-7"}, {"iso8859-7", "ISO-8859-7"}, {"iso88597", "ISO-8859-7"},
  {"iso_8859-7", "ISO-8859-7"}, {"iso_8859-7:1987", "ISO-8859-7"}, {"sun_eu_greek", "ISO-8859-7"},
  {"csiso88598e", "ISO-8859-8"}, {"csisolatinhebrew", "ISO-8859-8"}, {"hebrew", "ISO-8859-8"},
  {"iso-8859-8", "ISO-8859-8"}, {"iso-8859-8-e", "ISO-8859-8"}, {"iso-ir-138", "ISO-8859-8"},
  {"iso8859-8", "ISO-8859-8"}, {"iso88598", "ISO-8859-8"}, {"iso_8859-8", "ISO-8859-8"},
  {"iso_8859-8:1988", "ISO-8859-8"}, {"visual", "ISO-8859-8"},
  {"csiso88598i", "ISO-8859-8-I"}, {"iso-8859-8-i", "ISO-8859-8-I"}, {"logical", "ISO-8859-8-I"},
  {"csisolatin6", "ISO-8859-10"}, {"iso-8859-10", "ISO-8859-10"}, {"iso-ir-157", "ISO-8859-10"},
  {"iso8859-10", "ISO-8859-10"}, {"iso885910", "ISO-8859-10"}, {"l6", "ISO-8859-10"},
  {"latin6", "ISO-8859-10"},
  {"iso-8859-13", "ISO-8859-13"}, {"iso8859-13", "ISO-8859-13"}, {"iso885913", "ISO-8859-13"},
  {"iso-8859-14", "ISO-8859-14"}, {"iso8859-14", "ISO-8859-14"}, {"iso885914", "ISO-8859-14"},
  {"csisolatin9", "ISO-8859-15"}, {"iso-8859-15", "ISO-8859-15"}, {"iso8859-15", "ISO-8859-15"},
  {"iso885915", "ISO-8859-15"}, {"iso_8859-15", "ISO-8859-15"}, {"l9", "ISO-8859-15"},
  {"iso-8859-16", "ISO-8859-16"},
  {"cskoi8r", "KOI8-R"}, {"koi", "KOI8-R"}, {"koi8", "KOI8-R"}, {"koi8-r", "KOI8-R"},
  {"koi8_r", "KOI8-R"},
  {"koi8-ru", "KOI8-U"}, {"koi8-u", "KOI8-U"},
  {"csmacintosh", "macintosh"}, {"mac", "macintosh"}, {"macintosh", "macintosh"},
  {"x-mac-roman", "macintosh"},
  {"dos-874", "windows-874"}, {"iso-8859-11", "windows-874"}, {"iso8859-11", "windows-874"},
  {"iso885911", "windows-874"}, {"tis-620", "windows-874"}, {"windows-874", "windows-874"},
  {"cp1250", "windows-1250"}, {"windows-1250", "windows-1250"}, {"x-cp1250", "windows-1250"},
  {"cp1251", "windows-1251"}, {"windows-1251", "windows-1251"}, {"x-cp1251", "windows-1251"},
  {"ansi_x3.4-1968", "windows-1252"}, {"ascii", "windows-1252"}, {"cp1252", "windows-1252"},
  {"cp819", "windows-1252"}, {"csisolatin1", "windows-1252"}, {"ibm819", "windows-1252"},
  {"iso-8859-1", "windows-1252"}, {"iso-ir-100", "windows-1252"}, {"iso8859-1", "windows-1252"},
  {"iso88591", "windows-1252"}, {"iso_8859-1", "windows-1252"},
  {"iso_8859-1:1987", "windows-1252"}, {"l1", "windows-1252"}, {"latin1", "windows-1252"},
  {"us-ascii", "windows-1252"}, {"windows-1252", "windows-1252"}, {"x-cp1252", "windows-1252"},
  {"cp1253", "windows-1253"}, {"windows-1253", "windows-1253"}, {"x-cp1253", "windows-1253"},
  {"cp1254", "windows-1254"}, {"csisolatin5", "windows-1254"}, {"iso-8859-9", "windows-1254"},
  {"iso-ir-148", "windows-1254"}, {"iso8859-9", "windows-1254"}, {"iso88599", "windows-1254"},
  {"iso_8859-9", "windows-1254"}, {"iso_8859-9:1989", "windows-1254"}, {"l5", "windows-1254"},
  {"latin5", "windows-1254"}, {"windows-1254", "windows-1254"}, {"x-cp1254", "windows-1254"},
  {"cp1255", "windows-1255"}, {"windows-1255", "windows-1255"}, {"x-cp1255", "windows-1255"},
  {"cp1256", "windows-1256"}, {"windows-1256", "windows-1256"}, {"x-cp1256", "windows-1256"},
  {"cp1257", "windows-1257"}, {"windows-1257", "windows-1257"}, {"x-cp1257", "windows-1257"},
  {"cp1258", "windows-1258"}, {"windows-1258", "windows-1258"}, {"x-cp1258", "windows-1258"},
  {"x-mac-cyrillic", "x-mac-cyrillic"}, {"x-mac-ukrainian", "x-mac-cyrillic"},
  {"chinese", "GBK"}, {"csgb2312", "GBK"}, {"csiso58gb231280", "GBK"}, {"gb2312", "GBK"},
  {"gb_2312", "GBK"}, {"gb_2312-80", "GBK"}, {"gbk", "GBK"}, {"iso-ir-58", "GBK"},
  {"x-gbk", "GBK"},
  {"gb18030", "gb18030"},
  {"big5", "Big5"}, {"big5-hkscs", "Big5"}, {"cn-big5", "Big5"}, {"csbig5", "Big5"},
  {"x-x-big5", "Big5"},
  {"cseucpkdfmtjapanese", "EUC-JP"}, {"euc-jp", "EUC-JP"}, {"x-euc-jp", "EUC-JP"},
  {"csiso2022jp", "ISO-2022-JP"}, {"iso-2022-jp", "ISO-2022-JP"},
  {"csshiftjis", "Shift_JIS"}, {"ms932", "Shift_JIS"}, {"ms_kanji", "Shift_JIS"},
  {"shift-jis", "Shift_JIS"}, {"shift_jis", "Shift_JIS"}, {"sjis", "Shift_JIS"},
  {"windows-31j", "Shift_JIS"}, {"x-sjis", "Shift_JIS"},
  {"cseuckr", "EUC-KR"}, {"csksc56011987", "EUC-KR"}, {"euc-kr", "EUC-KR"},
  {"iso-ir-149", "EUC-KR"}, {"korean", "EUC-KR"}, {"ks_c_5601-1987", "EUC-KR"},
  {"ks_c_5601-1989", "EUC-KR"}, {"ksc5601", "EUC-KR"}, {"ksc_5601", "EUC-KR"},
  {"windows-949", "EUC-KR"},
  {"csiso2022kr", "replacement"}, {"hz-gb-2312", "replacement"}, {"iso-2022-cn", "replacement"},
  {"iso-2022-cn-ext", "replacement"}, {"iso-2022-kr", "replacement"},
  {"unicodefffe", "UTF-16BE"}, {"utf-16be", "UTF-16BE"},
  {"csunicode", "UTF-16LE"}, {"iso-10646-ucs-2", "UTF-16LE"}, {"ucs-2", "UTF-16LE"},
  {"unicode", "UTF-16LE"}, {"unicodefeff", "UTF-16LE"}, {"utf-16", "UTF-16LE"},
  {"utf-16le", "UTF-16LE"},
  {"x-user-defined", "x-user-defined"},
};

// ICU's converter for each encoding whose decoder ICU has. GBK is read by the gb18030 decoder,
// Big5 includes HKSCS, EUC-KR is Windows' code page 949 and Shift_JIS is code page 932.
constexpr std::pair<std::string_view, const char*> kConverters[] = {
  {"UTF-8", "UTF-8"}, {"IBM866", "IBM866"},
  {"ISO-8859-2", "ISO-8859-2"}, {"ISO-8859-3", "ISO-8859-3"}, {"ISO-8859-4", "ISO-8859-4"},
  {"ISO-8859-5", "ISO-8859-5"}, {"ISO-8859-6", "ISO-8859-6"}, {"ISO-8859-7", "ISO-8859-7"},
  {"ISO-8859-8", "ISO-8859-8"}, {"ISO-8859-8-I", "ISO-8859-8"}, {"ISO-8859-10", "ISO-8859-10"},
  {"ISO-8859-13", "ISO-8859-13"}, {"ISO-8859-14", "ISO-8859-14"},
  {"ISO-8859-15", "ISO-8859-15"}, {"KOI8-R", "KOI8-R"}, {"KOI8-U", "KOI8-U"},
  {"macintosh", "macintosh"}, {"windows-874", "windows-874"},
  {"windows-1250", "windows-1250"}, {"windows-1251", "windows-1251"},
  {"windows-1252", "windows-1252"}, {"windows-1253", "windows-1253"},
  {"windows-1254", "windows-1254"}, {"windows-1255", "windows-1255"},
  {"windows-1256", "windows-1256"}, {"windows-1257", "windows-1257"},
  {"windows-1258", "windows-1258"}, {"x-mac-cyrillic", "x-mac-cyrillic"},
  {"GBK", "GB18030"}, {"gb18030", "GB18030"}, {"Big5", "Big5-HKSCS"}, {"EUC-JP", "EUC-JP"},
  {"ISO-2022-JP", "ISO-2022-JP"}, {"Shift_JIS", "windows-31j"}, {"EUC-KR", "windows-949"},
  {"UTF-16BE", "UTF-16BE"}, {"UTF-16LE", "UTF-16LE"},
};

// ICU's data has no ISO-8859-16: its upper half, 0xA0–0xFF.
constexpr std::array<char16_t, 96> kIso885916High = {
  0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
  0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
  0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
  0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
  0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
  0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
  0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
  0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};
// clang-format on

bool isAsciiSpace(char c) {
  // The five ASCII whitespace bytes of HTML; vertical tab is not one of them.
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool isAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char lower(char c) {
  // Lowercases ASCII letters only; bytes 0x80 and above pass unchanged, so multibyte values
  // survive.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string_view trimAsciiSpace(std::string_view s) {
  while (!s.empty() && isAsciiSpace(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && isAsciiSpace(s.back()))
    s.remove_suffix(1);
  return s;
}

// --- The prescan ---------------------------------------------------------------------------

struct Attribute {
  std::string name, value;
};

// The prescan's reading of one attribute at `pos` (left after it); none at ">" or the end.
std::optional<Attribute> getAttribute(std::string_view b, std::size_t& pos) {
  // Returning nullopt at the end of the input tells the caller the tag was cut off. Returning it
  // at ">" means the tag is finished.
  const std::size_t n = b.size();
  while (pos < n && (isAsciiSpace(b[pos]) || b[pos] == '/'))
    ++pos;
  if (pos >= n || b[pos] == '>') return std::nullopt;
  Attribute a;
  bool hasValue = false;
  // A "=" as the first character becomes part of the name rather than starting a value.
  while (true) {  // the name
    if (pos >= n) return std::nullopt;
    const char c = b[pos];
    if (c == '=' && !a.name.empty()) {
      ++pos;
      hasValue = true;
      break;
    }
    if (isAsciiSpace(c)) break;
    // "/" or ">" ends a name-only attribute; pos stays on it, so the next call sees it.
    if (c == '/' || c == '>') return a;
    a.name.push_back(lower(c));
    ++pos;
  }
  // After a name ended by space, a "=" further on still gives it a value: "charset = utf-8" reads
  // as name "charset", value "utf-8".
  if (!hasValue) {
    while (pos < n && isAsciiSpace(b[pos]))
      ++pos;
    if (pos >= n) return std::nullopt;
    if (b[pos] != '=') return a;
    ++pos;
  }
  while (pos < n && isAsciiSpace(b[pos]))
    ++pos;
  if (pos >= n) return std::nullopt;
  // A quoted value runs to the matching quote; it is lowercased and may hold spaces or ">". A
  // missing closing quote reads as the end of the input.
  if (b[pos] == '"' || b[pos] == '\'') {
    const char quote = b[pos];
    while (true) {
      ++pos;
      if (pos >= n) return std::nullopt;
      if (b[pos] == quote) {
        ++pos;
        return a;
      }
      a.value.push_back(lower(b[pos]));
    }
  }
  // "name=>" gives an empty value and leaves pos on ">".
  if (b[pos] == '>') return a;
  a.value.push_back(lower(b[pos]));
  while (true) {
    ++pos;
    if (pos >= n) return std::nullopt;
    if (isAsciiSpace(b[pos]) || b[pos] == '>') return a;
    a.value.push_back(lower(b[pos]));
  }
}

// The encoding named by a `content` attribute's "charset=…", or none.
std::optional<std::string_view> charsetFromContent(std::string_view s) {
  // Finds "charset" ignoring case, needs "=" after optional spaces, and takes the value up to a
  // space or ";", or the text inside quotes.
  std::size_t pos = 0;
  while (true) {
    std::size_t at = std::string::npos;
    for (std::size_t i = pos; i + 7 <= s.size(); ++i) {
      if (equalsIgnoreAsciiCase(s.substr(i, 7), "charset")) {
        at = i;
        break;
      }
    }
    if (at == std::string::npos) return std::nullopt;
    std::size_t q = at + 7;
    while (q < s.size() && isAsciiSpace(s[q]))
      ++q;
    // A "charset" not followed by "=" is passed over: in "charsetx; charset=utf-8" the second
    // occurrence gives "UTF-8".
    if (q >= s.size() || s[q] != '=') {
      pos = at + 7;
      continue;
    }
    ++q;
    while (q < s.size() && isAsciiSpace(s[q]))
      ++q;
    if (q >= s.size()) return std::nullopt;
    // A quoted value with no closing quote gives no encoding at all.
    if (s[q] == '"' || s[q] == '\'') {
      std::size_t close = s.find(s[q], q + 1);
      if (close == std::string::npos) return std::nullopt;
      return encodingForLabel(s.substr(q + 1, close - q - 1));
    }
    std::size_t end = q;
    while (end < s.size() && !isAsciiSpace(s[end]) && s[end] != ';')
      ++end;
    return encodingForLabel(s.substr(q, end - q));
  }
}

// --- Conversion ----------------------------------------------------------------------------

struct Converted {
  std::string text;
  std::size_t errors = 0;  // sequences the encoding could not read (each became U+FFFD)
};

// Passed to ICU as the callback context; it must outlive the converter's use in convertWithIcu.
struct ErrorCounter {
  std::size_t count = 0;
};

void countingSubstitute(const void* context, UConverterToUnicodeArgs* args, const char* codeUnits,
                        int32_t length, UConverterCallbackReason reason, UErrorCode* status) {
  // Counts only bytes ICU could not read, then lets ICU's standard substitute write U+FFFD for
  // them.
  if (reason == UCNV_ILLEGAL || reason == UCNV_UNASSIGNED || reason == UCNV_IRREGULAR) {
    ++static_cast<ErrorCounter*>(const_cast<void*>(context))->count;
  }
  UCNV_TO_U_CALLBACK_SUBSTITUTE(nullptr, args, codeUnits, length, reason, status);
}

// Joins surrogate pairs: 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone
// surrogate becomes U+FFFD.
std::string utf8OfUtf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size() * 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

// nullopt when ICU cannot open or set up the converter, or conversion fails; convert then falls
// back to UTF-8.
std::optional<Converted> convertWithIcu(std::string_view bytes, const char* converterName) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> conv(ucnv_open(converterName, &status),
                                                          &ucnv_close);
  if (U_FAILURE(status) || !conv) return std::nullopt;
  ErrorCounter counter;
  ucnv_setToUCallBack(conv.get(), &countingSubstitute, &counter, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;

  // Every encoding here yields about one UTF-16 unit per byte or fewer.
  std::u16string units(bytes.size() + 16, u'\0');
  std::size_t written = 0;
  const char* source = bytes.data();
  const char* const limit = bytes.data() + bytes.size();
  // target resumes at `written`, so a retry after growth continues where ICU stopped rather than
  // starting over.
  while (true) {
    UChar* begin = reinterpret_cast<UChar*>(units.data());
    UChar* target = begin + written;
    status = U_ZERO_ERROR;
    ucnv_toUnicode(conv.get(), &target, begin + units.size(), &source, limit, nullptr, true,
                   &status);
    written = static_cast<std::size_t>(target - begin);
    // Only a full buffer repeats the loop, each time with the buffer doubled.
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    units.resize(units.size() * 2);
  }
  if (U_FAILURE(status)) return std::nullopt;
  units.resize(written);
  return Converted{utf8OfUtf16(units), counter.count};
}

// Called for just two names: bytes below 0x80 are ASCII for both, and the higher ones differ by
// encoding.
Converted convertSingleByte(std::string_view bytes, std::string_view name) {
  Converted out;
  out.text.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      out.text.push_back(static_cast<char>(b));
    } else if (name == kUserDefined) {
      // Bytes 0x80–0xFF map to U+F780–U+F7FF, e.g. 0x80 gives U+F780.
      appendUtf8(out.text, 0xF780 + (b - 0x80));
    } else if (b < 0xA0) {  // ISO-8859-16: C1 controls
      // Bytes 0x80–0x9F keep their value as the code point.
      appendUtf8(out.text, b);
    } else {
      // Bytes 0xA0–0xFF index the table from 0, so 0xA0 is entry 0 and 0xFF entry 95.
      appendUtf8(out.text, kIso885916High[b - 0xA0]);
    }
  }
  return out;
}

// Never fails. A name with no converter, or one ICU cannot open, is read as UTF-8 by the last
// line.
Converted convert(std::string_view bytes, std::string_view name) {
  if (name == kUtf8) {
    if (isValidUtf8(bytes)) return {std::string(bytes), 0};
    // Invalid UTF-8 counts as one error however many bad sequences it holds; callers test only
    // errors > 0.
    return {sanitizeUtf8(bytes), 1};
  }
  if (name == kReplacement) {
    // Encodings that can smuggle markup past filters read as one replacement character.
    return bytes.empty() ? Converted{} : Converted{"\xEF\xBF\xBD", 0};
  }
  if (name == kUserDefined || name == kIso885916) return convertSingleByte(bytes, name);
  // A name found here but failing in ICU breaks out to the UTF-8 fallback below.
  for (const auto& [encoding, converter] : kConverters) {
    if (encoding == name) {
      if (auto out = convertWithIcu(bytes, converter)) return std::move(*out);
      break;
    }
  }
  // A converter ICU's data lacks: read as UTF-8 rather than lose the page.
  return convert(bytes, kUtf8);
}

// --- Detection -----------------------------------------------------------------------------

// ICU's detector's best guess among the encodings a page may use, or none when it has no
// confident answer.
std::optional<std::string_view> detect(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCharsetDetector, void (*)(UCharsetDetector*)> detector(ucsdet_open(&status),
                                                                          &ucsdet_close);
  if (U_FAILURE(status) || !detector) return std::nullopt;
  // Markup is ASCII in every candidate encoding and would only dilute the statistics.
  ucsdet_enableInputFilter(detector.get(), true);
  // Looks at no more than 1 << 20 bytes (1,048,576), which also keeps the length within int32_t.
  const auto length = static_cast<int32_t>(std::min<std::size_t>(bytes.size(), 1 << 20));
  ucsdet_setText(detector.get(), bytes.data(), length, &status);
  if (U_FAILURE(status)) return std::nullopt;
  int32_t found = 0;
  const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &found, &status);
  if (U_FAILURE(status) || !matches) return std::nullopt;
  // ICU gives matches in decreasing confidence, so the first below 10 ends the search.
  constexpr int32_t kMinConfidence = 10;
  for (int32_t i = 0; i < found; ++i) {
    UErrorCode s = U_ZERO_ERROR;
    if (ucsdet_getConfidence(matches[i], &s) < kMinConfidence || U_FAILURE(s)) break;
    const char* name = ucsdet_getName(matches[i], &s);
    // A match whose name is unreadable is passed over. So is any name outside the label table.
    if (U_FAILURE(s) || !name) continue;
    std::optional<std::string_view> encoding = encodingForLabel(name);
    // The bytes are known not to be UTF-8; ICU's ISO-2022 and IBM EBCDIC guesses are not
    // encodings a web page is read in.
    if (!encoding || *encoding == kUtf8 || *encoding == kReplacement) continue;
    return encoding;
  }
  return std::nullopt;
}

// True when any byte is 0x80 or above; pure ASCII decodes the same in every legacy encoding here.
bool hasNonAscii(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool isUtf16(std::string_view name) {
  return name == kUtf16Le || name == kUtf16Be;
}

}  // namespace

// Trims ASCII space, lowercases, then scans every label: " Latin1 " gives "windows-1252", and an
// unknown label gives nullopt.
std::optional<std::string_view> encodingForLabel(std::string_view label) {
  std::string key = asciiLower(trimAsciiSpace(label));
  for (const Label& l : kLabels) {
    if (l.label == key) return l.name;
  }
  return std::nullopt;
}

// Returns the raw value of the first "charset" parameter. In `text/html; charset="utf-8"` the
// quoted value gives "utf-8".
std::optional<std::string> charsetParameter(std::string_view contentType) {
  std::size_t pos = contentType.find(';');
  while (pos != std::string_view::npos) {
    std::size_t start = pos + 1;
    std::size_t eq = contentType.find('=', start);
    std::size_t semi = contentType.find(';', start);
    // A ";" with no "=" anywhere after it ends the search.
    if (eq == std::string_view::npos) return std::nullopt;
    // A parameter with no "=" of its own, as in "text/html; foo; charset=x", is skipped up to its
    // ";".
    if (semi != std::string_view::npos && semi < eq) {
      pos = semi;
      continue;
    }
    std::string_view name = trimAsciiSpace(contentType.substr(start, eq - start));
    std::size_t v = eq + 1;
    while (v < contentType.size() && isAsciiSpace(contentType[v]))
      ++v;
    std::string value;
    std::size_t next;
    if (v < contentType.size() && contentType[v] == '"') {
      std::size_t q = v + 1;
      while (q < contentType.size() && contentType[q] != '"') {
        // A backslash keeps the next character literally, so an escaped quote does not end the
        // value.
        if (contentType[q] == '\\' && q + 1 < contentType.size()) ++q;
        value.push_back(contentType[q]);
        ++q;
      }
      // An unclosed quoted value ends the search, since no ";" lies after it.
      next = contentType.find(';', q);
    } else {
      next = contentType.find(';', v);
      value = std::string(trimAsciiSpace(contentType.substr(
          v, next == std::string_view::npos ? std::string_view::npos : next - v)));
    }
    // Parameter names match ignoring case, and the first match wins.
    if (equalsIgnoreAsciiCase(name, "charset")) return value;
    pos = next;
  }
  return std::nullopt;
}

// Looks only at the first kPrescanBytes bytes. Any construct cut off at that limit ends the
// prescan with no encoding.
std::optional<std::string_view> prescanForMeta(std::string_view bytes) {
  const std::string_view b = bytes.substr(0, std::min(bytes.size(), kPrescanBytes));
  const std::size_t n = b.size();
  std::size_t pos = 0;
  auto startsWith = [&](std::size_t at, std::string_view text) {
    return at + text.size() <= n && equalsIgnoreAsciiCase(b.substr(at, text.size()), text);
  };
  while (pos < n) {
    if (startsWith(pos, "<!--")) {
      // To the first ">" preceded by "--" (the opening's dashes count: "<!-->" ends it).
      std::size_t end = b.find("-->", pos + 2);
      if (end == std::string_view::npos) return std::nullopt;
      pos = end + 3;
      continue;
    }
    // "<meta" must be followed by space or "/", so "<metadata" is treated as an ordinary tag.
    if (startsWith(pos, "<meta") && pos + 5 < n &&
        (isAsciiSpace(b[pos + 5]) || b[pos + 5] == '/')) {
      pos += 6;
      std::vector<std::string> seen;
      bool gotPragma = false;
      std::optional<bool> needPragma;
      std::optional<std::optional<std::string_view>> charset;  // outer: set; inner: known label
      while (auto a = getAttribute(b, pos)) {
        // A repeated attribute is ignored; the first occurrence of each name counts.
        if (std::find(seen.begin(), seen.end(), a->name) != seen.end()) continue;
        seen.push_back(a->name);
        if (a->name == "http-equiv") {
          if (a->value == "content-type") gotPragma = true;
        } else if (a->name == "content") {
          // Only the first content attribute holding a known charset counts. A later charset
          // attribute still overrides it.
          if (!charset) {
            if (auto found = charsetFromContent(a->value)) {
              charset = found;
              needPragma = true;
            }
          }
        } else if (a->name == "charset") {
          // An unknown label sets the outer optional with an empty inner one, so the tag yields
          // nothing and the scan moves on.
          charset = encodingForLabel(a->value);
          needPragma = false;
        }
      }
      if (pos >= n) return std::nullopt;  // the tag runs past the prescanned bytes
      // Accepted when the encoding came from a charset attribute, or from content together with
      // http-equiv "content-type". For example, `<meta content="text/html; charset=koi8-r">` alone
      // yields nothing.
      if (needPragma && (!*needPragma || gotPragma) && charset && *charset) {
        std::string_view name = **charset;
        // The prescan read this declaration as ASCII bytes, which UTF-16 text would not be, so
        // UTF-8 is used instead.
        if (isUtf16(name)) return kUtf8;
        if (name == kUserDefined) return kWindows1252;
        return name;
      }
      // A meta that declared nothing usable is stepped past, and the scan continues.
      ++pos;
      continue;
    }
    // Any other tag: its name is skipped, then its attributes are read and discarded, then the
    // closing ">".
    if (pos + 1 < n && b[pos] == '<' &&
        (isAsciiAlpha(b[pos + 1]) ||
         (b[pos + 1] == '/' && pos + 2 < n && isAsciiAlpha(b[pos + 2])))) {
      while (pos < n && !isAsciiSpace(b[pos]) && b[pos] != '>')
        ++pos;
      while (getAttribute(b, pos)) {
      }
      if (pos >= n) return std::nullopt;
      ++pos;
      continue;
    }
    // Doctype, processing instructions and end tags not starting with a letter are skipped to the
    // next ">".
    if (startsWith(pos, "<!") || startsWith(pos, "</") || startsWith(pos, "<?")) {
      std::size_t end = b.find('>', pos + 2);
      if (end == std::string_view::npos) return std::nullopt;
      pos = end + 1;
      continue;
    }
    ++pos;
  }
  return std::nullopt;
}

// Only the BOM path skips the mismatch check: its bytes are taken as the BOM says.
DecodedDocument decodeDocument(std::string_view bytes,
                               const std::optional<std::string>& contentType) {
  DecodedDocument doc;
  records::EncodingFacts& facts = doc.facts;

  // 1. A byte order mark wins over every declaration, and is not part of the text.
  std::optional<std::string_view> chosen;
  // The mark is removed before conversion, so it never reaches the text.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    chosen = kUtf8;
    bytes.remove_prefix(3);
  } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
    chosen = kUtf16Be;
    bytes.remove_prefix(2);
  } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
    chosen = kUtf16Le;
    bytes.remove_prefix(2);
  }
  if (chosen) {
    facts.name = *chosen;
    facts.source = "bom";
    Converted converted = convert(bytes, *chosen);
    doc.text = std::move(converted.text);
    return doc;
  }

  // 2. The Content-Type header's charset, then 3. a <meta> declaration.
  if (contentType) {
    if (auto label = charsetParameter(*contentType)) {
      // A header charset with an unknown label does not stop the meta prescan.
      if ((chosen = encodingForLabel(*label))) facts.source = "header";
    }
  }
  if (!chosen && (chosen = prescanForMeta(bytes))) facts.source = "meta";

  if (chosen) {
    facts.name = *chosen;
    Converted converted = convert(bytes, *chosen);
    doc.text = std::move(converted.text);
    // A declaration that does not fit the bytes: the declaration is still what the page is read
    // in, as in browsers, and the note says what the bytes look like.
    if (*chosen == kUtf8 || isUtf16(*chosen)) {
      // A declared Unicode encoding counts as a mismatch only when some bytes could not be read.
      if (converted.errors > 0) {
        facts.mismatch = true;
        facts.detected = detect(bytes);
      }
    } else if (*chosen != kReplacement) {
      if (hasNonAscii(bytes) && isValidUtf8(bytes)) {
        facts.mismatch = true;
        facts.detected = std::string(kUtf8);
      } else if (converted.errors > 0) {
        facts.mismatch = true;
        facts.detected = detect(bytes);
      }
    }
    // A guess equal to the declared name would say nothing, so it is dropped.
    if (facts.detected && *facts.detected == facts.name) facts.detected.reset();
    return doc;
  }

  // 4. Undeclared: UTF-8 when the bytes are UTF-8, else the detector's confident guess.
  if (!isValidUtf8(bytes)) {
    if (auto guess = detect(bytes)) {
      facts.name = *guess;
      facts.source = "detected";
      doc.text = convert(bytes, *guess).text;
      return doc;
    }
  }
  // 5. The default.
  facts.name = kUtf8;
  facts.source = "default";
  doc.text = convert(bytes, kUtf8).text;
  return doc;
}

}  // namespace qaymora::net
