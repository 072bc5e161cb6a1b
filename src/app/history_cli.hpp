#pragma once
// The history from the command line: `qaymora history`, `show`, `delete`, `backup` and
// `restore`, over the same storage operations as the screens.
#include <iosfwd>
#include <string>
#include <vector>

#include "report/format.hpp"

namespace qaymora::app {

inline constexpr int kHistoryExitOk = 0;
inline constexpr int kHistoryExitFailure = 1;   // also a restore that was not confirmed
inline constexpr int kHistoryExitUsage = 2;     // also an id that is not a result id
inline constexpr int kHistoryExitNotFound = 3;  // no saved result has that id

struct HistoryCliEnvironment {
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  std::istream* in = nullptr;  // the confirmation word of `restore`
  bool errIsTerminal = false;
  report::Language language = report::Language::En;  // when --lang is not given
};

// `name` is the subcommand ("history", "show", "delete", "backup", "restore"); `args` what
// follows it. Returns the exit status.
int runHistoryCli(const std::string& name, const std::vector<std::string>& args,
                  const HistoryCliEnvironment& environment);
bool isHistorySubcommand(const std::string& name);
std::string historyUsage();

// From the program's arguments, with the process's streams and locale.
int historyMain(const std::string& name, const std::vector<std::string>& args);

}  // namespace qaymora::app
