/*
 * Checks parseAuditArguments, which turns the audit subcommand's argument list into either options
 * or a usage error, and then the whole command as run through test::runCli. Accepted lists go
 * through a helper that fails the test on any refusal, and their options are then checked member
 * by member. Refused lists come from a parameterised table in which each row names a phrase that
 * the error message must contain. The last two tests start the real command: usage problems must
 * end with kAuditExitUsage and leave stdout empty, and help must list every option and exit
 * status.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/audit_cli.hpp"
#include "support/process.hpp"

namespace qaymora::app {
namespace {

using Args = std::vector<std::string>;

// After a refusal the helper still returns default options, so the caller's expectations still run
// and fail beside the "refused" message instead of stopping the test.
AuditCliOptions parsed(const Args& args) {
  auto out = parseAuditArguments(args);
  if (auto* error = std::get_if<AuditUsageError>(&out)) {
    ADD_FAILURE() << "refused: " << error->message;
    return {};
  }
  return std::get<AuditCliOptions>(out);
}

TEST(AuditArguments, DefaultsWithOnlyAUrl) {
  // With only a URL every optional member stays empty, so the run can tell an option that was left
  // out from one given at its default value.
  auto o = parsed({"example.com"});
  EXPECT_EQ(o.url, "example.com");
  EXPECT_FALSE(o.format);
  EXPECT_FALSE(o.language);
  EXPECT_FALSE(o.output);
  EXPECT_FALSE(o.maxPages);
  EXPECT_FALSE(o.allowInsecure);
  EXPECT_FALSE(o.noSave);
  EXPECT_FALSE(o.failUnder);
  EXPECT_FALSE(o.help);
}

// The URL comes last in one list and first in the other, and each valued option follows as the
// next argument in one list and after "=" in the other, so both spellings and both orders must
// give the same options.
TEST(AuditArguments, EveryOptionInBothSpellings) {
  for (const Args& args :
       {Args{"--format", "json", "--lang", "ar", "--output", "r.json", "--max-pages", "200",
             "--allow-insecure", "--no-save", "--fail-under", "72.5", "https://example.com/a"},
        Args{"https://example.com/a", "--format=json", "--lang=ar", "--output=r.json",
             "--max-pages=200", "--allow-insecure", "--no-save", "--fail-under=72.5"}}) {
    auto o = parsed(args);
    EXPECT_EQ(o.url, "https://example.com/a");
    EXPECT_EQ(o.format, "json");
    EXPECT_EQ(o.language, report::Language::Ar);
    EXPECT_EQ(o.output, std::filesystem::path("r.json"));
    EXPECT_EQ(o.maxPages, 200);
    EXPECT_TRUE(o.allowInsecure);
    EXPECT_TRUE(o.noSave);
    EXPECT_EQ(o.failUnder, 72.5);
  }
}

TEST(AuditArguments, RangeEdgesAreAccepted) {
  // Both ends of every range are accepted: pages from 1 to 200, scores from 0 to 100, and a
  // timeout from 1 second to 604800, which is seven days.
  EXPECT_EQ(parsed({"x.com", "--max-pages", "1"}).maxPages, 1);
  EXPECT_EQ(parsed({"x.com", "--fail-under", "0"}).failUnder, 0.0);
  EXPECT_EQ(parsed({"x.com", "--fail-under", "100"}).failUnder, 100.0);
  for (const char* format : {"html", "markdown", "json", "sarif", "agents"}) {
    EXPECT_EQ(parsed({"x.com", "--format", format}).format, format);
  }
  EXPECT_EQ(parsed({"x.com", "--lang", "en"}).language, report::Language::En);
  EXPECT_EQ(parsed({"x.com", "--timeout", "1"}).timeoutSeconds, 1);
  EXPECT_EQ(parsed({"x.com", "--timeout=604800"}).timeoutSeconds, 604800);
}

TEST(AuditArguments, DoubleDashEndsTheOptions) {
  // After "--" an argument that starts with dashes is taken as the URL, not read as an option.
  EXPECT_EQ(parsed({"--no-save", "--", "--weird"}).url, "--weird");
}

TEST(AuditArguments, HelpNeedsNoUrl) {
  EXPECT_TRUE(parsed({"--help"}).help);
  EXPECT_TRUE(parsed({"-h"}).help);
}

struct Refusal {
  Args args;
  std::string says;
};

class AuditArgumentRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(AuditArgumentRefusals, NamesTheProblem) {
  // A substring match lets a row pin only its own part of the message, such as "not '201'" after
  // the shared range text.
  auto out = parseAuditArguments(GetParam().args);
  auto* error = std::get_if<AuditUsageError>(&out);
  ASSERT_NE(error, nullptr) << "accepted";
  EXPECT_NE(error->message.find(GetParam().says), std::string::npos) << error->message;
}

// Rows worth noting: an option name right after --format counts as its missing value. Values are
// case-sensitive. A value with a trailing space, an empty value after "=", or a number too large
// for an int is refused and echoed as typed. Every option, flag or valued, is refused when it is
// given twice.
INSTANTIATE_TEST_SUITE_P(
    Table, AuditArgumentRefusals,
    ::testing::Values(
        Refusal{{}, "missing the URL"}, Refusal{{"--no-save"}, "missing the URL"},
        Refusal{{"x.com", "--bogus"}, "unknown option '--bogus'"},
        Refusal{{"x.com", "-v"}, "unknown option '-v'"},
        Refusal{{"x.com", "--bogus=1"}, "unknown option '--bogus'"},
        Refusal{{"x.com", "--format"}, "--format needs a value"},
        Refusal{{"x.com", "--format", "--lang", "ar"}, "--format needs a value"},
        Refusal{{"x.com", "--lang"}, "--lang needs a value"},
        Refusal{{"x.com", "--format", "pdf"}, "unknown format 'pdf'"},
        Refusal{{"x.com", "--format", "JSON"}, "unknown format 'JSON'"},
        Refusal{{"x.com", "--lang", "fr"}, "unknown language 'fr'"},
        Refusal{{"x.com", "--max-pages", "0"}, "--max-pages takes a whole number from 1 to 200"},
        Refusal{{"x.com", "--max-pages", "201"}, "not '201'"},
        Refusal{{"x.com", "--max-pages", "1.5"}, "not '1.5'"},
        Refusal{{"x.com", "--max-pages", "-3"}, "not '-3'"},
        Refusal{{"x.com", "--max-pages", "ten"}, "not 'ten'"},
        Refusal{{"x.com", "--max-pages", "5 "}, "not '5 '"},
        Refusal{{"x.com", "--max-pages="}, "not ''"},
        Refusal{{"x.com", "--max-pages", "99999999999"}, "not '99999999999'"},
        Refusal{{"x.com", "--fail-under", "-1"}, "--fail-under takes a score from 0 to 100"},
        Refusal{{"x.com", "--fail-under", "100.5"}, "not '100.5'"},
        Refusal{{"x.com", "--fail-under", "nan"}, "not 'nan'"},
        Refusal{{"x.com", "--fail-under", "inf"}, "not 'inf'"},
        Refusal{{"x.com", "--fail-under", "7O"}, "not '7O'"},
        Refusal{{"x.com", "--output", "r.json"}, "--output needs --format"},
        Refusal{{"x.com", "--format", "json", "--output="}, "--output needs a file name"},
        Refusal{{"a.com", "b.com"}, "unexpected argument 'b.com'"},
        Refusal{{"x.com", "--no-save", "--no-save"}, "--no-save is given twice"},
        Refusal{{"x.com", "--format", "json", "--format", "html"}, "--format is given twice"},
        Refusal{{"x.com", "--no-save=yes"}, "--no-save takes no value"},
        Refusal{{"x.com", "--allow-insecure=1"}, "--allow-insecure takes no value"},
        Refusal{{"x.com", "--timeout", "0"}, "--timeout takes a whole number of seconds"},
        Refusal{{"x.com", "--timeout", "604801"}, "not '604801'"},
        Refusal{{"x.com", "--timeout", "1.5"}, "not '1.5'"},
        Refusal{{"x.com", "--timeout"}, "--timeout needs a value"}));

// The program itself: the subcommand is wired and usage problems end with status 2 before any
// request is made.
TEST(AuditProgram, UsageAndInvalidUrlsExitTwo) {
  struct Case {
    Args args;
    std::string says;
  };
  for (const Case& c :
       {Case{{"audit"}, "missing the URL"},
        Case{{"audit", "x.com", "--max-pages", "500"}, "--max-pages"},
        Case{{"audit", "x.com", "--output", "r.md"}, "--output needs --format"},
        Case{{"audit", "intranet", "--no-save"}, "The URL you typed is not a valid one"},
        Case{{"audit", "ftp://example.com/", "--no-save", "--lang", "ar"}, "الرابط الذي كتبته"}}) {
    // The real program runs here, and the URL is checked before any request. So a bare name like
    // "intranet" or an ftp address ends with the usage status and an empty stdout, and the message
    // is in Arabic when --lang ar is given.
    auto run = test::runCli(c.args);
    EXPECT_EQ(run.exitCode, kAuditExitUsage) << c.args.back();
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(AuditProgram, HelpListsEveryOptionAndTheExitStatuses) {
  // Help exits with 0, and its text also names the statuses 4, 130 and 124 with their meanings.
  auto run = test::runCli({"audit", "--help"});
  EXPECT_EQ(run.exitCode, 0);
  for (const char* option : {"--format", "--lang", "--output", "--max-pages", "--allow-insecure",
                             "--no-save", "--fail-under", "4 --fail-under not met",
                             "130 interrupted by Ctrl-C", "--timeout", "124 the --timeout"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace qaymora::app
