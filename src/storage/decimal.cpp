/*
 * Parses numbers from stored text with two strict integer readers, which accept only an optional
 * sign and digits, and a looser reader for settings fields that follows script-engine number
 * syntax. Each one first checks the whole text against a hand-written grammar (allDigits,
 * isDecimalLiteral, or the radix prefix loop) and only then passes it to std::from_chars, so
 * from_chars only sees text the grammar accepted. Every reader returns nullopt rather than
 * throwing.
 */
#include "storage/decimal.hpp"

#include <charconv>
#include <limits>
#include <string>

namespace qaymora::storage {

namespace {
// Empty text is rejected here, so a lone "+" or "-" fails once the caller has stripped the sign.
bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}
}  // namespace

std::optional<std::int64_t> parseSignedDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (!allDigits(text)) return std::nullopt;
  // The '-' is put back because from_chars accepts a leading minus but not a plus, and parsing
  // sign and digits together lets the minimum fit: "-9223372036854775808" parses, while negating
  // the parsed magnitude would overflow.
  std::string withSign(negative ? "-" : "");
  withSign.append(text);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(withSign.data(), withSign.data() + withSign.size(), value);
  // A value such as "9223372036854775808" comes back as result_out_of_range and gives nullopt.
  if (ec != std::errc() || end != withSign.data() + withSign.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parseUnsignedDecimal(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  // A '-' fails here because allDigits rejects it, so "-1" gives nullopt rather than a wrapped
  // value; "18446744073709551616" overflows and also gives nullopt.
  if (!allDigits(text)) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

namespace {
// Maps 0-9, a-z and A-Z to 0-35 and any other character to radix, then returns -1 unless the value
// is below radix: '8' fails for radix 8 and 'g' fails for radix 16.
int digitValue(char c, int radix) {
  int v = c >= '0' && c <= '9'   ? c - '0'
          : c >= 'a' && c <= 'z' ? c - 'a' + 10
          : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                 : radix;
  return v < radix ? v : -1;
}

// Digits, then optionally "." and digits, then optionally an exponent; at least one digit before
// the exponent.
bool isDecimalLiteral(std::string_view t) {
  std::size_t i = 0, digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9')
    ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
      ++i, ++digits;
  }
  // A digit must appear before any exponent, which rejects "", "." and "e5" while still allowing
  // ".5" and "5.".
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    // An exponent marker needs digits after it, so "1e" and "1e+" fail.
    if (i == t.size()) return false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
      ++i;
  }
  return i == t.size();
}
}  // namespace

std::optional<double> parseNumericLiteral(std::string_view text) {
  // More than two characters are needed, so a bare "0x" falls through to the decimal path and
  // fails there. OR-ing 0x20 lowers the prefix letter, so "0X20" reads as 32. A sign before the
  // prefix takes the decimal path and fails.
  if (text.size() > 2 && text[0] == '0') {
    const char kind = static_cast<char>(text[1] | 0x20);
    const int radix = kind == 'x' ? 16 : kind == 'o' ? 8 : kind == 'b' ? 2 : 0;
    if (radix) {
      double value = 0;
      for (char c : text.substr(2)) {
        const int d = digitValue(c, radix);
        if (d < 0) return std::nullopt;
        // The value builds up in a double, so a very long literal loses precision or grows to
        // infinity instead of failing.
        value = value * radix + d;
      }
      return value;
    }
  }
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // Only this exact spelling and case is accepted, because isDecimalLiteral rejects letters and
  // never lets from_chars see "inf".
  if (body == "Infinity") {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (!isDecimalLiteral(body)) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Too large reads as infinity, too small as zero, as a script engine has it.
    const bool tiny = body.find_first_of("123456789") == std::string_view::npos ||
                      body.find("e-") != std::string_view::npos ||
                      body.find("E-") != std::string_view::npos;
    // Example: "1e-400" contains "e-", so it reads as 0.0; "1e400" reads as infinity, and "-1e400"
    // reads as negative infinity.
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (error != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace qaymora::storage
