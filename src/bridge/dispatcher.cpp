/*
 * Looks a command up by name in the dispatcher's table, decodes its arguments and runs its
 * handler. Every result, including every thrown exception, is turned into an Outcome value rather
 * than escaping to the caller. Outcome's error holds the rendered text, failure holds the coded
 * Error when there is one, and rejectedByBridge marks refusals made before or while decoding the
 * arguments.
 */
#include "bridge/dispatcher.hpp"
#include "bridge/outcome.hpp"

#include <nlohmann/json.hpp>

#include "common/error_text.hpp"

namespace qaymora::bridge {

const CommandInfo* Dispatcher::find(std::string_view name) const {
  for (const auto& info : table_) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

Outcome Dispatcher::invoke(std::string_view name, const Json& args, CallContext& context) const {
  Outcome out;
  const CommandInfo* info = find(name);
  // An unknown name is a bridge refusal with English text. The handler is never reached.
  if (!info) {
    out.failure = Error(ErrorCode::UnknownCommand, {{"command", std::string(name)}});
    out.error = errorText(*out.failure, "en");
    out.rejectedByBridge = true;
    return out;
  }
  static const Json kEmpty = Json::object();
  // Null arguments are treated as an empty object, so commands that take no arguments may be
  // called with nothing at all.
  const Json& object = args.is_null() ? kEmpty : args;
  if (!object.is_object()) {
    out.failure =
        Error(ErrorCode::ArgsNotObject,
              {{"command", std::string(name)},
               {"reason", "invalid type: " + describeJsonValue(object) + ", expected a map"}});
    out.error = errorText(*out.failure, "en");
    out.rejectedByBridge = true;
    return out;
  }
  try {
    Args decoded(std::string(name), object);
    out.value = info->handler(decoded, context);
    out.ok = true;
  } catch (const BridgeRejection& e) {
    out.error = e.what();
    out.failure = e.error;
    out.rejectedByBridge = true;
  } catch (const CommandFailure& e) {
    out.error = e.what();
    out.failure = e.error;
  } catch (const std::exception& e) {
    out.failure = Error(ErrorCode::CommandFault, {{"reason", e.what()}});
    out.error = errorText(*out.failure, "ar");
  } catch (...) {
    out.failure = Error(ErrorCode::CommandFaultUnknown);
    out.error = errorText(*out.failure, "ar");
  }
  return out;
}

std::string outcomeText(const Outcome& outcome, std::string_view language) {
  // A coded failure is rendered again in the requested language. A failure with no code, such as a
  // CommandFailure built from a sentence, keeps its stored text unchanged.
  return outcome.failure ? errorText(*outcome.failure, language) : outcome.error;
}

}  // namespace qaymora::bridge
