/*
 * Answers the page facts' URL questions: host keys come from the shared URL rules, and the page
 * URL is parsed once into a PageUrl whose parsed base is reused by every later resolution of a
 * link against the page.
 */
#include "engine/page_urls.hpp"

#include "engine/url_rules.hpp"

namespace qaymora::engine::pageurl {

std::optional<std::string> hostKey(std::string_view reference) {
  return engine::hostKey(reference);
}

PageUrl readPageUrl(const std::optional<std::string>& pageUrl) {
  PageUrl page;
  if (!pageUrl) return page;
  page.present = true;
  page.hostKey = engine::hostKey(*pageUrl);
  if (auto parsed = url::parse(*pageUrl)) {
    if (parsed->scheme() == "https") page.isHttps = true;
    if (parsed->scheme() == "http") page.isHttps = false;
    page.base = std::move(parsed);
  }
  return page;
}

std::optional<std::string> resolveWithoutFragment(std::string_view href, const PageUrl& page) {
  if (!page.base) return std::nullopt;
  auto resolved = url::parse(href, &*page.base);
  if (!resolved) return std::nullopt;
  std::string text = resolved->href();
  if (const auto& fragment = resolved->fragment()) text.resize(text.size() - fragment->size() - 1);
  return text;
}

}  // namespace qaymora::engine::pageurl
