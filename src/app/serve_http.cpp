// The HTTP server of `qaymora serve` (cpp-httplib; its header stays in this one file): the
// embedded screens, the command bridge and its events, on 127.0.0.1 only.
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/serve.hpp"
#include "app/ui_assets.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/outcome.hpp"
#include "engine/standards.hpp"
#include "platform/platform.hpp"

namespace qaymora::app {

namespace {

using namespace std::chrono_literals;
using httplib::Request;
using httplib::Response;
using httplib::Server;

// The bridge's limit for one call, as every transport has it.
constexpr std::size_t kMaxBodyBytes = bridge::kMaxCallBytes;
// Each connection holds a worker while it lives: the browser's six, event streams and a long
// audit must never leave a later call (cancel_audit) waiting for a free one.
constexpr std::size_t kWorkers = 24;
// An uploaded bundle file: the file commands' own limit.
constexpr std::uint64_t kMaxUploadBytes = 4294967296ULL;
constexpr auto kUploadLifetime = std::chrono::hours(1);
// A browser that reloads leaves its old stream open until a write to it fails, which may take
// two keep-alive periods; past this many streams the oldest is ended to make room.
constexpr std::size_t kMaxEventStreams = 8;
constexpr auto kKeepAliveComment = 15s;
// A stream whose reader stopped reading is ended rather than buffered without bound.
constexpr std::size_t kMaxQueuedEvents = 4096;

// Hands every event of the dispatcher to every open stream.
class EventHub {
 public:
  struct Stream {
    std::deque<std::string> queue;
    bool ended = false;  // made room for a newer stream, or fell too far behind
  };

  std::shared_ptr<Stream> subscribe() {
    auto stream = std::make_shared<Stream>();
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return nullptr;
      if (streams_.size() >= kMaxEventStreams) {
        streams_.front()->ended = true;
        streams_.erase(streams_.begin());
      }
      streams_.push_back(stream);
    }
    wake_.notify_all();
    return stream;
  }

  void unsubscribe(const std::shared_ptr<Stream>& stream) {
    {
      std::lock_guard lock(mutex_);
      std::erase(streams_, stream);
    }
    wake_.notify_all();
  }

  void publish(const std::string& text) {
    {
      std::lock_guard lock(mutex_);
      for (auto& stream : streams_) {
        if (stream->queue.size() >= kMaxQueuedEvents) {
          stream->ended = true;
        } else {
          stream->queue.push_back(text);
        }
      }
    }
    wake_.notify_all();
  }

  // The next text for the stream: an event, "" when `limit` passed without one, nullopt when the
  // stream is to end.
  std::optional<std::string> next(Stream& stream, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, limit, [&] { return stopping_ || stream.ended || !stream.queue.empty(); });
    if (stopping_ || stream.ended) return std::nullopt;
    if (stream.queue.empty()) return std::string();
    std::string text = std::move(stream.queue.front());
    stream.queue.pop_front();
    return text;
  }

  // Ends every stream and waits (up to `limit`) until each has written its end: a stream still
  // open when the server stops is cut off instead.
  void stop(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    wake_.wait_for(lock, limit, [&] { return streams_.empty(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<Stream>> streams_;
  bool stopping_ = false;
};

// SIGINT and SIGTERM reach a watcher thread through a pipe (the only safe thing a handler may
// do); a second signal ends the process at once.
int gSignalPipe[2] = {-1, -1};
std::atomic<int> gSignals{0};

extern "C" void onStopSignal(int signal) {
  if (gSignals.fetch_add(1) > 0) ::_exit(128 + signal);
  int saved = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

class StopSignals {
 public:
  StopSignals() {
    if (::pipe2(gSignalPipe, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &previousInt_);
    ::sigaction(SIGTERM, &action, &previousTerm_);
  }
  ~StopSignals() {
    ::sigaction(SIGINT, &previousInt_, nullptr);
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Blocks until a signal arrives or wake() is called.
  void wait() {
    pollfd p{gSignalPipe[0], POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
  }
  void wake() {
    char byte = 0;
    [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &byte, 1);
  }

 private:
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
};

void refuse(Response& res, int status, const std::string& reason) {
  res.status = status;
  res.set_content(reason + "\n", "text/plain; charset=utf-8");
}

class ServeApp {
 public:
  ServeApp(std::string token) : token_(std::move(token)) {}

  // Binds 127.0.0.1; the port bound, or nullopt.
  std::optional<std::uint16_t> bind(std::uint16_t port) {
    configure();
    if (port == 0) {
      int bound = server_.bind_to_any_port("127.0.0.1");
      if (bound <= 0) return std::nullopt;
      port_ = static_cast<std::uint16_t>(bound);
    } else {
      if (!server_.bind_to_port("127.0.0.1", port)) return std::nullopt;
      port_ = port;
    }
    return port_;
  }

  void listen() { server_.listen_after_bind(); }

  void stop() {
    events_.stop(5s);
    // A running audit stops at its next step; the worker serving it can then finish.
    bridge::CallContext context;
    dispatcher_.invoke("cancel_audit", Json::object(), context);
    server_.stop();
  }

 private:
  void configure() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server_.set_address_family(AF_INET);
    // Headers and body go out in separate writes; without this each answer waits for the
    // peer's delayed acknowledgement (about 40 ms).
    server_.set_tcp_nodelay(true);
    server_.set_socket_options([](socket_t socket) {
      int yes = 1;
      ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_.set_keep_alive_max_count(100);
    // An idle connection holds its worker, and a stop waits for it: on the loopback a new
    // connection costs nothing, so idle ones are not kept long.
    server_.set_keep_alive_timeout(2);
    // Each route bounds its own body: the bridge's calls at kMaxBodyBytes, uploads at 4 GiB.
    server_.set_payload_max_length(kMaxUploadBytes);
    server_.set_default_headers({
        {"Content-Security-Policy", ui_assets::contentSecurityPolicy()},
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
    });
    server_.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
      refuse(res, 500, "internal error");
    });
    server_.set_pre_routing_handler([this](const Request& req, Response& res) {
      // Nothing is compressed: on the loopback it only costs time, and brotli at the library's
      // quality takes seconds on an answer of a few megabytes. The request object is the
      // server's own, mutable one; the handler merely sees it as const.
      const_cast<Request&>(req).headers.erase("Accept-Encoding");
      return admit(req, res) ? Server::HandlerResponse::Unhandled
                             : Server::HandlerResponse::Handled;
    });
    // A client that waits for "100 Continue" is refused before it sends the body. The library
    // writes this answer bare: it needs its length, and the connection ends with it since the
    // announced body never follows.
    server_.set_expect_100_continue_handler([this](const Request& req, Response& res) {
      const std::uint64_t limit = req.path == "/api/upload" ? kMaxUploadBytes : kMaxBodyBytes;
      if (admit(req, res) && req.get_header_value<std::uint64_t>("Content-Length") <= limit) {
        return 100;
      }
      if (res.status != 401 && res.status != 403) refuse(res, 413, "the request body is too large");
      res.set_header("Content-Length", std::to_string(res.body.size()));
      res.set_header("Connection", "close");
      return res.status;
    });

    server_.Get("/api/events", [this](const Request&, Response& res) { openEventStream(res); });
    server_.Post("/api/invoke", [this](const Request&, Response& res,
                                       const httplib::ContentReader& read) { invoke(res, read); });
    server_.Post("/api/upload", [this](const Request&, Response& res,
                                       const httplib::ContentReader& read) { upload(res, read); });
    server_.Get(R"(/.*)", [this](const Request& req, Response& res) { serveFile(req, res); });
  }

  // Host, Origin and the launch token; false after writing the refusal.
  bool admit(const Request& req, Response& res) const {
    if (!isAllowedHost(req.get_header_value("Host"), port_)) {
      refuse(res, 403, "this server answers only at 127.0.0.1:" + std::to_string(port_));
      return false;
    }
    if (req.has_header("Origin") && !isAllowedOrigin(req.get_header_value("Origin"), port_)) {
      refuse(res, 403, "requests from other origins are refused");
      return false;
    }
    // Only the bridge takes a body; anything else sent one is refused before it is read.
    if (req.method != "GET" && req.method != "HEAD" &&
        !(req.method == "POST" && (req.path == "/api/invoke" || req.path == "/api/upload"))) {
      refuse(res, 405, "method not allowed");
      return false;
    }
    const bool guarded =
        req.path.rfind("/api/", 0) == 0 || req.path == "/" || req.path == "/index.html";
    if (!guarded) return true;
    std::string token;
    if (req.has_header(std::string(kTokenHeader))) {
      token = req.get_header_value(std::string(kTokenHeader));
    } else if (req.has_param(std::string(kTokenParameter))) {
      token = req.get_param_value(std::string(kTokenParameter));
    } else {
      refuse(res, 401, "the launch token is missing: open the address that qaymora serve printed");
      return false;
    }
    if (!sameToken(token, token_)) {
      refuse(res, 403, "the launch token is wrong");
      return false;
    }
    return true;
  }

  void serveFile(const Request& req, Response& res) const {
    std::string path = req.path == "/" ? "index.html" : req.path.substr(1);
    const ui_assets::File* file = path.rfind("api/", 0) == 0 ? nullptr : ui_assets::find(path);
    if (!file) {
      refuse(res, 404, "not found");
      return;
    }
    std::string_view mime = ui_assets::mimeType(path);
    if (path != "index.html") {
      res.set_content(file->bytes.data(), file->bytes.size(), std::string(mime));
      return;
    }
    std::string page(file->bytes);
    for (std::size_t at = page.find(ui_assets::kTokenPlaceholder); at != std::string::npos;
         at = page.find(ui_assets::kTokenPlaceholder, at + token_.size())) {
      page.replace(at, ui_assets::kTokenPlaceholder.size(), token_);
    }
    res.set_content(page, std::string(mime));
  }

  void invoke(Response& res, const httplib::ContentReader& read) {
    std::string body;
    bool tooLarge = false;
    bool complete = read([&](const char* data, std::size_t size) {
      if (body.size() + size > kMaxBodyBytes) {
        tooLarge = true;
        return false;
      }
      body.append(data, size);
      return true;
    });
    if (tooLarge || res.status == 413) {
      refuse(res, 413, "the request body is too large");
      return;
    }
    if (!complete) {
      refuse(res, 400, "the request body could not be read");
      return;
    }
    std::string command, error;
    Json args;
    if (!parseInvokeRequest(body, command, args, error)) {
      refuse(res, 400, error);
      return;
    }
    body.clear();
    body.shrink_to_fit();
    bridge::CallContext context;
    context.emit = [this](const std::string& event, const Json& data) {
      events_.publish(serverSentEvent(event, data));
    };
    bridge::Outcome outcome = dispatcher_.invoke(command, args, context);
    res.status = 200;
    res.set_content(invokeAnswer(outcome), "application/json; charset=utf-8");
  }

  // A bundle file chosen in the browser, streamed to a private file that the file commands then
  // read by its path. The body never sits in memory.
  void upload(Response& res, const httplib::ContentReader& read) {
    if (uploads_.empty()) {
      refuse(res, 503, "uploads are not available");
      return;
    }
    removeStaleUploads();
    std::string path = (uploads_ / "upload-XXXXXX.json").string();
    const int fd = ::mkstemps(path.data(), 5);  // 0600 in a 0700 folder
    if (fd < 0) {
      refuse(res, 500, "the upload could not be stored");
      return;
    }
    std::uint64_t written = 0;
    bool tooLarge = false, writeFailed = false;
    const bool complete = read([&](const char* data, std::size_t size) {
      if (written + size > kMaxUploadBytes) {
        tooLarge = true;
        return false;
      }
      while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          writeFailed = true;
          return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        written += static_cast<std::uint64_t>(n);
      }
      return true;
    });
    const bool closed = ::close(fd) == 0;
    if (tooLarge || res.status == 413 || writeFailed || !complete || !closed) {
      ::unlink(path.c_str());
      if (tooLarge || res.status == 413) {
        refuse(res, 413, "the file is larger than 4 GiB");
      } else if (writeFailed || !closed) {
        refuse(res, 500, "the upload could not be stored");
      } else {
        refuse(res, 400, "the request body could not be read");
      }
      return;
    }
    Json value = Json::object();
    value["path"] = path;
    res.status = 200;
    res.set_content(invokeAnswer(bridge::Outcome{true, std::move(value), {}, false}),
                    "application/json; charset=utf-8");
  }

  void removeStaleUploads() const {
    std::error_code ec;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (std::filesystem::directory_iterator it(uploads_, ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code timeError;
      const auto changed = it->last_write_time(timeError);
      if (!timeError && now - changed > kUploadLifetime) std::filesystem::remove(it->path(), ec);
    }
  }

 public:
  // The private folder of uploads: made at start, removed with everything in it at exit.
  bool makeUploadFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "qaymora-serve-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return false;  // mode 0700
    uploads_ = pattern;
    return true;
  }
  void removeUploadFolder() {
    std::error_code ec;
    if (!uploads_.empty()) std::filesystem::remove_all(uploads_, ec);
  }

 private:
  void openEventStream(Response& res) {
    auto stream = events_.subscribe();
    if (!stream) {
      refuse(res, 503, "the server is stopping");
      return;
    }
    auto greeted = std::make_shared<bool>(false);
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream, greeted](std::size_t, httplib::DataSink& sink) {
          std::string text;
          if (!*greeted) {
            // Tells the reader the stream is registered: every later event reaches it.
            *greeted = true;
            text = ": open\n\n";
          } else if (auto next = events_.next(*stream, kKeepAliveComment)) {
            text = next->empty() ? std::string(": keep-alive\n\n") : std::move(*next);
          } else {
            sink.done();
            return true;
          }
          return sink.write(text.data(), text.size());
        },
        [this, stream](bool) { events_.unsubscribe(stream); });
  }

  std::string token_;
  std::uint16_t port_ = 0;
  std::filesystem::path uploads_;
  Server server_;
  bridge::Dispatcher dispatcher_;
  EventHub events_;
};

}  // namespace

int serveMain(const std::vector<std::string>& args) {
  std::string error;
  auto options = parseServeOptions(args, error);
  if (!options) {
    std::cerr << "qaymora serve: " << error << "\n\n";
    printServeHelp(std::cerr);
    return 2;
  }
  if (options->help) {
    printServeHelp(std::cout);
    return 0;
  }
  try {
    engine::loadStandards();
  } catch (const std::exception& e) {
    std::cerr << "qaymora: " << e.what() << "\n";
    return 1;
  }
  // A browser that goes away mid-answer must not end the server with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);

  std::optional<StopSignals> signals;
  std::optional<ServeApp> app;
  std::string token;
  try {
    token = newLaunchToken();
    signals.emplace();
  } catch (const std::exception& e) {
    std::cerr << "qaymora serve: " << e.what() << "\n";
    return 1;
  }
  app.emplace(token);
  if (!app->makeUploadFolder()) {
    std::cerr << "qaymora serve: cannot make a private folder for uploads: " << std::strerror(errno)
              << "\n";
    return 1;
  }
  struct UploadsRemoved {
    std::optional<ServeApp>& app;
    ~UploadsRemoved() { app->removeUploadFolder(); }
  } uploadsRemoved{app};
  auto port = app->bind(options->port);
  if (!port) {
    std::cerr << "qaymora serve: cannot listen on 127.0.0.1:" << options->port
              << " (is the port in use?)\n";
    return 1;
  }
  const std::string address = launchAddress(*port, token);
  std::cout << "Serving on " << address << std::endl;

  std::atomic<bool> stopping{false};
  std::thread watcher([&] {
    signals->wait();
    stopping = true;
    app->stop();
  });
  if (options->open) {
    if (auto failure = platform::current().launcher->openUrl(address)) {
      std::cerr << "qaymora serve: could not open a browser (" << *failure
                << "); open the address above yourself\n";
    }
  }
  app->listen();
  const bool stoppedBySignal = stopping.load();
  if (!stoppedBySignal) signals->wake();
  watcher.join();
  if (!stoppedBySignal) {
    std::cerr << "qaymora serve: the server stopped unexpectedly\n";
    return 1;
  }
  return 0;
}

}  // namespace qaymora::app
