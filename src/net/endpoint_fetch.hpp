#pragma once
// One GET of a maker endpoint (a channel file, the update manifest, a package or its
// signature) through a gateway of its own: the same address guard as every request, but no
// trust for the root host (nobody typed it), redirects treated as failure, a whole-request
// time limit and a body cap. Only a success status counts.
#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "net/gateway.hpp"

namespace qaymora::net {

struct EndpointRequest {
  std::string url;
  std::chrono::milliseconds timeout{10'000};
  std::size_t bodyCap = 0;
  bool allowLoopback = false;  // tests only (see GatewayConfig)
  std::vector<std::string> extraHeaders;
  BodySink sink;  // stream the body instead of keeping it
  HeadersCheck onHeaders;
  std::stop_token cancel;
};

struct EndpointResult {
  std::optional<std::string> failure;  // one Arabic sentence; nullopt on success
  std::optional<Error> error;          // the same failure as a code
  bool overCap = false;                // the body went past the cap
  FetchResponse response;              // when the request got a final response
};

EndpointResult fetchEndpoint(const EndpointRequest& request);

}  // namespace qaymora::net
