// Start-up cost of the standards data: parsing the four documents and running every check.
#include <benchmark/benchmark.h>

#include "engine/standards.hpp"

namespace {

void ParseAndCheckStandards(benchmark::State& state) {
  const auto sources = qaymora::engine::embeddedStandardsSources();
  for (auto _ : state) {
    auto standards = qaymora::engine::parseStandards(sources);
    benchmark::DoNotOptimize(standards);
  }
}
BENCHMARK(ParseAndCheckStandards)->Unit(benchmark::kMillisecond);

void LookupFix(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(qaymora::engine::findFix("a11y-contrast-manual"));
}
BENCHMARK(LookupFix);

}  // namespace

BENCHMARK_MAIN();
