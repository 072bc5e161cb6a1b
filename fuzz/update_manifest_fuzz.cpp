// Update manifests from the network: any bytes are read without a crash, and an accepted offer
// keeps its promises (a semantic version, http/https addresses, a positive size within the cap).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/text.hpp"
#include "update/semver.hpp"
#include "update/updater.hpp"

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "update manifest fuzz: %s\n", what);
  std::abort();
}

bool webLink(const std::string& s) {
  std::string lower = qaymora::asciiLower(s.substr(0, 8));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qaymora::update;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = readManifest(text);
  if (const auto* offer = std::get_if<Offer>(&read)) {
    auto version = parseSemVer(offer->version);
    require(version.has_value(), "accepted version does not parse");
    require(compareSemVer(*version, *version) == 0, "a version is not equal to itself");
    require(webLink(offer->packageUrl) && webLink(offer->signatureUrl), "non-web address");
    require(!offer->size || (*offer->size > 0 && *offer->size <= kMaxPackageBytes), "bad size");
  }
  // The version reader alone, with an order check against a fixed version.
  if (auto v = parseSemVer(text)) {
    auto base = parseSemVer("1.4.0");
    require(compareSemVer(*v, *base) == -compareSemVer(*base, *v), "order is not antisymmetric");
  }
  return 0;
}
