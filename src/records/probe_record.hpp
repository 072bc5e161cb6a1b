#pragma once
// The probe record: the wire format between the network side and the engine.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "records/probe_error.hpp"

namespace qaymora::records {

struct TimingFacts {
  std::optional<std::int64_t> dnsMs, connectMs, tlsHandshakeMs, ttfbMs, transferMs;
  std::int64_t totalMs = 0;
  std::optional<std::int64_t> bodyBytes, wireBytes;
};

struct ChainCertificate {
  std::optional<std::string> subject, issuer, notAfter;
  std::optional<bool> selfIssued;
};

struct TlsFacts {
  std::string scheme = "http";
  std::optional<std::string> version, cipher, issuer, subject, notBefore, notAfter;
  std::optional<std::int64_t> daysRemaining;
  std::vector<std::string> sansDomains;
  std::int64_t chainLength = 0;
  bool verified = false;
  std::optional<std::string> verifyError, serial, signatureAlgorithm, publicKeyAlgorithm;
  std::optional<std::int64_t> publicKeyBits;
  std::optional<std::string> sha256Fingerprint;
  std::vector<ChainCertificate> chain;
  std::optional<std::string> measuredHost;
};

struct RedirectHop {
  std::string url;
  std::int64_t status = 0;
  std::optional<std::string> location;
  std::int64_t elapsedMs = 0;
};

struct ProbeCookie {
  std::string name, value;
  std::optional<std::string> domain, path;
  bool secure = false, httpOnly = false;
  std::optional<std::string> sameSite, expires;
  std::optional<std::int64_t> maxAge;
};

// How the page's bytes were read as text: the encoding used and what chose it.
struct EncodingFacts {
  std::string name;    // the web's name of the encoding: "UTF-8", "windows-1256", "Shift_JIS"
  std::string source;  // "bom", "header", "meta", "detected" or "default"
  // The declared encoding does not fit the bytes: sequences it cannot read, or UTF-8 text
  // declared as a legacy encoding.
  bool mismatch = false;
  std::optional<std::string> detected;  // what the bytes read as, when they do not fit
};

// Lower-case header name → values in arrival order; std::map keeps names in ascending byte order.
using HeaderMap = std::map<std::string, std::vector<std::string>>;

struct ProbeRecord {
  bool ok = false;
  std::string requestedUrl;
  std::optional<std::string> finalUrl;
  std::optional<std::int64_t> status;
  std::optional<std::string> statusText, httpVersion;
  HeaderMap headers;
  std::optional<std::string> html;
  std::optional<std::string> serverIp;
  TimingFacts timing;
  TlsFacts tls;
  std::vector<RedirectHop> redirectChain;
  std::vector<ProbeCookie> cookies;
  std::vector<ProbeError> errors;
  std::string userAgent;
  std::string probedAt;
  std::optional<EncodingFacts> encoding;  // set when `html` is

  // First value of a header (name in lower case), or nullptr.
  const std::string* firstHeader(const std::string& lowerName) const;
};

Json toJson(const TimingFacts&);
Json toJson(const TlsFacts&);
Json toJson(const RedirectHop&);
Json toJson(const ProbeCookie&);
Json toJson(const EncodingFacts&);
Json toJson(const ProbeRecord&);

// Reads a record sent back by a caller; throws std::invalid_argument naming the first member that
// does not fit.
ProbeRecord probeRecordFromJson(const Json&);

}  // namespace qaymora::records
