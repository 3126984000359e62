// A general DMA of 64 KiB from work RAM to the VRAM data ports ($2118/$2119,
// pattern 1) started by a $420B write: every byte passes the B-bus write path
// into the PPU. The clock cost goes to a hook so the figure is the transfer.
#include <benchmark/benchmark.h>

#include "core/dma/dma.h"
#include "core/snes.h"
#include "tests/support/test_console.h"

namespace {

void program_vram_burst(Snes* s) {
  snes_write(s, 0x004300, 0x01);  // pattern 1: $2118, $2119, ...
  snes_write(s, 0x004301, 0x18);
  snes_write(s, 0x004302, 0x00);
  snes_write(s, 0x004303, 0x00);
  snes_write(s, 0x004304, 0x7E);
  snes_write(s, 0x004305, 0x00);  // size 0: 65,536 bytes
  snes_write(s, 0x004306, 0x00);
}

void BM_DmaToVram64KiB(benchmark::State& state) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  for (size_t i = 0; i < tc->wram.size(); ++i) tc->wram[i] = uint8_t(i * 13);
  snes_write(&s, 0x002115, 0x80);  // VMAIN: step after the high byte
  snes_dma_time_hook = [](Snes*, uint64_t) {};
  for (auto _ : state) {
    snes_write(&s, 0x002116, 0x00);  // VRAM word address 0
    snes_write(&s, 0x002117, 0x00);
    program_vram_burst(&s);
    snes_write(&s, 0x00420B, 0x01);
  }
  snes_dma_time_hook = nullptr;
  benchmark::DoNotOptimize(tc->ppu->vram[0x7FFF]);
  state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_DmaToVram64KiB)->Unit(benchmark::kMicrosecond);

}  // namespace
