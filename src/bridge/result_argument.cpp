/*
 * Both decoders go through objectArgument, which takes an object as is and parses a string as
 * JSON; any other type is a BridgeRejection. A parse error, or std::invalid_argument from the
 * model decoder, becomes a CommandFailure whose Arabic text names the key and carries the
 * underlying message.
 */
#include "bridge/result_argument.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace qaymora::bridge {

namespace {

// The object itself, or the object parsed from JSON text.
Json objectArgument(const Args& args, std::string_view key) {
  const Json& value = args.value(key);
  if (value.is_object()) return value;
  if (!value.is_string()) {
    throw BridgeRejection("invalid args `" + std::string(key) + "` for command `" + args.command() +
                          "`: invalid type: " + describeJsonValue(value) +
                          ", expected a map or its JSON text");
  }
  std::string error;
  // Text that parses to something other than an object is returned too; the model decoder then
  // judges its shape.
  auto parsed = parseJson(value.get<std::string>(), &error);
  if (!parsed) {
    throw CommandFailure("الوسيط «" + std::string(key) + "» ليس نصّ JSON صالحاً: " + error);
  }
  return std::move(*parsed);
}

}  // namespace

engine::AuditResult resultArgument(const Args& args, std::string_view key) {
  Json value = objectArgument(args, key);
  try {
    return engine::auditResultFromJson(value);
  } catch (const std::invalid_argument& e) {
    throw CommandFailure("الوسيط «" + std::string(key) +
                         "» ليس نتيجة تدقيق بالشكل المعروف: " + e.what());
  }
}

engine::Finding findingArgument(const Args& args, std::string_view key) {
  Json value = objectArgument(args, key);
  try {
    return engine::findingFromJson(value);
  } catch (const std::invalid_argument& e) {
    throw CommandFailure("الوسيط «" + std::string(key) +
                         "» ليس نتيجة فحص بالشكل المعروف: " + e.what());
  }
}

}  // namespace qaymora::bridge
