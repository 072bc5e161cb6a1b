#pragma once
// The seam through which robots.txt rules guard a fetch. The crawl side owns the rules and their
// matching; the gateway only asks, for each hop on the rules' host, whether a path may be sent.
#include <optional>
#include <string>
#include <string_view>

namespace qaymora::net {

struct RobotsDecision {
  bool disallowed = false;
  std::optional<std::string> pattern;  // the governing rule's pattern, when known
};

class RobotsPolicy {
 public:
  virtual ~RobotsPolicy() = default;
  // The host the rules were read from; hops to other hosts are not checked.
  virtual const std::string& host() const = 0;
  // `pathAndQuery` is "{path}" or "{path}?{query}".
  virtual RobotsDecision decide(std::string_view pathAndQuery) const = 0;
};

}  // namespace qaymora::net
