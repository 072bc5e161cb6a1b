#pragma once
// Small text predicates shared by the tests' assertions.
#include <string_view>

namespace qaymora::test {

inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace qaymora::test
