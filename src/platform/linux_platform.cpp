// Linux implementations of the platform services: XDG folders, xdg-open and xdg-mime.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "common/text.hpp"
#include "common/time.hpp"
#include "platform/platform.hpp"

// The process environment, passed to posix_spawnp so children inherit the current variables.
extern char** environ;

namespace qaymora::platform {

namespace {

// Unset, empty and relative values all give nullopt, so callers fall back to their default
// location.
std::optional<fs::path> absoluteFromEnv(const char* name) {
  const char* value = std::getenv(name);
  // A relative value is invalid by the XDG rules and is ignored.
  if (!value || !*value || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

// An absolute $HOME wins; otherwise the password entry of the real user id is used. sysconf
// returns -1 when no size is known, and then a 16384-byte buffer is used.
std::optional<fs::path> homeDir() {
  if (auto home = absoluteFromEnv("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

class LinuxPaths final : public Paths {
 public:
  std::optional<fs::path> executablePath() const override {
    std::error_code ec;
    // Reads the link that procfs keeps for the running process, and gives nullopt when it cannot
    // be read.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    return exe;
  }
  std::optional<fs::path> roamingDir() const override {
    if (auto dir = absoluteFromEnv("XDG_DATA_HOME")) return dir;
    if (auto home = homeDir()) return *home / ".local" / "share";
    return std::nullopt;
  }
  std::optional<fs::path> localDir() const override {
    if (auto dir = absoluteFromEnv("XDG_CACHE_HOME")) return dir;
    if (auto home = homeDir()) return *home / ".cache";
    return std::nullopt;
  }
  fs::path tempDir() const override {
    std::error_code ec;
    // temp_directory_path consults variables such as TMPDIR. On error, /tmp is used, so a path is
    // always returned.
    fs::path dir = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : dir;
  }
};

// A spawned child with stdin (and stdout unless captured) on /dev/null; stderr is inherited.
struct Spawned {
  pid_t pid = -1;
  int stdoutFd = -1;
  int error = 0;
};

// On success pid is set, and when capturing, stdoutFd is the read end, which the caller must
// close. On failure pid is -1 and error holds an errno code.
Spawned spawn(const std::vector<std::string>& argv, bool captureStdout) {
  Spawned out;
  int pipeFds[2] = {-1, -1};
  // O_CLOEXEC keeps both pipe ends out of other children. The dup2 action gives the child a copy
  // on fd 1 without that flag, so its write end survives the exec.
  if (captureStdout && pipe2(pipeFds, O_CLOEXEC) != 0) {
    out.error = errno;
    return out;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (captureStdout) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  out.error = posix_spawnp(&out.pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (captureStdout) {
    // The parent closes its write end at once; otherwise reading the pipe would never see end of
    // file after the child exits.
    close(pipeFds[1]);
    if (out.error == 0) {
      out.stdoutFd = pipeFds[0];
    } else {
      close(pipeFds[0]);
    }
  }
  if (out.error != 0) out.pid = -1;
  return out;
}

class XdgLauncher final : public Launcher {
 public:
  std::optional<std::string> openUrl(const std::string& url) override {
    Spawned child = spawn({"xdg-open", url}, false);
    if (child.error != 0) return "xdg-open: " + std::string(std::strerror(child.error));
    // Not waited for by the caller; a detached reaper keeps the child from lingering as a zombie
    // in a long-running process.
    std::thread([pid = child.pid] {
      int status = 0;
      // Retries waitpid only when a signal interrupted it.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return std::nullopt;
  }

  bool isSchemeRegistered(const std::string& scheme) override {
    Spawned child = spawn({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme}, true);
    if (child.error != 0) return false;
    // xdg-mime answers success with empty output when no handler is set, so the answer is the
    // handler's name on stdout. A stuck helper is given up on after a while.
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool timedOut = false;
    char buffer[512];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) {
        timedOut = true;
        break;
      }
      pollfd fd{child.stdoutFd, POLLIN, 0};
      int ready = poll(&fd, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      // Zero means poll's own timeout ran out. Looping rechecks the deadline and then sets
      // timedOut.
      if (ready <= 0) continue;
      ssize_t n = read(child.stdoutFd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // n == 0 is end of file: the child closed its stdout, normally by exiting.
      if (n <= 0) break;
      // Output past the cap is still read but discarded, so the child never blocks on a full pipe.
      // Up to 4096 plus one buffer's worth of bytes is kept.
      if (output.size() < 4096) output.append(buffer, static_cast<std::size_t>(n));
    }
    close(child.stdoutFd);
    // A killed child is still reaped below, and the timeout alone makes the answer false.
    if (timedOut) kill(child.pid, SIGKILL);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // For example, exit status 0 with output "\n" is blank and gives false, while
    // "handler.desktop\n" gives true.
    return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !isBlank(output);
  }
};

// Without a window there is nobody to show a dialog to.
class HeadlessDialogs final : public FileDialogs {
 public:
  DialogOutcome saveFile(const FileFilter&, const std::string&) override {
    return {DialogOutcome::Kind::Unavailable, {}, {}};
  }
  DialogOutcome openFile(const FileFilter&) override {
    return {DialogOutcome::Kind::Unavailable, {}, {}};
  }
};

class SystemClock final : public Clock {
 public:
  std::int64_t nowUnixMillis() const override { return qaymora::nowUnixMillis(); }
};

}  // namespace

Services systemServices() {
  return Services{std::make_shared<LinuxPaths>(), std::make_shared<XdgLauncher>(),
                  std::make_shared<HeadlessDialogs>(), std::make_shared<SystemClock>()};
}

namespace {
// Carries the work and any exception between runOnThreadWithStack and the thread. It lives on the
// caller's stack, which stays valid because the caller joins before returning.
struct StackedWork {
  const std::function<void()>* work;
  std::exception_ptr thrown;
};

// The C-linkage start routine for pthread_create. An exception escaping a thread would end the
// process, so every exception is caught and stored for the joining thread.
extern "C" void* runStackedWork(void* arg) {
  auto* job = static_cast<StackedWork*>(arg);
  try {
    (*job->work)();
  } catch (...) {
    job->thrown = std::current_exception();
  }
  return nullptr;
}
}  // namespace

std::optional<std::string> runOnThreadWithStack(std::size_t stackBytes,
                                                const std::function<void()>& work) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return std::string(std::strerror(rc));
  // If the stack size is refused, thread creation is skipped and the same rc reports the error.
  int rc = pthread_attr_setstacksize(&attr, stackBytes);
  StackedWork job{&work, nullptr};
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, &runStackedWork, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::string(std::strerror(rc));
  pthread_join(thread, nullptr);
  // Rethrown on the calling thread, so callers see the exception as if work had run inline.
  if (job.thrown) std::rethrow_exception(job.thrown);
  return std::nullopt;
}

}  // namespace qaymora::platform
