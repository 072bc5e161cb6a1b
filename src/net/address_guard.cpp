/*
 * Decides whether one hop of a fetch may go ahead by checking the addresses its host resolved to
 * against fixed non-public IPv4 ranges and IPv6 prefixes. IPv4 ranges are kept as a 32-bit base
 * and a prefix length and matched by masking, and IPv4-mapped IPv6 addresses are checked against
 * the same IPv4 table. guardHop allows a hop when none of its addresses is restricted, or when it
 * targets the authorized root host or one of that host's resolved socket addresses; otherwise it
 * builds a private-address refusal.
 */
#include "net/address_guard.hpp"

#include "common/error_text.hpp"

#include <algorithm>
#include <cstdint>

#include "common/text.hpp"

namespace qaymora::net {

namespace {

struct V4Range {
  std::uint32_t base;
  int prefix;
};

constexpr std::uint32_t ip4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

constexpr V4Range kRestrictedV4[] = {
    {ip4(0, 0, 0, 0), 8},        // this network
    {ip4(10, 0, 0, 0), 8},       // private
    {ip4(100, 64, 0, 0), 10},    // shared address space
    {ip4(127, 0, 0, 0), 8},      // loopback
    {ip4(169, 254, 0, 0), 16},   // link-local
    {ip4(172, 16, 0, 0), 12},    // private
    {ip4(192, 0, 0, 0), 24},     // protocol assignments
    {ip4(192, 0, 2, 0), 24},     // documentation
    {ip4(192, 88, 99, 0), 24},   // relay anycast
    {ip4(192, 168, 0, 0), 16},   // private
    {ip4(198, 18, 0, 0), 15},    // benchmarking
    {ip4(198, 51, 100, 0), 24},  // documentation
    {ip4(203, 0, 113, 0), 24},   // documentation
    {ip4(224, 0, 0, 0), 4},      // multicast
    {ip4(240, 0, 0, 0), 4},      // reserved, broadcast included
};

bool restrictedV4(const std::uint8_t* b) {
  std::uint32_t value = ip4(b[0], b[1], b[2], b[3]);
  return std::any_of(std::begin(kRestrictedV4), std::end(kRestrictedV4), [&](const V4Range& r) {
    std::uint32_t mask = ~std::uint32_t{0} << (32 - r.prefix);
    return (value & mask) == r.base;
  });
}

bool restrictedV6(const std::array<std::uint8_t, 16>& b) {
  bool zeroHead = std::all_of(b.begin(), b.begin() + 15, [](std::uint8_t x) { return x == 0; });
  if (zeroHead && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
  if ((b[0] & 0xfe) == 0xfc) return true;                   // fc00::/7
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;   // fe80::/10
  if (b[0] == 0xff) return true;                            // ff00::/8
  // The ::ffff:a.b.c.d form is ten zero bytes, then two 0xff bytes, then the IPv4 address in the
  // last four bytes.
  bool mapped = std::all_of(b.begin(), b.begin() + 10, [](std::uint8_t x) { return x == 0; }) &&
                b[10] == 0xff && b[11] == 0xff;
  return mapped && restrictedV4(b.data() + 12);
}

}  // namespace

bool isRestrictedAddress(const IpAddress& address) {
  return address.v6 ? restrictedV6(address.bytes) : restrictedV4(address.bytes.data());
}

std::optional<Refusal> guardHop(const std::string& hopUrl, const std::string& hopHost,
                                const std::vector<SocketAddress>& resolved,
                                const AuthorizedTarget& target) {
  std::vector<std::string> restricted;
  for (const auto& a : resolved) {
    if (isRestrictedAddress(a.ip)) restricted.push_back(a.ip.text());
  }
  if (restricted.empty()) return std::nullopt;
  // The host match ignores ASCII case, and one resolved socket address (IP and port) found among
  // the authorized ones is enough to allow the whole hop.
  if (equalsIgnoreAsciiCase(hopHost, target.rootHost)) return std::nullopt;
  for (const auto& a : resolved) {
    if (std::find(target.addresses.begin(), target.addresses.end(), a) != target.addresses.end()) {
      return std::nullopt;
    }
  }
  std::string list;
  for (const auto& ip : restricted) {
    if (!list.empty()) list += " · ";
    list += ip;
  }
  // The refusal lists the restricted addresses joined with " · " and carries its Arabic text.
  Error error(ErrorCode::PrivateAddress, {{"url", hopUrl}, {"host", hopHost}, {"addresses", list}});
  std::string text = errorText(error, "ar");
  return Refusal{refusal_kind::kPrivateAddress, hopUrl, std::move(text), true, std::move(error)};
}

}  // namespace qaymora::net
