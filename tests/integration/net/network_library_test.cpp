// The program opens libcurl, and with it the long tree of libraries it needs, only when a
// command makes a request; the loader's own trace (LD_DEBUG=files) says what was loaded.
#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace qaymora::net {
namespace {

bool loadedCurl(const test::ProcessResult& run) {
  return run.err.find("file=libcurl.so.4") != std::string::npos;
}

TEST(NetworkLibrary, IsLoadedOnlyByCommandsThatUseTheNetwork) {
  test::TempDir dir;
  const std::vector<std::string> env{"XDG_DATA_HOME=" + dir.path().string(),
                                     "XDG_CACHE_HOME=" + dir.path().string(), "LANG=C.UTF-8",
                                     "LD_DEBUG=files"};
  const std::vector<std::vector<std::string>> offline{
      {"--version"}, {"history"}, {"commands"}, {"invoke", "app_info"}};
  for (const auto& args : offline) {
    SCOPED_TRACE(args.front());
    test::ProcessResult run = test::runCli(args, "", env);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("file=libc.so.6"), std::string::npos) << "no loader trace";
    EXPECT_FALSE(loadedCurl(run));
  }
  // A probe of a closed local port: the request is made, and fails.
  test::ProcessResult audit =
      test::runCli({"audit", "http://127.0.0.1:9/", "--no-save", "--lang", "en"}, "", env);
  EXPECT_NE(audit.exitCode, 0);
  EXPECT_TRUE(loadedCurl(audit)) << audit.err.substr(0, 2000);
}

}  // namespace
}  // namespace qaymora::net
