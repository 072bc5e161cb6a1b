#include "common/json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/errors.hpp"
#include "common/json_stream.hpp"

namespace qaymora {
namespace {

TEST(Json, PlainNumbersHaveTheFewestDigitsAndNoExponent) {
  EXPECT_EQ(formatPlainNumber(100.5), "100.5");
  EXPECT_EQ(formatPlainNumber(0), "0");
  EXPECT_EQ(formatPlainNumber(-0.0), "0");
  EXPECT_EQ(formatPlainNumber(101), "101");
  EXPECT_EQ(formatPlainNumber(0.1), "0.1");
  EXPECT_EQ(formatPlainNumber(1e21), "1000000000000000000000");
  EXPECT_EQ(formatPlainNumber(1.5e-7), "0.00000015");
}

TEST(Json, IntegralNumbersAreWrittenAsIntegers) {
  EXPECT_EQ(dumpJson(Json{{"a", jsonNumber(120.0)}, {"b", jsonNumber(0.25)}}),
            R"({"a":120,"b":0.25})");
}

TEST(Json, OrderedAndSortedMembers) {
  Json ordered = Json::object();
  ordered["z"] = 1;
  ordered["a"] = 2;
  EXPECT_EQ(dumpJson(ordered), R"({"z":1,"a":2})");
  SortedJson sorted = SortedJson::object();
  sorted["z"] = 1;
  sorted["a"] = 85.0;
  EXPECT_EQ(dumpJson(sorted, 2), "{\n  \"a\": 85.0,\n  \"z\": 1\n}");
}

TEST(Json, InvalidUtf8NeverThrows) {
  Json j = Json{{"text", std::string("bad\xFFtext")}};
  EXPECT_EQ(dumpJson(j), "{\"text\":\"bad\uFFFDtext\"}");
}

TEST(Json, ParseReportsTheReason) {
  std::string error;
  EXPECT_FALSE(parseJson("{", &error));
  EXPECT_NE(error.find("parse error"), std::string::npos) << error;
  EXPECT_EQ(error.find("[json.exception"), std::string::npos) << error;
}

TEST(ErrorChain, JoinsAndCutsLongChains) {
  EXPECT_EQ(describeErrorChain(std::vector<std::string>{"outer", "middle", "inner"}),
            "outer ← middle ← inner");
  std::vector<std::string> fourteen;
  for (int i = 0; i < 14; ++i)
    fourteen.push_back("e" + std::to_string(i));
  EXPECT_EQ(describeErrorChain(fourteen).find("…"), std::string::npos);  // 13 causes fit
  auto fifteen = fourteen;
  fifteen.push_back("e14");
  std::string text = describeErrorChain(fifteen);
  EXPECT_EQ(text.find("e14"), std::string::npos);
  EXPECT_NE(text.find("e13 ← … (السلسلة أطول من ١٢ حلقة، أُوقفت منعاً للدوران)"), std::string::npos);
}

TEST(ErrorChain, WalksNestedExceptions) {
  try {
    try {
      throw std::runtime_error("connection refused");
    } catch (...) {
      std::throw_with_nested(std::runtime_error("request failed"));
    }
  } catch (const std::exception& e) {
    EXPECT_EQ(describeErrorChain(e), "request failed ← connection refused");
  }
}

TEST(JsonNestingDepth, CountsArraysAndObjectsButNotStrings) {
  struct Case {
    const char* text;
    std::size_t depth;
  };
  const Case cases[] = {
      {"5", 0},
      {"\"[[[\"", 0},
      {"[]", 1},
      {"{\"a\": [1, {\"b\": []}]}", 4},
      {"[\"]\", \"[\\\"[\"]", 1},
      {"[[]][[[]]]", 3},
      {"[[[", 3},  // not JSON, but the scan still bounds it
  };
  for (const auto& c : cases)
    EXPECT_EQ(jsonNestingDepth(c.text), c.depth) << c.text;
}

// Deep values are copied and written out by recursion: the readers refuse them before parsing,
// whichever of the two member orders they build, and a string full of brackets is not depth.
TEST(JsonNestingDepth, ReadersRefuseTextsDeeperThanTheLimit) {
  auto nested = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  std::string error;
  EXPECT_TRUE(parseJson(nested(1024), &error)) << error;
  EXPECT_TRUE(parseSortedJson("[\"" + std::string(100'000, '[') + "\"]", &error)) << error;
  for (std::size_t levels : {std::size_t{1025}, std::size_t{300'000}}) {
    error.clear();
    EXPECT_FALSE(parseJson(nested(levels), &error));
    EXPECT_EQ(error, "nesting deeper than 1024 levels at byte 1025");
    EXPECT_FALSE(parseSortedJson("{\"a\":" + nested(levels) + "}", &error));
    EXPECT_EQ(error, "nesting deeper than 1024 levels at byte 1029");
  }
}

// Text handed over in pieces of a few bytes, as a stream delivers it.
class PieceSource final : public JsonChunkSource {
 public:
  PieceSource(std::string text, std::size_t piece) : text_(std::move(text)), piece_(piece) {}
  std::string_view nextChunk() override {
    std::string_view out = std::string_view(text_).substr(at_, piece_);
    at_ += out.size();
    return out;
  }
  std::size_t read() const { return at_; }

 private:
  std::string text_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

TEST(ReadJson, ReadsWhatTheTextReaderReadsAsThePiecesArrive) {
  // Long strings (read aside from the library's reader) with every kind of escape, short ones,
  // and a long member name.
  const std::string longText =
      std::string(70'000, 'x') + R"(\"\\\/\b\f\n\r\t\u00e9\u0000\ud83d\ude00ق)";
  const std::string texts[] = {
      R"({"z":1,"a":[true,null,-2.5,"\u00e9\n"],"a":{"k":"last wins"}})",
      R"(  "lone"  )",
      "[\"" + std::string(200'000, 'x') + "\"]",
      "{\"" + longText + "\":[\"" + longText + "\",\"short\"],\"b\":\"" + longText + "\"}",
  };
  for (const auto& text : texts) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      PieceSource source(text, piece);
      std::string error;
      auto value = readJson(source, &error);
      ASSERT_TRUE(value) << error;
      EXPECT_EQ(*value, Json::parse(text)) << piece;
    }
  }
  // Failures in the library reader's words, long strings that it refuses included.
  const std::string bad[] = {"{\"a\":1} x",
                             "",
                             "[1,",
                             "{\"a\" 1}",
                             "[\"" + std::string(70'000, 'x') + "\\q\"]",
                             "[\"" + std::string(70'000, 'x') + "\\ud800\"]",
                             "[\"" + std::string(70'000, 'x') + "\x01\"]",
                             "[\"" + std::string(70'000, 'x') + "\xC0\x80\"]"};
  for (const auto& text : bad) {
    std::string expected, error;
    try {
      const Json parsed = Json::parse(text);
      ADD_FAILURE() << "accepted: " << parsed.dump().substr(0, 20);
    } catch (const nlohmann::json::exception& e) {
      expected = jsonReaderMessage(e.what());
    }
    PieceSource source(text, 4096);
    EXPECT_FALSE(readJson(source, &error));
    EXPECT_EQ(error, expected) << text.substr(0, 20);
  }
  // A long string the input ends inside is refused without quoting all of it back.
  PieceSource unterminated("[\"" + std::string(300'000, 'x'), 4096);
  std::string error;
  EXPECT_FALSE(readJson(unterminated, &error));
  EXPECT_NE(error.find("missing closing quote"), std::string::npos) << error.substr(0, 200);
  EXPECT_LT(error.size(), 70'000u);
}

// A deep text is refused at the level past the limit, without reading on.
TEST(ReadJson, RefusesNestingWhereItHappens) {
  const std::string text = "{\"a\":" + std::string(300'000, '[') + std::string(300'000, ']') + "}";
  PieceSource source(text, 4096);
  std::string error;
  EXPECT_FALSE(readJson(source, &error));
  EXPECT_EQ(error, "nesting deeper than 1024 levels at byte 1029");
  EXPECT_LE(source.read(), 4096u);
  PieceSource fine(std::string(1024, '[') + std::string(1024, ']'), 100);
  EXPECT_TRUE(readJson(fine, &error)) << error;
}

TEST(JsonNestingWatch, FollowsTheTextAcrossPieces) {
  struct Case {
    std::string text;
    std::uint64_t tooDeepAt;  // 0: within the limit
  };
  const Case cases[] = {
      {std::string(1024, '[') + std::string(1024, ']'), 0},
      {std::string(1025, '['), 1025},
      {"{\"a\":" + std::string(1025, '['), 1029},
      {"[\"\\\"" + std::string(2000, '[') + "\"]", 0},  // brackets in a string, after an escape
      {"[\"\\\\\"," + std::string(1024, '['), 1030},    // an escaped backslash ends no string
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, c.text.size()}) {
      JsonNestingWatch watch;
      for (std::size_t at = 0; at < c.text.size(); at += piece)
        watch.feed(std::string_view(c.text).substr(at, piece));
      EXPECT_EQ(watch.tooDeep(), c.tooDeepAt != 0) << c.text.substr(0, 12) << " " << piece;
      if (c.tooDeepAt != 0) {
        EXPECT_EQ(watch.message(),
                  "nesting deeper than 1024 levels at byte " + std::to_string(c.tooDeepAt));
      }
    }
  }
}

// The stored form read straight off a text already in it; any other text is left to the writer.
TEST(SortedCompactForm, KeepsTextAlreadyInTheWrittenFormAndNothingElse) {
  const std::string canonical[] = {
      R"({"a":1,"b":[85.0,-2,0.1,1e+20,true,false,null],"c":{"":"","x":"\"\\\b\f\n\r\t\u001f\u0000é"}})",
      "{\n  \"a\": {\n    \"b\": \"x y\"\n  },\n  \"c\": [\n    1,\n    2\n  ]\n}", R"({})",
      R"({"A":1,"B":2,"a":3,"é":4})",  // byte order, not letter order
  };
  for (const auto& text : canonical) {
    auto form = sortedCompactForm(text);
    ASSERT_TRUE(form) << text;
    EXPECT_EQ(*form, dumpJson(*parseSortedJson(text))) << text;
  }
  const std::string other[] = {
      R"({"b":1,"a":2})",  // members out of order
      R"({"a":1,"a":2})",  // a repeated name
      R"({"a":"\/"})",     // escapes the writer does not use
      R"({"a":"\u00e9"})", R"({"a":"\u000a"})", R"({"a":"\u001F"})",
      R"({"k":"\u007f"})",
      R"({"a":1.50})",  // numbers the writer spells otherwise
      R"({"a":1E5})",      R"({"a":-0})",       R"({"a":12345678901234567890})",
      R"({"a\n":1})",  // escaped names are left to the writer
  };
  for (const auto& text : other) {
    ASSERT_TRUE(parseSortedJson(text)) << text;
    EXPECT_FALSE(sortedCompactForm(text)) << text;
  }
}

}  // namespace
}  // namespace qaymora
