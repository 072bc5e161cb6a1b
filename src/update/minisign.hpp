#pragma once
// minisign public keys and signatures, checked with libsodium: Ed25519 over the file itself
// (algorithm "Ed") or over its BLAKE2b-512 hash (prehashed, "ED"), and the global signature
// over the signature and the trusted comment.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qaymora::update {

struct PublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> globalSignature{};
};

inline constexpr std::size_t kMaxSignatureFileBytes = 8192;

// A public key file (untrusted comment line, key line), or the reason it is not one.
std::variant<PublicKey, std::string> parsePublicKey(std::string_view fileText);
// The same file carried as base64 text (the application's build setting).
std::variant<PublicKey, std::string> parsePublicKeyBase64(std::string_view base64);
// A .minisig file, or the reason it is not one.
std::variant<Signature, std::string> parseSignature(std::string_view fileText);

// nullopt when the file at `path` carries a valid signature by `key`; otherwise the reason.
// The prehashed form reads the file in pieces; the legacy form maps it whole.
std::optional<std::string> verifyFile(const std::filesystem::path& path, const Signature& signature,
                                      const PublicKey& key);
// The same over bytes in memory.
std::optional<std::string> verifyBytes(std::string_view data, const Signature& signature,
                                       const PublicKey& key);

// nullopt when the trusted comment carries a valid global signature by `key` (it can then be
// believed before the file itself is at hand); otherwise the reason.
std::optional<std::string> verifyTrustedComment(const Signature& signature, const PublicKey& key);

// The named fields of a trusted comment: tab-separated "name:value" pieces, as minisign writes
// by default ("timestamp:…\tfile:…\thashed"). Bare words are skipped; a name given twice is
// refused, since the two values could be read either way.
struct TrustedFields {
  std::optional<std::string> file;
  std::optional<std::string> version;
};
std::variant<TrustedFields, std::string> readTrustedFields(std::string_view comment);

}  // namespace qaymora::update
