// minisign signature and public-key files from outside: any bytes parse or are refused with a
// reason, never a crash; a parsed signature checked against a fixed key is refused unless it
// really verifies (which random bytes never do).
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "update/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qaymora::update;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parsePublicKey(text);
  (void)parsePublicKeyBase64(text);
  auto parsed = parseSignature(text);
  if (auto* signature = std::get_if<Signature>(&parsed)) {
    PublicKey key;  // an all-zero key with the signature's own id, so the key id check passes
    key.keyId = signature->keyId;
    key.key[0] = 1;
    if (!verifyBytes("payload", *signature, key)) {
      std::fprintf(stderr, "minisign fuzz: a fuzzed signature verified\n");
      std::abort();
    }
  }
  return 0;
}
