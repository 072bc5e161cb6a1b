// security.txt bodies from hostile sites: any bytes give at most five trimmed, non-empty Contact
// values on one line each, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text.hpp"
#include "net/security_txt.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto contacts = qaymora::net::extractContacts(text);
  if (contacts.size() > qaymora::net::kMaxContacts) __builtin_trap();
  for (const auto& value : contacts) {
    if (value.empty() || value.find('\n') != std::string::npos) __builtin_trap();
    if (qaymora::trim(value) != value || !qaymora::isValidUtf8(value)) __builtin_trap();
  }
  return 0;
}
