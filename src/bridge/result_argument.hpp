#pragma once
// Decoding an audit result (or one finding) handed to a command, as a JSON object or as JSON
// text (the screens send records as text where member order matters). A value of the wrong JSON
// type is a bridge refusal; a value that does not have the model's shape is a command failure
// with an Arabic sentence.
#include <string_view>

#include "bridge/args.hpp"
#include "engine/model.hpp"

namespace qaymora::bridge {

engine::AuditResult resultArgument(const Args& args, std::string_view key);
engine::Finding findingArgument(const Args& args, std::string_view key);

}  // namespace qaymora::bridge
