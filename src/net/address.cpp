/*
 * Converts IP addresses between text, socket structures and one fixed 16-byte form, using
 * inet_pton and inet_ntop, and strips the brackets of an IPv6 literal for the resolver. An
 * IpAddress keeps IPv4 in its first four bytes with v6 false, so equality compares the family and
 * all sixteen bytes.
 */
#include "net/address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace qaymora::net {

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  std::string s(text);
  IpAddress ip;
  // IPv4 is tried first; text that fails both forms, a bracketed literal included, yields nullopt.
  if (inet_pton(AF_INET, s.c_str(), ip.bytes.data()) == 1) return ip;
  ip.v6 = true;
  if (inet_pton(AF_INET6, s.c_str(), ip.bytes.data()) == 1) return ip;
  return std::nullopt;
}

std::optional<IpAddress> IpAddress::fromSockaddr(const sockaddr* address) {
  if (!address) return std::nullopt;
  IpAddress ip;
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    std::memcpy(ip.bytes.data(), &in->sin_addr, 4);
    return ip;
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    ip.v6 = true;
    std::memcpy(ip.bytes.data(), &in6->sin6_addr, 16);
    return ip;
  }
  return std::nullopt;
}

IpAddress IpAddress::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress ip;
  ip.bytes[0] = a;
  ip.bytes[1] = b;
  ip.bytes[2] = c;
  ip.bytes[3] = d;
  return ip;
}

std::string IpAddress::text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
  return buf;
}

std::string hostForResolver(std::string_view urlHost) {
  // Only a host that both opens with '[' and closes with ']' is stripped, so "[::1]" becomes "::1"
  // and a lone bracket passes unchanged.
  if (urlHost.size() >= 2 && urlHost.front() == '[' && urlHost.back() == ']') {
    return std::string(urlHost.substr(1, urlHost.size() - 2));
  }
  return std::string(urlHost);
}

}  // namespace qaymora::net
