// Fuzzes the URL parser with arbitrary (input, base) pairs and the rules built on it. The data is
// "base NUL input" (no NUL: input only). Besides crashes, hangs and sanitizer reports, it checks
// that a parsed URL's serialisation parses back to the same serialisation.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/url.hpp"
#include "engine/url_rules.hpp"
#include "net/target_validation.hpp"

namespace {

void require(bool ok, const char* what, const std::string& detail) {
  if (ok) return;
  std::fprintf(stderr, "url fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

void exercise(const qaymora::url::Url& url) {
  std::string href = url.href();
  // The serialiser's output is a fixed point of parse-then-serialise.
  auto again = qaymora::url::parse(href);
  require(again.has_value(), "serialisation does not parse", href);
  require(again->href() == href, "serialisation is not stable", href + " -> " + again->href());
  for (unsigned char ch : href)
    require(ch >= 0x20 && ch < 0x7F, "non-ASCII serialisation", href);
  (void)url.protocol();
  (void)url.username();
  (void)url.password();
  (void)url.host();
  (void)url.hostname();
  (void)url.port();
  (void)url.pathname();
  (void)url.search();
  (void)url.hash();
  (void)url.origin();
  (void)qaymora::engine::urlKey(url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t nul = all.find('\0');
  std::string_view input = nul == std::string_view::npos ? all : all.substr(nul + 1);
  std::optional<qaymora::url::Url> base;
  if (nul != std::string_view::npos) {
    base = qaymora::url::parse(all.substr(0, nul));
    if (base) exercise(*base);
  }

  std::string failure;
  auto url = qaymora::url::parse(input, base ? &*base : nullptr, &failure);
  if (url) {
    exercise(*url);
  } else {
    require(!failure.empty(), "failure without a reason", std::string(input));
  }

  (void)qaymora::url::domainToAscii(input, false);
  (void)qaymora::url::domainToAscii(input, true);

  auto normalised = qaymora::engine::normalizeUrl(input);
  if (normalised) {
    require(qaymora::engine::normalizeUrl(*normalised) == normalised, "normalizeUrl not stable",
            *normalised);
    (void)qaymora::engine::auditedDomain(std::nullopt, *normalised);
  }
  (void)qaymora::engine::hostKey(input);
  auto probe = qaymora::net::validateProbeTarget(input);
  require(probe.ok() != !probe.failure.empty(), "probe target: ok and failure disagree",
          std::string(input));
  (void)qaymora::net::validateSessionRoot(input);
  return 0;
}
