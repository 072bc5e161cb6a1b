// The program's failures in one language at a time: the real `qaymora` binary under --lang en
// and --lang ar, for the failures people meet first, shows no failure text of the other
// language.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/error.hpp"
#include "common/error_text.hpp"
#include "support/fault_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qaymora {
namespace {

namespace fs = std::filesystem;

bool hasArabicLetter(std::string_view text) {
  for (unsigned char c : text) {
    // In UTF-8, the lead bytes 0xD8–0xDB begin the two-byte sequences for U+0600–U+06FF, the
    // Arabic block. Continuation bytes are 0x80–0xBF, so they never match.
    if (c >= 0xD8 && c <= 0xDB) return true;
  }
  return false;
}

// The fixed opening of a code's text in one language (the part before its first value).
std::string opening(ErrorCode code, std::string_view language) {
  const std::string_view pattern = errorTemplate(code, language);
  // Keeps the template up to its first placeholder, so "abc {x} def" gives "abc ". With no '{',
  // find returns npos and the whole template is kept.
  return std::string(pattern.substr(0, pattern.find('{')));
}

struct Case {
  const char* name;
  std::vector<std::string> args;  // without --lang
  ErrorCode code;                 // the failure the output must word
  int exitCode;
};

class CliLanguage : public ::testing::Test {
 protected:
  // Every data, cache and home directory points into the temporary directory, so runs never touch
  // the user's files. Locale variables are fixed, so only --lang chooses the language.
  void SetUp() override {
    fs::create_directories(dataDir());
    env = {"XDG_DATA_HOME=" + (dir.path() / "data").string(),
           "XDG_CACHE_HOME=" + (dir.path() / "cache").string(),
           "HOME=" + (dir.path() / "home").string(), "LC_ALL=", "LANG=C.UTF-8",
           // The update manifest at a port nobody listens on: the check is offline.
           "QAYMORA_UPDATE_URL=http://127.0.0.1:9/manifest.json",
           "QAYMORA_ENDPOINTS_ALLOW_LOOPBACK=1"};
  }
  // This folder sits under XDG_DATA_HOME; the damaged-database test places qaymora.db here.
  fs::path dataDir() const { return dir.path() / "data" / "com.tarnixsoft.qaymorapro"; }
  fs::path write(const std::string& name, const std::string& text) const {
    fs::path file = dir.path() / name;
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // its path is returned.
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

  // Members are initialized before SetUp runs, so dir already exists when env is filled.
  test::TempDir dir{"qaymora-cli-language"};
  std::vector<std::string> env;
};

TEST_F(CliLanguage, EachFailureIsWordedInTheLanguageAsked) {
  const fs::path notObject = write("not-object.json", "[1, 2, 3]");
  const fs::path missing = dir.path() / "missing.json";
  // Network failures are expected to exit with 3; the bundle, file and update failures exit with
  // 1.
  std::vector<Case> cases = {
      {"refused port", {"audit", "http://127.0.0.1:9/", "--no-save"}, ErrorCode::ConnectRefused, 3},
      {"unreachable host",
       {"audit", "http://nothing-here.invalid/", "--no-save"},
       ErrorCode::DnsFailed,
       3},
      {"refused bundle", {"restore", notObject.string(), "--yes"}, ErrorCode::BundleNotObject, 1},
      {"missing file", {"restore", missing.string(), "--yes"}, ErrorCode::FileReadFailed, 1},
      {"update offline", {"invoke", "check_update", "{}"}, ErrorCode::UpdateCheckFailed, 1},
  };
  for (const auto& c : cases) {
    for (const std::string language : {"en", "ar"}) {
      SCOPED_TRACE(std::string(c.name) + " --lang " + language);
      std::vector<std::string> args = c.args;
      args.push_back("--lang");
      args.push_back(language);
      auto run = test::runCli(args, "", env);
      const std::string output = run.out + run.err;
      EXPECT_EQ(run.exitCode, c.exitCode) << output;
      const std::string other = language == "en" ? "ar" : "en";
      // Both directions are checked: the asked language's opening must appear, and the other
      // language's opening of the same code must not.
      EXPECT_NE(output.find(opening(c.code, language)), std::string::npos) << output;
      EXPECT_EQ(output.find(opening(c.code, other)), std::string::npos) << output;
      if (language == "en") {
        // Only English output is checked for the absence of Arabic letters.
        EXPECT_FALSE(hasArabicLetter(output)) << output;
      }
    }
  }
}

TEST_F(CliLanguage, ADamagedDatabaseIsReportedInTheLanguageAsked) {
  // A file with SQLite's header and garbage after it: it opens, and the first read finds it
  // damaged.
  std::string bytes = std::string("SQLite format 3") + '\0';
  // The header is 16 bytes ("SQLite format 3" plus its NUL), so 4080 bytes of 0x01 bring the first
  // page to 4096. The 0xff bytes after it are the damage.
  bytes += std::string(4096 - bytes.size(), '\x01');
  bytes += std::string(8192, '\xff');
  std::ofstream(dataDir() / "qaymora.db", std::ios::binary) << bytes;
  for (const std::string language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    auto run = test::runCli({"history", "--lang", language}, "", env);
    const std::string output = run.out + run.err;
    EXPECT_EQ(run.exitCode, 1) << output;
    if (language == "en") {
      EXPECT_FALSE(hasArabicLetter(output)) << output;
    } else {
      EXPECT_TRUE(hasArabicLetter(output)) << output;
      // The Arabic run must contain no English opening from any storage-area code, not only from
      // the code the damage is expected to raise.
      for (ErrorCode code : allErrorCodes()) {
        if (areaOf(code) != ErrorArea::Storage) continue;
        EXPECT_EQ(output.find(opening(code, "en")), std::string::npos) << output;
      }
    }
  }
}

TEST_F(CliLanguage, ATimedOutAuditSaysSoInTheLanguageAsked) {
  test::FaultServer server;
  server.fallback([](const test::FaultRequest&) {
    test::FaultResponse r = test::FaultResponse::html("never");
    // The server accepts the request and never replies, so only the one-second --timeout can end
    // the audit; the run is expected to exit with 124.
    r.neverAnswer = true;
    return r;
  });
  for (const std::string language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    auto run = test::runCli(
        {"audit", server.url("/"), "--timeout", "1", "--no-save", "--lang", language}, "", env);
    const std::string output = run.out + run.err;
    EXPECT_EQ(run.exitCode, 124) << output;
    if (language == "en") {
      EXPECT_FALSE(hasArabicLetter(output)) << output;
    } else {
      EXPECT_TRUE(hasArabicLetter(output)) << output;
      // The English phrase must not leak into the Arabic wording of the timeout.
      EXPECT_EQ(output.find("time limit"), std::string::npos) << output;
    }
  }
}

}  // namespace
}  // namespace qaymora
