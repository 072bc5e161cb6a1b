#include "net/endpoint_fetch.hpp"

namespace qaymora::net {

EndpointResult fetchEndpoint(const EndpointRequest& request) {
  EndpointResult out;
  std::string parseError;
  auto target = url::parse(request.url, nullptr, &parseError);
  if (!target) {
    out.failure = "عنوانٌ غير صالح «" + request.url + "»: " + parseError;
    return out;
  }
  if (target->scheme() != "http" && target->scheme() != "https") {
    out.failure = "مخطط غير مدعوم «" + target->scheme() + "» — المدعوم http و https فقط";
    return out;
  }
  GatewayConfig config;
  config.maxRedirects = 0;
  config.minInterval = std::chrono::milliseconds(0);
  config.connectTimeout = std::min(request.timeout, std::chrono::milliseconds(10'000));
  config.requestTimeout = request.timeout;
  config.resolveTimeout = std::min(request.timeout, std::chrono::milliseconds(10'000));
  config.trustRoot = false;
  config.allowLoopback = request.allowLoopback;
  auto built = Gateway::build(*target, std::move(config));
  if (auto* error = std::get_if<std::string>(&built)) {
    out.failure = *error;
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
  if (!outcome.hops.empty()) {
    const auto& hop = outcome.hops.front();
    out.failure = "أجاب الخادم بتحويلٍ (" + std::to_string(hop.status) + ") إلى «" +
                  hop.location.value_or("") + "»، والتحويل هنا يُعدّ إخفاقاً";
    return out;
  }
  if (outcome.refusal && outcome.refusal->fatal) {
    out.failure = outcome.refusal->reason;
    return out;
  }
  if (!outcome.response) {
    out.failure = outcome.refusal ? outcome.refusal->reason : "لم يصل ردّ";
    return out;
  }
  out.response = std::move(*outcome.response);
  const FetchResponse& r = out.response;
  if (r.status < 200 || r.status > 299) {
    out.failure = "أجاب الخادم بالحالة " + std::to_string(r.status);
  } else if (r.truncated) {
    out.overCap = true;
    out.failure = "تجاوز المتن السقف (" + std::to_string(request.bodyCap) + " بايتاً) فتُرك";
  } else if (outcome.refusal) {
    out.failure = outcome.refusal->reason;
  }
  return out;
}

}  // namespace qaymora::net
