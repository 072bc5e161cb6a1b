// Reading an 8 MiB page into text: UTF-8 as it comes, windows-1256 declared by the header and
// undeclared (ICU's detector first), and UTF-16LE behind a byte order mark.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <string>

#include "net/document_encoding.hpp"

namespace {

// 8u << 20 = 8,388,608 bytes.
constexpr std::size_t kPageSize = 8u << 20;

// An Arabic page's markup and text in UTF-8, about 8 MiB.
const std::string& utf8Page() {
  // The lambda runs only on the first call, so all four benchmarks derive from one page.
  static const std::string text = [] {
    std::string s = "<!DOCTYPE html><html lang=\"ar\"><head><title>صفحة</title></head><body>";
    std::uint32_t seed = 12345;
    const char* words[] = {"<p>",  "</p>",  "قيمورة",  "موقع",  "<a href=\"/page-", "\">",
                           "</a>", "تحليل", "الوزارة", "أخبار", "class=\"card\"",   "سرعة",
                           "\n"};
    // The loop stops 64 bytes short of the limit. The last word added is at most 16 bytes with its
    // space, and the closing tags add 14 bytes, so the page ends just under 8 MiB.
    while (s.size() < kPageSize - 64) {
      seed = seed * 1103515245u + 12345u;
      s += words[(seed >> 16) % 13];
      s += ' ';
    }
    return s + "</body></html>";
  }();
  return text;
}

std::string encoded(const char* converter) {
  UErrorCode status = U_ZERO_ERROR;
  const std::string& in = utf8Page();
  // Twice the input plus 16 bytes leaves room for both targets. For Arabic text, windows-1256
  // output is no larger than UTF-8. UTF-16 doubles ASCII bytes and keeps Arabic at two bytes each.
  std::string out(in.size() * 2 + 16, '\0');
  int32_t length = ucnv_convert(converter, "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                                in.data(), static_cast<int32_t>(in.size()), &status);
  // If the conversion fails, the result is an empty string, and the benchmark then reads an empty
  // page.
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return out;
}

void read(benchmark::State& state, const std::string& bytes, std::optional<std::string> type) {
  for (auto _ : state) {
    auto doc = qaymora::net::decodeDocument(bytes, type);
    benchmark::DoNotOptimize(doc.text.data());
    // This records the decoded length, so the same page can be compared across its four encodings.
    state.counters["text_bytes"] = static_cast<double>(doc.text.size());
  }
  // Throughput counts the input bytes as read, and their number differs by encoding for the same
  // page.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}

void BM_Utf8Undeclared(benchmark::State& state) {
  read(state, utf8Page(), std::string("text/html"));
}
void BM_Windows1256Header(benchmark::State& state) {
  // The conversion runs once, outside the timed loop.
  static const std::string bytes = encoded("windows-1256");
  read(state, bytes, std::string("text/html; charset=windows-1256"));
}
void BM_Windows1256Detected(benchmark::State& state) {
  // These are the same bytes as the header case, but the type names no charset, so the encoding
  // has to be found from the bytes.
  static const std::string bytes = encoded("windows-1256");
  read(state, bytes, std::string("text/html"));
}
void BM_Utf16LeBom(benchmark::State& state) {
  // FF FE is the UTF-16LE byte order mark, and it is added here by hand. No content type is
  // passed, so the mark is the only sign of the encoding.
  static const std::string bytes = "\xFF\xFE" + encoded("UTF-16LE");
  read(state, bytes, std::nullopt);
}

BENCHMARK(BM_Utf8Undeclared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Windows1256Header)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Windows1256Detected)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16LeBom)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
