/*
 * Finds an embedded file's data by exact path with a linear scan, giving no value when the path is
 * absent.
 */
#include "common/embedded.hpp"

namespace qaymora::embedded {

std::optional<std::string_view> find(std::string_view path) {
  for (const File& file : files()) {
    if (file.path == path) return file.data;
  }
  return std::nullopt;
}

}  // namespace qaymora::embedded
