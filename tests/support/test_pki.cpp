/*
 * Builds a throwaway certificate authority on disk by running the openssl command line. It first
 * writes a config holding one extension section per certificate kind, an empty index and a serial
 * file. It then makes a root, an intermediate and several server leaves, and stores their file
 * paths in the public fields. Every step runs to completion in order and throws on a non-zero
 * exit, so construction either yields the full set or fails. sharedPki lazily builds one instance
 * inside a temporary folder that lives until program exit.
 */
#include "support/test_pki.hpp"

#include <stdexcept>
#include <vector>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qaymora::test {

namespace {

// Each signing or req call picks one section here with -extensions. The [ca]/[test_ca] part is
// read only by `openssl ca`, and its paths are relative to the current folder. copy_extensions =
// none means only the chosen section's extensions appear, never the CSR's own.
constexpr const char* kConfig = R"([req]
distinguished_name = dn
prompt = no
utf8 = yes
string_mask = utf8only
[dn]
CN = placeholder
[root_ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[intermediate_ca]
basicConstraints = critical,CA:TRUE,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[local_leaf]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[self_leaf]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
[wrong_leaf]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:wrong-name.example.test
authorityKeyIdentifier = keyid
[ca]
default_ca = test_ca
[test_ca]
dir = .
database = $dir/index.txt
new_certs_dir = $dir/issued
serial = $dir/serial
default_md = sha256
policy = any_name
unique_subject = no
copy_extensions = none
[any_name]
commonName = supplied
)";

}  // namespace

// The located binary's path goes first in argv. On failure the message lists the arguments and
// openssl's stderr.
void TestPki::run(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{openssl_};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessResult r = runProcess(argv);
  if (r.exitCode != 0) {
    std::string line;
    for (const auto& a : args)
      line += " " + a;
    throw std::runtime_error("openssl" + line + " failed: " + r.err);
  }
}

TestPki::TestPki(const std::filesystem::path& dir) : dir_(dir), openssl_(findProgram("openssl")) {
  if (openssl_.empty()) throw std::runtime_error("openssl not found");
  // `openssl ca` writes issued copies into new_certs_dir and fails if that folder is missing.
  std::filesystem::create_directories(dir_ / "issued");
  const std::string cnf = (dir_ / "openssl.cnf").string();
  writeFile(cnf, kConfig);
  writeFile(dir_ / "index.txt", "");
  // Only `openssl ca` consumes this serial file; every other signing passes an explicit
  // -set_serial.
  writeFile(dir_ / "serial", "1000\n");
  auto p = [&](const std::string& name) { return (dir_ / name).string(); };
  auto ecKey = [&](const std::string& name) {
    run({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", p(name)});
  };
  auto csr = [&](const std::string& key, const std::string& subject, const std::string& out) {
    run({"req", "-new", "-config", cnf, "-utf8", "-key", p(key), "-subj", subject, "-out", p(out)});
  };
  auto sign = [&](const std::string& csrName, const std::string& caPem, const std::string& caKey,
                  const std::string& section, const std::string& serial, const std::string& out) {
    run({"x509", "-req", "-in", p(csrName), "-CA", p(caPem), "-CAkey", p(caKey), "-set_serial",
         serial, "-days", "30", "-sha256", "-extfile", cnf, "-extensions", section, "-out",
         p(out)});
  };

  // The root key and certificate must exist before any leaf or intermediate is signed, so this
  // order cannot change.
  ecKey("ca.key");
  run({"req", "-new", "-x509", "-config", cnf, "-key", p("ca.key"), "-subj",
       "/CN=Qaymora Test Root", "-days", "3650", "-extensions", "root_ca", "-out", p("ca.pem")});
  caCert = p("ca.pem");

  ecKey("valid.key");
  csr("valid.key", "/O=تارنكس سوفت للاختبار/CN=localhost", "valid.csr");
  sign("valid.csr", "ca.pem", "ca.key", "local_leaf", "0x00a1b2c3d4", "valid.pem");
  valid = {p("valid.pem"), p("valid.key")};

  ecKey("inter.key");
  csr("inter.key", "/CN=Qaymora Test Intermediate", "inter.csr");
  sign("inter.csr", "ca.pem", "ca.key", "intermediate_ca", "2001", "inter.pem");
  run({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
       p("chained.key")});
  csr("chained.key", "/CN=localhost", "chained.csr");
  sign("chained.csr", "inter.pem", "inter.key", "local_leaf", "3001", "chained-leaf.pem");
  // Leaf first, then the intermediate. A server loading this file sends both, while the root stays
  // only in caCert.
  writeFile(p("chained.pem"), readFile(p("chained-leaf.pem")) + readFile(p("inter.pem")));
  chained = {p("chained.pem"), p("chained.key")};

  ecKey("expired.key");
  csr("expired.key", "/CN=localhost", "expired.csr");
  // The "ca" command is the one that accepts validity dates in the past.
  ProcessResult r = runProcess({"/bin/sh", "-c",
                                "cd '" + dir_.string() + "' && '" + openssl_ +
                                    "' ca -batch -config openssl.cnf -cert ca.pem -keyfile ca.key "
                                    "-in expired.csr -out expired.pem -notext "
                                    "-startdate 20200101000000Z -enddate 20210101000000Z "
                                    "-extfile openssl.cnf -extensions local_leaf"});
  // The `ca` call runs through /bin/sh so it can first cd into dir_, where the config's "./" paths
  // resolve.
  if (r.exitCode != 0) throw std::runtime_error("openssl ca failed: " + r.err);
  expired = {p("expired.pem"), p("expired.key")};

  ecKey("self.key");
  // The self_leaf section has no authorityKeyIdentifier, so this certificate chains to nothing but
  // itself.
  run({"req", "-new", "-x509", "-config", cnf, "-key", p("self.key"), "-subj", "/CN=localhost",
       "-days", "30", "-extensions", "self_leaf", "-out", p("self.pem")});
  selfSigned = {p("self.pem"), p("self.key")};

  ecKey("wrong.key");
  csr("wrong.key", "/CN=wrong-name.example.test", "wrong.csr");
  sign("wrong.csr", "ca.pem", "ca.key", "wrong_leaf", "4001", "wrong.pem");
  wrongName = {p("wrong.pem"), p("wrong.key")};
}

const TestPki& sharedPki() {
  // Function-local statics are initialised once, even across threads, and destroyed in reverse
  // order at exit. The PKI object goes first, then the folder is removed.
  static TempDir dir("qaymora-pki");
  static TestPki pki(dir.path());
  return pki;
}

}  // namespace qaymora::test
