// MSU-1 track reading on the audio thread: one output block of the desktop
// (800 frames at 48,000 Hz, 735 at 44,100 Hz) read from the track file,
// resampled and mixed, while the audio thread holds the emulation lock, so
// the time is what the main thread may wait for the lock. "block_percent" is
// that wall time in percent of the block's playing time (printed with a
// seconds suffix). The track file sits in the page cache after the first
// pass; a cold read from disk adds the device's latency on top.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/chips/msu1/msu1.h"
#include "base/emu_lock.h"
#include "host/audio/msu1_mix.h"
#include "runtime/frame_driver.h"

namespace {

// A folder with one track of `frames` of a sawtooth that loops to its start.
struct BenchPack {
  std::string dir;

  explicit BenchPack(uint32_t frames) {
    char tmpl[] = "/tmp/fw_bench_msu1_XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    std::vector<uint8_t> bytes = {'M', 'S', 'U', '1', 0, 0, 0, 0};  // loop point 0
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

void run_blocks(benchmark::State& state, uint32_t track_frames) {
  const uint32_t rate = uint32_t(state.range(0));
  const int frames = int((rate * 534 + 16020) / 32040);  // the desktop's block size
  BenchPack pack(track_frames);
  recomp_output_rate_set(rate);
  play_track_1();
  if (!msu1_state()->playing) {
    state.SkipWithError("the track did not start");
    return;
  }
  std::vector<int16_t> block(size_t(frames) * 2);
  for (auto _ : state) {
    host_emulation_mutex_lock();
    msu1_mix(block.data(), frames);
    host_emulation_mutex_unlock();
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * frames);
  // Wall time per block over the block's playing time, in percent.
  state.counters["block_percent"] = benchmark::Counter(
      double(frames) / rate / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  recomp_output_rate_set(32040);
}

// Straight through a 20-second track, looping back to its start.
void BM_Msu1MixBlock(benchmark::State& state) { run_blocks(state, 20 * MSU1_RATE_HZ); }
BENCHMARK(BM_Msu1MixBlock)->Arg(48000)->Arg(44100)->Arg(32040)->UseRealTime();

// The worst loop: a one-frame track looping on itself, a seek for every frame.
void BM_Msu1MixOneFrameLoop(benchmark::State& state) { run_blocks(state, 1); }
BENCHMARK(BM_Msu1MixOneFrameLoop)->Arg(48000)->UseRealTime();

}  // namespace
