#pragma once
// Readers of numbers in stored texts: strict decimals (schema version, backup count: no spaces,
// no exponent, nothing but an optional sign and digits), and the numeric-literal reading the
// settings screen uses for its number fields.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qaymora::storage {

// Optional "+" or "-", then one or more digits; fits a signed 64-bit integer.
std::optional<std::int64_t> parseSignedDecimal(std::string_view text);
// Optional "+", then one or more digits; fits an unsigned 64-bit integer.
std::optional<std::uint64_t> parseUnsignedDecimal(std::string_view text);

// A numeric literal as a script engine reads a number field, on text already trimmed: an
// optional sign with a decimal ("12", "1.5", ".5", "5.", "1e1", "Infinity"), or an unsigned
// hexadecimal, octal or binary literal ("0x20", "0o17", "0b11"). Anything else is not a number.
std::optional<double> parseNumericLiteral(std::string_view text);

}  // namespace qaymora::storage
