#pragma once
// A TCP connection made under a time limit, for the probe's measurement connection.
#include <chrono>
#include <optional>
#include <stop_token>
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
  int errorNumber = 0;               // and its errno
  bool timedOut = false;
  bool cancelled = false;  // the run was cancelled while the connect was pending
};

// Connects with TCP no-delay on; a stop request ends the wait within a tenth of a second.
ConnectResult connectWithLimit(const SocketAddress& address, std::chrono::milliseconds limit,
                               std::stop_token cancel = {});

// The longest single wait of the measurement connection, so that a cancellation is seen soon.
inline constexpr std::chrono::milliseconds kCancelPollSlice{100};

}  // namespace qaymora::net
