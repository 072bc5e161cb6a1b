// Decoding throughput of the gateway on an 8 MiB text body, in the two codings sites use most.
#include <benchmark/benchmark.h>
#include <brotli/encode.h>
#include <zlib.h>

#include <string>

#include "net/content_decoding.hpp"

namespace {

// 8u << 20 is 8 × 1,048,576 = 8,388,608 bytes. Every decode is checked against exactly this
// length, so body() has to come out at exactly this size.
constexpr std::size_t kBodySize = 8u << 20;

// HTML-like text that compresses about as well as real pages do.
const std::string& body() {
  // The lambda runs only on the first call, so both benchmarks compress the same text.
  static const std::string text = [] {
    std::string s;
    std::uint32_t seed = 12345;
    const char* words[] = {"<p>",  "</p>",  "قيمورة", "موقع",  "<a href=\"/page-", "\">",
                           "</a>", "تحليل", "the",    "audit", "class=\"card\"",   "سرعة",
                           "\n"};
    while (s.size() < kBodySize) {
      // This is a linear congruential step from a fixed seed, so the text is the same on every run
      // and wire sizes can be compared between runs.
      seed = seed * 1103515245u + 12345u;
      // The bits from 16 up choose one of the 13 words, and the bits from 8 up add a number below
      // 1000. The repeated words and varying numbers give the compressors real work.
      s += words[(seed >> 16) % 13];
      s += std::to_string((seed >> 8) % 1000);
      s += ' ';
    }
    // The loop overshoots by up to one word, number and space, and this cuts it back to exactly
    // kBodySize. The cut may fall inside a multi-byte UTF-8 word.
    s.resize(kBodySize);
    return s;
  }();
  return text;
}

std::string gzip(const std::string& in) {
  z_stream zs{};
  // windowBits 15 + 16 makes zlib write a gzip header and trailer rather than a bare zlib stream.
  // The compression level is 6 and memLevel is 8.
  deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound is the worst-case output size, so the single Z_FINISH call below finishes in one
  // pass.
  std::string out(deflateBound(&zs, in.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  // total_out trims the buffer to the bytes actually written.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string brotli(const std::string& in) {
  // size goes in as the buffer capacity and comes back as the compressed length.
  std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
  std::string out(size, '\0');
  // Quality 5, the default window and text mode.
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, in.size(),
                        reinterpret_cast<const uint8_t*>(in.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

void decode(benchmark::State& state, const std::string& wire, const char* encoding) {
  for (auto _ : state) {
    auto decoded = qaymora::net::decodeContent(wire, encoding, kBodySize, false);
    // A missing body or a wrong length marks the run as an error, so a broken decoder cannot
    // report a fast time.
    if (!decoded.body || decoded.body->size() != kBodySize) state.SkipWithError("bad decode");
    benchmark::DoNotOptimize(decoded);
  }
  // Throughput counts decoded bytes. The compressed size is reported on its own as wire_bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize));
  state.counters["wire_bytes"] = static_cast<double>(wire.size());
}

void BM_GzipDecode8MiB(benchmark::State& state) {
  // The function-local static compresses once, before the timed loop ever runs.
  static const std::string wire = gzip(body());
  decode(state, wire, "gzip");
}
BENCHMARK(BM_GzipDecode8MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BrotliDecode8MiB(benchmark::State& state) {
  static const std::string wire = brotli(body());
  decode(state, wire, "br");
}
BENCHMARK(BM_BrotliDecode8MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
