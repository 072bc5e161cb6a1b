#pragma once
// The certificates this machine trusts for server authentication, loaded anew on every request
// for them: the files and folders of SSL_CERT_FILE / SSL_CERT_DIR when set, otherwise the system
// store under /etc/ssl/certs.
#include <openssl/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace qaymora::net {

inline constexpr std::string_view kEmptyTrustStoreMessage =
    "متجر شهادات النظام فارغ أو تعذّرت قراءته — لا يمكن التحقّق من أي شهادة";

class TrustStore {
 public:
  static TrustStore load();

  // Null when no certificate could be added (error() says so).
  X509_STORE* get() const { return store_.get(); }
  const std::optional<std::string>& error() const { return error_; }
  std::size_t size() const { return count_; }

 private:
  std::shared_ptr<X509_STORE> store_;
  std::optional<std::string> error_;
  std::size_t count_ = 0;
};

}  // namespace qaymora::net
