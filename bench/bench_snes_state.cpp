// The whole console through snes_serialize to and from memory: what run-ahead
// pays every frame (a save, and a load when it rolls back), and rewind and the
// state loader besides (a sizing pass, a dry run). Figures in microseconds.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/save_stream.h"
#include "core/snes.h"
#include "tests/support/test_console.h"

namespace {

// A LoROM test console with work RAM and APU RAM filled with repeating byte patterns, and one
// state image sized to fit it exactly. The constructor fixes the state version, measures the image
// with a sizing pass (the sizer's final position is the byte count), then saves once.
struct Fixture {
  std::unique_ptr<TestConsole> tc = make_test_console({CART_LOROM, 0x2000});
  std::vector<uint8_t> image;
  Fixture() {
    for (size_t i = 0; i < tc->wram.size(); ++i) tc->wram[i] = uint8_t(i * 13);
    for (uint32_t i = 0; i < 65536; ++i) tc->apu.ram[i] = uint8_t(i * 7);
    // Set before the sizing pass, so the measured size and every later save and load run under the
    // same version setting.
    snes_set_state_version(10);
    SaveStream sizer = save_stream_sizer(0);
    snes_serialize(&tc->snes, &sizer);
    image.resize(sizer.position);
    // The first save fills the image, so BM_StateLoad's first load reads a complete state rather
    // than the zeros resize left.
    save();
  }
  void save() {
    SaveStream out = save_stream_builder(image.data(), image.size(), 0);
    snes_serialize(&tc->snes, &out);
  }
  void load() {
    SaveStream in = save_stream_loader(image.data(), image.size(), 0);
    snes_serialize(&tc->snes, &in);
  }
};

void BM_StateSaveAndLoad(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    f.save();
    f.load();
  }
  // Each iteration writes the whole image and then reads it back, hence twice the image size per
  // round.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.image.size()) * 2);
  state.counters["image_bytes"] = double(f.image.size());
}
BENCHMARK(BM_StateSaveAndLoad)->Unit(benchmark::kMicrosecond);

void BM_StateSave(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) f.save();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.image.size()));
}
BENCHMARK(BM_StateSave)->Unit(benchmark::kMicrosecond);

void BM_StateLoad(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) f.load();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.image.size()));
}
BENCHMARK(BM_StateLoad)->Unit(benchmark::kMicrosecond);

// Both passes walk the console without filling the image: the sizer only counts bytes, and the dry
// run goes over the existing image. DoNotOptimize on the final position keeps that work from being
// dropped.
void BM_StateSizeAndDryRun(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    SaveStream sizer = save_stream_sizer(0);
    snes_serialize(&f.tc->snes, &sizer);
    SaveStream dry = save_stream_dry_run(f.image.data(), f.image.size(), 0);
    snes_serialize(&f.tc->snes, &dry);
    benchmark::DoNotOptimize(dry.position);
  }
}
BENCHMARK(BM_StateSizeAndDryRun)->Unit(benchmark::kMicrosecond);

}  // namespace
