#pragma once
// Strict decimal readers for stored texts (schema version, backup count): no spaces, no
// exponent, nothing but an optional sign and digits.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qaymora::storage {

// Optional "+" or "-", then one or more digits; fits a signed 64-bit integer.
std::optional<std::int64_t> parseSignedDecimal(std::string_view text);
// Optional "+", then one or more digits; fits an unsigned 64-bit integer.
std::optional<std::uint64_t> parseUnsignedDecimal(std::string_view text);

}  // namespace qaymora::storage
