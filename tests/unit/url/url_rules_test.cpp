#include "engine/url_rules.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qaymora::engine {
namespace {

using Opt = std::optional<std::string>;

TEST(NormalizeUrl, TypedTexts) {
  struct Case {
    const char* typed;
    Opt normalised;
  };
  const Case cases[] = {
      {"example.com", "https://example.com/"},
      {"  example.com\t\n", "https://example.com/"},
      {"localhost:8080", "https://localhost:8080/"},
      {"http://Example.COM", "http://example.com/"},  // http stays http; host lower-cased
      {"HTTPS://EXAMPLE.COM/A?b=1#c", "https://example.com/A?b=1#c"},
      {"example.com:443/x", "https://example.com/x"},  // default port dropped
      {"http://example.com:443", "http://example.com:443/"},
      {"127.0.0.1:3000", "https://127.0.0.1:3000/"},
      {"[::1]", "https://[::1]/"},
      {"http://[0:0::1]:8080/", "http://[::1]:8080/"},
      {"https://2130706433/", "https://127.0.0.1/"},  // IPv4 literals pass the dot rule
      {"1.2.3", "https://1.2.0.3/"},
      {"bücher.de", "https://xn--bcher-kva.de/"},
      {"ftp://example.com", std::nullopt},
      {"javascript://example.com/%0aalert(1)", std::nullopt},
      {"intranet", std::nullopt},  // no dot and not a local machine name
      {"http://intranet/", std::nullopt},
      {"[fe80::1]", std::nullopt},                   // IPv6 literals other than [::1] have no dot
      {"http://[::ffff:127.0.0.1]/", std::nullopt},  // serialised as [::ffff:7f00:1]
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"https://", std::nullopt},
      {"example.com:99999", std::nullopt},
      {"exa mple.com", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(normalizeUrl(c.typed), c.normalised) << c.typed;
}

TEST(AuditedDomain, FinalUrlFirstThenRequested) {
  EXPECT_EQ(auditedDomain(std::nullopt, "https://www.Example.com/"), "example.com");
  EXPECT_EQ(auditedDomain("https://shop.example.com:8080/a", "https://example.com/"),
            "shop.example.com");
  EXPECT_EQ(auditedDomain("https://www.www.example.com/", "https://x.com/"), "www.example.com");
  EXPECT_EQ(auditedDomain(std::nullopt, "localhost:3000"), "localhost");
}

TEST(AuditedDomain, NonNormalisingUrlIsAProgrammingError) {
  EXPECT_THROW(auditedDomain("ftp://example.com/", "https://example.com/"), std::logic_error);
  EXPECT_THROW(auditedDomain(std::nullopt, "intranet"), std::logic_error);
}

TEST(HostKey, NormalisedHostWithoutOneWww) {
  struct Case {
    const char* url;
    Opt key;
  };
  const Case cases[] = {
      {"https://WWW.Example.com/a", "example.com"},
      {"http://www.example.com:8080/", "example.com"},  // the port is not part of the host
      {"//www.example.com/x", "example.com"},           // protocol-relative reads as https
      {"example.com/page", "example.com"},
      {"https://www.www.example.com/", "www.example.com"},
      {"https://wwwexample.com/", "wwwexample.com"},
      {"http://localhost:3000/", "localhost"},
      {"ftp://example.com/", std::nullopt},
      {"https://intranet/", std::nullopt},
      {"https://www./", std::nullopt},  // nothing left of the host
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hostKey(c.url), c.key) << c.url;
}

TEST(UrlKey, PageIdentity) {
  struct Case {
    const char* url;
    Opt key;
  };
  const Case cases[] = {
      {"https://www.example.com/a/b/?q=1#frag", "example.com/a/b?q=1"},
      {"http://www.example.com/a/b?q=1", "example.com/a/b?q=1"},  // http and https: one page
      {"http://example.com", "example.com/"},
      {"https://example.com///", "example.com/"},
      {"http://example.com:8080/x/", "example.com:8080/x"},
      {"https://example.com:443/x", "example.com/x"},   // a default port is not named
      {"http://example.com/a?", "example.com/a"},       // an empty query adds nothing
      {"HTTP://EXAMPLE.COM/Path", "example.com/Path"},  // the path keeps its case
      {"https://intranet/", "intranet/"},               // no dot rule here
      {"ftp://example.com/", std::nullopt},
      {"/relative/path", std::nullopt},
      {"https://www./", std::nullopt},
      {"mailto:someone@example.com", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(urlKey(c.url), c.key) << c.url;
}

}  // namespace
}  // namespace qaymora::engine
