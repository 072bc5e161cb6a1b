#pragma once
// One error the probe met, as the probe record and the result both carry it.
#include <optional>
#include <string>

#include "common/error.hpp"

#include "common/json.hpp"

namespace qaymora::records {

struct ProbeError {
  std::string kind;
  std::string phase;
  std::string message;
  bool fatal = false;
  // The failure as a code (written as "code" and "params" after the four above); absent in
  // records written before codes existed, whose message is then the only text.
  std::optional<Error> error;
};

// The error's words in `language` ("ar" or "en"): from its code when it has one.
std::string probeErrorText(const ProbeError& error, std::string_view language);

Json toJson(const ProbeError&);

}  // namespace qaymora::records
