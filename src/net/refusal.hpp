#pragma once
// Why a fetch did not (fully) happen: the kind, the URL concerned, the Arabic reason records
// keep and the failure as a code, from which every output words it in its own language.
#include <optional>
#include <string>

#include "common/error.hpp"

namespace qaymora::net {

namespace refusal_kind {
inline constexpr const char* kPrivateAddress = "private-address";
inline constexpr const char* kCircuitOpen = "circuit-open";
inline constexpr const char* kCancelled = "cancelled";
inline constexpr const char* kRobotsDisallowed = "robots-disallowed";
inline constexpr const char* kDns = "dns";
inline constexpr const char* kConnect = "connect";
inline constexpr const char* kTimeout = "timeout";
inline constexpr const char* kCertificate = "certificate";
inline constexpr const char* kHttp = "http";
inline constexpr const char* kTooManyRedirects = "too-many-redirects";
inline constexpr const char* kInvalidUrl = "invalid-url";
inline constexpr const char* kBody = "body";
inline constexpr const char* kInternal = "internal";
}  // namespace refusal_kind

struct Refusal {
  std::string kind;
  std::string url;
  std::string reason;
  bool fatal = true;  // only an interrupted body download is not
  std::optional<Error> error;
};

}  // namespace qaymora::net
