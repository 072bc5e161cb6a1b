// What the web-platform-tests data does not show: the C++ surface (host kinds, raw query,
// failure reasons), invalid UTF-8, the strict domain form and very long inputs.
#include <gtest/gtest.h>

#include <string>

#include "common/url.hpp"

namespace qaymora::url {
namespace {

TEST(UrlParse, HostKindsAndAddresses) {
  auto v4 = parse("http://0x7f.1:8080/");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->hostKind(), HostKind::IPv4);
  EXPECT_EQ(v4->ipv4(), 0x7F000001u);
  EXPECT_EQ(v4->hostname(), "127.0.0.1");
  EXPECT_EQ(v4->portNumber(), 8080);
  EXPECT_FALSE(v4->ipv6());

  auto v6 = parse("https://[::ffff:192.168.0.1]/");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->hostKind(), HostKind::IPv6);
  EXPECT_EQ(v6->hostname(), "[::ffff:c0a8:1]");
  const std::array<std::uint16_t, 8> pieces{0, 0, 0, 0, 0, 0xFFFF, 0xC0A8, 0x0001};
  EXPECT_EQ(v6->ipv6(), pieces);
  EXPECT_FALSE(v6->portNumber());

  const std::pair<const char*, HostKind> kinds[] = {
      {"https://Example.COM/", HostKind::Domain}, {"foo://Example.COM/", HostKind::Opaque},
      {"file:///etc/hosts", HostKind::Empty},     {"foo:///x", HostKind::Empty},
      {"mailto:a@example.com", HostKind::None},
  };
  for (const auto& [text, kind] : kinds) {
    auto url = parse(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(url->hostKind(), kind) << text;
  }
}

TEST(UrlParse, RawQueryAndFragmentTellEmptyFromAbsent) {
  auto empty = parse("https://example.com/a?#");
  auto absent = parse("https://example.com/a");
  ASSERT_TRUE(empty && absent);
  EXPECT_EQ(empty->search(), "");
  EXPECT_EQ(empty->query(), std::optional<std::string>(""));
  EXPECT_EQ(empty->fragment(), std::optional<std::string>(""));
  EXPECT_EQ(empty->href(), "https://example.com/a?#");
  EXPECT_FALSE(absent->query());
  EXPECT_FALSE(absent->fragment());
  EXPECT_FALSE(*empty == *absent);
}

TEST(UrlParse, FailureReasons) {
  struct Case {
    const char* input;
    const char* base;
    const char* reason;
  };
  const Case cases[] = {
      {"example.com", nullptr, "relative URL without a base"},
      {"x", "mailto:a@b", "relative URL without a base"},
      {"http://a:65536/", nullptr, "port out of range"},
      {"http://a:1x/", nullptr, "invalid port number"},
      {"http://user@/", nullptr, "credentials without a host"},
      {"http:///", nullptr, "empty host"},
      {"http://[::1/", nullptr, "invalid IPv6 address"},
      {"http://1.2.3.256/", nullptr, "invalid IPv4 address"},
      {"http://a<b/", nullptr, "invalid domain character"},
      {"foo://a<b/", nullptr, "invalid host character"},
      {"http://a\u200Db.com/", nullptr, "invalid international domain name"},
  };
  for (const auto& c : cases) {
    std::optional<Url> base;
    if (c.base) base = parse(c.base);
    std::string reason;
    EXPECT_FALSE(parse(c.input, base ? &*base : nullptr, &reason)) << c.input;
    EXPECT_EQ(reason, c.reason) << c.input;
  }
}

TEST(UrlParse, InvalidUtf8ReadsAsReplacementCharacters) {
  auto path = parse("https://example.com/a\xFF\xC3");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->pathname(), "/a%EF%BF%BD%EF%BF%BD");
  auto fragment = parse("https://example.com/#\xE2\x82");
  ASSERT_TRUE(fragment);
  EXPECT_EQ(fragment->hash(), "#%EF%BF%BD");
  EXPECT_FALSE(parse("https://exa\xFFmple.com/"));  // U+FFFD is not allowed in a domain
  auto opaque = parse("foo://h\xFF/");
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->hostname(), "h%EF%BF%BD");
}

TEST(DomainToAscii, LenientAndStrict) {
  struct Case {
    const char* domain;
    std::optional<std::string> lenient, strict;
  };
  const Case cases[] = {
      {"EXAMPLE.com", "example.com", "example.com"},
      {"bücher.de", "xn--bcher-kva.de", "xn--bcher-kva.de"},
      {"☕.example", "xn--53h.example", "xn--53h.example"},
      {"a_b.example", "a_b.example", std::nullopt},      // STD3 rules only when strict
      {"-x.example", "-x.example", std::nullopt},        // hyphen rules only when strict
      {"xn--a.example", "xn--a.example", std::nullopt},  // ASCII is only lower-cased leniently
      {"a.ß\u200D", std::nullopt, std::nullopt},         // a joiner out of context
      {"a%b.example", std::nullopt, std::nullopt},       // forbidden domain code point
      {"\u00AD", std::nullopt, std::nullopt},            // maps to nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(domainToAscii(c.domain), c.lenient) << c.domain;
    EXPECT_EQ(domainToAscii(c.domain, true), c.strict) << c.domain;
  }
  std::string why;
  EXPECT_FALSE(domainToAscii("a..b\u00E9", true, &why));
  EXPECT_EQ(why, "invalid international domain name");
}

// Long domains are converted in pieces of whole labels; the result must be the one a single
// conversion gives, including the bidi rule that ties all labels together.
TEST(DomainToAscii, LongDomainsAgreeWithShortOnes) {
  auto repeat = [](const std::string& label, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
      out += (i ? "." : "") + label;
    return out;
  };
  EXPECT_EQ(domainToAscii(repeat("Bücher", 3000)), repeat("xn--bcher-kva", 3000));
  EXPECT_EQ(domainToAscii(repeat("مثال", 3000) + "."), repeat("xn--mgbh0fb", 3000) + ".");
  EXPECT_EQ(domainToAscii(repeat("bücher", 2000) + "。" + repeat("a", 2000)),
            repeat("xn--bcher-kva", 2000) + "." + repeat("a", 2000));

  // A label starting with a digit breaks the bidi rule once any label is right to left, however
  // far apart the two labels are.
  EXPECT_EQ(domainToAscii("1a.bücher"), "1a.xn--bcher-kva");
  EXPECT_FALSE(domainToAscii("1a.مثال"));
  EXPECT_TRUE(domainToAscii("1a." + repeat("bücher", 3000)));
  EXPECT_FALSE(domainToAscii("1a." + repeat("bücher", 3000) + ".مثال"));
  EXPECT_FALSE(domainToAscii(repeat("مثال", 3000) + ".1a"));
}

// Each shape is 1 MB: the parser must finish and produce the right result (speed is measured by
// the benchmark, not asserted here).
TEST(UrlParse, MegabyteInputs) {
  const std::size_t n = 1 << 20;
  std::string deepThenBack = "http://h/";
  for (std::size_t i = 0; i < n / 6; ++i)
    deepThenBack += "a/";
  for (std::size_t i = 0; i < n / 6; ++i)
    deepThenBack += "../";
  auto popped = parse(deepThenBack);
  ASSERT_TRUE(popped);
  EXPECT_EQ(popped->pathname(), "/");

  auto encoded = parse("http://h/" + std::string(n, ' ') + "x");
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->pathname().size(), 1 + 3 * n + 1);

  auto longHost = parse("http://" + std::string(n, 'a') + ".com/");
  ASSERT_TRUE(longHost);
  EXPECT_EQ(longHost->hostname().size(), n + 4);

  auto credentials = parse("http://" + std::string(n, '@') + "h/");
  ASSERT_TRUE(credentials);
  EXPECT_EQ(credentials->username().size(), 3 * (n - 1));

  auto query = parse("http://h/?" + std::string(n, '\''));
  ASSERT_TRUE(query);
  EXPECT_EQ(query->search().size(), 1 + 3 * n);
}

}  // namespace
}  // namespace qaymora::url
