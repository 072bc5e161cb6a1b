// The probe end to end against real local servers: nginx over http and over https with HTTP/2
// (certificates made by openssl for this run), the fault server, and the command-line program.
#include "net/probe.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stop_token>
#include <thread>

#include "support/fault_server.hpp"
#include "support/nginx_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_pki.hpp"

namespace qaymora::net {
namespace {

using test::FaultRequest;
using test::FaultResponse;
using test::FaultServer;
using namespace std::chrono_literals;

// These values index the sites list built in SetUpTestSuite, and at() passes them straight to
// nginx_->port. Their order must therefore match that list entry for entry.
enum Site { kValid, kChained, kExpired, kSelfSigned, kWrongName, kPlain };

// The expected text of the fatal error the probe appends after a failed verification when no
// override was asked for.
constexpr const char* kStopMessage =
    "أُوقف السبر: شهادة TLS لم تجتز التحقّق، ولم يُطلب التجاوز الصريح";
// The cookie attributes are parsed into the cookie record. The lowercase SameSite is expected back
// as Lax, and the negative Max-Age is kept as -1.
constexpr const char* kCookie = "a=1; Secure; HttpOnly; SameSite=lax; Max-Age=-1";
// The bytes served as doc.pdf. Their size is later compared with bodyBytes.
constexpr std::string_view kPdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n%%EOF\n";

class ProbeTest : public ::testing::Test {
 protected:
  // nginx serves six sites from one www folder. Each site gets the extra locations: a 301 from
  // /old to /index.html, and two Set-Cookie headers on /index.html, one of them a bare word.
  static void SetUpTestSuite() {
    if (!test::NginxServer::available()) GTEST_SKIP() << "nginx is not installed";
    dir_ = new test::TempDir("qaymora-probe");
    pki_ = &test::sharedPki();
    const auto www = dir_->path() / "www";
    std::filesystem::create_directories(www);
    test::writeFile(www / "index.html", "<!DOCTYPE html><title>t</title><p>مرحباً</p>");
    // The file holds nine million bytes, more than the 8,388,608-byte body cap the probe applies,
    // so APageLargerThanTheCap always sees a cut body.
    test::writeFile(www / "big.html", std::string(9'000'000, 'b'));
    test::writeFile(www / "doc.pdf", kPdf);
    const std::string extra =
        "    location = /old { return 301 /index.html; }\n"
        "    location = /index.html { add_header Set-Cookie \"" +
        std::string(kCookie) + "\"; add_header Set-Cookie \"bare\"; }\n";
    // The five https sites differ only in their certificate and key. The last entry is plain http
    // with no certificate.
    nginx_ = new test::NginxServer(www, {{true, pki_->valid.cert, pki_->valid.key, extra},
                                         {true, pki_->chained.cert, pki_->chained.key, extra},
                                         {true, pki_->expired.cert, pki_->expired.key, extra},
                                         {true, pki_->selfSigned.cert, pki_->selfSigned.key, extra},
                                         {true, pki_->wrongName.cert, pki_->wrongName.key, extra},
                                         {false, {}, {}, extra}});
  }
  static void TearDownTestSuite() {
    delete nginx_;
    delete dir_;
  }
  // The probe trusts only the test CA file. SSL_CERT_DIR is overwritten with an empty value so
  // that an inherited setting does not reach the probe.
  void SetUp() override {
    setenv("SSL_CERT_FILE", pki_->caCert.c_str(), 1);
    setenv("SSL_CERT_DIR", "", 1);
  }
  void TearDown() override {
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
  }

  // "localhost" always means 127.0.0.1 here, whatever the machine's hosts file says.
  static ProbeConfig config() {
    ProbeConfig c;
    c.gateway.resolver = [](const std::string& host, std::uint16_t port,
                            std::chrono::milliseconds limit) {
      if (host != "localhost") return resolve(host, port, limit);
      ResolveResult r;
      r.addresses.push_back({IpAddress::v4(127, 0, 0, 1), port});
      return r;
    };
    return c;
  }

  // probeUrl returns either a record or a refusal string. A refusal is reported as a test failure
  // and a default record is returned, so the caller's checks see empty fields.
  static records::ProbeRecord probe(const std::string& url, bool allowInsecure,
                                    const ProbeConfig& c = config()) {
    auto answer = probeUrl(url, allowInsecure, c);
    if (auto* failure = std::get_if<std::string>(&answer)) {
      ADD_FAILURE() << "refused: " << *failure;
      return {};
    }
    return std::get<records::ProbeRecord>(std::move(answer));
  }

  static std::string at(Site site, const std::string& host, const std::string& path = "/") {
    return std::string(site == kPlain ? "http" : "https") + "://" + host + ":" +
           std::to_string(nginx_->port(site)) + path;
  }

  static test::TempDir* dir_;
  static const test::TestPki* pki_;
  static test::NginxServer* nginx_;
};
test::TempDir* ProbeTest::dir_ = nullptr;
const test::TestPki* ProbeTest::pki_ = nullptr;
test::NginxServer* ProbeTest::nginx_ = nullptr;

TEST_F(ProbeTest, AVerifiedSiteOverHttp2) {
  records::ProbeRecord r = probe(at(kValid, "localhost", "/index.html"), false);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.errors.empty()) << r.errors[0].message;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.statusText, "OK");
  EXPECT_EQ(r.httpVersion, "HTTP/2.0");
  EXPECT_EQ(r.finalUrl, at(kValid, "localhost", "/index.html"));
  EXPECT_EQ(r.html, "<!DOCTYPE html><title>t</title><p>مرحباً</p>");
  EXPECT_EQ(r.serverIp, "127.0.0.1");
  // On a verified https fetch every timing phase has a value: resolution, connect, handshake,
  // first byte and transfer.
  EXPECT_TRUE(r.timing.dnsMs && r.timing.connectMs && r.timing.tlsHandshakeMs && r.timing.ttfbMs &&
              r.timing.transferMs);
  // Equal counts mean that no content coding changed the size of this response between the wire
  // and the decoded body.
  EXPECT_EQ(r.timing.bodyBytes, r.timing.wireBytes);
  const records::TlsFacts& t = r.tls;
  EXPECT_EQ(t.scheme, "https");
  EXPECT_TRUE(t.verified);
  EXPECT_FALSE(t.verifyError);
  EXPECT_EQ(t.version, "TLS 1.3");
  // rfind with position 0 is a prefix test. The negotiated cipher's name must start with TLS_, the
  // form TLS 1.3 suite names take.
  EXPECT_EQ(t.cipher.value_or("").rfind("TLS_", 0), 0u);
  EXPECT_EQ(t.subject, "O=تارنكس سوفت للاختبار, CN=localhost");
  EXPECT_EQ(t.issuer, "CN=Qaymora Test Root");
  // The SANs list only the name the certificate was made for.
  EXPECT_EQ(t.sansDomains, std::vector<std::string>{"localhost"});
  EXPECT_EQ(t.chainLength, 1);
  EXPECT_EQ(t.measuredHost, "localhost");
  // At least 28 days must remain on the valid certificate. A missing value becomes -1 and fails
  // the check.
  EXPECT_GE(t.daysRemaining.value_or(-1), 28);
  // Cookies of the final response, in header order; the bare word is skipped.
  ASSERT_EQ(r.cookies.size(), 1u);
  EXPECT_EQ(r.cookies[0].name, "a");
  EXPECT_EQ(r.cookies[0].sameSite, "Lax");
  EXPECT_EQ(r.cookies[0].maxAge, -1);
  // The raw header map still holds both Set-Cookie values, including the bare one that the cookie
  // list drops.
  EXPECT_EQ(r.headers["set-cookie"].size(), 2u);
}

TEST_F(ProbeTest, ALeafWithItsIntermediate) {
  records::ProbeRecord r = probe(at(kChained, "localhost", "/index.html"), false);
  EXPECT_TRUE(r.tls.verified) << r.tls.verifyError.value_or("");
  // chainLength counts the certificates the server sent: the leaf and its intermediate. The root
  // comes from the trust store and is not counted.
  EXPECT_EQ(r.tls.chainLength, 2);
  ASSERT_EQ(r.tls.chain.size(), 2u);
  EXPECT_EQ(r.tls.chain[0].subject, "CN=localhost");
  EXPECT_EQ(r.tls.chain[1].subject, "CN=Qaymora Test Intermediate");
  EXPECT_EQ(r.tls.chain[1].issuer, "CN=Qaymora Test Root");
  EXPECT_EQ(r.tls.publicKeyBits, 2048);
  EXPECT_EQ(r.status, 200);
}

// Without the override a failed verification ends the probe before any request. There is no
// status, no time to first byte, no redirect, and two fatal errors: the verification failure, then
// the stop notice.
TEST_F(ProbeTest, AnExpiredCertificateStopsTheProbe) {
  records::ProbeRecord r = probe(at(kExpired, "127.0.0.1"), false);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.status);
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_EQ(r.errors[0].kind, "certificate");
  EXPECT_EQ(r.errors[0].phase, "tls");
  EXPECT_TRUE(r.errors[0].fatal);
  EXPECT_EQ(r.errors[0].message,
            "شهادة TLS لم تجتز التحقّق: certificate verify failed: certificate has expired");
  EXPECT_EQ(r.errors[1].kind, "certificate");
  EXPECT_EQ(r.errors[1].phase, "tls");
  EXPECT_EQ(r.errors[1].message, kStopMessage);
  EXPECT_TRUE(r.errors[1].fatal);
  // The facts still come from the unverified handshake.
  EXPECT_FALSE(r.tls.verified);
  // verifyError holds the same text as the first error, prefix included.
  EXPECT_EQ(r.tls.verifyError, r.errors[0].message);
  EXPECT_EQ(r.tls.subject, "CN=localhost");
  EXPECT_EQ(r.tls.notAfter, "2021-01-01T00:00:00Z");
  // A certificate past its end date yields a negative day count. A missing value falls back to 0
  // and fails the check.
  EXPECT_LT(r.tls.daysRemaining.value_or(0), 0);
  EXPECT_EQ(r.tls.chain.size(), 1u);
  // measuredHost is the host of the URL. Here that is the address itself, since the URL names
  // 127.0.0.1.
  EXPECT_EQ(r.tls.measuredHost, "127.0.0.1");
  EXPECT_FALSE(r.timing.ttfbMs);
  EXPECT_TRUE(r.redirectChain.empty());
}

// With allowInsecure the certificate error is still recorded but is not fatal, no stop notice is
// added, and the page is fetched and kept as html.
TEST_F(ProbeTest, AnExpiredCertificateWithExplicitOverride) {
  records::ProbeRecord r = probe(at(kExpired, "127.0.0.1", "/index.html"), true);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, 200);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].kind, "certificate");
  EXPECT_FALSE(r.errors[0].fatal);
  EXPECT_TRUE(r.html);
  EXPECT_FALSE(r.tls.verified);
}

TEST_F(ProbeTest, SelfSignedAndWrongName) {
  records::ProbeRecord self = probe(at(kSelfSigned, "127.0.0.1"), false);
  ASSERT_FALSE(self.errors.empty());
  EXPECT_EQ(self.errors[0].kind, "certificate");
  EXPECT_NE(self.tls.verifyError.value_or("").find("self-signed certificate"), std::string::npos)
      << self.tls.verifyError.value_or("");
  ASSERT_EQ(self.tls.chain.size(), 1u);
  // selfIssued marks a certificate whose issuer is itself, as a self-signed one is.
  EXPECT_EQ(self.tls.chain[0].selfIssued, true);

  records::ProbeRecord wrong = probe(at(kWrongName, "localhost"), false);
  ASSERT_FALSE(wrong.errors.empty());
  EXPECT_EQ(wrong.tls.verifyError,
            "شهادة TLS لم تجتز التحقّق: certificate verify failed: hostname mismatch");
  // The SANs are read from the certificate even though verification failed. They show the name it
  // was made for, which differs from the host that was measured.
  EXPECT_EQ(wrong.tls.sansDomains, std::vector<std::string>{"wrong-name.example.test"});
  EXPECT_EQ(wrong.tls.measuredHost, "localhost");
  EXPECT_FALSE(wrong.ok);
}

// An empty CA file makes the first handshake fail with kind tls rather than certificate, which
// sets an unusable store apart from a rejected certificate. The stop notice follows as on any
// failed verification.
TEST_F(ProbeTest, AnEmptyTrustStoreFailsEveryHandshake) {
  test::TempDir dir("qaymora-empty-store");
  test::writeFile(dir / "none.pem", "");
  setenv("SSL_CERT_FILE", (dir / "none.pem").c_str(), 1);
  records::ProbeRecord r = probe(at(kValid, "localhost"), false);
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_EQ(r.errors[0].kind, "tls");
  EXPECT_EQ(r.errors[0].message,
            "خطأ TLS: متجر شهادات النظام فارغ أو تعذّرت قراءته — لا يمكن التحقّق من أي شهادة");
  EXPECT_EQ(r.tls.subject, "O=تارنكس سوفت للاختبار, CN=localhost");  // from the second handshake
  EXPECT_EQ(r.errors[1].message, kStopMessage);
}

TEST_F(ProbeTest, AServerThatNeverAnswersTheHandshakeIsBounded) {
  test::SilentServer silent;
  ProbeConfig c = config();
  // A one-second limit keeps the wait short, and the message reports the limit in whole seconds.
  c.handshakeLimit = 1s;
  records::ProbeRecord r =
      probe("https://127.0.0.1:" + std::to_string(silent.port()) + "/", false, c);
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_EQ(r.errors[0].kind, "tls");
  EXPECT_EQ(r.errors[0].message, "فشلت مصافحة TLS: handshake timed out after 1 seconds");
  EXPECT_FALSE(r.timing.tlsHandshakeMs);  // a phase that timed out has no duration
  // connectMs has a value because the TCP connect to the silent server succeeded; only the
  // handshake stalled.
  EXPECT_TRUE(r.timing.connectMs);
  // No handshake completed, so there is no measured host and no certificate subject.
  EXPECT_FALSE(r.tls.measuredHost);
  EXPECT_FALSE(r.tls.subject);
  EXPECT_EQ(r.errors[1].message, kStopMessage);
}

// A site that holds the first request open: the run's cancellation ends the probe at once,
// in each phase it can be waiting in, and the record says it was cancelled, not unreachable.
TEST(ProbeCancellation, ACancelEndsTheProbeWhereverItWaits) {
  FaultServer server;
  server.route("/silent", [](const FaultRequest&) {
    FaultResponse r = FaultResponse::html("never");
    r.neverAnswer = true;
    return r;
  });
  // At one byte a second this 200-byte body would take 200 s, so only the cancel can end the probe
  // early.
  server.route("/trickle", [](const FaultRequest&) {
    FaultResponse r = FaultResponse::html(std::string(200, 'x'));
    r.chunkSize = 1;
    r.chunkDelay = 1s;
    return r;
  });
  server.route("/slow-headers", [](const FaultRequest&) {
    FaultResponse r = FaultResponse::html("late");
    // The headers are held back for 40 s, longer than the 8 s bound checked below.
    r.delayBeforeHeaders = 40s;
    return r;
  });
  test::SilentServer silent;
  struct Case {
    const char* name;
    std::string url;
    // The phase the final cancelled error must name: request for the three routes on the fault
    // server, tls for the silent handshake.
    const char* phase;
  };
  const Case cases[] = {
      {"accepts and never answers", server.url("/silent"), "request"},
      {"trickles the body a byte a second", server.url("/trickle"), "request"},
      {"holds the headers back", server.url("/slow-headers"), "request"},
      {"never answers the TLS handshake",
       "https://127.0.0.1:" + std::to_string(silent.port()) + "/", "tls"},
  };
  for (const auto& c : cases) {
    std::stop_source stop;
    // stop is captured by reference. The thread is joined before the checks and before stop leaves
    // scope, so request_stop never outlives it.
    std::jthread canceller([&stop] {
      std::this_thread::sleep_for(1s);
      stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    // The config is default here, with no localhost override, because every URL names 127.0.0.1.
    auto answer = probeUrl(c.url, false, {}, stop.get_token());
    const auto took = std::chrono::steady_clock::now() - started;
    canceller.join();
    // A generous bound against a hang, far below the limits the probe would otherwise wait out
    // (10 s for the handshake, 45 s for the request).
    EXPECT_LT(took, 8s) << c.name;
    ASSERT_TRUE(std::holds_alternative<records::ProbeRecord>(answer)) << c.name;
    const auto& r = std::get<records::ProbeRecord>(answer);
    EXPECT_TRUE(probeWasCancelled(r)) << c.name;
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_FALSE(r.status) << c.name;
    ASSERT_FALSE(r.errors.empty()) << c.name;
    // The cancellation is the last error, whatever the probe recorded before it.
    EXPECT_EQ(r.errors.back().kind, "cancelled") << c.name;
    EXPECT_EQ(r.errors.back().phase, c.phase) << c.name;
    // Nothing is sent after the cancel: no stop entry for an unverified handshake either.
    for (const auto& e : r.errors)
      EXPECT_NE(e.message, kStopMessage) << c.name;
  }

  // Without a cancel, a probe that ends on its own time limit is not a cancelled one.
  ProbeConfig shortLimit;
  // This uses the same silent route with a 1 s request limit and no stop token. The probe ends
  // with kind timeout, and probeWasCancelled keeps that apart from a cancel.
  shortLimit.gateway.requestTimeout = 1s;
  auto timedOut = probeUrl(server.url("/silent"), false, shortLimit);
  ASSERT_TRUE(std::holds_alternative<records::ProbeRecord>(timedOut));
  EXPECT_FALSE(probeWasCancelled(std::get<records::ProbeRecord>(timedOut)));
  EXPECT_EQ(std::get<records::ProbeRecord>(timedOut).errors.back().kind, "timeout");
}

TEST_F(ProbeTest, PlainHttpPage) {
  records::ProbeRecord r = probe(at(kPlain, "127.0.0.1", "/index.html"), false);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.httpVersion, "HTTP/1.1");
  EXPECT_EQ(r.tls.scheme, "http");
  EXPECT_EQ(r.tls.chainLength, 0);
  // Plain http has no TLS facts: nothing is verified, and there is no version and no measured
  // host.
  EXPECT_FALSE(r.tls.verified || r.tls.version || r.tls.measuredHost);
  EXPECT_FALSE(r.timing.tlsHandshakeMs);
  EXPECT_TRUE(r.timing.dnsMs && r.timing.connectMs);
  EXPECT_TRUE(r.html);
}

TEST_F(ProbeTest, ARedirectFollowedToItsPage) {
  records::ProbeRecord r = probe(at(kPlain, "127.0.0.1", "/old"), false);
  EXPECT_EQ(r.status, 200);
  ASSERT_EQ(r.redirectChain.size(), 1u);
  EXPECT_EQ(r.redirectChain[0].url, at(kPlain, "127.0.0.1", "/old"));
  EXPECT_EQ(r.redirectChain[0].status, 301);
  // The recorded location is the absolute URL of the target, the same one finalUrl names.
  EXPECT_EQ(r.redirectChain[0].location, at(kPlain, "127.0.0.1", "/index.html"));
  EXPECT_EQ(r.finalUrl, at(kPlain, "127.0.0.1", "/index.html"));
}

TEST_F(ProbeTest, APageLargerThanTheCap) {
  records::ProbeRecord r = probe(at(kPlain, "127.0.0.1", "/big.html"), false);
  EXPECT_TRUE(r.ok);
  // The 9,000,000-byte file is cut at 8,388,608, which is 8 × 1024 × 1024. Both counts sit at the
  // cap because the body is sent uncoded, and no html is kept, since a partial document is not
  // analysed.
  EXPECT_EQ(r.timing.wireBytes, 8'388'608);
  EXPECT_EQ(r.timing.bodyBytes, 8'388'608);
  EXPECT_FALSE(r.html);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].kind, "body");
  EXPECT_EQ(r.errors[0].phase, "body");
  EXPECT_FALSE(r.errors[0].fatal);
  EXPECT_EQ(r.errors[0].message,
            "اقتُطع المتن عند السقف (8388608 بايت على السلك، و8388608 بايت بعد فكّ الترميز، "
            "والحدّ 8388608) — والنصّ المبتور لا يُحلَّل لأن تحليلاً على جزءٍ من المستند يحكم "
            "على عناصر لم تصل");
}

TEST_F(ProbeTest, APdfIsNotHtml) {
  records::ProbeRecord r = probe(at(kPlain, "127.0.0.1", "/doc.pdf"), false);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.html);
  EXPECT_EQ(r.headers["content-type"], std::vector<std::string>{"application/pdf"});
  // A non-HTML content type yields no html and no error, and the whole body is still counted.
  EXPECT_EQ(r.timing.bodyBytes, static_cast<std::int64_t>(kPdf.size()));
  EXPECT_TRUE(r.errors.empty());
}

TEST_F(ProbeTest, ErrorStatusesAreAnsweredProbes) {
  records::ProbeRecord r = probe(at(kPlain, "127.0.0.1", "/missing"), false);
  // A 404 is an answered probe, so ok is true; ok only reports that a response arrived.
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.statusText, "Not Found");
}

TEST_F(ProbeTest, FaultsOfAHostileSite) {
  FaultServer server;
  std::string port = std::to_string(server.port());
  server.route("/restricted", [&](const FaultRequest&) {
    return FaultResponse::redirect(302, "http://127.0.0.2:" + port + "/");
  });
  server.fallback([](const FaultRequest& r) {
    // /hop/N redirects to /hop/N-1 until /hop/0 serves the page, and any other path has n equal to
    // 0. Starting at /hop/11, reaching the page needs eleven redirects.
    int n = r.path.rfind("/hop/", 0) == 0 ? std::stoi(r.path.substr(5)) : 0;
    return n ? FaultResponse::redirect(302, "/hop/" + std::to_string(n - 1))
             : FaultResponse::html("end");
  });
  // This is 64 << 20 bytes, 67,108,864 zeros, gzip-compressed. The variable is static so it is
  // built only once.
  static const std::string bomb = test::gzipOfZeros(64u << 20);
  server.route("/bomb", [](const FaultRequest&) {
    FaultResponse resp = FaultResponse::html(bomb);
    resp.headers.emplace_back("Content-Encoding", "gzip");
    return resp;
  });
  server.route("/zstd", [](const FaultRequest&) {
    FaultResponse resp = FaultResponse::html("(\xb5/\xfd");
    resp.headers.emplace_back("Content-Encoding", "zstd");
    return resp;
  });

  records::ProbeRecord r = probe(server.url("/restricted"), false);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].kind, "private-address");
  EXPECT_EQ(r.errors[0].phase, "request");
  EXPECT_TRUE(r.errors[0].fatal);
  EXPECT_EQ(r.redirectChain.size(), 1u);

  ProbeConfig unpaced = config();
  // A zero interval removes per-host pacing, so the eleven hops run without waiting between
  // requests.
  unpaced.gateway.minInterval = 0ms;
  r = probe(server.url("/hop/11"), false, unpaced);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].kind, "too-many-redirects");
  // All eleven redirects are recorded and the probe stops with too-many-redirects before any final
  // page, so finalUrl is empty.
  EXPECT_EQ(r.redirectChain.size(), 11u);
  EXPECT_FALSE(r.finalUrl);

  r = probe(server.url("/bomb"), false);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.html);
  // Decoding stops at the 8,388,608-byte cap while fewer than 200,000 compressed bytes were read.
  // The message reports both counts and the cap.
  EXPECT_EQ(r.timing.bodyBytes, 8'388'608);
  EXPECT_LT(r.timing.wireBytes.value_or(0), 200'000);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].kind, "body");
  EXPECT_NE(
      r.errors[0].message.find("بايت على السلك، و8388608 بايت بعد فكّ الترميز، والحدّ 8388608)"),
      std::string::npos);

  r = probe(server.url("/zstd"), false);
  EXPECT_TRUE(r.ok);
  // An unknown coding leaves no body count. The structured error carries the code and the token,
  // and the probe stays ok.
  EXPECT_FALSE(r.timing.bodyBytes);
  ASSERT_EQ(r.errors.size(), 1u);
  ASSERT_TRUE(r.errors[0].error);
  EXPECT_EQ(r.errors[0].error->code, ErrorCode::UnknownContentEncoding);
  EXPECT_EQ(*r.errors[0].error->param("token"), "zstd");
  EXPECT_FALSE(r.errors[0].fatal);
}

// A transfer that ends before the body is whole leaves a part of the page: never graded as the
// page, whether the connection closed short of its length or the time limit cut a slow drip.
TEST_F(ProbeTest, ABodyCutShortIsNotThePage) {
  FaultServer server;
  const std::string html = "<!doctype html><title>t</title><p>" + std::string(100'000, 'x');
  server.route("/dropped", [&](const FaultRequest&) {
    FaultResponse r = FaultResponse::html(html);
    // The body is cut after 100 bytes although its full length was announced, so the transfer ends
    // short.
    r.dropAfterBodyBytes = 100;
    return r;
  });
  server.route("/huge-length", [](const FaultRequest&) {
    FaultResponse r = FaultResponse::html("<!doctype html><p>hi");
    // The automatic Content-Length is turned off and 5,000,000,000 bytes are announced for a body
    // of about twenty bytes.
    r.contentLength = false;
    r.headers.emplace_back("Content-Length", "5000000000");
    return r;
  });
  server.route("/drip", [&](const FaultRequest&) {
    FaultResponse r = FaultResponse::html(html);
    r.chunkSize = 10;
    // Ten bytes every 100 ms is 100 bytes a second. A page of more than 100,000 bytes cannot
    // finish within the 1.5 s limit set below.
    r.chunkDelay = 100ms;
    return r;
  });
  ProbeConfig shortLimit = config();
  shortLimit.gateway.requestTimeout = 1'500ms;
  for (const char* path : {"/dropped", "/huge-length", "/drip"}) {
    SCOPED_TRACE(path);
    records::ProbeRecord r = probe(server.url(path), false, shortLimit);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(r.html);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].kind, "body");
    EXPECT_EQ(r.errors[0].phase, "body");
    ASSERT_TRUE(r.errors[0].error) << r.errors[0].message;
    EXPECT_EQ(r.errors[0].error->code, ErrorCode::BodyDownloadFailed) << r.errors[0].message;
  }
}

TEST_F(ProbeTest, AnHttpHostThatDoesNotResolve) {
  records::ProbeRecord r = probe("http://no-such-host.invalid/", false);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_EQ(r.errors[0].kind, "dns");
  EXPECT_EQ(r.errors[0].phase, "dns");
  // On http a failed resolution gives two errors. The first is the dns one; the second is an
  // internal request error carrying DnsFailed with the host as a parameter.
  EXPECT_EQ(r.errors[1].kind, "internal");
  EXPECT_EQ(r.errors[1].phase, "request");
  ASSERT_TRUE(r.errors[1].error);
  EXPECT_EQ(r.errors[1].error->code, ErrorCode::DnsFailed);
  EXPECT_EQ(*r.errors[1].error->param("host"), "no-such-host.invalid");
  // The record carries the code beside the text it always had.
  const Json written = records::toJson(r.errors[1]);
  // The error code is written as a hyphenated string beside the unchanged message.
  EXPECT_EQ(written["code"], "dns-failed");
  EXPECT_EQ(written["message"], r.errors[1].message);
  EXPECT_TRUE(r.timing.dnsMs);
  // dnsMs still has a value because the lookup ran and failed. There is no server address.
  EXPECT_FALSE(r.serverIp);
  // On https nothing is attempted after the failed resolution.
  r = probe("https://no-such-host.invalid/", false);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].kind, "dns");
}

TEST_F(ProbeTest, TheCommandLine) {
  // The sample site, offline.
  auto sample =
      test::runCli({"invoke", "probe_url", R"({"url":"demo.qaymora.test","allowInsecure":false})"});
  ASSERT_EQ(sample.exitCode, 0) << sample.err;
  auto json = nlohmann::ordered_json::parse(sample.out);
  EXPECT_EQ(json["finalUrl"], "https://demo.qaymora.test/");
  EXPECT_EQ(json["requestedUrl"], "demo.qaymora.test");
  EXPECT_EQ(json["tls"]["scheme"], "https");
  EXPECT_TRUE(json["timing"]["dnsMs"].is_null());
  EXPECT_EQ(json.begin().key(), "ok");

  // A real https probe through the program, trusting the test authority from the environment.
  auto secure = test::runCli(
      {"invoke", "probe_url",
       R"({"url":")" + at(kValid, "127.0.0.1", "/index.html") + R"(","allowInsecure":false})"});
  ASSERT_EQ(secure.exitCode, 0) << secure.err;
  auto sj = nlohmann::ordered_json::parse(secure.out);
  EXPECT_EQ(sj["status"], 200);
  EXPECT_EQ(sj["tls"]["verified"], true);

  // A text without a dot fails the command with the validation message.
  auto noDot = test::runCli({"invoke", "probe_url", R"({"url":"example","allowInsecure":false})"});
  // A validation failure exits with 1. A missing argument is rejected by the bridge with 2, so the
  // two cases are told apart by the exit code.
  EXPECT_EQ(noDot.exitCode, 1);
  EXPECT_NE(noDot.err.find("اسمُ نطاقٍ بلا نقطة «example»"), std::string::npos) << noDot.err;

  // Arguments are the bridge's business.
  auto missing = test::runCli({"invoke", "probe_url", R"({"url":"demo.qaymora.test"})"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("command probe_url missing required key allowInsecure"),
            std::string::npos);
}

}  // namespace
}  // namespace qaymora::net
