/*
 * Checks per-host circuit breaking and pacing. breakerSignal classifies a response status, and
 * CircuitBreaker opens on the first signalling response and keeps that reason. HostSlot limits
 * concurrent requests, with cancellable waits for a permit and for the pacing gap. HostSlots hands
 * out one shared slot per host key.
 */
#include <gtest/gtest.h>

#include <future>
#include <stop_token>
#include <thread>

#include "net/breaker.hpp"
#include "net/pacing.hpp"

namespace qaymora::net {
namespace {

// 429 and 403 signal whatever Retry-After says; 503 signals only with it, and the other statuses
// tested never do.
TEST(CircuitBreaker, SignalsOfTheRule) {
  EXPECT_EQ(breakerSignal(429, false), "rate-limited");
  EXPECT_EQ(breakerSignal(403, false), "forbidden");
  EXPECT_EQ(breakerSignal(503, true), "unavailable-with-retry-after");
  EXPECT_FALSE(breakerSignal(503, false));
  EXPECT_FALSE(breakerSignal(500, true));
  EXPECT_FALSE(breakerSignal(401, false));
}

// observe returns true only on the call that opens the breaker, so the later 403 returns false and
// the 429 stays as the reason. Before opening, refusalText gives a generic text.
TEST(CircuitBreaker, TheFirstReasonStays) {
  CircuitBreaker breaker;
  EXPECT_FALSE(breaker.isOpen());
  EXPECT_EQ(breaker.refusalText(), "القاطع مفتوح: المضيف حدّنا أو رفضنا");
  EXPECT_FALSE(breaker.observe("https://a.example/x", 503, false));
  EXPECT_FALSE(breaker.isOpen());
  EXPECT_TRUE(breaker.observe("https://a.example/y", 429, false));
  EXPECT_FALSE(breaker.observe("https://a.example/z", 403, false));
  EXPECT_TRUE(breaker.isOpen());
  ASSERT_TRUE(breaker.reason());
  EXPECT_EQ(breaker.reason()->url, "https://a.example/y");
  EXPECT_EQ(breaker.reason()->status, 429);
  EXPECT_EQ(breaker.refusalText(), "المضيف ردّ بـ429 على https://a.example/y (تحديد معدل)");

  CircuitBreaker forbidden, unavailable;
  forbidden.observe("https://b.example/", 403, false);
  EXPECT_EQ(forbidden.refusalText(), "المضيف ردّ بـ403 على https://b.example/ (رفض صريح)");
  unavailable.observe("https://c.example/", 503, true);
  EXPECT_EQ(unavailable.refusalText(),
            "المضيف ردّ بـ503 على https://c.example/ (غير متاح مع Retry-After)");
}

// acquire blocks while both permits are taken and returns false once its stop token fires, whether
// the stop came before or during the wait.
TEST(HostSlot, TwoPermitsAndAWaiterThatIsCancelled) {
  HostSlot slot(2);
  std::stop_source never;
  ASSERT_TRUE(slot.acquire(never.get_token()));
  ASSERT_TRUE(slot.acquire(never.get_token()));
  std::stop_source cancel;
  auto third = std::async(std::launch::async, [&] { return slot.acquire(cancel.get_token()); });
  cancel.request_stop();
  EXPECT_FALSE(third.get());
  // A released permit goes to the next waiter.
  auto fourth = std::async(std::launch::async, [&] { return slot.acquire(never.get_token()); });
  slot.release();
  EXPECT_TRUE(fourth.get());
}

// HostPermit does not acquire here; dropping it releases the permit taken above, so the second
// acquire succeeds.
TEST(HostSlot, PermitIsGivenBackWhenDropped) {
  auto slot = std::make_shared<HostSlot>(1);
  std::stop_source never;
  ASSERT_TRUE(slot->acquire(never.get_token()));
  { HostPermit permit(slot); }
  EXPECT_TRUE(slot->acquire(never.get_token()));
}

TEST(HostSlot, PacingWaitEndsOnCancellation) {
  HostSlot slot(2);
  std::stop_source source;
  ASSERT_TRUE(slot.pace(std::chrono::hours(1), source.get_token()));  // first start: no wait
  auto second = std::async(std::launch::async,
                           [&] { return slot.pace(std::chrono::hours(1), source.get_token()); });
  source.request_stop();
  EXPECT_FALSE(second.get());  // would otherwise wait an hour
  // A token that is already stopped ends sleepUnlessCancelled at once with false.
  EXPECT_FALSE(sleepUnlessCancelled(std::chrono::hours(1), source.get_token()));
}

// The key includes the port, so each port gets its own slot.
TEST(HostSlots, OneSlotPerKey) {
  HostSlots slots(2);
  EXPECT_EQ(slots.slot("a.example:443"), slots.slot("a.example:443"));
  EXPECT_NE(slots.slot("a.example:443"), slots.slot("a.example:80"));
}

}  // namespace
}  // namespace qaymora::net
