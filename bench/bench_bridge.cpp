// Interpreter bridge throughput and dispatch lookup cost.
//
// BM_BridgeCall / BM_BridgeResume: nanoseconds per interpreted instruction
// through the bridge (the wait-loop gates are not built in, so they cost
// nothing here), over a loop of direct-page and long WRAM loads and stores, a
// read-modify-write, stack operations and an interpreted subroutine call, on
// a LoROM console. First argument 1: the console catches up only where it
// must (inline HDMA off, as the floor runs it); 0: after every instruction.
// Second argument 0: the APU's own emulation of the guest time is left out
// (CORVELQUIN_INTERP_NOAPU: the bridge still counts the time and hands it
// over at the threshold, the time is then dropped), so the figure is the
// bridge's alone; 1: the APU runs for it as in a frame.
//
// BM_CoreSameLoop: the bare 65816 core running the same loop on a flat bus
// (bench_cpu's kind of bus), measured in the same run: the yardstick of the
// goal "the bridge at most twice the bare core per instruction", which
// compares it with BM_BridgeResume/1/0.
//
// BM_Dispatch*: lookups in a 20,000-row dispatch table: the exact search, and
// the bridge's question at a call (body for the current M/X, with the ROM
// mirror rule) for a hit and for a miss (two searches).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "runtime/dispatch.h"
#include "runtime/frame_driver.h"
#include "runtime/guest_bus.h"
#include "runtime/interp_bridge.h"
#include "tests/support/flat_bus.h"
#include "tests/support/rom_builder.h"
#include "tests/support/test_console.h"

namespace {

// Native mode, 16-bit A, 8-bit X and Y; 256 passes of 16 instructions.
const uint8_t kLoopHead[] = {
    0xC2, 0x20,              // 8000 REP #$20
    0xE2, 0x10,              // 8002 SEP #$10
    0xA0, 0x00,              // 8004 LDY #$00
    0xA5, 0x10,              // 8006 LDA $10
    0x18,                    // 8008 CLC
    0x69, 0x03, 0x00,        // 8009 ADC #$0003
    0x85, 0x12,              // 800C STA $12
    0xBF, 0x00, 0x20, 0x7E,  // 800E LDA $7E2000,X
    0xE6, 0x14,              // 8012 INC $14
    0x48,                    // 8014 PHA
    0x68,                    // 8015 PLA
    0x20, 0x40, 0x80,        // 8016 JSR $8040
    0x9F, 0x00, 0x30, 0x7E,  // 8019 STA $7E3000,X
    0xE8,                    // 801D INX
    0x88,                    // 801E DEY
    0xD0, 0xE5,              // 801F BNE $8006
};
const uint8_t kCallTail[] = {0x60};           // 8021 RTS
const uint8_t kResumeTail[] = {0x80, 0xE3};   // 8021 BRA $8006
const uint8_t kSubroutine[] = {0xEB, 0x0A, 0x60};  // XBA ; ASL A ; RTS
constexpr uint16_t kStack = 0x1FF0;

std::vector<uint8_t> loop_rom(void) {
  RomBuilder rom(RomMapping::LoRom, 0x20000);
  rom.put(0x008000, kLoopHead, sizeof kLoopHead).put(0x008021, kCallTail, sizeof kCallTail);
  rom.put(0x018000, kLoopHead, sizeof kLoopHead).put(0x018021, kResumeTail, sizeof kResumeTail);
  rom.put(0x008040, kSubroutine, sizeof kSubroutine).put(0x018040, kSubroutine, sizeof kSubroutine);
  return rom.build();
}

struct Rig {
  TestConsole console;
  bool apu;
  Rig(bool deferred, bool apu_on) : console(loop_rom()), apu(apu_on) {
    console.snes.inline_hdma_off = deferred ? 1 : 0;
    g_cpu_state = CpuState{};
    g_cpu_state.wram = console.snes.wram;
    g_cpu_state.flag_i = 1;
    recomp_set_in_frame(false);
    if (!apu) {
      setenv("CORVELQUIN_INTERP_NOAPU", "1", 1);
      interp_bridge_reload_switches();
    }
  }
  ~Rig() {
    g_cpu_state = CpuState{};
    if (!apu) {
      unsetenv("CORVELQUIN_INTERP_NOAPU");
      interp_bridge_reload_switches();
    }
  }
};

void report(benchmark::State& state, uint64_t instructions) {
  state.SetItemsProcessed(int64_t(instructions));
  state.counters["ns/insn"] =
      benchmark::Counter(double(instructions), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BridgeCall(benchmark::State& state) {
  Rig rig(state.range(0) != 0, state.range(1) != 0);
  const uint64_t before = interp_bridge_counters()->steps;
  for (auto _ : state) {
    g_cpu_state.s = kStack;
    const int r = interp_bridge_enter(&g_cpu_state, 0x008000, g_cpu_state.s, nullptr, nullptr, INTERP_MODE_CALL, 0,
                                      0, false, nullptr, 0, false);
    benchmark::DoNotOptimize(r);
  }
  report(state, interp_bridge_counters()->steps - before);
}
BENCHMARK(BM_BridgeCall)->Args({1, 0})->Args({1, 1})->Args({0, 1});

// The floor's main line: writes restart the pass count and hand APU time
// over at each progress check; a deadline ends each slice.
void BM_BridgeResume(benchmark::State& state) {
  Rig rig(state.range(0) != 0, state.range(1) != 0);
  const uint64_t before = interp_bridge_counters()->steps;
  for (auto _ : state) {
    g_cpu_state.s = kStack;
    interp_bridge_set_deadline(g_cpu_state.master_clock + 100000);
    const int r = interp_bridge_resume(&g_cpu_state, 0x018000);
    benchmark::DoNotOptimize(r);
  }
  interp_bridge_set_deadline(0);
  report(state, interp_bridge_counters()->steps - before);
}
BENCHMARK(BM_BridgeResume)->Args({1, 0})->Args({1, 1})->Args({0, 1});

// The resume loop's bytes on a flat bus, run by the bare core.
void BM_CoreSameLoop(benchmark::State& state) {
  FlatBus bus;
  flat_bus_init(&bus);
  flat_bus_load(&bus, 0x018000, kLoopHead, sizeof kLoopHead);
  flat_bus_load(&bus, 0x018021, kResumeTail, sizeof kResumeTail);
  flat_bus_load(&bus, 0x018040, kSubroutine, sizeof kSubroutine);
  Cpu cpu{};
  flat_bus_attach(&bus, &cpu, false);
  cpu.flag_i = 1;
  cpu.pb = 0x01;
  cpu.pc = 0x8000;
  cpu.s = kStack;
  constexpr int kBatch = 1000;
  for (auto _ : state)
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(cpu_step(&cpu));
  report(state, uint64_t(state.iterations()) * kBatch);
}
BENCHMARK(BM_CoreSameLoop);

int dummy_body(CpuState*) { return 0; }

constexpr uint32_t kRows = 20000;

struct Table {
  std::vector<DispatchEntry> rows;
  std::vector<uint32_t> hits, misses;  // probe keys, shuffled
  std::unique_ptr<TestConsole> console = make_test_console();
  Table() {
    for (uint32_t i = 0; i < kRows; ++i) {
      const uint32_t pc = (i / 4096) << 16 | (0x8000 + (i % 4096) * 8);
      rows.push_back(DispatchEntry{pc, {dummy_body, dummy_body, dummy_body, dummy_body}, 0});
      hits.push_back(pc);
      misses.push_back(pc + 3);
    }
    std::mt19937 rng(1234);
    std::shuffle(hits.begin(), hits.end(), rng);
    std::shuffle(misses.begin(), misses.end(), rng);
    recomp_dispatch_install(rows.data(), kRows, nullptr, 0);
    g_cpu_state = CpuState{};
    g_cpu_state.wram = console->snes.wram;
  }
  ~Table() { recomp_dispatch_install(nullptr, 0, nullptr, 0); }
};

void BM_DispatchFind(benchmark::State& state) {
  Table t;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(recomp_dispatch_find(t.hits[i]));
    if (++i == t.hits.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchFind);

void BM_DispatchHasBody(benchmark::State& state) {
  Table t;
  const std::vector<uint32_t>& keys = state.range(0) ? t.hits : t.misses;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(recomp_dispatch_has_body(&g_cpu_state, keys[i]));
    if (++i == keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) ? "hit" : "miss (pc and its mirror)");
}
BENCHMARK(BM_DispatchHasBody)->Arg(1)->Arg(0);

}  // namespace
