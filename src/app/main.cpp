// qaymora: the command-line program. Subcommands share the one dispatcher of the core.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/audit_cli.hpp"
#include "app/compare_cli.hpp"
#include "app/history_cli.hpp"
#include "app/portfolio_cli.hpp"
#include "app/serve.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/outcome.hpp"
#include "bridge/stdio_transport.hpp"
#include "common/json.hpp"
#include "common/json_stream.hpp"
#include "common/product.hpp"
#include "engine/standards.hpp"

namespace {

using qaymora::Json;
namespace bridge = qaymora::bridge;

// invoke returns kExitUsage both for bad command-line use and for a call the bridge refuses, and
// kExitFailure when the command fails or the standards data cannot load.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// main sends this to stdout for an explicit help request and to stderr when the subcommand is
// missing or unknown, so only a requested help exits with 0.
void printHelp(std::ostream& out) {
  out << qaymora::kProductNameEn << " " << qaymora::kAppVersion << " — " << qaymora::kMakerEn
      << "\n\n"
         "Usage:\n"
         "  qaymora audit <url> [options]          audit a site: summary, export, exit status\n"
         "                                         (see `qaymora audit --help`)\n"
         "  qaymora audit --from FILE [options]    audit every site of a list, several at once\n"
         "                                         (--jobs, --shard K/N), then a portfolio\n"
         "                                         summary (--summary-format json|markdown|junit)\n"
         "  qaymora portfolio [--since DATE]       the portfolio summary over the saved history\n"
         "  qaymora import --merge FILE…           add the results of bundle files to the history\n"
         "                                         (duplicates skipped; nothing deleted)\n"
         "  qaymora compare A B [options]          compare two results (saved ids or result\n"
         "                                         files): verdict, matrix, changes, gaps\n"
         "                                         (see `qaymora compare --help`)\n"
         "  qaymora trend DOMAIN [--json]          a domain's saved scores over time\n"
         "  qaymora commands                       list the bridge commands\n"
         "  qaymora invoke <command> [JSON | -] [--lang ar|en]\n"
         "                                         call one command with a JSON object of\n"
         "                                         arguments (from the argument or stdin); a\n"
         "                                         failure in the language of --lang\n"
         "  qaymora invoke --stdio                 the bridge as JSON lines on stdin/stdout\n"
         "  qaymora serve [--port N] [--no-open]   the screens in a browser: serves them and the\n"
         "                                         bridge on 127.0.0.1 (see `qaymora serve "
         "--help`)\n"
         "  qaymora history [--domain D] [--limit N] [--json]\n"
         "                                         the newest saved results as a table\n"
         "  qaymora show ID [--format F] [--lang ar|en] [--output FILE]\n"
         "                                         a saved result, offline: summary or export\n"
         "  qaymora delete ID                      remove one saved result\n"
         "  qaymora backup                         write an automatic backup now\n"
         "  qaymora restore FILE [--yes]           replace the history with a bundle file\n"
         "                                         (see `qaymora history --help`)\n"
         "  qaymora --help | --version\n\n"
         "Exit status of invoke: 0 answered, 1 the command failed, 2 refused by the bridge\n"
         "(unknown command, malformed JSON, missing or mistyped argument).\n"
         "Exit status of history, show, delete, backup and restore: 0 done, 1 failure (also a\n"
         "refused bundle or a restore not confirmed), 2 usage or an ID that is not a result ID,\n"
         "3 no saved result has that ID.\n";
}

// The first pass finds the longest name, the second pads each name to it plus two spaces so the
// argument column lines up: with names of 5 and 7 characters the width is 7, and the shorter gets
// 7 - 5 + 2 = 4 spaces.
int listCommands() {
  bridge::Dispatcher dispatcher;
  std::size_t width = 0;
  for (const auto& c : dispatcher.commands())
    width = std::max(width, c.name.size());
  for (const auto& c : dispatcher.commands()) {
    std::cout << "  " << c.name << std::string(width - c.name.size() + 2, ' ') << "(" << c.arguments
              << ") → " << c.result << (c.async ? "  [async]" : "") << "\n";
  }
  return kExitOk;
}

// Standard input in blocks for the JSON reader, up to `cap` bytes.
class StdinSource final : public qaymora::JsonChunkSource {
 public:
  // One 64 KiB buffer serves every block, so a view from nextChunk is valid only until the next
  // read.
  explicit StdinSource(std::size_t cap) : cap_(cap), block_(1 << 16) {}

  // Once the total passes cap_ an empty view is returned, which the JSON reader takes as the end
  // of input; the end of stdin also yields an empty view, having read no bytes.
  std::string_view nextChunk() override {
    const std::size_t got = readBlock();
    if (total_ > cap_) return {};
    return std::string_view(block_.data(), got);
  }
  // Reads and discards blocks until the total passes the cap or stdin ends, so tooLong can tell an
  // over-long input from JSON the reader gave up on early.
  void drainPastLimit() {
    while (total_ <= cap_ && readBlock() > 0) {
    }
  }
  bool tooLong() const { return total_ > cap_; }

 private:
  // read may return fewer bytes than asked near the end of input; gcount gives how many arrived,
  // and each is added to total_, including those of a block then refused.
  std::size_t readBlock() {
    const auto got = static_cast<std::size_t>(
        std::cin.read(block_.data(), static_cast<std::streamsize>(block_.size())).gcount());
    total_ += got;
    return got;
  }

  std::size_t cap_;
  std::vector<char> block_;
  std::uint64_t total_ = 0;
};

int invoke(int argc, char** argv) {
  // --lang ar|en (anywhere after the subcommand) words a failure in that language; without it
  // the failure is the text the bridge answers.
  std::optional<std::string> language;
  // A copy of the pointers, so --lang can be removed without touching the real argv; argv is
  // pointed at this copy below, so it is valid only within this function.
  std::vector<char*> kept(argv, argv + argc);
  // Scanning starts after the program name and "invoke"; i advances only when nothing is erased,
  // since an erase shifts the next argument into place. For "invoke --lang ar cmd {}", both
  // "--lang" and "ar" go and "cmd" becomes argv[2].
  for (std::size_t i = 2; i < kept.size();) {
    std::string_view arg = kept[i];
    if (arg == "--lang" || arg.rfind("--lang=", 0) == 0) {
      std::string value;
      std::size_t used = 1;
      if (arg == "--lang") {
        if (i + 1 < kept.size()) value = kept[i + 1];
        used = 2;
      } else {
        value = std::string(arg.substr(7));
      }
      // A bare "--lang" at the end leaves value empty and "--lang=fr" gives "fr"; both are refused
      // with status 2.
      if (value != "ar" && value != "en") {
        std::cerr << "qaymora invoke: --lang takes ar or en\n";
        return kExitUsage;
      }
      language = value;
      // std::min keeps the erase inside the vector when "--lang" is the last argument and used is
      // 2.
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i),
                 kept.begin() + static_cast<std::ptrdiff_t>(std::min(i + used, kept.size())));
      continue;
    }
    ++i;
  }
  argc = static_cast<int>(kept.size());
  argv = kept.data();
  if (argc < 3) {
    std::cerr << "qaymora invoke: name a command (see `qaymora commands`) or pass --stdio\n";
    return kExitUsage;
  }
  // The standards data is part of the program: a defect in it stops the engine before any call.
  try {
    qaymora::engine::loadStandards();
  } catch (const std::exception& e) {
    std::cerr << "qaymora: " << e.what() << "\n";
    return kExitFailure;
  }
  bridge::Dispatcher dispatcher;
  std::string_view command = argv[2];
  // The stdio session answers each line itself, so this path returns 0 whatever the calls did.
  if (command == "--stdio") {
    bridge::runStdioSession(std::cin, std::cout, dispatcher);
    return kExitOk;
  }
  // At most one JSON argument follows the command name; without one the call gets an empty object.
  if (argc > 4) {
    std::cerr << "qaymora invoke: too many arguments\n";
    return kExitUsage;
  }
  std::string text = argc >= 4 ? argv[3] : "{}";
  std::optional<Json> args;
  std::string error;
  if (text == "-") {
    // Parsed as the blocks arrive, never held as text: past the limit the reader sees the end,
    // and the rest is counted up to one byte past it, unkept.
    StdinSource input(bridge::kMaxCallBytes);
    args = qaymora::readJson(input, &error);
    // After a failed parse the rest is drained, so an input past the cap is reported as too long
    // rather than as the JSON error it caused.
    if (!args) input.drainPastLimit();
    if (input.tooLong()) {
      std::cerr << "qaymora invoke: the arguments are longer than " << bridge::kMaxCallBytes
                << " bytes\n";
      return kExitUsage;
    }
  } else {
    // The inline argument is measured in bytes before parsing, the same bound stdin gets.
    if (text.size() > bridge::kMaxCallBytes) {
      std::cerr << "qaymora invoke: the arguments are longer than " << bridge::kMaxCallBytes
                << " bytes\n";
      return kExitUsage;
    }
    args = qaymora::parseJson(text, &error);
  }
  if (!args) {
    std::cerr << "qaymora invoke: the arguments are not valid JSON: " << error << "\n";
    return kExitUsage;
  }
  bridge::CallContext context;
  // Progress events go to stderr, one line each, so stdout carries only the final JSON answer.
  context.emit = [](const std::string& event, const Json& data) {
    std::cerr << "event " << event << " " << qaymora::dumpJson(data) << "\n";
  };
  bridge::Outcome outcome = dispatcher.invoke(command, *args, context);
  if (outcome.ok) {
    qaymora::writeJson(std::cout, outcome.value, 2);
    std::cout << "\n";
    return kExitOk;
  }
  // With --lang the failure is worded again through outcomeText; without it the bridge's own error
  // text is printed.
  std::cerr << (language ? bridge::outcomeText(outcome, *language) : outcome.error) << "\n";
  return outcome.rejectedByBridge ? kExitUsage : kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // Lets the C++ standard streams buffer independently of C stdio.
  std::ios::sync_with_stdio(false);
  // Past a file-size limit a write should fail with its error, which reaches the user, rather
  // than the signal ending the program with nothing said.
  std::signal(SIGXFSZ, SIG_IGN);
  // Without a subcommand the usage is an error message: stderr, status 2.
  if (argc < 2) {
    printHelp(std::cerr);
    return kExitUsage;
  }
  // Only as the first argument; "--help" after a subcommand is left to that subcommand.
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    printHelp(std::cout);
    return kExitOk;
  }
  std::string_view sub = argv[1];
  if (sub == "--version") {
    std::cout << qaymora::kAppVersion << "\n";
    return kExitOk;
  }
  if (sub == "commands") return listCommands();
  if (sub == "invoke") return invoke(argc, argv);
  if (sub == "audit")
    return qaymora::app::auditMain(std::vector<std::string>(argv + 2, argv + argc));
  if (sub == "compare")
    return qaymora::app::compareMain(std::vector<std::string>(argv + 2, argv + argc));
  if (sub == "trend")
    return qaymora::app::trendMain(std::vector<std::string>(argv + 2, argv + argc));
  // Every name isHistorySubcommand accepts shares historyMain, which is told which name was used.
  if (qaymora::app::isHistorySubcommand(std::string(sub))) {
    return qaymora::app::historyMain(std::string(sub),
                                     std::vector<std::string>(argv + 2, argv + argc));
  }
  // These two load the standards data first and stop with status 1 if it fails, as invoke does,
  // then get the same program environment.
  if (sub == "portfolio" || sub == "import") {
    try {
      qaymora::engine::loadStandards();
    } catch (const std::exception& e) {
      std::cerr << "qaymora: " << e.what() << "\n";
      return kExitFailure;
    }
    std::vector<std::string> rest(argv + 2, argv + argc);
    auto env = qaymora::app::programEnvironment();
    return sub == "portfolio" ? qaymora::app::portfolioMain(rest, env)
                              : qaymora::app::importMain(rest, env);
  }
  if (sub == "serve")
    return qaymora::app::serveMain(std::vector<std::string>(argv + 2, argv + argc));
  // Any other name is a usage error: it is echoed, then the full help goes to stderr with status
  // 2.
  std::cerr << "qaymora: unknown subcommand '" << sub << "'\n\n";
  printHelp(std::cerr);
  return kExitUsage;
}
