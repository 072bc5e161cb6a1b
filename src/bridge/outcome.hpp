#pragma once
// What one call of the dispatcher gives a transport: the answer, or the failure text and whether
// the bridge itself refused the call. Transports include this; command handlers need not.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/json.hpp"

namespace qaymora::bridge {

struct Outcome {
  bool ok = false;
  Json value;
  std::string error;
  bool rejectedByBridge = false;
  std::optional<Error> failure;  // the failure as a code, when it has one
};

// The failure as people read it in `language` ("ar" or "en"): from its code when it has one,
// else the text as the command gave it.
std::string outcomeText(const Outcome& outcome, std::string_view language);

// Adds "code" and "params" beside a failure answer's text when the failure has a code.
inline void addFailureCode(Json& answer, const Outcome& outcome) {
  if (!outcome.failure) return;
  answer["code"] = std::string(codeName(outcome.failure->code));
  answer["params"] = paramsJson(*outcome.failure);
  if (outcome.failure->cause) answer["cause"] = toJson(*outcome.failure->cause);
}

}  // namespace qaymora::bridge
