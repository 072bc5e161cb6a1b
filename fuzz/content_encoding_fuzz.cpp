// Content-Encoding values and bodies from hostile sites. The first line of the input is the
// header value, the rest the body as read; the first byte also says whether the wire was cut.
// Decoding must end with a body no larger than the cap, or with a note, never with a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/content_decoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kCap = 1 << 20;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  bool wireCut = !input.empty() && (input.front() & 1);
  std::size_t newline = input.find('\n');
  std::string_view encoding = input.substr(0, newline);
  std::string body(newline == std::string_view::npos ? std::string_view()
                                                     : input.substr(newline + 1));
  auto decoded = qaymora::net::decodeContent(std::move(body), encoding, kCap, wireCut);
  if (decoded.body.has_value() == decoded.note.has_value()) __builtin_trap();
  if (decoded.body && decoded.body->size() > kCap) __builtin_trap();
  return 0;
}
