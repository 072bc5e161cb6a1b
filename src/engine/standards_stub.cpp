// Placeholder until the standards data lands: only what the finding builder needs.
#include <string>

#include "engine/standards.hpp"

namespace qaymora::engine {

// Builds the document once, on the first call, from a fixed list of criterion ids with only the id
// filled in. Later calls return the same static object, so references and pointers into it stay
// valid.
const WcagDocument& wcagDocument() {
  static const WcagDocument doc = [] {
    WcagDocument d;
    d.version = "2.2";
    for (const char* id : {"1.1.1", "1.3.1", "1.4.3", "1.4.4", "1.4.10", "1.4.11", "1.4.12",
                           "2.4.1", "2.4.2", "2.4.4", "2.4.6", "2.4.7", "2.5.8", "3.1.1", "3.3.2",
                           "4.1.2"}) {
      WcagCriterion c;
      c.id = id;
      d.criteria.push_back(c);
    }
    return d;
  }();
  return doc;
}

// Searches the static document for an exact id match, so a returned pointer stays valid for the
// program's lifetime. An id that is not in the list, such as "1.4.5", gives nullptr.
const WcagCriterion* wcagCriterion(std::string_view id) {
  for (const auto& c : wcagDocument().criteria) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

}  // namespace qaymora::engine
