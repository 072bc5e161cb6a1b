#pragma once
// Set-Cookie header values as the probe record shows them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/probe_record.hpp"

namespace qaymora::net {

// One Set-Cookie value; nullopt when its first part has no "=" or an empty name.
std::optional<records::ProbeCookie> parseSetCookie(std::string_view header);

// An Expires attribute in one of the three date forms of the cookie world, as Unix seconds (UTC).
std::optional<std::int64_t> parseCookieDate(std::string_view text);

}  // namespace qaymora::net
