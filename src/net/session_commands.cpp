/*
 * Exposes the crawl-session registry as bridge commands. Each command reads its named arguments,
 * calls the matching registry function and converts the result to JSON, with `answer` turning a
 * SessionFailure into a CommandFailure carrying the same message.
 */
#include "net/session_commands.hpp"

#include <nlohmann/json.hpp>

#include "net/crawl_session.hpp"

namespace qaymora::net {

namespace {
// Runs a registry call and turns its failure into the command's failure text.
template <typename F>
Json answer(F&& call) {
  // Only the registry call runs inside the try. Arguments are read before it, so anything the
  // argument readers throw passes through untranslated.
  try {
    return call();
  } catch (const SessionFailure& failure) {
    throw bridge::CommandFailure(failure.what());
  }
}
}  // namespace

Json openSessionCommand(const bridge::Args& args, bridge::CallContext&) {
  std::string rootUrl = args.string("rootUrl");
  bool allowInsecure = args.boolean("allowInsecure");
  return answer([&] { return toJson(openSession(rootUrl, allowInsecure)); });
}

Json fetchBatchCommand(const bridge::Args& args, bridge::CallContext&) {
  std::string runId = args.string("runId");
  std::vector<std::string> urls = args.stringArray("urls");
  std::string mode = args.string("mode");
  return answer([&] { return toJson(fetchBatch(runId, urls, mode)); });
}

Json sessionFactsCommand(const bridge::Args& args, bridge::CallContext&) {
  std::string runId = args.string("runId");
  return answer([&] { return toJson(sessionFacts(runId)); });
}

Json cancelSessionCommand(const bridge::Args& args, bridge::CallContext&) {
  std::string runId = args.string("runId");
  return answer([&] { return Json(cancelSession(runId)); });
}

Json closeSessionCommand(const bridge::Args& args, bridge::CallContext&) {
  std::string runId = args.string("runId");
  return answer([&] { return Json(closeSession(runId)); });
}

}  // namespace qaymora::net
