/*
 * Runs a child with stdin and stdout on pipes and talks to it line by line. The constructor forks
 * and execs. writeLine writes whole lines, and readLine splits buffered output on newlines against
 * a deadline. wait or the destructor closes the input and reaps the child.
 */
#include "support/line_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace qaymora::test {

// Both pipes are close-on-exec. The dup2 copies onto 0 and 1 do not carry that flag, so only stdin
// and stdout survive exec. execv does not search PATH, so argv[0] must be a path, and a failed
// exec exits 127.
LineProcess::LineProcess(const std::vector<std::string>& argv) {
  // A child that ends early must fail the test, not end it with SIGPIPE on the next write.
  ::signal(SIGPIPE, SIG_IGN);
  int inPipe[2], outPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
}

// Closing input first lets a child reading stdin see EOF before SIGTERM. After wait(), pid_ is -1
// and this is skipped.
LineProcess::~LineProcess() {
  if (pid_ > 0) {
    closeInput();
    ::kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

// With SIGPIPE ignored, a child that has closed its input makes write fail, which becomes the
// exception below.
void LineProcess::writeLine(const std::string& line) {
  std::string data = line + "\n";
  std::size_t written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(in_, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the child's input is closed");
    written += static_cast<std::size_t>(n);
  }
}

// Complete lines already buffered are returned before reading more. The remaining time is
// recomputed each pass, so the whole call is bounded by limit. A trailing partial line stays in
// buffer_.
std::optional<std::string> LineProcess::readLine(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (std::size_t end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return std::nullopt;
    char chunk[65536];
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

void LineProcess::closeInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

void LineProcess::signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

int LineProcess::wait() {
  closeInput();
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // A child killed by signal 9 yields 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Prepends the build's executable path to args, ready for LineProcess.
std::vector<std::string> cliCommand(const std::vector<std::string>& args) {
  std::vector<std::string> argv{QAYMORA_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace qaymora::test
