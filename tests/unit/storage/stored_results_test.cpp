// Opening a saved result and comparing saved results in one call each: the same answers as the
// commands they replace, read and checked once.
#include "engine/model.hpp"
#include "engine/standards.hpp"
#include "storage_fixture.hpp"
#include "support/fixtures/audit_fixtures.hpp"

namespace qaymora::storage::testing {
namespace {

// Tests of open_audit_result and compare_audits, each checked against what the older pair,
// get_audit_record followed by validate_stored_result, answers for the same saved row.
class StoredResultsTest : public StorageTest {
 protected:
  // Checking a body against the model needs the standards, so they are loaded once for the whole
  // suite before its first test.
  static void SetUpTestSuite() { engine::loadStandards(); }

  // Saves a whole audit result under `id` and answers its body.
  std::string saveResult(const std::string& id, engine::AuditResult result,
                         const std::string& savedAt) {
    // The body is the serialised result, and the summary members set below are read from the same
    // AuditResult, so summary and body agree.
    const std::string body = dumpJson(engine::toJson(result));
    Json r = record(id, savedAt, result.domain);
    // The summary says what the body says.
    r["requestedUrl"] = r["finalUrl"] = result.url;
    r["engineVersion"] = result.engineVersion;
    // An absent score or grade is saved as JSON null instead of being left at record()'s 85 and
    // "A".
    r["score"] = result.overall.score ? Json(*result.overall.score) : Json(nullptr);
    r["grade"] = result.overall.grade ? Json(*result.overall.grade) : Json(nullptr);
    r["coveragePercent"] = result.overall.coveragePercent;
    r["totalChecks"] = result.overall.totalChecks;
    r["passedChecks"] = result.overall.passedChecks;
    r["resultJson"] = body;
    save(r);
    return body;
  }
  // What the screens did before: the stored row, then the body's check.
  Json checkedTheOldWay(const std::string& id) {
    // Reads the stored row and hands its resultJson text and schemaVersion to the validator; its
    // answer carries ok together with either result or reason.
    Json stored = ok("get_audit_record", Json{{"id", id}});
    return ok("validate_stored_result",
              Json{{"body", stored["resultJson"]}, {"schemaVersion", stored["schemaVersion"]}});
  }
};

// The sample result with only auditedAt moved, so the two saved sides differ and the comparison
// has something to report.
engine::AuditResult sideB() {
  engine::AuditResult r = test::sampleResult();
  r.auditedAt = "2026-03-04T10:00:00Z";
  return r;
}

TEST_F(StoredResultsTest, OpeningAnswersTheCheckedResultAndItsSummaryInOneCall) {
  saveResult("a1", test::sampleResult(), "2026-03-01T10:00:00Z");
  // record()'s default resultJson holds only url and overall.score, which the validator refuses,
  // so this row gives the test a refused side.
  save(record("bad", "2026-03-02T10:00:00Z"));  // a body without the model's members

  const Json opened = ok("open_audit_result", R"({"id": "a1"})");
  const Json before = checkedTheOldWay("a1");
  // Opening answers ok, the same checked result the old way gives, and the summary, which is the
  // stored row without resultJson.
  EXPECT_EQ(opened["ok"], true);
  EXPECT_EQ(opened["result"], before["result"]);
  Json summary = ok("get_audit_record", R"({"id": "a1"})");
  summary.erase("resultJson");
  EXPECT_EQ(opened["summary"], summary);

  // A refused body is still a successful command: the answer carries ok false, the validator's
  // reason and the summary, and has no result member.
  const Json refused = ok("open_audit_result", R"({"id": "bad"})");
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["reason"], checkedTheOldWay("bad")["reason"]);
  EXPECT_EQ(refused["summary"]["id"], "bad");
  EXPECT_FALSE(refused.contains("result"));

  // An unknown id answers null rather than failing; ids are matched exactly as sent, so a leading
  // space finds nothing.
  EXPECT_TRUE(ok("open_audit_result", R"({"id": "nope"})").is_null());
  EXPECT_TRUE(ok("open_audit_result", R"({"id": " a1"})").is_null());  // the id as sent
  // Without id the bridge refuses the call before the command runs, with this fixed text.
  const bridge::Outcome missingKey = call("open_audit_result", R"({})");
  EXPECT_TRUE(missingKey.rejectedByBridge);
  EXPECT_EQ(missingKey.error, "command open_audit_result missing required key id");
}

TEST_F(StoredResultsTest, ComparingSavedIdsAnswersWhatComparingTheirResultsDid) {
  saveResult("a1", test::sampleResult(), "2026-03-01T10:00:00Z");
  saveResult("b2", sideB(), "2026-03-04T10:00:00Z");
  save(record("bad", "2026-03-02T10:00:00Z"));
  // The expected comparison is built the old way: both bodies checked, then compare_results on the
  // two checked results.
  const Json a = checkedTheOldWay("a1")["result"];
  const Json b = checkedTheOldWay("b2")["result"];
  const Json expected = ok("compare_results", Json{{"a", a}, {"b", b}});

  const Json both = ok("compare_audits", R"({"a": "a1", "b": "b2"})");
  EXPECT_EQ(both["ok"], true);
  EXPECT_EQ(both["comparison"], expected);
  EXPECT_EQ(both["a"]["id"], "a1");
  EXPECT_EQ(both["b"]["id"], "b2");
  // Each side's summary copies these members from its checked result, while overall is cut down to
  // score, grade and coveragePercent.
  for (const char* key : {"domain", "url", "auditedAt", "engineVersion", "completeness"})
    EXPECT_EQ(both["b"][key], b[key]) << key;
  EXPECT_EQ(both["a"]["overall"], (Json{{"score", a["overall"]["score"]},
                                        {"grade", a["overall"]["grade"]},
                                        {"coveragePercent", a["overall"]["coveragePercent"]}}));

  // A live side is the result itself; its summary has no id.
  const Json live = ok("compare_audits", Json{{"a", "a1"}, {"b", b}});
  // A side may be an id or a result object and the comparison is the same either way; a result
  // side's summary has a null id.
  EXPECT_EQ(live["comparison"], expected);
  EXPECT_TRUE(live["b"]["id"].is_null());
  EXPECT_EQ(ok("compare_audits", Json{{"a", a}, {"b", "b2"}})["comparison"], expected);

  // One side alone: what the screen shows of it, nothing compared.
  const Json alone = ok("compare_audits", R"({"a": "b2"})");
  // With b absent nothing is compared, b is null, and a's summary equals what the two-sided call
  // showed for b2.
  EXPECT_TRUE(alone["comparison"].is_null());
  EXPECT_TRUE(alone["b"].is_null());
  EXPECT_EQ(alone["a"], both["b"]);
}

TEST_F(StoredResultsTest, ASideThatCannotBeComparedIsNamed) {
  saveResult("a1", test::sampleResult(), "2026-03-01T10:00:00Z");
  save(record("bad", "2026-03-02T10:00:00Z"));
  struct Case {
    Json args;
    std::string side, kind;
  };
  // Each case names the failing side and how it fails: missing for an id that was never saved,
  // refused for a body the validator turns down.
  const Case cases[] = {
      {Json{{"a", "a1"}, {"b", "gone"}}, "b", "missing"},
      {Json{{"a", "gone"}, {"b", "a1"}}, "a", "missing"},
      {Json{{"a", "bad"}, {"b", "a1"}}, "a", "refused"},
      {Json{{"a", "a1"}, {"b", "bad"}}, "b", "refused"},
  };
  for (const auto& c : cases) {
    const Json answer = ok("compare_audits", c.args);
    EXPECT_EQ(answer["ok"], false) << c.args;
    EXPECT_EQ(answer["side"], c.side) << c.args;
    EXPECT_EQ(answer["kind"], c.kind) << c.args;
    // Only a refused side carries a reason, the same one the validator gives; a missing side's
    // reason is null.
    if (c.kind == "refused") {
      EXPECT_EQ(answer["reason"], checkedTheOldWay("bad")["reason"]);
    } else {
      EXPECT_TRUE(answer["reason"].is_null());
    }
  }
  // A result that is not one is the argument's failure, as when comparing results.
  const std::string wrong = failure("compare_audits", Json{{"a", "a1"}, {"b", Json{{"url", "x"}}}});
  // An object side lacking the result's members fails the command itself, not the bridge; only the
  // fixed prefix ending in ": " is compared, since details follow it.
  EXPECT_EQ(wrong.rfind("الوسيط «b» ليس نتيجة تدقيق بالشكل المعروف: ", 0), 0u) << wrong;
  // A number is neither an id nor an object, so the bridge refuses it by its argument type before
  // the command runs.
  const bridge::Outcome notASide = call("compare_audits", Json{{"a", 5}});
  EXPECT_TRUE(notASide.rejectedByBridge);
  EXPECT_NE(notASide.error.find("invalid args `a`"), std::string::npos) << notASide.error;
}

}  // namespace
}  // namespace qaymora::storage::testing
