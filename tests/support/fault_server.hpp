#pragma once
// A small programmable HTTP/1.1 server on a loopback address and an ephemeral port, for what a
// real web server will not do on demand: redirect chains, refusals with or without Retry-After,
// odd encodings, decompression bombs, unprintable header bytes, bodies cut mid-way, silence.
// Handlers run on the connection's thread; every request is logged with its arrival time.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qaymora::test {

struct FaultRequest {
  std::string method;
  std::string target;                          // as on the request line
  std::string path;                            // target without the query
  std::string query;                           // without "?"
  std::map<std::string, std::string> headers;  // lower-case names
  std::chrono::steady_clock::time_point receivedAt;
};

struct FaultResponse {
  int status = 200;
  // Sent exactly as given, in order (any bytes, so broken values can be tested).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool contentLength = true;  // announce the full body length (else close after the body)
  // Misbehaviour.
  std::optional<std::size_t> dropAfterBodyBytes;  // close the connection after so many bytes
  std::chrono::milliseconds delayBeforeHeaders{0};
  std::size_t chunkSize = 0;                // send the body in pieces of this size…
  std::chrono::milliseconds chunkDelay{0};  // …with this pause between them
  bool neverAnswer = false;  // read the request, then say nothing until the server stops

  static FaultResponse html(std::string body);
  static FaultResponse withType(std::string contentType, std::string body);
  static FaultResponse redirect(int status, std::string location);
  static FaultResponse withStatus(int status, std::string body = {});
};

using FaultHandler = std::function<FaultResponse(const FaultRequest&)>;

class FaultServer {
 public:
  // Listens on `address` (a loopback IPv4 or IPv6 literal) and an ephemeral port.
  explicit FaultServer(std::string address = "127.0.0.1");
  ~FaultServer();
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  // Exact path match; the fallback answers everything else (404 when none is set).
  void route(const std::string& path, FaultHandler handler);
  void fallback(FaultHandler handler);

  std::uint16_t port() const { return port_; }
  // "http://{address}:{port}{pathAndQuery}" (IPv6 in brackets).
  std::string url(std::string_view pathAndQuery = "/") const;
  std::string hostPort() const;

  std::vector<FaultRequest> requests() const;
  std::size_t count(const std::string& path) const;

  void stop();

 private:
  void acceptLoop();
  void serve(int fd);
  bool waitReadable(int fd, int timeoutMs) const;
  bool pause(std::chrono::milliseconds duration) const;

  std::string address_;
  std::uint16_t port_ = 0;
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::set<int> connections_;
  std::map<std::string, FaultHandler> routes_;
  FaultHandler fallback_;
  std::vector<FaultRequest> log_;
};

// Accepts TCP connections and never sends a byte: a TLS server that does not answer.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  std::uint16_t port() const { return port_; }

 private:
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> accepted_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Encoders for test bodies.
std::string gzipCompress(std::string_view data);
std::string zlibCompress(std::string_view data);
std::string rawDeflateCompress(std::string_view data);
std::string brotliCompress(std::string_view data);
// `size` zero bytes, compressed as a stream (a decompression bomb of any size).
std::string gzipOfZeros(std::size_t size);
std::string brotliOfZeros(std::size_t size);

}  // namespace qaymora::test
