/*
 * Probes one URL: validates the text, answers sample hosts with a prepared record, then measures
 * DNS, TCP connect and, for https, a verified TLS handshake before deciding whether the request
 * may go through a Gateway built for the target. measure writes timings, server address, TLS facts
 * and errors into the record and returns the flags that decide sending. takeResponse copies the
 * fetched response, cookies and decoded HTML into the record, and a fetch refusal becomes one more
 * error entry.
 */
#include "net/probe.hpp"

#include <algorithm>
#include <cerrno>

#include "common/error_text.hpp"
#include "common/text.hpp"
#include "common/time.hpp"
#include "net/cookies.hpp"
#include "net/document_encoding.hpp"
#include "net/sample_site.hpp"
#include "net/target_validation.hpp"
#include "net/tcp_connect.hpp"
#include "net/tls_facts.hpp"

namespace qaymora::net {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t millisSince(Clock::time_point from) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
}

// Whole seconds, rounded down: 1500 ms gives "1".
std::string seconds(std::chrono::milliseconds limit) {
  return std::to_string(limit.count() / 1000);
}

// Error kind and phase of each refusal kind of the fetch.
std::pair<std::string, std::string> errorOfRefusal(const std::string& kind) {
  // The refusal kind stays the error kind and only the phase is chosen; every kind other than the
  // http and body ones gets "request".
  if (kind == refusal_kind::kHttp) return {kind, "response"};
  if (kind == refusal_kind::kBody) return {kind, "body"};
  return {kind, "request"};
}

// What measure learned that decides whether probeUrl sends the request.
struct Measurement {
  bool handshakeAttempted = false;
  bool handshakeVerified = false;
  bool cancelled = false;
};

// An entry of `errors` made from a code: its message is the code's Arabic text.
records::ProbeError coded(const char* kind, const char* phase, Error error, bool fatal) {
  std::string message = errorText(error, "ar");
  return records::ProbeError{kind, phase, std::move(message), fatal, std::move(error)};
}

// Each step either records one error and returns early or moves on to the next: resolve, connect,
// then for https a verified handshake. Only the first resolved address is used, for the server IP
// and for both connections.
Measurement measure(const url::Url& target, std::uint16_t port, bool allowInsecure,
                    const ProbeConfig& config, const std::stop_token& cancel,
                    records::ProbeRecord& record) {
  Measurement m;
  auto cancelledIn = [&](const char* phase) {
    record.errors.push_back(coded("cancelled", phase, Error(ErrorCode::ProbeCancelled), true));
    m.cancelled = true;
    return m;
  };
  const std::string host = target.hostname();
  auto fatal = [&record](const char* kind, const char* phase, Error error) {
    record.errors.push_back(coded(kind, phase, std::move(error), true));
  };

  auto dnsStart = Clock::now();
  ResolveResult resolved = config.gateway.resolver(host, port, config.gateway.resolveTimeout);
  // A timed-out step leaves its timing unset rather than recording the limit.
  if (!resolved.timedOut) record.timing.dnsMs = millisSince(dnsStart);
  if (resolved.error) {
    records::ProbeError entry{resolved.timedOut ? "timeout" : "dns", "dns", *resolved.error, true,
                              resolved.failureOr(host)};
    record.errors.push_back(std::move(entry));
    return m;
  }
  if (resolved.addresses.empty()) {
    fatal("dns", "dns", noAddressError(host));
    return m;
  }
  const SocketAddress& address = resolved.addresses.front();
  record.serverIp = address.ip.text();
  const std::string endpoint = address.ip.text() + ":" + std::to_string(port);
  // The resolver takes no stop token, so cancellation is checked once it returns.
  if (cancel.stop_requested()) return cancelledIn("dns");

  auto connectStart = Clock::now();
  ConnectResult connection = connectWithLimit(address, config.connectLimit, cancel);
  if (connection.cancelled) return cancelledIn("connect");
  if (!connection.timedOut) record.timing.connectMs = millisSince(connectStart);
  if (connection.timedOut) {
    fatal("timeout", "connect",
          Error(ErrorCode::ConnectTimeout,
                {{"endpoint", endpoint}, {"seconds", seconds(config.connectLimit)}}));
    return m;
  }
  if (connection.error) {
    fatal("connect", "connect",
          Error(connection.errorNumber == ECONNREFUSED ? ErrorCode::ConnectRefused
                                                       : ErrorCode::ConnectFailed,
                {{"endpoint", endpoint}, {"reason", *connection.error}}));
    return m;
  }
  // An http target ends here with every flag false.
  if (target.scheme() != "https") return m;

  m.handshakeAttempted = true;
  auto handshakeStart = Clock::now();
  TlsHandshakeResult verified =
      measureTls(connection.socket.fd(), host, true, config.handshakeLimit, cancel);
  if (verified.cancelled) return cancelledIn("tls");
  if (!verified.timedOut) record.timing.tlsHandshakeMs = millisSince(handshakeStart);
  if (verified.facts) {
    m.handshakeVerified = true;
    record.tls = std::move(*verified.facts);
    record.tls.scheme = "https";
    record.tls.verified = true;
    record.tls.measuredHost = host;
    return m;
  }
  // A failed verification is fatal only when allowInsecure is off; its text is kept in
  // tls.verifyError either way.
  TlsFailure failure = classifyTlsFailure(verified.error.value_or("unknown failure"));
  record.errors.push_back(
      records::ProbeError{failure.kind, "tls", failure.text, !allowInsecure, failure.error});
  record.tls.verifyError = failure.text;
  // The facts of what the server presented, from a second handshake that accepts anything.
  ConnectResult second = connectWithLimit(address, config.connectLimit, cancel);
  if (second.cancelled) return cancelledIn("tls");
  if (!second.socket.valid()) return m;
  TlsHandshakeResult unverified =
      measureTls(second.socket.fd(), host, false, config.handshakeLimit, cancel);
  if (unverified.cancelled) return cancelledIn("tls");
  if (unverified.facts) {
    // verifyError is saved first because the unverified facts replace the whole tls section.
    std::string verifyError = std::move(*record.tls.verifyError);
    record.tls = std::move(*unverified.facts);
    record.tls.scheme = "https";
    record.tls.verifyError = std::move(verifyError);
    record.tls.measuredHost = host;
  }
  return m;
}

void takeResponse(FetchResponse& response, records::ProbeRecord& record) {
  record.finalUrl = response.finalUrl;
  record.status = response.status;
  if (response.reasonPhrase) record.statusText = response.reasonPhrase;
  record.httpVersion = response.httpVersion;
  record.timing.ttfbMs = response.ttfbMs;
  record.timing.transferMs = response.transferMs;
  record.timing.wireBytes = response.wireBytes;
  // Set-Cookie values that parseSetCookie rejects are skipped.
  if (auto it = response.headers.find("set-cookie"); it != response.headers.end()) {
    for (const auto& value : it->second) {
      if (auto cookie = parseSetCookie(value)) record.cookies.push_back(std::move(*cookie));
    }
  }
  const std::string* contentType = nullptr;
  // Only the first Content-Type value counts.
  if (auto it = response.headers.find("content-type");
      it != response.headers.end() && !it->second.empty()) {
    contentType = &it->second.front();
  }
  if (response.body) {
    const auto length = static_cast<std::int64_t>(response.body->size());
    record.timing.bodyBytes = length;
    if (response.incomplete) {
      // Not the page: the body error that comes with it says why, and no verdict is drawn from
      // the part that arrived.
    } else if (response.body->size() <= kDefaultBodyCap && !response.truncated) {
      if (contentType && asciiLower(*contentType).find("html") != std::string::npos) {
        DecodedDocument decoded = decodeDocument(*response.body, *contentType);
        record.html = std::move(decoded.text);
        record.encoding = std::move(decoded.facts);
      }
    } else {
      // A body over the cap or cut at it gets a non-fatal BodyTruncated entry naming wire bytes,
      // body bytes and the cap.
      record.errors.push_back(
          coded("body", "body",
                Error(ErrorCode::BodyTruncated, {{"wireBytes", std::to_string(response.wireBytes)},
                                                 {"bodyBytes", std::to_string(length)},
                                                 {"cap", std::to_string(kDefaultBodyCap)}}),
                false));
    }
  } else if (response.decodeNote) {
    record.errors.push_back(
        records::ProbeError{"body", "body", *response.decodeNote, false, response.decodeError});
  }
  record.headers = std::move(response.headers);
}

}  // namespace

bool probeWasCancelled(const records::ProbeRecord& record) {
  // A record that has a status never counts as cancelled, even when it holds a cancelled entry.
  if (record.status) return false;
  return std::any_of(record.errors.begin(), record.errors.end(),
                     [](const records::ProbeError& e) { return e.kind == "cancelled"; });
}

std::variant<records::ProbeRecord, std::string> probeUrl(const std::string& url, bool allowInsecure,
                                                         const ProbeConfig& config,
                                                         std::stop_token cancel) {
  const auto start = Clock::now();
  const std::string probedAt = isoUtcMillis(nowUnixMillis());
  TargetValidation validation = validateProbeTarget(url);
  if (!validation.ok()) return validation.failure;
  const url::Url& target = *validation.url;
  // Sample hosts get a prepared record before any network step.
  if (isSampleHost(target.hostname())) return sampleRecord(url, start, probedAt);

  records::ProbeRecord record;
  record.requestedUrl = url;
  record.userAgent = userAgent();
  record.probedAt = probedAt;
  record.tls.scheme = target.scheme();
  const std::uint16_t port = effectivePort(target);

  Measurement m = measure(target, port, allowInsecure, config, cancel, record);
  // http is sent unless cancelled, whatever measure found. https is sent after a verified
  // handshake, or after a failed one when allowInsecure is set. An https target whose DNS or
  // connect failed never reached the handshake and is not sent.
  bool send = !m.cancelled && (target.scheme() != "https" || m.handshakeVerified ||
                               (m.handshakeAttempted && allowInsecure));
  // Only a refused certificate adds ProbeStoppedByTls; the other unsent cases already hold their
  // error.
  if (!send && !m.cancelled && record.tls.verifyError) {
    record.errors.push_back(coded("certificate", "tls", Error(ErrorCode::ProbeStoppedByTls), true));
  }
  if (send) {
    // The gateway gets the same configuration the measurement used and serves this one fetch.
    auto built = Gateway::build(target, config.gateway);
    if (auto* failure = std::get_if<GatewayFailure>(&built)) {
      record.errors.push_back(
          records::ProbeError{"internal", "request", failure->message, true, failure->error});
    } else {
      auto& gateway = std::get<std::shared_ptr<Gateway>>(built);
      FetchOptions options;
      options.allowInsecure = allowInsecure;
      options.cancel = cancel;
      FetchOutcome outcome = gateway->fetch(target, options);
      // Redirect hops are kept whether or not the fetch ended in a refusal.
      record.redirectChain = std::move(outcome.hops);
      if (outcome.response) takeResponse(*outcome.response, record);
      if (outcome.refusal) {
        auto [kind, phase] = errorOfRefusal(outcome.refusal->kind);
        record.errors.push_back(records::ProbeError{
            kind, phase, outcome.refusal->reason, outcome.refusal->fatal, outcome.refusal->error});
      }
    }
  }
  // ok depends only on whether a status was recorded, not on the error entries.
  record.ok = record.status.has_value();
  // Covers validation, measurement and fetch together.
  record.timing.totalMs = millisSince(start);
  return record;
}

}  // namespace qaymora::net
