#include "bridge/stdio_transport.hpp"

#include <istream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "bridge/worker_pool.hpp"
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

enum class LineRead { Line, TooLong, End };

// One line without its newline, kept only up to `cap` bytes: a longer line is read to its end
// and dropped, so no input line costs more memory than the cap.
LineRead readBoundedLine(std::istream& in, std::string& line, std::size_t cap) {
  line.clear();
  std::streambuf* buffer = in.rdbuf();
  bool any = false, tooLong = false;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      if (!any) return LineRead::End;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (tooLong) continue;
    if (line.size() >= cap) {
      tooLong = true;
      std::string().swap(line);
      continue;
    }
    line.push_back(static_cast<char>(c));
  }
  return tooLong ? LineRead::TooLong : LineRead::Line;
}
}  // namespace

void runStdioSession(std::istream& in, std::ostream& out, const Dispatcher& dispatcher,
                     std::size_t maxLineBytes) {
  // Reading must not flush a tied output stream: workers write answers meanwhile, and a flush
  // from this thread outside the writer's lock races with them (answers sent twice or torn).
  // Every answer is flushed by the writer itself.
  std::ostream* tied = in.tie(nullptr);
  LineWriter writer(out);
  {
    WorkerPool workers;  // ends by waiting for every call still running
    std::string line;
    for (LineRead read; (read = readBoundedLine(in, line, maxLineBytes)) != LineRead::End;) {
      if (read == LineRead::TooLong) {
        writer.write(rejection(nullptr, "invalid request line: longer than " +
                                            std::to_string(maxLineBytes) + " bytes"));
        continue;
      }
      if (isBlank(line)) continue;
      std::string error;
      auto request = parseJson(line, &error);
      std::string().swap(line);  // the parsed request holds it now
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
      Json args = Json::object();
      if (auto it = request->find("args"); it != request->end()) args = std::move(*it);
      request.reset();

      auto call = [&dispatcher, &writer, command, args = std::move(args), id]() {
        CallContext context;
        context.emit = [&writer](const std::string& event, const Json& data) {
          writer.write(Json{{"event", event}, {"data", data}});
        };
        writer.write(answer(id, dispatcher.invoke(command, args, context)));
      };
      const CommandInfo* info = dispatcher.find(command);
      if (info && info->async) {
        workers.submit(std::move(call));
      } else {
        call();
      }
    }
  }
  in.tie(tied);
}

}  // namespace qaymora::bridge
