#pragma once
// The screens, built from ui/ by esbuild and compiled into the executables
// (cmake/embed_ui.cmake): each file by its path in the build output ("index.html",
// "fonts/x.woff2"), with the MIME type it is served as and the content security policy the
// screens run under, whichever transport shows them.
#include <span>
#include <string>
#include <string_view>

namespace qaymora::ui_assets {

struct File {
  std::string_view path;
  std::string_view bytes;
};

// Every file, in path order. Generated; defined in the library qaymora_ui_assets, which only the
// executables link.
std::span<const File> files();

inline const File* find(std::string_view path) {
  for (const File& file : files()) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

// index.html carries this text where the launch token belongs.
inline constexpr std::string_view kTokenPlaceholder = "__QAYMORA_TOKEN__";

// The Content-Type a file is served with, from its extension (text types in UTF-8);
// application/octet-stream for an unknown one.
std::string_view mimeType(std::string_view path);

// The policy as a header value: everything from the application itself, no inline script, no
// plugins, no form submission, no framing by others, connections only back to the application.
const std::string& contentSecurityPolicy();

}  // namespace qaymora::ui_assets
