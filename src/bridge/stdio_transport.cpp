#include "bridge/stdio_transport.hpp"

#include <istream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "bridge/outcome.hpp"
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
    addFailureCode(line, outcome);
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
// in blocks and dropped, so no input line costs more memory than the cap.
LineRead readBoundedLine(std::istream& in, std::string& line, std::size_t cap) {
  line.clear();
  static thread_local std::vector<char> block(1 << 16);
  bool any = false, tooLong = false;
  for (;;) {
    in.getline(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    // A full block without the newline sets failbit: the line goes on.
    const bool more = in.fail() && !in.eof() && got == block.size() - 1;
    const bool ended = in.eof();
    if (more) in.clear();
    if (got == 0) break;  // end of input (or a stream that failed)
    any = true;
    const std::size_t text = more || ended ? got : got - 1;  // the newline is counted, not kept
    if (!tooLong && line.size() + text > cap) {
      tooLong = true;
      std::string().swap(line);
    }
    if (!tooLong) line.append(block.data(), text);
    if (!more) break;
  }
  if (!any) return LineRead::End;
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
