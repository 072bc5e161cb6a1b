/*
 * Renders audit progress on an error stream in one of two modes: on a terminal, a single line
 * redrawn in place and cut to the known width; otherwise, separate log lines written when the
 * phase changes, when cancelling is first reported, or when the interval has passed since the last
 * line. ProgressWriter keeps its state under one mutex, because update comes from the run while
 * tick comes from ProgressHeartbeat's thread, which calls it about once a second until the
 * heartbeat is destroyed. begin is expected first: tick does nothing until begin has set the start
 * time and written a first log line. finish, also run by the destructor, clears the terminal line
 * and makes later updates do nothing.
 */
#include "app/progress_line.hpp"

#include <ostream>

#include "common/text.hpp"
#include "report/terminal_summary.hpp"

namespace qaymora::app {

using report::Language;

namespace {

// Falls back to plain decimal digits when the locale-aware formatter gives no value.
std::string count(std::int64_t value, Language language) {
  return report::formatNumber(static_cast<double>(value), language).value_or(std::to_string(value));
}

// Each pair holds the Arabic text first and the English second; report::pick chooses by language.
const LocalizedText kAuditing{"جارٍ تدقيق", "Auditing"};
const LocalizedText kOpening{"السبر ثم فتح جلسة الزحف: robots.txt وخريطة الموقع وsecurity.txt…",
                             "Probing, then opening the session: robots.txt, the sitemap and "
                             "security.txt…"};
const LocalizedText kStillWorking{"ما زال التدقيق جارياً منذ", "still working after"};
const LocalizedText kCancelling{"جارٍ الإلغاء — تكتمل الدفعة الجارية أولاً",
                                "cancelling — the batch in flight finishes first"};

// The longest prefix that fits in `columns` terminal columns.
std::string fitTo(const std::string& text, std::size_t columns) {
  // A width of 0 means the width is unknown, so nothing is cut.
  if (columns == 0 || report::terminalWidth(text) <= columns) return text;
  std::string out;
  std::size_t i = 0;
  // Grows the prefix one code point at a time and measures terminal columns rather than bytes, so
  // a multibyte or wide character is never split; with 5 columns, "Auditing" becomes "Audit".
  while (i < text.size()) {
    std::size_t start = i;
    nextCodePoint(text, i);
    std::string candidate = out + text.substr(start, i - start);
    if (report::terminalWidth(candidate) > columns) break;
    out = std::move(candidate);
  }
  return out;
}

}  // namespace

std::string formatProgressCounters(const AuditProgress& p, Language language) {
  const bool ar = language == Language::Ar;
  std::string out = ar ? "الصفحات " : "pages ";
  out += count(p.pagesVisited, language) + "/" + count(p.maxPages, language);
  out += ar ? " · في الانتظار " : " · queued ";
  out += count(p.queued, language);
  out += ar ? " · الروابط " : " · links ";
  out += count(p.linksChecked, language);
  out += ar ? " · الطلبات " : " · requests ";
  out += count(p.requestsSent, language);
  return out;
}

std::string progressStage(const std::string& phase, Language language) {
  const bool ar = language == Language::Ar;
  // Any phase other than "links", including an empty one, reads as visiting pages.
  if (phase == "links") return ar ? "فحص الروابط…" : "Checking links…";
  return ar ? "زيارة الصفحات…" : "Visiting pages…";
}

ProgressWriter::ProgressWriter(std::ostream& err, bool terminal, Language language,
                               std::size_t columns, ProgressTiming timing)
    : err_(err),
      terminal_(terminal),
      language_(language),
      columns_(columns),
      timing_(std::move(timing)) {}

ProgressWriter::~ProgressWriter() {
  finish();
}

ProgressClock::time_point ProgressWriter::now() const {
  return timing_.now ? timing_.now() : ProgressClock::now();
}

// One column is held back from the known width, so the line stops short of the terminal's edge.
void ProgressWriter::draw(const std::string& text) {
  // Redraw from the line's start and clear what a longer previous line left behind.
  err_ << "\r\x1b[K" << fitTo(text, columns_ > 0 ? columns_ - 1 : 0) << std::flush;
  // Tells finish whether there is a line on screen to clear.
  drawn_ = true;
}

void ProgressWriter::logLine(const std::string& text, ProgressClock::time_point at) {
  err_ << text << "\n" << std::flush;
  // The interval checks in update and tick both measure from this time.
  lastLineAt_ = at;
}

void ProgressWriter::begin(const std::string& url) {
  std::lock_guard lock(mutex_);
  const auto at = now();
  startedAt_ = at;
  std::string head = report::pick(kAuditing, language_) + " " + report::terminalSafe(url);
  current_ = head + " — " + report::pick(kOpening, language_);
  // In a log only the head with the address is written; the opening text stays in current_, so a
  // tick that follows repeats it with the elapsed time.
  if (terminal_) {
    draw(current_);
  } else {
    logLine(head, at);
  }
}

void ProgressWriter::update(const AuditProgress& progress, bool cancelling) {
  std::lock_guard lock(mutex_);
  // After finish, late reports from the run are dropped, so a cleared terminal line is not drawn
  // again.
  if (finished_) return;
  std::string text =
      progressStage(progress.phase, language_) + " " + formatProgressCounters(progress, language_);
  if (cancelling) text += " — " + report::pick(kCancelling, language_);
  current_ = text;
  if (terminal_) {
    // The redrawn line also names the address answered last; a log keeps to the counters.
    if (!progress.currentUrl.empty()) text += " — " + report::terminalSafe(progress.currentUrl);
    draw(text);
    return;
  }
  const auto at = now();
  // lastPhase_ starts empty, so the first update always writes a line: nullopt differs from
  // "pages".
  const bool newPhase = lastPhase_ != progress.phase;
  const bool newCancel = cancelling && !cancelNoted_;
  // With the default 5000 ms and a line written at 10 s, an update at 14 s is not due, while one
  // at 15 s is.
  const bool due = lastLineAt_ && at - *lastLineAt_ >= timing_.interval;
  if (newPhase || newCancel || due) logLine(text, at);
  lastPhase_ = progress.phase;
  // Sticks once set, so cancelling forces a single extra line rather than one per update.
  cancelNoted_ = cancelNoted_ || cancelling;
}

void ProgressWriter::tick() {
  std::lock_guard lock(mutex_);
  if (terminal_ || finished_ || !startedAt_ || !lastLineAt_) return;
  const auto at = now();
  if (at - *lastLineAt_ < timing_.interval) return;
  // Truncated to whole seconds before conversion to milliseconds: 12.7 s becomes 12000 ms.
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(at - *startedAt_);
  std::string took = report::formatDuration(static_cast<double>(elapsed.count()) * 1000, language_)
                         .value_or(std::to_string(elapsed.count()) + " s");
  logLine(current_ + " (" + report::pick(kStillWorking, language_) + " " + took + ")", at);
}

void ProgressWriter::finish() {
  std::lock_guard lock(mutex_);
  // Clears only when something was drawn, so a second call, such as the destructor's after an
  // explicit finish, writes nothing.
  if (terminal_ && drawn_) err_ << "\r\x1b[K" << std::flush;
  drawn_ = false;
  finished_ = true;
}

ProgressHeartbeat::ProgressHeartbeat(ProgressWriter& writer) : writer_(writer) {
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    // wait_for returns false on each one-second timeout while stopping_ is unset, which triggers a
    // tick; the heartbeat's lock is released around tick so the destructor can set stopping_ while
    // a tick runs.
    while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) {
      lock.unlock();
      writer_.tick();
      lock.lock();
    }
  });
}

ProgressHeartbeat::~ProgressHeartbeat() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so the thread cannot check the flag, miss the change and then sleep
    // through the notify.
    stopping_ = true;
  }
  wake_.notify_all();
  // The thread holds a reference to the writer, so the heartbeat must be destroyed before the
  // writer.
  thread_.join();
}

}  // namespace qaymora::app
