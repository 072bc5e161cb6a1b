// Placeholder until the fix library lands.
#include "rules/fix_library.hpp"

namespace qaymora::rules {
const FixEntry* findFix(std::string_view) { return nullptr; }
}  // namespace qaymora::rules
