// The Linux services themselves: XDG folders from the environment, xdg-open started through
// PATH (a recording stub stands in for it) and the xdg-mime query.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/platform.hpp"
#include "support/temp_dir.hpp"

namespace qaymora::platform {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  // Only the first set of a name saves its old value, so setting the same name twice still
  // restores the value from before the test; a null value unsets the variable.
  void set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      // nullopt records that the variable was absent, so the destructor unsets it instead of
      // setting it empty.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts back every saved name in map order, by name.
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Absolute XDG values are used as they are; unset, empty and relative values are ignored, and the
// folders fall back to HOME's .local/share and .cache.
TEST(LinuxPaths, FoldersComeFromXdgVariablesOrHome) {
  struct Case {
    const char* dataHome;
    const char* cacheHome;
    const char* home;
    std::optional<fs::path> roaming, local;
  };
  const Case cases[] = {
      {"/x/data", "/x/cache", "/home/u", fs::path("/x/data"), fs::path("/x/cache")},
      {nullptr, nullptr, "/home/u", fs::path("/home/u/.local/share"), fs::path("/home/u/.cache")},
      {"", "", "/home/u", fs::path("/home/u/.local/share"), fs::path("/home/u/.cache")},
      {"relative/data", "cache", "/home/u", fs::path("/home/u/.local/share"),
       fs::path("/home/u/.cache")},
  };
  // Created once before the loop, yet each case changes the environment later, so the paths
  // service must read the variables at every call.
  Services services = systemServices();
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("XDG_DATA_HOME", c.dataHome);
    env.set("XDG_CACHE_HOME", c.cacheHome);
    env.set("HOME", c.home);
    EXPECT_EQ(services.paths->roamingDir(), c.roaming);
    EXPECT_EQ(services.paths->localDir(), c.local);
  }
}

// The folder from the account data differs per machine, so only its shape is checked: absolute and
// ending in share.
TEST(LinuxPaths, WithoutHomeThePasswordEntryServes) {
  ScopedEnv env;
  env.set("XDG_DATA_HOME", nullptr);
  env.set("HOME", nullptr);
  auto roaming = systemServices().paths->roamingDir();
  ASSERT_TRUE(roaming);
  EXPECT_TRUE(roaming->is_absolute());
  EXPECT_EQ(roaming->filename(), "share");
}

TEST(LinuxPaths, ExecutableAndTemp) {
  Services services = systemServices();
  auto exe = services.paths->executablePath();
  ASSERT_TRUE(exe);
  // The name of the test binary this test runs in.
  EXPECT_EQ(exe->filename(), "unit_platform");
  ScopedEnv env;
  env.set("TMPDIR", "/var/tmp");
  EXPECT_EQ(services.paths->tempDir(), fs::path("/var/tmp"));
}

class LauncherTest : public ::testing::Test {
 protected:
  test::TempDir tmp;
  ScopedEnv env;
  void SetUp() override {
    fs::create_directories(tmp / "bin");
    const char* path = std::getenv("PATH");
    // The stub folder comes first in PATH, so a stub shadows the real tool; when PATH is unset the
    // system folders /usr/bin and /bin are appended instead.
    env.set("PATH", ((tmp / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str());
  }
  // Only the stubs: the real xdg-utils of this machine are out of reach.
  void onlyStubs() { env.set("PATH", (tmp / "bin").c_str()); }
  void stub(const std::string& name, const std::string& body) {
    // Written as a sh script, with owner permissions so it can be executed.
    test::writeFile(tmp / "bin" / name, "#!/bin/sh\n" + body);
    fs::permissions(tmp / "bin" / name, fs::perms::owner_all);
  }
  // The started program runs on its own; wait for what it records.
  std::string waitFor(const fs::path& file) {
    // Polls for up to 500 × 20 ms, about 10 s, then waits 50 ms more; a file that never appears
    // yields a marker text that fails the comparison readably.
    for (int i = 0; i < 500 && !fs::exists(file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(file) ? test::readFile(file) : "<nothing recorded>";
  }
};

TEST_F(LauncherTest, OpenUrlStartsXdgOpenWithTheAddressAsOneArgument) {
  const fs::path record = tmp / "opened.txt";
  // The stub records its argument count and first argument in a .part file, then renames it, so
  // waitFor never reads a half-written record.
  stub("xdg-open", "printf '%s|%s' \"$#\" \"$1\" > '" + record.string() + ".part'; mv '" +
                       record.string() + ".part' '" + record.string() + "'\n");
  // The address holds a space, single quotes, & and $( ); the record "1|…" shows it reached
  // xdg-open as exactly one argument, unchanged.
  auto error = systemServices().launcher->openUrl("https://example.com/a b?c='d'&e=$(id)");
  EXPECT_FALSE(error) << *error;
  EXPECT_EQ(waitFor(record), "1|https://example.com/a b?c='d'&e=$(id)");
}

TEST_F(LauncherTest, OpenUrlDoesNotWaitForTheHandler) {
  const fs::path record = tmp / "done.txt";
  // The stub waits 2 s before it creates its file.
  stub("xdg-open", "sleep 2; touch '" + record.string() + "'\n");
  EXPECT_FALSE(systemServices().launcher->openUrl("https://example.com/"));
  // Had the call waited for the handler, its file would be there by now.
  EXPECT_FALSE(fs::exists(record));
  // touch creates an empty file, so "" shows the handler ran to its end.
  EXPECT_EQ(waitFor(record), "");  // it does finish on its own
}

TEST_F(LauncherTest, MissingXdgOpenIsAnError) {
  onlyStubs();
  auto error = systemServices().launcher->openUrl("https://example.com/");
  ASSERT_TRUE(error);
  // The error reads as the program name followed by the system's error text.
  EXPECT_EQ(*error, "xdg-open: No such file or directory");
}

TEST_F(LauncherTest, SchemeRegistrationAsksXdgMime) {
  const fs::path asked = tmp / "asked.txt";
  // The stub appends its arguments, then answers by its third argument: one scheme prints a
  // desktop file, one exits with status 3, and any other prints nothing and succeeds. Only the
  // first of these counts as registered.
  stub("xdg-mime",
       "echo \"$*\" >> '" + asked.string() +
           "'\n"
           "case \"$3\" in\n"
           "  x-scheme-handler/whatsapp) echo whatsapp-desktop.desktop ;;\n"
           "  x-scheme-handler/broken) exit 3 ;;\n"
           "  *) ;;\n"  // no handler: success with empty output
           "esac\n");
  auto launcher = systemServices().launcher;
  EXPECT_TRUE(launcher->isSchemeRegistered("whatsapp"));
  EXPECT_FALSE(launcher->isSchemeRegistered("tg"));
  EXPECT_FALSE(launcher->isSchemeRegistered("broken"));
  // The log is appended with >>, one query per call, in call order.
  EXPECT_EQ(test::readFile(asked),
            "query default x-scheme-handler/whatsapp\n"
            "query default x-scheme-handler/tg\n"
            "query default x-scheme-handler/broken\n");
}

TEST_F(LauncherTest, NoXdgMimeMeansNotRegistered) {
  onlyStubs();
  // With no xdg-mime on PATH the answer is false, not an error.
  EXPECT_FALSE(systemServices().launcher->isSchemeRegistered("whatsapp"));
}

}  // namespace
}  // namespace qaymora::platform
