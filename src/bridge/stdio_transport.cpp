#include "bridge/stdio_transport.hpp"

#include <istream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/outcome.hpp"
#include "bridge/worker_pool.hpp"
#include "common/json_stream.hpp"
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

// One input line handed to the JSON reader in blocks as it is read, so a request is parsed
// while it arrives and never held as text: the reader sees the end of input at the newline or
// past `cap` bytes. A line refused part-way is read to its end by drain(), in blocks, unkept.
class LineSource final : public JsonChunkSource {
 public:
  LineSource(std::istream& in, std::size_t cap) : in_(in), cap_(cap) {}

  // False at the end of the input, before any byte of a new line.
  bool start() {
    readBlock();
    return any_;
  }

  std::string_view nextChunk() override {
    if (pending_.empty() && !ended_) readBlock();
    if (total_ > cap_) {
      tooLong_ = true;
      return {};
    }
    return std::exchange(pending_, std::string_view());
  }

  void drain() {
    pending_ = {};
    while (!ended_)
      readBlock();
  }

  bool tooLong() const { return tooLong_ || total_ > cap_; }
  // Only white space (the line is read to its end first); a longer line is never blank here.
  bool blank() const {
    if (tooLong()) return false;
    return total_ <= head_.size() ? isBlank(head_) : onlyAsciiSpace_;
  }

 private:
  void readBlock() {
    in_.getline(block_.data(), static_cast<std::streamsize>(block_.size()));
    const auto got = static_cast<std::size_t>(in_.gcount());
    // A full block without the newline sets failbit: the line goes on.
    const bool more = in_.fail() && !in_.eof() && got == block_.size() - 1;
    const bool atEnd = in_.eof();
    if (more) in_.clear();
    if (got == 0) {  // end of input (or a stream that failed)
      ended_ = true;
      pending_ = {};
      return;
    }
    any_ = true;
    const std::size_t text = more || atEnd ? got : got - 1;  // the newline is counted, not kept
    total_ += text;
    if (head_.size() < kHead) head_.append(block_.data(), std::min(text, kHead - head_.size()));
    for (std::size_t i = 0; onlyAsciiSpace_ && i < text; ++i) {
      const char c = block_[i];
      onlyAsciiSpace_ = c == ' ' || c == '\t' || c == '\r';
    }
    pending_ = std::string_view(block_.data(), text);
    if (!more) ended_ = true;
  }

  static constexpr std::size_t kHead = 4096;
  std::istream& in_;
  std::size_t cap_;
  static thread_local std::vector<char> block_;
  std::string_view pending_;
  std::string head_;
  std::uint64_t total_ = 0;
  bool any_ = false, ended_ = false, tooLong_ = false, onlyAsciiSpace_ = true;
};

thread_local std::vector<char> LineSource::block_(1 << 16);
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
    for (;;) {
      LineSource line(in, maxLineBytes);
      if (!line.start()) break;
      std::string error;
      auto request = readJson(line, &error);
      if (!request || line.tooLong()) {
        line.drain();
        if (line.tooLong()) {
          writer.write(rejection(nullptr, "invalid request line: longer than " +
                                              std::to_string(maxLineBytes) + " bytes"));
        } else if (!line.blank()) {
          writer.write(rejection(nullptr, "invalid request line: " + error));
        }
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
