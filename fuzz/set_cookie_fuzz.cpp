// Set-Cookie values from hostile sites: any bytes must give a cookie or nothing, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/cookies.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto cookie = qaymora::net::parseSetCookie(text)) {
    if (cookie->name.empty()) __builtin_trap();
    if (cookie->expires && cookie->expires->size() != 20) __builtin_trap();
    if (cookie->sameSite && *cookie->sameSite != "Strict" && *cookie->sameSite != "Lax" &&
        *cookie->sameSite != "None") {
      __builtin_trap();
    }
  }
  qaymora::net::parseCookieDate(text);
  return 0;
}
