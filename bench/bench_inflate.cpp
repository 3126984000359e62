// DEFLATE decode throughput of the mod archive reader against zlib on the
// same streams, in the same run. The counter "MB" is decoded megabytes per
// second (10^6 bytes); the goal is at least half of zlib's rate. The streams
// come from zlib's encoder at its default level over three kinds of content:
// text-like words (dynamic blocks, many short matches), a game-data-like mix
// of repeated 30 KiB blocks with small changes (long matches far back), and
// noise (stored blocks).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "mods/inflate.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kSize = 8 << 20;

Bytes make_content(int kind) {
  std::mt19937 rng(42 + kind);
  Bytes d(kSize);
  if (kind == 0) {
    static const char* words[] = {"sprite ", "tile ", "palette ", "the ", "mod ", "package\n", "0x7E2000 ", "a ",
                                  "feature ", "layer ",  "mosaic ", "hdma "};
    size_t i = 0;
    while (i < kSize)
      for (const char* w = words[rng() % 12]; *w && i < kSize; ++w) d[i++] = uint8_t(*w);
  } else if (kind == 1) {
    for (size_t i = 0; i < kSize; ++i) d[i] = i < 30000 ? uint8_t(rng() & 0x3F) : d[i - 30000];
    for (size_t i = 30000; i < kSize; i += 61) d[i] = uint8_t(rng());
  } else {
    for (auto& b : d) b = uint8_t(rng());
  }
  return d;
}

Bytes compress(const Bytes& in) {
  z_stream s{};
  deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&s, uLong(in.size())));
  s.next_in = const_cast<Bytef*>(in.data());
  s.avail_in = uInt(in.size());
  s.next_out = out.data();
  s.avail_out = uInt(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

const Bytes& stream(int kind) {
  static std::vector<Bytes> streams = [] {
    std::vector<Bytes> v;
    for (int k = 0; k < 3; ++k) v.push_back(compress(make_content(k)));
    return v;
  }();
  return streams[size_t(kind)];
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
  state.counters["MB"] =
      benchmark::Counter(double(kSize) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_InflateFlat(benchmark::State& state) {
  const Bytes& z = stream(int(state.range(0)));
  Bytes out;
  for (auto _ : state) {
    if (!inflate_raw(z.data(), z.size(), kSize, &out)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  report(state);
}

bool discard(void*, const uint8_t* bytes, size_t) {
  benchmark::DoNotOptimize(bytes);
  return true;
}

// What the installer runs: the 32 KiB window plus one chunk, written out.
void BM_InflateStreamed(benchmark::State& state) {
  const Bytes& z = stream(int(state.range(0)));
  for (auto _ : state) {
    if (!inflate_raw_to(z.data(), z.size(), kSize, discard, nullptr)) state.SkipWithError("decode failed");
  }
  report(state);
}

void BM_Zlib(benchmark::State& state) {
  const Bytes& z = stream(int(state.range(0)));
  Bytes out(kSize);
  for (auto _ : state) {
    z_stream s{};
    inflateInit2(&s, -15);
    s.next_in = const_cast<Bytef*>(z.data());
    s.avail_in = uInt(z.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    if (inflate(&s, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
    inflateEnd(&s);
    benchmark::DoNotOptimize(out.data());
  }
  report(state);
}

// 0 words, 1 far repeats, 2 noise.
BENCHMARK(BM_InflateFlat)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateStreamed)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
