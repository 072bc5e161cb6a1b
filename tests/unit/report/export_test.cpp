/*
 * Checks the report export layer. sanitizeDomain turns a site's domain into a filename-safe slug.
 * exportReport picks a format by id and returns the rendered contents with a filename and a media
 * type. The render_report and finding_markdown commands reach the same renderers through a bridge
 * dispatcher. Expected contents are compared byte for byte with direct calls to renderMarkdown,
 * renderSarif, renderAgents and findingMarkdown. Failures come in two kinds: command errors, whose
 * message starts with an Arabic sentence, and bridge refusals for missing or mistyped arguments,
 * flagged by rejectedByBridge.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge/dispatcher.hpp"
#include "bridge/outcome.hpp"
#include "fixtures/audit_fixtures.hpp"
#include "report/report.hpp"
#include "support/process.hpp"

namespace qaymora::report {
namespace {

// Per the table, letters are lowercased and every character outside ASCII letters, digits, dots
// and dashes becomes one dash. The four Arabic letters give four dashes, so the count is per code
// point, not per UTF-8 byte. An empty domain falls back to "site".
TEST(SanitizeDomain, KeepsLettersDigitsDotsAndDashes) {
  const std::pair<const char*, const char*> cases[] = {
      {"example.com", "example.com"},
      {"Shop.Example.COM", "shop.example.com"},
      {"xn--mgbh0fb.xn--ngbrx", "xn--mgbh0fb.xn--ngbrx"},
      {"[::1]", "---1-"},
      {"مثال.com", "----.com"},
      {"a b/c\\d", "a-b-c-d"},
      {"", "site"},
  };
  for (const auto& [domain, expected] : cases)
    EXPECT_EQ(sanitizeDomain(domain), expected) << domain;
}

TEST(ExportReport, FormatTableNamesAndMediaTypes) {
  const auto r = test::sampleResult();
  struct Row {
    const char* id;
    const char* filename;
    const char* mime;
  };
  // Each filename joins a fixed prefix, the sanitised domain, a date stamp and a suffix per
  // format. Markdown and agents share the .md extension, so they are told apart by the -text and
  // -agents endings.
  const Row rows[] = {
      {"html", "qaymora-report-example.com-20260913.html", "text/html"},
      {"markdown", "qaymora-report-example.com-20260913-text.md", "text/markdown"},
      {"json", "qaymora-report-example.com-20260913.json", "application/json"},
      {"sarif", "qaymora-report-example.com-20260913.sarif", "application/sarif+json"},
      {"agents", "qaymora-report-example.com-20260913-agents.md", "text/markdown"},
  };
  // Ids are compared index by index, so this table must list the formats in exactly the order
  // reportFormats() returns them.
  ASSERT_EQ(reportFormats().size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(reportFormats()[i].id, rows[i].id);
    auto out = exportReport(r, Language::En, rows[i].id);
    EXPECT_EQ(out.filename, rows[i].filename);
    EXPECT_EQ(out.mimeType, rows[i].mime);
    EXPECT_FALSE(out.contents.empty());
  }
  // The Arabic Markdown export must equal the renderer's own output, so exportReport passes the
  // language through untouched.
  EXPECT_EQ(exportReport(r, Language::Ar, "markdown").contents, renderMarkdown(r, Language::Ar));
  EXPECT_EQ(exportReport(r, Language::En, "agents").contents, renderAgents(r, Language::En));
  // Format ids match exactly and in lowercase: an unknown id and an uppercase "HTML" both throw
  // instead of falling back to a default.
  EXPECT_THROW(exportReport(r, Language::En, "pdf"), std::invalid_argument);
  EXPECT_THROW(buildReportFilename(r, "HTML"), std::invalid_argument);

  auto local = r;
  local.domain = "[::1]";
  // "[::1]" sanitises to "---1-", and joined with the separating dashes on either side it gives
  // four dashes before the 1 and two after it.
  EXPECT_EQ(buildReportFilename(local, "markdown"), "qaymora-report----1--20260913-text.md");
}

// The four commands through the one dispatcher, as every transport calls them.
bridge::Outcome call(const char* name, const Json& args) {
  // Each call builds its own dispatcher and empty call context.
  bridge::Dispatcher dispatcher;
  bridge::CallContext context;
  return dispatcher.invoke(name, args, context);
}

TEST(ReportCommands, RenderReportAndFindingMarkdown) {
  const auto r = test::sampleResult();
  // The result arrives in the engine's JSON form and the language and format as strings. The
  // answer is an object with filename, mimeType and contents.
  auto ok = call("render_report",
                 Json{{"result", engine::toJson(r)}, {"language", "ar"}, {"format", "sarif"}});
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.value["filename"], "qaymora-report-example.com-20260913.sarif");
  EXPECT_EQ(ok.value["mimeType"], "application/sarif+json");
  EXPECT_EQ(ok.value["contents"], renderSarif(r, Language::Ar));

  // A stored body sent as JSON text works the same.
  auto text = call(
      "render_report",
      Json{{"result", dumpJson(engine::toJson(r))}, {"language", "en"}, {"format", "markdown"}});
  ASSERT_TRUE(text.ok) << text.error;
  EXPECT_EQ(text.value["contents"], renderMarkdown(r, Language::En));

  // finding_markdown answers with the Markdown string itself as its value, not with an object.
  auto finding =
      call("finding_markdown",
           Json{{"finding", engine::toJson(r.pillars[0].findings[0])}, {"language", "en"}});
  ASSERT_TRUE(finding.ok) << finding.error;
  EXPECT_EQ(finding.value, findingMarkdown(r.pillars[0].findings[0], Language::En));
}

TEST(ReportCommands, BadInputFailsWithAnArabicSentence) {
  const Json result = engine::toJson(test::sampleResult());
  Json broken = result;
  // A string where the pillars list belongs, and a status outside the known set: both are valid
  // JSON but fail the audit-result shape check, and the message names the JSON path that failed.
  broken["pillars"] = "nine";
  Json wrongStatus = result;
  wrongStatus["pillars"][0]["findings"][0]["status"] = "failed";
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  const Case failures[] = {
      {"render_report", Json{{"result", result}, {"language", "fr"}, {"format", "html"}},
       "لغة التقرير «fr» غير معروفة — المعروف ar و en"},
      {"render_report", Json{{"result", result}, {"language", "en"}, {"format", "pdf"}},
       "صيغة التقرير «pdf» غير معروفة — المعروف html و markdown و json و sarif و agents"},
      {"render_report", Json{{"result", broken}, {"language", "en"}, {"format", "html"}},
       "الوسيط «result» ليس نتيجة تدقيق بالشكل المعروف: `result.pillars` is not a list"},
      {"render_report", Json{{"result", wrongStatus}, {"language", "en"}, {"format", "html"}},
       "الوسيط «result» ليس نتيجة تدقيق بالشكل المعروف: `result.pillars[0].findings[0].status` is "
       "not a finding status"},
      {"render_report", Json{{"result", "{not json"}, {"language", "en"}, {"format", "html"}},
       "الوسيط «result» ليس نصّ JSON صالحاً: "},
      {"finding_markdown", Json{{"finding", Json{{"id", "x"}}}, {"language", "ar"}},
       "الوسيط «finding» ليس نتيجة فحص بالشكل المعروف: "},
  };
  // rfind(c.error, 0) == 0 is a prefix test, so the two cases ending in a colon only need their
  // Arabic lead-in to match, whatever parser detail follows it.
  for (const auto& c : failures) {
    auto out = call(c.command, c.args);
    EXPECT_FALSE(out.ok);
    // These are command errors, not bridge refusals, because every argument had the right key and
    // type.
    EXPECT_FALSE(out.rejectedByBridge) << out.error;
    EXPECT_EQ(out.error.rfind(c.error, 0), 0u) << out.error;
  }
  // A missing or mistyped argument is the bridge's own refusal.
  auto missing = call("render_report", Json{{"language", "en"}, {"format", "html"}});
  EXPECT_TRUE(missing.rejectedByBridge);
  EXPECT_EQ(missing.error, "command render_report missing required key result");
  auto mistyped =
      call("render_report", Json{{"result", 5}, {"language", "en"}, {"format", "html"}});
  EXPECT_TRUE(mistyped.rejectedByBridge);
}

TEST(ReportCommands, CliInvokeWritesTheExport) {
  Json args{
      {"result", engine::toJson(test::cleanResult())}, {"language", "en"}, {"format", "agents"}};
  // The JSON arguments are fed to the CLI together with "-"; the answer is parsed from standard
  // output.
  auto run = test::runCli({"invoke", "render_report", "-"}, dumpJson(args));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto answer = parseJson(run.out);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["filename"], "qaymora-report-clean.example-20260913-agents.md");
  auto bad = test::runCli(
      {"invoke", "render_report", "-"},
      dumpJson(Json{{"result", args["result"]}, {"language", "xx"}, {"format", "html"}}));
  // A command error ends the process with exit code 1 and leaves its Arabic message on standard
  // error.
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("لغة التقرير «xx» غير معروفة"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace qaymora::report
