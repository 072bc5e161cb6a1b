// `qaymora compare` and `qaymora trend` as a user runs them: saved ids and result files, the
// formats, the regression gate and the statuses of what is not there.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "common/json.hpp"
#include "fixtures/audit_fixtures.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qaymora::engine {
namespace {

using test::assemble;
using test::makeFinding;

// One rule on each side, so the change list it falls in is known.
AuditResult oneRule(Status status, const std::string& auditedAt) {
  // assemble builds the result from the two findings: the security rule takes the given status and
  // the SEO rule always passes, so between any two results only sec-csp-missing can move between
  // change lists.
  AuditResult r = assemble(
      "example.com", {makeFinding("security", "sec-csp-missing", status, Severity::High),
                      makeFinding("seo", "seo-title-missing", Status::Pass, Severity::Medium)});
  // The audit time is set by the caller. The pair in the first test is seven days apart here and
  // in savedAt, and the "Time apart 7" check relies on that.
  r.auditedAt = auditedAt;
  return r;
}

// Every run goes through env(), so saves, compares and trends in one test share the same temporary
// store and never touch another test's records.
class CompareCli : public ::testing::Test {
 protected:
  test::TempDir data{"qaymora-compare-cli"};
  // XDG_DATA_HOME is the only variable passed. It points the CLI's data directory at the temporary
  // folder.
  std::vector<std::string> env() const { return {"XDG_DATA_HOME=" + data.path().string()}; }

  // Stores the record through the CLI's own save_audit_record command, with the payload given on
  // stdin, so compare and trend later read it the way the app stored it. Returns the id unchanged
  // so callers can pass it as an argument.
  std::string save(const AuditResult& result, const std::string& id, const std::string& savedAt) {
    // The summary columns mirror the result's overall block. Score and grade become JSON null when
    // the optional is empty, and the full result is kept as a serialized string under resultJson.
    Json record = {{"id", id},
                   {"savedAt", savedAt},
                   {"requestedUrl", result.url},
                   {"finalUrl", result.url},
                   {"domain", result.domain},
                   {"schemaVersion", 1},
                   {"engineVersion", result.engineVersion},
                   {"score", result.overall.score ? Json(*result.overall.score) : Json(nullptr)},
                   {"grade", result.overall.grade ? Json(*result.overall.grade) : Json(nullptr)},
                   {"coveragePercent", result.overall.coveragePercent},
                   {"totalChecks", result.overall.totalChecks},
                   {"passedChecks", result.overall.passedChecks},
                   {"resultJson", dumpJson(toJson(result))}};
    auto run = test::runCli({"invoke", "save_audit_record", "-"},
                            dumpJson(Json{{"record", record}}), env());
    // EXPECT rather than ASSERT lets the id come back even after a failed save, so the later
    // compare reports the missing id instead of aborting here.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return id;
  }
  // Writes the value as JSON into the data directory and returns its path, so compare can be given
  // a file instead of a saved id.
  std::string file(const std::string& name, const Json& value) {
    auto path = data.path() / name;
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // any CLI run reads it.
    std::ofstream(path) << dumpJson(value);
    return path.string();
  }
};

TEST_F(CompareCli, ComparesSavedIdsAndFilesAndGatesOnRegressions) {
  const AuditResult passing = oneRule(Status::Pass, "2026-03-01T10:00:00.000Z");
  const AuditResult failing = oneRule(Status::Issue, "2026-03-08T10:00:00.000Z");
  const std::string a =
      save(passing, "11111111-1111-4111-8111-111111111111", "2026-03-01T10:00:01+00:00");
  const std::string b =
      save(failing, "22222222-2222-4222-8222-222222222222", "2026-03-08T10:00:01+00:00");

  // By ids: the rule that went from pass to issue is in Regressed and narrated as a gap on B.
  auto text = test::runCli({"compare", a, b, "--lang", "en"}, "", env());
  // ASSERT stops the test here so the text searches below do not run on the output of a failed
  // command.
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // The rule id must sit on the line right after the heading, indented with a middle dot. This
  // pins the layout and the count together.
  EXPECT_NE(text.out.find("Regressed (1)\n  · sec-csp-missing"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Fixed (0)"), std::string::npos);
  EXPECT_NE(text.out.find("On the second side"), std::string::npos);
  EXPECT_NE(text.out.find("Time apart 7"), std::string::npos);

  // The gate: exit 4 on a regression, 0 the other way round (that rule was fixed).
  auto gated = test::runCli({"compare", a, b, "--fail-on-regression"}, "", env());
  EXPECT_EQ(gated.exitCode, 4) << gated.err;
  // With the sides swapped, the same rule goes from issue to pass, so it counts as fixed. The gate
  // then exits 0, and the heading appears in Arabic with a count of 1.
  auto fixed = test::runCli({"compare", b, a, "--fail-on-regression", "--lang", "ar"}, "", env());
  EXPECT_EQ(fixed.exitCode, 0) << fixed.err;
  EXPECT_NE(fixed.out.find("أُصلحت (1)"), std::string::npos) << fixed.out;

  // By files: a JSON export (the result under "result") and a stored body; the JSON format is
  // the comparison record itself, the same as by ids.
  const std::string exportFile = file("a-export.json", Json{{"result", toJson(passing)}});
  // The two file shapes the loader accepts: an export that wraps the result under "result", and a
  // bare result body.
  const std::string bodyFile = file("b-body.json", toJson(failing));
  auto byFiles = test::runCli({"compare", exportFile, bodyFile, "--format", "json"}, "", env());
  ASSERT_EQ(byFiles.exitCode, 0) << byFiles.err;
  // The "--format=json" spelling is used here to show it is accepted as well as the two-word form.
  auto byIds = test::runCli({"compare", a, b, "--format=json"}, "", env());
  ASSERT_EQ(byIds.exitCode, 0) << byIds.err;
  auto record = parseJson(byFiles.out);
  ASSERT_TRUE(record) << byFiles.out;
  // The whole records must be equal field for field, so loading from files or from stored ids has
  // to yield the same comparison.
  EXPECT_EQ(*record, *parseJson(byIds.out));
  EXPECT_EQ((*record)["findings"]["regressed"][0]["ruleId"], "sec-csp-missing");

  // An id and a file are mixed on one command line. "| --- |" is the separator row of a Markdown
  // table.
  auto markdown = test::runCli({"compare", a, bodyFile, "--format", "markdown"}, "", env());
  ASSERT_EQ(markdown.exitCode, 0) << markdown.err;
  EXPECT_NE(markdown.out.find("| --- |"), std::string::npos) << markdown.out;
}

TEST_F(CompareCli, StatusesOfWhatIsNotThereAndOfBadArguments) {
  const std::string a = save(oneRule(Status::Pass, "2026-03-01T10:00:00.000Z"),
                             "33333333-3333-4333-8333-333333333333", "2026-03-01T10:00:01+00:00");
  // args are passed to the CLI as given. status is the expected exit code, and stderrHas is a text
  // that stderr must contain.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string stderrHas;
  };
  // Valid JSON that has none of a result's fields, which gives exit 1 instead of the not-found 3.
  const std::string notResult = file("not-a-result.json", Json{{"hello", 1}});
  // The expected statuses are 3 for a missing id or domain, 2 for argument errors and 1 for an
  // input that cannot be read as a result.
  const std::vector<Case> cases = {
      {{"compare", a, "no-such-id"}, 3, "no-such-id"},
      {{"compare", a}, 2, "two results"},
      {{"compare", a, a, "--format", "html"}, 2, "unknown format"},
      {{"compare", a, notResult}, 1, "missing fields"},
      {{"trend", "unknown.example"}, 3, ""},
      {{"trend", "not a domain"}, 2, "not a domain"},
  };
  for (const auto& c : cases) {
    auto run = test::runCli(c.args, "", env());
    EXPECT_EQ(run.exitCode, c.status) << c.args.back() << "\n" << run.err;
    // An empty stderrHas always matches, because find("") returns 0. The unknown-domain trend
    // therefore checks only its status here.
    EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
  }
  // A trend with no history still prints a message to stdout next to its status 3.
  auto unknown = test::runCli({"trend", "unknown.example", "--lang", "en"}, "", env());
  EXPECT_NE(unknown.out.find("No history for this domain"), std::string::npos) << unknown.out;
}

TEST_F(CompareCli, TrendListsTheDomainsPointsWithTheirBlockers) {
  AuditResult first = oneRule(Status::Pass, "2026-03-01T10:00:00.000Z");
  AuditResult second = oneRule(Status::Issue, "2026-03-08T10:00:00.000Z");
  // Only the second point carries a different engine version. That alone produces the blocker and
  // comparable=false below.
  second.engineVersion = "0.9.0";
  save(first, "44444444-4444-4444-8444-444444444444", "2026-03-01T10:00:01+00:00");
  save(second, "55555555-5555-4555-8555-555555555555", "2026-03-08T10:00:01+00:00");
  AuditResult other = oneRule(Status::Pass, "2026-03-02T10:00:00.000Z");
  // Saved under another domain, so it must not appear among example.com's points. The size check
  // of 2 relies on this.
  other.domain = "other.example";
  save(other, "66666666-6666-4666-8666-666666666666", "2026-03-02T10:00:01+00:00");

  // "www." and a URL form name the same domain.
  auto json = test::runCli({"trend", "https://www.example.com/path", "--json"}, "", env());
  ASSERT_EQ(json.exitCode, 0) << json.err;
  auto record = parseJson(json.out);
  ASSERT_TRUE(record) << json.out;
  ASSERT_EQ((*record)["points"].size(), 2u);
  // The oldest save comes first.
  EXPECT_EQ((*record)["points"][0]["id"], "44444444-4444-4444-8444-444444444444");
  EXPECT_EQ((*record)["comparable"], false);
  EXPECT_EQ((*record)["blockers"][0]["kind"], "engine-version-differs");

  auto text = test::runCli({"trend", "example.com", "--lang", "en"}, "", env());
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // The header gives the domain, the number of points and the reason the points are not joined
  // into a line.
  EXPECT_NE(text.out.find("example.com — 2 saved results [Not drawn as a line]"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("· The points come from different engine versions"), std::string::npos);
  EXPECT_NE(text.out.find("Passed / total checks"), std::string::npos);
}

}  // namespace
}  // namespace qaymora::engine
