#include "app/audit_cli.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "common/json.hpp"
#include "engine/standards.hpp"
#include "engine/url_rules.hpp"
#include "platform/platform.hpp"
#include "report/report.hpp"
#include "report/terminal_summary.hpp"
#include "storage/file_io.hpp"
#include "storage/result_record.hpp"
#include "storage/storage_error.hpp"

namespace qaymora::app {

using report::Language;

namespace {

// --- Arguments -------------------------------------------------------------------------------

std::string formatChoices() {
  std::string out;
  auto formats = report::reportFormats();
  for (std::size_t i = 0; i < formats.size(); ++i) {
    if (i > 0) out += i + 1 == formats.size() ? " or " : ", ";
    out += formats[i].id;
  }
  return out;
}

std::optional<int> parsePageCap(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  if (value < kMinPages || value > kMaxPages) return std::nullopt;
  return value;
}

std::optional<int> parseTimeout(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  if (value < 1 || value > kMaxTimeoutSeconds) return std::nullopt;
  return value;
}

std::optional<double> parseScore(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  if (value < 0 || value > 100) return std::nullopt;
  return value;
}

// --- Texts -----------------------------------------------------------------------------------

struct CliTexts {
  LocalizedText auditFailed{"فشل التدقيق", "Audit failed"};
  LocalizedText invalidUrl{
      "الرابط الذي كتبته غير صالح: يُقبل http أو https مع مضيفٍ فيه نقطة، أو أحد أسماء الجهاز "
      "المحلي الثلاثة (localhost · 127.0.0.1 · [::1]).",
      "The URL you typed is not a valid one: http or https is accepted with a host containing a "
      "dot, or one of the three local machine names (localhost · 127.0.0.1 · [::1])."};
  LocalizedText saved{"حُفظت النتيجة في السجل — تُفتح لاحقاً بلا اتصال بالإنترنت",
                      "Result saved to the history — it opens later with no internet connection"};
  LocalizedText savedId{"المعرّف", "id"};
  LocalizedText notSaved{
      "تعذّر حفظ النتيجة في السجل. التقرير ما زال أمامك ويمكن تصديره؛ ما فشل حفظه هو السجل لا "
      "التدقيق.",
      "The result could not be saved to the history. The report is still in front of you and "
      "can be exported; what failed to save was the record, not the audit."};
  LocalizedText written{"كُتب التقرير في", "Report written to"};
  LocalizedText notWritten{"تعذّرت كتابة التقرير في", "The report could not be written to"};
  LocalizedText exportFailed{"تعذّر إنشاء التقرير", "The report could not be rendered"};
  LocalizedText belowThreshold{"الدرجة الكلّية {score} أدنى من الحدّ المطلوب {min} (--fail-under)",
                               "The overall score {score} is below the required {min} "
                               "(--fail-under)"};
  LocalizedText noScore{
      "لم تُقَس درجة كلّية لهذا التدقيق، فلا يمكن اجتياز الحدّ {min} (--fail-under): المجهول لا "
      "يُعدّ نجاحاً",
      "No overall score was measured in this audit, so the required {min} (--fail-under) cannot "
      "be met: an unknown score does not pass"};
  LocalizedText cancelledNote{"أُلغي الزحف بطلبك؛ النتيجة أدناه عمّا زُحف فعلاً",
                              "The crawl was cancelled at your request; the result below covers "
                              "what was actually crawled"};
  LocalizedText timedOutNote{
      "بلغ التدقيق حدّه الزمني ({seconds} ثانية، --timeout) فأُلغي الزحف؛ النتيجة أدناه عمّا زُحف "
      "فعلاً",
      "The audit reached its time limit ({seconds} s, --timeout) and the crawl was cancelled; "
      "the result below covers what was actually crawled"};
  LocalizedText cancelledEarly{
      "أُلغي التدقيق بطلبك قبل أن يجيب الموقع عن الطلب الأول: لم يُقَس شيء، فلا نتيجة تُطبع ولا "
      "تُحفظ",
      "The audit was cancelled at your request before the site answered the first request: "
      "nothing was measured, so no result is printed or saved"};
  LocalizedText timedOutEarly{
      "بلغ التدقيق حدّه الزمني ({seconds} ثانية، --timeout) قبل أن يجيب الموقع عن الطلب الأول: "
      "لم يُقَس شيء، فلا نتيجة تُطبع ولا تُحفظ",
      "The audit reached its time limit ({seconds} s, --timeout) before the site answered the "
      "first request: nothing was measured, so no result is printed or saved"};
  LocalizedText partialNote{
      "هذا تقريرٌ جزئي: ما أجابنا ليس مستند الموقع ({verdict})، فدرجته تصف تلك الاستجابة "
      "وحدها لا الموقع",
      "This report is partial: what answered was not the site's document ({verdict}), so its "
      "score describes that response alone, not the site"};
  LocalizedText partialGate{
      "لا يجتاز تقريرٌ جزئي الحدَّ {min} (--fail-under): ما أجابنا ليس مستند الموقع ({verdict})",
      "A partial report cannot meet the required {min} (--fail-under): what answered was not "
      "the site's document ({verdict})"};
  LocalizedText hint{"تلميح", "Hint"};
};

const CliTexts& texts() {
  static const CliTexts kTexts;
  return kTexts;
}

std::string replaceAll(std::string text, std::string_view key, const std::string& value) {
  for (std::size_t at = text.find(key); at != std::string::npos;
       at = text.find(key, at + value.size())) {
    text.replace(at, key.size(), value);
  }
  return text;
}

// --- Ctrl-C ----------------------------------------------------------------------------------

static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> gInterrupts{0};
std::atomic<bool> gArabicNotices{false};

constexpr char kFirstInterruptEn[] =
    "\nCancelling: the crawl stops after the batch in flight, and the result of what was crawled "
    "still follows. Press Ctrl-C again to stop at once.\n";
constexpr char kFirstInterruptAr[] =
    "\nجارٍ الإلغاء: يتوقّف الزحف بعد الدفعة الجارية، وتتبعها نتيجة ما زُحف فعلاً. اضغط Ctrl-C "
    "مرة أخرى للتوقّف فوراً.\n";
constexpr char kSecondInterruptEn[] = "\nStopped at once: no result was printed or saved.\n";
constexpr char kSecondInterruptAr[] = "\nتوقّف فوراً: لم تُطبع نتيجة ولم تُحفظ.\n";

template <std::size_t N>
void writeNotice(const char (&text)[N]) {
  // Only async-signal-safe calls here.
  ssize_t ignored = ::write(STDERR_FILENO, text, N - 1);
  (void)ignored;
}

extern "C" void onInterrupt(int) {
  const int count = gInterrupts.fetch_add(1) + 1;
  const bool arabic = gArabicNotices.load();
  if (count == 1) {
    if (arabic) {
      writeNotice(kFirstInterruptAr);
    } else {
      writeNotice(kFirstInterruptEn);
    }
    return;
  }
  if (arabic) {
    writeNotice(kSecondInterruptAr);
  } else {
    writeNotice(kSecondInterruptEn);
  }
  ::_exit(128 + SIGINT);
}

// --- Outcomes --------------------------------------------------------------------------------

struct Streams {
  std::ostream& out;
  std::ostream& err;
  std::ostream& text;  // the summary and the card: stdout unless the export has it
  report::TerminalStyle textStyle;
  Language language;
};

int printFailure(const Streams& s, const LocalizedText& message) {
  s.err << report::pick(texts().auditFailed, s.language) << ": "
        << report::terminalSafe(report::pick(message, s.language)) << "\n";
  return kAuditExitFailure;
}

int finishAudited(const AuditCliOptions& options, const std::string& requestedUrl,
                  const AuditedOutcome& audited, bool cancelled, bool timedOut, const Streams& s) {
  const CliTexts& t = texts();
  const Language lang = s.language;
  const engine::AuditResult& result = audited.result;
  int status = kAuditExitAudited;
  std::vector<std::string> notices;

  if (!options.noSave) {
    try {
      auto record = storage::saveResultToHistory(platform::current(), result, requestedUrl);
      notices.push_back(report::pick(t.saved, lang) + " (" + report::pick(t.savedId, lang) + " " +
                        record.id + ")");
    } catch (const std::exception& e) {
      notices.push_back(report::pick(t.notSaved, lang) + "\n  " + report::terminalSafe(e.what()));
      status = kAuditExitFailure;
    }
  }

  if (options.format) {
    std::optional<report::ExportedReport> exported;
    try {
      exported = report::exportReport(result, lang, *options.format);
    } catch (const std::exception& e) {
      notices.push_back(report::pick(t.exportFailed, lang) + ": " + report::terminalSafe(e.what()));
      status = kAuditExitFailure;
    }
    if (exported) {
      std::optional<std::string> notice;
      if (!deliverExport(exported->contents, options.output, s.out, lang, notice)) {
        status = kAuditExitFailure;
      }
      if (notice) notices.push_back(*notice);
    }
  }

  const bool partial = result.source.verdict != engine::Verdict::Analyzable;
  const std::string verdict(report::pick(engine::verdictTexts(result.source.verdict).label, lang));
  if (timedOut) {
    s.text << replaceAll(report::pick(t.timedOutNote, lang), "{seconds}",
                         std::to_string(options.timeoutSeconds.value_or(0)))
           << "\n\n";
  } else if (cancelled) {
    s.text << report::pick(t.cancelledNote, lang) << "\n\n";
  }
  s.text << report::renderTerminalSummary(result, audited.crawl ? &*audited.crawl : nullptr,
                                          s.textStyle);
  if (partial) {
    s.text << "\n" << replaceAll(report::pick(t.partialNote, lang), "{verdict}", verdict) << "\n";
  }
  s.text.flush();
  if (!notices.empty()) s.err << "\n";
  for (const auto& n : notices)
    s.err << n << "\n";

  if (options.failUnder) {
    const std::string min = formatPlainNumber(*options.failUnder);
    const auto& score = result.overall.score;
    // A score of something that is not the site's document never passes the gate; nor does an
    // unmeasured one: the gate is only met by a measured figure of the site.
    if (partial) {
      std::string text = replaceAll(report::pick(t.partialGate, lang), "{min}", min);
      s.err << replaceAll(text, "{verdict}", verdict) << "\n";
      if (status == kAuditExitAudited) status = kAuditExitBelowThreshold;
    } else if (!score) {
      s.err << replaceAll(report::pick(t.noScore, lang), "{min}", min) << "\n";
      if (status == kAuditExitAudited) status = kAuditExitBelowThreshold;
    } else if (*score < *options.failUnder) {
      std::string text = replaceAll(report::pick(t.belowThreshold, lang), "{min}", min);
      s.err << replaceAll(text, "{score}", std::to_string(*score)) << "\n";
      if (status == kAuditExitAudited) status = kAuditExitBelowThreshold;
    }
  }
  return status;
}

// What follows the run: the card, the summary, the export, the gate; the exit status.
int finishOutcome(const AuditCliOptions& options, const std::string& requested,
                  const AuditRunOutcome& outcome, bool cancelled, bool timedOut, const Streams& s);

}  // namespace

InterruptGuard::InterruptGuard(bool enabled, Language language) : enabled_(enabled) {
  gInterrupts.store(0);
  gArabicNotices.store(language == Language::Ar);
  if (!enabled_) return;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  enabled_ = ::sigaction(SIGINT, &action, &previous_) == 0;
}

InterruptGuard::~InterruptGuard() {
  if (enabled_) ::sigaction(SIGINT, &previous_, nullptr);
}

bool InterruptGuard::interrupted() {
  return gInterrupts.load() > 0;
}

RunCancellation cancellationFor(std::optional<int> timeoutSeconds) {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (timeoutSeconds)
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(*timeoutSeconds);
  // Read from the pipeline's threads too; remembers whether the limit is what stopped the run.
  auto deadlineHit = std::make_shared<std::atomic<bool>>(false);
  RunCancellation out;
  out.query.isCancelled = [deadline, deadlineHit] {
    if (InterruptGuard::interrupted()) return true;
    if (deadline && std::chrono::steady_clock::now() >= *deadline) deadlineHit->store(true);
    return deadlineHit->load();
  };
  // Ctrl-C wins over a limit reached at the same time: the person's choice is what they see.
  out.query.cause = [deadlineHit] {
    return !InterruptGuard::interrupted() && deadlineHit->load() ? engine::CancelCause::TimeLimit
                                                                 : engine::CancelCause::User;
  };
  out.timedOut = [deadlineHit] { return deadlineHit->load(); };
  return out;
}

std::variant<AuditCliOptions, AuditUsageError> parseAuditArguments(
    const std::vector<std::string>& args) {
  AuditCliOptions options;
  bool haveUrl = false, seenFormat = false, seenLang = false, seenOutput = false, seenPages = false,
       seenFail = false, seenInsecure = false, seenNoSave = false, seenTimeout = false,
       seenFrom = false, seenJobs = false, seenShard = false, seenOutputDir = false,
       seenSummaryFormat = false, seenSummaryOutput = false, seenRegression = false;
  auto fail = [](std::string message) { return AuditUsageError{std::move(message)}; };

  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (haveUrl) return fail("unexpected argument '" + arg + "': one URL per run");
      options.url = arg;
      haveUrl = true;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      options.help = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    auto flag = [&](bool& seen, bool& target) -> std::optional<AuditUsageError> {
      if (inlineValue) return fail(name + " takes no value");
      if (seen) return fail(name + " is given twice");
      seen = target = true;
      return std::nullopt;
    };
    // The option's value: after "=" or the next argument (which must not be another option).
    auto value = [&](bool& seen) -> std::variant<std::string, AuditUsageError> {
      if (seen) return fail(name + " is given twice");
      seen = true;
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
        return fail(name + " needs a value");
      }
      return args[++i];
    };

    if (name == "--fail-on-regression") {
      if (auto error = flag(seenRegression, options.failOnRegression)) return *error;
      continue;
    }
    if (name == "--allow-insecure" || name == "--no-save") {
      bool& seen = name == "--no-save" ? seenNoSave : seenInsecure;
      bool& target = name == "--no-save" ? options.noSave : options.allowInsecure;
      if (auto error = flag(seen, target)) return *error;
      continue;
    }
    bool* seen = name == "--format"           ? &seenFormat
                 : name == "--lang"           ? &seenLang
                 : name == "--output"         ? &seenOutput
                 : name == "--max-pages"      ? &seenPages
                 : name == "--fail-under"     ? &seenFail
                 : name == "--timeout"        ? &seenTimeout
                 : name == "--from"           ? &seenFrom
                 : name == "--jobs"           ? &seenJobs
                 : name == "--shard"          ? &seenShard
                 : name == "--output-dir"     ? &seenOutputDir
                 : name == "--summary-format" ? &seenSummaryFormat
                 : name == "--summary-output" ? &seenSummaryOutput
                                              : nullptr;
    if (!seen) return fail("unknown option '" + name + "'");
    auto got = value(*seen);
    if (auto* error = std::get_if<AuditUsageError>(&got)) return *error;
    const std::string& text = std::get<std::string>(got);

    if (name == "--format") {
      if (!report::findReportFormat(text)) {
        return fail("unknown format '" + text + "': use " + formatChoices());
      }
      options.format = text;
    } else if (name == "--lang") {
      auto language = report::parseLanguage(text);
      if (!language) return fail("unknown language '" + text + "': use ar or en");
      options.language = language;
    } else if (name == "--output") {
      if (text.empty()) return fail("--output needs a file name");
      options.output = std::filesystem::path(text);
    } else if (name == "--max-pages") {
      options.maxPages = parsePageCap(text);
      if (!options.maxPages) {
        return fail("--max-pages takes a whole number from " + std::to_string(kMinPages) + " to " +
                    std::to_string(kMaxPages) + ", not '" + text + "'");
      }
    } else if (name == "--from") {
      if (text.empty()) return fail("--from needs a file name (or - for standard input)");
      options.from = text;
    } else if (name == "--jobs") {
      int jobs = 0;
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), jobs);
      if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || jobs < 1 ||
          jobs > kMaxJobs) {
        return fail("--jobs takes a whole number from 1 to " + std::to_string(kMaxJobs) +
                    ", not '" + text + "'");
      }
      options.jobs = jobs;
    } else if (name == "--shard") {
      options.shard = parseShard(text);
      if (!options.shard) {
        return fail("--shard takes K/N, the K-th of N shares (1 <= K <= N <= " +
                    std::to_string(kMaxShards) + "), not '" + text + "'");
      }
    } else if (name == "--output-dir") {
      if (text.empty()) return fail("--output-dir needs a folder name");
      options.outputDir = std::filesystem::path(text);
    } else if (name == "--summary-format") {
      options.summaryFormat = parseSummaryFormat(text);
      if (!options.summaryFormat) {
        return fail("unknown summary format '" + text + "': use json, markdown or junit");
      }
    } else if (name == "--summary-output") {
      if (text.empty()) return fail("--summary-output needs a file name");
      options.summaryOutput = std::filesystem::path(text);
    } else if (name == "--timeout") {
      options.timeoutSeconds = parseTimeout(text);
      if (!options.timeoutSeconds) {
        return fail("--timeout takes a whole number of seconds from 1 to " +
                    std::to_string(kMaxTimeoutSeconds) + ", not '" + text + "'");
      }
    } else {
      options.failUnder = parseScore(text);
      if (!options.failUnder) {
        return fail("--fail-under takes a score from 0 to 100, not '" + text + "'");
      }
    }
  }
  if (options.help) return options;
  if (options.from) {
    if (haveUrl) return fail("--from reads the addresses from a list: give no URL with it");
    if (options.output) return fail("with --from, exports go to one file per site: --output-dir");
    if (options.format && !options.outputDir) {
      return fail("--format with --from needs --output-dir DIR (one export per site)");
    }
    if (options.outputDir && !options.format) {
      return fail("--output-dir needs --format (" + formatChoices() + ")");
    }
    if (options.summaryOutput && !options.summaryFormat) {
      return fail("--summary-output needs --summary-format (json, markdown or junit)");
    }
    return options;
  }
  for (const auto& [given, option] : {std::pair{options.jobs.has_value(), "--jobs"},
                                      {options.shard.has_value(), "--shard"},
                                      {options.outputDir.has_value(), "--output-dir"},
                                      {options.summaryFormat.has_value(), "--summary-format"},
                                      {options.summaryOutput.has_value(), "--summary-output"},
                                      {options.failOnRegression, "--fail-on-regression"}}) {
    if (given) return fail(std::string(option) + " needs --from FILE (a list of sites)");
  }
  if (!haveUrl) return fail("missing the URL to audit (or --from FILE, a list of sites)");
  if (options.output && !options.format) {
    return fail("--output needs --format (" + formatChoices() + ")");
  }
  return options;
}

bool deliverExport(const std::string& contents, const std::optional<std::filesystem::path>& output,
                   std::ostream& out, report::Language language,
                   std::optional<std::string>& notice) {
  const CliTexts& t = texts();
  if (!output || output->string() == "-") {
    // Byte for byte what --output would have written.
    out << contents << std::flush;
    return true;
  }
  std::string shown = report::terminalSafe(storage::displayPath(*output));
  if (auto error = storage::writeFileReplacing(*output, contents)) {
    notice =
        report::pick(t.notWritten, language) + " " + shown + ": " + report::terminalSafe(*error);
    return false;
  }
  notice = report::pick(t.written, language) + " " + shown;
  return true;
}

std::string auditUsage() {
  return "Usage: qaymora audit <url> [options]\n"
         "       qaymora audit --from FILE [options]\n"
         "\n"
         "Audits one site: probe, polite crawl, the nine pillars, score and grade; with --from,\n"
         "every site of a list, then a portfolio summary.\n"
         "\n"
         "Options:\n"
         "  --format FORMAT    write an export instead of only the summary: " +
         formatChoices() +
         "\n"
         "                     (to stdout, alone, unless --output is given)\n"
         "  --lang ar|en       language of the summary and the export (default: ar when\n"
         "                     LC_ALL, LC_MESSAGES or LANG starts with \"ar\", else en)\n"
         "  --output FILE      write the export to FILE (needs --format; \"-\" is stdout)\n"
         "  --max-pages N      crawl page cap, 1 to 200 (default 50)\n"
         "  --allow-insecure   accept an untrusted HTTPS certificate\n"
         "  --no-save          do not save the result to the history\n"
         "  --fail-under SCORE exit 4 when the overall score is below SCORE (0 to 100),\n"
         "                     when no overall score could be measured, or when the report\n"
         "                     is partial (what answered was not the site's document)\n"
         "  --timeout SECONDS  cancel the audit after SECONDS and print the result of what was\n"
         "                     done by then (a first request still in flight is ended too);\n"
         "                     with --from, the limit of each site\n"
         "\n"
         "Many sites:\n"
         "  --from FILE        audit every address of FILE (one a line, # comments; - is\n"
         "                     standard input); two sites on one host never run at once\n"
         "  --jobs N           sites audited at once, 1 to " +
         std::to_string(kMaxJobs) + " (default " + std::to_string(kDefaultJobs) +
         ")\n"
         "  --shard K/N        only the K-th of N stable shares of the list (by a hash of each\n"
         "                     address), so N CI jobs split one list without talking\n"
         "  --output-dir DIR   one export per site in DIR (needs --format), named after the\n"
         "                     address: the same name on every run\n"
         "  --summary-format json|markdown|junit\n"
         "                     the portfolio summary in that form on stdout (the table then\n"
         "                     goes to stderr), or in --summary-output FILE\n"
         "  --fail-on-regression exit 4 when a rule went from pass to issue since the\n"
         "                     domain's previous saved result\n"
         "\n"
         "Ctrl-C cancels the crawl and still prints the result of what was crawled, then exits\n"
         "130; a second Ctrl-C stops at once. Ctrl-C or --timeout before the site has answered\n"
         "the first request ends the run at once, with nothing to print or save.\n"
         "\n"
         "Exit status: 0 audited, 1 failure, 2 invalid URL or usage, 3 site unreachable (the\n"
         "source card is printed), 4 --fail-under not met, 124 the --timeout limit was reached,\n"
         "130 interrupted by Ctrl-C. With --from, the worst of the sites' statuses in that\n"
         "order (130 worst); Ctrl-C cancels every site and still prints the summary.\n";
}

report::Language languageFromLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (value && *value) {
      return std::string_view(value).starts_with("ar") ? Language::Ar : Language::En;
    }
  }
  return Language::En;
}

int runAuditCli(const AuditCliOptions& options, const AuditRunner& runner,
                const AuditCliEnvironment& env) {
  std::ostream& out = env.out ? *env.out : std::cout;
  std::ostream& err = env.err ? *env.err : std::cerr;
  const Language lang = options.language.value_or(env.language);
  const bool exportOnStdout =
      options.format && (!options.output || options.output->string() == "-");
  const bool textIsTerminal = exportOnStdout ? env.errIsTerminal : env.outIsTerminal;
  Streams s{out, err, exportOnStdout ? err : out,
            report::TerminalStyle{lang, textIsTerminal && env.colourAllowed}, lang};

  auto requested = engine::normalizeUrl(options.url);
  if (!requested) {
    err << report::pick(texts().auditFailed, lang) << ": " << report::pick(texts().invalidUrl, lang)
        << "\n";
    return kAuditExitUsage;
  }

  AuditRunOutcome outcome;
  bool cancelled = false, timedOut = false;
  {
    ProgressWriter progress(err, env.errIsTerminal, lang, env.errColumns, env.progressTiming);
    InterruptGuard interrupts(env.catchInterrupts, lang);
    const RunCancellation cancellation = cancellationFor(options.timeoutSeconds);
    const CancelQuery& isCancelled = cancellation.query;
    ProgressSink onProgress = [&](const AuditProgress& p) {
      progress.update(p, InterruptGuard::interrupted());
    };
    progress.begin(*requested);
    {
      // A log gets a line every few seconds even while a long batch gives no event.
      std::optional<ProgressHeartbeat> heartbeat;
      if (!env.errIsTerminal) heartbeat.emplace(progress);
      try {
        outcome =
            runner(*requested, options.allowInsecure, options.maxPages, onProgress, isCancelled);
      } catch (const std::exception& e) {
        outcome = FailedOutcome{{e.what(), e.what()}};
      }
    }
    cancelled = InterruptGuard::interrupted();
    timedOut = !cancelled && cancellation.timedOut();
    progress.finish();
  }
  // Everything is printed as usual; an interrupted run then ends with the shell's status for
  // an interrupt, so a script never takes it for a complete one.
  const int status = finishOutcome(options, *requested, outcome, cancelled, timedOut, s);
  if (cancelled) return kAuditExitInterrupted;
  return timedOut ? kAuditExitTimedOut : status;
}

namespace {

int finishOutcome(const AuditCliOptions& options, const std::string& requested,
                  const AuditRunOutcome& outcome, bool cancelled, bool timedOut, const Streams& s) {
  const Language lang = s.language;

  if (auto* invalid = std::get_if<InvalidUrlOutcome>(&outcome)) {
    const LocalizedText& message = invalid->message ? *invalid->message : texts().invalidUrl;
    s.err << report::pick(texts().auditFailed, lang) << ": "
          << report::terminalSafe(report::pick(message, lang)) << "\n";
    return kAuditExitUsage;
  }
  if (auto* failed = std::get_if<FailedOutcome>(&outcome)) return printFailure(s, failed->message);
  if (std::holds_alternative<CancelledOutcome>(outcome)) {
    // The exit status (130 or 124) is set by the caller from what stopped the run.
    if (timedOut) {
      s.err << replaceAll(report::pick(texts().timedOutEarly, lang), "{seconds}",
                          std::to_string(options.timeoutSeconds.value_or(0)))
            << "\n";
    } else {
      s.err << report::pick(texts().cancelledEarly, lang) << "\n";
    }
    return kAuditExitInterrupted;
  }
  if (auto* unreachable = std::get_if<UnreachableOutcome>(&outcome)) {
    static const std::vector<records::ProbeError> kNone;
    s.text << report::renderUnreachableCard(
        unreachable->source, unreachable->probe ? unreachable->probe->errors : kNone, s.textStyle);
    // The runner sees the normalised URL; whether a scheme was typed is known here.
    std::optional<engine::SourceHint> hint = unreachable->hint;
    if (!hint && unreachable->probe) hint = engine::plainHttpHint(options.url, *unreachable->probe);
    if (hint) {
      s.text << "\n"
             << report::pick(texts().hint, lang) << ": "
             << report::terminalSafe(report::pick(hint->text, lang)) << "\n";
    }
    s.text.flush();
    return kAuditExitUnreachable;
  }
  return finishAudited(options, requested, std::get<AuditedOutcome>(outcome), cancelled, timedOut,
                       s);
}

}  // namespace

int auditMain(const std::vector<std::string>& args) {
  auto parsed = parseAuditArguments(args);
  if (auto* error = std::get_if<AuditUsageError>(&parsed)) {
    std::cerr << "qaymora audit: " << error->message
              << "\nTry 'qaymora audit --help' for the options.\n";
    return kAuditExitUsage;
  }
  const AuditCliOptions& options = std::get<AuditCliOptions>(parsed);
  if (options.help) {
    std::cout << auditUsage();
    return kAuditExitAudited;
  }
  // The standards data is part of the program: a defect in it stops the engine before a run.
  try {
    engine::loadStandards();
  } catch (const std::exception& e) {
    std::cerr << "qaymora: " << e.what() << "\n";
    return kAuditExitFailure;
  }
  AuditCliEnvironment env;
  env.language =
      languageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  env.outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  env.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
  const char* noColour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  env.colourAllowed = !(noColour && *noColour) && !(term && std::string_view(term) == "dumb");
  struct winsize size {};
  if (env.errIsTerminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) {
    env.errColumns = size.ws_col;
  }
  if (options.from) return runPortfolioCli(options, defaultAuditRunner(), env);
  return runAuditCli(options, defaultAuditRunner(), env);
}

}  // namespace qaymora::app
