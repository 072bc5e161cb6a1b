/*
 * Answers the commands about the application itself: its names and versions, the register of
 * commands read from commandTable, and the check of a stored result body against a schema version.
 * Each handler builds a JSON value and returns it for the dispatcher to wrap.
 */
#include "bridge/core_commands.hpp"

#include <nlohmann/json.hpp>

#include "common/product.hpp"
#include "engine/model.hpp"

namespace qaymora::bridge {

Json appInfoCommand(const Args&, CallContext&) {
  Json out = Json::object();
  out["name"] = kProductNameEn;
  out["nameAr"] = kProductNameAr;
  out["maker"] = kMakerEn;
  out["makerAr"] = kMakerAr;
  out["version"] = kAppVersion;
  out["engineVersion"] = engine::kEngineVersion;
  return out;
}

Json listCommandsCommand(const Args&, CallContext&) {
  Json out = Json::array();
  for (const auto& info : commandTable()) {
    out.push_back(Json{{"name", info.name},
                       {"arguments", info.arguments},
                       {"result", info.result},
                       {"async", info.async}});
  }
  return out;
}

Json validateStoredResultCommand(const Args& args, CallContext&) {
  std::string body = args.string("body");
  std::int64_t version = args.integer("schemaVersion");
  auto check = engine::validateStoredResult(body, version);
  Json out = Json::object();
  // "ok" follows whether validation produced a result. Otherwise the reason is dereferenced, so
  // validation must supply one whenever it gives no result.
  out["ok"] = check.result != nullptr;
  if (check.result) {
    // An older body gains the completeness fact its own texts show; a newer one keeps it.
    Json& result = *check.result;
    // Completeness is recomputed from the body and overwrites any value the body already carried.
    result["completeness"] = engine::toJson(engine::completenessOfBody(result));
    out["result"] = std::move(result);
  } else {
    out["reason"] = toJson(*check.reason);
  }
  return out;
}

}  // namespace qaymora::bridge
