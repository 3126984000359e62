// GSU throughput: instructions per second of the interpreter through
// gsu_catch_up, over a cached loop of ALU work with prefixes, and over a loop
// that plots rows of pixels through the pixel caches into RAM. A SuperFX
// game at 21 MHz runs at most ~21 M instructions per second of game time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/chips/superfx/superfx.h"

namespace {

constexpr uint16_t kIterations = 60000;

// $00:8000 (ROM offset 0). CACHE, the loop counter and address, then a
// 16-step body run kIterations times.
const uint8_t kAluLoop[] = {
    0x02,                                                // CACHE
    0xFC, uint8_t(kIterations), uint8_t(kIterations >> 8),  // IWT R12, #count
    0xFD, 0x07, 0x80,                                    // IWT R13, #$8007
    0xD1,                                                // 8007 INC R1
    0x21, 0x52,                                          // WITH R1 ; ADD R2
    0xB3, 0x64,                                          // FROM R3 ; SUB R4
    0x3D, 0x54,                                          // ALT1 ; ADC R4
    0x4F,                                                // NOT
    0x20, 0x13,                                          // MOVE R3, R0
    0x95,                                                // SEX
    0x96,                                                // ASR
    0xC5,                                                // OR R5
    0x85,                                                // MULT R5
    0x3C,                                                // LOOP
    0x01,                                                // NOP (delay slot)
    0x00, 0x01,                                          // STOP
};
// The NOP in the pipe at GO, three set-up instructions, the body, STOP.
constexpr uint64_t kAluSteps = 16ull * kIterations + 5;

struct Board {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x100000);
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000);
  Gsu gsu{};
  Board() {
    gsu.rom = rom.data();
    gsu.rom_size = uint32_t(rom.size());
    gsu.ram = ram.data();
    gsu.ram_size = uint32_t(ram.size());
    gsu_reset(&gsu);
    gsu_write_register(&gsu, 0x3039, 1);  // 21 MHz
  }
  // Starts the program at $00:8000 and catches up until it stops.
  void run_program() {
    gsu_write_register(&gsu, 0x3034, 0x00);
    gsu_write_register(&gsu, 0x301E, 0x00);
    gsu_write_register(&gsu, 0x301F, 0x80);
    uint64_t t = gsu.clock_cursor;
    while (gsu.sfr & GSU_SFR_GO) {
      t += 1 << 20;
      gsu_catch_up(&gsu, t);
    }
  }
};

void BM_GsuAluLoop(benchmark::State& state) {
  Board b;
  std::memcpy(b.rom.data(), kAluLoop, sizeof kAluLoop);
  for (auto _ : state) b.run_program();
  state.counters["instructions"] =
      benchmark::Counter(double(kAluSteps) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GsuAluLoop)->Unit(benchmark::kMillisecond);

void BM_GsuPlotLoop(benchmark::State& state) {
  // Rows of 128 pixels: per row IWT R1 and a 128-pass LOOP of PLOT, then the
  // next row; 128 rows, then RPIX writes the caches out.
  const uint8_t program[] = {
      0x02,              // 8000 CACHE
      0x3D, 0x4E,        // 8001 CMODE (R0 = 0: no options)
      0xA0, 0x05,        // 8003 IBT R0, #5
      0x4E,              // 8005 COLOR
      0xF2, 0x00, 0x00,  // 8006 IWT R2, #0
      0xF3, 0x80, 0x00,  // 8009 IWT R3, #128 (rows)
      0xF1, 0x00, 0x00,  // 800C row: IWT R1, #0
      0xFC, 0x80, 0x00,  // 800F IWT R12, #128
      0xFD, 0x15, 0x80,  // 8012 IWT R13, #$8015
      0x4C,              // 8015 PLOT
      0x3C,              // 8016 LOOP
      0x01,              // 8017 NOP
      0xD2,              // 8018 INC R2
      0xE3,              // 8019 DEC R3
      0x08, 0xF0,        // 801A BNE row ($801C - 16 = $800C)
      0x01,              // 801C NOP
      0x3D, 0x4C,        // 801D RPIX
      0x00, 0x01,        // 801F STOP
  };
  // The NOP at GO, 7 set-up steps, per row 3 + 128 x 3 + 4, then 3.
  constexpr uint64_t kSteps = 1 + 7 + 128ull * (3 + 128 * 3 + 4) + 3;
  Board b;
  std::memcpy(b.rom.data(), program, sizeof program);
  b.gsu.scmr = 0x01;  // 4 bpp, 128 lines
  for (auto _ : state) b.run_program();
  state.counters["instructions"] =
      benchmark::Counter(double(kSteps) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GsuPlotLoop)->Unit(benchmark::kMillisecond);

}  // namespace
