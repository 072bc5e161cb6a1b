#pragma once
// Schema types declared in a JSON-LD block.
#include <string>
#include <string_view>
#include <vector>

namespace qaymora::engine::jsonld {

// Appends the block's @type values (arrays walked element by element; in an object its @type
// string, or the strings of its @type array, then its @graph walked; nothing else visited).
// Returns false, appending nothing, when the text is not JSON.
bool collectTypes(std::string_view json, std::vector<std::string>& types);

}  // namespace qaymora::engine::jsonld
