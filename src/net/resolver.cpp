/*
 * Turns host names into socket addresses without letting a stuck system resolver hold the caller
 * past a limit. resolveWithLimit hands the blocking lookup to a detached worker and waits on
 * shared state for an answer or the deadline. resolve and systemResolver plug getaddrinfo into it.
 * Each failure is carried both as an Error code and as its Arabic text from errorText, built by
 * the helpers at the top.
 */
#include "net/resolver.hpp"

#include "common/error_text.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace qaymora::net {

Error dnsTimeoutError(std::chrono::milliseconds limit) {
  // The limit is shown in whole seconds by integer division: 10,000 ms gives "10", and 1,500 ms
  // gives "1".
  return Error(ErrorCode::DnsTimeout, {{"seconds", std::to_string(limit.count() / 1000)}});
}

Error dnsFailureError(const std::string& host, const std::string& resolverText) {
  return Error(ErrorCode::DnsFailed, {{"host", host}, {"reason", resolverText}});
}

Error noAddressError(const std::string& host) {
  return Error(ErrorCode::DnsNoAddress, {{"host", host}});
}

std::string dnsTimeoutMessage(std::chrono::milliseconds limit) {
  return errorText(dnsTimeoutError(limit), "ar");
}

std::string dnsFailureMessage(const std::string& host, const std::string& resolverText) {
  return errorText(dnsFailureError(host, resolverText), "ar");
}

std::string noAddressMessage(const std::string& host) {
  return errorText(noAddressError(host), "ar");
}

Error ResolveResult::failureOr(const std::string& host) const {
  if (failure) return *failure;
  if (timedOut) return dnsTimeoutError(kResolveLimit);
  return dnsFailureError(host, error.value_or(""));
}

namespace {

LookupAnswer systemLookup(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  LookupAnswer answer;
  if (rc != 0) {
    // EAI_SYSTEM means the real cause is in errno; every other code has its own text from
    // gai_strerror.
    answer.errorText = rc == EAI_SYSTEM ? std::string(std::strerror(errno)) : gai_strerror(rc);
    return answer;
  }
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    // Entries whose address fromSockaddr cannot convert are skipped, so a successful lookup can
    // return no addresses.
    if (auto ip = IpAddress::fromSockaddr(ai->ai_addr)) {
      answer.addresses.push_back(SocketAddress{*ip, port});
    }
  }
  freeaddrinfo(list);
  return answer;
}

struct PendingLookup {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<LookupAnswer> answer;
};

}  // namespace

ResolveResult resolveWithLimit(const BlockingLookup& lookup, const std::string& host,
                               std::uint16_t port, std::chrono::milliseconds limit) {
  ResolveResult result;
  std::string bare = hostForResolver(host);
  // After a timeout the caller returns and drops its reference, while the worker's copy keeps the
  // mutex, condition and answer alive until it finishes.
  auto pending = std::make_shared<PendingLookup>();
  try {
    // The worker owns a share of the state, so abandoning it at the limit is safe.
    std::thread([pending, lookup, bare, port] {
      LookupAnswer answer;
      try {
        answer = lookup(bare, port);
      } catch (const std::exception& e) {
        // A throwing lookup is reported like a resolver error rather than escaping the detached
        // thread, where it would terminate the program.
        answer.errorText = e.what();
      }
      std::lock_guard lock(pending->mutex);
      pending->answer = std::move(answer);
      pending->done.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    result.failure = dnsFailureError(host, e.what());
    result.error = errorText(*result.failure, "ar");
    return result;
  }
  std::unique_lock lock(pending->mutex);
  // The predicate covers an answer that arrived before waiting began, and spurious wakeups. On
  // timeout the worker keeps running and its late answer is discarded.
  if (!pending->done.wait_for(lock, limit, [&] { return pending->answer.has_value(); })) {
    result.failure = dnsTimeoutError(limit);
    result.error = errorText(*result.failure, "ar");
    result.timedOut = true;
    return result;
  }
  if (pending->answer->errorText) {
    result.failure = dnsFailureError(host, *pending->answer->errorText);
    result.error = errorText(*result.failure, "ar");
  } else {
    result.addresses = std::move(pending->answer->addresses);
  }
  return result;
}

ResolveResult resolve(const std::string& host, std::uint16_t port,
                      std::chrono::milliseconds limit) {
  return resolveWithLimit(systemLookup, host, port, limit);
}

Resolver systemResolver() {
  return [](const std::string& host, std::uint16_t port, std::chrono::milliseconds limit) {
    return resolve(host, port, limit);
  };
}

}  // namespace qaymora::net
