#pragma once
// A TCP connection made under a time limit, for the probe's measurement connection.
#include <chrono>
#include <optional>
#include <string>

#include "net/address.hpp"

namespace qaymora::net {

// Owns a socket descriptor; closes it when dropped.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

struct ConnectResult {
  Socket socket;                     // valid on success
  std::optional<std::string> error;  // the system's text when the connect failed
  bool timedOut = false;
};

// Connects with TCP no-delay on.
ConnectResult connectWithLimit(const SocketAddress& address, std::chrono::milliseconds limit);

}  // namespace qaymora::net
