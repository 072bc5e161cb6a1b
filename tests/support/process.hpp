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

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = "");
// The qaymora executable of this build.
ProcessResult runCli(const std::vector<std::string>& args, const std::string& input = "");

}  // namespace qaymora::test
