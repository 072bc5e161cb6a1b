/*
 * Tests the two machine-readable exports, renderJson and renderSarif, by parsing their output and
 * checking members, order and values. The JSON test checks the envelope and that the embedded
 * result round-trips through validateStoredResult and the engine's JSON conversion. The SARIF
 * tests cover rules, results, levels, kinds, notifications, plain-text and Markdown messages, and
 * locale. validateSarif also runs the logs through a Python schema checker in a child process
 * against the SARIF 2.1.0 schema, so the structure is confirmed independently of these
 * hand-written checks.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "common/product.hpp"
#include "engine/crawl_facts.hpp"
#include "fixtures/audit_fixtures.hpp"
#include "report/labels.hpp"
#include "report/report.hpp"
#include "support/process.hpp"

namespace qaymora::report {
namespace {

using engine::Severity;
using engine::Status;
namespace fs = std::filesystem;

// Records a test failure when the text is not JSON, but still returns a default Json so the test
// goes on and fails on the missing members.
Json parse(const std::string& text) {
  auto parsed = parseJson(text);
  EXPECT_TRUE(parsed.has_value());
  return parsed.value_or(Json());
}

// Writes each document to a fresh folder and runs the schema check over all of them.
test::ProcessResult validateSarif(const std::vector<std::string>& documents) {
  // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array rather than a
  // string literal.
  char pattern[] = "/tmp/qaymora-sarif-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  // Argument order for the checker: interpreter, script, schema, then one file per document; the
  // two directories come from build-time macros.
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   QAYMORA_SOURCE_DIR "/tests/support/json_schema_check.py",
                                   QAYMORA_SHARED_DIR "/testdata/sarif/sarif-schema-2.1.0.json"};
  for (std::size_t i = 0; i < documents.size(); ++i) {
    fs::path file = dir / ("log-" + std::to_string(i) + ".sarif");
    // The temporary stream is flushed and closed at the end of this statement, before the checker
    // reads the file.
    std::ofstream(file) << documents[i];
    argv.push_back(file.string());
  }
  auto result = test::runProcess(argv);
  // The folder is removed whatever the checker reported; only its exit code and output are kept.
  fs::remove_all(dir);
  return result;
}

TEST(RenderJson, EnvelopeAndTheResultAsStored) {
  const auto result = test::sampleResult();
  const std::string text = renderJson(result, Language::Ar);
  // Checked on the raw text because parsing discards the formatting.
  EXPECT_NE(text.find("\n  \"envelope\": {\n    \"schema\""), std::string::npos)
      << "two-space indentation";
  Json j = parse(text);
  const Json& env = j["envelope"];
  EXPECT_EQ(env["schema"], "qaymora-pro/audit-result@1");
  EXPECT_EQ(env["generator"]["app"], "Qaymora Pro 2027");
  EXPECT_EQ(env["generator"]["company"], "Tarnix Soft");
  EXPECT_EQ(env["generator"]["identifier"], kAppIdentifier);
  EXPECT_EQ(env["generator"]["engineVersion"], "1.0.0");
  EXPECT_EQ(env["locale"], "ar");
  EXPECT_EQ(env["url"], result.url);
  EXPECT_EQ(env["domain"], "example.com");
  EXPECT_EQ(env["auditedAt"], result.auditedAt);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items())
    keys.push_back(k);
  // The document has exactly two top-level members, envelope first.
  EXPECT_EQ(keys, (std::vector<std::string>{"envelope", "result"}));
  // Items carry their keys, so a reader finds them without reading labels.
  const Json& first = j["result"]["pillars"][0]["findings"][0];
  // Each evidence item's key is the rule id plus a suffix, here .header.
  EXPECT_EQ(first["evidence"][0]["key"], first["ruleId"].get<std::string>() + ".header");

  // The result reads back through the stored-result check unchanged, both languages kept.
  for (const auto& fixture : {result, test::httpErrorResult(), test::allUnavailableResult()}) {
    Json exported = parse(renderJson(fixture, Language::En))["result"];
    // The exported result must pass the stored-result check, equal the engine's own JSON for the
    // fixture, and survive a parse-and-serialize round trip unchanged.
    auto check = engine::validateStoredResult(dumpJson(exported), 1);
    // ASSERT stops this test here because the next lines dereference check.result.
    ASSERT_TRUE(check.result) << check.reason->en;
    EXPECT_EQ(*check.result, engine::toJson(fixture));
    EXPECT_EQ(engine::toJson(engine::auditResultFromJson(*check.result)), exported);
  }
}

TEST(RenderSarif, ValidatesAgainstTheSarifSchema) {
  // A run whose crawl the user cancelled carries a notification of its own.
  auto cancelled = test::sampleResult();
  for (auto& p : cancelled.pillars) {
    for (auto& f : p.findings) {
      // Appending kUserCancelledWords to the crawl findings' English descriptions is what marks
      // the crawl as cancelled, as the next line confirms.
      if (f.pillar == "crawl") f.description.en += " " + std::string(engine::kUserCancelledWords);
    }
  }
  ASSERT_TRUE(crawlWasCancelled(cancelled));
  std::vector<std::string> logs;
  for (const auto& fixture :
       {test::cleanResult(), test::allUnavailableResult(), test::httpErrorResult(),
        test::fatalProbeErrorResult(), test::sampleResult(), test::hostileResult(), cancelled}) {
    // Seven fixtures in two languages give 14 logs, all checked in one run of the schema checker.
    for (Language lang : {Language::Ar, Language::En})
      logs.push_back(renderSarif(fixture, lang));
  }
  auto check = validateSarif(logs);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

  // The check itself refuses a log that breaks the schema.
  Json broken = parse(logs[0]);
  // Breaks the schema in two ways: the required executionSuccessful member is removed, and a
  // result uses the level fatal. The checker must exit with 1 and name both.
  broken["runs"][0]["invocations"][0].erase("executionSuccessful");
  broken["runs"][0]["results"] =
      Json::array({Json{{"level", "fatal"}, {"message", Json{{"text", "x"}}}}});
  auto refused = validateSarif({dumpJson(broken)});
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_NE(refused.out.find("executionSuccessful"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("fatal"), std::string::npos) << refused.out;
}

TEST(RenderSarif, RulesResultsLevelsAndKinds) {
  auto r = test::sampleResult();
  // A description that is only blank in both languages falls back to the title, in fullDescription
  // and in the message text.
  r.pillars[0].findings[1].description = {" ", ""};  // sec-xfo-missing without a description
  Json log = parse(renderSarif(r, Language::En));
  EXPECT_EQ(log["$schema"], kSarifSchemaUri);
  EXPECT_EQ(log["version"], "2.1.0");
  ASSERT_EQ(log["runs"].size(), 1u);
  const Json& run = log["runs"][0];
  EXPECT_EQ(run["tool"]["driver"]["name"], "Qaymora Pro 2027");
  EXPECT_EQ(run["tool"]["driver"]["version"], "1.0.0");
  EXPECT_EQ(run["tool"]["driver"]["informationUri"], kProductPage);
  EXPECT_EQ(run["artifacts"][0]["location"]["uri"], "https://example.com/");

  // Issues and manual checks only, pillar by pillar, one rule per id in order of appearance.
  std::vector<std::string> ids;
  // Rules exist only for issues and manual checks, so pass and unavailable findings add none.
  for (const auto& rule : run["tool"]["driver"]["rules"])
    ids.push_back(rule["id"]);
  EXPECT_EQ(
      ids, (std::vector<std::string>{"sec-csp-missing", "sec-xfo-missing", "sec-cookie-flags",
                                     "seo-title-length", "seo-canonical", "spd-ttfb",
                                     "crawl-broken-links", "cmp-privacy-policy", "a11y-contrast"}));
  const Json& rules = run["tool"]["driver"]["rules"];
  EXPECT_EQ(rules[0]["name"], "sec-csp-missing");
  EXPECT_EQ(rules[0]["shortDescription"]["text"], "Title of sec-csp-missing");
  EXPECT_EQ(rules[0]["fullDescription"]["text"], "What sec-csp-missing checks.");
  EXPECT_EQ(rules[0]["help"]["text"], "Do what sec-csp-missing asks.");
  // Severity sets the default level: high gives error, low gives note.
  EXPECT_EQ(rules[0]["defaultConfiguration"]["level"], "error");
  EXPECT_EQ(rules[0]["properties"],
            (Json{{"pillar", "security"},
                  {"severity", "high"},
                  {"autoFixable", true},
                  {"standardRef", "Mozilla HTTP Observatory · csp-not-implemented"}}));
  EXPECT_EQ(rules[1]["fullDescription"]["text"], "Title of sec-xfo-missing");
  EXPECT_EQ(rules[4]["defaultConfiguration"]["level"], "note");  // seo-canonical, low

  const Json& results = run["results"];
  // This fixture has one result per rule, so each result's ruleIndex equals its position.
  ASSERT_EQ(results.size(), ids.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i]["ruleIndex"], i);
    EXPECT_EQ(results[i]["ruleId"], ids[i]);
    EXPECT_EQ(results[i]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
              "https://example.com/");
  }
  // Index, expected level and kind: issues are kind fail with level by severity (high error,
  // medium warning, low note), while manual checks are kind review with level none.
  const std::pair<std::size_t, std::pair<const char*, const char*>> levels[] = {
      {0, {"error", "fail"}},  {2, {"note", "fail"}},    {3, {"warning", "fail"}},
      {4, {"none", "review"}}, {5, {"warning", "fail"}}, {8, {"none", "review"}}};
  for (const auto& [i, expected] : levels) {
    EXPECT_EQ(results[i]["level"], expected.first) << ids[i];
    EXPECT_EQ(results[i]["kind"], expected.second) << ids[i];
  }
  EXPECT_EQ(results[1]["message"]["text"], "Title of sec-xfo-missing");

  const Json& p0 = results[0]["properties"];
  EXPECT_EQ(p0["pillar"], "security");
  EXPECT_EQ(p0["status"], "issue");
  EXPECT_EQ(p0["location"], "response headers");
  EXPECT_EQ(p0["evidence"], Json::array({Json{{"label", "Header"},
                                              {"value", "content-security-policy: (absent)"},
                                              {"key", "sec-csp-missing.header"}}}));
  EXPECT_EQ(p0["fix"]["lang"], "nginx");
  EXPECT_EQ(p0["fix"]["source"], "tarnix-fix-library");
  const Json& ttfb = results[5]["properties"]["metrics"][0];
  // In each metric object, key is the last member, so member order is part of the output.
  EXPECT_EQ(std::prev(ttfb.end()).key(), "key");
  EXPECT_EQ(ttfb["key"], results[5]["ruleId"].get<std::string>() + ".timeToFirstByte");
  // The metric keeps the raw 1234 ms with its estimated provenance and formula, not the rounded
  // seconds shown in the digest.
  EXPECT_EQ(ttfb["value"], 1234);
  EXPECT_EQ(ttfb["unit"], "ms");
  EXPECT_EQ(ttfb["provenance"], "estimated");
  EXPECT_TRUE(ttfb.contains("formula"));
  EXPECT_EQ(results[4]["properties"]["manualHint"], "Open the page and check it yourself.");

  const Json& invocation = run["invocations"][0];
  EXPECT_EQ(invocation["executionSuccessful"], true);
  // A successful run takes endTimeUtc from auditedAt and carries no notifications.
  EXPECT_EQ(invocation["endTimeUtc"], r.auditedAt);
  EXPECT_FALSE(invocation.contains("toolExecutionNotifications"));

  const Json& props = run["properties"];
  std::vector<std::string> keys;
  for (const auto& [k, v] : props.items())
    keys.push_back(k);
  // Run properties appear in this fixed order.
  EXPECT_EQ(keys, (std::vector<std::string>{"domain", "locale", "source", "score", "grade",
                                            "coveragePercent", "statusCounts", "severityCounts",
                                            "excludedPillars", "probeErrors", "unavailableChecks",
                                            "provenanceNote"}));
  EXPECT_EQ(props["score"], 57);
  EXPECT_EQ(props["grade"], "C");
  EXPECT_EQ(props["unavailableChecks"], 2);
  // The compliance pillar is listed as excluded for this fixture.
  EXPECT_EQ(props["excludedPillars"], Json::array({"compliance"}));
  EXPECT_EQ(props["probeErrors"][0]["kind"], "dns");
  EXPECT_EQ(props["source"]["verdict"], "analyzable");
}

TEST(RenderSarif, NotificationsAndExecutionSuccess) {
  struct Case {
    const char* name;
    engine::AuditResult result;
    // nullopt means the invocation must have no notifications at all.
    std::optional<const char*> notificationLevel;
    bool successful;
  };
  auto unreadable = test::httpErrorResult();
  unreadable.source.verdict = engine::Verdict::UnreadableSource;
  unreadable.source.status = 200;
  unreadable.source.evidence.status = 200;
  // Probe errors are cleared so only the verdict decides the outcome for this case.
  unreadable.probeErrors.clear();
  auto blocked = test::httpErrorResult();
  blocked.source.verdict = engine::Verdict::Blocked;
  std::vector<Case> cases;
  cases.push_back({"clean", test::cleanResult(), std::nullopt, true});
  // A fatal probe error marks the run as failed without adding a notification.
  cases.push_back({"fatal probe error", test::fatalProbeErrorResult(), std::nullopt, false});
  cases.push_back({"http-error", test::httpErrorResult(), "error", false});
  cases.push_back({"unreadable-source", unreadable, "warning", false});
  // A blocked source is reported at error level, like http-error.
  cases.push_back({"blocked (neutral tone)", blocked, "error", false});
  for (const auto& c : cases) {
    Json run = parse(renderSarif(c.result, Language::En))["runs"][0];
    const Json& invocation = run["invocations"][0];
    EXPECT_EQ(invocation["executionSuccessful"], c.successful) << c.name;
    if (!c.notificationLevel) {
      EXPECT_FALSE(invocation.contains("toolExecutionNotifications")) << c.name;
      continue;
    }
    ASSERT_EQ(invocation["toolExecutionNotifications"].size(), 1u) << c.name;
    const Json& n = invocation["toolExecutionNotifications"][0];
    EXPECT_EQ(n["level"], *c.notificationLevel) << c.name;
    // The notification's properties repeat the run's source summary exactly.
    EXPECT_EQ(n["properties"], run["properties"]["source"]) << c.name;
  }

  // A clean result: empty rules and results.
  Json clean = parse(renderSarif(test::cleanResult(), Language::En))["runs"][0];
  // A clean result still emits the rules and results arrays, just empty.
  EXPECT_TRUE(clean["tool"]["driver"]["rules"].empty());
  EXPECT_TRUE(clean["results"].empty());

  // The source summary: non-null members only, no certificate error.
  auto r = test::httpErrorResult();
  r.source.evidence.certificateError = "certificate has expired";
  // With the signature reset and the certificate error excluded, neither shows up among the source
  // keys below.
  r.source.evidence.signature.reset();
  Json source = parse(renderSarif(r, Language::Ar))["runs"][0]["properties"]["source"];
  std::vector<std::string> keys;
  for (const auto& [k, v] : source.items())
    keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"verdict", "status", "documentAnalyzed", "statusText",
                                            "contentType", "finalUrl", "headers"}));
  EXPECT_EQ(source["status"], 503);
  // Headers come out as name and value objects.
  EXPECT_EQ(source["headers"][1], (Json{{"name", "retry-after"}, {"value", "120"}}));
}

// Engine texts carry two inline Markdown forms: the message text is plain, the Markdown keeps
// them and nothing else, and the log still passes the schema.
TEST(RenderSarif, MessagesCarryPlainTextAndMarkdown) {
  auto f = test::makeFinding("seo", "seo-canonical-missing", Status::Issue, Severity::Medium);
  f.title = {"عنوان", "The canonical is **missing**"};
  f.description = {"وصف",
                   "The URL cannot be parsed: \"`[x](javascript:alert(1)) <b>`\" — see `<head>`"};
  f.recommendation = {"توصية", "Put one <link> in the head"};
  f.evidence.push_back({{"الرابط", "Link"}, "**not markdown**", f.ruleId + ".link"});
  auto r = test::assemble("example.com", {f}, test::analyzableSource("https://example.com/"));
  const std::string log = renderSarif(r, Language::En);
  Json run = parse(log)["runs"][0];
  const Json& message = run["results"][0]["message"];
  // The plain text drops the backticks but keeps the span contents as written, link syntax and
  // tags included.
  EXPECT_EQ(message["text"],
            "The URL cannot be parsed: \"[x](javascript:alert(1)) <b>\" — see <head>");
  // The Markdown keeps the code spans untouched, since their contents are already inert there.
  EXPECT_EQ(message["markdown"],
            "The URL cannot be parsed: \"`[x](javascript:alert(1)) <b>`\" — see `<head>`");
  const Json& rule = run["tool"]["driver"]["rules"][0];
  EXPECT_EQ(rule["shortDescription"]["text"], "The canonical is missing");
  // Bold is stripped in text and kept in markdown.
  EXPECT_EQ(rule["shortDescription"]["markdown"], "The canonical is **missing**");
  EXPECT_EQ(rule["help"]["text"], "Put one <link> in the head");
  // Outside code spans, angle brackets in the Markdown form are escaped with backslashes.
  EXPECT_EQ(rule["help"]["markdown"], "Put one \\<link\\> in the head");
  // Evidence values are data: as they came.
  EXPECT_EQ(run["results"][0]["properties"]["evidence"][0]["value"], "**not markdown**");
  // The message holds only text and markdown members.
  for (const auto& [key, value] : message.items())
    EXPECT_TRUE(key == "text" || key == "markdown") << key;
  // Both language variants of this log must pass the schema.
  auto check = validateSarif({log, renderSarif(r, Language::Ar)});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

TEST(RenderSarif, ReportLanguagePicksTheTexts) {
  Json run = parse(renderSarif(test::sampleResult(), Language::Ar))["runs"][0];
  // The Arabic report picks the Arabic title, evidence label and provenance note, and sets the
  // locale to ar.
  EXPECT_EQ(run["tool"]["driver"]["rules"][0]["shortDescription"]["text"], "عنوان sec-csp-missing");
  EXPECT_EQ(run["results"][0]["properties"]["evidence"][0]["label"], "الترويسة");
  EXPECT_EQ(run["properties"]["locale"], "ar");
  EXPECT_EQ(run["properties"]["provenanceNote"],
            "كل رقمٍ هنا مقاسٌ فعلاً أو معلَّم المصدر؛ والقيمة غير المتاحة لا يُستبدل بها صفر.");
}

}  // namespace
}  // namespace qaymora::report
