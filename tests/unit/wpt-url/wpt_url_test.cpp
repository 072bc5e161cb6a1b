// The web-platform-tests URL data, run through the parser the way the browser tests run it:
// urltestdata.json through the URL constructor, toascii.json and IdnaTestV2.json through a host
// in "https://{input}/x".
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "common/text.hpp"
#include "common/url.hpp"

namespace qaymora::url {
namespace {

using nlohmann::json;

std::string readFile(const std::string& name) {
  std::ifstream in(std::string(QAYMORA_SHARED_DIR) + "/testdata/url/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The files are JavaScript data: a "\uD800"-style escape may stand alone, which a browser turns
// into U+FFFD when it makes a URL string of it. Do the same before a strict JSON parser sees it.
std::string replaceLoneSurrogateEscapes(const std::string& text) {
  auto escapeAt = [&](std::size_t i, unsigned& value) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    value = static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
    return true;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned v = 0, next = 0;
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != 'u') {
      out.append(text, i, 2);  // another escape, such as "\\"
      i += 2;
    } else if (escapeAt(i, v) && v >= 0xD800 && v <= 0xDBFF) {
      if (escapeAt(i + 6, next) && next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 12;
      } else {
        out += "\\uFFFD";
        i += 6;
      }
    } else if (escapeAt(i, v) && v >= 0xDC00 && v <= 0xDFFF) {
      out += "\\uFFFD";
      i += 6;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

json loadData(const std::string& name) {
  std::string text = readFile(name);
  EXPECT_FALSE(text.empty()) << "cannot read " << name;
  return json::parse(replaceLoneSurrogateEscapes(text));
}

struct Tally {
  int passed = 0, failed = 0, excluded = 0;
  std::vector<std::string> failures;
  void fail(std::string what) {
    ++failed;
    if (failures.size() < 40) failures.push_back(std::move(what));
  }
  void report(const std::string& file) {
    std::cout << file << ": " << passed << " passed, " << failed << " failed, " << excluded
              << " excluded\n";
    for (const auto& f : failures)
      ADD_FAILURE() << f;
    EXPECT_EQ(failed, 0) << file;
    EXPECT_GT(passed, 0) << file;
  }
};

// ---- application/x-www-form-urlencoded, for the searchParams column ------------------------

std::string percentDecodeBytes(std::string_view s) {
  auto hex = [](char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string formEncode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : sanitizeUtf8(s)) {
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '*' ||
        b == '-' || b == '.' || b == '_') {
      out.push_back(static_cast<char>(b));
    } else if (b == ' ') {
      out.push_back('+');
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

// What URLSearchParams.toString() gives for a URL's query.
std::string searchParamsOf(const Url& url) {
  std::string query = url.query().value_or("");
  std::string out;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    std::string pair = query.substr(start, amp - start);
    start = amp + 1;
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    std::string name = pair.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
    for (auto* part : {&name, &value}) {
      for (char& ch : *part) {
        if (ch == '+') ch = ' ';
      }
      *part = percentDecodeBytes(*part);
    }
    if (!out.empty()) out += '&';
    out += formEncode(name) + "=" + formEncode(value);
  }
  return out;
}

// ---- urltestdata.json ------------------------------------------------------------------------

TEST(WptUrl, UrlTestData) {
  json data = loadData("urltestdata.json");
  Tally tally;
  for (const auto& entry : data) {
    if (!entry.is_object()) continue;  // comments
    const std::string input = entry["input"];
    const std::string label =
        "<" + input + "> against <" +
        (entry["base"].is_null() ? "null" : entry["base"].get<std::string>()) + ">";
    std::optional<Url> base;
    bool baseFailed = false;
    if (!entry["base"].is_null()) {
      base = parse(entry["base"].get<std::string>());
      baseFailed = !base;
    }
    std::optional<Url> url;
    if (!baseFailed) url = parse(input, base ? &*base : nullptr);

    if (entry.value("failure", false)) {
      if (url) {
        tally.fail(label + ": expected failure, got " + url->href());
      } else {
        ++tally.passed;
      }
      continue;
    }
    if (!url) {
      tally.fail(label + ": failed to parse, expected " + entry["href"].get<std::string>());
      continue;
    }
    std::string mismatches;
    auto check = [&](const char* key, const std::string& got) {
      if (entry.contains(key) && entry[key].get<std::string>() != got) {
        mismatches += std::string(" ") + key + "=" + got + " (expected " +
                      entry[key].get<std::string>() + ")";
      }
    };
    check("href", url->href());
    check("protocol", url->protocol());
    check("username", url->username());
    check("password", url->password());
    check("host", url->host());
    check("hostname", url->hostname());
    check("port", url->port());
    check("pathname", url->pathname());
    check("search", url->search());
    check("hash", url->hash());
    check("origin", url->origin());
    check("searchParams", searchParamsOf(*url));
    if (mismatches.empty()) {
      ++tally.passed;
    } else {
      tally.fail(label + ":" + mismatches);
    }
  }
  tally.report("urltestdata.json");
}

// ---- toascii.json and IdnaTestV2.json ----------------------------------------------------------

// The system's ICU 72 carries Unicode 15.0 IDNA data; the test files follow Unicode 17.0. These
// code points changed their UTS #46 status in between (Unicode 16.0), so a result for them can
// only match the newer data:
//   U+1E9E (capital sharp s) maps to U+00DF instead of "ss";
//   U+04C0, U+10A0–U+10C5, U+10C7, U+10CD, U+2132, U+2183 became mapped to lower case where
//   they were disallowed;
//   U+115F, U+1160, U+17B4, U+17B5, U+180E, U+206A–U+206F, U+3164, U+FFA0, U+1D173–U+1D17A
//   became ignored where they were disallowed;
//   U+2F868, U+2F874, U+2F91F, U+2F95F, U+2F9BF became mapped where they were disallowed.
bool changedInUnicode16(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kChanged[] = {
      {0x04C0, 0x04C0},   {0x10A0, 0x10C5},   {0x10C7, 0x10C7},   {0x10CD, 0x10CD},
      {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180E, 0x180E},   {0x1E9E, 0x1E9E},
      {0x206A, 0x206F},   {0x2132, 0x2132},   {0x2183, 0x2183},   {0x3164, 0x3164},
      {0xFFA0, 0xFFA0},   {0x1D173, 0x1D17A}, {0x2F868, 0x2F868}, {0x2F874, 0x2F874},
      {0x2F91F, 0x2F91F}, {0x2F95F, 0x2F95F}, {0x2F9BF, 0x2F9BF},
  };
  for (const auto& r : kChanged) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

bool unassignedInSystemUnicode(char32_t c) {
  bool noncharacter = (c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF);
  return u_charType(static_cast<UChar32>(c)) == U_UNASSIGNED && !noncharacter;
}

// An entry whose input has a code point of the list above, or one that Unicode 15.0 leaves
// unassigned, is still run; when its result differs it counts as excluded, not failed.
bool outOfScope(const std::string& input) {
  for (char32_t c : decodeUtf8(input)) {
    if (changedInUnicode16(c) || unassignedInSystemUnicode(c)) return true;
  }
  return false;
}

void runHostTests(const std::string& file, bool outputDefaultsToInput) {
  json data = loadData(file);
  Tally tally;
  for (const auto& entry : data) {
    if (!entry.is_object()) continue;
    const std::string input = entry["input"];
    if (input.empty()) continue;  // cannot be written as a URL's host
    std::optional<std::string> expected;
    if (!entry.contains("output") && outputDefaultsToInput) {
      expected = input;
    } else if (!entry["output"].is_null()) {
      expected = entry["output"].get<std::string>();
    }
    auto url = parse("https://" + input + "/x");
    std::string problem;
    if (!expected) {
      if (url) problem = "expected failure, got host " + url->host();
    } else if (!url) {
      problem = "failed, expected " + *expected;
    } else if (url->host() != *expected || url->hostname() != *expected ||
               url->pathname() != "/x" || url->href() != "https://" + *expected + "/x") {
      problem = "got " + url->href() + ", expected host " + *expected;
    }
    if (problem.empty()) {
      ++tally.passed;
    } else if (outOfScope(input)) {
      ++tally.excluded;
    } else {
      tally.fail("ToASCII(\"" + input + "\"): " + problem);
    }
  }
  tally.report(file);
}

TEST(WptUrl, ToAscii) {
  runHostTests("toascii.json", true);
}

TEST(WptUrl, IdnaTestV2) {
  runHostTests("IdnaTestV2.json", false);
}

}  // namespace
}  // namespace qaymora::url
