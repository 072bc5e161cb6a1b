/*
 * Tests how a running audit reports progress. `formatProgressCounters` and `progressStage` produce
 * the text in either language. `ProgressWriter` either redraws a single terminal line, each draw
 * prefixed by carriage return and erase-line, or writes newline-ended log lines only on a new
 * phase, a cancellation or a due heartbeat. `ProgressHeartbeat` calls the writer's `tick` from its
 * own thread. An injected `ProgressTiming`, an interval plus a clock function, lets tests move
 * time by hand.
 */
#include "app/progress_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "report/terminal_summary.hpp"

namespace qaymora::app {
namespace {

using report::Language;

// The fields render as phase, pages visited 12 of a 50 cap, 30 queued, 45 links and 60 requests.
const AuditProgress kEvent{"pages", 12, 50, 30, 45, 60};

TEST(ProgressCounters, BothLanguages) {
  EXPECT_EQ(formatProgressCounters(kEvent, Language::En),
            "pages 12/50 · queued 30 · links 45 · requests 60");
  EXPECT_EQ(formatProgressCounters(kEvent, Language::Ar),
            "الصفحات 12/50 · في الانتظار 30 · الروابط 45 · الطلبات 60");
  EXPECT_EQ(progressStage("pages", Language::En), "Visiting pages…");
  EXPECT_EQ(progressStage("links", Language::En), "Checking links…");
  EXPECT_EQ(progressStage("links", Language::Ar), "فحص الروابط…");
}

TEST(ProgressWriter, RedrawsOneLineOnATerminal) {
  std::ostringstream err;
  {
    ProgressWriter writer(err, true, Language::En);
    writer.begin("https://example.com/");
    writer.update(kEvent, false);
    // The second argument marks a cancellation, which appends " — cancelling" to the line.
    writer.update(AuditProgress{"links", 50, 50, 10, 240, 260}, true);
  }  // the destructor clears the line
  const std::string text = err.str();
  // In terminal mode every draw overwrites the same line, so no newline is ever written.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 0) << "no line is ever ended";
  EXPECT_NE(text.find("\r\x1b[KAuditing https://example.com/ — "), std::string::npos);
  EXPECT_NE(text.find("\r\x1b[KVisiting pages… pages 12/50 · queued 30"), std::string::npos);
  EXPECT_NE(text.find("\r\x1b[KChecking links… pages 50/50 · queued 10 · links 240 · requests "
                      "260 — cancelling"),
            std::string::npos);
  // The destructor leaves an erased line, so later output starts at column zero.
  EXPECT_TRUE(text.ends_with("\r\x1b[K"));
}

TEST(ProgressWriter, ATerminalLineNamesTheAddressAnsweredLast) {
  AuditProgress event = kEvent;
  // The address carries a title-setting escape and a bell, which the terminal line must not pass
  // through.
  event.currentUrl = "https://example.com/a\x1b]0;title\x07b";
  std::ostringstream terminal, log;
  ProgressWriter(terminal, true, Language::En).update(event, false);
  ProgressWriter(log, false, Language::En).update(event, false);
  const std::string drawn = terminal.str();
  EXPECT_NE(drawn.find("requests 60 — https://example.com/a"), std::string::npos) << drawn;
  // The only escapes are the redraw's own "clear the line".
  std::size_t clears = 0;
  for (std::size_t at = drawn.find("\x1b[K"); at != std::string::npos;
       at = drawn.find("\x1b[K", at + 1))
    ++clears;
  // Every ESC in the output belongs to one "\x1b[K", so the address's own ESC was dropped.
  EXPECT_EQ(static_cast<std::size_t>(std::count(drawn.begin(), drawn.end(), '\x1b')), clears);
  EXPECT_EQ(drawn.find('\x07'), std::string::npos);
  // Log mode never prints the current address.
  EXPECT_EQ(log.str().find("example.com/a"), std::string::npos);
}

TEST(ProgressWriter, CutsTheLineToTheTerminalWidth) {
  std::ostringstream err;
  // The fourth argument is the width. The drawn text must fit in 19 columns, one less than the
  // width, and still begin with the stage label.
  ProgressWriter writer(err, true, Language::Ar, 20);
  writer.update(kEvent, false);
  std::string drawn = err.str().substr(std::string("\r\x1b[K").size());
  EXPECT_LE(report::terminalWidth(drawn), 19u);
  EXPECT_EQ(drawn.rfind("زيارة الصفحات…", 0), 0u) << drawn;
}

TEST(ProgressWriter, OneLinePerPhaseInALog) {
  std::ostringstream err;
  {
    ProgressWriter writer(err, false, Language::En);
    writer.begin("https://example.com/");
    writer.update(AuditProgress{"pages", 1, 5, 9, 1, 4}, false);
    writer.update(AuditProgress{"pages", 5, 5, 9, 5, 8}, false);
    writer.update(AuditProgress{"links", 5, 5, 0, 14, 17}, false);
    writer.finish();
  }
  // The second "pages" event shares its phase with the first and comes within the interval, so it
  // is dropped. "links" starts a new phase and is written, and `finish` adds nothing here.
  EXPECT_EQ(err.str(),
            "Auditing https://example.com/\n"
            "Visiting pages… pages 1/5 · queued 9 · links 1 · requests 4\n"
            "Checking links… pages 5/5 · queued 0 · links 14 · requests 17\n");
}

TEST(ProgressWriter, ALogNotesTheCancellationOnce) {
  std::ostringstream err;
  ProgressWriter writer(err, false, Language::En);
  writer.update(AuditProgress{"pages", 1, 5, 9, 1, 4}, false);
  writer.update(AuditProgress{"pages", 2, 5, 9, 2, 5}, true);
  writer.update(AuditProgress{"pages", 3, 5, 9, 3, 6}, true);
  const std::string text = err.str();
  EXPECT_NE(text.find("pages 2/5 · queued 9 · links 2 · requests 5 — cancelling"),
            std::string::npos);
  // Once the cancellation has been logged, the next cancelled event writes nothing.
  EXPECT_EQ(text.find("pages 3/5"), std::string::npos);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

// A clock the test moves by hand.
struct StepClock {
  // Starts at the clock's epoch and moves only when the test adds to it. The lambda captures
  // `this`, so the clock must outlive any writer using it.
  ProgressClock::time_point now{};
  ProgressTiming timing() {
    return ProgressTiming{std::chrono::milliseconds(5000), [this] { return now; }};
  }
};

// The interval is 5 s. At 4 s nothing is due; at 6 s the heartbeat repeats the pre-crawl stage,
// and a second tick at the same instant is skipped. A new phase prints at once at 6 s, the event
// at 9 s is dropped, and the one at 12 s prints. At 77 s, that is 4+2+3+3+65 counted from `begin`,
// the heartbeat repeats the last state.
TEST(ProgressWriter, ALogGetsALineAtLeastEveryFewSeconds) {
  using std::chrono::seconds;
  std::ostringstream err;
  StepClock clock;
  ProgressWriter writer(err, false, Language::En, 0, clock.timing());
  writer.begin("https://example.com/");
  clock.now += seconds(4);
  writer.tick();  // not yet due
  clock.now += seconds(2);
  writer.tick();  // 6 s without a line: the latest state again, with the time so far
  writer.tick();  // just written
  writer.update(AuditProgress{"pages", 1, 50, 200, 1, 4}, false);  // a new phase: at once
  clock.now += seconds(3);
  writer.update(AuditProgress{"pages", 2, 50, 199, 2, 5}, false);  // same phase, not due
  clock.now += seconds(3);
  writer.update(AuditProgress{"pages", 3, 50, 198, 3, 6}, false);  // 6 s since the last line
  clock.now += seconds(65);
  writer.tick();
  writer.finish();
  clock.now += seconds(10);
  writer.tick();  // nothing after the run
  EXPECT_EQ(err.str(),
            "Auditing https://example.com/\n"
            "Auditing https://example.com/ — Probing, then opening the session: robots.txt, the "
            "sitemap and security.txt… (still working after 6 sec)\n"
            "Visiting pages… pages 1/50 · queued 200 · links 1 · requests 4\n"
            "Visiting pages… pages 3/50 · queued 198 · links 3 · requests 6\n"
            "Visiting pages… pages 3/50 · queued 198 · links 3 · requests 6 (still working "
            "after 77 sec)\n");
}

TEST(ProgressWriter, ATerminalNeedsNoHeartbeat) {
  std::ostringstream err;
  StepClock clock;
  // Terminal mode with the same injected clock: the redraw is already on screen, so `tick` must
  // add nothing.
  ProgressWriter writer(err, true, Language::Ar, 0, clock.timing());
  writer.begin("https://example.com/");
  const std::string drawn = err.str();
  clock.now += std::chrono::seconds(60);
  writer.tick();
  EXPECT_EQ(err.str(), drawn);
}

TEST(ProgressHeartbeat, TicksTheWriterFromItsOwnThread) {
  std::ostringstream err;
  std::atomic<int> asked{0};
  // A zero interval makes every beat due, and counting clock calls shows the heartbeat thread ran.
  ProgressTiming timing{std::chrono::milliseconds(0), [&asked] {
                          ++asked;
                          return ProgressClock::now();
                        }};
  ProgressWriter writer(err, false, Language::Ar, 0, timing);
  writer.begin("https://example.com/");
  const int before = asked.load();
  {
    // The heartbeat must be destroyed, which stops and joins its thread, before `finish` is
    // called.
    ProgressHeartbeat heartbeat(writer);
    // The first beat comes after about a second; wait for it with a generous guard.
    for (int i = 0; i < 300 && asked.load() == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }  // stops and joins
  writer.finish();
  EXPECT_GT(asked.load(), before);
  // The Arabic "still working" note shows that a tick really wrote a line.
  EXPECT_NE(err.str().find("(ما زال التدقيق جارياً منذ "), std::string::npos) << err.str();
}

}  // namespace
}  // namespace qaymora::app
