// Identifying the selected ROM on the launcher's UI thread: CRC-32, SHA-1 and
// SHA-256 over the whole image in one call. The sizes are a large SNES ROM
// (6 MiB) and the largest file the launcher reads as a cartridge ROM (64
// MiB), which bounds how long a selection can hold up the window.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "launcher/content/content_identity.h"

namespace {

void BM_IdentifyContent(benchmark::State& state) {
  const size_t size = size_t(state.range(0)) << 20;
  std::vector<uint8_t> rom(size);
  for (size_t i = 0; i < size; i++) rom[i] = uint8_t(i * 2654435761u >> 24);
  auto model = std::make_unique<LauncherModel>();
  std::memset(static_cast<void*>(model.get()), 0, sizeof *model);
  model->title = "Fablewick";
  for (auto _ : state) {
    hux_model_identify_content(model.get(), rom.data(), rom.size());
    benchmark::DoNotOptimize(model->content_crc32_hex);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_IdentifyContent)->Arg(6)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
