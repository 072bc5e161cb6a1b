/*
 * Tests the UUID helpers and how a history record is built from an audit result. `uuidV4FromBytes`
 * must force the version and variant bits into 16 given bytes, and `randomUuidV4` must yield ids
 * that `isUuidV4` accepts. `isUuidV4` accepts only the lower-case, hyphenated version-4 form.
 * `recordForResult` copies the headline figures out of the result and stores the whole result as
 * JSON that parses back.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "common/json.hpp"
#include "common/uuid.hpp"
#include "fixtures/audit_fixtures.hpp"
#include "storage/result_record.hpp"

namespace qaymora {
namespace {

TEST(UuidV4, VersionAndVariantBitsAreSet) {
  std::array<std::uint8_t, 16> ones;
  ones.fill(0xFF);
  // Byte 6 (0xFF) keeps its low nibble under a forced 4, giving 0x4F, and byte 8 keeps its low six
  // bits under a forced 10, giving 0xBF; hence "4fff" and "bfff".
  EXPECT_EQ(uuidV4FromBytes(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  // With zero input only the forced bits show: 0x40 at byte 6 and 0x80 at byte 8.
  EXPECT_EQ(uuidV4FromBytes({}), "00000000-0000-4000-8000-000000000000");
  // Byte 6 0xcd becomes 0x4d and byte 8 0x01 becomes 0x81, while every other byte passes through
  // unchanged.
  EXPECT_EQ(uuidV4FromBytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67,
                             0x89, 0xab, 0xcd, 0xef}),
            "01234567-89ab-4def-8123-456789abcdef");
}

TEST(UuidV4, RandomIdsAreWellFormedAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = randomUuidV4();
    EXPECT_TRUE(isUuidV4(id)) << id;
    seen.insert(id);
  }
  // A repeated id would collapse in the set, so the size must stay at 200.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(UuidV4, RecognisesOnlyTheLowerCaseVersionFourForm) {
  EXPECT_TRUE(isUuidV4("01234567-89ab-4def-8123-456789abcdef"));
  EXPECT_FALSE(isUuidV4("01234567-89AB-4DEF-8123-456789ABCDEF"));
  EXPECT_FALSE(isUuidV4("01234567-89ab-1def-8123-456789abcdef"));  // version 1
  // A leading c in the fourth group sets variant bits 110, not 10.
  EXPECT_FALSE(isUuidV4("01234567-89ab-4def-c123-456789abcdef"));  // another variant
  EXPECT_FALSE(isUuidV4("0123456789ab4def8123456789abcdef"));
}

TEST(HistoryRecord, FilledFromTheResult) {
  auto result = test::sampleResult();
  // The caller supplies the id and save time, so the test fixes both values.
  auto in = storage::recordForResult(result, "https://example.com/", "the-id",
                                     "2026-01-05T10:00:30.000Z");
  EXPECT_EQ(in.id, "the-id");
  EXPECT_EQ(in.savedAt, "2026-01-05T10:00:30.000Z");
  EXPECT_EQ(in.requestedUrl, "https://example.com/");
  EXPECT_EQ(in.finalUrl, result.url);
  EXPECT_EQ(in.domain, result.domain);
  EXPECT_EQ(in.schemaVersion, 1);
  EXPECT_EQ(in.engineVersion, result.engineVersion);
  // The result holds an optional integer score, and the record stores it as a double.
  EXPECT_EQ(in.score, static_cast<double>(*result.overall.score));
  EXPECT_EQ(in.grade, result.overall.grade);
  EXPECT_EQ(in.coveragePercent, result.overall.coveragePercent);
  EXPECT_EQ(in.totalChecks, result.overall.totalChecks);
  EXPECT_EQ(in.passedChecks, result.overall.passedChecks);
  auto body = parseJson(in.resultJson);
  ASSERT_TRUE(body);
  // Only the score is compared after the JSON round trip.
  EXPECT_EQ(engine::auditResultFromJson(*body).overall.score, result.overall.score);

  // A result with nothing measured leaves score and grade empty rather than zero.
  auto none = storage::recordForResult(test::allUnavailableResult(), "https://x.example/", "i",
                                       "2026-01-05T10:00:30.000Z");
  EXPECT_FALSE(none.score);
  EXPECT_FALSE(none.grade);
}

}  // namespace
}  // namespace qaymora
