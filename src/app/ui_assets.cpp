/*
 * Maps a served file's path to the Content-Type it is sent with, and builds the content security
 * policy header the screens are served under. mimeType picks the type by extension from a fixed
 * table of fifteen entries. contentSecurityPolicy assembles its text once, on first call, and
 * names the origin of the product page as the only allowed frame source.
 */
#include "app/ui_assets.hpp"

#include <array>
#include <utility>

#include "common/product.hpp"

namespace qaymora::ui_assets {

namespace {
// "https://host/path" → "https://host".
std::string_view originOf(std::string_view url) {
  // Cuts the URL at the first slash after "://". A URL with no "://", or with no path after the
  // host, is returned unchanged.
  std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return url;
  std::size_t path = url.find('/', scheme + 3);
  return path == std::string_view::npos ? url : url.substr(0, path);
}
}  // namespace

std::string_view mimeType(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".map", "application/json; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
  }};
  // An extension counts only when the last dot comes after the last slash. So "fonts/x.woff2"
  // gives ".woff2", while "a.b/file" has no extension and falls back to octet-stream. The
  // comparison is case-sensitive, so ".PNG" is not matched.
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string_view extension = path.substr(dot);
    for (const auto& [ext, type] : kTypes) {
      if (ext == extension) return type;
    }
  }
  return "application/octet-stream";
}

const std::string& contentSecurityPolicy() {
  // The policy is a function-local static, built on the first call and shared by every caller
  // after that. The returned reference stays valid for the rest of the program.
  static const std::string kPolicy =
      "default-src 'self'; script-src 'self'; worker-src 'self' blob:; font-src 'self' data:; "
      "base-uri 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https:; "
      "media-src 'none'; object-src 'none'; form-action 'none'; frame-ancestors 'none'; "
      "frame-src " +
      std::string(originOf(kProductPage)) + "; connect-src 'self'";
  return kPolicy;
}

}  // namespace qaymora::ui_assets
