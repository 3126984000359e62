// Coverage capture's cost per interpreted instruction.
//
// BM_CoverageCapture: nanoseconds per instruction through the interpreter
// bridge (call mode) with capture off (argument 0) and on (1), over a loop
// that calls a subroutine without a translated body and leaves through an
// indirect jump, so that with capture on every instruction is costed and
// both sites are found again on every pass. Off, the bridge tests one flag
// per instruction; on, each instruction adds a cost-table update. Goals:
// off as fast as the bridge without capture, on at most 1.5 times off.
//
// BM_CoverageCostSample: one cost-table update alone, over a working set of
// `argument` distinct instruction addresses.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "runtime/interp_bridge.h"
#include "runtime/tier2_coverage.h"
#include "tests/support/rom_builder.h"
#include "tests/support/test_console.h"

namespace {

// Native mode, 8-bit A, 16-bit X and Y; 128 passes, then RTS.
const uint8_t kProgram[] = {
    0xE2, 0x20,        // 8000 SEP #$20
    0xC2, 0x10,        // 8002 REP #$10
    0xA2, 0x80, 0x00,  // 8004 LDX #$0080
    0x20, 0x40, 0x80,  // 8007 JSR $8040       ; a call to code without a body
    0xB5, 0x40,        // 800A LDA $40,X       ; $41-$C0, clear of the vector
    0x69, 0x01,        // 800C ADC #$01
    0x95, 0x40,        // 800E STA $40,X
    0xCA,              // 8010 DEX
    0xF0, 0x03,        // 8011 BEQ $8016
    0x6C, 0x30, 0x00,  // 8013 JMP ($0030)     ; back to $8007, a jump to code without a body
    0x60,              // 8016 RTS
};
const uint8_t kSubroutine[] = {0xEB, 0x0A, 0xEB, 0x60};  // XBA ; ASL A ; XBA ; RTS

std::vector<uint8_t> loop_rom(void) {
  RomBuilder rom(RomMapping::LoRom, 0x8000);
  rom.put(0x008000, kProgram, sizeof kProgram).put(0x008040, kSubroutine, sizeof kSubroutine);
  return rom.build();
}

struct Rig {
  TestConsole console;
  std::string folder;
  explicit Rig(bool capture) : console(loop_rom()) {
    console.snes.inline_hdma_off = 1;
    g_cpu_state = CpuState{};
    g_cpu_state.wram = console.snes.wram;
    g_cpu_state.flag_i = 1;
    console.snes.wram[0x30] = 0x07;  // JMP ($0030) goes back to $8007
    console.snes.wram[0x31] = 0x80;
    recomp_set_in_frame(false);
    // The journal goes to a scratch folder.
    char tmpl[] = "/tmp/fw_bench_coverage_XXXXXX";
    if (mkdtemp(tmpl)) folder = tmpl;
    setenv("CORVELQUIN_TIER2_MANIFEST", (folder + "/cov.json").c_str(), 1);
    tier2_forget_all();
    tier2_set_overrides(false, -1, capture ? 1 : 0);
  }
  ~Rig() {
    tier2_forget_all();
    unsetenv("CORVELQUIN_TIER2_MANIFEST");
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    g_cpu_state = CpuState{};
  }
};

void BM_CoverageCapture(benchmark::State& state) {
  Rig rig(state.range(0) != 0);
  const uint64_t before = interp_bridge_counters()->steps;
  for (auto _ : state) {
    g_cpu_state.s = 0x1FF0;
    const int r = interp_bridge_enter(&g_cpu_state, 0x008000, g_cpu_state.s, nullptr, nullptr, INTERP_MODE_CALL, 0,
                                      0, false, nullptr, 0, false);
    benchmark::DoNotOptimize(r);
  }
  const uint64_t instructions = interp_bridge_counters()->steps - before;
  state.SetItemsProcessed(int64_t(instructions));
  state.counters["ns/insn"] =
      benchmark::Counter(double(instructions), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(state.range(0) ? "capture on" : "capture off");
  if (state.range(0) && tier2_site_count() != 2) state.SkipWithError("the loop's two sites were not recorded");
}
BENCHMARK(BM_CoverageCapture)->Arg(0)->Arg(1);

void BM_CoverageCostSample(benchmark::State& state) {
  tier2_forget_all();
  tier2_set_overrides(false, -1, 1);
  const uint32_t addresses = uint32_t(state.range(0));
  uint32_t i = 0;
  for (auto _ : state) {
    tier2_cost_sample(0x008000 + 3 * i, 2, 0, 3);
    if (++i == addresses) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  tier2_forget_all();
}
BENCHMARK(BM_CoverageCostSample)->Arg(64)->Arg(4096)->Arg(65536);

}  // namespace
