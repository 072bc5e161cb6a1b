// Rendering a full 72-finding result in every export format and both languages.
#include <benchmark/benchmark.h>

#include "fixtures/audit_fixtures.hpp"
#include "report/report.hpp"

namespace {

using qaymora::report::Language;

const qaymora::engine::AuditResult& fullResult() {
  // The result is built once and shared by every benchmark in the file.
  static const auto result = qaymora::test::fullResult();
  return result;
}

void renderOne(benchmark::State& state, const char* format, Language language) {
  const auto& result = fullResult();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = qaymora::report::exportReport(result, language, format);
    // Only the last iteration's size is kept, because every iteration renders the same output.
    bytes = out.contents.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// Each iteration renders every format that reportFormats() lists, so the time is the total for one
// language.
void allFive(benchmark::State& state, Language language) {
  const auto& result = fullResult();
  for (auto _ : state) {
    for (const auto& format : qaymora::report::reportFormats()) {
      auto out = qaymora::report::exportReport(result, language, format.id);
      benchmark::DoNotOptimize(out);
    }
  }
}

}  // namespace

// FORMAT_BENCH(html), for example, registers renderOne twice, as html_ar and html_en. #format
// turns the token into the string "html", and ## joins it to the suffix.
#define FORMAT_BENCH(format)                                                                       \
  BENCHMARK_CAPTURE(renderOne, format##_ar, #format, Language::Ar)->Unit(benchmark::kMicrosecond); \
  BENCHMARK_CAPTURE(renderOne, format##_en, #format, Language::En)->Unit(benchmark::kMicrosecond);

// These name five formats individually, while allFive covers whatever reportFormats() returns.
FORMAT_BENCH(html)
FORMAT_BENCH(markdown)
FORMAT_BENCH(json)
FORMAT_BENCH(sarif)
FORMAT_BENCH(agents)
BENCHMARK_CAPTURE(allFive, ar, Language::Ar)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(allFive, en, Language::En)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
