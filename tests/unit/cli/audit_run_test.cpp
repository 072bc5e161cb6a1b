// The run around the runner seam: exit statuses, what goes to stdout and stderr, the export
// file, the score gate, saving to the history (a real SQLite file in a temporary data folder),
// progress and Ctrl-C. The runner is a fake that answers what each case needs.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include <csignal>
#include <memory>
#include <sstream>
#include <string>

#include "app/audit_cli.hpp"
#include "common/json.hpp"
#include "common/uuid.hpp"
#include "fixtures/audit_fixtures.hpp"
#include "platform/doubles.hpp"
#include "report/report.hpp"
#include "support/temp_dir.hpp"
#include "support/text_checks.hpp"

namespace qaymora::app {
namespace {

namespace fs = std::filesystem;
using report::Language;

using test::contains;

// One recorded runner call: the URL after normalisation, plus the two options that were passed on.
struct RunnerCall {
  std::string url;
  bool allowInsecure = false;
  std::optional<int> maxPages;
};

// Each test gets its own temporary folder, and the platform paths point inside it. The history
// database, when one is written, therefore lands at dbPath, and nothing carries over between
// tests.
class AuditRunTest : public ::testing::Test {
 protected:
  test::TempDir tmp;
  std::shared_ptr<platform::FakePaths> paths = std::make_shared<platform::FakePaths>();
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  std::unique_ptr<platform::ScopedServices> scoped;
  std::ostringstream out, err;
  std::vector<RunnerCall> calls;

  void SetUp() override {
    paths->executable = tmp / "bin" / "qaymora";
    paths->roaming = tmp / "roaming";
    paths->local = tmp / "local";
    paths->temp = tmp / "temp";
    // ScopedServices installs the fake paths, launcher, dialogs and the manual clock for the code
    // under test. TearDown resets it before the temporary folder is removed.
    scoped = std::make_unique<platform::ScopedServices>(
        platform::Services{paths, std::make_shared<platform::RecordingLauncher>(),
                           std::make_shared<platform::ScriptedDialogs>(), clock});
  }
  void TearDown() override { scoped.reset(); }

  // This is where the history store is expected inside the roaming folder. The tests open the file
  // directly, so a change of folder or file name has to be made here too.
  fs::path dbPath() const { return tmp / "roaming" / "com.tarnixsoft.qaymorapro" / "qaymora.db"; }

  // A runner that records its call and answers `outcome`.
  AuditRunner answering(AuditRunOutcome outcome) {
    // The outcome is copied into the closure, so one runner gives the same answer on every call.
    // Each call is appended to calls through the captured this.
    return [this, outcome](const std::string& url, bool insecure, std::optional<int> pages,
                           const ProgressSink&, const CancelQuery&) {
      calls.push_back({url, insecure, pages});
      return outcome;
    };
  }

  int run(AuditCliOptions options, const AuditRunner& runner) {
    AuditCliEnvironment env;
    env.out = &out;
    env.err = &err;
    // These runs install no SIGINT handler; only the Ctrl-C tests build their own environment with
    // catchInterrupts set.
    env.catchInterrupts = false;
    return runAuditCli(options, runner, env);
  }

  static AuditCliOptions options(const std::string& url = "example.com") {
    AuditCliOptions o;
    o.url = url;
    return o;
  }

  std::string query(const std::string& sql) const {
    // Returns the first column of the first row as text. It gives "<no row>" when the file cannot
    // be opened read-only, the statement does not prepare, or no row comes back, and "<null>" for
    // an SQL NULL. A missing database and a NULL value therefore read differently.
    sqlite3* db = nullptr;
    std::string value = "<no row>";
    if (sqlite3_open_v2(dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW) {
        auto* text = sqlite3_column_text(stmt, 0);
        value = text ? reinterpret_cast<const char*>(text) : "<null>";
      }
      sqlite3_finalize(stmt);
    }
    // Closed on every path, since sqlite3_open_v2 can hand back a handle even when opening fails;
    // closing a null handle does nothing.
    sqlite3_close(db);
    return value;
  }
};

AuditRunOutcome audited(engine::AuditResult result = test::sampleResult()) {
  // These outcomes carry no crawl facts; only the last test passes some.
  return AuditedOutcome{std::move(result), std::nullopt};
}

UnreachableOutcome unreachable() {
  // A rate-limited answer with status 429, its reason phrase, a retry-after header and one probe
  // error. The unreachable tests look for each of these in the card.
  UnreachableOutcome u;
  u.source.verdict = engine::Verdict::RateLimited;
  u.source.status = 429;
  u.source.documentAnalyzed = false;
  u.source.evidence.status = 429;
  u.source.evidence.statusText = "Too Many Requests";
  u.source.evidence.headers = {{"retry-after", "30"}};
  records::ProbeRecord probe;
  probe.errors = {{"http", "fetch", "answered 429", false, std::nullopt}};
  u.probe = probe;
  return u;
}

// --- Exit statuses -----------------------------------------------------------------------------

struct ExitCase {
  std::string name;
  // A factory rather than a value, so each instance builds its own outcome when its test runs.
  std::function<AuditRunOutcome()> outcome;
  int exit;
};

class AuditExitStatus : public AuditRunTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(AuditExitStatus, FollowsTheOutcome) {
  // Every row, failed and invalid outcomes included, makes exactly one runner call, because the
  // fixture's URL normalises and so reaches the runner.
  EXPECT_EQ(run(options(), answering(GetParam().outcome())), GetParam().exit) << err.str();
  ASSERT_EQ(calls.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AuditExitStatus,
    ::testing::Values(
        ExitCase{"audited", [] { return audited(); }, kAuditExitAudited},
        ExitCase{"partial", [] { return audited(test::httpErrorResult()); }, kAuditExitAudited},
        ExitCase{"unreachable", [] { return AuditRunOutcome{unreachable()}; },
                 kAuditExitUnreachable},
        ExitCase{"invalid", [] { return AuditRunOutcome{InvalidUrlOutcome{}}; }, kAuditExitUsage},
        ExitCase{"failed",
                 [] {
                   return AuditRunOutcome{FailedOutcome{{"تعطّل", "The probe broke"}}};
                 },
                 kAuditExitFailure}),
    [](const auto& info) { return info.param.name; });

TEST_F(AuditRunTest, AUrlThatDoesNotNormaliseNeverReachesTheRunner) {
  // Each of these URLs fails normalisation, empty and blank text included, so the usage status
  // comes back before the runner is called. All four runs write to the same err, which is why one
  // contains check covers them.
  for (const char* url : {"intranet", "ftp://example.com/", "", "   "}) {
    EXPECT_EQ(run(options(url), answering(audited())), kAuditExitUsage) << url;
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(contains(err.str(), "Audit failed: The URL you typed is not a valid one"));
  EXPECT_EQ(out.str(), "");
}

TEST_F(AuditRunTest, TheRunnerGetsTheNormalisedUrlAndTheOptions) {
  auto o = options("Example.COM/path");
  o.allowInsecure = true;
  o.maxPages = 7;
  o.noSave = true;
  run(o, answering(audited()));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].url, "https://example.com/path");
  EXPECT_TRUE(calls[0].allowInsecure);
  EXPECT_EQ(calls[0].maxPages, 7);

  // An explicit http scheme with a port is kept and only gains the root slash. Options left unset
  // reach the runner as false and as an empty page count.
  run(options("http://localhost:8080"), answering(audited()));
  EXPECT_EQ(calls[1].url, "http://localhost:8080/");
  EXPECT_FALSE(calls[1].allowInsecure);
  EXPECT_FALSE(calls[1].maxPages);
}

TEST_F(AuditRunTest, ARunnerThatThrowsIsAFailure) {
  auto runner = [](const std::string&, bool, std::optional<int>, const ProgressSink&,
                   const CancelQuery&) -> AuditRunOutcome {
    throw std::runtime_error("rule sec-hsts returned no evidence");
  };
  // The thrown message is shown after the failure prefix. No database is created, even though
  // saving was not turned off.
  EXPECT_EQ(run(options(), runner), kAuditExitFailure);
  EXPECT_TRUE(contains(err.str(), "Audit failed: rule sec-hsts returned no evidence"));
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(fs::exists(dbPath()));
}

TEST_F(AuditRunTest, FailureAndInvalidUrlTextsInArabic) {
  auto o = options();
  o.language = Language::Ar;
  run(o, answering(FailedOutcome{{"تعطّل السبر", "The probe broke"}}));
  EXPECT_TRUE(contains(err.str(), "فشل التدقيق: تعطّل السبر")) << err.str();
  // err is cleared so that the second check sees only the invalid-URL text.
  err.str("");
  EXPECT_EQ(run(o, answering(InvalidUrlOutcome{})), kAuditExitUsage);
  EXPECT_TRUE(contains(err.str(), "الرابط الذي كتبته غير صالح"));
}

// --- Where things are printed -------------------------------------------------------------------

TEST_F(AuditRunTest, SummaryOnStdoutWithoutAFormat) {
  // Without a format the summary goes to stdout; stderr carries only progress.
  auto o = options();
  o.noSave = true;
  EXPECT_EQ(run(o, answering(audited())), kAuditExitAudited);
  EXPECT_TRUE(contains(out.str(), "Qaymora Pro 2027 — Site Audit Report"));
  EXPECT_TRUE(contains(out.str(), "https://example.com/"));
  EXPECT_FALSE(contains(err.str(), "Site Audit Report"));
  EXPECT_TRUE(contains(err.str(), "Auditing https://example.com/"));  // progress on stderr
}

TEST_F(AuditRunTest, AnExportWithoutOutputHasStdoutToItself) {
  const auto result = test::sampleResult();
  // Six runs, three formats in two languages. Stdout must equal the export byte for byte so that
  // it can be redirected to a file, which is why the summary, the progress and the save notice all
  // move to stderr.
  for (const char* format : {"json", "markdown", "sarif"}) {
    for (Language lang : {Language::En, Language::Ar}) {
      out.str("");
      err.str("");
      auto o = options();
      o.format = format;
      o.language = lang;
      EXPECT_EQ(run(o, answering(audited(result))), kAuditExitAudited);
      EXPECT_EQ(out.str(), report::exportReport(result, lang, format).contents) << format;
      // The summary, the progress and the save notice all went to stderr.
      EXPECT_TRUE(
          contains(err.str(), lang == Language::En ? "Site Audit Report" : "تقرير تدقيق الموقع"));
      EXPECT_TRUE(contains(err.str(), lang == Language::En ? "Result saved to the history"
                                                           : "حُفظت النتيجة في السجل"));
    }
  }
  // With json and nothing else on stdout, the captured text parses as one JSON document.
  std::string error;
  out.str("");
  auto o = options();
  o.format = "json";
  o.noSave = true;
  run(o, answering(audited(result)));
  EXPECT_TRUE(parseJson(out.str(), &error)) << error;
}

TEST_F(AuditRunTest, UnreachableWithAFormatKeepsStdoutEmpty) {
  // A format is asked for but there is no result to export, so stdout stays empty and the card
  // goes to stderr.
  auto o = options();
  o.format = "json";
  EXPECT_EQ(run(o, answering(unreachable())), kAuditExitUnreachable);
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(contains(err.str(), "Could not reach the site"));
  EXPECT_TRUE(contains(err.str(), "[Rate limited]"));
  EXPECT_TRUE(contains(err.str(), "Status code: 429 Too Many Requests"));
  EXPECT_TRUE(contains(err.str(), "retry-after: 30"));
  EXPECT_TRUE(contains(err.str(), "http (fetch): answered 429"));
  EXPECT_FALSE(fs::exists(dbPath())) << "nothing is saved without a result";
}

TEST_F(AuditRunTest, AHintFollowsTheCard) {
  UnreachableOutcome u = unreachable();
  // The outcome's hint is printed after the card, on its own line, in the chosen language. An
  // outcome without a hint prints no Hint line.
  u.hint = engine::SourceHint{
      "plain-http",
      "http://127.0.0.1:8080/",
      {"جرّب بدلاً منه http://127.0.0.1:8080/", "try http://127.0.0.1:8080/ instead"}};
  EXPECT_EQ(run(options("127.0.0.1:8080"), answering(u)), kAuditExitUnreachable);
  EXPECT_TRUE(contains(out.str(), "\nHint: try http://127.0.0.1:8080/ instead\n")) << out.str();
  out.str("");
  auto o = options("127.0.0.1:8080");
  o.language = Language::Ar;
  run(o, answering(u));
  EXPECT_TRUE(contains(out.str(), "\nتلميح: جرّب بدلاً منه http://127.0.0.1:8080/\n"));
  out.str("");
  run(options(), answering(unreachable()));
  EXPECT_FALSE(contains(out.str(), "Hint"));

  // The runner sees only the normalised URL: the hint comes from the text the user typed and the
  // probe record.
  UnreachableOutcome tls = unreachable();
  // Here the outcome carries no hint, so the program derives one. It uses the typed
  // "localhost:8080", which had no scheme and so went out as https, together with the TLS failure
  // on that port. When https was typed explicitly, no hint follows.
  tls.source.verdict = engine::Verdict::InsecureCertificate;
  tls.probe->tls.scheme = "https";
  tls.probe->tls.verifyError = "خطأ TLS: wrong version number";
  out.str("");
  EXPECT_EQ(run(options("localhost:8080"), answering(tls)), kAuditExitUnreachable);
  EXPECT_TRUE(contains(out.str(), "Hint: The server on port 8080 answered the HTTPS handshake"))
      << out.str();
  EXPECT_TRUE(contains(out.str(), "try http://localhost:8080/ instead"));
  out.str("");
  run(options("https://localhost:8080"), answering(tls));
  EXPECT_FALSE(contains(out.str(), "Hint"));
}

TEST_F(AuditRunTest, TheLanguageFollowsTheLocaleUnlessGiven) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    Language expected;
  };
  // Precedence runs LC_ALL, then LC_MESSAGES, then LANG, skipping unset and empty variables, and
  // the first one that counts decides. So a "C.UTF-8" LC_ALL gives English over an Arabic LANG,
  // "arabic-not-a-locale" still counts as Arabic, and French falls back to English.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, Language::En},
      {nullptr, nullptr, "ar_SA.UTF-8", Language::Ar},
      {nullptr, "ar_EG.UTF-8", "en_US.UTF-8", Language::Ar},
      {"en_GB.UTF-8", "ar_EG.UTF-8", "ar_SA.UTF-8", Language::En},
      {"", "", "ar", Language::Ar},  // an empty variable does not count
      {"C.UTF-8", nullptr, "ar_SA.UTF-8", Language::En},
      {nullptr, nullptr, "arabic-not-a-locale", Language::Ar},
      {nullptr, nullptr, "fr_FR.UTF-8", Language::En},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(languageFromLocale(c.lcAll, c.lcMessages, c.lang), c.expected)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
  // The environment's language applies when --lang is absent; --lang wins.
  AuditCliEnvironment env;
  // Here the environment carries the language. It applies only while options.language is unset,
  // and the second run's explicit English overrides it.
  env.out = &out;
  env.err = &err;
  env.catchInterrupts = false;
  env.language = Language::Ar;
  auto o = options();
  o.noSave = true;
  runAuditCli(o, answering(audited()), env);
  EXPECT_TRUE(contains(out.str(), "تقرير تدقيق الموقع"));
  out.str("");
  o.language = Language::En;
  runAuditCli(o, answering(audited()), env);
  EXPECT_TRUE(contains(out.str(), "Site Audit Report"));
}

TEST_F(AuditRunTest, UnreachableCardOnStdoutInTheChosenLanguage) {
  auto o = options();
  o.language = Language::Ar;
  EXPECT_EQ(run(o, answering(unreachable())), kAuditExitUnreachable);
  EXPECT_TRUE(contains(out.str(), "تعذّر الوصول إلى الموقع"));
  EXPECT_TRUE(contains(out.str(), "تحديدُ معدّل الطلبات"));
  EXPECT_TRUE(contains(out.str(), "رمز الاستجابة: 429 Too Many Requests"));
}

TEST_F(AuditRunTest, OutputFileHoldsTheExportAndStdoutTheSummary) {
  // The existing file is replaced, and the Arabic summary goes to stdout because the export went
  // to the file. Afterwards the folder holds only report.md: noSave keeps the data folders from
  // being created, and no temporary file may be left behind.
  const auto result = test::sampleResult();
  auto o = options();
  o.format = "markdown";
  o.language = Language::Ar;
  o.output = tmp / "report.md";
  o.noSave = true;
  test::writeFile(*o.output, "an older report");
  EXPECT_EQ(run(o, answering(audited(result))), kAuditExitAudited);
  EXPECT_EQ(test::readFile(*o.output),
            report::exportReport(result, Language::Ar, "markdown").contents);
  EXPECT_TRUE(contains(out.str(), "تقرير تدقيق الموقع"));
  EXPECT_TRUE(contains(err.str(), "كُتب التقرير في " + o.output->string()));
  // The write went through a temporary sibling: nothing else is left in the folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path()))
    ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(AuditRunTest, AnUnwritableOutputIsAFailureButTheResultIsStillShownAndSaved) {
  // A failed write turns the status into a failure without stopping the rest: the summary is still
  // printed and the record is still saved.
  auto o = options();
  o.format = "html";
  o.output = tmp / "no-such-folder" / "report.html";
  EXPECT_EQ(run(o, answering(audited())), kAuditExitFailure);
  EXPECT_FALSE(fs::exists(*o.output));
  EXPECT_TRUE(contains(err.str(), "The report could not be written to " + o.output->string()));
  EXPECT_TRUE(contains(out.str(), "Site Audit Report"));
  EXPECT_EQ(query("SELECT COUNT(*) FROM audits"), "1");
}

// --- The score gate ----------------------------------------------------------------------------

TEST_F(AuditRunTest, FailUnderComparesWithTheOverallScore) {
  // Trace, if the sample score were 80: minimums of 80, 79.5 and 0 pass, and 80.5 and 100 fail, so
  // a score equal to the minimum passes. The check after the loop reads err from the last pass,
  // the one with minimum 100.
  const auto result = test::sampleResult();
  const int score = *result.overall.score;
  struct Gate {
    double min;
    int exit;
  };
  for (Gate g :
       {Gate{static_cast<double>(score), kAuditExitAudited}, Gate{score - 0.5, kAuditExitAudited},
        Gate{0, kAuditExitAudited}, Gate{score + 0.5, kAuditExitBelowThreshold},
        Gate{100, kAuditExitBelowThreshold}}) {
    err.str("");
    auto o = options();
    o.noSave = true;
    o.failUnder = g.min;
    EXPECT_EQ(run(o, answering(audited(result))), g.exit) << g.min;
    EXPECT_EQ(contains(err.str(), "is below the required"), g.exit == kAuditExitBelowThreshold);
  }
  EXPECT_TRUE(contains(err.str(), "The overall score " + std::to_string(score) +
                                      " is below the required 100 (--fail-under)"));
}

TEST_F(AuditRunTest, AnUnmeasuredScoreNeverPassesTheGate) {
  // Without an overall score there is nothing to compare, so even a minimum of 0 fails. The same
  // result without a gate is an ordinary audited run.
  auto o = options();
  o.noSave = true;
  o.failUnder = 0;
  EXPECT_EQ(run(o, answering(audited(test::allUnavailableResult()))), kAuditExitBelowThreshold);
  EXPECT_TRUE(contains(err.str(), "No overall score was measured"));
  // Without the gate the same result is simply audited.
  o.failUnder.reset();
  EXPECT_EQ(run(o, answering(audited(test::allUnavailableResult()))), kAuditExitAudited);
}

// A score of something that is not the site's document never meets the gate, however high.
TEST_F(AuditRunTest, APartialReportNeverPassesTheGate) {
  // The partial result does have a score, yet the gate refuses it even at 0. The summary's partial
  // notice appears with or without a gate, in either language.
  auto partial = test::httpErrorResult();
  ASSERT_TRUE(partial.overall.score);
  auto o = options();
  o.noSave = true;
  o.failUnder = 0;
  EXPECT_EQ(run(o, answering(audited(partial))), kAuditExitBelowThreshold);
  EXPECT_TRUE(contains(err.str(),
                       "A partial report cannot meet the required 0 (--fail-under): what answered "
                       "was not the site's document (HTTP error from the server)"))
      << err.str();
  // The summary says plainly that the report is partial, gate or not.
  EXPECT_TRUE(contains(out.str(),
                       "This report is partial: what answered was not the site's document (HTTP "
                       "error from the server), so its score describes that response alone, not "
                       "the site"));
  out.str("");
  err.str("");
  o.failUnder.reset();
  o.language = Language::Ar;
  EXPECT_EQ(run(o, answering(audited(partial))), kAuditExitAudited);
  EXPECT_TRUE(contains(out.str(),
                       "هذا تقريرٌ جزئي: ما أجابنا ليس مستند الموقع (خطأ HTTP من "
                       "الخادم)"))
      << out.str();
  o.failUnder = 10;
  err.str("");
  EXPECT_EQ(run(o, answering(audited(partial))), kAuditExitBelowThreshold);
  EXPECT_TRUE(contains(err.str(), "لا يجتاز تقريرٌ جزئي الحدَّ 10 (--fail-under)")) << err.str();
  // An analysable result says nothing of the kind.
  out.str("");
  // Fresh options mean no gate, English and saving on; a full sample result must not mention
  // partial at all.
  EXPECT_EQ(run(options(), answering(audited())), kAuditExitAudited);
  EXPECT_FALSE(contains(out.str(), "partial"));
}

TEST_F(AuditRunTest, TheGateDoesNotTurnOtherOutcomesIntoFour) {
  // The gate applies only to an audited result; unreachable, failed and invalid outcomes keep
  // their own statuses.
  auto o = options();
  o.failUnder = 50;
  EXPECT_EQ(run(o, answering(unreachable())), kAuditExitUnreachable);
  EXPECT_EQ(run(o, answering(FailedOutcome{{"x", "x"}})), kAuditExitFailure);
  EXPECT_EQ(run(o, answering(InvalidUrlOutcome{})), kAuditExitUsage);
}

// --- The history -------------------------------------------------------------------------------

TEST_F(AuditRunTest, SavesTheResultUnderARandomIdAtTheCurrentTime) {
  const auto result = test::sampleResult();
  // The typed "Example.com" is saved in normalised form as requested_url, while final_url is the
  // result's own URL.
  EXPECT_EQ(run(options("Example.com"), answering(audited(result))), kAuditExitAudited);
  ASSERT_TRUE(fs::exists(dbPath()));
  EXPECT_EQ(query("SELECT COUNT(*) FROM audits"), "1");
  const std::string id = query("SELECT id FROM audits");
  EXPECT_TRUE(isUuidV4(id)) << id;
  EXPECT_TRUE(contains(err.str(),
                       "Result saved to the history — it opens later with no internet "
                       "connection (id " +
                           id + ")"));
  // ManualClock's instant, 2026-01-05 10:00:30 UTC, in the store's canonical form.
  EXPECT_EQ(query("SELECT saved_at FROM audits"), "2026-01-05T10:00:30+00:00");
  EXPECT_EQ(query("SELECT requested_url FROM audits"), "https://example.com/");
  EXPECT_EQ(query("SELECT final_url FROM audits"), result.url);
  EXPECT_EQ(query("SELECT domain FROM audits"), "example.com");
  EXPECT_EQ(query("SELECT grade FROM audits"), *result.overall.grade);
  EXPECT_EQ(query("SELECT CAST(score AS INTEGER) FROM audits"),
            std::to_string(*result.overall.score));
  // Both sides go through dumpJson, so the stored text must parse and carry the same content that
  // engine::toJson gives for the result.
  auto body = parseJson(query("SELECT result_json FROM audits"));
  ASSERT_TRUE(body);
  EXPECT_EQ(dumpJson(*body), dumpJson(engine::toJson(result)));

  // A second run is a second record.
  run(options(), answering(audited(result)));
  // Each run gets a new random id, so repeating an audit adds a row rather than replacing one.
  EXPECT_EQ(query("SELECT COUNT(*) FROM audits"), "2");
  EXPECT_EQ(query("SELECT COUNT(DISTINCT id) FROM audits"), "2");
}

TEST_F(AuditRunTest, NoSaveLeavesTheHistoryUntouched) {
  // With noSave no database file is created at all, and err never mentions the history.
  auto o = options();
  o.noSave = true;
  EXPECT_EQ(run(o, answering(audited())), kAuditExitAudited);
  EXPECT_FALSE(fs::exists(dbPath()));
  EXPECT_FALSE(contains(err.str(), "history"));
}

TEST_F(AuditRunTest, ASaveThatFailsIsReportedAndTheResultStillShown) {
  // A plain file where a folder must go makes creating the data folder fail. The save error turns
  // the status into a failure, and the summary is still printed.
  test::writeFile(tmp / "blocker", "a file where the data folder should be");
  paths->roaming = tmp / "blocker" / "roaming";
  EXPECT_EQ(run(options(), answering(audited())), kAuditExitFailure);
  EXPECT_TRUE(contains(err.str(), "The result could not be saved to the history."));
  EXPECT_TRUE(contains(out.str(), "Site Audit Report"));
}

TEST_F(AuditRunTest, ANullScoreIsSavedAsNull) {
  // A missing score and grade are stored as SQL NULL, which query reports as "<null>" rather than
  // 0 or empty text.
  run(options(), answering(audited(test::allUnavailableResult())));
  EXPECT_EQ(query("SELECT score FROM audits"), "<null>");
  EXPECT_EQ(query("SELECT grade FROM audits"), "<null>");
}

// --- Progress and Ctrl-C -----------------------------------------------------------------------

AuditProgress event(const char* phase, std::int64_t pages) {
  // Totals are fixed at 50 pages and 30 queued, and links and requests are two and three times
  // pages. So pages 1 prints "links 2 · requests 3" and pages 4 prints "links 8 · requests 12".
  return AuditProgress{phase, pages, 50, 30, pages * 2, pages * 3};
}

TEST_F(AuditRunTest, ProgressReachesStderrOncePerPhaseWhenNotATerminal) {
  // err is a string stream, not a terminal, so progress comes as whole lines with no carriage
  // return, one line per phase change. The second pages event therefore adds no line of its own
  // before links begins.
  auto runner = [](const std::string&, bool, std::optional<int>, const ProgressSink& onProgress,
                   const CancelQuery&) -> AuditRunOutcome {
    onProgress(event("pages", 1));
    onProgress(event("pages", 2));
    onProgress(event("links", 2));
    return audited();
  };
  auto o = options();
  o.noSave = true;
  EXPECT_EQ(run(o, runner), kAuditExitAudited);
  EXPECT_TRUE(
      contains(err.str(), "Visiting pages… pages 1/50 · queued 30 · links 2 · requests 3\n"));
  EXPECT_FALSE(contains(err.str(), "pages 2/50 · queued 30 · links 4 · requests 6\nVisiting"));
  EXPECT_TRUE(contains(err.str(), "Checking links… pages 2/50"));
  EXPECT_FALSE(contains(err.str(), "\r"));
  EXPECT_FALSE(contains(out.str(), "Visiting pages"));
}

TEST_F(AuditRunTest, FirstCtrlCCancelsTheCrawlAndTheResultIsStillPrinted) {
  struct sigaction before {};
  // The SIGINT disposition is saved before the run so that the test can check the program restores
  // it.
  ASSERT_EQ(sigaction(SIGINT, nullptr, &before), 0);
  bool cancelledBefore = true, cancelledAfter = false;
  std::optional<engine::CancelCause> cause;
  auto runner = [&](const std::string&, bool, std::optional<int>, const ProgressSink& onProgress,
                    const CancelQuery& isCancelled) -> AuditRunOutcome {
    cancelledBefore = isCancelled();
    onProgress(event("pages", 3));
    // raise returns only after the handler has run, so isCancelled must already be true on the
    // next line.
    std::raise(SIGINT);  // the user's first Ctrl-C, during the crawl
    cancelledAfter = isCancelled();
    if (isCancelled.cause) cause = isCancelled.cause();
    // An event that arrives after the cancel is printed with "— cancelling" appended.
    onProgress(event("pages", 4));
    return audited();
  };
  AuditCliEnvironment env;
  env.out = &out;
  env.err = &err;
  env.catchInterrupts = true;
  auto o = options();
  o.noSave = true;
  // The result is printed as usual, then the run ends with the shell's status for an interrupt.
  EXPECT_EQ(runAuditCli(o, runner, env), kAuditExitInterrupted);
  EXPECT_FALSE(cancelledBefore);
  EXPECT_TRUE(cancelledAfter);
  EXPECT_TRUE(contains(out.str(), "The crawl was cancelled at your request"));
  EXPECT_EQ(cause, engine::CancelCause::User);  // the engine writes "The user cancelled the run"
  EXPECT_TRUE(contains(out.str(), "Site Audit Report"));
  EXPECT_TRUE(contains(err.str(), "pages 4/50 · queued 30 · links 8 · requests 12 — cancelling"));
  // The program's own handler is gone once the run is over.
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);

  // The next run starts uncancelled.
  cancelledBefore = true;
  // cancelledBefore was set to true first, so only a query that starts uncancelled can turn it
  // false again.
  auto fresh = [&](const std::string&, bool, std::optional<int>, const ProgressSink&,
                   const CancelQuery& isCancelled) -> AuditRunOutcome {
    cancelledBefore = isCancelled();
    return audited();
  };
  out.str("");
  EXPECT_EQ(runAuditCli(o, fresh, env), kAuditExitAudited);
  EXPECT_FALSE(cancelledBefore);
  EXPECT_FALSE(contains(out.str(), "cancelled at your request"));
}

// The time limit cancels the run the way Ctrl-C does: the result of what was done is printed
// and saved, and the status says the limit ended it.
TEST_F(AuditRunTest, TheTimeLimitCancelsTheRunAndExitsWithItsOwnStatus) {
  bool cancelledAtStart = true;
  std::optional<engine::CancelCause> cause;
  // The runner polls every 20 ms until the one-second limit cancels it, so this test takes about a
  // second. The result of what was done is still printed, and the status is the timeout one.
  auto runner = [&](const std::string&, bool, std::optional<int>, const ProgressSink&,
                    const CancelQuery& isCancelled) -> AuditRunOutcome {
    cancelledAtStart = isCancelled();
    while (!isCancelled())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (isCancelled.cause) cause = isCancelled.cause();
    return audited();
  };
  auto o = options();
  o.noSave = true;
  o.timeoutSeconds = 1;
  EXPECT_EQ(run(o, runner), kAuditExitTimedOut);
  EXPECT_FALSE(cancelledAtStart);
  // The engine is told it was the limit, so the result never says the user cancelled.
  EXPECT_EQ(cause, engine::CancelCause::TimeLimit);
  EXPECT_TRUE(contains(out.str(), "The audit reached its time limit (1 s, --timeout)"));
  EXPECT_TRUE(contains(out.str(), "Site Audit Report"));

  // Finished within its limit: an ordinary run.
  out.str("");
  // A limit far longer than the run changes nothing.
  o.timeoutSeconds = 600;
  EXPECT_EQ(run(o, answering(audited())), kAuditExitAudited);
  EXPECT_FALSE(contains(out.str(), "time limit"));
}

// Cancelled before the site answered: no card, no summary, nothing saved; the status and the
// line say what stopped the run.
TEST_F(AuditRunTest, ARunCancelledBeforeTheFirstAnswerPrintsNoResult) {
  // CancelledOutcome means the site never answered. Nothing goes to stdout and nothing is saved,
  // even though saving is on in both runs.
  auto waitsForTheLimit = [](const std::string&, bool, std::optional<int>, const ProgressSink&,
                             const CancelQuery& isCancelled) -> AuditRunOutcome {
    while (!isCancelled())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return CancelledOutcome{};
  };
  auto o = options();
  o.timeoutSeconds = 1;
  EXPECT_EQ(run(o, waitsForTheLimit), kAuditExitTimedOut);
  EXPECT_TRUE(contains(err.str(),
                       "The audit reached its time limit (1 s, --timeout) before the site "
                       "answered the first request: nothing was measured, so no result is "
                       "printed or saved"))
      << err.str();
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(contains(err.str(), "Result saved"));

  auto interrupted = [](const std::string&, bool, std::optional<int>, const ProgressSink&,
                        const CancelQuery&) -> AuditRunOutcome {
    std::raise(SIGINT);
    return CancelledOutcome{};
  };
  // The Arabic Ctrl-C variant needs the handler, so it builds its own environment with
  // catchInterrupts on.
  AuditCliEnvironment env;
  env.out = &out;
  env.err = &err;
  env.catchInterrupts = true;
  out.str("");
  err.str("");
  auto plain = options();
  plain.language = report::Language::Ar;
  EXPECT_EQ(runAuditCli(plain, interrupted, env), kAuditExitInterrupted);
  EXPECT_TRUE(contains(err.str(), "أُلغي التدقيق بطلبك قبل أن يجيب الموقع عن الطلب الأول"))
      << err.str();
  EXPECT_EQ(out.str(), "");
}

TEST_F(AuditRunTest, CrawlFactsFromTheRunnerFeedTheCrawlLine) {
  // The crawl facts returned beside the result, the second member of AuditedOutcome, decide the
  // summary's crawl line.
  auto facts = engine::crawlNotPerformed(
      LocalizedText{"لم يُزحف الموقع النموذجي", "The sample site was not crawled"});
  auto o = options();
  o.noSave = true;
  run(o, answering(AuditedOutcome{test::cleanResult(), facts}));
  EXPECT_TRUE(contains(out.str(), "Crawl: not performed — The sample site was not crawled"));
}

}  // namespace
}  // namespace qaymora::app
