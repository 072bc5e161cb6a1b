#pragma once
// Random identifiers: UUID version 4 in lower-case text form and random hexadecimal tokens, drawn
// from the operating system's cryptographic random source.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qaymora {

// Throws std::runtime_error when the random source cannot deliver.
std::string randomUuidV4();
// The text form of 16 bytes with the version (4) and variant (10xx) bits set.
std::string uuidV4FromBytes(std::array<std::uint8_t, 16> bytes);
// 8-4-4-4-12 lower-case hexadecimal with version 4 and variant 10xx.
bool isUuidV4(std::string_view text);
// `bytes` random bytes as lower-case hexadecimal (a secret token); throws std::runtime_error when
// the random source cannot deliver.
std::string randomHexToken(std::size_t bytes);

}  // namespace qaymora
