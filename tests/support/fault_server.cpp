/*
 * Runs a scriptable HTTP/1.1 server for tests, along with a listener that never answers and
 * helpers that compress test bodies. The constructor binds an ephemeral port, creates a wake pipe
 * and starts the accept thread. That thread starts one worker per connection. Each worker parses
 * request heads, logs them, picks a handler under the mutex and writes the response with whatever
 * delays, cuts or silence it asks for. stop() writes a byte to the wake pipe that is never read,
 * so every later poll on it returns at once. It then shuts down open connections and joins all
 * threads before closing the descriptors.
 */
#include "support/fault_server.hpp"

#include <arpa/inet.h>
#include <brotli/encode.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace qaymora::test {

namespace {

// Loops because send may write only part of the data. MSG_NOSIGNAL makes a vanished peer return an
// error instead of raising SIGPIPE, and callers drop the connection on false.
bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
std::string lower(std::string s) {
  for (auto& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Strips only spaces and tabs, so any other whitespace or control bytes stay in header values.
std::string trimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return std::string(s);
}

// Binds a listening socket on `address` and port 0; returns the descriptor and the port.
std::pair<int, std::uint16_t> listenOn(const std::string& address) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  // A colon in the literal is what selects IPv6, the same test hostPort uses to add brackets.
  bool v6 = address.find(':') != std::string::npos;
  if (v6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    if (inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr) != 1) {
      throw std::runtime_error("bad address " + address);
    }
    length = sizeof(sockaddr_in6);
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    if (inet_pton(AF_INET, address.c_str(), &in->sin_addr) != 1) {
      throw std::runtime_error("bad address " + address);
    }
    length = sizeof(sockaddr_in);
  }
  int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The zeroed storage leaves the port at 0, so the kernel picks one. errno is copied before close
  // can overwrite it.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, 64) != 0) {
    std::string error = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("cannot listen on " + address + ": " + error);
  }
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof bound;
  // Reads back the port the kernel chose, since bind was given 0.
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  std::uint16_t port = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                          : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return {fd, port};
}

// Codes not listed get the generic phrase "Status"; the numeric code on the status line is
// unaffected.
const char* reasonFor(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 410:
      return "Gone";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

FaultResponse FaultResponse::html(std::string body) {
  return withType("text/html; charset=utf-8", std::move(body));
}

FaultResponse FaultResponse::withType(std::string contentType, std::string body) {
  FaultResponse r;
  r.headers.emplace_back("Content-Type", std::move(contentType));
  r.body = std::move(body);
  return r;
}

// The body stays empty, but serve still sends Content-Length: 0 unless contentLength is cleared.
FaultResponse FaultResponse::redirect(int status, std::string location) {
  FaultResponse r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

FaultResponse FaultResponse::withStatus(int status, std::string body) {
  FaultResponse r = withType("text/plain; charset=utf-8", std::move(body));
  r.status = status;
  return r;
}

// The listening socket and wake pipe must exist before the accept thread starts, because
// acceptLoop polls both.
FaultServer::FaultServer(std::string address) : address_(std::move(address)) {
  auto [fd, port] = listenOn(address_);
  listenFd_ = fd;
  port_ = port;
  if (pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

// Stopping here joins every thread before the members they use are destroyed.
FaultServer::~FaultServer() {
  stop();
}

// Replaces any handler for the same path. The lock is needed because workers look up routes_
// concurrently, and a change applies only to requests looked up afterwards.
void FaultServer::route(const std::string& path, FaultHandler handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

void FaultServer::fallback(FaultHandler handler) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(handler);
}

std::string FaultServer::hostPort() const {
  bool v6 = address_.find(':') != std::string::npos;
  // For example, "::1" with port 8080 gives "[::1]:8080".
  return (v6 ? "[" + address_ + "]" : address_) + ":" + std::to_string(port_);
}

std::string FaultServer::url(std::string_view pathAndQuery) const {
  return "http://" + hostPort() + std::string(pathAndQuery);
}

// Returns a copy, so callers can inspect it while workers keep appending.
std::vector<FaultRequest> FaultServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

// Compares path only, without the query: "/a?x=1" and "/a" both count for "/a".
std::size_t FaultServer::count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& r : log_)
    n += r.path == path;
  return n;
}

void FaultServer::stop() {
  // The exchange makes a second call, such as the destructor after an explicit stop, a no-op.
  if (stopping_.exchange(true)) return;
  char byte = 1;
  [[maybe_unused]] ssize_t ignored = ::write(wake_[1], &byte, 1);
  // The accept thread is joined first so no new worker can be appended after the swap below.
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // Shutdown wakes workers blocked in send or recv. Workers are swapped out and joined outside
    // the lock, because each one takes mutex_ to erase its descriptor and would deadlock against a
    // join made under it.
    for (int fd : connections_)
      ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (auto& t : workers)
    t.join();
  ::close(listenFd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

// Returns false on timeout, on a poll error, or once the wake pipe is readable, even if fd has
// data too, so a stop always wins.
bool FaultServer::waitReadable(int fd, int timeoutMs) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  while (true) {
    int rc = ::poll(fds, 2, timeoutMs);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0 || (fds[1].revents & POLLIN)) return false;
    return true;
  }
}

// Sleeps by polling the wake pipe, so a stop cuts the delay short. The result tells callers
// whether to keep going.
bool FaultServer::pause(std::chrono::milliseconds duration) const {
  if (duration.count() <= 0) return !stopping_;
  pollfd wake{wake_[0], POLLIN, 0};
  ::poll(&wake, 1, static_cast<int>(duration.count()));
  return !stopping_;
}

void FaultServer::acceptLoop() {
  while (!stopping_) {
    if (!waitReadable(listenFd_, -1)) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept, such as a client that left before it was taken, is skipped.
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Rechecking under the lock catches a stop that began after the poll returned, so no worker
    // starts for a closing server.
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.insert(fd);
    workers_.emplace_back([this, fd] {
      serve(fd);
      // The descriptor is erased before it is closed, so stop never shuts down a closed and
      // possibly reused descriptor number.
      std::lock_guard inner(mutex_);
      connections_.erase(fd);
      ::close(fd);
    });
  }
}

// Serves successive requests on one connection. Request bodies are not read as such: bytes after
// the blank line stay in buffer as the start of the next head.
void FaultServer::serve(int fd) {
  std::string buffer;
  char chunk[16384];
  while (!stopping_) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      // A head over 64 KiB without a blank line ends the connection, as does a stop.
      if (buffer.size() > 65536 || !waitReadable(fd, -1)) return;
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    std::string head = buffer.substr(0, end);
    // The extra 4 bytes drop the blank-line separator.
    buffer.erase(0, end + 4);

    FaultRequest request;
    request.receivedAt = std::chrono::steady_clock::now();
    std::size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    std::size_t s1 = requestLine.find(' ');
    std::size_t s2 = requestLine.find(' ', s1 + 1);
    // For "GET /a?b=1 HTTP/1.1", s1=3 and s2=10, giving target "/a?b=1", path "/a" and query
    // "b=1". A line without two spaces closes the connection unanswered.
    if (s1 == std::string::npos || s2 == std::string::npos) return;
    request.method = requestLine.substr(0, s1);
    request.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
    std::size_t q = request.target.find('?');
    request.path = request.target.substr(0, q);
    if (q != std::string::npos) request.query = request.target.substr(q + 1);
    // With no CRLF, the head is only the request line and the header loop is skipped.
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      std::size_t next = head.find("\r\n", pos);
      std::string line =
          head.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
      pos = next == std::string::npos ? head.size() : next + 2;
      std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      // Lines without a colon are skipped, and a repeated name keeps its last value.
      request.headers[lower(line.substr(0, colon))] = trimSpaces(line.substr(colon + 1));
    }

    FaultHandler handler;
    {
      std::lock_guard lock(mutex_);
      // The request is logged before the handler runs, so count sees it even for neverAnswer.
      log_.push_back(request);
      auto it = routes_.find(request.path);
      // The handler is copied under the lock and called outside it, so a slow handler holds up
      // neither other connections nor route().
      handler = it != routes_.end() ? it->second : fallback_;
    }
    FaultResponse response;
    if (handler) {
      response = handler(request);
    } else {
      response = FaultResponse::withType("text/plain", "not found");
      response.status = 404;
    }

    if (response.neverAnswer) {
      // The request has been read; the connection now stays open and silent until stop.
      while (!stopping_)
        pause(std::chrono::milliseconds(1000));
      return;
    }
    if (!pause(response.delayBeforeHeaders)) return;
    std::string out =
        "HTTP/1.1 " + std::to_string(response.status) + " " + reasonFor(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
      out += name + ": " + value + "\r\n";
    // Content-Length announces the full body even when dropAfterBodyBytes cuts it, so the client
    // gets less than promised. Without it, the body ends when the connection closes.
    if (response.contentLength) {
      out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    } else {
      out += "Connection: close\r\n";
    }
    out += "\r\n";
    if (!sendAll(fd, out)) return;
    // HEAD gets the headers only, including the full Content-Length.
    if (request.method != "HEAD") {
      std::string_view body = response.body;
      if (response.dropAfterBodyBytes && *response.dropAfterBodyBytes < body.size()) {
        body = body.substr(0, *response.dropAfterBodyBytes);
      }
      // A chunkSize of 0 sends the body in one piece. With a 10-byte body and chunkSize 4, the
      // pieces are 4, 4 and 2 bytes, with chunkDelay before the second and third.
      std::size_t piece = response.chunkSize ? response.chunkSize : body.size();
      for (std::size_t at = 0; at < body.size(); at += piece) {
        if (at > 0 && !pause(response.chunkDelay)) return;
        if (!sendAll(fd, body.substr(at, piece))) return;
      }
      if (response.dropAfterBodyBytes) {
        ::shutdown(fd, SHUT_RDWR);
        return;
      }
    }
    // A missing connection header reads as empty here, which keeps the connection alive.
    if (!response.contentLength || lower(request.headers["connection"]) == "close") return;
  }
}

// Polls with a 100 ms timeout so the loop notices stopping_ without a wake pipe. Accepted sockets
// are held but never read or written.
SilentServer::SilentServer() {
  auto [fd, port] = listenOn("127.0.0.1");
  listenFd_ = fd;
  port_ = port;
  thread_ = std::thread([this] {
    while (!stopping_) {
      pollfd p{listenFd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) accepted_.push_back(c);
    }
  });
}

SilentServer::~SilentServer() {
  stopping_ = true;
  // The join comes first because the thread appends to accepted_ without a lock.
  thread_.join();
  for (int c : accepted_)
    ::close(c);
  ::close(listenFd_);
}

namespace {

// One-shot compression: deflateBound sizes the output so a single Z_FINISH call completes. In
// zlib's convention, windowBits 15 adds a zlib wrapper, +16 makes it gzip and a negative value
// gives raw deflate.
std::string deflateWith(std::string_view data, int windowBits) {
  z_stream zs{};
  if (deflateInit2(&zs, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  // Trimming and deflateEnd come before the check so the stream is freed on failure too.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

}  // namespace

std::string gzipCompress(std::string_view data) {
  return deflateWith(data, 15 + 16);
}
std::string zlibCompress(std::string_view data) {
  return deflateWith(data, 15);
}
std::string rawDeflateCompress(std::string_view data) {
  return deflateWith(data, -15);
}

std::string brotliCompress(std::string_view data) {
  // If this returns 0, the fallback buffer is used instead. size then carries the capacity in and
  // the written length out.
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  std::string out(size ? size : data.size() + 1024, '\0');
  if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// Feeds the same 1 MiB block of zeros repeatedly. For a 2.5 MiB size, it takes 1 MiB, 1 MiB, then
// 0.5 MiB with Z_FINISH. A size of 0 finishes at once with an empty stream.
std::string gzipOfZeros(std::size_t size) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buf[65536];
  std::size_t left = size;
  int flush = Z_NO_FLUSH;
  do {
    std::size_t take = std::min(left, zeros.size());
    left -= take;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    zs.avail_in = static_cast<uInt>(take);
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf);
      zs.avail_out = sizeof buf;
      deflate(&zs, flush);
      out.append(buf, sizeof buf - zs.avail_out);
    } while (zs.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&zs);
  return out;
}

// Same chunking as gzipOfZeros, using the streaming encoder; unique_ptr frees the encoder state on
// every exit.
std::string brotliOfZeros(std::size_t size) {
  std::unique_ptr<BrotliEncoderState, void (*)(BrotliEncoderState*)> state(
      BrotliEncoderCreateInstance(nullptr, nullptr, nullptr), BrotliEncoderDestroyInstance);
  BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_QUALITY, 5);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  std::size_t left = size;
  while (true) {
    std::size_t take = std::min(left, zeros.size());
    left -= take;
    BrotliEncoderOperation op = left == 0 ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(zeros.data());
    std::size_t availIn = take;
    do {
      uint8_t buf[65536];
      uint8_t* next = buf;
      std::size_t availOut = sizeof buf;
      BrotliEncoderCompressStream(state.get(), op, &availIn, &in, &availOut, &next, nullptr);
      out.append(reinterpret_cast<char*>(buf), sizeof buf - availOut);
    } while (availIn > 0 || BrotliEncoderHasMoreOutput(state.get()));
    // If finishing is incomplete, the loop repeats with nothing to take and FINISH again, since
    // left stays 0.
    if (op == BROTLI_OPERATION_FINISH && BrotliEncoderIsFinished(state.get())) break;
  }
  return out;
}

}  // namespace qaymora::test
