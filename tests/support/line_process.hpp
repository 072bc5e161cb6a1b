#pragma once
// A child program talked to line by line over pipes (the JSON-lines bridge, for instance): the
// test writes a line, reads the answers as they come, and closes the input when done.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qaymora::test {

class LineProcess {
 public:
  explicit LineProcess(const std::vector<std::string>& argv);
  ~LineProcess();
  LineProcess(const LineProcess&) = delete;
  LineProcess& operator=(const LineProcess&) = delete;

  void writeLine(const std::string& line);
  // The next line of the child's stdout, or nothing when none came within `limit` (a guard
  // against a hang, not a measurement) or the output ended.
  std::optional<std::string> readLine(std::chrono::milliseconds limit);
  void closeInput();
  // Sends a signal to the child (SIGTERM to stop a server, say).
  void signal(int signal);
  // Closes the input and waits; the exit status, or 128 + the signal that ended the child.
  int wait();

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// The qaymora executable of this build, run with `args`.
std::vector<std::string> cliCommand(const std::vector<std::string>& args);

}  // namespace qaymora::test
