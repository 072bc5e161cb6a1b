// The HTTP client against real servers: pinned address, the trust store of this machine (or of
// SSL_CERT_FILE), the body cap and the header map.
#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fault_server.hpp"
#include "support/nginx_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_pki.hpp"

namespace qaymora::net {
namespace {

using test::FaultResponse;
using test::FaultServer;

// Builds a client whose settings pin the connection to the literal address ip while the host name
// and port still shape the request, so no test depends on name resolution. If create fails, the
// EXPECT records the failure and std::get then throws bad_variant_access.
std::shared_ptr<HttpClient> makeClient(const std::string& host, std::uint16_t port, const char* ip,
                                       bool insecure = false) {
  ClientSettings s;
  s.host = host;
  s.port = port;
  s.address = *IpAddress::parse(ip);
  s.insecure = insecure;
  s.userAgent = userAgent();
  auto made = HttpClient::create(s);
  EXPECT_TRUE(std::holds_alternative<std::shared_ptr<HttpClient>>(made));
  return std::get<std::shared_ptr<HttpClient>>(made);
}

// Wraps a URL in a request whose body cap defaults to 1 << 20, which is 1,048,576 bytes. The
// second and fourth fields are passed as false and empty.
HttpRequest get(std::string url, std::size_t cap = 1 << 20) {
  return HttpRequest{std::move(url), false, cap, {}};
}

// The Host header the server echoes carries the name and port from the URL, while remoteIp shows
// that the socket went to 127.0.0.1. This proves the pinned address wins over the name.
TEST(HttpClient, ConnectsToThePinnedAddressWhateverTheName) {
  FaultServer server;
  server.route("/", [](const test::FaultRequest& r) {
    return FaultResponse::html("host=" + r.headers.at("host"));
  });
  // The name does not resolve anywhere; the client must not try.
  auto client = makeClient("pinned.invalid", server.port(), "127.0.0.1");
  std::string url = "http://pinned.invalid:" + std::to_string(server.port()) + "/";
  HttpResponse r = client->perform(get(url));
  ASSERT_TRUE(r.headersReceived) << r.failureChain;
  EXPECT_EQ(r.status, 200);
  // The echoed value includes the port because the URL names a non-default port.
  EXPECT_EQ(r.body, "host=pinned.invalid:" + std::to_string(server.port()));
  EXPECT_EQ(r.remoteIp, "127.0.0.1");
  EXPECT_EQ(r.httpVersion, "HTTP/1.1");
  // The fixed request headers.
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.at("user-agent"), userAgent());
  EXPECT_EQ(requests[0].headers.at("accept"), "*/*");
  EXPECT_EQ(requests[0].headers.at("accept-encoding"), "gzip, deflate, br");
}

// A 1001-byte body is fetched against a 1000-byte cap. It is cut to exactly the cap and flagged as
// truncated, and the cut is not reported as a failure.
TEST(HttpClient, HeaderMapAndCap) {
  FaultServer server;
  server.route("/", [](const test::FaultRequest&) {
    FaultResponse r = FaultResponse::html(std::string(1001, 'x'));
    // The value contains a byte that does not form valid text on its own. The header map holds the
    // fixed placeholder string in its place rather than the raw bytes.
    r.headers.emplace_back("X-Raw", std::string("caf\x80", 4));
    r.headers.emplace_back("Set-Cookie", "a=1");
    // The same header arrives under two spellings. Names are lowercased in the map and both values
    // are kept in the order sent.
    r.headers.emplace_back("SET-COOKIE", "b=2");
    // A tab inside a value survives unchanged, unlike the invalid byte above.
    r.headers.emplace_back("X-Tab", "a\tb");
    return r;
  });
  auto client = makeClient("127.0.0.1", server.port(), "127.0.0.1");
  HttpResponse r = client->perform(get(server.url("/"), 1000));
  ASSERT_TRUE(r.headersReceived);
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(r.body.size(), 1000u);
  EXPECT_TRUE(r.failureKind.empty()) << r.failureChain;
  EXPECT_EQ(r.headers["x-raw"], std::vector<std::string>{"<غير نصّي>"});
  EXPECT_EQ(r.headers["set-cookie"], (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(r.headers["x-tab"], std::vector<std::string>{"a\tb"});
  // Exactly at the cap: whole.
  r = client->perform(get(server.url("/"), 1001));
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(r.body.size(), 1001u);
}

// One nginx instance is shared by every test in the suite. Site 0 serves the valid certificate and
// site 1 the expired one, both from the shared test PKI.
class HttpsClient : public ::testing::Test {
 protected:
  // GTEST_SKIP here skips every test of the suite when nginx is missing, so no test body runs
  // against a null nginx_.
  static void SetUpTestSuite() {
    if (!test::NginxServer::available()) GTEST_SKIP() << "nginx is not installed";
    dir_ = new test::TempDir("qaymora-https");
    pki_ = &test::sharedPki();
    std::filesystem::create_directories(dir_->path() / "www");
    test::writeFile(dir_->path() / "www/index.html", "<p>secure</p>");
    nginx_ = new test::NginxServer(dir_->path() / "www",
                                   {{true, pki_->valid.cert, pki_->valid.key, ""},
                                    {true, pki_->expired.cert, pki_->expired.key, ""}});
  }
  static void TearDownTestSuite() {
    delete nginx_;
    delete dir_;
  }
  // Each test starts trusting the test CA through SSL_CERT_FILE. TearDown removes the variable so
  // it does not reach other suites in the same process.
  void SetUp() override { setenv("SSL_CERT_FILE", pki_->caCert.c_str(), 1); }
  void TearDown() override { unsetenv("SSL_CERT_FILE"); }

  static test::TempDir* dir_;
  static const test::TestPki* pki_;
  static test::NginxServer* nginx_;
};
test::TempDir* HttpsClient::dir_ = nullptr;
const test::TestPki* HttpsClient::pki_ = nullptr;
test::NginxServer* HttpsClient::nginx_ = nullptr;

TEST_F(HttpsClient, VerifiesAgainstTheConfiguredTrustStoreOverHttp2) {
  auto client = makeClient("localhost", nginx_->port(0), "127.0.0.1");
  std::string url = "https://localhost:" + std::to_string(nginx_->port(0)) + "/index.html";
  HttpResponse r = client->perform(get(url));
  ASSERT_TRUE(r.headersReceived) << r.failureChain;
  EXPECT_EQ(r.status, 200);
  // HTTP/2.0 shows that the client negotiated HTTP/2 over TLS with this server rather than falling
  // back to HTTP/1.1.
  EXPECT_EQ(r.httpVersion, "HTTP/2.0");
  EXPECT_EQ(r.body, "<p>secure</p>");
  EXPECT_EQ(r.headers["content-type"], std::vector<std::string>{"text/html"});
}

TEST_F(HttpsClient, AnExpiredCertificateIsACertificateFailureUnlessInsecure) {
  std::string url = "https://localhost:" + std::to_string(nginx_->port(1)) + "/index.html";
  HttpResponse r = makeClient("localhost", nginx_->port(1), "127.0.0.1")->perform(get(url));
  EXPECT_FALSE(r.headersReceived);
  EXPECT_EQ(r.failureKind, "certificate");
  EXPECT_NE(r.failureChain.find("expired"), std::string::npos) << r.failureChain;
  // The same URL with insecure set skips verification, so the expired certificate no longer blocks
  // the page.
  r = makeClient("localhost", nginx_->port(1), "127.0.0.1", true)->perform(get(url));
  ASSERT_TRUE(r.headersReceived) << r.failureChain;
  EXPECT_EQ(r.status, 200);
}

TEST_F(HttpsClient, WithoutTheTestAuthorityTheServerIsUnknown) {
  unsetenv("SSL_CERT_FILE");  // the system store does not know the test CA
  std::string url = "https://localhost:" + std::to_string(nginx_->port(0)) + "/index.html";
  HttpResponse r = makeClient("localhost", nginx_->port(0), "127.0.0.1")->perform(get(url));
  EXPECT_FALSE(r.headersReceived);
  EXPECT_EQ(r.failureKind, "certificate") << r.failureChain;
}

}  // namespace
}  // namespace qaymora::net
