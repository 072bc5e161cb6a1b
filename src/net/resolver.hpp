#pragma once
// Name resolution under a time limit. The system resolver may block far longer than any limit
// (a dead DNS server), so each lookup runs on a worker thread that is abandoned at the limit.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "net/address.hpp"

namespace qaymora::net {

inline constexpr std::chrono::milliseconds kResolveLimit{10'000};

struct ResolveResult {
  std::vector<SocketAddress> addresses;  // resolver order; may be empty on success
  std::optional<std::string> error;      // the Arabic message when resolution failed
  bool timedOut = false;
  std::optional<Error> failure;  // the same failure as a code (a test resolver may give none)

  // The failure as a code: `failure`, else one made from the flag and the message.
  Error failureOr(const std::string& host) const;
};

// The resolver every network step goes through; tests substitute their own.
using Resolver = std::function<ResolveResult(const std::string& host, std::uint16_t port,
                                             std::chrono::milliseconds limit)>;

// The system resolver (getaddrinfo). `host` may be an IPv6 literal with or without brackets.
ResolveResult resolve(const std::string& host, std::uint16_t port,
                      std::chrono::milliseconds limit = kResolveLimit);
Resolver systemResolver();

// A lookup that blocks until it has an answer: addresses, or the resolver's own error text.
struct LookupAnswer {
  std::vector<SocketAddress> addresses;
  std::optional<std::string> errorText;
};
using BlockingLookup = std::function<LookupAnswer(const std::string& host, std::uint16_t port)>;

// Runs `lookup` on a worker thread and stops waiting at `limit`.
ResolveResult resolveWithLimit(const BlockingLookup& lookup, const std::string& host,
                               std::uint16_t port, std::chrono::milliseconds limit);

Error dnsTimeoutError(std::chrono::milliseconds limit);
Error dnsFailureError(const std::string& host, const std::string& resolverText);
Error noAddressError(const std::string& host);
std::string dnsTimeoutMessage(std::chrono::milliseconds limit);
std::string dnsFailureMessage(const std::string& host, const std::string& resolverText);
std::string noAddressMessage(const std::string& host);

}  // namespace qaymora::net
