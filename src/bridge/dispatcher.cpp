#include "bridge/dispatcher.hpp"
#include "bridge/outcome.hpp"

#include <nlohmann/json.hpp>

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
  if (!info) {
    out.error = "command " + std::string(name) + " not found";
    out.rejectedByBridge = true;
    return out;
  }
  static const Json kEmpty = Json::object();
  const Json& object = args.is_null() ? kEmpty : args;
  if (!object.is_object()) {
    out.error = "invalid args for command `" + std::string(name) +
                "`: invalid type: " + describeJsonValue(object) + ", expected a map";
    out.rejectedByBridge = true;
    return out;
  }
  try {
    Args decoded(std::string(name), object);
    out.value = info->handler(decoded, context);
    out.ok = true;
  } catch (const BridgeRejection& e) {
    out.error = e.what();
    out.rejectedByBridge = true;
  } catch (const CommandFailure& e) {
    out.error = e.what();
  } catch (const std::exception& e) {
    out.error = std::string("خطأ داخلي في التطبيق: ") + e.what();
  } catch (...) {
    out.error = "خطأ داخلي غير معروف في التطبيق";
  }
  return out;
}

}  // namespace qaymora::bridge
