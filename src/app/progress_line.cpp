#include "app/progress_line.hpp"

#include <ostream>

#include "common/text.hpp"
#include "report/terminal_summary.hpp"

namespace qaymora::app {

using report::Language;

namespace {

std::string count(std::int64_t value, Language language) {
  return report::formatNumber(static_cast<double>(value), language).value_or(std::to_string(value));
}

const LocalizedText kAuditing{"جارٍ تدقيق", "Auditing"};
const LocalizedText kOpening{"السبر ثم فتح جلسة الزحف: robots.txt وخريطة الموقع وsecurity.txt…",
                             "Probing, then opening the session: robots.txt, the sitemap and "
                             "security.txt…"};
const LocalizedText kCancelling{"جارٍ الإلغاء — تكتمل الدفعة الجارية أولاً",
                                "cancelling — the batch in flight finishes first"};

// The longest prefix that fits in `columns` terminal columns.
std::string fitTo(const std::string& text, std::size_t columns) {
  if (columns == 0 || report::terminalWidth(text) <= columns) return text;
  std::string out;
  std::size_t i = 0;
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
  if (phase == "links") return ar ? "فحص الروابط…" : "Checking links…";
  return ar ? "زيارة الصفحات…" : "Visiting pages…";
}

ProgressWriter::ProgressWriter(std::ostream& err, bool terminal, Language language,
                               std::size_t columns)
    : err_(err), terminal_(terminal), language_(language), columns_(columns) {}

ProgressWriter::~ProgressWriter() {
  finish();
}

void ProgressWriter::draw(const std::string& text) {
  // Redraw from the line's start and clear what a longer previous line left behind.
  err_ << "\r\x1b[K" << fitTo(text, columns_ > 0 ? columns_ - 1 : 0) << std::flush;
  drawn_ = true;
}

void ProgressWriter::begin(const std::string& url) {
  std::string head = report::pick(kAuditing, language_) + " " + report::terminalSafe(url);
  if (terminal_) {
    draw(head + " — " + report::pick(kOpening, language_));
  } else {
    err_ << head << "\n" << std::flush;
  }
}

void ProgressWriter::update(const AuditProgress& progress, bool cancelling) {
  std::string text =
      progressStage(progress.phase, language_) + " " + formatProgressCounters(progress, language_);
  if (cancelling) text += " — " + report::pick(kCancelling, language_);
  if (terminal_) {
    draw(text);
    return;
  }
  bool newPhase = lastPhase_ != progress.phase;
  bool newCancel = cancelling && !cancelNoted_;
  if (newPhase || newCancel) err_ << text << "\n" << std::flush;
  lastPhase_ = progress.phase;
  cancelNoted_ = cancelNoted_ || cancelling;
}

void ProgressWriter::finish() {
  if (terminal_ && drawn_) err_ << "\r\x1b[K" << std::flush;
  drawn_ = false;
}

}  // namespace qaymora::app
