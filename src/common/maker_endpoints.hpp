#pragma once
// The maker's endpoints (news and products channels, the update manifest, their pages), the
// update signer's public key and the installer command. All are build settings; the addresses
// alone may be replaced at run time through the environment (organisations that mirror them,
// tests), never through a command's arguments, a setting or anything fetched.
#include <string>
#include <vector>

namespace qaymora::endpoints {

struct BuildSettings {
  std::string newsUrl;
  std::string productsUrl;
  std::string newsPage;
  std::string productsPage;
  std::string updateUrl;
  std::string downloadPage;
  std::string updatePublicKey;         // base64 of a minisign public key file
  std::vector<std::string> installer;  // argv; the package path is appended
};

// As built (generated from cmake/maker_endpoints.cmake).
const BuildSettings& buildSettings();

struct Endpoints {
  std::string newsUrl;
  std::string productsUrl;
  std::string newsPage;
  std::string productsPage;
  std::string updateUrl;
  std::string downloadPage;
  // Test-only: the endpoints may be served from 127.0.0.1 or ::1 exactly
  // (QAYMORA_ENDPOINTS_ALLOW_LOOPBACK=1). Other restricted addresses stay refused.
  bool allowLoopback = false;
};

// The build settings with the overrides QAYMORA_NEWS_URL, QAYMORA_PRODUCTS_URL,
// QAYMORA_NEWS_PAGE, QAYMORA_PRODUCTS_PAGE, QAYMORA_UPDATE_URL and QAYMORA_DOWNLOAD_PAGE
// applied when set and not empty. Read on every call.
Endpoints current();

}  // namespace qaymora::endpoints
