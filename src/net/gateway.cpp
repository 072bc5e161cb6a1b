/*
 * Fetches URLs for one root address, following redirects hop by hop under guards shared by every
 * call on the same Gateway. build resolves the root once and, for a trusted root, records its
 * addresses as the target that guardHop checks each hop against. fetch wraps fetchGuarded so that
 * any exception becomes a fatal internal refusal. Each hop checks cancellation, the circuit
 * breaker, scheme, host and robots rules, resolves and guards the addresses, waits for a per-host
 * slot and the minimum interval, performs the request, then either follows a redirect or builds
 * the FetchResponse. The client cache is guarded by a mutex, and the minimum interval is an atomic
 * that only grows.
 */
#include "net/gateway.hpp"

#include <algorithm>

#include "common/error_text.hpp"
#include "common/errors.hpp"
#include "common/text.hpp"
#include "net/content_decoding.hpp"
#include "net/status_text.hpp"

namespace qaymora::net {

namespace {

using Clock = std::chrono::steady_clock;

// Signed: negative when `to` is earlier than `from`.
std::int64_t millisBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// "{path}" or "{path}?{query}", as robots rules match them.
std::string robotsPath(const url::Url& url) {
  // Path "/a" with query "x=1" gives "/a?x=1"; a present but empty query gives "/a?".
  std::string path = url.pathname();
  if (url.query()) path += "?" + *url.query();
  return path;
}

// Every address is 127.0.0.1 or ::1 itself (not the rest of 127.0.0.0/8).
bool onlyExactLoopback(const std::vector<SocketAddress>& addresses) {
  // An empty list counts as all-loopback; fetchGuarded refuses empty lists before asking.
  return std::all_of(addresses.begin(), addresses.end(), [](const SocketAddress& a) {
    const std::string text = a.ip.text();
    return text == "127.0.0.1" || text == "::1";
  });
}

// Out of line, with views for the values: GCC 12 warns of the string temporaries of parameter
// lists spread over fetchGuarded's many exits.
[[gnu::noinline]] Error coded(
    ErrorCode code, std::initializer_list<std::pair<const char*, std::string_view>> params) {
  Error error(code);
  for (const auto& [name, value] : params)
    error.params.push_back({name, std::string(value)});
  return error;
}

}  // namespace

std::uint16_t effectivePort(const url::Url& url) {
  // An explicit port wins even when it is the default; every scheme other than http gets 443.
  if (url.portNumber()) return *url.portNumber();
  if (url.scheme() == "http") return 80;
  return 443;
}

std::variant<std::shared_ptr<Gateway>, GatewayFailure> Gateway::build(const url::Url& root,
                                                                      GatewayConfig config) {
  std::string host = root.hostname();
  if (host.empty()) {
    Error error(ErrorCode::NoHost);
    return GatewayFailure{errorText(error, "ar"), error};
  }
  std::uint16_t port = effectivePort(root);
  // The root is resolved even when it is not trusted, so an unresolvable root fails build with the
  // resolver's own text.
  ResolveResult resolved = config.resolver(host, port, config.resolveTimeout);
  if (resolved.error) return GatewayFailure{*resolved.error, resolved.failureOr(host)};
  std::shared_ptr<Gateway> gateway(new Gateway(root, std::move(config)));
  // Only a trusted root fills target_ with the addresses just resolved; guardHop receives target_
  // on every hop.
  if (gateway->config_.trustRoot) {
    gateway->target_ = AuthorizedTarget{host, std::move(resolved.addresses)};
  }
  return gateway;
}

std::vector<std::string> Gateway::authorizedIps() const {
  std::vector<std::string> out;
  for (const auto& a : target_.addresses)
    out.push_back(a.ip.text());
  return out;
}

void Gateway::raiseMinInterval(std::chrono::milliseconds interval) {
  std::int64_t wanted = interval.count();
  std::int64_t current = minIntervalMs_.load();
  // compare_exchange_weak reloads `current` on failure, so the loop ends once the stored value is
  // already at least `wanted` or the swap succeeds: with 500 stored, 200 changes nothing and 800
  // stores 800.
  while (wanted > current && !minIntervalMs_.compare_exchange_weak(current, wanted)) {
  }
}

std::variant<std::shared_ptr<HttpClient>, std::string> Gateway::client(const std::string& host,
                                                                       std::uint16_t port,
                                                                       const IpAddress& address,
                                                                       bool insecure) {
  // The key includes the address and the insecure flag, so another resolved address, or an
  // insecure fetch, gets its own client.
  std::string key = host + ":" + std::to_string(port) + ":" + address.text() + ":" +
                    (insecure ? "true" : "false");
  // The lock is held across creation, so concurrent callers with one key share a single client;
  // failed creations are not cached, and the next call tries again.
  std::lock_guard lock(clientsMutex_);
  if (auto it = clients_.find(key); it != clients_.end()) return it->second;
  ClientSettings settings{
      host, port, address, insecure, config_.connectTimeout, config_.requestTimeout, userAgent()};
  auto made = HttpClient::create(std::move(settings));
  if (auto* c = std::get_if<std::shared_ptr<HttpClient>>(&made)) clients_.emplace(key, *c);
  return made;
}

FetchOutcome Gateway::fetch(const url::Url& url, const FetchOptions& options) {
  try {
    return fetchGuarded(url, options);
  } catch (const std::exception& e) {
    // Hops and counts gathered by fetchGuarded before the throw are not kept; the refusal is
    // fatal.
    FetchOutcome out;
    std::string chain = describeErrorChain(e);
    out.refusal = Refusal{refusal_kind::kInternal, url.href(), chain, true,
                          Error(ErrorCode::InternalFault, {{"reason", chain}})};
    return out;
  }
}

FetchOutcome Gateway::fetchGuarded(const url::Url& url, const FetchOptions& options) {
  FetchOutcome out;
  // Returns a copy of `out`, so the redirect hops recorded so far travel with every refusal; every
  // such refusal is fatal.
  auto refuseWith = [&out](const char* kind, std::string at, Error error, std::string reason) {
    out.refusal = Refusal{kind, std::move(at), std::move(reason), true, std::move(error)};
    return out;
  };
  // The reason records keep is the code's Arabic text.
  auto refuse = [&refuseWith](const char* kind, std::string at, Error error) {
    std::string text = errorText(error, "ar");
    return refuseWith(kind, std::move(at), std::move(error), std::move(text));
  };
  if (options.cancel.stop_requested()) {
    return refuse(refusal_kind::kCancelled, url.href(), Error(ErrorCode::CancelledBeforeSend));
  }
  if (breaker_.isOpen()) {
    return refuse(refusal_kind::kCircuitOpen, url.href(), breaker_.refusal());
  }
  const auto start = Clock::now();
  // A per-call cap overrides the configured default.
  const std::size_t cap = options.bodyCap.value_or(config_.defaultBodyCap);
  const bool head = options.method == FetchMethod::Head;
  int counter = 0;
  url::Url current = url;

  while (true) {
    // With maxRedirects 2, trips one and two raise the counter to 1 and 2, and trip three sets
    // lastAllowed, so at most two redirects are followed; with 0, the first trip is already the
    // last.
    bool lastAllowed = false;
    if (counter < config_.maxRedirects) {
      ++counter;
    } else {
      lastAllowed = true;
    }
    const std::string href = current.href();
    // Cancellation and the breaker are checked again each hop, and so are scheme and host, because
    // a redirect may change them.
    if (options.cancel.stop_requested()) {
      return refuse(refusal_kind::kCancelled, href, Error(ErrorCode::CancelledDuringTrip));
    }
    if (breaker_.isOpen()) {
      return refuse(refusal_kind::kCircuitOpen, href, breaker_.refusal());
    }
    if (current.scheme() != "http" && current.scheme() != "https") {
      return refuse(refusal_kind::kInvalidUrl, href,
                    coded(ErrorCode::UnsupportedScheme, {{"scheme", current.scheme()}}));
    }
    const std::string host = current.hostname();
    if (host.empty()) return refuse(refusal_kind::kInvalidUrl, href, Error(ErrorCode::NoHost));
    const std::uint16_t port = effectivePort(current);

    // Robots rules apply only to hops whose host equals the rules' host, ignoring case; other
    // hosts reached by redirect go unchecked.
    if (options.robots && equalsIgnoreAsciiCase(host, options.robots->host())) {
      std::string path = robotsPath(current);
      RobotsDecision decision = options.robots->decide(path);
      if (decision.disallowed) {
        return refuse(refusal_kind::kRobotsDisallowed, href,
                      decision.pattern
                          ? coded(ErrorCode::RobotsDisallowed,
                                  {{"host", host}, {"path", path}, {"pattern", *decision.pattern}})
                          : coded(ErrorCode::RobotsDisallowedUnknownPattern,
                                  {{"host", host}, {"path", path}}));
      }
    }

    ResolveResult resolved = config_.resolver(host, port, config_.resolveTimeout);
    if (resolved.error) {
      // This refusal keeps the resolver's own failure text rather than the code's.
      return refuseWith(resolved.timedOut ? refusal_kind::kTimeout : refusal_kind::kDns, href,
                        resolved.failureOr(host), *resolved.error);
    }
    if (resolved.addresses.empty()) {
      return refuse(refusal_kind::kDns, href, noAddressError(host));
    }
    if (auto guard = guardHop(href, host, resolved.addresses, target_)) {
      if (!(config_.allowLoopback && onlyExactLoopback(resolved.addresses))) {
        out.refusal = std::move(*guard);
        return out;
      }
    }

    // The client is keyed by the lowercased host and connects to the first resolved address only.
    auto made =
        client(asciiLower(host), port, resolved.addresses.front().ip, options.allowInsecure);
    if (auto* error = std::get_if<std::string>(&made)) {
      return refuse(refusal_kind::kInternal, href,
                    coded(ErrorCode::HttpClientFailed, {{"reason", *error}}));
    }
    auto httpClient = std::get<std::shared_ptr<HttpClient>>(made);

    auto slot = slots_.slot(host + ":" + std::to_string(port));
    // A cancelled wait for the slot or the pace refuses before anything is sent; the permit
    // releases the slot on every exit.
    if (!slot->acquire(options.cancel)) {
      return refuse(refusal_kind::kCancelled, href, Error(ErrorCode::CancelledBeforeSend));
    }
    HostPermit permit(slot);
    // The interval is read at this moment, so a raiseMinInterval from another call affects waits
    // that start afterwards.
    if (!slot->pace(std::chrono::milliseconds(minIntervalMs_.load()), options.cancel)) {
      return refuse(refusal_kind::kCancelled, href, Error(ErrorCode::CancelledBeforeSend));
    }

    ++out.requestsSent;
    ++requestsSent_;
    HttpResponse r = httpClient->perform(HttpRequest{
        href, head, cap, options.cancel, options.extraHeaders, options.sink, options.onHeaders});
    // The slot is released as soon as the request ends, before the redirect or the body is
    // handled, so the next hop does not hold it.
    permit.reset();

    // A redirect is complete once its headers are in; its body is not wanted, so a cancellation
    // that comes while it drains is met at the next hop.
    const bool redirect = r.headersReceived && r.status >= 300 && r.status <= 399;
    if (r.cancelled && !redirect) {
      if (!r.headersReceived) {
        return refuse(refusal_kind::kCancelled, href, Error(ErrorCode::CancelledAwaitingResponse));
      }
      return refuse(
          refusal_kind::kCancelled, href,
          coded(ErrorCode::CancelledDuringBody, {{"bytes", std::to_string(r.body.size())}}));
    }
    if (!r.headersReceived) {
      // failureKind names the refusal kind, with kHttp when it is empty; its c_str stays valid
      // because `r` lives until the return.
      return refuseWith(r.failureKind.empty() ? refusal_kind::kHttp : r.failureKind.c_str(), href,
                        coded(ErrorCode::RequestFailed, {{"reason", r.failureChain}}),
                        r.failureChain);
    }
    const bool hasRetryAfter = r.headers.count("retry-after") > 0;

    if (redirect) {
      // The hop time runs from the start of the whole fetch, not the start of this hop.
      out.hops.push_back(
          records::RedirectHop{href, r.status, r.rawLocation, millisBetween(start, r.headersAt)});
      // The breaker sees redirect statuses as well as final ones, but not failures that got no
      // headers.
      breaker_.observe(href, r.status, hasRetryAfter);
      if (!r.rawLocation) {
        return refuse(refusal_kind::kHttp, href, Error(ErrorCode::RedirectWithoutLocation));
      }
      std::string parserError;
      // Location is resolved against the current URL, so relative targets work.
      auto next = url::parse(*r.rawLocation, &current, &parserError);
      if (!next) {
        return refuse(refusal_kind::kHttp, href,
                      coded(ErrorCode::InvalidLocation,
                            {{"location", *r.rawLocation}, {"reason", parserError}}));
      }
      current = std::move(*next);
      // This refusal names the URL it would have gone to, not the one just fetched.
      if (lastAllowed) {
        std::string nextHref = current.href();
        return refuse(refusal_kind::kTooManyRedirects, nextHref,
                      coded(ErrorCode::TooManyRedirects,
                            {{"max", std::to_string(config_.maxRedirects)}, {"url", nextHref}}));
      }
      continue;
    }

    breaker_.observe(href, r.status, hasRetryAfter);
    FetchResponse response;
    // Time to first byte covers only this final hop, from its send to its headers.
    response.ttfbMs = millisBetween(r.sentAt, r.headersAt);
    response.finalUrl = href;
    response.httpVersion = r.httpVersion;
    response.status = r.status;
    if (auto phrase = reasonPhrase(r.status)) response.reasonPhrase = std::string(*phrase);
    if (auto it = r.headers.find("content-encoding");
        it != r.headers.end() && !it->second.empty()) {
      // Several Content-Encoding values are joined, so ["gzip", "br"] gives "gzip, br".
      std::string joined;
      for (const auto& v : it->second)
        joined += (joined.empty() ? "" : ", ") + v;
      response.contentEncoding = joined;
    }
    response.remoteIp = r.remoteIp;
    // A streamed body is only counted: its bytes, truncation and refusal come from the client, and
    // nothing is decoded. HEAD fills no body fields at all.
    if (!head && options.sink) {
      response.transferMs = millisBetween(r.headersAt, r.finishedAt);
      response.wireBytes = static_cast<std::int64_t>(r.streamedBytes);
      response.truncated = r.truncated;
      response.sinkRefused = r.sinkRefused;
      if (!r.failureKind.empty()) {
        response.incomplete = true;
        Error error = coded(ErrorCode::BodyDownloadFailed, {{"reason", r.failureChain}});
        std::string text = errorText(error, "ar");
        // A body failure is a non-fatal refusal returned beside the response, so callers get both.
        out.refusal = Refusal{refusal_kind::kBody, href, std::move(text), false, std::move(error)};
      }
    } else if (!head) {
      response.transferMs = millisBetween(r.headersAt, r.finishedAt);
      response.wireBytes = static_cast<std::int64_t>(r.body.size());
      if (!r.failureKind.empty()) {
        response.incomplete = true;
        Error error = coded(ErrorCode::BodyDownloadFailed, {{"reason", r.failureChain}});
        std::string text = errorText(error, "ar");
        out.refusal = Refusal{refusal_kind::kBody, href, std::move(text), false, std::move(error)};
      }
      DecodedBody decoded =
          decodeContent(std::move(r.body), response.contentEncoding.value_or(""), cap, r.truncated);
      response.body = std::move(decoded.body);
      response.decodeNote = std::move(decoded.note);
      response.decodeError = std::move(decoded.noteError);
      response.truncated = r.truncated || decoded.truncated;
    }
    // Headers are moved last because the Content-Encoding lookup above still reads them.
    response.headers = std::move(r.headers);
    out.response = std::move(response);
    return out;
  }
}

}  // namespace qaymora::net
