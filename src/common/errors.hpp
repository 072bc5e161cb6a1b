#pragma once
// Error chains: an error and its causes, outermost first.
#include <exception>
#include <string>
#include <vector>

namespace qaymora {

// The messages joined by " ← ": the error's own message and at most 13 causes; when a 14th
// cause exists a closing entry says the chain was cut.
std::string describeErrorChain(const std::vector<std::string>& messages);
// The same for a C++ exception and the exceptions nested in it (std::throw_with_nested).
std::string describeErrorChain(const std::exception& error);

}  // namespace qaymora
