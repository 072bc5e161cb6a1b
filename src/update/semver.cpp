/*
 * Parses version text into numeric core fields and a list of pre-release identifiers, and orders
 * two parsed versions by precedence. Parsing strips a leading v, then removes and validates build
 * metadata before it looks for the pre-release dash, so a dash inside build metadata, as in
 * "1.0.0+b-5", is not read as a pre-release. Any empty identifier, such as the one left by
 * "1.0.0+" or "1.0.0-", makes parsing fail.
 */
#include "update/semver.hpp"

#include <algorithm>
#include <cctype>

namespace qaymora::update {

namespace {

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifierChars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  });
}

std::optional<unsigned long long> numericPart(std::string_view s) {
  // At most 19 digits keeps value * 10 + digit within unsigned long long. Longer numbers and
  // leading zeros such as "01" are refused, while "0" is accepted.
  if (!allDigits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
  unsigned long long value = 0;
  for (char c : s)
    value = value * 10 + static_cast<unsigned>(c - '0');
  return value;
}

// Empty pieces are kept, so "1..2" gives three parts with an empty middle part, which the callers'
// checks then refuse.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? s.npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

std::optional<SemVer> parseSemVer(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.'))
      if (!identifierChars(id)) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemVer out;
  // Only the first dash splits, so later dashes stay inside identifiers: "1.0.0-rc-1.2" has the
  // pre-release identifiers "rc-1" and "2".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      if (!identifierChars(id)) return std::nullopt;
      if (allDigits(id) && !numericPart(id)) return std::nullopt;
      out.prerelease.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = numericPart(core[0]), minor = numericPart(core[1]), patch = numericPart(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  out.major = *major;
  out.minor = *minor;
  out.patch = *patch;
  return out;
}

int compareSemVer(const SemVer& a, const SemVer& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // For 1.0.0 against 1.0.0-rc.1, only b has identifiers, so cmp(true, false) returns 1 and the
  // release ranks higher.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    return cmp(a.prerelease.empty(), b.prerelease.empty());  // a release outranks its pre-release
  }
  const std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& x = a.prerelease[i];
    const std::string& y = b.prerelease[i];
    const bool xn = allDigits(x), yn = allDigits(y);
    if (xn && yn) {
      if (int c = cmp(x.size(), y.size())) return c;  // no leading zeros: longer is larger
      if (int c = cmp(x, y)) return c;
    } else if (xn != yn) {
      return xn ? -1 : 1;
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // When all shared identifiers are equal, the longer list ranks higher: 1.0.0-rc < 1.0.0-rc.1.
  return cmp(a.prerelease.size(), b.prerelease.size());
}

}  // namespace qaymora::update
