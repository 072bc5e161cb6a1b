#pragma once
// Test certificates made with the openssl command at test time: a root CA (hand it to the code
// under test through SSL_CERT_FILE) and server certificates for 127.0.0.1 and localhost in
// every state the TLS checks care about.
#include <filesystem>
#include <string>
#include <vector>

namespace qaymora::test {

struct CertPair {
  std::filesystem::path cert;  // PEM, leaf first (then the intermediate, for the chain)
  std::filesystem::path key;
};

class TestPki {
 public:
  // Writes everything under `dir`; throws std::runtime_error when openssl fails.
  explicit TestPki(const std::filesystem::path& dir);

  std::filesystem::path caCert;  // "CN=Qaymora Test Root"
  CertPair valid;  // EC P-256, O=تارنكس سوفت للاختبار, CN=localhost; SAN localhost, 127.0.0.1
  CertPair chained;     // RSA 2048 leaf signed by an intermediate; the file holds both
  CertPair expired;     // signed by the CA, valid 2020-01-01 to 2021-01-01
  CertPair selfSigned;  // CN=localhost, SAN localhost and 127.0.0.1, signed by itself
  CertPair wrongName;   // signed by the CA for wrong-name.example.test only

 private:
  void run(const std::vector<std::string>& args) const;
  std::filesystem::path dir_;
  std::string openssl_;
};

// One set of certificates for the whole test program, made at first use and removed at exit.
const TestPki& sharedPki();

}  // namespace qaymora::test
