/*
 * Checks the address guard. isRestrictedAddress decides which IPv4 and IPv6 addresses count as
 * restricted, IpAddress parses and prints addresses, and hostForResolver strips URL brackets.
 * guardHop combines the restriction test with an AuthorizedTarget to refuse a hop whose resolved
 * addresses are restricted and not authorised. The ip and sock helpers build addresses from text.
 */
#include "net/address_guard.hpp"

#include <gtest/gtest.h>

namespace qaymora::net {
namespace {

// A parse failure is reported as a test failure, but a default address is still returned, so the
// remaining cases keep running.
IpAddress ip(const char* text) {
  auto parsed = IpAddress::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(IpAddress{});
}

SocketAddress sock(const char* text, std::uint16_t port) {
  return SocketAddress{ip(text), port};
}

// Cases come in runs around each restricted block: the first and last address inside and the
// neighbours just outside. An off-by-one prefix length therefore fails here.
TEST(RestrictedAddress, EveryIpv4RangeAtItsEdges) {
  struct Case {
    const char* address;
    bool restricted;
  };
  const Case cases[] = {
      {"0.0.0.0", true},          {"0.255.255.255", true},   {"1.0.0.0", false},
      {"9.255.255.255", false},   {"10.0.0.0", true},        {"10.255.255.255", true},
      {"11.0.0.0", false},        {"100.63.255.255", false}, {"100.64.0.0", true},
      {"100.127.255.255", true},  {"100.128.0.0", false},    {"126.255.255.255", false},
      {"127.0.0.1", true},        {"127.255.255.254", true}, {"128.0.0.0", false},
      {"169.253.255.255", false}, {"169.254.0.1", true},     {"169.255.0.0", false},
      {"172.15.255.255", false},  {"172.16.0.0", true},      {"172.31.255.255", true},
      {"172.32.0.0", false},      {"192.0.0.7", true},       {"192.0.1.0", false},
      {"192.0.2.1", true},        {"192.0.3.0", false},      {"192.88.99.1", true},
      {"192.88.98.255", false},   {"192.88.100.0", false},   {"192.168.1.1", true},
      {"192.169.0.0", false},     {"198.17.255.255", false}, {"198.18.0.0", true},
      {"198.19.255.255", true},   {"198.20.0.0", false},     {"198.51.100.9", true},
      {"198.51.101.0", false},    {"203.0.113.5", true},     {"203.0.114.0", false},
      {"223.255.255.255", false}, {"224.0.0.1", true},       {"239.255.255.255", true},
      {"240.0.0.0", true},        {"255.255.255.255", true}, {"8.8.8.8", false},
      {"93.184.216.34", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isRestrictedAddress(ip(c.address)), c.restricted) << c.address;
  }
}

// Loopback, unspecified, fc00::/7, fe80::/10 and multicast are restricted. An IPv4-mapped address
// is judged by its embedded IPv4 address, while the IPv4-compatible and 64:ff9b:: forms are not.
TEST(RestrictedAddress, Ipv6Rules) {
  struct Case {
    const char* address;
    bool restricted;
  };
  const Case cases[] = {
      {"::", true},
      {"::1", true},
      {"::2", false},
      {"fc00::1", true},
      {"fdff:ffff::1", true},
      {"fe00::1", false},
      {"fe80::1", true},
      {"febf:ffff::1", true},
      {"fec0::1", false},
      {"ff02::1", true},
      {"2001:db8::1", false},  // documentation, but not in the table
      {"2606:4700::1111", false},
      {"::ffff:127.0.0.1", true},
      {"::ffff:10.1.2.3", true},
      {"::ffff:8.8.8.8", false},
      {"::127.0.0.1", false},  // IPv4-compatible, not mapped
      {"64:ff9b::7f00:1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isRestrictedAddress(ip(c.address)), c.restricted) << c.address;
  }
}

// text() prints the compressed IPv6 form and keeps the mapped dotted tail. parse refuses the
// brackets that hostForResolver strips.
TEST(RestrictedAddress, TextForms) {
  EXPECT_EQ(ip("::ffff:127.0.0.1").text(), "::ffff:127.0.0.1");
  EXPECT_EQ(ip("2001:0db8:0000:0000:0000:0000:0000:0001").text(), "2001:db8::1");
  EXPECT_EQ(ip("10.0.0.5").text(), "10.0.0.5");
  EXPECT_FALSE(IpAddress::parse("[::1]"));
  EXPECT_EQ(hostForResolver("[::1]"), "::1");
  EXPECT_EQ(hostForResolver("example.com"), "example.com");
}

// guardHop returns no refusal when no resolved address is restricted, when the host matches the
// target host, or when any one resolved socket address is authorised, even beside an unauthorised
// restricted one.
TEST(GuardHop, AllowsPublicAddressesAndTheAuthorisedTarget) {
  AuthorizedTarget target{"Intranet.Example", {sock("10.0.0.7", 443)}};
  // Nothing restricted.
  EXPECT_FALSE(guardHop("https://a.example/", "a.example", {sock("93.184.216.34", 443)}, target));
  // The typed host itself, compared without regard to ASCII case.
  EXPECT_FALSE(
      guardHop("https://intranet.example/x", "intranet.example", {sock("10.0.0.7", 443)}, target));
  // Another name on exactly an authorised socket address.
  EXPECT_FALSE(guardHop("https://alias.example/", "alias.example",
                        {sock("10.0.0.9", 443), sock("10.0.0.7", 443)}, target));
}

// A refusal is fatal, carries the URL and has kind private-address.
TEST(GuardHop, RefusesRestrictedAddressesOutsideTheTarget) {
  AuthorizedTarget target{"www.example.com", {sock("93.184.216.34", 443)}};
  auto refusal = guardHop("http://10.0.0.5/admin", "10.0.0.5", {sock("10.0.0.5", 80)}, target);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->kind, "private-address");
  EXPECT_EQ(refusal->url, "http://10.0.0.5/admin");
  EXPECT_TRUE(refusal->fatal);
  EXPECT_EQ(refusal->reason,
            "أُوقف الانتقال إلى http://10.0.0.5/admin: \u200F10.0.0.5 يحلّ إلى عنوان مقصور "
            "(10.0.0.5) وهو خارج الهدف المأذون، فلا نتبعه ضمنياً");

  // Same address as the target but another port: not authorised. Restricted ones listed in
  // resolver order, public ones left out.
  AuthorizedTarget local{"app.example", {sock("127.0.0.1", 8080)}};
  refusal = guardHop("http://other.example:9090/", "other.example",
                     {sock("127.0.0.1", 9090), sock("8.8.8.8", 9090), sock("::1", 9090)}, local);
  ASSERT_TRUE(refusal);
  // Listed addresses are joined by " · " inside the parentheses.
  EXPECT_NE(refusal->reason.find("(127.0.0.1 · ::1)"), std::string::npos) << refusal->reason;
}

}  // namespace
}  // namespace qaymora::net
