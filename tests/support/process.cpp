/*
 * Runs external programs for tests through fork and execve, with an environment made of the
 * current one plus overrides. runProcess connects the child's stdin, stdout and stderr to pipes
 * and drives them with one poll loop. The loop writes the input without blocking and reads both
 * outputs until each reaches end of file, then the child is reaped. runCli puts the build's
 * executable in front of the arguments. startProcess and waitProcess run a child in the background
 * with stdin read from a file and its output discarded. Exit codes are the child's status, or 128
 * plus the signal number when a signal ended it.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

extern char** environ;

namespace qaymora::test {

namespace {
// The current environment with the overrides applied.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides) {
  std::vector<std::string> out;
  // An inherited entry is dropped when any override has the same name, and the overrides are
  // appended after the rest. For example, the override PATH=/x removes the inherited PATH and adds
  // PATH=/x at the end. An override with no '=' uses the whole string as its name.
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& o : overrides)
      replaced |= o.substr(0, o.find('=')) == name;
    if (!replaced) out.push_back(entry);
  }
  out.insert(out.end(), overrides.begin(), overrides.end());
  return out;
}

// The pointers point into the strings of items, so items must outlive the result. The trailing
// nullptr ends the array as execve requires.
std::vector<char*> pointers(const std::vector<std::string>& items) {
  std::vector<char*> out;
  for (const auto& item : items)
    out.push_back(const_cast<char*>(item.c_str()));
  out.push_back(nullptr);
  return out;
}
}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& env) {
  const std::vector<std::string> environment = mergedEnvironment(env);
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // If the child kept its copy of inPipe[1], a write end would stay open and its stdin would
    // never reach end of file.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
      close(fd);
    std::vector<char*> args = pointers(argv);
    std::vector<char*> envp = pointers(environment);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // If the parent kept outPipe[1] or errPipe[1] open, reads would never return 0 and the loop
  // below would never end.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  ProcessResult result;
  std::size_t written = 0;
  int inFd = inPipe[1];
  // Empty input closes stdin at once so the child sees end of file. Otherwise the write end is
  // made non-blocking, so a full pipe cannot stall the loop while output waits to be read.
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  bool outOpen = true, errOpen = true;
  char buf[65536];
  // Stdin is polled only while input remains. EINTR goes round again; any other poll error ends
  // the loop, keeping whatever was already read.
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (poll(fds, n, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == inFd) {
        // A partial write advances written. Stdin closes when all the input is written or a write
        // fails.
        ssize_t w = write(inFd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      // A read of 0 (end of file, as after POLLHUP) or an error marks that stream closed.
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      bool isOut = fds[i].fd == outPipe[0];
      if (r <= 0) {
        (isOut ? outOpen : errOpen) = false;
      } else {
        (isOut ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
      }
    }
  }
  if (inFd >= 0) close(inFd);
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // For example, a child killed by SIGKILL (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProcessResult runCli(const std::vector<std::string>& args, const std::string& input,
                     const std::vector<std::string>& env) {
  // QAYMORA_CLI_PATH becomes argv[0], which execve runs as a path.
  std::vector<std::string> argv{QAYMORA_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv, input, env);
}

Child startProcess(const std::vector<std::string>& argv, const std::string& stdinPath,
                   const std::vector<std::string>& env) {
  const std::vector<std::string> environment = mergedEnvironment(env);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Exit code 126 marks a child that could not open the stdin file or /dev/null, and 127 marks
    // an exec failure.
    int in = open(stdinPath.c_str(), O_RDONLY);
    int null = open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0) _exit(126);
    dup2(in, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args = pointers(argv);
    std::vector<char*> envp = pointers(environment);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  return Child{pid};
}

int waitProcess(Child child) {
  int status = 0;
  // waitpid is retried while a signal interrupts it.
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace qaymora::test
