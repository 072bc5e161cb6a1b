/*
 * Builds the page-facts options that the tests share and runs extraction straight to JSON, so a
 * test can check one field at a time. `options` pins the year and the soft-404 indicator list.
 * `factsJson` passes those options to `extractPageFacts` and then `toJson`. `at` reads a JSON
 * pointer without throwing when the path is absent.
 */
#pragma once
// Shared helpers of the page-facts tests.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "engine/page_facts.hpp"

namespace qaymora::engine::testing {

// The published soft-404 indicators, English first, then Arabic.
inline const std::vector<std::string>& publishedSoft404Indicators() {
  // A function-local static, built once on the first call; every caller gets a reference to that
  // same vector.
  static const std::vector<std::string> kList = {"page not found",
                                                 "nothing found",
                                                 "no results found",
                                                 "doesn't exist",
                                                 "does not exist",
                                                 "404",
                                                 "لم يتم العثور",
                                                 "الصفحة غير موجودة",
                                                 "لا توجد نتائج",
                                                 "غير موجودة",
                                                 "الصفحة المطلوبة غير موجودة",
                                                 "عذراً، لا يوجد"};
  return kList;
}

inline PageFactsOptions options(std::optional<std::string> pageUrl = std::nullopt) {
  PageFactsOptions o;
  o.pageUrl = std::move(pageUrl);
  // Pinned rather than read from the clock, so any fact that depends on the year comes out the
  // same on every run.
  o.currentYear = 2025;
  o.soft404Indicators = publishedSoft404Indicators();
  return o;
}

inline Json factsJson(const std::string& html, std::optional<std::string> pageUrl = std::nullopt) {
  return toJson(extractPageFacts(html, options(std::move(pageUrl))));
}

// The value at a JSON pointer, or a marker string when the pointer leads nowhere.
inline Json at(const Json& value, const std::string& pointer) {
  // Building the pointer still throws when the string is not a well-formed JSON pointer, for
  // instance when it lacks the leading slash.
  Json::json_pointer p(pointer);
  // Returning a marker instead of letting `at` throw makes a failing EXPECT_EQ print which path
  // was absent.
  if (!value.contains(p)) return "<missing " + pointer + ">";
  return value.at(p);
}

}  // namespace qaymora::engine::testing
