#pragma once
// The URL questions the page facts ask: a reference's host key, the page's scheme, and an
// internal link resolved against the page.
#include <optional>
#include <string>
#include <string_view>

#include "common/url.hpp"

namespace qaymora::engine::pageurl {

// Host key of an absolute (or protocol-relative) reference: the normalised URL's host,
// lower-cased, one leading "www." removed; none when it does not normalise.
std::optional<std::string> hostKey(std::string_view reference);

struct PageUrl {
  bool present = false;  // a page URL was given
  std::optional<std::string> hostKey;
  std::optional<bool> isHttps;   // true for https, false for http, none otherwise
  std::optional<url::Url> base;  // the parsed page URL, when it parses
};
PageUrl readPageUrl(const std::optional<std::string>& pageUrl);

// `href` resolved against the page with the fragment removed, or none.
std::optional<std::string> resolveWithoutFragment(std::string_view href, const PageUrl& page);

}  // namespace qaymora::engine::pageurl
