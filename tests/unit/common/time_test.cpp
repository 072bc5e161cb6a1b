/*
 * Tests the RFC 3339 reader, its canonical rewriting and the UTC formatters for millisecond and
 * second instants. The parsed value exposes unixSeconds, which lets texts with different offsets
 * be compared as one instant. The formatters take raw epoch counts, negative ones included.
 */
#include "common/time.hpp"

#include <gtest/gtest.h>

namespace qaymora {
namespace {

// Canonical form uses an uppercase T and writes Z as +00:00. A zero fraction is dropped; otherwise
// the fraction is padded to 3, 6 or 9 digits, so .5 becomes .500 and .1234 becomes .123400.
TEST(Rfc3339, CanonicalForm) {
  struct Case {
    std::string in, canonical;
  };
  const Case cases[] = {
      {"2026-11-20T08:15:30.120Z", "2026-11-20T08:15:30.120+00:00"},
      {"2026-11-20t08:15:30z", "2026-11-20T08:15:30+00:00"},
      {"2026-11-20 08:15:30.000+03:00", "2026-11-20T08:15:30+03:00"},
      {"2026-11-20T08:15:30.5-05:30", "2026-11-20T08:15:30.500-05:30"},
      {"2026-11-20T08:15:30.000001Z", "2026-11-20T08:15:30.000001+00:00"},
      {"2026-11-20T08:15:30.123456789Z", "2026-11-20T08:15:30.123456789+00:00"},
      {"2026-11-20T08:15:30.1234Z", "2026-11-20T08:15:30.123400+00:00"},
      {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59+00:00"},
  };
  for (const auto& c : cases) {
    auto t = parseRfc3339(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(canonicalRfc3339(*t), c.canonical) << c.in;
  }
}

// Each text is refused for one reason: no time, no offset, month 13, 29 February in 2025, hour 24,
// an empty fraction, an offset without a colon, or stray text at either end.
TEST(Rfc3339, RefusesMalformedText) {
  for (const char* bad :
       {"", "2026-11-20", "2026-11-20T08:15:30", "2026-13-01T00:00:00Z", "2025-02-29T00:00:00Z",
        "2026-11-20T24:00:00Z", "2026-11-20T08:15:30.Z", "2026-11-20T08:15:30+0300",
        "2026-11-20T08:15:30Z ", "x2026-11-20T08:15:30Z"}) {
    EXPECT_FALSE(parseRfc3339(bad)) << bad;
  }
}

// 08:15:30 at +03:00 is 05:15:30 UTC, so both texts yield the same unixSeconds.
TEST(Rfc3339, OffsetsNameTheSameInstant) {
  auto a = parseRfc3339("2026-11-20T08:15:30+03:00");
  auto b = parseRfc3339("2026-11-20T05:15:30Z");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->unixSeconds, b->unixSeconds);
}

TEST(IsoUtc, EngineInstants) {
  EXPECT_EQ(isoUtcMillis(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(isoUtcMillis(1795162530123), "2026-11-20T08:15:30.123Z");
  // -1 ms lands on the previous day at .999, so negative counts are floored rather than truncated
  // toward zero.
  EXPECT_EQ(isoUtcMillis(-1), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(isoUtcSeconds(1795162530), "2026-11-20T08:15:30Z");
}

}  // namespace
}  // namespace qaymora
