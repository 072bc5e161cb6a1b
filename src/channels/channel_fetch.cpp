/*
 * Makes one live GET of a channel file and sorts the outcome into a LiveAttempt. A failed fetch is
 * Unreachable. A body that does not parse, or that fails validateChannel, is Malformed. Anything
 * else is Ok, carrying both the raw parse and the accepted manifest.
 */
#include "channels/channel_fetch.hpp"

#include <nlohmann/json.hpp>

#include "common/error_text.hpp"
#include "common/text.hpp"
#include "net/endpoint_fetch.hpp"

namespace qaymora::channels {

std::string withTimeParameter(const std::string& fileUrl, std::int64_t nowMs) {
  // The fragment is split off first so t lands in the query: "a.json#x" with 5 becomes
  // "a.json?t=5#x", and "a?v=1" becomes "a?v=1&t=5".
  const std::size_t hash = fileUrl.find('#');
  std::string base = fileUrl.substr(0, hash);
  std::string fragment = hash == std::string::npos ? "" : fileUrl.substr(hash);
  base += (base.find('?') == std::string::npos ? "?" : "&");
  return base + "t=" + std::to_string(nowMs) + fragment;
}

// Unreachable shares the fallback return, so any value outside the three kinds also reads as
// "unreachable".
std::string_view toString(LiveAttempt::Kind kind) {
  switch (kind) {
    case LiveAttempt::Kind::Ok:
      return "ok";
    case LiveAttempt::Kind::Malformed:
      return "malformed";
    case LiveAttempt::Kind::Unreachable:
      break;
  }
  return "unreachable";
}

LiveAttempt fetchLive(Channel channel, const std::string& fileUrl, std::int64_t nowMs,
                      const FetchSettings& settings) {
  LiveAttempt out;
  net::EndpointRequest request;
  request.url = withTimeParameter(fileUrl, nowMs);
  request.timeout = std::chrono::milliseconds(settings.timeoutMs);
  request.bodyCap = kMaxChannelBytes;
  request.allowLoopback = settings.allowLoopback;
  request.extraHeaders = {"Cache-Control: no-cache", "Pragma: no-cache"};
  net::EndpointResult fetched = net::fetchEndpoint(request);
  // A transport failure leaves kind at its Unreachable default and passes the endpoint's detail
  // and error through unchanged.
  if (fetched.failure) {
    out.detail = *fetched.failure;
    out.error = fetched.error;
    return out;
  }
  const std::string text = sanitizeUtf8(fetched.response.body.value_or(""));
  std::string parseError;
  auto parsed = parseJson(text, &parseError);
  // Once a body has arrived, the attempt can no longer be Unreachable; it stays Malformed unless
  // both parsing and validation succeed.
  out.kind = LiveAttempt::Kind::Malformed;
  if (!parsed) {
    out.error = Error(ErrorCode::ChannelNotJson, {{"reason", parseError}});
    out.detail = errorText(*out.error, "ar");
    return out;
  }
  auto manifest = validateChannel(channel, *parsed);
  if (!manifest) {
    out.error = Error(ErrorCode::ChannelContractMismatch);
    out.detail = errorText(*out.error, "ar");
    return out;
  }
  out.kind = LiveAttempt::Kind::Ok;
  out.raw = std::move(*parsed);
  out.manifest = std::move(*manifest);
  return out;
}

}  // namespace qaymora::channels
