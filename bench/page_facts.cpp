// Page facts speed: a sample-like page, a 1 MB page and an 8 MiB page (MB/s, and the ratio of the
// whole extraction to Gumbo's parse alone), the peak memory of the 8 MiB page, and hostile pages
// of up to 8 MiB that must each end in about a second.
//   bench_page_facts                                   everything
//   bench_page_facts --benchmark_filter=PeakMemory     the memory figure, in a fresh process
#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/page_facts.hpp"
#include "engine/standards.hpp"

namespace {

using qaymora::engine::DomFacts;
using qaymora::engine::extractPageFacts;
using qaymora::engine::PageFactsOptions;

// The path comes from a compile-time macro. The file is read whole in binary mode, so its bytes
// reach the parser unchanged.
std::string readFixture(const char* name) {
  std::ifstream in(std::string(QAYMORA_BENCH_SOURCE_DIR) + "/tests/fixtures/pages/" + name,
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The news page's head, then its <main> repeated until the page reaches `bytes`.
std::string scaledPage(std::size_t bytes) {
  // The loop adds whole <main> blocks only while one more still fits under `bytes`. The tail after
  // </main> is then appended, so the page can exceed `bytes` by the tail's length.
  const std::string page = readFixture("arabic_news.html");
  const std::size_t mainStart = page.find("<main");
  // 7 is the length of "</main>", so the closing tag belongs to the repeated block and not to the
  // tail.
  const std::size_t mainEnd = page.find("</main>") + 7;
  std::string out = page.substr(0, mainStart);
  const std::string block = page.substr(mainStart, mainEnd - mainStart);
  while (out.size() + block.size() < bytes)
    out += block;
  out += page.substr(mainEnd);
  return out;
}

PageFactsOptions options() {
  PageFactsOptions o;
  o.pageUrl = "https://news.example/";
  o.currentYear = 2025;
  // The soft-404 indicators come from the standards data, as in the product options.
  o.soft404Indicators = qaymora::engine::soft404Indicators();
  return o;
}

// This times three full parses and keeps the fastest. extract() uses it once, outside its timed
// loop, as the denominator of vsGumbo.
double gumboSeconds(const std::string& html) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    GumboOptions o = kGumboDefaultOptions;
    // gumboSeconds and gumboOnly set the same options, so both Gumbo-only figures measure the same
    // parse.
    o.max_errors = 0;
    GumboOutput* out = gumbo_parse_with_options(&o, html.data(), html.size());
    gumbo_destroy_output(&o, out);
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void extract(benchmark::State& state, const std::string& html) {
  const PageFactsOptions o = options();
  const double gumbo = gumboSeconds(html);
  double total = 0;
  for (auto _ : state) {
    // A separate clock wraps each extraction so that its mean can be divided by Gumbo's best time.
    auto start = std::chrono::steady_clock::now();
    DomFacts facts = extractPageFacts(html, o);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A page that does not parse marks the run as an error rather than reporting a speed.
    if (!facts.ok) state.SkipWithError("the page did not parse");
    benchmark::DoNotOptimize(facts);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
  state.counters["inputKiB"] = static_cast<double>(html.size()) / 1024;
  // For example, a mean extraction of 30 ms against Gumbo's best of 10 ms gives 3.0. The numerator
  // is a mean and the denominator a minimum, so the ratio can only lean high.
  state.counters["vsGumbo"] = total / static_cast<double>(state.iterations()) / gumbo;
}

void gumboOnly(benchmark::State& state, const std::string& html) {
  for (auto _ : state) {
    GumboOptions o = kGumboDefaultOptions;
    o.max_errors = 0;
    GumboOutput* out = gumbo_parse_with_options(&o, html.data(), html.size());
    // The output is marked as used before it is destroyed, so the parse cannot be optimised away.
    benchmark::DoNotOptimize(out);
    gumbo_destroy_output(&o, out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

const std::string& samplePage() {
  static const std::string page = readFixture("arabic_news.html");
  return page;
}
const std::string& page1MB() {
  // The 1 MB page is decimal (1,000,000 bytes), while the large page is binary (8u << 20).
  static const std::string page = scaledPage(1000000);
  return page;
}
const std::string& page8MiB() {
  static const std::string page = scaledPage(8u << 20);
  return page;
}

void BM_ExtractSamplePage(benchmark::State& s) {
  extract(s, samplePage());
}
void BM_Extract1MB(benchmark::State& s) {
  extract(s, page1MB());
}
void BM_Extract8MiB(benchmark::State& s) {
  extract(s, page8MiB());
}
void BM_GumboOnlySamplePage(benchmark::State& s) {
  gumboOnly(s, samplePage());
}
void BM_GumboOnly1MB(benchmark::State& s) {
  gumboOnly(s, page1MB());
}
void BM_GumboOnly8MiB(benchmark::State& s) {
  gumboOnly(s, page8MiB());
}
BENCHMARK(BM_ExtractSamplePage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GumboOnlySamplePage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Extract1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GumboOnly1MB)->Unit(benchmark::kMillisecond);
// Each 8 MiB iteration is slow, so these runs are fixed at three iterations instead of letting the
// library choose.
BENCHMARK(BM_Extract8MiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GumboOnly8MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

// ru_maxrss is the process's resident high-water mark. On Linux it is given in KiB, and it never
// goes down.
long maxRssKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Peak resident memory added by extracting the 8 MiB page. Run it alone: the process's high
// water mark is only meaningful when nothing bigger ran before it.
void BM_PeakMemory8MiB(benchmark::State& state) {
  const std::string& html = page8MiB();
  const PageFactsOptions o = options();
  const long before = maxRssKiB();
  for (auto _ : state)
    benchmark::DoNotOptimize(extractPageFacts(html, o));
  // The KiB difference becomes bytes. For example, 50,000 KiB before and 130,000 KiB after gives
  // 81,920,000 bytes: 78.1 peakMiB and about 9.77 bytes per input byte.
  const double peak = static_cast<double>(maxRssKiB() - before) * 1024;
  state.counters["peakMiB"] = peak / (1 << 20);
  state.counters["peakPerInputByte"] = peak / static_cast<double>(html.size());
}
BENCHMARK(BM_PeakMemory8MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- Hostile pages within the 8 MiB cap --------------------------------------------------------

std::string repeat(std::string_view piece, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  // Only whole pieces are appended, so the result never exceeds `bytes`. For example, "<div>" into
  // 8,388,608 bytes gives 1,677,721 copies, which is 8,388,605 bytes.
  while (out.size() + piece.size() <= bytes)
    out.append(piece);
  return out;
}

// Only the last iteration's parse result is kept, and a failure is reported as parsed = 0 rather
// than as an error. Time limits have to be read from the report.
void hostile(benchmark::State& state, const std::string& html) {
  const PageFactsOptions o = options();
  bool ok = true;
  for (auto _ : state) {
    DomFacts facts = extractPageFacts(html, o);
    ok = facts.ok;
    benchmark::DoNotOptimize(facts);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
  state.counters["parsed"] = ok ? 1 : 0;
}

constexpr std::size_t kCap = 8u << 20;

void BM_HostileUnclosedDivs(benchmark::State& s) {
  static const std::string page = repeat("<div>", kCap);
  hostile(s, page);
}
void BM_HostileAttributes(benchmark::State& s) {
  static const std::string page = [] {
    std::string p = "<div";
    // Attribute names a0, a1, … go into one start tag until it is within 16 bytes of the cap. The
    // tag is then closed with an 8-byte ">x</div>".
    for (int i = 0; p.size() < kCap - 16; ++i)
      p += " a" + std::to_string(i);
    return p + ">x</div>";
  }();
  hostile(s, page);
}
void BM_HostileOneTextNode(benchmark::State& s) {
  // 3 + (kCap - 3) makes the page exactly kCap bytes of one unclosed paragraph.
  static const std::string page = "<p>" + std::string(kCap - 3, 'x');
  hostile(s, page);
}
void BM_HostileDenseLinks(benchmark::State& s) {
  static const std::string page = repeat("<a href=/x>y</a>", kCap);
  hostile(s, page);
}
void BM_HostileDeepFormattingAndText(benchmark::State& s) {
  // 100,000 × 5 bytes of <div> plus 3 bytes of <b> is 500,003, so the text fills the page to
  // exactly kCap under 100,000 open elements.
  static const std::string page = repeat("<div>", 100000) + "<b>" + std::string(kCap - 500003, 'x');
  hostile(s, page);
}
void BM_HostileReopeningBomb(benchmark::State& s) {
  static const std::string page = [] {
    std::string p = "<p>";
    for (int i = 0; i < 24; ++i)
      p += "<b class=c" + std::to_string(i) + ">";
    // Each of the 24 <b> elements has its own class, so no two are identical. Under HTML's rules
    // they stay in the list of active formatting elements and are reconstructed for each later
    // paragraph's text. The repeat fills what remains after the prefix and "</p>".
    return p + "</p>" + repeat("<p>x</p>", kCap - p.size() - 4);
  }();
  hostile(s, page);
}
void BM_HostileMisnestedFormatting(benchmark::State& s) {
  // Each </b> ends a <b> that has a <div> open inside it. This misnesting repeats every 12 bytes.
  static const std::string page = repeat("<b><div></b>", kCap);
  hostile(s, page);
}
void BM_HostileNestedTables(benchmark::State& s) {
  // Each 15-byte piece opens a table inside the previous cell. That is 559,240 levels deep at the
  // cap.
  static const std::string page = repeat("<table><tr><td>", kCap);
  hostile(s, page);
}
BENCHMARK(BM_HostileUnclosedDivs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HostileAttributes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HostileOneTextNode)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HostileDenseLinks)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HostileDeepFormattingAndText)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HostileReopeningBomb)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HostileMisnestedFormatting)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HostileNestedTables)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
