#pragma once
// Pieces shared by the URL parser (url.cpp) and the host parser (url_host.cpp).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/url.hpp"

namespace qaymora::url::detail {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool inEncodeSet(char32_t c, EncodeSet set);
// Appends `c` to `out`, as its UTF-8 bytes in %XX form when it belongs to `set`.
void percentEncode(std::string& out, char32_t c, EncodeSet set);
std::string percentDecode(std::string_view text);

struct ParsedHost {
  HostKind kind = HostKind::None;
  std::string text;  // serialised
  std::uint32_t ipv4 = 0;
  std::array<std::uint16_t, 8> ipv6{};
};

// The host parser; `isOpaque` for URLs that are not special. Never called with empty input
// except for a bracketed literal.
std::optional<ParsedHost> parseHost(std::u32string_view input, bool isOpaque, std::string* failure);

}  // namespace qaymora::url::detail
