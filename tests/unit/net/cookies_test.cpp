/*
 * Checks parseSetCookie, which reads one Set-Cookie header into a cookie with its name, value and
 * attributes. It returns nothing when the leading name=value pair is unusable. Attribute names
 * match without regard to case, and a later attribute replaces an earlier one, even an invalid
 * value, which clears it.
 */
#include "net/cookies.hpp"

#include <gtest/gtest.h>

namespace qaymora::net {
namespace {

// SameSite is normalised to Lax, and a negative Max-Age is kept as given.
TEST(SetCookie, FlagsAndAttributes) {
  auto c = parseSetCookie("a=1; Secure; HttpOnly; SameSite=lax; Max-Age=-1");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "a");
  EXPECT_EQ(c->value, "1");
  EXPECT_TRUE(c->secure);
  EXPECT_TRUE(c->httpOnly);
  EXPECT_EQ(c->sameSite, "Lax");
  EXPECT_EQ(c->maxAge, -1);
  EXPECT_FALSE(c->domain);
  EXPECT_FALSE(c->path);
  EXPECT_FALSE(c->expires);
}

// Name and value are trimmed, and the value keeps every '=' after the first. Domain loses its
// leading dots but keeps its case.
TEST(SetCookie, NameValueAndDomain) {
  auto c = parseSetCookie(" session id = x=y=z ; Domain=..Example.com; Path=/app ; PATH=/other");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "session id");
  EXPECT_EQ(c->value, "x=y=z");
  EXPECT_EQ(c->domain, "Example.com");
  EXPECT_EQ(c->path, "/other");  // a later occurrence wins
  EXPECT_FALSE(c->secure);
}

// A first pair with no '=' or with an empty name is dropped, but an empty value is allowed.
TEST(SetCookie, Skipped) {
  EXPECT_FALSE(parseSetCookie("bareword"));
  EXPECT_FALSE(parseSetCookie("bareword; a=b"));
  EXPECT_FALSE(parseSetCookie("=value"));
  EXPECT_FALSE(parseSetCookie("  =value"));
  EXPECT_FALSE(parseSetCookie(""));
  EXPECT_TRUE(parseSetCookie("a="));
}

// Max-Age takes an optional sign and whole digits within int64, so INT64_MIN parses and one past
// INT64_MAX does not. An invalid later value clears an earlier valid one.
TEST(SetCookie, SameSiteAndMaxAgeValues) {
  struct Case {
    const char* header;
    std::optional<std::string> sameSite;
    std::optional<std::int64_t> maxAge;
  };
  const Case cases[] = {
      {"a=1; SameSite=STRICT; Max-Age=+30", "Strict", 30},
      {"a=1; samesite=None; max-age=0", "None", 0},
      {"a=1; SameSite=Lax; SameSite=bogus", std::nullopt, std::nullopt},
      {"a=1; SameSite; Max-Age=1.5", std::nullopt, std::nullopt},
      {"a=1; Max-Age=12abc", std::nullopt, std::nullopt},
      {"a=1; Max-Age=-9223372036854775808", std::nullopt, INT64_MIN},
      {"a=1; Max-Age=9223372036854775808", std::nullopt, std::nullopt},
      {"a=1; Max-Age=5; Max-Age=x", std::nullopt, std::nullopt},
      {"a=1; Max-Age=", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto cookie = parseSetCookie(c.header);
    ASSERT_TRUE(cookie) << c.header;
    EXPECT_EQ(cookie->sameSite, c.sameSite) << c.header;
    EXPECT_EQ(cookie->maxAge, c.maxAge) << c.header;
  }
}

// Expires accepts the comma date with spaces or dashes and the asctime form. Years must have four
// digits, only GMT is accepted, days must be real calendar days and hours below 24. The result is
// returned as ISO 8601 UTC.
TEST(SetCookie, ExpiresInTheThreeForms) {
  struct Case {
    const char* value;
    std::optional<std::string> expires;
  };
  const Case cases[] = {
      {"Wed, 21 Oct 2026 07:28:00 GMT", "2026-10-21T07:28:00Z"},
      {"Wed, 21-Oct-2026 07:28:00 GMT", "2026-10-21T07:28:00Z"},
      {"Wed Oct 21 07:28:00 2026", "2026-10-21T07:28:00Z"},
      {"Wed Oct  1 07:28:00 2026", "2026-10-01T07:28:00Z"},
      {"thu, 01 jan 1970 00:00:00 gmt", "1970-01-01T00:00:00Z"},
      {"Sun, 29 Feb 2032 23:59:59 GMT", "2032-02-29T23:59:59Z"},
      {"Sat, 29 Feb 2031 00:00:00 GMT", std::nullopt},  // not a leap year
      {"Wed, 21 Oct 2026 24:00:00 GMT", std::nullopt},
      {"Wed, 21 Oct 26 07:28:00 GMT", std::nullopt},
      {"Wed, 21 Oct 2026 07:28:00 UTC", std::nullopt},
      {"Wed, 21 Oct 2026 07:28:00 GMT trailing", std::nullopt},
      {"2026-10-21T07:28:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto cookie = parseSetCookie(std::string("a=1; Expires=") + c.value);
    ASSERT_TRUE(cookie) << c.value;
    EXPECT_EQ(cookie->expires, c.expires) << c.value;
  }
  // No value at all.
  EXPECT_FALSE(parseSetCookie("a=1; Expires")->expires);
}

}  // namespace
}  // namespace qaymora::net
