/*
 * Implements three command-line entry points: a concurrent audit of every site in a list file, the
 * `portfolio` summary over saved history, and `import --merge` of bundle files. The list audit
 * reads and parses the list and keeps only this shard's share. Worker threads then take sites in
 * list order, and no two sites with the same host key ever run at once. Each site's progress goes
 * through its own ProgressBoard slot, and finishSite turns the runner's outcome into a
 * PortfolioRow: it compares with the previous saved result, saves the new one and exports a
 * report. The list audit and portfolioMain finish alike: an exit status from the rows, a table,
 * and an optional summary export whose presence on stdout moves the table to stderr.
 */
#include "app/portfolio_cli.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <streambuf>
#include <thread>

#include "common/time.hpp"
#include "engine/model.hpp"
#include "engine/standards.hpp"
#include "engine/verdicts.hpp"
#include "platform/platform.hpp"
#include "report/report.hpp"
#include "report/terminal_summary.hpp"
#include "storage/bundle_merge.hpp"
#include "storage/data_location.hpp"
#include "storage/database.hpp"
#include "storage/file_io.hpp"
#include "storage/portfolio_history.hpp"
#include "storage/result_record.hpp"
#include "storage/storage_error.hpp"

namespace qaymora::app {

using report::Language;
namespace fs = std::filesystem;

namespace {

// Upper bound on a site list's size, 16 << 20 = 16777216 bytes; readList stops reading once it
// holds more than this and refuses the list.
constexpr std::size_t kMaxListBytes = 16u << 20;

using report::pick;

// Fills the same placeholder values into both the Arabic and English sides, so the message can
// still be picked in either language later.
LocalizedText filled(const LocalizedText& text,
                     const std::vector<std::pair<std::string_view, std::string>>& values) {
  return {fillText(text.ar, values), fillText(text.en, values)};
}

// --- Progress: one live line per running site -------------------------------------------------

// Each running site's progress writer draws into a slot of its own. On a terminal the slots are
// a block of lines redrawn together, with finished sites' lines printed above it; in a log each
// line a writer completes is printed with the site's prefix.
class ProgressBoard {
 public:
  // A streambuf that collects what a ProgressWriter writes into pending_ and hands it to the board
  // on each flush; live_ keeps the text the terminal block currently shows for this slot.
  class Slot final : public std::streambuf {
   public:
    Slot(ProgressBoard& board, std::string prefix)
        : board_(board), prefix_(std::move(prefix)), stream_(this) {}
    std::ostream& stream() { return stream_; }

   protected:
    // Single characters arrive here because the buffer has no put area; EOF is not stored, and
    // not_eof reports success either way.
    int_type overflow(int_type c) override {
      if (!traits_type::eq_int_type(c, traits_type::eof())) {
        pending_.push_back(traits_type::to_char_type(c));
      }
      return traits_type::not_eof(c);
    }
    // Bulk writes are appended whole; nothing is shown until the stream is flushed.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      pending_.append(s, static_cast<std::size_t>(n));
      return n;
    }
    // Reached on any flush of stream_; the board decides what to show from the pending text, and
    // the flush always reports success.
    int sync() override {
      board_.flushed(*this);
      return 0;
    }

   private:
    friend class ProgressBoard;
    ProgressBoard& board_;
    std::string prefix_;
    std::string pending_;
    std::string live_;
    // Declared last so the string members it writes into are constructed before it.
    std::ostream stream_;
  };

  ProgressBoard(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}

  // Registers the slot in draw order before returning it. The board keeps only a raw pointer and
  // redraw dereferences every registered one, so close must be called before the slot is
  // destroyed.
  std::unique_ptr<Slot> open(std::string prefix) {
    auto slot = std::make_unique<Slot>(*this, std::move(prefix));
    std::lock_guard lock(mutex_);
    slots_.push_back(slot.get());
    return slot;
  }
  // On a terminal the slot's line disappears at the redraw; in a log there is no block to update.
  void close(Slot& slot) {
    std::lock_guard lock(mutex_);
    slots_.erase(std::remove(slots_.begin(), slots_.end(), &slot), slots_.end());
    if (terminal_) redraw();
  }
  // A line above the live block (a site that finished, a notice).
  void note(const std::string& text) {
    // Erasing first returns the cursor to the block's top, so the note takes the block's place and
    // the live lines are drawn again beneath it.
    std::lock_guard lock(mutex_);
    if (terminal_) erase();
    err_ << text << "\n";
    if (terminal_) redraw();
    err_.flush();
  }
  // Clears the live block at the end so later output starts where the block began; nothing is
  // redrawn.
  void finish() {
    std::lock_guard lock(mutex_);
    if (terminal_) erase();
    err_.flush();
  }

 private:
  // Runs under the board's mutex, so writers on different threads never interleave their output.
  // On a terminal, pending text with no redraw sequence is dropped and the old live line stays;
  // pending "\r\x1b[Ka\r\x1b[Kb" leaves live_ = "b". In a log, each complete line is printed with
  // the prefix, and a trailing partial line waits in pending_ for the next flush.
  void flushed(Slot& slot) {
    std::lock_guard lock(mutex_);
    if (terminal_) {
      // The writer redraws its line from "\r\x1b[K"; what follows the last one is its line now.
      static constexpr std::string_view kRedraw = "\r\x1b[K";
      if (auto at = slot.pending_.rfind(kRedraw); at != std::string::npos) {
        slot.live_ = slot.pending_.substr(at + kRedraw.size());
      }
      slot.pending_.clear();
      redraw();
      return;
    }
    for (auto at = slot.pending_.find('\n'); at != std::string::npos;
         at = slot.pending_.find('\n')) {
      err_ << slot.prefix_ << slot.pending_.substr(0, at) << "\n";
      slot.pending_.erase(0, at + 1);
    }
    err_.flush();
  }
  // The block is drawn without a trailing newline, so the cursor sits on its last line. It moves
  // up drawn_ - 1 lines to the first one (3 drawn lines take two \x1b[1A), then \x1b[J clears to
  // the end of the screen.
  void erase() {
    if (drawn_ == 0) return;
    err_ << "\r";
    for (std::size_t i = 1; i < drawn_; ++i)
      err_ << "\x1b[1A";
    err_ << "\x1b[J";
    drawn_ = 0;
  }
  // Slots with no live text yet take no line; drawn_ counts only the lines actually drawn so erase
  // removes exactly those. Callers hold the mutex.
  void redraw() {
    erase();
    bool first = true;
    for (Slot* slot : slots_) {
      if (slot->live_.empty()) continue;
      if (!first) err_ << "\n";
      err_ << slot->prefix_ << slot->live_;
      first = false;
      ++drawn_;
    }
    err_.flush();
  }

  std::ostream& err_;
  bool terminal_;
  std::mutex mutex_;
  std::vector<Slot*> slots_;
  // Number of lines the live block occupies on screen; 0 means there is nothing to erase.
  std::size_t drawn_ = 0;
};

// --- One site ---------------------------------------------------------------------------------

struct PortfolioRun {
  // Shared by every worker thread through runSite; board is the one member written through, and it
  // does its own locking.
  const AuditCliOptions& options;
  const AuditRunner& runner;
  const AuditCliEnvironment& env;
  Language lang;
  ProgressBoard& board;
  // Number of sites in this shard's list, invalid lines included; it is the denominator shown in
  // each site's prefix.
  std::size_t total = 0;
};

// Id and parsed content of a domain's newest stored result, the comparison point for this run's
// row.
struct Previous {
  std::string id;
  engine::AuditResult result;
};

// The domain's newest saved result, read before this run's is saved; none when there is no
// history yet or it cannot be read (the row then simply has no change to show).
std::optional<Previous> previousResult(const std::string& domain) {
  // Any exception from storage or parsing counts as no history. The file check lets a first run
  // return before opening any database.
  try {
    const storage::DataLocation location = storage::resolveDataLocation(*platform::current().paths);
    std::error_code ec;
    if (!fs::exists(location.dbPath, ec)) return std::nullopt;
    storage::Database db = storage::openDatabase(location);
    auto found = storage::domainResults(db, domain);
    if (!found) return std::nullopt;
    auto checked =
        engine::validateStoredResult(found->latest.resultJson, found->latest.schemaVersion);
    // A stored result that fails its schema check is ignored rather than compared against.
    if (!checked.result) return std::nullopt;
    return Previous{found->latest.id, engine::auditResultFromJson(*checked.result)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Prefers the host key over the raw list text. Names over 32 characters are cut to 31 plus an
// ellipsis, so a 40-character host shows its first 31 characters and "…"; the result goes through
// terminalSafe before it enters the prefix.
std::string shortHost(const ListedSite& site) {
  std::string host = site.hostKey.empty() ? site.text : site.hostKey;
  if (host.size() > 32) host = host.substr(0, 31) + "…";
  return report::terminalSafe(host);
}

// Each non-audited variant gets a fixed outcome, message and exit status. An audited result is
// compared with the previous saved result, saved unless noSave is set, and exported when both a
// format and an output directory are given. Every path passes through the gates; an interrupt or
// timeout after a completed audit only worsens the exit status.
PortfolioRow finishSite(const PortfolioRun& run, const ListedSite& site,
                        const AuditRunOutcome& outcome, bool cancelled, bool timedOut) {
  const PortfolioTexts& t = portfolioTexts();
  const AuditCliOptions& o = run.options;
  PortfolioRow row;
  // Only queued sites reach here, and those always have an address.
  row.address = *site.address;
  if (auto* invalid = std::get_if<InvalidUrlOutcome>(&outcome)) {
    row.outcome = SiteOutcome::InvalidUrl;
    // The runner's own message wins; otherwise the list line number and its text are reported.
    row.message =
        invalid->message
            ? *invalid->message
            : filled(t.invalidLine, {{"line", std::to_string(site.line)}, {"text", site.text}});
    row.exitStatus = kAuditExitUsage;
  } else if (auto* failed = std::get_if<FailedOutcome>(&outcome)) {
    row.outcome = SiteOutcome::Failed;
    row.message = failed->message;
    row.exitStatus = kAuditExitFailure;
  } else if (std::holds_alternative<CancelledOutcome>(outcome)) {
    row.outcome = SiteOutcome::Cancelled;
    row.cancelled = true;
    row.message = timedOut ? t.timedOutBeforeAnswer : t.cancelledBeforeAnswer;
    // timedOut already excludes an interrupt in runSite, so a timeout gives its own status and any
    // Ctrl-C gives the interrupted status.
    row.exitStatus = timedOut && !cancelled ? kAuditExitTimedOut : kAuditExitInterrupted;
  } else if (auto* unreachable = std::get_if<UnreachableOutcome>(&outcome)) {
    row.outcome = SiteOutcome::Unreachable;
    const auto& label = engine::verdictTexts(unreachable->source.verdict).label;
    row.message =
        LocalizedText{fillText(t.unreachableWhy.ar, {{"verdict", std::string(label.ar)}}),
                      fillText(t.unreachableWhy.en, {{"verdict", std::string(label.en)}})};
    row.exitStatus = kAuditExitUnreachable;
  } else {
    const engine::AuditResult& result = std::get<AuditedOutcome>(outcome).result;
    // Looked up before the save below, so the comparison is with the prior run and not with this
    // one.
    std::optional<Previous> previous = previousResult(result.domain);
    row = rowFromResult(*site.address, result, previous ? &previous->result : nullptr,
                        previous ? std::optional<std::string>(previous->id) : std::nullopt);
    if (!o.noSave) {
      try {
        row.resultId = storage::saveResultToHistory(platform::current(), result, *site.address).id;
      } catch (const std::exception& e) {
        // A failed save keeps the row's score but marks it as a failure carrying the error text.
        row.message = filled(t.notSaved, {{"error", e.what()}});
        row.exitStatus = kAuditExitFailure;
      }
    }
    if (o.format && o.outputDir) {
      // The result is dereferenced without a check, so o.format must name a known report format.
      const report::ReportFormat* format = report::findReportFormat(*o.format);
      // File name is the site's stem, then "-" and the format's tag when it has one, then its
      // extension; stem "shop" with no tag and extension "html" gives "shop.html".
      std::string name = site.stem;
      if (!format->nameTag.empty()) name += "-" + std::string(format->nameTag);
      name += "." + std::string(format->extension);
      std::optional<std::string> notice;
      try {
        auto exported = report::exportReport(result, run.lang, *o.format);
        // Fills deliverExport's stdout-stream argument; the target here is a file, and whatever
        // goes to this stream is never shown.
        std::ostringstream unused;
        if (!deliverExport(exported.contents, *o.outputDir / name, unused, run.lang, notice)) {
          row.exitStatus = kAuditExitFailure;
          // deliverExport's notice is a single string, so both language sides carry the same text.
          row.message = LocalizedText{notice.value_or(""), notice.value_or("")};
        }
      } catch (const std::exception& e) {
        row.exitStatus = kAuditExitFailure;
        row.message = LocalizedText{e.what(), e.what()};
      }
    }
    // Gates run after saving and exporting, so they see the row as those steps left it.
    applyGates(row, o.failUnder, o.failOnRegression);
    if (cancelled) {
      row.exitStatus = worseExitStatus(row.exitStatus, kAuditExitInterrupted);
    } else if (timedOut) {
      row.exitStatus = worseExitStatus(row.exitStatus, kAuditExitTimedOut);
    }
    return row;
  }
  // Non-audited outcomes go through the same gates before the row is returned.
  applyGates(row, o.failUnder, o.failOnRegression);
  return row;
}

// Audits one site on a worker thread: opens a board slot, runs the runner with progress and
// cancellation, closes the slot, builds the row, and notes a one-line result above the live block.
// number is the site's 1-based position in the list.
PortfolioRow runSite(const PortfolioRun& run, const ListedSite& site, std::size_t number) {
  const std::string prefix =
      "[" + std::to_string(number) + "/" + std::to_string(run.total) + " " + shortHost(site) + "] ";
  auto slot = run.board.open(prefix);
  // Width left for progress text after the prefix. With 100 columns and a 30-column prefix it is
  // 70; at or below prefix + 20 columns it is 20; an unknown width of 0 stays 0.
  const std::size_t columns = run.env.errColumns > report::terminalWidth(prefix) + 20
                                  ? run.env.errColumns - report::terminalWidth(prefix)
                                  : (run.env.errColumns > 0 ? 20 : 0);
  AuditRunOutcome outcome;
  bool cancelled = false, timedOut = false;
  {
    // The writer lives in this inner scope, so it is finished and destroyed before the slot is
    // closed.
    ProgressWriter progress(slot->stream(), run.env.errIsTerminal, run.lang, columns,
                            run.env.progressTiming);
    const RunCancellation cancellation = cancellationFor(run.options.timeoutSeconds);
    const CancelQuery& isCancelled = cancellation.query;
    // Each progress update also carries the current interrupt flag.
    ProgressSink onProgress = [&](const AuditProgress& p) {
      progress.update(p, InterruptGuard::interrupted());
    };
    progress.begin(*site.address);
    {
      // Only off a terminal, a heartbeat tied to the writer exists for the length of the runner
      // call and ends with this block.
      std::optional<ProgressHeartbeat> heartbeat;
      if (!run.env.errIsTerminal) heartbeat.emplace(progress);
      try {
        outcome = run.runner(*site.address, run.options.allowInsecure, run.options.maxPages,
                             onProgress, isCancelled);
      } catch (const std::exception& e) {
        // A throwing runner becomes a failed outcome, so one site cannot end the whole run.
        outcome = FailedOutcome{{e.what(), e.what()}};
      }
    }
    // Read after the runner returns, so a Ctrl-C during the audit marks the row even when an
    // outcome came back.
    cancelled = InterruptGuard::interrupted();
    timedOut = !cancelled && cancellation.timedOut();
    progress.finish();
  }
  // Closed before the result line is noted, so the site's live line is gone when its summary
  // appears.
  run.board.close(*slot);
  PortfolioRow row = finishSite(run, site, outcome, cancelled, timedOut);
  // For example "[3/10 example.org] " plus the outcome name, then " · 87", " (B)" and " — message"
  // in the run's language, each only when present.
  std::string line = prefix + toString(row.outcome).data();
  if (row.score) line += " · " + std::to_string(*row.score);
  if (row.grade) line += " (" + report::terminalSafe(*row.grade) + ")";
  if (row.message) line += " — " + report::terminalSafe(pick(*row.message, run.lang));
  run.board.note(line);
  return row;
}

// Reads the whole list from a file, or for "-" from input or std::cin, and returns the text or a
// localized error. It reads 64 KiB blocks and stops once the limit is passed, so a huge input is
// refused after at most one block past the limit.
std::variant<std::string, LocalizedText> readList(const std::string& from, std::istream* input) {
  const PortfolioTexts& t = portfolioTexts();
  const std::string shown = from == "-" ? "(stdin)" : storage::displayPath(from);
  auto unreadable = [&](const std::string& error) {
    return filled(t.listUnreadable, {{"file", report::terminalSafe(shown)}, {"error", error}});
  };
  std::ifstream file;
  std::istream* in = input;
  if (from != "-") {
    file.open(from, std::ios::binary);
    // errno from the failed open supplies the reason text.
    if (!file) return unreadable(std::generic_category().message(errno));
    in = &file;
  } else if (!in) {
    in = &std::cin;
  }
  std::string text;
  char block[1 << 16];
  // The <= lets a list of exactly kMaxListBytes read once more, find the end and be accepted; one
  // extra byte makes the text exceed the limit. A short final block still has gcount > 0, so it is
  // appended.
  while (text.size() <= kMaxListBytes &&
         in->read(block, static_cast<std::streamsize>(sizeof block)).gcount() > 0) {
    text.append(block, static_cast<std::size_t>(in->gcount()));
  }
  // bad() separates a real read error from the eof and fail flags that every finished read sets.
  if (in->bad()) return unreadable("read error");
  if (text.size() > kMaxListBytes) {
    return unreadable("longer than " + std::to_string(kMaxListBytes) + " bytes");
  }
  return text;
}

}  // namespace

// Every usage or setup error (unreadable, malformed or empty list, output directory) is reported
// before any audit starts. Invalid lines then become rows at once, valid sites are audited by
// worker threads, and sites never started become NotRun rows. The table and summary are built from
// all rows in list order.
int runPortfolioCli(const AuditCliOptions& options, const AuditRunner& runner,
                    const AuditCliEnvironment& env, std::istream* listInput) {
  std::ostream& out = env.out ? *env.out : std::cout;
  std::ostream& err = env.err ? *env.err : std::cerr;
  const Language lang = options.language.value_or(env.language);
  const PortfolioTexts& t = portfolioTexts();
  const std::string shown = *options.from == "-" ? "(stdin)" : storage::displayPath(*options.from);

  auto text = readList(*options.from, listInput);
  if (auto* error = std::get_if<LocalizedText>(&text)) {
    err << "qaymora audit: " << pick(*error, lang) << "\n";
    return kAuditExitUsage;
  }
  auto parsed = parseSiteList(std::get<std::string>(text));
  if (auto* error = std::get_if<std::string>(&parsed)) {
    err << "qaymora audit: " << report::terminalSafe(*error) << "\n";
    return kAuditExitUsage;
  }
  SiteList& list = std::get<SiteList>(parsed);
  // Only an empty list is refused; a shard left with no sites runs no audits and prints an empty
  // table.
  if (list.sites.empty()) {
    err << "qaymora audit: " << fillText(pick(t.listEmpty, lang), {{"file", shown}}) << "\n";
    return kAuditExitUsage;
  }
  for (std::size_t line : list.repeatedLines) {
    err << fillText(pick(t.repeatedLine, lang), {{"line", std::to_string(line)}}) << "\n";
  }
  std::vector<ListedSite> sites;
  for (auto& site : list.sites) {
    // shard->index is 1-based while shardOf's result is compared 0-based; lines without an address
    // are sharded by their raw text, so they are split between shards too.
    if (options.shard && shardOf(site.address ? *site.address : site.text, options.shard->count) !=
                             options.shard->index - 1) {
      continue;
    }
    sites.push_back(std::move(site));
  }
  if (options.shard) {
    err << fillText(pick(t.shardShare, lang),
                    {{"shard", std::to_string(options.shard->index) + "/" +
                                   std::to_string(options.shard->count)},
                     {"count", std::to_string(sites.size())},
                     {"total", std::to_string(list.sites.size())}})
        << "\n";
  }
  // Created up front so a directory problem stops the run before any audit, instead of failing
  // each export.
  if (options.outputDir) {
    std::error_code ec;
    fs::create_directories(*options.outputDir, ec);
    if (ec) {
      err << "qaymora audit: "
          << fillText(pick(t.outputDirFailed, lang),
                      {{"dir", report::terminalSafe(storage::displayPath(*options.outputDir))},
                       {"error", ec.message()}})
          << "\n";
      return kAuditExitFailure;
    }
  }

  // rows and done are indexed by position in sites, so the final table keeps list order whatever
  // order the sites finish in.
  std::vector<PortfolioRow> rows(sites.size());
  std::vector<bool> done(sites.size(), false);
  std::vector<std::size_t> queue;  // the sites to audit, in list order
  for (std::size_t i = 0; i < sites.size(); ++i) {
    // Lines without a parsed address are not audited; they get an InvalidUrl row now and count as
    // done, so the NotRun pass skips them.
    if (sites[i].address) {
      queue.push_back(i);
      continue;
    }
    PortfolioRow& row = rows[i];
    row.address = sites[i].text;
    row.outcome = SiteOutcome::InvalidUrl;
    row.message =
        filled(t.invalidLine, {{"line", std::to_string(sites[i].line)}, {"text", sites[i].text}});
    row.exitStatus = kAuditExitUsage;
    applyGates(row, options.failUnder, options.failOnRegression);
    done[i] = true;
    err << report::terminalSafe(pick(*row.message, lang)) << "\n";
  }

  {
    // Held for the whole concurrent phase, so an interrupt during any site is seen by every
    // worker.
    InterruptGuard interrupts(env.catchInterrupts, lang);
    ProgressBoard board(err, env.errIsTerminal);
    PortfolioRun run{options, runner, env, lang, board, sites.size()};
    // Guards busyHosts, started, taken, rows and done; a worker releases it only while its site
    // runs.
    std::mutex mutex;
    std::condition_variable wake;
    // Host keys of sites being audited; a site whose host key is here waits, so one host never has
    // two audits at once.
    std::set<std::string> busyHosts;
    std::size_t started = 0;
    std::vector<bool> taken(sites.size(), false);

    // The next site whose host is free, in list order; none when every site has started.
    auto next = [&]() -> std::optional<std::size_t> {
      // Scans the queue from the front under the lock. With queue a.com, a.com/x, b.com and a.com
      // busy, it returns b.com's index.
      for (std::size_t i : queue) {
        if (!taken[i] && !busyHosts.count(sites[i].hostKey)) return i;
      }
      return std::nullopt;
    };
    // Each thread loops: wait for a site whose host is free, claim it, run it unlocked, then
    // record its row and free the host. A thread returns once Ctrl-C is seen or every site has
    // started, even while others still run.
    auto worker = [&] {
      std::unique_lock lock(mutex);
      while (true) {
        std::optional<std::size_t> chosen;
        // Wakes when a site finishes, and now and then to notice Ctrl-C.
        while (!InterruptGuard::interrupted() && started < queue.size() && !(chosen = next())) {
          // The 200 ms timeout lets a waiting thread notice Ctrl-C, because nothing notifies the
          // condition variable on an interrupt.
          wake.wait_for(lock, std::chrono::milliseconds(200));
        }
        // The wait loop can end without a chosen site; this tells those cases apart from a real
        // claim.
        if (InterruptGuard::interrupted() || started >= queue.size() || !chosen) return;
        taken[*chosen] = true;
        ++started;
        busyHosts.insert(sites[*chosen].hostKey);
        // The audit runs unlocked so other workers can claim sites meanwhile.
        lock.unlock();
        PortfolioRow row = runSite(run, sites[*chosen], *chosen + 1);
        lock.lock();
        rows[*chosen] = std::move(row);
        done[*chosen] = true;
        busyHosts.erase(sites[*chosen].hostKey);
        // Wakes all waiters, since the freed host may unblock a site that only one of them will
        // take.
        wake.notify_all();
      }
    };
    // The --jobs value or the default, capped at the number of sites to audit but at least 1.
    // --jobs 8 with 3 sites gives 3 threads; with no sites, one thread starts and returns at once.
    const std::size_t jobs =
        std::min<std::size_t>(static_cast<std::size_t>(options.jobs.value_or(kDefaultJobs)),
                              std::max<std::size_t>(queue.size(), 1));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < jobs; ++i)
      threads.emplace_back(worker);
    for (auto& thread : threads)
      thread.join();
    // Runs after every thread has joined, so no slot is still drawing when the block is cleared.
    board.finish();
  }

  // Sites Ctrl-C kept from starting.
  for (std::size_t i = 0; i < sites.size(); ++i) {
    // Invalid lines were marked done earlier, so any site left here has an address.
    if (done[i]) continue;
    PortfolioRow& row = rows[i];
    row.address = *sites[i].address;
    row.outcome = SiteOutcome::NotRun;
    row.cancelled = true;
    row.message = t.cancelledBeforeStart;
    row.exitStatus = kAuditExitInterrupted;
  }

  SummaryOptions summary;
  summary.language = lang;
  summary.failUnder = options.failUnder;
  summary.failOnRegression = options.failOnRegression;
  // Timestamp from the platform clock, recording when the summary was made.
  summary.generatedAt = canonicalUtc(platform::current().clock->nowUnixMillis());

  // Taken from the rows before the summary export, which can only make it worse.
  int status = portfolioExitStatus(rows);
  // When the summary goes to stdout, by default or as "-", the human table moves to stderr so
  // stdout holds only the summary.
  const bool summaryOnStdout =
      options.summaryFormat && (!options.summaryOutput || options.summaryOutput->string() == "-");
  std::ostream& table = summaryOnStdout ? err : out;
  table << "\n" << renderPortfolioTable(rows, summary) << std::flush;
  if (options.summaryFormat) {
    std::optional<std::string> notice;
    if (!deliverExport(renderPortfolio(rows, *options.summaryFormat, summary),
                       options.summaryOutput, out, lang, notice)) {
      status = worseExitStatus(status, kAuditExitFailure);
    }
    if (notice) err << *notice << "\n";
  }
  return status;
}

// --- qaymora portfolio ------------------------------------------------------------------------

namespace {

std::string portfolioUsage() {
  return "Usage: qaymora portfolio [--since DATE] [options]\n"
         "\n"
         "The portfolio summary over the saved history: for every domain, its newest result\n"
         "and the change since the one before (score, regressions: rules that went from pass\n"
         "to issue).\n"
         "\n"
         "Options:\n"
         "  --since DATE       only domains whose newest result was saved on or after DATE\n"
         "                     (YYYY-MM-DD, UTC, or an RFC 3339 time)\n"
         "  --summary-format json|markdown|junit\n"
         "                     the summary in that form on stdout (the table then goes to\n"
         "                     stderr), or in --summary-output FILE\n"
         "  --summary-output FILE\n"
         "  --fail-under SCORE exit 4 when a site's score is below SCORE, unmeasured or partial\n"
         "  --fail-on-regression exit 4 when a site has a regression\n"
         "  --lang ar|en       language of the summary\n"
         "\n"
         "Exit status: 0 done, 1 failure, 2 usage, 4 a site misses --fail-under or regressed\n"
         "under --fail-on-regression.\n";
}

// Accepts a full RFC 3339 time, or a 10-character YYYY-MM-DD date tried as YYYY-MM-DDT00:00:00Z,
// midnight UTC; anything else fails.
std::optional<std::int64_t> parseSince(const std::string& text) {
  if (auto time = parseRfc3339(text)) return time->unixSeconds;
  if (text.size() == 10) {
    if (auto time = parseRfc3339(text + "T00:00:00Z")) return time->unixSeconds;
  }
  return std::nullopt;
}

// The same schema check and parse as previousResult, for one record; any failure gives nullopt and
// the caller skips it.
std::optional<engine::AuditResult> storedResult(const storage::AuditRecord& record) {
  try {
    auto checked = engine::validateStoredResult(record.resultJson, record.schemaVersion);
    if (!checked.result) return std::nullopt;
    return engine::auditResultFromJson(*checked.result);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Parses options strictly, each allowed once, then builds one row per domain from the saved
// history, its newest result against the one before. It prints the table and optional summary the
// same way the list audit does.
int portfolioMain(const std::vector<std::string>& args, const PortfolioCliEnvironment& env) {
  std::ostream& out = env.out ? *env.out : std::cout;
  std::ostream& err = env.err ? *env.err : std::cerr;
  const PortfolioTexts& t = portfolioTexts();
  std::optional<std::int64_t> since;
  std::optional<SummaryFormat> format;
  std::optional<fs::path> summaryOutput;
  std::optional<double> failUnder;
  bool failOnRegression = false;
  std::optional<Language> language;
  std::set<std::string> seen;
  auto usage = [&](const std::string& message) {
    err << "qaymora portfolio: " << message
        << "\nTry 'qaymora portfolio --help' for the options.\n";
    return kAuditExitUsage;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      out << portfolioUsage();
      return 0;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Only arguments starting with "--" are split at '=': "--since=x" gives name "--since" and
    // value "x", so "--since x" and "--since=x" count as the same option for the duplicate check.
    if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    // The duplicate check comes before validation, so any argument given twice, known or not, is
    // reported as given twice.
    if (!seen.insert(name).second) return usage(name + " is given twice");
    if (name == "--fail-on-regression") {
      if (inlineValue) return usage(name + " takes no value");
      failOnRegression = true;
      continue;
    }
    if (name != "--since" && name != "--summary-format" && name != "--summary-output" &&
        name != "--fail-under" && name != "--lang") {
      return usage(arg.rfind("-", 0) == 0 ? "unknown option '" + name + "'"
                                          : "unexpected argument '" + arg + "'");
    }
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
      value = args[++i];
    } else {
      return usage(name + " needs a value");
    }
    if (name == "--since") {
      since = parseSince(value);
      // Usage messages are in English, so the English side of the localized text is used.
      if (!since) return usage(fillText(t.sinceInvalid.en, {{"text", value}}));
    } else if (name == "--summary-format") {
      format = parseSummaryFormat(value);
      if (!format)
        return usage("unknown summary format '" + value + "': use json, markdown or junit");
    } else if (name == "--summary-output") {
      if (value.empty()) return usage("--summary-output needs a file name");
      summaryOutput = fs::path(value);
    } else if (name == "--fail-under") {
      char* end = nullptr;
      // end must reach the string's end, so trailing text such as "80x" is refused; the range test
      // is negated so NaN fails it too.
      double score = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || !(score >= 0 && score <= 100)) {
        return usage("--fail-under takes a score from 0 to 100, not '" + value + "'");
      }
      failUnder = score;
    } else {
      language = report::parseLanguage(value);
      if (!language) return usage("unknown language '" + value + "': use ar or en");
    }
  }
  // Checked after the loop, because options can come in any order.
  if (summaryOutput && !format) {
    return usage("--summary-output needs --summary-format (json, markdown or junit)");
  }
  const Language lang = language.value_or(env.language);

  std::vector<PortfolioRow> rows;
  try {
    const storage::DataLocation location = storage::resolveDataLocation(*platform::current().paths);
    std::error_code ec;
    // No database file means no history yet: the summary is printed from no rows instead of
    // failing.
    if (fs::exists(location.dbPath, ec)) {
      storage::Database db = storage::openDatabase(location);
      for (const auto& found : storage::portfolioResults(db, since)) {
        auto latest = storedResult(found.latest);
        // A newest result that fails its check drops that domain from the summary; an unreadable
        // previous result only removes the comparison.
        if (!latest) continue;
        std::optional<engine::AuditResult> previous;
        if (found.previous) previous = storedResult(*found.previous);
        PortfolioRow row =
            rowFromResult(found.latest.requestedUrl, *latest, previous ? &*previous : nullptr,
                          previous ? std::optional<std::string>(found.previous->id) : std::nullopt);
        // The row links to the newest record's id.
        row.resultId = found.latest.id;
        applyGates(row, failUnder, failOnRegression);
        rows.push_back(std::move(row));
      }
    }
  } catch (const std::exception& e) {
    err << "qaymora portfolio: "
        << fillText(pick(t.historyUnreadable, lang), {{"error", report::terminalSafe(e.what())}})
        << "\n";
    return kAuditExitFailure;
  }

  SummaryOptions summary;
  summary.language = lang;
  summary.failUnder = failUnder;
  summary.failOnRegression = failOnRegression;
  summary.generatedAt = canonicalUtc(platform::current().clock->nowUnixMillis());
  int status = portfolioExitStatus(rows);
  const bool summaryOnStdout = format && (!summaryOutput || summaryOutput->string() == "-");
  (summaryOnStdout ? err : out) << renderPortfolioTable(rows, summary) << std::flush;
  if (format) {
    std::optional<std::string> notice;
    if (!deliverExport(renderPortfolio(rows, *format, summary), summaryOutput, out, lang, notice)) {
      status = worseExitStatus(status, kAuditExitFailure);
    }
    if (notice) err << *notice << "\n";
  }
  return status;
}

// --- qaymora import --merge -------------------------------------------------------------------

int importMain(const std::vector<std::string>& args, const PortfolioCliEnvironment& env) {
  // Options are parsed up to "--", after which every argument is a file. Each file is merged on
  // its own; a refused file sets exit status 1 without stopping the others. With --json the
  // per-file reports go to stdout as one array and the human lines move to stderr.
  std::ostream& out = env.out ? *env.out : std::cout;
  std::ostream& err = env.err ? *env.err : std::cerr;
  const PortfolioTexts& t = portfolioTexts();
  static const std::string kUsage =
      "Usage: qaymora import --merge FILE… [--json] [--lang ar|en]\n"
      "\n"
      "Adds the results of bundle files (backups, shard bundles) to the history without\n"
      "deleting anything: each file is checked as a restore checks it and written in one\n"
      "transaction of its own; a result whose id is already saved is skipped and counted.\n"
      "(`qaymora restore FILE` replaces the whole history instead.)\n"
      "\n"
      "Exit status: 0 every file merged, 1 a file was refused (the others are still merged),\n"
      "2 usage.\n";
  bool merge = false, json = false;
  std::optional<Language> language;
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && (arg == "-h" || arg == "--help")) {
      out << kUsage;
      return 0;
    }
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg == "--merge") {
      merge = true;
    } else if (!optionsEnded && arg == "--json") {
      json = true;
    } else if (!optionsEnded && (arg == "--lang" || arg.rfind("--lang=", 0) == 0)) {
      // "--lang=X" takes the text after the 7-character "--lang="; a bare "--lang" takes the next
      // argument, or "" when none is left.
      std::string value = arg.size() > 6 ? arg.substr(7) : (i + 1 < args.size() ? args[++i] : "");
      language = report::parseLanguage(value);
      if (!language) {
        err << "qaymora import: unknown language '" << value << "': use ar or en\n";
        return kAuditExitUsage;
      }
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      err << "qaymora import: unknown option '" << arg << "'\n" << kUsage;
      return kAuditExitUsage;
    } else {
      files.push_back(arg);
    }
  }
  if (!merge) {
    err << "qaymora import: only --merge is offered here (it adds to the history); "
           "`qaymora restore FILE` replaces the history\n";
    return kAuditExitUsage;
  }
  if (files.empty()) {
    err << "qaymora import: name at least one bundle file to merge\n";
    return kAuditExitUsage;
  }
  const Language lang = language.value_or(env.language);
  int status = 0;
  Json reports = Json::array();
  for (const auto& file : files) {
    const std::string shown = report::terminalSafe(storage::displayPath(file));
    try {
      const storage::MergeReport merged = storage::mergeBundleFile(platform::current(), file);
      Json entry = storage::toJson(merged, file);
      // An explicit null error gives success entries the same error key that failure entries
      // carry.
      entry["error"] = nullptr;
      reports.push_back(std::move(entry));
      (json ? err : out) << fillText(pick(t.merged, lang),
                                     {{"file", shown},
                                      {"added", std::to_string(merged.added)},
                                      {"audits", std::to_string(merged.audits)},
                                      {"duplicates", std::to_string(merged.duplicates)}})
                         << "\n";
    } catch (const std::exception& e) {
      status = kAuditExitFailure;
      Json entry = Json::object();
      entry["path"] = storage::displayPath(file);
      entry["error"] = e.what();
      reports.push_back(std::move(entry));
      err << fillText(pick(t.mergeRefused, lang),
                      {{"file", shown}, {"error", report::terminalSafe(e.what())}})
          << "\n";
    }
  }
  // All files' reports are printed together after the loop as one JSON array indented by 2.
  if (json) out << dumpJson(reports, 2) << "\n";
  return status;
}

// Reads LC_ALL, LC_MESSAGES and LANG, passed in that order, to choose the default language; the
// other fields keep their defaults.
PortfolioCliEnvironment programEnvironment() {
  PortfolioCliEnvironment env;
  env.language =
      languageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  return env;
}

}  // namespace qaymora::app
