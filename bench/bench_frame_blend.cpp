// Frame blending runs over the whole picture on every present: the console
// frame (256 x 224) and the widest widescreen frame (800 x 240).
#include <benchmark/benchmark.h>

#include <vector>

#include "host/video/frame_blend.h"

namespace {

void fill(std::vector<uint32_t>& v, uint32_t seed) {
  for (auto& p : v) p = (seed = seed * 1664525u + 1013904223u);
}

// A new guest frame each present: blend and store.
void BM_FrameBlendApply(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  FrameBlendHistory* hist = frameblend_create();
  std::vector<uint32_t> a(size_t(w) * h), b(size_t(w) * h);
  fill(a, 1);
  fill(b, 2);
  frameblend_apply(hist, a.data(), w, h, w * 4);
  for (auto _ : state) {
    frameblend_apply(hist, b.data(), w, h, w * 4);
    benchmark::DoNotOptimize(b.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
  frameblend_destroy(hist);
}
BENCHMARK(BM_FrameBlendApply)->Args({256, 224})->Args({800, 240});

// The same guest frame presented again: blend only.
void BM_FrameBlendKeep(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  FrameBlendHistory* hist = frameblend_create();
  std::vector<uint32_t> a(size_t(w) * h), b(size_t(w) * h);
  fill(a, 3);
  fill(b, 4);
  frameblend_apply(hist, a.data(), w, h, w * 4);
  for (auto _ : state) {
    frameblend_apply_keep(hist, b.data(), w, h, w * 4);
    benchmark::DoNotOptimize(b.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
  frameblend_destroy(hist);
}
BENCHMARK(BM_FrameBlendKeep)->Args({256, 224})->Args({800, 240});

}  // namespace
