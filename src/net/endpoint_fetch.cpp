/*
 * Performs one GET of an endpoint address and reduces every outcome to either a kept response or a
 * single failure, held both as a coded Error and as its Arabic text. The URL is parsed and its
 * scheme checked, then a fresh Gateway is built with no redirects, no pacing, no root trust and
 * timeouts bounded by the request's own, and it fetches once. Redirect hops, fatal refusals, a
 * missing response, a non-2xx status, a cut body and a non-fatal refusal are checked in that
 * order, so the first that applies names the failure.
 */
#include "net/endpoint_fetch.hpp"

#include "common/error_text.hpp"

namespace qaymora::net {

namespace {

// Without explicit text the error's Arabic text is used; it is taken before the error is moved.
void fail(EndpointResult& out, Error error, std::optional<std::string> text = std::nullopt) {
  out.failure = text ? std::move(*text) : errorText(error, "ar");
  out.error = std::move(error);
}

// A refusal carrying no Error becomes InternalFault with the refusal's reason; the failure text is
// always that reason.
void failWith(EndpointResult& out, const Refusal& refusal) {
  fail(out, refusal.error.value_or(Error(ErrorCode::InternalFault, {{"reason", refusal.reason}})),
       refusal.reason);
}

}  // namespace

EndpointResult fetchEndpoint(const EndpointRequest& request) {
  EndpointResult out;
  std::string parseError;
  auto target = url::parse(request.url, nullptr, &parseError);
  if (!target) {
    fail(out,
         Error(ErrorCode::EndpointInvalidAddress, {{"url", request.url}, {"reason", parseError}}));
    return out;
  }
  if (target->scheme() != "http" && target->scheme() != "https") {
    fail(out, Error(ErrorCode::EndpointUnsupportedScheme, {{"scheme", target->scheme()}}));
    return out;
  }
  GatewayConfig config;
  config.maxRedirects = 0;
  config.minInterval = std::chrono::milliseconds(0);
  // Connect and resolve are each limited to 10 s: a 30 s request gets 10 s connect, 30 s overall;
  // a 5 s request gets 5 s for all three.
  config.connectTimeout = std::min(request.timeout, std::chrono::milliseconds(10'000));
  config.requestTimeout = request.timeout;
  config.resolveTimeout = std::min(request.timeout, std::chrono::milliseconds(10'000));
  config.trustRoot = false;
  config.allowLoopback = request.allowLoopback;
  auto built = Gateway::build(*target, std::move(config));
  if (auto* failure = std::get_if<GatewayFailure>(&built)) {
    fail(out, failure->error, failure->message);
    return out;
  }
  auto gateway = std::get<std::shared_ptr<Gateway>>(built);
  FetchOptions options;
  options.bodyCap = request.bodyCap;
  options.cancel = request.cancel;
  options.extraHeaders = request.extraHeaders;
  options.sink = request.sink;
  options.onHeaders = request.onHeaders;
  FetchOutcome outcome = gateway->fetch(*target, options);
  // With zero redirects allowed, a 3xx comes back as a TooManyRedirects refusal plus one recorded
  // hop; checking hops first reports it as a redirect, with that hop's status and Location.
  if (!outcome.hops.empty()) {
    const auto& hop = outcome.hops.front();
    fail(out, Error(ErrorCode::EndpointRedirected, {{"status", std::to_string(hop.status)},
                                                    {"location", hop.location.value_or("")}}));
    return out;
  }
  if (outcome.refusal && outcome.refusal->fatal) {
    failWith(out, *outcome.refusal);
    return out;
  }
  if (!outcome.response) {
    if (outcome.refusal) {
      failWith(out, *outcome.refusal);
    } else {
      fail(out, Error(ErrorCode::EndpointNoAnswer));
    }
    return out;
  }
  // The response is kept even when the status or the cap fails it below.
  out.response = std::move(*outcome.response);
  const FetchResponse& r = out.response;
  if (r.status < 200 || r.status > 299) {
    fail(out, Error(ErrorCode::EndpointStatus, {{"status", std::to_string(r.status)}}));
  } else if (r.truncated) {
    out.overCap = true;
    fail(out, Error(ErrorCode::EndpointOverCap, {{"cap", std::to_string(request.bodyCap)}}));
  } else if (outcome.refusal) {
    failWith(out, *outcome.refusal);
  }
  return out;
}

}  // namespace qaymora::net
