#pragma once
// One error the probe met, as the probe record and the result both carry it.
#include <string>

#include "common/json.hpp"

namespace qaymora::records {

struct ProbeError {
  std::string kind;
  std::string phase;
  std::string message;
  bool fatal = false;
};

Json toJson(const ProbeError&);

}  // namespace qaymora::records
