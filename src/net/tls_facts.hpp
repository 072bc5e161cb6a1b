#pragma once
// The TLS handshake of the probe's measurement connection and the certificate facts it yields.
#include <openssl/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "records/probe_record.hpp"

namespace qaymora::net {

struct TlsHandshakeResult {
  // Completed handshake: version, cipher, chain and leaf facts (scheme, verified, verifyError and
  // measuredHost are the caller's).
  std::optional<records::TlsFacts> facts;
  std::optional<std::string> error;  // the failure, for classifyTlsFailure
  bool timedOut = false;
  bool cancelled = false;  // the run was cancelled during the handshake
};

// Runs a TLS handshake on an already connected socket within `limit`. With verify the peer must
// chain to the trust store (loaded anew) and match `host`; without it anything is accepted. The
// socket is left open and becomes non-blocking. A stop request ends the wait within a tenth of
// a second.
TlsHandshakeResult measureTls(int socket, const std::string& host, bool verify,
                              std::chrono::milliseconds limit, std::stop_token cancel = {});

struct TlsFailure {
  std::string kind;  // "certificate" or "tls"
  std::string text;
  Error error;
};
TlsFailure classifyTlsFailure(std::string_view message);

// Pieces of the facts, exposed for their own tests.
std::string tlsVersionName(int code);
std::string distinguishedName(const X509_NAME* name);
records::ChainCertificate chainCertificate(const X509* cert);
// Leaf fields of `facts`: issuer, subject, validity, daysRemaining, SANs, serial, algorithms,
// key size and fingerprint.
void fillLeafFacts(const X509* leaf, std::int64_t nowUnixSeconds, records::TlsFacts& facts);
std::int64_t daysRemaining(std::int64_t notAfterUnixSeconds, std::int64_t nowUnixSeconds);
// Whether a host text can be a TLS server name (a DNS name or an IP literal).
bool isValidServerName(std::string_view host);

}  // namespace qaymora::net
