/*
 * Table-driven tests of the URL target checks: validateProbeTarget, validateSessionRoot and
 * hostPassesDotRule. Each Case row gives typed text and either the expected href or the exact
 * refusal message, and expectOutcome chooses which to check by whether the refusal is empty. Probe
 * targets get https when no scheme is typed and must pass the dot rule. Session roots must already
 * be absolute, skip the dot rule and quote the trimmed text when parsing fails.
 */
#include "net/target_validation.hpp"

#include <gtest/gtest.h>

namespace qaymora::net {
namespace {

// The shared tail of every dot-rule refusal, added after the offending host so each case spells
// out only the host.
const std::string kNoDot =
    "» — ولا يُستثنى إلا أسماءُ الجهاز المحلّية (localhost أو 127.0.0.1 أو [::1])";

struct Case {
  std::string text;
  std::string accepted;  // the URL, when accepted
  std::string refusal;   // the message, when refused
};

void expectOutcome(const TargetValidation& got, const Case& c) {
  if (c.refusal.empty()) {
    // ASSERT returns from this helper when validation failed, so got.url is never dereferenced on
    // a refusal.
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.failure;
    EXPECT_EQ(got.url->href(), c.accepted) << c.text;
    // An accepted result must also carry no failure text.
    EXPECT_TRUE(got.failure.empty()) << c.text;
  } else {
    EXPECT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.failure, c.refusal) << c.text;
  }
}

TEST(ValidateProbeTarget, TextRules) {
  const Case cases[] = {
      {"", "", "الرابط فارغ"},
      {" \t\n ", "", "الرابط فارغ"},
      {"example.com", "https://example.com/", ""},  // scheme added, path "/" from the parser
      {"  Example.COM/Page  ", "https://example.com/Page", ""},
      {"http://example.com", "http://example.com/", ""},  // http stays http
      {"HTTPS://EXAMPLE.COM:443", "https://example.com/", ""},
      {"localhost:8080", "https://localhost:8080/", ""},
      {"http://127.0.0.1:3000/x", "http://127.0.0.1:3000/x", ""},
      {"[::1]:3000", "https://[::1]:3000/", ""},
      {"http://10.0.0.5/", "http://10.0.0.5/", ""},  // a typed private address is the user's call
      {"مثال.com", "https://xn--mgbh0fb.com/", ""},
      {"ftp://example.com", "", "مخطط غير مدعوم «ftp» — المدعوم http و https فقط"},
      {"FILE://server/share", "", "مخطط غير مدعوم «file» — المدعوم http و https فقط"},
      {"intranet", "", "اسمُ نطاقٍ بلا نقطة «intranet" + kNoDot},
      {"http://Intranet:8080/", "", "اسمُ نطاقٍ بلا نقطة «intranet" + kNoDot},
      {"http://[fe80::1]/", "", "اسمُ نطاقٍ بلا نقطة «[fe80::1]" + kNoDot},
      {"[2001:db8::1]", "", "اسمُ نطاقٍ بلا نقطة «[2001:db8::1]" + kNoDot},
      {"https://exa mple.com/", "", "رابط غير صالح: invalid domain character"},
      {"example.com:99999", "", "رابط غير صالح: port out of range"},
      {"example.com:80x", "", "رابط غير صالح: invalid port number"},
      {"https://", "", "رابط غير صالح: empty host"},
      // Only ASCII letters, digits, "+", "-" and "." may precede "://" for it to be a scheme;
      // a run of them not starting with a letter is kept and fails to parse.
      {"1http://example.com", "", "رابط غير صالح: relative URL without a base"},
      {"a b://example.com", "", "رابط غير صالح: invalid domain character"},
  };
  // An ASSERT failure ends only that expectOutcome call, so the remaining rows still run.
  for (const auto& c : cases)
    expectOutcome(validateProbeTarget(c.text), c);
}

TEST(ValidateSessionRoot, TextRules) {
  // Roots are trimmed but given no scheme, so "example.com" fails as relative, and "  " is quoted
  // as «».
  const Case cases[] = {
      {"https://example.com/", "https://example.com/", ""},
      {"  http://intranet:8080/  ", "http://intranet:8080/", ""},  // no dot rule for roots
      {"https://[fe80::1]/", "https://[fe80::1]/", ""},
      {"example.com", "", "رابط غير صالح «example.com»: relative URL without a base"},
      {"  ", "", "رابط غير صالح «»: relative URL without a base"},
      {"https://ex ample.com/", "",
       "رابط غير صالح «https://ex ample.com/»: invalid domain character"},
      {"ftp://example.com/", "", "مخطط غير مدعوم «ftp» — المدعوم http و https فقط"},
  };
  for (const auto& c : cases)
    expectOutcome(validateSessionRoot(c.text), c);
}

TEST(ValidateSessionRoot, TypedTextIsNeverReadAsAMessageTemplate) {
  // The braces come back unchanged in the message, which shows the typed text is inserted
  // literally.
  auto got = validateSessionRoot("{parser error}");
  EXPECT_EQ(got.failure, "رابط غير صالح «{parser error}»: relative URL without a base");
}

TEST(HostPassesDotRule, LocalNamesAndDots) {
  EXPECT_TRUE(hostPassesDotRule("localhost"));
  EXPECT_TRUE(hostPassesDotRule("127.0.0.1"));
  EXPECT_TRUE(hostPassesDotRule("[::1]"));
  EXPECT_TRUE(hostPassesDotRule("a.b"));
  // Only the exact local names pass without a dot: near misses such as "localhost6" and "[::2]"
  // fail, as does an empty host.
  EXPECT_FALSE(hostPassesDotRule("localhost6"));
  EXPECT_FALSE(hostPassesDotRule("[::2]"));
  EXPECT_FALSE(hostPassesDotRule(""));
}

}  // namespace
}  // namespace qaymora::net
