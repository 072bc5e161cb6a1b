#pragma once
// Runs a program with input and captures its output, for tests of the executables.
#include <string>
#include <vector>

namespace qaymora::test {

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// `env` holds "NAME=value" entries that override or extend this process's environment.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = "",
                         const std::vector<std::string>& env = {});
// The qaymora executable of this build.
ProcessResult runCli(const std::vector<std::string>& args, const std::string& input = "",
                     const std::vector<std::string>& env = {});

// A child started in the background with stdin read from a file and stdout/stderr discarded;
// for tests that race or interrupt it.
struct Child {
  int pid = -1;
};
Child startProcess(const std::vector<std::string>& argv, const std::string& stdinPath,
                   const std::vector<std::string>& env = {});
// Waits for the child; the exit status, or 128 + the signal that ended it.
int waitProcess(Child child);

}  // namespace qaymora::test
