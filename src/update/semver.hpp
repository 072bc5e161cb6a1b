#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-pre.release][+build]) and their precedence order.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qaymora::update {

struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // identifiers; empty for a release
};

// A leading "v" is accepted; build metadata is read and ignored. Leading zeros are refused.
std::optional<SemVer> parseSemVer(std::string_view text);

// <0, 0 or >0 by precedence: numbers numerically, a pre-release below its release, pre-release
// identifiers numeric < alphanumeric, then field by field, a shorter list first.
int compareSemVer(const SemVer& a, const SemVer& b);

}  // namespace qaymora::update
