/*
 * Reads raw style text with plain substring scans rather than a CSS parser: it counts @media rules
 * and display declarations, lists the features media rules test, and looks for fluid units and
 * flex or grid layout. It also splits viewport meta content into facts and finds heading level
 * skips. Since nothing is tokenised, text inside CSS comments or strings is scanned like any
 * declaration.
 */
#include "engine/page_style.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "common/text.hpp"
#include "engine/page_facts.hpp"

namespace qaymora::engine {

namespace style {

namespace {

// ASCII only, so any byte of 0x80 or above counts as a boundary after "@media" or a unit.
bool isWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Skips white space (as a regular expression's \s sees it) from `at`.
std::size_t skipSpace(std::string_view s, std::size_t at) {
  // Stops at the first code point that is not white space; returns s.size() when only white space
  // remains.
  while (at < s.size()) {
    std::size_t next = at;
    if (!isWhiteSpace(nextCodePoint(s, next))) break;
    at = next;
  }
  return at;
}

bool startsAt(std::string_view s, std::size_t at, std::string_view word) {
  return s.compare(at, word.size(), word) == 0;
}

// Occurrences of display\s*:\s*(inline-)?{value} in `s`; `s` is already in the case to match.
std::int64_t countDisplay(std::string_view s, std::string_view value) {
  std::int64_t count = 0;
  for (std::size_t at = s.find("display"); at != std::string_view::npos;
       at = s.find("display", at + 1)) {
    std::size_t q = skipSpace(s, at + 7);
    if (q >= s.size() || s[q] != ':') continue;
    q = skipSpace(s, q + 1);
    if (startsAt(s, q, "inline-")) q += 7;
    if (startsAt(s, q, value)) ++count;
  }
  return count;
}

}  // namespace

// Example: "@media screen", "@media(" and "@media" at the very end count; "@mediaX" does not.
std::int64_t countMediaQueries(std::string_view css) {
  std::int64_t count = 0;
  for (std::size_t at = css.find("@media"); at != std::string_view::npos;
       at = css.find("@media", at + 6)) {
    std::size_t after = at + 6;
    if (after == css.size() || !isWordByte(css[after])) ++count;
  }
  return count;
}

std::int64_t countDisplayDeclarations(std::string_view css, std::string_view value) {
  // Both sides are lowered first, so "DISPLAY: Inline-Grid" counts for "grid".
  return countDisplay(asciiLower(css), asciiLower(value));
}

std::vector<std::string> mediaFeatures(std::string_view css) {
  // The set deduplicates and sorts the result.
  std::set<std::string> features;
  // Every @media rule before the same "{" shares the prelude's end, so the last complete
  // parenthesised condition is found once per "{".
  std::size_t braceFor = std::string_view::npos;  // the "{" the cached answer belongs to
  std::size_t cachedOpen = std::string_view::npos;
  std::size_t searchedFrom = 0;
  for (std::size_t at = css.find("@media"); at != std::string_view::npos;
       at = css.find("@media", at + 6)) {
    std::size_t brace = css.find('{', std::max(at + 6, searchedFrom));
    // An @media with no "{" after it ends the scan, together with every later one.
    if (brace == std::string_view::npos) break;
    if (brace != braceFor) {
      braceFor = brace;
      cachedOpen = std::string_view::npos;
      bool closeSeen = false;
      // Back from the brace to the previous one (or the text start): the last "(" followed by
      // a ")" before the brace.
      std::size_t floor = css.rfind('{', brace == 0 ? 0 : brace - 1);
      floor = (floor == std::string_view::npos || floor >= brace) ? 0 : floor + 1;
      // Example: in "@media (min-width: 600px) and (orientation: landscape) {" the backward walk
      // meets ")" first, then the orientation condition's "(", so the feature is "orientation".
      for (std::size_t i = brace; i-- > floor;) {
        if (css[i] == ')') closeSeen = true;
        if (css[i] == '(' && closeSeen) {
          cachedOpen = i;
          break;
        }
      }
      searchedFrom = brace;
    }
    // A condition starting before this rule's own "@media" is not its own, so the rule adds
    // nothing.
    if (cachedOpen == std::string_view::npos || cachedOpen < at + 6) continue;
    std::size_t close = css.find(')', cachedOpen + 1);
    std::string_view inner = css.substr(cachedOpen + 1, close - cachedOpen - 1);
    std::size_t colon = inner.find(':');
    // Text up to the first ":", trimmed; a condition without a colon, such as "(color)", gives its
    // whole text.
    std::string feature = trim(inner.substr(0, colon));
    if (!feature.empty()) features.insert(std::move(feature));
  }
  return {features.begin(), features.end()};
}

bool hasFluidUnit(std::string_view css) {
  // True on a digit directly followed by "%" or by one of these units ending at a non-word byte:
  // "50%", "0.5vw" and "2rem;" qualify, "3emx" and "10px" do not; matching is case-sensitive.
  static constexpr std::string_view kUnits[] = {"vw",  "vh", "vmin", "vmax",
                                                "rem", "em", "ch",   "fr"};
  for (std::size_t i = 1; i < css.size(); ++i) {
    if (!isDigit(css[i - 1])) continue;
    if (css[i] == '%') return true;
    for (auto unit : kUnits) {
      if (startsAt(css, i, unit)) {
        std::size_t after = i + unit.size();
        if (after == css.size() || !isWordByte(css[after])) return true;
      }
    }
  }
  return false;
}

bool hasFlexOrGrid(std::string_view css) {
  // Unlike countDisplayDeclarations nothing is lowered here, and any "grid-template-" text
  // suffices.
  if (css.find("grid-template-") != std::string_view::npos) return true;
  return countDisplay(css, "flex") > 0 || countDisplay(css, "grid") > 0;
}

}  // namespace style

namespace {

// Accepts an optional minus, at least one digit, and an optional fraction of at least one digit:
// "1.5" and "-2" pass, ".5", "1.", "+1" and "1e3" fail.
bool isPlainDecimal(std::string_view v) {
  std::size_t i = 0;
  if (i < v.size() && v[i] == '-') ++i;
  std::size_t digits = i;
  while (i < v.size() && v[i] >= '0' && v[i] <= '9')
    ++i;
  if (i == digits) return false;
  if (i < v.size() && v[i] == '.') {
    std::size_t fraction = ++i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9')
      ++i;
    if (i == fraction) return false;
  }
  return i == v.size();
}

std::optional<double> plainNumber(const std::optional<std::string>& v) {
  // strtod runs only on validated text, so it consumes the whole string.
  if (!v || !isPlainDecimal(*v)) return std::nullopt;
  return std::strtod(v->c_str(), nullptr);
}

}  // namespace

// Absent content returns default facts; otherwise parts split on commas, keys are trimmed and
// ASCII-lowered, values trimmed only, a part without "=" gets an empty value and a later key
// overrides an earlier one. Example: "Width=device-width, user-scalable=0" sets hasDeviceWidth and
// userScalableNo; "width=375" pins 375, "width=0" pins nothing.
ViewportFacts parseViewport(const std::optional<std::string>& content) {
  ViewportFacts facts;
  if (!content) return facts;
  facts.present = true;
  std::map<std::string, std::string, std::less<>> values;  // a later key overrides an earlier one
  std::string_view rest = *content;
  while (true) {
    std::size_t comma = rest.find(',');
    std::string_view part = rest.substr(0, comma);
    std::size_t eq = part.find('=');
    std::string key = asciiLower(trim(part.substr(0, eq)));
    std::string value = eq == std::string_view::npos ? std::string() : trim(part.substr(eq + 1));
    if (!key.empty()) values[key] = value;
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  auto get = [&](std::string_view key) -> std::optional<std::string> {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
  auto width = get("width");
  auto scalable = get("user-scalable");
  facts.hasDeviceWidth = width && equalsIgnoreAsciiCase(*width, "device-width");
  facts.userScalableNo = scalable && (equalsIgnoreAsciiCase(*scalable, "no") || *scalable == "0");
  facts.maximumScale = plainNumber(get("maximum-scale"));
  auto pinned = plainNumber(width);
  if (pinned && *pinned > 0) facts.pinnedWidth = pinned;
  return facts;
}

// A skip is a step to a level more than one deeper: [1, 3, 2, 4] gives (1, 3) and (2, 4); moving
// back up never counts, and fewer than two headings give none.
std::vector<HeadingSkip> headingSkips(const std::vector<int>& levels) {
  std::vector<HeadingSkip> skips;
  for (std::size_t i = 1; i < levels.size(); ++i) {
    if (levels[i] > levels[i - 1] + 1) skips.push_back({levels[i - 1], levels[i]});
  }
  return skips;
}

}  // namespace qaymora::engine
