/*
 * Checks that reasonPhrase gives the standard phrase for registered HTTP status codes and nothing
 * for codes without one.
 */
#include "net/status_text.hpp"

#include <gtest/gtest.h>

namespace qaymora::net {
namespace {

TEST(ReasonPhrase, RegisteredCodes) {
  EXPECT_EQ(reasonPhrase(200), "OK");
  EXPECT_EQ(reasonPhrase(301), "Moved Permanently");
  EXPECT_EQ(reasonPhrase(404), "Not Found");
  EXPECT_EQ(reasonPhrase(413), "Content Too Large");
  EXPECT_EQ(reasonPhrase(422), "Unprocessable Content");
  EXPECT_EQ(reasonPhrase(429), "Too Many Requests");
  EXPECT_EQ(reasonPhrase(503), "Service Unavailable");
  EXPECT_EQ(reasonPhrase(511), "Network Authentication Required");
}

TEST(ReasonPhrase, UnassignedAndUnusedCodesHaveNone) {
  // The list mixes values outside any class (0, 999), class edges such as 199 and 599, and codes
  // inside valid classes that carry no registered phrase.
  for (long code : {0L, 99L, 199L, 306L, 418L, 420L, 499L, 509L, 599L, 999L}) {
    EXPECT_FALSE(reasonPhrase(code)) << code;
  }
}

}  // namespace
}  // namespace qaymora::net
