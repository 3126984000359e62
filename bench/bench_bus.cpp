// Cost of one console bus access (work RAM, ROM through the cartridge, CPU
// I/O registers) and of the timing loop's clock advance in small batches, as
// the interpreter charges it after every instruction.
#include <benchmark/benchmark.h>

#include "core/snes.h"
#include "tests/support/test_console.h"

namespace {

// Reads and writes walk `base | (a & mask)` with a stride of 7.
void BM_Read(benchmark::State& state, uint32_t base, uint32_t mask) {
  auto tc = make_test_console();
  uint32_t a = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(snes_read(&tc->snes, base | (a & mask)));
    a += 7;
  }
}
BENCHMARK_CAPTURE(BM_Read, wram, 0x7E0000u, 0xFFFFu);
BENCHMARK_CAPTURE(BM_Read, wram_mirror, 0x000000u, 0x1FFFu);
BENCHMARK_CAPTURE(BM_Read, rom_lorom, 0x808000u, 0x7FFFu);
BENCHMARK_CAPTURE(BM_Read, io_multiply_result, 0x004216u, 0u);

void BM_Write(benchmark::State& state, uint32_t base, uint32_t mask) {
  auto tc = make_test_console();
  uint32_t a = 0;
  for (auto _ : state) {
    snes_write(&tc->snes, base | (a & mask), uint8_t(a));
    a += 7;
  }
}
BENCHMARK_CAPTURE(BM_Write, wram, 0x7E0000u, 0xFFFFu);
BENCHMARK_CAPTURE(BM_Write, io_multiply, 0x004203u, 0u);

void BM_RomPointerLoRom(benchmark::State& state) {
  auto tc = make_test_console();
  uint32_t a = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cart_rom_pointer(&tc->cart, 0x80, uint16_t(0x8000 | (a & 0x7FFF))));
    a += 7;
  }
}
BENCHMARK(BM_RomPointerLoRom);

void BM_ReadHvbjoyPoll(benchmark::State& state) {
  auto tc = make_test_console();
  tc->snes.auto_joypad_enable = 1;
  for (auto _ : state) benchmark::DoNotOptimize(snes_read(&tc->snes, 0x004212));
}
BENCHMARK(BM_ReadHvbjoyPoll);

// Batches of 6 to 48 master cycles: one to eight slow 65816 cycles.
void BM_AddCpuCycles(benchmark::State& state) {
  auto tc = make_test_console();
  const uint32_t batch = uint32_t(state.range(0));
  tc->snes.auto_joypad_enable = 1;
  for (auto _ : state) snes_add_cpu_cycles(&tc->snes, batch);
  benchmark::DoNotOptimize(tc->snes.master_cycles);
}
BENCHMARK(BM_AddCpuCycles)->Arg(6)->Arg(8)->Arg(24)->Arg(48);

void BM_AddCpuCyclesWithHIrq(benchmark::State& state) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  s.h_irq_enable = 1;
  s.htime = 200;
  for (auto _ : state) {
    snes_add_cpu_cycles(&s, 24);
    s.timeup = 0;
  }
}
BENCHMARK(BM_AddCpuCyclesWithHIrq);

}  // namespace
