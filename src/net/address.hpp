#pragma once
// IP and socket addresses as the network side passes them around.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;

namespace qaymora::net {

struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 uses the first four

  // Dotted IPv4 or textual IPv6 (no brackets).
  static std::optional<IpAddress> parse(std::string_view text);
  static std::optional<IpAddress> fromSockaddr(const sockaddr* address);
  static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

  // IPv4 dotted, IPv6 in its compressed standard form.
  std::string text() const;
  bool operator==(const IpAddress&) const = default;
};

struct SocketAddress {
  IpAddress ip;
  std::uint16_t port = 0;
  bool operator==(const SocketAddress&) const = default;
};

// A URL host as the resolver wants it: brackets of an IPv6 literal removed.
std::string hostForResolver(std::string_view urlHost);

}  // namespace qaymora::net
