#pragma once
// URL parsing and serialisation as browsers do it (the WHATWG URL Standard's basic URL parser),
// so a URL means here what it means to the audited site's visitors. Hosts are turned into ASCII
// with UTS #46 processing; every getter returns what the URL API of a browser returns.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qaymora::url {

enum class HostKind {
  None,    // no host at all (for example "mailto:x")
  Domain,  // an ASCII domain, lower case, IDN labels as "xn--"
  IPv4,
  IPv6,
  Opaque,  // the percent-encoded host of a non-special URL
  Empty    // "" (file URLs, or non-special URLs such as "x://")
};

class Url {
 public:
  std::string href() const;
  std::string protocol() const;  // scheme and ":"
  std::string username() const;
  std::string password() const;
  std::string host() const;  // hostname, and ":port" when a port is set
  std::string hostname() const;
  std::string port() const;  // "" when the port is the scheme's default or absent
  std::string pathname() const;
  std::string search() const;  // "" for no query or an empty one, else "?" + query
  std::string hash() const;    // "" for no fragment or an empty one, else "#" + fragment
  std::string origin() const;  // "null" for an opaque origin
  const std::string& scheme() const { return scheme_; }
  bool isSpecial() const;
  std::optional<std::uint16_t> portNumber() const { return port_; }

  HostKind hostKind() const { return hostKind_; }
  std::optional<std::uint32_t> ipv4() const;
  std::optional<std::array<std::uint16_t, 8>> ipv6() const;
  bool hasOpaquePath() const { return opaquePath_; }
  // The raw query and fragment: nullopt when absent, which search()/hash() cannot tell from "".
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

 private:
  friend class Parser;
  Url() = default;  // only the parser makes URLs, so every Url is a parsed one
  std::string pathText() const;
  void appendPort(std::string& out) const;

  std::string scheme_;
  std::string username_;
  std::string password_;
  HostKind hostKind_ = HostKind::None;
  std::string host_;  // the serialised host (IPv6 in brackets)
  std::uint32_t ipv4_ = 0;
  std::array<std::uint16_t, 8> ipv6_{};
  std::optional<std::uint16_t> port_;
  bool opaquePath_ = false;
  std::string opaque_;             // the path when it is opaque
  std::vector<std::string> path_;  // the segments otherwise
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses `input` (UTF-8; invalid sequences read as U+FFFD) against an optional base. On failure
// returns nullopt and, when `failure` is given, stores a short English reason there.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr,
                         std::string* failure = nullptr);

// The standard's "domain to ASCII": a domain (UTF-8) to its ASCII form, or nullopt. With
// beStrict false an ASCII domain is only lower-cased, as browsers do; with beStrict true the
// hyphen, STD3 and DNS length rules apply too.
std::optional<std::string> domainToAscii(std::string_view domain, bool beStrict = false,
                                         std::string* failure = nullptr);

}  // namespace qaymora::url
