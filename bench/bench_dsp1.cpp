// DSP-1 throughput.
// - Low level: one frame of DSP time (7.6 MHz / 60.0988 Hz = 126,459
//   instructions) caught up in one call, on a loop of ALU, multiplier,
//   pointer and jump words. "x_realtime" is frames per second over 60.0988.
// - High level: one projection command ($06) through the DR handshake per
//   iteration, 7 bytes in and 6 out with the clock caught up before each
//   access the way the cartridge bus does it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "core/chips/dsp1/dsp1.h"
#include "tests/core/chips/dsp1/dsp1_rig.h"

namespace {

using namespace dsp1_test;

constexpr double kFrameRate = 60.0988;
constexpr uint64_t kMasterPerFrame = uint64_t(DSP1_MASTER_HZ / kFrameRate);

void BM_Dsp1LleFrame(benchmark::State& state) {
  std::unique_ptr<Dsp1> d(new Dsp1{});
  const uint32_t program[] = {
      ld(0x1234, D_K),
      ld(0x4321, D_L),
      op({.src = S_A, .dst = D_B, .alu = ADD, .psel = P_M, .dpl = 1}),            // A += M; B = A; DP low + 1
      op({.src = S_TR, .dst = D_MEM, .alu = SUB, .psel = P_RAM, .on_b = 1, .dpl = 2}),  // B -= RAM[DP]; RAM[DP] = TR
      op({.src = S_MEM, .dst = D_TR, .alu = SHL1, .psel = P_N}),                  // A = A << 1 | C(B); TR = RAM[DP]
      op({.src = S_RO, .dst = D_KLR, .alu = INC, .on_b = 1, .dpl = 1}),           // B += 1; K, L from ROM[RP]
      jp(0x080, 0),                                                               // JNCA 0
      jp(JMP, 2),
  };
  for (uint32_t i = 0; i < std::size(program); ++i) d->prog_rom[i] = program[i];
  for (uint32_t i = 0; i < DSP1_DATA_ROM_WORDS; ++i) d->data_rom[i] = uint16_t(i * 97);
  d->has_firmware = 1;
  dsp1_reset(d.get());
  uint64_t t = 0;
  dsp1_run_to_clock(d.get(), t);
  for (auto _ : state) {
    t += kMasterPerFrame;
    dsp1_run_to_clock(d.get(), t);
  }
  benchmark::DoNotOptimize(d->acc_a);
  state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()) / kFrameRate, benchmark::Counter::kIsRate);
  state.counters["instructions"] = benchmark::Counter(double(d->dsp_cycles), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Dsp1LleFrame);

void BM_Dsp1HleProjection(benchmark::State& state) {
  std::unique_ptr<Dsp1> d(new Dsp1{});
  d->hle = 1;
  dsp1_reset(d.get());
  uint64_t t = 0;
  auto access = [&](bool write, uint8_t value) -> uint8_t {
    t += 8;  // a cartridge access at SlowROM speed
    dsp1_run_to_clock(d.get(), t);
    if (write) {
      dsp1_write(d.get(), 0, value);
      return 0;
    }
    return dsp1_read(d.get(), 0);
  };
  auto wait = [&] {
    while (!(dsp1_read(d.get(), 1) & 0x80)) {
      t += 8;
      dsp1_run_to_clock(d.get(), t);
    }
  };
  auto command = [&](uint8_t code, std::initializer_list<uint16_t> in, int outputs) {
    uint32_t sum = 0;
    wait();
    access(true, code);
    for (uint16_t w : in) {
      wait();
      access(true, uint8_t(w));
      access(true, uint8_t(w >> 8));
    }
    for (int i = 0; i < outputs; ++i) {
      wait();
      sum += access(false, 0);
      sum += access(false, 0);
    }
    return sum;
  };
  command(0x02, {0x0EE0, 0x0100, 0x0040, 0x0200, 0x0180, 0x00C0, 0x0800}, 4);
  uint16_t x = 0;
  for (auto _ : state) {
    x = uint16_t(x + 0x0123);
    benchmark::DoNotOptimize(command(0x06, {uint16_t(x & 0x0FFF), 0x0B10, 0x0040}, 3));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Dsp1HleProjection);

}  // namespace
