// Placeholder until the standards data lands: the indicator list is published data, so without
// it the lookup fails as a missing entry does, rather than inventing a list.
#include <stdexcept>

#include "engine/standards.hpp"

namespace qaymora::engine {

std::vector<std::string> soft404Indicators() {
  throw std::logic_error("standards data: the soft-404 rule is not loaded");
}

}  // namespace qaymora::engine
