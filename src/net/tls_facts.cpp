/*
 * Performs a TLS handshake on an already connected socket and reports what it saw. `measureTls`
 * configures OpenSSL for verified or unverified use, then drives `SSL_connect` in non-blocking
 * mode, with `waitSocket` enforcing one deadline and cancellation. It fills TlsFacts from the
 * negotiated version, cipher and peer chain, using `chainCertificate` for each chain entry and
 * `fillLeafFacts` for the first. OpenSSL's error queue is cleared after use, so a stale entry
 * never becomes a later `openSslReason`. `classifyTlsFailure` maps failure text to an error kind
 * and code.
 */
#include "net/tls_facts.hpp"

#include <fcntl.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "common/error_text.hpp"
#include "common/text.hpp"
#include "common/time.hpp"
#include "net/address.hpp"
#include "net/tcp_connect.hpp"
#include "net/trust_store.hpp"

namespace qaymora::net {

namespace {

using Clock = std::chrono::steady_clock;

// Lets unique_ptr release OpenSSL objects through their own free functions.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Each byte becomes two hex digits, with ':' between bytes: {0x0a, 0xff} gives "0a:ff", or "0A:FF"
// when `upper` is set.
std::string hexBytes(const unsigned char* data, std::size_t n, bool upper) {
  static constexpr char kLower[] = "0123456789abcdef";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  const char* digits = upper ? kUpper : kLower;
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ':';
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0xf];
  }
  return out;
}

std::string oidText(const ASN1_OBJECT* obj) {
  char buf[128];
  // The last argument asks for the dotted numeric form. OBJ_obj2txt returns the full length even
  // when it truncated, so a result that did not fit is written again into a buffer of that length
  // plus the terminator.
  int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
  if (n <= 0) return {};
  if (static_cast<std::size_t>(n) < sizeof buf)
    return std::string(buf, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  OBJ_obj2txt(big.data(), n + 1, obj, 1);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

std::optional<std::int64_t> asn1TimeToUnix(const ASN1_TIME* t) {
  if (!t) return std::nullopt;
  std::tm tm{};
  if (ASN1_TIME_to_tm(t, &tm) != 1) return std::nullopt;
  // Seconds are the day count from `daysFromCivil` times 86400 plus the time of day. tm_year
  // counts from 1900 and tm_mon from 0, hence the adjustments.
  return daysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                       static_cast<unsigned>(tm.tm_mday)) *
             86400 +
         tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

std::optional<std::string> nameText(const X509_NAME* name) {
  if (!name) return std::nullopt;
  return distinguishedName(name);
}

std::optional<std::string> nameDer(const X509_NAME* name) {
  if (!name) return std::nullopt;
  unsigned char* der = nullptr;
  // Given a null output pointer, i2d allocates the encoding itself; it is copied into the string
  // and then freed.
  int len = i2d_X509_NAME(name, &der);
  if (len < 0) return std::nullopt;
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  return out;
}

// The serial's content octets as encoded (a leading zero byte included when present).
std::optional<std::string> serialText(const X509* cert) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  if (!serial) return std::nullopt;
  unsigned char* der = nullptr;
  int len = i2d_ASN1_INTEGER(serial, &der);
  // A DER INTEGER has at least a tag byte and a length byte, so anything shorter is unusable.
  // Freeing here also covers a short allocation.
  if (len < 2) {
    OPENSSL_free(der);
    return std::nullopt;
  }
  std::unique_ptr<unsigned char, void (*)(void*)> guard(der, [](void* p) { OPENSSL_free(p); });
  std::size_t headerLen = 2;
  // In long form, the low seven bits of the second byte count the extra length bytes. For 02 81 C8
  // … the content starts at offset 3, while for 02 14 … it starts at 2.
  if (der[1] & 0x80) headerLen += der[1] & 0x7f;
  if (headerLen > static_cast<std::size_t>(len)) return std::nullopt;
  return hexBytes(der + headerLen, static_cast<std::size_t>(len) - headerLen, false);
}

std::optional<std::int64_t> publicKeyBits(const X509* cert, const std::string& algorithm,
                                          const unsigned char* keyBytes, int keyLen) {
  auto evpBits = [&]() -> std::optional<std::int64_t> {
    EVP_PKEY* key = X509_get0_pubkey(cert);
    // Clears errors left by a key that fails to decode, so they do not surface later as an
    // unrelated reason.
    ERR_clear_error();
    if (!key) return std::nullopt;
    int bits = EVP_PKEY_get_bits(key);
    return bits > 0 ? std::optional<std::int64_t>(bits) : std::nullopt;
  };
  if (algorithm == "1.2.840.113549.1.1.1" || algorithm == "1.2.840.113549.1.1.10") {
    return evpBits();  // RSA: the modulus length in bits
  }
  if (algorithm == "1.2.840.10045.2.1") {  // elliptic curve: size of a point coordinate
    if (!keyBytes || keyLen < 2) return std::nullopt;
    auto n = static_cast<std::int64_t>(keyLen);
    // An uncompressed point is 0x04 followed by both coordinates, so a 65-byte P-256 key gives 4 ×
    // 64 = 256. A compressed point carries one coordinate, so 33 bytes give 8 × 32 = 256.
    if (keyBytes[0] == 0x04) return 4 * (n - 1);
    if (keyBytes[0] == 0x02 || keyBytes[0] == 0x03) return 8 * (n - 1);
    return std::nullopt;
  }
  if (algorithm == "1.2.840.10040.4.1" || algorithm == "1.2.643.2.2.19" ||
      algorithm == "1.2.643.7.1.1.1.1" || algorithm == "1.2.643.7.1.1.1.2") {
    return evpBits();  // DSA and GOST R 34.10: what the parser reports
  }
  return std::nullopt;
}

std::vector<std::string> subjectAltDnsNames(const X509* cert) {
  std::vector<std::string> out;
  int critical = -1;
  auto* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, &critical, nullptr));
  if (critical == -2) {  // more than one such extension: the names are ambiguous
    GENERAL_NAMES_free(names);
    return out;
  }
  if (!names) return out;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* gn = sk_GENERAL_NAME_value(names, i);
    // Only DNS names are kept; IP addresses and other name types in the extension are skipped.
    if (gn->type != GEN_DNS) continue;
    const ASN1_STRING* s = gn->d.dNSName;
    out.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                     static_cast<std::size_t>(ASN1_STRING_length(s)));
  }
  GENERAL_NAMES_free(names);
  return out;
}

std::string openSslReason() {
  // The most recent queued error is reported and the whole queue emptied. When the library has no
  // reason string for that error, the fully formatted error text is used instead.
  unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return {};
  if (const char* reason = ERR_reason_error_string(code)) return reason;
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the server has gone away;
// the signal is held back on this thread during the handshake and then discarded.
class HoldSigpipe {
 public:
  HoldSigpipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The previous mask is saved for restoring. A SIGPIPE already pending before the hold is not
    // this handshake's, so it is left alone on release.
    pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
    sigset_t pending;
    sigpending(&pending);
    alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~HoldSigpipe() {
    if (!alreadyPending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        timespec zero{0, 0};
        // A zero timeout consumes the pending SIGPIPE without waiting; the call repeats only when
        // another signal interrupts it.
        while (sigtimedwait(&pipe, nullptr, &zero) == -1 && errno == EINTR) {
        }
      }
    }
    // The mask is restored last, so the discarded signal can no longer be delivered.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  HoldSigpipe(const HoldSigpipe&) = delete;
  HoldSigpipe& operator=(const HoldSigpipe&) = delete;

 private:
  sigset_t previous_;
  bool alreadyPending_ = false;
};

enum class Wait { Ready, TimedOut, Cancelled };

Wait waitSocket(int fd, short events, Clock::time_point deadline, const std::stop_token& cancel) {
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The deadline outranks a stop request, as in `connectWithLimit`, and each poll lasts at most
    // kCancelPollSlice.
    if (left.count() <= 0) return Wait::TimedOut;
    if (cancel.stop_requested()) return Wait::Cancelled;
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, static_cast<int>(std::min(left, kCancelPollSlice).count()));
    if (rc > 0) return Wait::Ready;
    if (rc < 0 && errno != EINTR) return Wait::Ready;  // let the TLS call report the socket error
  }
}

}  // namespace

std::string tlsVersionName(int code) {
  switch (code) {
    case 0x0002:
      return "SSL 2.0";
    case 0x0300:
      return "SSL 3.0";
    case 0x0301:
      return "TLS 1.0";
    case 0x0302:
      return "TLS 1.1";
    case 0x0303:
      return "TLS 1.2";
    case 0x0304:
      return "TLS 1.3";
    case 0xfeff:
      return "DTLS 1.0";
    case 0xfefd:
      return "DTLS 1.2";
    case 0xfefc:
      return "DTLS 1.3";
    default: {
      char buf[32];
      // Unknown codes print as four hex digits: 0x0305 gives "0305" inside the fallback text.
      std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(code) & 0xffffu);
      return "غير معروف (0x" + std::string(buf) + ")";
    }
  }
}

std::string distinguishedName(const X509_NAME* name) {
  static constexpr const char* kInvalid = "<X509Error: Invalid X.509 name>";
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio) return kInvalid;
  // RFC 2253 escaping, but UTF-8 kept readable and the names in certificate order.
  const unsigned long flags =
      (ASN1_STRFLGS_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) | XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_FN_SN;
  if (X509_NAME_print_ex(bio.get(), name, 0, flags) < 0) {
    ERR_clear_error();
    return kInvalid;
  }
  char* data = nullptr;
  // Memory BIO data is not NUL-terminated, so the returned length bounds the copy.
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(len < 0 ? 0 : len));
}

records::ChainCertificate chainCertificate(const X509* cert) {
  records::ChainCertificate c;
  const X509_NAME* subject = cert ? X509_get_subject_name(cert) : nullptr;
  const X509_NAME* issuer = cert ? X509_get_issuer_name(cert) : nullptr;
  // A null certificate, or one lacking either name, yields an empty entry rather than a partial
  // one.
  if (!subject || !issuer) return c;
  c.subject = nameText(subject);
  c.issuer = nameText(issuer);
  if (auto t = asn1TimeToUnix(X509_get0_notAfter(cert))) c.notAfter = isoUtcSeconds(*t);
  auto a = nameDer(subject), b = nameDer(issuer);
  // Self-issued here means subject and issuer encode to identical DER bytes; no signature is
  // checked.
  c.selfIssued = a && b && *a == *b;
  return c;
}

std::int64_t daysRemaining(std::int64_t notAfter, std::int64_t now) {
  std::int64_t diff = notAfter - now;
  std::int64_t q = diff / 86400;
  // Division is floored toward negative infinity. A certificate one second past expiry (diff −1)
  // reports −1 day rather than 0, while 86399 seconds left reports 0.
  if (diff % 86400 != 0 && diff < 0) --q;
  return q;
}

void fillLeafFacts(const X509* leaf, std::int64_t now, records::TlsFacts& facts) {
  if (!leaf) return;
  facts.issuer = nameText(X509_get_issuer_name(leaf));
  facts.subject = nameText(X509_get_subject_name(leaf));
  if (auto t = asn1TimeToUnix(X509_get0_notBefore(leaf))) facts.notBefore = isoUtcSeconds(*t);
  if (auto t = asn1TimeToUnix(X509_get0_notAfter(leaf))) {
    facts.notAfter = isoUtcSeconds(*t);
    facts.daysRemaining = daysRemaining(*t, now);
  }
  facts.sansDomains = subjectAltDnsNames(leaf);
  facts.serial = serialText(leaf);

  const X509_ALGOR* sigAlg = nullptr;
  // Only the signature algorithm is requested; the signature bits themselves are not needed.
  X509_get0_signature(nullptr, &sigAlg, leaf);
  if (sigAlg) {
    const ASN1_OBJECT* obj = nullptr;
    X509_ALGOR_get0(&obj, nullptr, nullptr, sigAlg);
    if (obj) facts.signatureAlgorithm = oidText(obj);
  }
  if (X509_PUBKEY* pub = X509_get_X509_PUBKEY(leaf)) {
    ASN1_OBJECT* alg = nullptr;
    const unsigned char* keyBytes = nullptr;
    int keyLen = 0;
    // Key size is derived only when the key's algorithm OID can be read. `keyBytes` is the raw
    // public key that the elliptic-curve rule measures.
    if (X509_PUBKEY_get0_param(&alg, &keyBytes, &keyLen, nullptr, pub) == 1 && alg) {
      std::string algorithm = oidText(alg);
      facts.publicKeyAlgorithm = algorithm;
      facts.publicKeyBits = publicKeyBits(leaf, algorithm, keyBytes, keyLen);
    }
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  if (X509_digest(leaf, EVP_sha256(), md, &mdLen) == 1) {
    // SHA-256 gives 32 bytes, so the fingerprint is 32 uppercase pairs joined by 31 colons.
    facts.sha256Fingerprint = hexBytes(md, mdLen, true);
  }
  ERR_clear_error();
}

bool isValidServerName(std::string_view host) {
  std::string bare = hostForResolver(host);
  // IP literals pass before the label rules run, since they are matched against the certificate as
  // addresses.
  if (IpAddress::parse(bare)) return true;
  if (bare.empty() || bare.size() > 253) return false;
  std::string_view rest = bare;
  // One trailing dot is allowed, so "example.com." checks the same labels as "example.com". "."
  // leaves an empty label and fails.
  if (rest.back() == '.') rest.remove_suffix(1);
  while (true) {
    std::size_t dot = rest.find('.');
    std::string_view label = rest.substr(0, dot);
    if (label.empty() || label.size() > 63) return false;
    for (char c : label) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '_';
      if (!ok) return false;
    }
    // A label must be 1 to 63 characters of letters, digits, '-' and '_', and may not start or end
    // with '-'. "a..b" fails on its empty middle label.
    if (label.front() == '-' || label.back() == '-') return false;
    if (dot == std::string_view::npos) return true;
    rest.remove_prefix(dot + 1);
  }
}

TlsFailure classifyTlsFailure(std::string_view message) {
  std::string lower = asciiLower(message);
  auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  auto failure = [&](const char* kind, ErrorCode code) {
    Error error(code, {{"reason", std::string(message)}});
    std::string text = errorText(error, "ar");
    return TlsFailure{kind, std::move(text), std::move(error)};
  };
  // Certificate words are tested before handshake words, so "certificate verify failed during
  // handshake" is classed as a certificate failure. Matching is done on the lower-cased text.
  if (has("invalidcertificate") || has("certificate") || has("expired") || has("unknownissuer")) {
    return failure("certificate", ErrorCode::TlsUnverified);
  }
  if (has("handshake") || has("alert") || has("protocol")) {
    return failure("tls", ErrorCode::TlsHandshakeFailed);
  }
  return failure("tls", ErrorCode::TlsError);
}

TlsHandshakeResult measureTls(int socket, const std::string& host, bool verify,
                              std::chrono::milliseconds limit, std::stop_token cancel) {
  TlsHandshakeResult result;
  // One deadline covers trust-store loading and every wait of the handshake.
  const auto deadline = Clock::now() + limit;
  std::string bare = hostForResolver(host);
  // The name is checked before any OpenSSL object is created, so an invalid host costs no setup.
  if (!isValidServerName(host)) {
    result.error = "اسم نطاق غير صالح لمطابقة الشهادة: " + host;
    return result;
  }
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) {
    result.error = "could not set up TLS: " + openSslReason();
    return result;
  }
  if (verify) {
    TrustStore store = TrustStore::load();
    if (!store.get()) {
      result.error = *store.error();
      return result;
    }
    // The context takes its own reference to the store, so `store` may go out of scope at the end
    // of this block.
    SSL_CTX_set1_cert_store(ctx.get(), store.get());
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  } else {
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  }
  SslPtr ssl(SSL_new(ctx.get()));
  if (!ssl || SSL_set_fd(ssl.get(), socket) != 1) {
    result.error = "could not set up TLS: " + openSslReason();
    return result;
  }
  bool ipLiteral = IpAddress::parse(bare).has_value();
  // Server name indication is sent only for host names, never for address literals.
  if (!ipLiteral) SSL_set_tlsext_host_name(ssl.get(), bare.c_str());
  if (verify) {
    if (ipLiteral) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), bare.c_str());
    } else {
      // A wildcard must cover a whole label: "*.example.com" can match "a.example.com", but a
      // partial label such as "w*.example.com" is not accepted.
      SSL_set_hostflags(ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      SSL_set1_host(ssl.get(), bare.c_str());
    }
  }

  HoldSigpipe holdSigpipe;
  int flags = fcntl(socket, F_GETFL, 0);
  // In non-blocking mode SSL_connect returns WANT_READ or WANT_WRITE instead of blocking, so the
  // loop can apply the deadline and cancellation.
  if (flags >= 0) fcntl(socket, F_SETFL, flags | O_NONBLOCK);
  ERR_clear_error();
  while (true) {
    int rc = SSL_connect(ssl.get());
    if (rc == 1) break;
    int err = SSL_get_error(ssl.get(), rc);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      const Wait wait =
          waitSocket(socket, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, cancel);
      if (wait == Wait::Cancelled) {
        result.error = "handshake cancelled";
        result.cancelled = true;
        return result;
      }
      if (wait == Wait::TimedOut) {
        // The message states whole seconds, so a 2500 ms limit reads as 2 seconds.
        result.error =
            "handshake timed out after " + std::to_string(limit.count() / 1000) + " seconds";
        result.timedOut = true;
        return result;
      }
      continue;
    }
    // A failed verification is reported before the generic reason, so the message names the
    // certificate error. With `verify` off, the result is ignored.
    long verifyResult = SSL_get_verify_result(ssl.get());
    if (verify && verifyResult != X509_V_OK) {
      result.error =
          std::string("certificate verify failed: ") + X509_verify_cert_error_string(verifyResult);
      ERR_clear_error();
      return result;
    }
    std::string reason = openSslReason();
    if (reason.empty()) {
      // With an empty error queue, the cause comes from the socket: errno for a failed system
      // call, otherwise the peer closed the connection.
      reason = err == SSL_ERROR_SYSCALL && errno != 0
                   ? std::string("connection failed during the handshake: ") + std::strerror(errno)
                   : std::string("connection closed during the handshake");
    }
    result.error = reason;
    return result;
  }

  records::TlsFacts facts;
  facts.version = tlsVersionName(SSL_version(ssl.get()));
  if (const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl.get())) {
    const char* standard = SSL_CIPHER_standard_name(cipher);
    facts.cipher = standard ? standard : SSL_CIPHER_get_name(cipher);
  }
  // `now` is in whole seconds, the unit of the certificate times it is compared with in
  // `daysRemaining`.
  const std::int64_t now = nowUnixMillis() / 1000;
  if (STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl.get())) {
    int n = sk_X509_num(chain);
    facts.chainLength = n;
    for (int i = 0; i < n; ++i)
      facts.chain.push_back(chainCertificate(sk_X509_value(chain, i)));
    // Index 0 of the peer chain is the server's own certificate, whose details fill the top-level
    // facts.
    if (n > 0) fillLeafFacts(sk_X509_value(chain, 0), now, facts);
  }
  ERR_clear_error();
  result.facts = std::move(facts);
  return result;
}

}  // namespace qaymora::net
