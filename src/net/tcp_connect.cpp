/*
 * Makes one non-blocking TCP connection to a resolved address and waits for it in slices of at
 * most kCancelPollSlice, so both the deadline and a stop request are noticed. `Socket` owns the
 * resulting descriptor and closes it unless `release` hands it on.
 */
#include "net/tcp_connect.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qaymora::net {

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // The held descriptor is closed before the other's is taken, so nothing leaks. Self-assignment
    // is skipped because it would close the descriptor and then take it back as -1.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

int Socket::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

ConnectResult connectWithLimit(const SocketAddress& address, std::chrono::milliseconds limit,
                               std::stop_token cancel) {
  using Clock = std::chrono::steady_clock;
  ConnectResult result;
  sockaddr_storage storage{};
  socklen_t length = 0;
  // IPv6 copies all 16 address bytes and IPv4 only the first 4; `length` tells `connect` which
  // structure fills the storage.
  if (address.ip.v6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(address.port);
    std::memcpy(&in6->sin6_addr, address.ip.bytes.data(), 16);
    length = sizeof(sockaddr_in6);
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(address.port);
    std::memcpy(&in->sin_addr, address.ip.bytes.data(), 4);
    length = sizeof(sockaddr_in);
  }
  Socket socket(::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.valid()) {
    result.errorNumber = errno;
    result.error = std::strerror(result.errorNumber);
    return result;
  }
  int one = 1;
  ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A non-blocking connect can still complete at once, for example on loopback. EINPROGRESS is the
  // only failure that leads to waiting.
  if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&storage), length) == 0) {
    result.socket = std::move(socket);
    return result;
  }
  if (errno != EINPROGRESS) {
    result.errorNumber = errno;
    result.error = std::strerror(result.errorNumber);
    return result;
  }
  const auto deadline = Clock::now() + limit;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The deadline is checked before the stop request, so when both hold the result reports a
    // timeout.
    if (left.count() <= 0) {
      result.timedOut = true;
      result.errorNumber = ETIMEDOUT;
      result.error = std::strerror(result.errorNumber);
      return result;
    }
    if (cancel.stop_requested()) {
      result.cancelled = true;
      result.errorNumber = ECANCELED;
      result.error = std::strerror(result.errorNumber);
      return result;
    }
    pollfd p{socket.fd(), POLLOUT, 0};
    int rc = ::poll(&p, 1, static_cast<int>(std::min(left, kCancelPollSlice).count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) {
      result.errorNumber = errno;
      result.error = std::strerror(result.errorNumber);
      return result;
    }
    // Writability only says the attempt has finished. SO_ERROR below tells success from failure,
    // such as a refused connection.
    if (rc == 0) continue;  // the deadline check above ends the wait
    int error = 0;
    socklen_t errorLength = sizeof error;
    ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &errorLength);
    if (error != 0) {
      result.errorNumber = error;
      result.error = std::strerror(result.errorNumber);
      return result;
    }
    result.socket = std::move(socket);
    return result;
  }
}

}  // namespace qaymora::net
