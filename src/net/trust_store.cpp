/*
 * Builds an OpenSSL X509_STORE from PEM files. TrustStore::load reads SSL_CERT_FILE and
 * SSL_CERT_DIR when either is set and non-empty; otherwise it reads the system bundle, with the
 * certificate folder as a fallback. One Loader serves the whole pass: it remembers canonical file
 * paths and whitespace-stripped PEM blocks so repeats are skipped, and it counts what the store
 * accepted. Only the system sources are filtered to server-auth certificates. A zero count yields
 * a TrustStore that holds kEmptyTrustStoreMessage and no store.
 */
#include "net/trust_store.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

namespace qaymora::net {

namespace {

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* kSystemDir = "/etc/ssl/certs";

// Reads the whole file in binary mode and returns nullopt only when the file cannot be opened.
std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// A certificate with no extended key usage extension counts as usable. One that has the extension
// must list server authentication or any-purpose. X509_check_purpose with -1 is called only so the
// flags are computed before they are read.
bool usableForServerAuth(X509* cert) {
  X509_check_purpose(cert, -1, 0);  // computes the cached extension flags
  if (!(X509_get_extension_flags(cert) & EXFLAG_XKUSAGE)) return true;
  return (X509_get_extended_key_usage(cert) & (XKU_SSL_SERVER | XKU_ANYEKU)) != 0;
}

// One loading pass: the same file reached twice (a folder of links, or the bundle named both as
// SSL_CERT_FILE and inside SSL_CERT_DIR) and the same certificate met twice are read once.
// Parsing is the costly part, so duplicates are dropped before it.
class Loader {
 public:
  Loader(X509_STORE* store, bool serverAuthOnly) : store_(store), serverAuthOnly_(serverAuthOnly) {}

  std::size_t added() const { return added_; }

  // Canonicalising makes a symlink and its target, or one file reached through two folders, share
  // one key in seenFiles_. A path that cannot be resolved, such as a missing file or a broken
  // link, is skipped silently.
  void addFile(const std::filesystem::path& path) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(path, ec);
    if (ec || !seenFiles_.insert(canonical.string()).second) return;
    if (auto text = readFile(canonical)) addPemCertificates(*text);
  }

  // Reads only the folder's direct entries, and an iteration error ends the walk while keeping
  // what was already added. is_regular_file follows links, so linked certificates are included and
  // then deduplicated by addFile.
  void addDirectory(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code fileEc;
      if (it->is_regular_file(fileEc)) addFile(it->path());
    }
  }

 private:
  // Adds every PEM certificate of `text`, one block at a time so one bad block does not hide the
  // others.
  void addPemCertificates(std::string_view text) {
    std::size_t pos = 0;
    // Each pass finds the next BEGIN marker, then its END marker, then the dashes that close the
    // END line. The block runs up to and including those five dashes.
    while ((pos = text.find("-----BEGIN", pos)) != std::string_view::npos) {
      std::size_t end = text.find("-----END", pos);
      if (end == std::string_view::npos) break;
      // Searching from end + 8 skips "-----END" itself, so the search finds the trailing dashes of
      // that line and not the ones it started at.
      std::size_t close = text.find("-----", end + 8);
      if (close == std::string_view::npos) break;
      std::string_view block = text.substr(pos, close + 5 - pos);
      pos = close + 5;
      std::string key;
      // The key drops line breaks, spaces and tabs. The same certificate saved with CRLF endings
      // or with different base64 wrapping is therefore still seen as a repeat.
      for (char c : block) {
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') key += c;
      }
      if (!seenBlocks_.insert(std::move(key)).second) continue;
      std::unique_ptr<BIO, int (*)(BIO*)> bio(
          BIO_new_mem_buf(block.data(), static_cast<int>(block.size())), BIO_free);
      if (!bio) continue;
      std::unique_ptr<X509, void (*)(X509*)> cert(
          PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr), X509_free);
      // A block that does not parse as a certificate, such as a private key or malformed text, is
      // skipped. The errors it leaves are cleared after the loop.
      if (!cert) continue;
      if (serverAuthOnly_ && !usableForServerAuth(cert.get())) continue;
      // added_ counts only the additions that the store reports as successful.
      if (X509_STORE_add_cert(store_, cert.get()) == 1) ++added_;
    }
    // Empties this thread's OpenSSL error queue of failed parses, so they do not show up in later,
    // unrelated calls.
    ERR_clear_error();
  }

  // Not owned: the store must outlive the Loader.
  X509_STORE* store_;
  bool serverAuthOnly_;
  std::size_t added_ = 0;
  std::set<std::string> seenFiles_;
  std::set<std::string> seenBlocks_;
};

// Splits a colon-separated list and drops empty pieces, so "a::b:" gives {"a", "b"}.
std::vector<std::string> splitPathList(const char* value) {
  std::vector<std::string> out;
  std::string_view rest(value);
  while (!rest.empty()) {
    std::size_t colon = rest.find(':');
    std::string_view piece = rest.substr(0, colon);
    if (!piece.empty()) out.emplace_back(piece);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return out;
}

}  // namespace

TrustStore TrustStore::load() {
  TrustStore result;
  std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
  if (!store) {
    result.error_ = std::string(kEmptyTrustStoreMessage);
    return result;
  }
  const char* certFile = std::getenv("SSL_CERT_FILE");
  const char* certDir = std::getenv("SSL_CERT_DIR");
  // A variable that is set but empty counts as unset. When either variable is set, only its
  // sources are read, and they are not filtered by purpose.
  bool fromEnvironment = (certFile && *certFile) || (certDir && *certDir);
  Loader loader(store.get(), !fromEnvironment);
  if (fromEnvironment) {
    if (certFile && *certFile) loader.addFile(certFile);
    if (certDir && *certDir) {
      for (const auto& dir : splitPathList(certDir))
        loader.addDirectory(dir);
    }
  } else {
    loader.addFile(kSystemBundle);
    // The folder is read only when the bundle contributed nothing, for example when the bundle is
    // missing or holds no usable certificate.
    if (loader.added() == 0) loader.addDirectory(kSystemDir);
  }
  std::size_t added = loader.added();
  // With nothing added, the new store is dropped, so get() returns null and error() carries the
  // message.
  if (added == 0) {
    result.error_ = std::string(kEmptyTrustStoreMessage);
    return result;
  }
  result.store_ = std::move(store);
  result.count_ = added;
  return result;
}

}  // namespace qaymora::net
