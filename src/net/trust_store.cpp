#include "net/trust_store.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace qaymora::net {

namespace {

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* kSystemDir = "/etc/ssl/certs";

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

bool usableForServerAuth(X509* cert) {
  X509_check_purpose(cert, -1, 0);  // computes the cached extension flags
  if (!(X509_get_extension_flags(cert) & EXFLAG_XKUSAGE)) return true;
  return (X509_get_extended_key_usage(cert) & (XKU_SSL_SERVER | XKU_ANYEKU)) != 0;
}

// Adds every PEM certificate of `text`, one block at a time so one bad block does not hide the
// others.
std::size_t addPemCertificates(X509_STORE* store, std::string_view text, bool serverAuthOnly) {
  std::size_t added = 0;
  std::size_t pos = 0;
  while ((pos = text.find("-----BEGIN", pos)) != std::string_view::npos) {
    std::size_t end = text.find("-----END", pos);
    if (end == std::string_view::npos) break;
    std::size_t close = text.find("-----", end + 8);
    if (close == std::string_view::npos) break;
    std::string_view block = text.substr(pos, close + 5 - pos);
    pos = close + 5;
    std::unique_ptr<BIO, int (*)(BIO*)> bio(
        BIO_new_mem_buf(block.data(), static_cast<int>(block.size())), BIO_free);
    if (!bio) continue;
    std::unique_ptr<X509, void (*)(X509*)> cert(
        PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr), X509_free);
    if (!cert) continue;
    if (serverAuthOnly && !usableForServerAuth(cert.get())) continue;
    if (X509_STORE_add_cert(store, cert.get()) == 1) ++added;
  }
  ERR_clear_error();
  return added;
}

std::size_t addFile(X509_STORE* store, const std::filesystem::path& path, bool serverAuthOnly) {
  auto text = readFile(path);
  return text ? addPemCertificates(store, *text, serverAuthOnly) : 0;
}

std::size_t addDirectory(X509_STORE* store, const std::filesystem::path& dir, bool serverAuthOnly) {
  std::error_code ec;
  std::size_t added = 0;
  std::filesystem::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code fileEc;
    if (it->is_regular_file(fileEc)) added += addFile(store, it->path(), serverAuthOnly);
  }
  return added;
}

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
  bool fromEnvironment = (certFile && *certFile) || (certDir && *certDir);
  std::size_t added = 0;
  if (fromEnvironment) {
    if (certFile && *certFile) added += addFile(store.get(), certFile, false);
    if (certDir && *certDir) {
      for (const auto& dir : splitPathList(certDir))
        added += addDirectory(store.get(), dir, false);
    }
  } else {
    added = addFile(store.get(), kSystemBundle, true);
    if (added == 0) added = addDirectory(store.get(), kSystemDir, true);
  }
  if (added == 0) {
    result.error_ = std::string(kEmptyTrustStoreMessage);
    return result;
  }
  result.store_ = std::move(store);
  result.count_ = added;
  return result;
}

}  // namespace qaymora::net
