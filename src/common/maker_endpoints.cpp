/*
 * Builds the live endpoint set: each address is the environment variable of its name when set and
 * non-empty, and otherwise the value built in. The loopback switch is read separately.
 */
#include "common/maker_endpoints.hpp"

#include <cstdlib>
#include <string_view>

namespace qaymora::endpoints {

namespace {
std::string fromEnvironment(const char* name, const std::string& built) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, so `QAYMORA_NEWS_URL=` keeps the built value.
  return value && *value ? std::string(value) : built;
}
}  // namespace

Endpoints current() {
  const BuildSettings& b = buildSettings();
  Endpoints e;
  e.newsUrl = fromEnvironment("QAYMORA_NEWS_URL", b.newsUrl);
  e.productsUrl = fromEnvironment("QAYMORA_PRODUCTS_URL", b.productsUrl);
  e.newsPage = fromEnvironment("QAYMORA_NEWS_PAGE", b.newsPage);
  e.productsPage = fromEnvironment("QAYMORA_PRODUCTS_PAGE", b.productsPage);
  e.updateUrl = fromEnvironment("QAYMORA_UPDATE_URL", b.updateUrl);
  e.downloadPage = fromEnvironment("QAYMORA_DOWNLOAD_PAGE", b.downloadPage);
  const char* loopback = std::getenv("QAYMORA_ENDPOINTS_ALLOW_LOOPBACK");
  // Only the exact text "1" turns loopback on; "true" or "yes" leave it off.
  e.allowLoopback = loopback && std::string_view(loopback) == "1";
  return e;
}

}  // namespace qaymora::endpoints
