#pragma once
// The gateway: the only path by which requests reach an audited site. It is bound to an
// authorised target, follows redirects itself one hop at a time, re-checks every hop
// (cancellation, breaker, scheme, robots rules, resolution, address guard), paces each host,
// caps and decodes the body, and turns every failure into a refusal inside the outcome.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "common/url.hpp"
#include "net/address_guard.hpp"
#include "net/breaker.hpp"
#include "net/http_client.hpp"
#include "net/pacing.hpp"
#include "net/refusal.hpp"
#include "net/resolver.hpp"
#include "net/robots_policy.hpp"
#include "records/probe_record.hpp"

namespace qaymora::net {

inline constexpr std::size_t kDefaultBodyCap = 8'388'608;

struct GatewayConfig {
  int permitsPerHost = 2;
  int maxRedirects = 10;
  std::size_t defaultBodyCap = kDefaultBodyCap;
  std::chrono::milliseconds minInterval{250};
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds requestTimeout{45'000};
  std::chrono::milliseconds resolveTimeout{10'000};
  Resolver resolver = systemResolver();
  // An audit trusts the host the user typed even on a private address. The maker's endpoints
  // (channels, updates) are not typed by anyone: without that trust every restricted address
  // is refused, the root's included.
  bool trustRoot = true;
  // For tests only (never set from a command's arguments or fetched content): a maker
  // endpoint may also be served from exactly 127.0.0.1 or ::1.
  bool allowLoopback = false;
};

enum class FetchMethod { Get, Head };

struct FetchOptions {
  FetchMethod method = FetchMethod::Get;
  std::optional<std::size_t> bodyCap;          // else the configuration's default
  std::shared_ptr<const RobotsPolicy> robots;  // checked for hops on its own host
  bool allowInsecure = false;
  std::stop_token cancel;                 // shared by a session's fetches
  std::vector<std::string> extraHeaders;  // "Name: value", added to the fixed ones
  BodySink sink;  // streams the body (as sent, not decoded) instead of keeping it
  HeadersCheck onHeaders;
};

struct FetchResponse {
  std::int64_t ttfbMs = 0;
  std::optional<std::int64_t> transferMs;  // null for HEAD
  std::string finalUrl;
  std::string httpVersion;
  long status = 0;
  std::optional<std::string> reasonPhrase;
  std::optional<std::string> contentEncoding;
  std::optional<std::string> body;  // decoded
  std::optional<std::string> decodeNote;
  std::optional<Error> decodeError;  // the note as a code
  std::string remoteIp;
  records::HeaderMap headers;
  std::int64_t wireBytes = 0;
  bool truncated = false;  // the body (as read or as decoded) stopped at the cap
  // The transfer ended before the body was whole (connection closed short of the announced
  // length, time limit, transport error): what arrived is a part of the page, not the page.
  bool incomplete = false;
  bool sinkRefused = false;  // the sink stopped the transfer
};

struct FetchOutcome {
  std::optional<FetchResponse> response;
  std::vector<records::RedirectHop> hops;
  std::optional<Refusal> refusal;
  int requestsSent = 0;
};

// Why a gateway could not be built: the Arabic message records keep, and the code.
struct GatewayFailure {
  std::string message;
  Error error;
};

class Gateway {
 public:
  // The gateway for `root`, or why it cannot be built (no host, the root host does not
  // resolve).
  static std::variant<std::shared_ptr<Gateway>, GatewayFailure> build(const url::Url& root,
                                                                      GatewayConfig config = {});

  // Never throws: every problem is a refusal in the outcome.
  FetchOutcome fetch(const url::Url& url, const FetchOptions& options);

  const url::Url& root() const { return root_; }
  const AuthorizedTarget& authorizedTarget() const { return target_; }
  std::vector<std::string> authorizedIps() const;
  const CircuitBreaker& breaker() const { return breaker_; }
  // Requests sent by every fetch of this gateway so far.
  std::uint64_t requestsSent() const { return requestsSent_.load(); }
  std::int64_t minIntervalMs() const { return minIntervalMs_.load(); }
  // Raises the per-host interval (a robots crawl-delay); a lower value changes nothing.
  void raiseMinInterval(std::chrono::milliseconds interval);

 private:
  Gateway(url::Url root, GatewayConfig config)
      : root_(std::move(root)),
        config_(std::move(config)),
        slots_(config_.permitsPerHost),
        minIntervalMs_(config_.minInterval.count()) {}

  std::variant<std::shared_ptr<HttpClient>, std::string> client(const std::string& host,
                                                                std::uint16_t port,
                                                                const IpAddress& address,
                                                                bool insecure);
  FetchOutcome fetchGuarded(const url::Url& url, const FetchOptions& options);

  url::Url root_;
  GatewayConfig config_;
  AuthorizedTarget target_;
  CircuitBreaker breaker_;
  HostSlots slots_;
  std::mutex clientsMutex_;
  std::map<std::string, std::shared_ptr<HttpClient>> clients_;
  std::atomic<std::uint64_t> requestsSent_{0};
  std::atomic<std::int64_t> minIntervalMs_;
};

// The port a URL connects to: explicit, else the scheme's default, else 443.
std::uint16_t effectivePort(const url::Url& url);

}  // namespace qaymora::net
