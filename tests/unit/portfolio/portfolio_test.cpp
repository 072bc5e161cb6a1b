// Many sites in one run: the list, the shards, the rows and their four forms, the run around a
// fake runner (host exclusion, exit statuses, history, exports, Ctrl-C) and the merging import
// on real SQLite files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "app/audit_cli.hpp"
#include "app/portfolio.hpp"
#include "app/portfolio_cli.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/outcome.hpp"
#include "common/json.hpp"
#include "fixtures/audit_fixtures.hpp"
#include "platform/doubles.hpp"
#include "report/terminal_summary.hpp"
#include "storage/bundle_merge.hpp"
#include "storage/bundles.hpp"
#include "storage/data_location.hpp"
#include "storage/database.hpp"
#include "storage/history.hpp"
#include "storage/result_record.hpp"
#include "storage/storage_error.hpp"
#include "support/temp_dir.hpp"
#include "support/text_checks.hpp"

namespace qaymora::app {
namespace {

namespace fs = std::filesystem;
using engine::Severity;
using engine::Status;
using test::contains;

// --- The list ---------------------------------------------------------------------------------

TEST(SiteList, SkipsCommentsAndBlanksKeepsLineNumbersAndDropsRepeats) {
  // The list mixes comments, blank lines, a trailing comment after an address, a line that is not
  // an address, an upper-case repeat of the first site and an indented comment.
  auto parsed = parseSiteList(
      "# nightly\n"
      "\n"
      "a.example.com\n"
      "  https://b.example.com/shop   # the shop\n"
      "not a url\n"
      "HTTPS://A.EXAMPLE.COM/\n"
      "   # indented comment\n"
      "http://127.0.0.1:8080/x\n");
  ASSERT_TRUE(std::holds_alternative<SiteList>(parsed));
  const auto& list = std::get<SiteList>(parsed);
  // Four sites remain: a, b, the invalid line and 127.0.0.1. Line numbers count every line from 1,
  // comments and blanks included.
  ASSERT_EQ(list.sites.size(), 4u);
  EXPECT_EQ(list.sites[0].line, 3u);
  EXPECT_EQ(list.sites[0].address, "https://a.example.com/");
  EXPECT_EQ(list.sites[1].address, "https://b.example.com/shop");
  EXPECT_EQ(list.sites[1].hostKey, "b.example.com");
  // The invalid line stays a site, with no address and its raw text, so it still gets a row of its
  // own later.
  EXPECT_FALSE(list.sites[2].address.has_value());
  EXPECT_EQ(list.sites[2].text, "not a url");
  EXPECT_EQ(list.sites[2].line, 5u);
  EXPECT_EQ(list.sites[3].hostKey, "127.0.0.1");
  EXPECT_EQ(list.repeatedLines, std::vector<std::size_t>{6});
}

TEST(SiteList, StemsAreStableAndDistinct) {
  auto first = std::get<SiteList>(parseSiteList("a.example.com\nhttps://b.example.com/shop/\n"));
  EXPECT_EQ(first.sites[0].stem, "a.example.com");
  // The host, then the path with its slash turned into '-' and the trailing slash dropped.
  EXPECT_EQ(first.sites[1].stem, "b.example.com-shop");
  // Two addresses that would share a name each carry their own hash; the same address always
  // gets the same name.
  const char* twice = "http://c.example.com/\nhttps://c.example.com/\n";
  auto a = std::get<SiteList>(parseSiteList(twice));
  auto b = std::get<SiteList>(parseSiteList(twice));
  // The http and https addresses of one host would share a stem, so both get a hash suffix;
  // parsing again gives the same stems, so the suffix depends only on the address.
  EXPECT_NE(a.sites[0].stem, a.sites[1].stem);
  EXPECT_EQ(a.sites[0].stem, b.sites[0].stem);
  EXPECT_TRUE(a.sites[0].stem.starts_with("c.example.com-"));
}

TEST(SiteList, RefusesTextThatIsNotUtf8) {
  // The bytes 0xFF and 0xFE are not valid UTF-8; the whole list is refused with an error text
  // instead of becoming a site.
  EXPECT_TRUE(std::holds_alternative<std::string>(parseSiteList("a.example.com\n\xff\xfe\n")));
}

// --- Shards -----------------------------------------------------------------------------------

TEST(Shards, ParsesOnlyKOfN) {
  // Accepted only in the form k/n with 1 ≤ k ≤ n; a zero, k above n, a zero count, a non-digit, an
  // extra part, a missing slash, an empty text, a minus sign and a count of 1001 are all refused.
  struct Case {
    const char* text;
    std::optional<std::pair<int, int>> want;
  };
  const Case cases[] = {{"1/3", {{1, 3}}}, {"3/3", {{3, 3}}}, {"1/1", {{1, 1}}}, {"0/3", {}},
                        {"4/3", {}},       {"1/0", {}},       {"a/3", {}},       {"1/3/4", {}},
                        {"13", {}},        {"", {}},          {"-1/3", {}},      {"1/1001", {}}};
  for (const auto& c : cases) {
    auto got = parseShard(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->index, c.want->first) << c.text;
      EXPECT_EQ(got->count, c.want->second) << c.text;
    }
  }
}

TEST(Shards, SplitTheListWholeAndEvenlyAndGrowingMovesFew) {
  std::vector<std::string> addresses;
  for (int i = 0; i < 2000; ++i)
    addresses.push_back("https://site" + std::to_string(i) + ".example.com/");
  std::vector<int> sizes(5, 0);
  for (const auto& a : addresses) {
    // shardOf is 0-based, unlike the 1-based k of parseShard.
    const int shard = shardOf(a, 5);
    ASSERT_GE(shard, 0);
    ASSERT_LT(shard, 5);
    EXPECT_EQ(shard, shardOf(a, 5));  // the same answer every time
    ++sizes[static_cast<std::size_t>(shard)];
  }
  for (int size : sizes) {
    // 2000 sites over 5 shards average 400; each shard must hold 331 to 469.
    EXPECT_GT(size, 330);
    EXPECT_LT(size, 470);
  }
  // From 5 to 6 shards about a sixth of the sites move (to the new shard only).
  int moved = 0;
  for (const auto& a : addresses) {
    if (shardOf(a, 5) != shardOf(a, 6)) {
      ++moved;
      // A site that moves goes only to index 5, the new shard.
      EXPECT_EQ(shardOf(a, 6), 5);
    }
  }
  // 2000 / 6 is 333 in integer arithmetic, so between 254 and 412 sites must move.
  EXPECT_GT(moved, 2000 / 6 - 80);
  EXPECT_LT(moved, 2000 / 6 + 80);
}

// --- Rows, gates and forms ----------------------------------------------------------------------

engine::AuditResult siteResult(const std::string& host, Status hsts, Status title) {
  // Three findings: the HSTS and title statuses come from the caller, and the meta description
  // always passes; url is set to the host's https root.
  auto result = test::assemble(
      host,
      {test::makeFinding("security", "sec-hsts", hsts, Severity::Medium),
       test::makeFinding("seo", "seo-title-length", title, Severity::Medium),
       test::makeFinding("seo", "seo-meta-description", Status::Pass, Severity::Medium)},
      test::analyzableSource("https://" + host + "/"));
  result.url = "https://" + host + "/";
  return result;
}

TEST(PortfolioRows, ExitStatusesFollowTheDocumentedOrder) {
  const int order[] = {0, 1, 2, 3, 4, 124, 130};
  for (std::size_t i = 0; i < std::size(order); ++i) {
    for (std::size_t j = 0; j < std::size(order); ++j) {
      // Statuses rank by their place in order, and the worse of two is the later one: (3, 1) gives
      // 3 and (4, 124) gives 124.
      EXPECT_EQ(worseExitStatus(order[i], order[j]), order[std::max(i, j)]);
    }
  }
}

TEST(PortfolioRows, RegressionsAndGates) {
  const auto before = siteResult("a.example.com", Status::Pass, Status::Issue);
  const auto after = siteResult("a.example.com", Status::Issue, Status::Pass);
  // HSTS went from Pass to Issue and the title from Issue to Pass, so only sec-hsts counts as a
  // regression; the improvement is not listed.
  PortfolioRow row = rowFromResult("https://a.example.com/", after, &before, "id-1");
  EXPECT_EQ(row.regressions, std::vector<std::string>{"sec-hsts"});
  EXPECT_EQ(row.previousId, "id-1");
  ASSERT_TRUE(scoreChange(row).has_value());

  struct Case {
    std::optional<double> failUnder;
    bool failOnRegression;
    bool below, regression;
    int status;
  };
  // No gate gives 0; the regression gate gives 4; a threshold of 101 puts the row below it, also
  // 4; a threshold of 0 never does.
  const Case cases[] = {{std::nullopt, false, false, false, 0},
                        {std::nullopt, true, false, true, 4},
                        {101.0, false, true, false, 4},
                        {0.0, false, false, false, 0}};
  for (const auto& c : cases) {
    PortfolioRow r = row;
    applyGates(r, c.failUnder, c.failOnRegression);
    EXPECT_EQ(r.belowThreshold, c.below);
    EXPECT_EQ(r.regressionGate, c.regression);
    EXPECT_EQ(r.exitStatus, c.status);
  }
  // A partial report never meets the gate, whatever its score.
  auto partial = test::httpErrorResult();
  // A partial report is below even a threshold of 0 and gets status 4.
  PortfolioRow p = rowFromResult("https://p.example.com/", partial, nullptr, std::nullopt);
  EXPECT_TRUE(p.partial);
  applyGates(p, 0.0, false);
  EXPECT_TRUE(p.belowThreshold);
  EXPECT_EQ(p.exitStatus, 4);
}

// Four rows in order: a regressed site with the regression gate on, an unreachable site with
// status 3, a cancelled site that never ran with 130, and a new site with no earlier result.
std::vector<PortfolioRow> sampleRows() {
  const auto before = siteResult("a.example.com", Status::Pass, Status::Pass);
  const auto after = siteResult("a.example.com", Status::Issue, Status::Pass);
  std::vector<PortfolioRow> rows;
  // <, & and > in the address test the escaping of every form.
  rows.push_back(rowFromResult("https://a.example.com/?q=<&>", after, &before, "prev"));
  applyGates(rows.back(), std::nullopt, true);
  PortfolioRow down;
  // A control character that no rendered form may pass through.
  down.address = "https://down.example.com/\x01";
  down.outcome = SiteOutcome::Unreachable;
  down.message = LocalizedText{"تعذّر", "refused"};
  down.exitStatus = 3;
  rows.push_back(down);
  PortfolioRow skipped;
  skipped.address = "https://later.example.com/";
  skipped.outcome = SiteOutcome::NotRun;
  skipped.cancelled = true;
  skipped.exitStatus = 130;
  rows.push_back(skipped);
  rows.push_back(rowFromResult("https://b.example.com/",
                               siteResult("b.example.com", Status::Pass, Status::Pass), nullptr,
                               std::nullopt));
  return rows;
}

TEST(PortfolioForms, JunitHasOneCasePerSiteWithItsVerdict) {
  SummaryOptions options;
  options.failOnRegression = true;
  options.generatedAt = "2026-12-15T00:00:00+00:00";
  const std::string xml = renderPortfolio(sampleRows(), SummaryFormat::Junit, options);
  // Of the four rows, the regression is a failure, the unreachable site an error and the site that
  // never ran a skipped case; b passes.
  EXPECT_TRUE(contains(xml, "tests=\"4\" failures=\"1\" errors=\"1\" skipped=\"1\""));
  EXPECT_TRUE(contains(xml, "name=\"https://a.example.com/?q=&lt;&amp;&gt;\""));
  EXPECT_TRUE(contains(xml, "<failure type=\"regression\""));
  EXPECT_TRUE(contains(xml, "sec-hsts"));
  EXPECT_TRUE(contains(xml, "<error type=\"unreachable\" message=\"refused\""));
  EXPECT_TRUE(contains(xml, "<skipped"));
  // No control character reaches the XML, escaped or not.
  EXPECT_EQ(xml.find('\x01'), std::string::npos);
  // Equal counts of < and > show that no bracket from an address was left unescaped.
  EXPECT_EQ(std::count(xml.begin(), xml.end(), '<') - std::count(xml.begin(), xml.end(), '>'), 0);
}

TEST(PortfolioForms, JsonMarkdownAndTableCarryTheSameFacts) {
  SummaryOptions options;
  options.failOnRegression = true;
  const auto rows = sampleRows();
  const Json json = portfolioJson(rows, options);
  EXPECT_EQ(json["schema"], "qaymora-pro/portfolio@1");
  // The run's status is the worst of the rows' 4, 3, 130 and 0.
  EXPECT_EQ(json["exitStatus"], 130);
  ASSERT_EQ(json["sites"].size(), 4u);
  EXPECT_EQ(json["sites"][0]["regressions"], Json::array({"sec-hsts"}));
  EXPECT_EQ(json["sites"][0]["previousId"], "prev");
  EXPECT_TRUE(json["sites"][0]["regressionGate"].get<bool>());
  EXPECT_EQ(json["sites"][1]["outcome"], "unreachable");
  EXPECT_EQ(json["sites"][2]["outcome"], "not-run");
  EXPECT_TRUE(json["sites"][2]["cancelled"].get<bool>());
  // b has no earlier result, so its previous score is null, and the Markdown shows it as new.
  EXPECT_TRUE(json["sites"][3]["previousScore"].is_null());

  const std::string md = renderPortfolio(rows, SummaryFormat::Markdown, options);
  EXPECT_TRUE(contains(md, "| Site | Score | Grade | Coverage | State | Change | Regressions |"));
  EXPECT_TRUE(contains(md, "`sec-hsts`"));
  EXPECT_TRUE(contains(md, "| new |"));

  const std::string table = renderPortfolioTable(rows, options);
  EXPECT_TRUE(contains(table, "unreachable"));
  EXPECT_TRUE(contains(table, "not run"));
  // The regression count, followed by the finding ids in brackets.
  EXPECT_TRUE(contains(table, "1 (sec-hsts)"));
  EXPECT_EQ(table.find('\x01'), std::string::npos);
  options.language = report::Language::Ar;
  // With the Arabic language the table is written in Arabic.
  EXPECT_TRUE(contains(renderPortfolioTable(rows, options), "الموقع"));
}

// --- The run ------------------------------------------------------------------------------------

class PortfolioRunTest : public ::testing::Test {
 protected:
  test::TempDir tmp;
  std::shared_ptr<platform::FakePaths> paths = std::make_shared<platform::FakePaths>();
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  std::unique_ptr<platform::ScopedServices> scoped;
  std::ostringstream out, err;

  // Installs fake paths under the temporary folder, a manual clock, a recording launcher and
  // scripted dialogs as the current services for each test; TearDown removes them.
  void SetUp() override {
    paths->executable = tmp / "bin" / "qaymora";
    paths->roaming = tmp / "roaming";
    paths->local = tmp / "local";
    paths->temp = tmp / "temp";
    scoped = std::make_unique<platform::ScopedServices>(
        platform::Services{paths, std::make_shared<platform::RecordingLauncher>(),
                           std::make_shared<platform::ScriptedDialogs>(), clock});
  }
  void TearDown() override { scoped.reset(); }

  fs::path writeList(const std::string& text) {
    fs::path file = tmp / "sites.txt";
    std::ofstream(file) << text;
    return file;
  }

  AuditCliOptions options(const fs::path& list) {
    AuditCliOptions o;
    o.from = list.string();
    o.language = report::Language::En;
    return o;
  }

  // Clears both streams first, so each call's output stands alone; interrupts are caught only when
  // a test asks for it.
  int run(const AuditCliOptions& o, const AuditRunner& runner, bool interrupts = false) {
    out.str("");
    err.str("");
    AuditCliEnvironment env;
    env.out = &out;
    env.err = &err;
    env.catchInterrupts = interrupts;
    return runPortfolioCli(o, runner, env);
  }
};

TEST_F(PortfolioRunTest, TwoSitesOnOneHostNeverRunAtOnce) {
  const auto list = writeList(
      "a.example.com/1\na.example.com/2\nwww.a.example.com/3\nb.example.com/1\n"
      "b.example.com/2\nc.example.com/\nd.example.com/\n");
  std::mutex mutex;
  std::map<std::string, int> running;
  int atOnce = 0, most = 0, clash = 0;
  std::vector<std::string> seen;
  auto runner = [&](const std::string& url, bool, std::optional<int>, const ProgressSink&,
                    const CancelQuery&) -> AuditRunOutcome {
    std::string host = url.substr(8, url.find('/', 8) - 8);
    if (host.starts_with("www.")) host = host.substr(4);
    {
      std::lock_guard lock(mutex);
      // clash counts a site that starts while another site of its host is running.
      if (++running[host] > 1) ++clash;
      most = std::max(most, ++atOnce);
      seen.push_back(url);
    }
    // Keeps each audit running long enough for the others to overlap it.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    {
      std::lock_guard lock(mutex);
      --running[host];
      --atOnce;
    }
    return AuditedOutcome{siteResult(host, Status::Pass, Status::Pass), std::nullopt};
  };
  auto o = options(list);
  o.jobs = 4;
  o.noSave = true;
  EXPECT_EQ(run(o, runner), 0) << err.str();
  EXPECT_EQ(clash, 0);
  // At least two sites ran at once, and never more than the 4 jobs.
  EXPECT_GE(most, 2);
  EXPECT_LE(most, 4);
  EXPECT_EQ(seen.size(), 7u);
}

TEST_F(PortfolioRunTest, WorstStatusWinsAndEverySiteHasARow) {
  // The four lines give an audited, an unreachable, a failed and an invalid row.
  const auto list = writeList("ok.example.com\ndown.example.com\nbroken.example.com\nnot a url\n");
  auto runner = [&](const std::string& url, bool, std::optional<int>, const ProgressSink&,
                    const CancelQuery&) -> AuditRunOutcome {
    if (contains(url, "down")) {
      UnreachableOutcome u;
      u.source.verdict = engine::Verdict::RateLimited;
      return u;
    }
    if (contains(url, "broken")) return FailedOutcome{{"عطل", "engine broke"}};
    return AuditedOutcome{siteResult("ok.example.com", Status::Pass, Status::Pass), std::nullopt};
  };
  auto o = options(list);
  o.noSave = true;
  o.summaryFormat = SummaryFormat::Json;
  // 0, 3, 1 and 2: the unreachable site is the worst in the documented order.
  EXPECT_EQ(run(o, runner), 3);
  const Json summary = Json::parse(out.str());
  ASSERT_EQ(summary["sites"].size(), 4u);
  EXPECT_EQ(summary["sites"][0]["outcome"], "audited");
  EXPECT_EQ(summary["sites"][1]["outcome"], "unreachable");
  EXPECT_EQ(summary["sites"][2]["outcome"], "failed");
  EXPECT_EQ(summary["sites"][2]["message"], "engine broke");
  EXPECT_EQ(summary["sites"][3]["outcome"], "invalid-url");
  EXPECT_EQ(summary["sites"][3]["exitStatus"], 2);
  // The table went to stderr, as the JSON has stdout.
  EXPECT_TRUE(contains(err.str(), "Site"));
}

// On the first run nothing came before, so no gate fires: status 0, one SARIF file per site named
// by its stem, and the table on stdout, since the summary goes to a file.
TEST_F(PortfolioRunTest, SavesComparesWithThePreviousResultAndWritesStableExports) {
  const auto list = writeList("a.example.com\nb.example.com\n");
  Status hsts = Status::Pass;
  auto runner = [&](const std::string& url, bool, std::optional<int>, const ProgressSink&,
                    const CancelQuery&) -> AuditRunOutcome {
    const std::string host = contains(url, "a.example") ? "a.example.com" : "b.example.com";
    return AuditedOutcome{siteResult(host, hsts, Status::Pass), std::nullopt};
  };
  auto o = options(list);
  o.format = "sarif";
  o.outputDir = tmp / "out";
  o.summaryFormat = SummaryFormat::Junit;
  o.summaryOutput = tmp / "junit.xml";
  o.failOnRegression = true;
  ASSERT_EQ(run(o, runner), 0) << err.str();
  EXPECT_TRUE(fs::is_regular_file(tmp / "out" / "a.example.com.sarif"));
  EXPECT_TRUE(fs::is_regular_file(tmp / "out" / "b.example.com.sarif"));
  EXPECT_TRUE(contains(out.str(), "new"));  // the table, on stdout

  hsts = Status::Issue;  // both sites regress on the second night
  // Status 4 from the regression gate.
  EXPECT_EQ(run(o, runner), 4);
  std::ifstream junit(tmp / "junit.xml");
  const std::string xml((std::istreambuf_iterator<char>(junit)), {});
  EXPECT_TRUE(contains(xml, "failures=\"2\""));
  EXPECT_TRUE(contains(out.str(), "1 (sec-hsts)"));

  storage::Database db = storage::openDatabase(storage::resolveDataLocation(*paths));
  // noSave is off, so both runs saved two audits each.
  EXPECT_EQ(storage::countAudits(db), 4);
}

// Every audit fails, so a shard with sites ends with status 1 and a shard with none with 0.
TEST_F(PortfolioRunTest, ShardsTogetherAuditTheWholeListOnce) {
  std::string text;
  for (int i = 0; i < 12; ++i)
    text += "s" + std::to_string(i) + ".example.com\n";
  const auto list = writeList(text);
  std::multiset<std::string> audited;
  std::mutex mutex;
  auto runner = [&](const std::string& url, bool, std::optional<int>, const ProgressSink&,
                    const CancelQuery&) -> AuditRunOutcome {
    std::lock_guard lock(mutex);
    audited.insert(url);
    return FailedOutcome{{"x", "x"}};
  };
  for (int k = 1; k <= 3; ++k) {
    auto o = options(list);
    o.shard = Shard{k, 3};
    o.noSave = true;
    const std::size_t before = audited.size();
    // A share with no site in it is done at once.
    const int status = run(o, runner);
    EXPECT_EQ(status, audited.size() > before ? 1 : 0) << err.str();
    EXPECT_TRUE(contains(err.str(), "shard " + std::to_string(k) + "/3"));
  }
  EXPECT_EQ(audited.size(), 12u);
  // Twelve audits with twelve distinct URLs: each site fell in exactly one shard.
  EXPECT_EQ(std::set<std::string>(audited.begin(), audited.end()).size(), 12u);
}

// The runner raises SIGINT in this process. With interrupts caught, isCancelled then reports true,
// the other sites are not run, the status is 130, and the summary still counts all three sites.
TEST_F(PortfolioRunTest, CtrlCCancelsEverySiteAndStillPrintsTheSummary) {
  const auto list = writeList("a.example.com\nb.example.com\nc.example.com\n");
  bool sawCancel = false;
  auto runner = [&](const std::string& url, bool, std::optional<int>, const ProgressSink&,
                    const CancelQuery& isCancelled) -> AuditRunOutcome {
    std::raise(SIGINT);  // the user's Ctrl-C during the first site
    sawCancel = isCancelled();
    return AuditedOutcome{siteResult(url.substr(8, 13), Status::Pass, Status::Pass), std::nullopt};
  };
  auto o = options(list);
  o.jobs = 1;
  o.noSave = true;
  EXPECT_EQ(run(o, runner, true), 130);
  EXPECT_TRUE(sawCancel);
  EXPECT_TRUE(contains(out.str(), "not run"));
  EXPECT_TRUE(contains(out.str(), "3 sites"));
}

TEST_F(PortfolioRunTest, ReadsTheListFromStandardInput) {
  std::istringstream input("# from a pipe\na.example.com\nb.example.com\n");
  std::vector<std::string> urls;
  auto runner = [&](const std::string& url, bool, std::optional<int>, const ProgressSink&,
                    const CancelQuery&) -> AuditRunOutcome {
    urls.push_back(url);
    return AuditedOutcome{siteResult("a.example.com", Status::Pass, Status::Pass), std::nullopt};
  };
  AuditCliOptions o;
  o.from = "-";
  o.jobs = 1;
  o.noSave = true;
  AuditCliEnvironment env;
  env.out = &out;
  env.err = &err;
  env.catchInterrupts = false;
  // "-" makes the list come from the given stream; the comment line is skipped and each address
  // gets https and a trailing slash.
  EXPECT_EQ(runPortfolioCli(o, runner, env, &input), 0) << err.str();
  EXPECT_EQ(urls, (std::vector<std::string>{"https://a.example.com/", "https://b.example.com/"}));
}

// On a terminal each running site has a line of its own, redrawn as a block; a finished site's
// line goes above the block, and nothing of the block is left once the run is over.
TEST_F(PortfolioRunTest, OneLiveLinePerRunningSiteOnATerminal) {
  const auto list = writeList("a.example.com\nb.example.com\n");
  // Each runner counts itself in, then waits up to 200 × 5 ms for the other, so both progress
  // reports arrive while both sites are running.
  std::atomic<int> waiting{0};
  auto runner = [&](const std::string& url, bool, std::optional<int>,
                    const ProgressSink& onProgress, const CancelQuery&) -> AuditRunOutcome {
    // Both sites report while both are running.
    ++waiting;
    for (int i = 0; i < 200 && waiting.load() < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    AuditProgress p;
    p.phase = "pages";
    p.pagesVisited = 3;
    p.maxPages = 10;
    onProgress(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string host = contains(url, "a.example") ? "a.example.com" : "b.example.com";
    return AuditedOutcome{siteResult(host, Status::Pass, Status::Pass), std::nullopt};
  };
  auto o = options(list);
  o.jobs = 2;
  o.noSave = true;
  AuditCliEnvironment env;
  env.out = &out;
  env.err = &err;
  env.catchInterrupts = false;
  // A terminal on stderr, 100 columns wide, turns on the live block.
  env.errIsTerminal = true;
  env.errColumns = 100;
  EXPECT_EQ(runPortfolioCli(o, runner, env), 0);
  const std::string text = err.str();
  // A block of two lines: the cursor goes up one line before it is redrawn.
  EXPECT_TRUE(contains(text, "[1/2 a.example.com] ")) << text;
  EXPECT_TRUE(contains(text, "[2/2 b.example.com] ")) << text;
  // A carriage return, the cursor up one line, then clear to the end of the screen: the start of a
  // redraw of the two-line block.
  EXPECT_TRUE(contains(text, "\r\x1b[1A\x1b[J")) << text;
  EXPECT_TRUE(contains(text, "pages 3/10")) << text;
  EXPECT_TRUE(contains(text, "audited")) << text;
  // Every line fits the terminal, so the redraw's count of lines holds.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Drops everything up to and including the last escape sequence, taking it to be three bytes
    // long like "\x1b[J".
    if (auto esc = line.rfind("\x1b["); esc != std::string::npos) line = line.substr(esc + 3);
    // A line as wide as the terminal would wrap, and the cursor-up count of the redraw would then
    // be wrong.
    EXPECT_LT(report::terminalWidth(line), 100u) << line;
    start = end + 1;
  }
  // The run ends with the block cleared.
  EXPECT_TRUE(text.ends_with("\x1b[J") || text.ends_with("\n")) << text;
}

TEST_F(PortfolioRunTest, AnEmptyOrMissingListIsAUsageError) {
  auto o = options(writeList("# nothing yet\n\n"));
  // The empty runner is never called, because the run stops with status 2 before any audit.
  EXPECT_EQ(run(o, {}), 2);
  EXPECT_TRUE(contains(err.str(), "names no address"));
  o = options(tmp / "missing.txt");
  EXPECT_EQ(run(o, {}), 2);
  EXPECT_TRUE(contains(err.str(), "could not be read"));
}

TEST(PortfolioArguments, FromOptionsAndTheirConflicts) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    const char* message;
  };
  // --from refuses a URL as well; sarif and --output-dir each need the other; --jobs 0 and a shard
  // beyond its count are refused; --summary-output needs --summary-format; and the portfolio
  // options need --from.
  const Case cases[] = {
      {{"--from", "sites.txt", "--jobs", "8", "--shard", "2/3"}, true, ""},
      {{"--from", "-", "--summary-format", "junit"}, true, ""},
      {{"--from", "s", "--format", "sarif", "--output-dir", "out"}, true, ""},
      {{"--from", "s", "example.com"}, false, "give no URL"},
      {{"--from", "s", "--format", "sarif"}, false, "--output-dir"},
      {{"--from", "s", "--output-dir", "out"}, false, "needs --format"},
      {{"--from", "s", "--jobs", "0"}, false, "--jobs takes"},
      {{"--from", "s", "--shard", "4/3"}, false, "--shard takes"},
      {{"--from", "s", "--summary-format", "xml"}, false, "unknown summary format"},
      {{"--from", "s", "--summary-output", "x"}, false, "needs --summary-format"},
      {{"example.com", "--jobs", "2"}, false, "needs --from"},
      {{"example.com", "--fail-on-regression"}, false, "needs --from"},
  };
  for (const auto& c : cases) {
    auto parsed = parseAuditArguments(c.args);
    if (c.ok) {
      EXPECT_TRUE(std::holds_alternative<AuditCliOptions>(parsed)) << c.args.back();
    } else {
      ASSERT_TRUE(std::holds_alternative<AuditUsageError>(parsed)) << c.args.back();
      EXPECT_TRUE(contains(std::get<AuditUsageError>(parsed).message, c.message))
          << std::get<AuditUsageError>(parsed).message;
    }
  }
}

// --- Merging bundles ----------------------------------------------------------------------------

class MergeTest : public ::testing::Test {
 protected:
  test::TempDir tmp;
  std::shared_ptr<platform::FakePaths> paths = std::make_shared<platform::FakePaths>();
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  std::unique_ptr<platform::ScopedServices> scoped;

  // Points the services at their own folders under tmp/name, so each name holds a separate
  // history; the old ScopedServices is dropped first, so only one is installed at a time.
  void useFolder(const std::string& name) {
    scoped.reset();
    paths->executable = tmp / name / "bin" / "qaymora";
    paths->roaming = tmp / name / "roaming";
    paths->local = tmp / name / "local";
    paths->temp = tmp / name / "temp";
    scoped = std::make_unique<platform::ScopedServices>(
        platform::Services{paths, std::make_shared<platform::RecordingLauncher>(),
                           std::make_shared<platform::ScriptedDialogs>(), clock});
  }
  void TearDown() override { scoped.reset(); }

  std::string save(const std::string& host) {
    return storage::saveResultToHistory(platform::current(),
                                        siteResult(host, Status::Pass, Status::Issue),
                                        "https://" + host + "/")
        .id;
  }
  fs::path bundleOf(const std::string& name) {
    fs::path file = tmp / (name + ".json");
    // Writes the whole history of the current folder as one bundle file.
    std::ofstream(file) << storage::exportAll(platform::current());
    return file;
  }
  std::int64_t count() {
    storage::Database db = storage::openDatabase(storage::resolveDataLocation(*paths));
    return storage::countAudits(db);
  }
};

// Two audits from shard1 and one from shard2 are merged into a folder that already holds one;
// merging shard1 again adds nothing and skips both, so the history ends with 4 and the local audit
// is kept.
TEST_F(MergeTest, AddsSkipsDuplicatesAndDeletesNothing) {
  useFolder("shard1");
  save("a.example.com");
  save("b.example.com");
  const fs::path shard1 = bundleOf("shard1");
  useFolder("shard2");
  save("c.example.com");
  const fs::path shard2 = bundleOf("shard2");

  useFolder("merge");
  const std::string local = save("local.example.com");
  auto first = storage::mergeBundleFile(platform::current(), shard1);
  EXPECT_EQ(first.audits, 2u);
  EXPECT_EQ(first.added, 2u);
  EXPECT_EQ(first.duplicates, 0u);
  auto second = storage::mergeBundleFile(platform::current(), shard2);
  EXPECT_EQ(second.added, 1u);
  auto again = storage::mergeBundleFile(platform::current(), shard1);
  EXPECT_EQ(again.added, 0u);
  EXPECT_EQ(again.duplicates, 2u);
  EXPECT_EQ(count(), 4);
  storage::Database db = storage::openDatabase(storage::resolveDataLocation(*paths));
  EXPECT_TRUE(storage::getAuditRecord(db, local).has_value());
}

TEST_F(MergeTest, ARefusedBundleLeavesTheHistoryAsItWas) {
  useFolder("shard");
  save("a.example.com");
  const fs::path good = bundleOf("good");
  std::ifstream in(good);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The second entry's body breaks after the first was read: nothing of the file is written.
  useFolder("shard-b");
  save("a.example.com");
  save("b.example.com");
  const fs::path two = bundleOf("two");
  std::ifstream twoIn(two);
  std::string twoText((std::istreambuf_iterator<char>(twoIn)), {});
  Json bundle = Json::parse(twoText);
  // An empty domain on the second audit makes the merge throw; the count stays 1, so the valid
  // first audit was not kept either.
  bundle["audits"][1]["domain"] = "";
  const fs::path bad = tmp / "bad.json";
  std::ofstream(bad) << bundle.dump();

  useFolder("merge");
  save("local.example.com");
  EXPECT_THROW(storage::mergeBundleFile(platform::current(), bad), storage::StorageError);
  EXPECT_EQ(count(), 1);
  const fs::path notJson = tmp / "broken.json";
  // The first half of a valid bundle is broken JSON and is refused the same way.
  std::ofstream(notJson) << text.substr(0, text.size() / 2);
  EXPECT_THROW(storage::mergeBundleFile(platform::current(), notJson), storage::StorageError);
  EXPECT_EQ(count(), 1);
}

TEST_F(MergeTest, TheCommandLineAndTheBridgeCommand) {
  useFolder("shard");
  save("a.example.com");
  const fs::path shard = bundleOf("shard");
  useFolder("merge");
  std::ostringstream out, err;
  PortfolioCliEnvironment env;
  env.out = &out;
  env.err = &err;
  // One good bundle and one missing file: the good one is added, the missing one refused, and the
  // status is 1.
  EXPECT_EQ(importMain({"--merge", shard.string(), (tmp / "none.json").string()}, env), 1);
  EXPECT_TRUE(contains(out.str(), "1 of 1 results added, 0 duplicates skipped"));
  EXPECT_TRUE(contains(err.str(), "refused"));
  // Without --merge the status is 2.
  EXPECT_EQ(importMain({shard.string()}, env), 2);

  bridge::Dispatcher dispatcher;
  bridge::CallContext context;
  // The same bundle through the bridge command: its audit is already in the history, so nothing is
  // added and one duplicate is skipped.
  auto outcome = dispatcher.invoke("merge_import_file", Json{{"path", shard.string()}}, context);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(outcome.value["added"], 0);
  EXPECT_EQ(outcome.value["skippedDuplicates"], 1);
  EXPECT_EQ(count(), 1);

  // The portfolio over the merged history.
  out.str("");
  // The portfolio reads the merged history: one site.
  EXPECT_EQ(portfolioMain({"--summary-format", "json"}, env), 0) << err.str();
  const Json summary = Json::parse(out.str());
  ASSERT_EQ(summary["sites"].size(), 1u);
  EXPECT_EQ(summary["sites"][0]["domain"], "a.example.com");
  out.str("");
  // A --since later than every saved audit leaves no sites, with status 0.
  EXPECT_EQ(portfolioMain({"--since", "2999-01-01", "--summary-format", "json"}, env), 0);
  EXPECT_EQ(Json::parse(out.str())["sites"].size(), 0u);
  // A --since that is not a date gives status 2.
  EXPECT_EQ(portfolioMain({"--since", "yesterday"}, env), 2);
}

}  // namespace
}  // namespace qaymora::app
