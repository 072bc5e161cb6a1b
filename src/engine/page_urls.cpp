// Placeholder until the URL parser lands: no host key can be computed yet.
#include "engine/page_urls.hpp"

namespace qaymora::engine::pageurl {

std::optional<std::string> hostKey(std::string_view) {
  return std::nullopt;
}

PageUrl readPageUrl(const std::optional<std::string>& pageUrl) {
  PageUrl page;
  page.present = pageUrl.has_value();
  return page;
}

std::optional<std::string> resolveWithoutFragment(std::string_view, const PageUrl&) {
  return std::nullopt;
}

}  // namespace qaymora::engine::pageurl
