#pragma once
// Target validation: the gate between the text a user typed and the network. It turns the text
// into an absolute http(s) URL or refuses it with the message shown to the user. Validation is
// only about the text; resolving the host's name (and refusing what it resolves to) is a later
// step that starts from the URL returned here.
#include <optional>
#include <string>
#include <string_view>

#include "common/url.hpp"

namespace qaymora::net {

struct TargetValidation {
  std::optional<url::Url> url;  // the accepted target
  std::string failure;          // why it was refused (one Arabic sentence), when it was

  bool ok() const { return url.has_value(); }
};

// For probe_url: adds "https://" when the text names no scheme, then requires http or https, a
// host, and a dot in the host unless it is one of the local machine's names.
TargetValidation validateProbeTarget(std::string_view text);

// For open_session: the root must already be an absolute http(s) URL with a host; no scheme is
// added and no dot is required.
TargetValidation validateSessionRoot(std::string_view text);

// The dot rule: a host (as the URL parser serialises it) is acceptable when it contains "." or is
// exactly "localhost", "127.0.0.1" or "[::1]".
bool hostPassesDotRule(std::string_view host);

}  // namespace qaymora::net
