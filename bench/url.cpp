// URL parsing speed: typical addresses, and 1 MB inputs of the shapes that would expose a
// quadratic step (path popping, percent-encoding, credentials, long hosts, IDN hosts).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/url.hpp"

namespace {

using qaymora::url::parse;
using qaymora::url::Url;

const std::vector<std::string>& typicalUrls() {
  static const std::vector<std::string> urls = {
      "https://example.com/",
      "https://www.example.com/products/shoes?color=red&size=42#reviews",
      "http://user:pass@shop.example.co.uk:8080/a/b/../c/./d.html",
      "https://xn--mgbh0fb.example/مسار/صفحة?بحث=نعم",
      "https://bücher.de/katalog",
      "http://192.168.0.1/admin",
      "http://[2001:db8::1]:8443/status",
      "mailto:someone@example.com",
      "file:///C:/Users/someone/report.html",
      "https://cdn.example.net/static/js/app.3f2a1b.min.js?v=2024",
  };
  return urls;
}

void BM_TypicalUrls(benchmark::State& state) {
  const auto& urls = typicalUrls();
  std::size_t bytes = 0;
  for (const auto& u : urls)
    bytes += u.size();
  for (auto _ : state) {
    for (const auto& u : urls)
      benchmark::DoNotOptimize(parse(u));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * urls.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_TypicalUrls);

void BM_RelativeAgainstBase(benchmark::State& state) {
  auto base = parse("https://www.example.com/blog/2024/05/post.html?ref=home");
  const char* refs[] = {"../about", "/contact?x=1",           "img/a.png",
                        "#top",     "//cdn.example.com/x.js", "?page=2"};
  for (auto _ : state) {
    for (const char* r : refs)
      benchmark::DoNotOptimize(parse(r, &*base));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * std::size(refs)));
}
BENCHMARK(BM_RelativeAgainstBase);

std::string longInput(int shape, std::size_t n) {
  std::string s;
  switch (shape) {
    case 0:  // deep path, then all of it popped again
      s = "http://h/";
      while (s.size() < n / 2)
        s += "a/";
      while (s.size() < n)
        s += "../";
      break;
    case 1:  // every code point percent-encoded
      s = "http://h/" + std::string(n, ' ') + "x";
      break;
    case 2:  // credentials full of "@"
      s = "http://" + std::string(n, '@') + "h/";
      break;
    case 3:  // a long ASCII host
      s = "http://" + std::string(n, 'a') + ".com/";
      break;
    case 4:  // a long non-ASCII host: many labels that need Punycode
      s = "http://";
      while (s.size() < n)
        s += "\xC3\xA4\xE4\xB8\x80\xE4\xB8\x81." + std::string(40, 'b') + ".";
      s += "com/";
      break;
    case 5:  // a long query with non-ASCII text
      s = "http://h/?";
      while (s.size() < n)
        s += "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7=1&";
      break;
    default:  // a long opaque path
      s = "data:text/plain," + std::string(n, 'z');
      break;
  }
  return s;
}

// Each shape at 256 KiB and at 1 MiB: linear time shows as the same bytes per second.
void BM_Long(benchmark::State& state) {
  const std::string input =
      longInput(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  for (auto _ : state)
    benchmark::DoNotOptimize(parse(input));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_Long)
    ->ArgNames({"shape", "bytes"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {1 << 18, 1 << 20}})
    ->Unit(benchmark::kMillisecond);

void BM_Href(benchmark::State& state) {
  auto url = parse("https://user@www.example.com:8443/a/b/c/d/e/f?q=1&r=2#frag");
  for (auto _ : state)
    benchmark::DoNotOptimize(url->href());
}
BENCHMARK(BM_Href);

}  // namespace

BENCHMARK_MAIN();
