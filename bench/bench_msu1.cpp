// MSU-1 track playing in the console's time: the track's share of one
// guest frame of S-DSP output (534 sound frames at 32,040 Hz), read from the
// track file through its read-ahead, band-limited and mixed, on the
// emulation thread. "frame_percent" is that time in percent of a guest
// frame's playing time (1/60 s). The track file sits in the page cache after
// the first pass; a cold read from disk adds the device's latency on top.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/chips/msu1/msu1.h"

namespace {

// A folder with one track of `frames` of a sawtooth that loops to `loop_point`.
struct BenchPack {
  std::string dir;

  BenchPack(uint32_t frames, uint32_t loop_point) {
    char tmpl[] = "/tmp/fw_bench_msu1_XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    std::vector<uint8_t> bytes = {'M', 'S', 'U', '1'};
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(loop_point >> (8 * i)));
    bytes.reserve(8 + size_t(frames) * 4);
    for (uint32_t i = 0; i < frames; ++i) {
      const uint16_t v = uint16_t(i * 97);
      for (int k = 0; k < 2; ++k) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
      }
    }
    FILE* f = std::fopen((dir + "/b-1.pcm").c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    setenv("CORVELQUIN_MSU1", (dir + "/b").c_str(), 1);
    msu1_init();
    unsetenv("CORVELQUIN_MSU1");
  }
  ~BenchPack() {
    msu1_init();  // closes the track
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

void play_track_1(void) {
  msu1_write_register(0x2004, 1);
  msu1_write_register(0x2005, 0);
  msu1_write_register(0x2007, 0x03);  // play, repeat
}

constexpr int kFrameSamples = 534;  // S-DSP sound frames in a guest frame

void run_frames(benchmark::State& state, uint32_t track_frames, uint32_t loop_point = 0) {
  BenchPack pack(track_frames, loop_point);
  play_track_1();
  if (!msu1_state()->playing) {
    state.SkipWithError("the track did not start");
    return;
  }
  int32_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kFrameSamples; ++i) {
      int32_t left = 0, right = 0;
      msu1_mix_sample(&left, &right);
      sum += left ^ right;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrameSamples);
  // Wall time per guest frame over the frame's playing time, in percent.
  state.counters["frame_percent"] = benchmark::Counter(
      1.0 / 60.0 / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Straight through a 20-second track, looping back to its start.
void BM_Msu1Frame(benchmark::State& state) { run_frames(state, 20 * MSU1_RATE_HZ); }
BENCHMARK(BM_Msu1Frame)->UseRealTime();

// Across the loop point in every guest frame: a loop of 1,000 frames (a
// guest frame plays 735), where the frames under the band-limiting kernel
// come from the loop's end and its start at once.
void BM_Msu1FrameShortLoop(benchmark::State& state) { run_frames(state, 3000, 2000); }
BENCHMARK(BM_Msu1FrameShortLoop)->UseRealTime();

// The worst loop: a one-frame track looping on itself.
void BM_Msu1FrameOneFrameLoop(benchmark::State& state) { run_frames(state, 1); }
BENCHMARK(BM_Msu1FrameOneFrameLoop)->UseRealTime();

}  // namespace
