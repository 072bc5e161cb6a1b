// The HTTP server of `qaymora serve` (cpp-httplib; its header stays in this one file): the
// embedded screens, the command bridge and its events, on 127.0.0.1 only.
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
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
#include "common/json_stream.hpp"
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
// A request holds a worker from its whole head to its answer: the browser's six, event streams
// and a long audit must never leave a later call (cancel_audit) waiting for a free one.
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

// ---- request heads gathered without a worker ----
//
// The library gives each connection a worker from the moment it is accepted, so clients that
// send their head a line at a time hold every worker, and a head of endless fields grows without
// bound. Here one thread gathers every head (and waits on idle keep-alive connections) with
// poll(); only a connection whose head arrived whole, within the limits and the deadline, takes
// a worker, and goes back to the gatherer when its answer is written.

constexpr auto kHeadDeadline = 10s;
// A connection waiting for its next request (the first one or a keep-alive one) is closed after
// this long without a byte.
constexpr auto kIdleLimit = 10s;
constexpr auto kKeepAliveIdleLimit = 2s;
constexpr std::size_t kKeepAliveRequests = 100;
// Connections still sending their head or idle; past this the one waiting longest is closed.
constexpr std::size_t kMaxGathered = 256;
// A refused connection's further bytes are read and dropped for a moment, so that the peer
// reads the refusal instead of a reset.
constexpr auto kLingerLimit = 2s;
constexpr std::size_t kLingerBytes = 1 << 20;
constexpr int kBodyReadTimeoutMs = 5000;
constexpr int kWriteTimeoutMs = 5000;

using SteadyClock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events`; false on timeout or a failure.
bool waitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

void closeConnection(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// A socket for the library's request handling, whose first bytes (the head and perhaps more)
// were already read by the gatherer.
class GatheredStream final : public httplib::Stream {
 public:
  GatheredStream(int fd, std::string received) : fd_(fd), buffer_(std::move(received)) {}

  bool is_readable() const override {
    return at_ < buffer_.size() || waitFor(fd_, POLLIN, kBodyReadTimeoutMs);
  }
  // Also false once the peer has gone: an event stream then ends.
  bool is_writable() const override {
    if (!waitFor(fd_, POLLOUT, kWriteTimeoutMs)) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) {
      if (p.revents & (POLLHUP | POLLERR)) return false;
      char byte;
      if (::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return false;
    }
    return true;
  }

  ssize_t read(char* out, std::size_t size) override {
    if (at_ == buffer_.size() && size < kChunk) {
      // Small reads (the library reads lines a byte at a time) are served from a chunk.
      buffer_.resize(kChunk);
      at_ = 0;
      const ssize_t n = receive(buffer_.data(), kChunk);
      buffer_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      if (n <= 0) return n;
    }
    if (at_ < buffer_.size()) {
      const std::size_t n = std::min(size, buffer_.size() - at_);
      std::memcpy(out, buffer_.data() + at_, n);
      at_ += n;
      if (at_ == buffer_.size()) {
        buffer_.clear();
        at_ = 0;
      }
      return static_cast<ssize_t>(n);
    }
    return receive(out, size);
  }

  ssize_t write(const char* data, std::size_t size) override {
    std::size_t sent = 0;
    while (sent < size) {
      const ssize_t n = ::send(fd_, data + sent, size - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!waitFor(fd_, POLLOUT, kWriteTimeoutMs)) return -1;
      } else {
        return -1;
      }
    }
    return static_cast<ssize_t>(sent);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address(::getsockname, ip, port);
  }
  socket_t socket() const override { return fd_; }

  // Bytes read past the end of the request just served: the start of the next.
  std::string leftover() && { return buffer_.substr(at_); }

 private:
  static constexpr std::size_t kChunk = 4096;

  ssize_t receive(char* out, std::size_t size) {
    for (;;) {
      const ssize_t n = ::recv(fd_, out, size, 0);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (!waitFor(fd_, POLLIN, kBodyReadTimeoutMs)) return -1;
    }
  }

  void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    ip.clear();
    port = 0;
    if (get(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0 || a.sin_family != AF_INET) return;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(a.sin_port);
  }

  int fd_;
  std::string buffer_;
  std::size_t at_ = 0;
};

// The short answer the gatherer writes itself before closing a connection.
void writeRefusal(int fd, int status, std::string_view reason, std::string_view text) {
  const std::string body = std::string(text) + "\n";
  const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
                             "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  // The socket's buffer takes an answer this small whole; a peer that reads nothing loses it.
  [[maybe_unused]] ssize_t n = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
}

class HeadGatherer {
 public:
  // Serves one request whose head arrived whole; true when the connection may carry another.
  using Serve = std::function<bool(GatheredStream&, bool lastRequest)>;

  HeadGatherer(Serve serve, std::size_t workers) : serve_(std::move(serve)), workers_(workers) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error(std::strerror(errno));
    thread_ = std::thread([this] { run(); });
  }
  ~HeadGatherer() {
    stop();
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  HeadGatherer(const HeadGatherer&) = delete;
  HeadGatherer& operator=(const HeadGatherer&) = delete;

  // A new connection, from the library's accept loop.
  void accept(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    add(Connection{fd, {}, {}, SteadyClock::now() + kIdleLimit, 0});
  }

  // Closes every gathered connection and waits for the requests being served.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    wake();
    thread_.join();
    workers_.shutdown();
    std::lock_guard lock(mutex_);
    for (auto& c : incoming_)
      closeConnection(c.fd);
    incoming_.clear();
  }

 private:
  struct Connection {
    int fd;
    std::string received;
    RequestHeadScanner scanner;
    SteadyClock::time_point deadline;
    std::size_t served;      // requests already answered on it
    bool started = false;    // a byte of the next request has arrived
    bool lingering = false;  // refused: its input is dropped until it closes or time runs out
    std::size_t dropped = 0;
  };

  void add(Connection c) {
    {
      std::lock_guard lock(mutex_);
      if (!stopping_) {
        incoming_.push_back(std::move(c));
        c.fd = -1;
      }
    }
    if (c.fd >= 0) {
      closeConnection(c.fd);
      return;
    }
    wake();
  }

  void wake() {
    char byte = 0;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
  }

  void handOver(Connection c) {
    workers_.enqueue(
        [this, fd = c.fd, received = std::move(c.received), served = c.served]() mutable {
          GatheredStream stream(fd, std::move(received));
          const bool last = served + 1 >= kKeepAliveRequests;
          if (!serve_(stream, last) || last) {
            closeConnection(fd);
            return;
          }
          Connection next{fd,
                          std::move(stream).leftover(),
                          {},
                          SteadyClock::now() + kKeepAliveIdleLimit,
                          served + 1};
          next.started = !next.received.empty();
          if (next.started) next.deadline = SteadyClock::now() + kHeadDeadline;
          add(std::move(next));
        });
  }

  // Reads what has arrived; false when the connection is done with (closed or handed over).
  bool readFrom(Connection& c) {
    char chunk[16384];
    for (;;) {
      const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) {
        closeConnection(c.fd);
        return false;
      }
      if (c.lingering) {
        c.dropped += static_cast<std::size_t>(n);
        if (c.dropped > kLingerBytes) {
          closeConnection(c.fd);
          return false;
        }
        continue;
      }
      if (!c.started) {
        c.started = true;
        c.deadline = SteadyClock::now() + kHeadDeadline;
      }
      c.received.append(chunk, static_cast<std::size_t>(n));
      switch (c.scanner.scan(c.received)) {
        case RequestHead::partial:
          break;
        case RequestHead::whole:
          handOver(std::move(c));
          return false;
        case RequestHead::tooLarge:
          refuse(c, 431, "Request Header Fields Too Large",
                 "the request head is too large: at most 100 fields and 64 KiB");
          break;
      }
    }
    return true;
  }

  void refuse(Connection& c, int status, std::string_view reason, std::string_view text) {
    writeRefusal(c.fd, status, reason, text);
    ::shutdown(c.fd, SHUT_WR);
    c.lingering = true;
    c.received.clear();
    c.received.shrink_to_fit();
    c.deadline = SteadyClock::now() + kLingerLimit;
  }

  void run() {
    std::vector<Connection> gathered;
    std::vector<pollfd> polled;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        for (auto& c : incoming_)
          gathered.push_back(std::move(c));
        incoming_.clear();
      }
      // Too many at once: the ones waiting longest make room (a page's request is whole at once).
      while (gathered.size() > kMaxGathered) {
        auto oldest = std::min_element(gathered.begin(), gathered.end(),
                                       [](auto& a, auto& b) { return a.deadline < b.deadline; });
        closeConnection(oldest->fd);
        gathered.erase(oldest);
      }
      auto now = SteadyClock::now();
      for (auto it = gathered.begin(); it != gathered.end();) {
        if (it->deadline > now) {
          ++it;
          continue;
        }
        if (it->started && !it->lingering) {
          refuse(*it, 408, "Request Timeout", "the request did not arrive whole within 10 seconds");
          ++it;
          continue;
        }
        closeConnection(it->fd);
        it = gathered.erase(it);
      }
      auto next = now + kIdleLimit;
      for (const auto& c : gathered)
        next = std::min(next, c.deadline);
      polled.assign(1, pollfd{wake_[0], POLLIN, 0});
      for (const auto& c : gathered)
        polled.push_back(pollfd{c.fd, POLLIN, 0});
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
      const int n = ::poll(polled.data(), polled.size(), static_cast<int>(std::max<long>(wait, 0)));
      if (n < 0 && errno != EINTR) break;
      if (n <= 0) continue;
      if (polled[0].revents) {
        char drain[64];
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
      }
      std::vector<Connection> kept;
      kept.reserve(gathered.size());
      for (std::size_t i = 0; i < gathered.size(); ++i) {
        if (polled[i + 1].revents == 0 || readFrom(gathered[i])) {
          kept.push_back(std::move(gathered[i]));
        }
      }
      gathered = std::move(kept);
    }
    for (auto& c : gathered)
      closeConnection(c.fd);
  }

  Serve serve_;
  httplib::ThreadPool workers_;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::vector<Connection> incoming_;
  bool stopping_ = false;
  std::thread thread_;
};

// The library's server with its per-connection work replaced: connections go to the gatherer,
// and only whole requests reach the library's parsing and routing.
class GatedServer final : public Server {
 public:
  void gateWith(HeadGatherer* gatherer) { gatherer_ = gatherer; }
  bool serveRequest(httplib::Stream& stream, bool lastRequest) {
    bool closed = false;
    const bool ok = process_request(stream, lastRequest, closed, nullptr);
    return ok && !closed;
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    gatherer_->accept(sock);
    return true;
  }
  HeadGatherer* gatherer_ = nullptr;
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

  void listen() {
    server_.listen_after_bind();
    gatherer_->stop();
  }

  // A one-time address for the browser.
  std::string openingAddress() {
    return launchPassAddress(port_, passes_.issue(SteadyClock::now()));
  }

  void stop() {
    events_.stop(5s);
    // A running audit stops at its next step; the worker serving it can then finish.
    bridge::CallContext context;
    dispatcher_.invoke("cancel_audit", Json::object(), context);
    server_.stop();
  }

 private:
  void configure() {
    gatherer_.emplace(
        [this](GatheredStream& stream, bool lastRequest) {
          return server_.serveRequest(stream, lastRequest);
        },
        kWorkers);
    server_.gateWith(&*gatherer_);
    // Accepted connections are only handed to the gatherer.
    server_.new_task_queue = [] { return new httplib::ThreadPool(2); };
    server_.set_address_family(AF_INET);
    // Headers and body go out in separate writes; without this each answer waits for the
    // peer's delayed acknowledgement (about 40 ms).
    server_.set_tcp_nodelay(true);
    server_.set_socket_options([](socket_t socket) {
      int yes = 1;
      ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // What the answers announce; the gatherer keeps to the same.
    server_.set_keep_alive_max_count(kKeepAliveRequests);
    server_.set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(kKeepAliveIdleLimit).count());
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

    server_.Get(R"(/launch/[0-9a-f]*)",
                [this](const Request& req, Response& res) { launch(req, res); });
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
    // Nor does a read: a body trickled to a file's address would hold a worker.
    if (req.method != "POST" && (req.get_header_value<std::uint64_t>("Content-Length") > 0 ||
                                 req.has_header("Transfer-Encoding"))) {
      refuse(res, 400, "this request takes no body");
      return false;
    }
    const bool guarded =
        req.path.rfind("/api/", 0) == 0 || req.path == "/" || req.path == "/index.html";
    if (!guarded) return true;
    std::string token;
    bool byCookie = false;
    if (req.has_header(std::string(kTokenHeader))) {
      token = req.get_header_value(std::string(kTokenHeader));
    } else if (req.has_param(std::string(kTokenParameter))) {
      token = req.get_param_value(std::string(kTokenParameter));
    } else if (auto cookie = sessionCookieIn(req)) {
      token = std::move(*cookie);
      byCookie = true;
    } else {
      refuse(res, 401, "the launch token is missing: open the address that qaymora serve printed");
      return false;
    }
    if (!sameToken(token, token_)) {
      refuse(res, 403, "the launch token is wrong");
      return false;
    }
    // A cookie goes with every request the browser makes to this host, whichever page asked for
    // it: a call that changes something must also say it comes from this server's own page.
    if (byCookie && req.method == "POST" && !req.has_header("Origin")) {
      refuse(res, 403, "requests without an origin are refused");
      return false;
    }
    return true;
  }

  std::optional<std::string> sessionCookieIn(const Request& req) const {
    const std::string name = sessionCookieName(port_);
    const std::size_t count = req.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < count; ++i) {
      if (auto value = cookieValue(req.get_header_value("Cookie", i), name)) return value;
    }
    return std::nullopt;
  }

  // The browser opened at a one-time pass: exchanged once for the session cookie.
  void launch(const Request& req, Response& res) {
    const std::string pass = req.path.substr(kLaunchPathPrefix.size());
    if (!passes_.redeem(pass, SteadyClock::now())) {
      refuse(res, 403,
             "this launch address was already used or has expired: open the address that "
             "qaymora serve printed");
      return;
    }
    res.status = 303;
    res.set_header("Set-Cookie", sessionCookie(port_, token_));
    res.set_header("Location", "/");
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
    if (sameToken(req.get_param_value(std::string(kTokenParameter)), token_)) {
      // Opened at the printed address: later loads need no token in the address.
      res.set_header("Set-Cookie", sessionCookie(port_, token_));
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
    // Size and nesting are checked on each piece as it arrives: a refused body is not held.
    JsonNestingWatch nesting;
    bool complete = read([&](const char* data, std::size_t size) {
      if (body.size() + size > kMaxBodyBytes) {
        tooLarge = true;
        return false;
      }
      if (!nesting.feed(std::string_view(data, size))) return false;
      body.append(data, size);
      return true;
    });
    if (tooLarge || res.status == 413) {
      refuse(res, 413, "the request body is too large");
      return;
    }
    if (nesting.tooDeep()) {
      refuse(res, 400, "the body is not valid JSON: " + nesting.message());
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
    makeRoomForUpload();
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
    res.set_content(invokeAnswer(bridge::Outcome{true, std::move(value), {}, false, std::nullopt}),
                    "application/json; charset=utf-8");
  }

  // Keeps the folder within its count and size, dropping the oldest uploads first.
  void makeRoomForUpload() const {
    std::vector<StoredUpload> stored;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(uploads_, ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code infoError;
      StoredUpload upload{it->path(), it->file_size(infoError), it->last_write_time(infoError)};
      if (!infoError) stored.push_back(std::move(upload));
    }
    for (const auto& path : uploadsToMakeRoom(std::move(stored), UploadLimits{}))
      std::filesystem::remove(path, ec);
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
  // The private folder of uploads: made at start, locked while the server lives, removed with
  // everything in it at exit. What killed servers left behind goes first.
  bool makeUploadFolder() {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::temp_directory_path(ec);
    if (ec) return false;
    removeStaleUploadFolders(parent, kUploadLifetime);
    std::string pattern =
        (parent / (std::string(kUploadFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX"))
            .string();
    if (!::mkdtemp(pattern.data())) return false;  // mode 0700
    uploads_ = pattern;
    uploadsLock_ = ::open(uploads_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (uploadsLock_ < 0 || ::flock(uploadsLock_, LOCK_EX | LOCK_NB) != 0) {
      removeUploadFolder();
      return false;
    }
    return true;
  }
  void removeUploadFolder() {
    std::error_code ec;
    if (!uploads_.empty()) std::filesystem::remove_all(uploads_, ec);
    if (uploadsLock_ >= 0) ::close(uploadsLock_);
    uploadsLock_ = -1;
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
  int uploadsLock_ = -1;
  LaunchPasses passes_;
  GatedServer server_;
  bridge::Dispatcher dispatcher_;
  EventHub events_;
  // Last: its workers use everything above, and it is stopped before they go.
  std::optional<HeadGatherer> gatherer_;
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
  std::cout << "Serving on " << launchAddress(*port, token) << std::endl;

  std::atomic<bool> stopping{false};
  std::thread watcher([&] {
    signals->wait();
    stopping = true;
    app->stop();
  });
  if (options->open) {
    // The token itself never goes on a command line, where every local user can read it.
    if (auto failure = platform::current().launcher->openUrl(app->openingAddress())) {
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
