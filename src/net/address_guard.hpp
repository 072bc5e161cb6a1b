#pragma once
// The address guard: no redirect or link may lead to a host that resolves to a loopback,
// private, link-local or otherwise non-public address, unless it is the host the user typed or
// one of the addresses that host resolved to.
#include <optional>
#include <string>
#include <vector>

#include "net/address.hpp"
#include "net/refusal.hpp"

namespace qaymora::net {

bool isRestrictedAddress(const IpAddress& address);

// Fixed when a gateway is built: the root host and every socket address it resolved to.
struct AuthorizedTarget {
  std::string rootHost;
  std::vector<SocketAddress> addresses;
};

// Allowed → nullopt; otherwise a private-address refusal naming the restricted addresses.
std::optional<Refusal> guardHop(const std::string& hopUrl, const std::string& hopHost,
                                const std::vector<SocketAddress>& resolved,
                                const AuthorizedTarget& target);

}  // namespace qaymora::net
