#pragma once
// What one call of the dispatcher gives a transport: the answer, or the failure text and whether
// the bridge itself refused the call. Transports include this; command handlers need not.
#include <nlohmann/json.hpp>
#include <string>

#include "common/json.hpp"

namespace qaymora::bridge {

struct Outcome {
  bool ok = false;
  Json value;
  std::string error;
  bool rejectedByBridge = false;
};

}  // namespace qaymora::bridge
