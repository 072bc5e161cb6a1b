/*
 * Exercises name resolution. Literal addresses, including bracketed IPv6, resolve directly, and a
 * resolver failure carries the DnsFailed code with the host as a parameter. resolveWithLimit wraps
 * a BlockingLookup supplied by the caller, so each test injects its own lookup to produce hangs,
 * empty answers and error text without the network.
 */
#include "net/resolver.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace qaymora::net {
namespace {

TEST(Resolve, LiteralsAndLocalNames) {
  auto r = resolve("127.0.0.1", 8080);
  ASSERT_FALSE(r.error);
  ASSERT_EQ(r.addresses.size(), 1u);
  EXPECT_EQ(r.addresses[0].ip.text(), "127.0.0.1");
  EXPECT_EQ(r.addresses[0].port, 8080);

  // The brackets around an IPv6 literal are not part of the address; its text form is the bare
  // "::1".
  r = resolve("[::1]", 443);
  ASSERT_FALSE(r.error);
  ASSERT_EQ(r.addresses.size(), 1u);
  EXPECT_EQ(r.addresses[0].ip.text(), "::1");

  r = resolve("localhost", 80);
  ASSERT_FALSE(r.error);
  EXPECT_FALSE(r.addresses.empty());
}

TEST(Resolve, ResolverErrorNamesTheHost) {
  // The reserved .invalid name never resolves.
  auto r = resolve("no-such-host.invalid", 443);
  // A failed lookup is not a timeout, and the structured failure names the host that failed.
  ASSERT_TRUE(r.error);
  EXPECT_FALSE(r.timedOut);
  ASSERT_TRUE(r.failure) << *r.error;
  EXPECT_EQ(r.failure->code, ErrorCode::DnsFailed);
  EXPECT_EQ(*r.failure->param("host"), "no-such-host.invalid");
}

TEST(Resolve, TheLimitHoldsWhenTheLookupHangs) {
  // A lookup that would block until the test lets it go.
  auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto released = std::make_shared<bool>(false);
  // The shared_ptr captures keep the mutex, condition variable and flag alive for the blocked
  // lookup, which can outlive the resolveWithLimit call that gave up on it.
  BlockingLookup hanging = [gate, released](const std::string&, std::uint16_t) {
    std::unique_lock lock(gate->first);
    gate->second.wait(lock, [&] { return *released; });
    return LookupAnswer{};
  };
  // With a 50 ms limit the call returns while the lookup is still waiting on the gate.
  auto r = resolveWithLimit(hanging, "slow.example", 80, std::chrono::milliseconds(50));
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.timedOut);
  EXPECT_TRUE(r.addresses.empty());
  // The message counts whole seconds, so 50 ms is reported as 0.
  EXPECT_EQ(*r.error, "انتهت مهلة تحليل DNS بعد 0 ثانية");
  ASSERT_TRUE(r.failure);
  EXPECT_EQ(r.failure->code, ErrorCode::DnsTimeout);
  // With kResolveLimit the same message reads 10 seconds.
  EXPECT_EQ(dnsTimeoutMessage(kResolveLimit), "انتهت مهلة تحليل DNS بعد 10 ثانية");
  {
    // Setting the flag under the lock and then notifying lets the hung lookup finish instead of
    // waiting forever.
    std::lock_guard lock(gate->first);
    *released = true;
  }
  gate->second.notify_all();
}

TEST(Resolve, AnswersOfTheLookupPassThrough) {
  BlockingLookup fixed = [](const std::string& host, std::uint16_t port) {
    LookupAnswer a;
    if (host == "empty.example") return a;
    if (host == "broken.example") {
      a.errorText = "Name or service not known";
      return a;
    }
    a.addresses.push_back(SocketAddress{*IpAddress::parse("192.0.2.1"), port});
    return a;
  };
  // The bracketed name is neither special host, so the fake returns one address, and the requested
  // port 81 comes through unchanged.
  auto ok = resolveWithLimit(fixed, "[fine.example]", 81, kResolveLimit);
  ASSERT_EQ(ok.addresses.size(), 1u);
  EXPECT_EQ(ok.addresses[0].port, 81);
  // An answer with no addresses and no error text is not an error; the result just has no
  // addresses.
  auto empty = resolveWithLimit(fixed, "empty.example", 80, kResolveLimit);
  EXPECT_FALSE(empty.error);
  EXPECT_TRUE(empty.addresses.empty());
  auto broken = resolveWithLimit(fixed, "broken.example", 80, kResolveLimit);
  // The lookup's own error text is appended to a message that quotes the host name.
  EXPECT_EQ(broken.error.value_or(""),
            "تعذّر تحليل اسم النطاق «broken.example»: Name or service not known");
  EXPECT_EQ(noAddressMessage("x.example"), "لم يُعد «x.example» أي عنوان IP");
}

}  // namespace
}  // namespace qaymora::net
