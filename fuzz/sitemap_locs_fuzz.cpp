// Sitemap bodies from hostile sites: any bytes give at most 2,000 trimmed, non-empty entries,
// one per "<loc>" at most, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/text.hpp"
#include "net/sitemap.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto locs = qaymora::net::extractLocs(text);
  std::size_t opens = 0;
  for (std::size_t at = text.find("<loc>"); at != std::string_view::npos;
       at = text.find("<loc>", at + 1)) {
    ++opens;
  }
  if (locs.size() > qaymora::net::kMaxSitemapLocs || locs.size() > opens) __builtin_trap();
  for (const auto& loc : locs) {
    if (loc.empty() || qaymora::trim(loc) != loc) __builtin_trap();
    if (!qaymora::isValidUtf8(loc)) __builtin_trap();
  }
  return 0;
}
