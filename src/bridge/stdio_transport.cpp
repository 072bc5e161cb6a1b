#include "bridge/stdio_transport.hpp"

#include <istream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/text.hpp"

namespace qaymora::bridge {

namespace {
class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}
  void write(const Json& line) {
    std::string text = dumpJson(line);
    std::lock_guard lock(mutex_);
    out_ << text << '\n';
    out_.flush();
  }

 private:
  std::ostream& out_;
  std::mutex mutex_;
};

Json answer(const Json& id, const Outcome& outcome) {
  Json line = Json::object();
  line["id"] = id;
  line["ok"] = outcome.ok;
  if (outcome.ok) {
    line["value"] = outcome.value;
  } else {
    line["error"] = outcome.error;
    line["rejectedByBridge"] = outcome.rejectedByBridge;
  }
  return line;
}

Json rejection(const Json& id, const std::string& message) {
  Outcome outcome;
  outcome.error = message;
  outcome.rejectedByBridge = true;
  return answer(id, outcome);
}
}  // namespace

void runStdioSession(std::istream& in, std::ostream& out, const Dispatcher& dispatcher) {
  // Reading must not flush a tied output stream: workers write answers meanwhile, and a flush
  // from this thread outside the writer's lock races with them (answers sent twice or torn).
  // Every answer is flushed by the writer itself.
  std::ostream* tied = in.tie(nullptr);
  LineWriter writer(out);
  std::vector<std::thread> running;
  std::string line;
  while (std::getline(in, line)) {
    if (isBlank(line)) continue;
    std::string error;
    auto request = parseJson(line, &error);
    if (!request) {
      writer.write(rejection(nullptr, "invalid request line: " + error));
      continue;
    }
    Json id = request->is_object() && request->contains("id") ? (*request)["id"] : Json(nullptr);
    if (!request->is_object() || !request->contains("command") ||
        !(*request)["command"].is_string()) {
      writer.write(rejection(id, "invalid request: expected {\"id\", \"command\", \"args\"}"));
      continue;
    }
    std::string command = (*request)["command"].get<std::string>();
    Json args = request->contains("args") ? (*request)["args"] : Json::object();

    auto call = [&dispatcher, &writer, command, args = std::move(args), id]() {
      CallContext context;
      context.emit = [&writer](const std::string& event, const Json& data) {
        writer.write(Json{{"event", event}, {"data", data}});
      };
      writer.write(answer(id, dispatcher.invoke(command, args, context)));
    };
    const CommandInfo* info = dispatcher.find(command);
    if (info && info->async) {
      running.emplace_back(std::move(call));
    } else {
      call();
    }
  }
  for (auto& t : running)
    t.join();
  in.tie(tied);
}

}  // namespace qaymora::bridge
