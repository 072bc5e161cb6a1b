#pragma once
// The registered reason phrase of an HTTP status code.
#include <optional>
#include <string_view>

namespace qaymora::net {

// The phrase of the IANA status-code registry; nullopt for unassigned or unused codes.
std::optional<std::string_view> reasonPhrase(long status);

}  // namespace qaymora::net
