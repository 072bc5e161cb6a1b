#include "common/json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/errors.hpp"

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

}  // namespace
}  // namespace qaymora
