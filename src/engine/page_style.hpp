#pragma once
// What the page's own <style> text says about layout: media queries, flex and grid declarations,
// fluid units. External style sheets are never fetched.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qaymora::engine::style {

// "@media" followed by a non-word character or the end.
std::int64_t countMediaQueries(std::string_view css);
// display : [inline-]flex|grid, any case, white space around the colon allowed.
std::int64_t countDisplayDeclarations(std::string_view css, std::string_view value);
// For each @media rule, the last parenthesised condition before its "{", up to its first ":".
std::vector<std::string> mediaFeatures(std::string_view css);
bool hasFluidUnit(std::string_view css);
// display: flex | inline-flex | grid | inline-grid (lower case), or "grid-template-".
bool hasFlexOrGrid(std::string_view css);

}  // namespace qaymora::engine::style
