// Version order and the update manifest's reading.
#include <gtest/gtest.h>

#include "common/error_text.hpp"
#include "update/semver.hpp"
#include "update/updater.hpp"

namespace qaymora::update {
namespace {

// Answers compareSemVer's sign for two parsed strings; 99 stands for a failed parse, which the
// EXPECT_TRUE above already reported.
int order(const char* a, const char* b) {
  auto x = parseSemVer(a);
  auto y = parseSemVer(b);
  EXPECT_TRUE(x && y) << a << " " << b;
  if (!x || !y) return 99;
  return compareSemVer(*x, *y);
}

TEST(SemVer, PrecedenceNotTextOrder) {
  // Each pair: the first is lower than the second.
  const std::pair<const char*, const char*> ascending[] = {
      {"1.9.0", "1.10.0"},
      {"1.0.9", "1.0.10"},
      {"0.99.99", "1.0.0"},
      {"1.0.0-alpha", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0"},
      {"v1.4.0", "1.5.0"},
      {"2.0.0-1", "2.0.0-a"},
  };
  // Each pair is checked both ways, so a comparison that ignores its order fails one of them.
  for (const auto& [low, high] : ascending) {
    EXPECT_LT(order(low, high), 0) << low << " < " << high;
    EXPECT_GT(order(high, low), 0) << high << " > " << low;
  }
  // Build metadata after "+" takes no part in the order, and a leading v changes nothing.
  EXPECT_EQ(order("1.4.0", "1.4.0+build.7"), 0);
  EXPECT_EQ(order("v1.4.0", "1.4.0"), 0);
}

TEST(SemVer, RefusesWhatIsNotAVersion) {
  // Refused: fewer or more than three parts, leading zeros in a number or numeric prerelease
  // identifier, empty prerelease, build or identifier parts, a letter in a core part, a leading
  // space, and non-ASCII in an identifier.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.x",
                          "1.2.3+", "1.2.3-a..b", " 1.2.3", "1.2.3-é"}) {
    EXPECT_FALSE(parseSemVer(bad)) << bad;
  }
  // The prerelease is kept as its identifiers split at the dots.
  auto v = parseSemVer("12.0.3-rc.1+sha.5");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 12u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->prerelease, (std::vector<std::string>{"rc", "1"}));
}

TEST(UpdateManifest, ReadsAnOffer) {
  // The version is trimmed, signatureUrl defaults to the package URL plus ".minisig", and notes
  // keep their CRLF as written.
  auto read = readManifest(R"({"version": " 1.5.0 ", "url": "https://d.example/q.deb",
    "size": 1234, "notes": "line 1\r\nline 2", "date": "2027-03-01"})");
  // The failure message, built only when the check fails, is the English text of the Error.
  ASSERT_TRUE(std::holds_alternative<Offer>(read)) << errorText(std::get<Error>(read), "en");
  const Offer& o = std::get<Offer>(read);
  EXPECT_EQ(o.version, "1.5.0");
  EXPECT_EQ(o.packageUrl, "https://d.example/q.deb");
  EXPECT_EQ(o.signatureUrl, "https://d.example/q.deb.minisig");
  EXPECT_EQ(o.size, 1234u);
  EXPECT_EQ(o.notes, "line 1\r\nline 2");
  EXPECT_EQ(o.date, "2027-03-01");

  // An http package URL is read, an explicit signatureUrl is kept as given, and absent size and
  // date stay empty while notes default to "".
  auto bare = readManifest(R"({"version": "2.0.0", "url": "http://d.example/q.deb",
    "signatureUrl": "https://s.example/sig"})");
  ASSERT_TRUE(std::holds_alternative<Offer>(bare));
  EXPECT_EQ(std::get<Offer>(bare).signatureUrl, "https://s.example/sig");
  EXPECT_FALSE(std::get<Offer>(bare).size);
  EXPECT_EQ(std::get<Offer>(bare).notes, "");
  EXPECT_FALSE(std::get<Offer>(bare).date);
}

TEST(UpdateManifest, RefusesBrokenManifests) {
  // Refused: not JSON, not an object, a missing, non-string or unparsable version, no URL, a file
  // or ftp scheme, and a size that is not a positive integer.
  const char* refused[] = {
      "not json",
      "[]",
      R"({"url": "https://d.example/q.deb"})",
      R"({"version": 2, "url": "https://d.example/q.deb"})",
      R"({"version": "2.0", "url": "https://d.example/q.deb"})",
      R"({"version": "2.0.0"})",
      R"({"version": "2.0.0", "url": "file:///etc/passwd"})",
      R"({"version": "2.0.0", "url": "https://d.example/q.deb", "signatureUrl": "ftp://x"})",
      R"({"version": "2.0.0", "url": "https://d.example/q.deb", "size": 0})",
      R"({"version": "2.0.0", "url": "https://d.example/q.deb", "size": -5})",
      R"({"version": "2.0.0", "url": "https://d.example/q.deb", "size": "12"})",
      R"({"version": "2.0.0", "url": "https://d.example/q.deb", "size": 1.5})",
  };
  for (const char* text : refused) {
    EXPECT_TRUE(std::holds_alternative<Error>(readManifest(text))) << text;
  }
}

TEST(UpdateOfferBinding, TheSignedFileAndReleaseMustBeTheOffer) {
  // The name is the last path segment with query and fragment removed and percent escapes decoded;
  // an escaped slash, an empty segment or a non-URL gives "".
  EXPECT_EQ(packageFileName("https://dl.example/a/qaymora_1.5.0_amd64.deb?x=1#f"),
            "qaymora_1.5.0_amd64.deb");
  EXPECT_EQ(packageFileName("https://dl.example/q%20pro.deb"), "q pro.deb");
  EXPECT_EQ(packageFileName("https://dl.example/a%2Fb.deb"), "");
  EXPECT_EQ(packageFileName("https://dl.example/"), "");
  EXPECT_EQ(packageFileName("not a url"), "");

  Offer offer;
  offer.version = "1.5.0";
  offer.packageUrl = "https://dl.example/rel/qaymora_1.5.0_amd64.deb";
  struct Case {
    const char* comment;
    const char* current;
    const char* reasonPart;  // nullptr: bound
  };
  // The comment must name exactly the offer's file, case included, and a version equal in
  // precedence to the offer's that is newer than current; each refusal quotes the offending value
  // or names the missing field.
  const Case cases[] = {
      {"timestamp:1\tfile:qaymora_1.5.0_amd64.deb\tversion:1.5.0", "1.4.0", nullptr},
      {"file:qaymora_1.5.0_amd64.deb\tversion:v1.5.0+build.7", "1.5.0-rc.1", nullptr},
      {"file:qaymora_1.5.0_amd64.deb\tversion:1.4.0", "1.4.0", "«1.4.0»"},
      {"file:qaymora_1.5.0_amd64.deb\tversion:1.5.1", "1.4.0", "«1.5.1»"},
      {"file:qaymora_1.5.0_amd64.deb\tversion:not-a-version", "1.4.0", "«not-a-version»"},
      {"file:other_1.5.0_amd64.deb\tversion:1.5.0", "1.4.0", "«other_1.5.0_amd64.deb»"},
      {"file:QAYMORA_1.5.0_AMD64.DEB\tversion:1.5.0", "1.4.0", "«QAYMORA_1.5.0_AMD64.DEB»"},
      {"timestamp:1\tfile:qaymora_1.5.0_amd64.deb\thashed", "1.4.0", "رقم الإصدار"},
      {"version:1.5.0", "1.4.0", "اسم الملف"},
      {"file:qaymora_1.5.0_amd64.deb\tversion:1.5.0", "1.5.0", "ليس أحدث"},
      {"file:qaymora_1.5.0_amd64.deb\tversion:1.5.0", "2.0.0", "ليس أحدث"},
      {"file:qaymora_1.5.0_amd64.deb\tversion:1.5.0", "dev", "«dev»"},
      // A signed value is quoted clean: no control or direction character reaches a screen.
      {"file:qaymora_1.5.0_amd64.deb\tversion:1.5.\x1b[2J\u202e9", "1.4.0", "«1.5. [2J9»"},
  };
  // In the last case's expected quote the escape character became a space and U+202E was dropped;
  // only that part of each reason is matched.
  for (const auto& c : cases) {
    auto problem = checkOfferBinding(offer, c.comment, c.current);
    if (!c.reasonPart) {
      EXPECT_EQ(problem, std::nullopt) << c.comment << ": " << problem.value_or("");
      continue;
    }
    ASSERT_TRUE(problem) << c.comment;
    EXPECT_NE(problem->find(c.reasonPart), std::string::npos) << c.comment << ": " << *problem;
  }
}

}  // namespace
}  // namespace qaymora::update
