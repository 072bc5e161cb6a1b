#pragma once
// `qaymora audit <url>`: the options, the run around an audit runner (progress, Ctrl-C,
// history, export, summary) and the exit statuses. The runner is a seam: the program passes
// `defaultAuditRunner()`, the tests a fake.
#include <signal.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/portfolio.hpp"
#include "app/progress_line.hpp"
#include "common/localized_text.hpp"
#include "engine/crawl_facts.hpp"
#include "engine/model.hpp"
#include "engine/verdicts.hpp"
#include "records/probe_record.hpp"
#include "report/format.hpp"

namespace qaymora::app {

inline constexpr int kAuditExitAudited = 0;
inline constexpr int kAuditExitFailure = 1;
inline constexpr int kAuditExitUsage = 2;  // also an invalid URL
inline constexpr int kAuditExitUnreachable = 3;
inline constexpr int kAuditExitBelowThreshold = 4;  // also a partial report under the gate
inline constexpr int kAuditExitTimedOut = 124;      // as timeout(1): the limit ended the audit
inline constexpr int kAuditExitInterrupted = 130;   // Ctrl-C, after the result was printed

inline constexpr int kMaxTimeoutSeconds = 7 * 24 * 3600;

inline constexpr int kMinPages = 1;
inline constexpr int kMaxPages = 200;

struct AuditCliOptions {
  std::string url;
  std::optional<std::string> format;            // a report format id
  std::optional<report::Language> language;     // the environment's default when not given
  std::optional<std::filesystem::path> output;  // "-" is stdout
  std::optional<int> maxPages;                  // 1..200
  bool allowInsecure = false;
  bool noSave = false;
  std::optional<double> failUnder;    // 0..100
  std::optional<int> timeoutSeconds;  // 1..kMaxTimeoutSeconds, per site with --from
  bool help = false;
  // Many sites: the list ("-" is stdin) instead of `url`, and how they run.
  std::optional<std::string> from;
  std::optional<int> jobs;  // 1..kMaxJobs
  std::optional<Shard> shard;
  std::optional<std::filesystem::path> outputDir;  // one export per site, needs --format
  std::optional<SummaryFormat> summaryFormat;
  std::optional<std::filesystem::path> summaryOutput;  // "-" is stdout
  bool failOnRegression = false;
};

struct AuditUsageError {
  std::string message;
};

// The arguments after "audit". Options take their value as the next argument or after "=";
// "--" ends the options.
std::variant<AuditCliOptions, AuditUsageError> parseAuditArguments(
    const std::vector<std::string>& args);
std::string auditUsage();

// --- What a runner answers -------------------------------------------------------------------

struct InvalidUrlOutcome {
  std::optional<LocalizedText> message;  // the standard text when absent
};
struct UnreachableOutcome {
  engine::SourceState source;
  std::optional<records::ProbeRecord> probe;  // its errors are listed under the card
  std::optional<engine::SourceHint> hint;     // a line under the card
};
struct AuditedOutcome {
  engine::AuditResult result;
  std::optional<engine::CrawlFacts> crawl;  // the crawl line reads the result when absent
};
struct FailedOutcome {
  LocalizedText message;
};
// Cancelled (Ctrl-C or --timeout) before the site answered the first request: nothing to print.
struct CancelledOutcome {};
using AuditRunOutcome = std::variant<InvalidUrlOutcome, UnreachableOutcome, AuditedOutcome,
                                     FailedOutcome, CancelledOutcome>;

using ProgressSink = std::function<void(const AuditProgress&)>;
// Asked between steps; `cause` tells a user's cancel from the time limit that raised the flag.
struct CancelQuery {
  std::function<bool()> isCancelled;
  std::function<engine::CancelCause()> cause;
  bool operator()() const { return isCancelled && isCancelled(); }
};
// Cancelled by Ctrl-C or once `timeoutSeconds` have passed from now; `timedOut` says afterwards
// whether the limit is what stopped the run.
struct RunCancellation {
  CancelQuery query;
  std::function<bool()> timedOut;
};
RunCancellation cancellationFor(std::optional<int> timeoutSeconds);
// (normalised url, allowInsecure, page cap or none, onProgress, isCancelled). An exception it
// throws is the run's failure.
using AuditRunner = std::function<AuditRunOutcome(
    const std::string& url, bool allowInsecure, std::optional<int> maxPages,
    const ProgressSink& onProgress, const CancelQuery& isCancelled)>;

// The runner the program uses.
AuditRunner defaultAuditRunner();

// --- The run ---------------------------------------------------------------------------------

struct AuditCliEnvironment {
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  bool outIsTerminal = false;
  bool errIsTerminal = false;
  bool colourAllowed = true;    // false under NO_COLOR
  std::size_t errColumns = 0;   // terminal width of stderr when known
  bool catchInterrupts = true;  // Ctrl-C cancels the crawl; a second one ends the program
  report::Language language = report::Language::En;  // when --lang is not given
  ProgressTiming progressTiming;
};

// The language of the locale (LC_ALL, else LC_MESSAGES, else LANG, the first that is set and not
// empty): Arabic when it starts with "ar", English otherwise.
report::Language languageFromLocale(const char* lcAll, const char* lcMessages, const char* lang);

int runAuditCli(const AuditCliOptions& options, const AuditRunner& runner,
                const AuditCliEnvironment& environment);

// An export on `out` (no output, or "-") or written atomically to the file, as `audit` and
// `show` do; `notice` is the line for stderr ("Report written to …" or why it was not). False
// when the file could not be written.
bool deliverExport(const std::string& contents, const std::optional<std::filesystem::path>& output,
                   std::ostream& out, report::Language language,
                   std::optional<std::string>& notice);

// Ctrl-C while a run lives: the first raises the flag every runner reads (and prints what
// happens next), a second ends the program at once. The previous handler is put back after.
class InterruptGuard {
 public:
  InterruptGuard(bool enabled, report::Language language);
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  static bool interrupted();

 private:
  bool enabled_;
  struct sigaction previous_ {};
};

// `qaymora audit --from FILE …`: every listed site (the shard's share), several at once, then
// the portfolio summary. The list is read from `listInput` when --from is "-".
int runPortfolioCli(const AuditCliOptions& options, const AuditRunner& runner,
                    const AuditCliEnvironment& environment, std::istream* listInput = nullptr);

// `qaymora audit …` from the program's arguments (those after "audit").
int auditMain(const std::vector<std::string>& args);

}  // namespace qaymora::app
