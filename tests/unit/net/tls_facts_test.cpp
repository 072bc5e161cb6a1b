/*
 * Checks the helpers that turn OpenSSL certificates and connection details into report fields. The
 * certificate tests read PEM files from a shared test PKI into owned X509 objects, pass the leaf
 * to fillLeafFacts or any member of a chain to chainCertificate, and compare the text fields that
 * come back. Standalone cases cover the expiry day count, version naming, failure-message
 * classification and server-name checks. The last test sets SSL_CERT_FILE and SSL_CERT_DIR through
 * ScopedEnv, so each TrustStore::load sees only prepared files, and restores them when each block
 * ends.
 */
#include "net/tls_facts.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <memory>

#include "net/trust_store.hpp"
#include "support/temp_dir.hpp"
#include "support/test_pki.hpp"

namespace qaymora::net {
namespace {

using X509Ptr = std::unique_ptr<X509, void (*)(X509*)>;

// Every certificate of a PEM file, in order.
std::vector<X509Ptr> readCerts(const std::filesystem::path& path) {
  // Reading stops when PEM_read_bio_X509 returns null, at end of file or at the first block that
  // does not parse, so a broken block ends the list.
  std::vector<X509Ptr> out;
  // The BIO is released on return, while each certificate lives on in its own X509Ptr.
  std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_file(path.c_str(), "r"), BIO_free);
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    out.emplace_back(cert, X509_free);
  }
  return out;
}

class TlsFactsTest : public ::testing::Test {
 protected:
  // A non-owning pointer, set once before the suite's first test.
  static void SetUpTestSuite() { pki_ = &test::sharedPki(); }
  static const test::TestPki* pki_;
};
const test::TestPki* TlsFactsTest::pki_ = nullptr;

TEST_F(TlsFactsTest, LeafFactsOfAnEcCertificate) {
  auto certs = readCerts(pki_->valid.cert);
  ASSERT_EQ(certs.size(), 1u);
  records::TlsFacts facts;
  fillLeafFacts(certs[0].get(), 0, facts);
  // Arabic stays readable; names in certificate order.
  EXPECT_EQ(facts.subject, "O=تارنكس سوفت للاختبار, CN=localhost");
  EXPECT_EQ(facts.issuer, "CN=Qaymora Test Root");
  EXPECT_EQ(facts.sansDomains, std::vector<std::string>{"localhost"});  // the IP name is skipped
  EXPECT_EQ(facts.serial, "00:a1:b2:c3:d4");  // as encoded, the sign byte included
  // Algorithms come back as dotted OID text, not as short names.
  EXPECT_EQ(facts.signatureAlgorithm, "1.2.840.10045.4.3.2");
  EXPECT_EQ(facts.publicKeyAlgorithm, "1.2.840.10045.2.1");
  EXPECT_EQ(facts.publicKeyBits, 256);
  ASSERT_TRUE(facts.sha256Fingerprint);
  // A SHA-256 digest is 32 bytes: 64 hex digits joined by 31 colons make 95 characters, and
  // finding no a to f shows the digits are upper case.
  EXPECT_EQ(facts.sha256Fingerprint->size(), 95u);
  EXPECT_EQ(facts.sha256Fingerprint->find_first_of("abcdef"), std::string::npos);
  ASSERT_TRUE(facts.notBefore && facts.notAfter);
  // 20 characters fit the form YYYY-MM-DDTHH:MM:SSZ, the form the expired certificate's dates show
  // below.
  EXPECT_EQ(facts.notAfter->size(), 20u);
  EXPECT_EQ(facts.notAfter->back(), 'Z');
  EXPECT_GT(facts.daysRemaining.value_or(0), 20000);  // measured against 1970
}

TEST_F(TlsFactsTest, RsaLeafAndItsIntermediate) {
  auto certs = readCerts(pki_->chained.cert);
  ASSERT_EQ(certs.size(), 2u);
  records::TlsFacts facts;
  fillLeafFacts(certs[0].get(), 0, facts);
  EXPECT_EQ(facts.publicKeyAlgorithm, "1.2.840.113549.1.1.1");
  EXPECT_EQ(facts.publicKeyBits, 2048);
  EXPECT_EQ(facts.signatureAlgorithm, "1.2.840.10045.4.3.2");  // signed by an EC intermediate
  // 0x0bb9 is 3001; its first byte has the top bit clear, so no 00 sign byte is prepended as it
  // was for the EC leaf.
  EXPECT_EQ(facts.serial, "0b:b9");                            // 3001
  records::ChainCertificate leaf = chainCertificate(certs[0].get());
  records::ChainCertificate intermediate = chainCertificate(certs[1].get());
  EXPECT_EQ(leaf.issuer, "CN=Qaymora Test Intermediate");
  EXPECT_EQ(leaf.selfIssued, false);
  EXPECT_EQ(intermediate.subject, "CN=Qaymora Test Intermediate");
  EXPECT_EQ(intermediate.issuer, "CN=Qaymora Test Root");
  EXPECT_EQ(intermediate.selfIssued, false);
}

TEST_F(TlsFactsTest, SelfIssuedAndExpired) {
  auto self = readCerts(pki_->selfSigned.cert);
  ASSERT_EQ(self.size(), 1u);
  // The self-signed certificate is the only one here with selfIssued true.
  EXPECT_EQ(chainCertificate(self[0].get()).selfIssued, true);
  auto expired = readCerts(pki_->expired.cert);
  ASSERT_EQ(expired.size(), 1u);
  records::TlsFacts facts;
  // 1'700'000'000 Unix seconds lies past this certificate's notAfter, so the day count must be
  // negative.
  fillLeafFacts(expired[0].get(), 1'700'000'000, facts);
  EXPECT_EQ(facts.notBefore, "2020-01-01T00:00:00Z");
  EXPECT_EQ(facts.notAfter, "2021-01-01T00:00:00Z");
  EXPECT_LT(facts.daysRemaining.value_or(0), 0);
  EXPECT_EQ(chainCertificate(expired[0].get()).notAfter, "2021-01-01T00:00:00Z");
}

TEST(TlsFacts, DaysRemainingRoundsDown) {
  const std::int64_t end = 2'000'000'000;
  // Days are (end - now) / 86400 rounded toward minus infinity: 23 hours left gives 0, one second
  // past the end gives -1, and 86401 seconds past gives -2.
  EXPECT_EQ(daysRemaining(end, end - 23 * 3600), 0);
  EXPECT_EQ(daysRemaining(end, end - 86400), 1);
  EXPECT_EQ(daysRemaining(end, end), 0);
  EXPECT_EQ(daysRemaining(end, end + 1), -1);
  EXPECT_EQ(daysRemaining(end, end + 86400), -1);
  EXPECT_EQ(daysRemaining(end, end + 86401), -2);
}

TEST(TlsFacts, VersionNames) {
  // An unlisted value gets a fallback text ending with the value in parentheses as 0x and four hex
  // digits.
  EXPECT_EQ(tlsVersionName(0x0304), "TLS 1.3");
  EXPECT_EQ(tlsVersionName(0x0303), "TLS 1.2");
  EXPECT_EQ(tlsVersionName(0x0300), "SSL 3.0");
  EXPECT_EQ(tlsVersionName(0xfefd), "DTLS 1.2");
  EXPECT_EQ(tlsVersionName(0x7f1c), "غير معروف (0x7f1c)");
}

TEST(TlsFacts, FailureClassification) {
  struct Case {
    const char* message;
    const char* kind;
    const char* prefix;
  };
  // Certificate problems, even terse ones such as Expired or UnknownIssuer, get kind certificate;
  // handshake and protocol failures get kind tls with a handshake prefix, and anything else gets
  // tls with a general prefix. The message always follows its prefix unchanged.
  const Case cases[] = {
      {"certificate verify failed: certificate has expired", "certificate",
       "شهادة TLS لم تجتز التحقّق: "},
      {"invalid peer certificate: UnknownIssuer", "certificate", "شهادة TLS لم تجتز التحقّق: "},
      {"Expired", "certificate", "شهادة TLS لم تجتز التحقّق: "},
      {"sslv3 alert handshake failure", "tls", "فشلت مصافحة TLS: "},
      {"unsupported protocol", "tls", "فشلت مصافحة TLS: "},
      {"wrong version number", "tls", "خطأ TLS: "},
      {"متجر شهادات النظام فارغ أو تعذّرت قراءته — لا يمكن التحقّق من أي شهادة", "tls", "خطأ TLS: "},
  };
  for (const auto& c : cases) {
    TlsFailure f = classifyTlsFailure(c.message);
    EXPECT_EQ(f.kind, c.kind) << c.message;
    EXPECT_EQ(f.text, std::string(c.prefix) + c.message);
  }
}

TEST(TlsFacts, ServerNames) {
  // A 64-letter label is one past the 63-octet DNS label limit.
  EXPECT_TRUE(isValidServerName("example.com"));
  EXPECT_TRUE(isValidServerName("xn--mgbh0fb.example"));
  EXPECT_TRUE(isValidServerName("127.0.0.1"));
  EXPECT_TRUE(isValidServerName("[::1]"));
  EXPECT_TRUE(isValidServerName("localhost"));
  EXPECT_FALSE(isValidServerName("bad..example"));
  EXPECT_FALSE(isValidServerName("-bad.example"));
  EXPECT_FALSE(isValidServerName("sp ace.example"));
  EXPECT_FALSE(isValidServerName(""));
  EXPECT_FALSE(isValidServerName(std::string(64, 'a') + ".example"));
}

// Sets an environment variable for the scope of a test.
class ScopedEnv {
 public:
  // name_ keeps the caller's pointer, not a copy, so the name must outlive the object; the string
  // literals used here do.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // Puts back the earlier value, or removes the variable when there was none, so later tests see
  // the environment unchanged.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(TlsFactsTest, TrustStoreFollowsTheEnvironment) {
  {
    // With SSL_CERT_DIR empty, the store holds only this file's CA certificate.
    ScopedEnv file("SSL_CERT_FILE", pki_->caCert.string());
    ScopedEnv dirVar("SSL_CERT_DIR", "");
    TrustStore store = TrustStore::load();
    EXPECT_TRUE(store.get());
    EXPECT_EQ(store.size(), 1u);
  }
  {
    // A folder: every PEM file in it, unreadable ones skipped.
    test::TempDir dir("qaymora-certs");
    test::writeFile(dir / "a.pem", test::readFile(pki_->caCert));
    test::writeFile(dir / "b.pem",
                    "-----BEGIN CERTIFICATE-----\nbroken\n-----END CERTIFICATE-----\n");
    test::writeFile(dir / "c.pem", test::readFile(pki_->chained.cert));
    ScopedEnv file("SSL_CERT_FILE", "");
    // Entries are colon-separated and the missing directory is passed over; 3 is a.pem's
    // certificate plus c.pem's leaf and intermediate, with broken b.pem adding none.
    ScopedEnv dirVar("SSL_CERT_DIR", "/nonexistent:" + dir.path().string());
    TrustStore store = TrustStore::load();
    EXPECT_EQ(store.size(), 3u);
  }
  {
    test::TempDir dir("qaymora-certs");
    // A file with no certificates leaves load with no store handle and kEmptyTrustStoreMessage as
    // its error.
    test::writeFile(dir / "empty.pem", "");
    ScopedEnv file("SSL_CERT_FILE", (dir / "empty.pem").string());
    ScopedEnv dirVar("SSL_CERT_DIR", "");
    TrustStore store = TrustStore::load();
    EXPECT_FALSE(store.get());
    EXPECT_EQ(store.error(), std::string(kEmptyTrustStoreMessage));
  }
}

}  // namespace
}  // namespace qaymora::net
