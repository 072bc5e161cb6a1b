#pragma once
// Files of the project's data/ folder, compiled into the executable (cmake/embed.cmake), each
// known by its path inside data/ ("observatory-scoring.json", "help/settings.en.html").
#include <optional>
#include <span>
#include <string_view>

namespace qaymora::embedded {

struct File {
  std::string_view path;
  std::string_view data;
};

// Every embedded file, in path order.
std::span<const File> files();
std::optional<std::string_view> find(std::string_view path);

}  // namespace qaymora::embedded
