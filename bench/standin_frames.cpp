// Translated code against the floor: the CPU frame (no render) of one ROM on
// whichever game side this program is linked with. Built once on the floor
// (bench_standin_floor) and once per ROM the stand-in generator translated
// (bench_standin_demo, bench_standin_floor_plot); the ratio of the
// translated build's frame time to the floor's on the same ROM is what
// static recompilation buys. FW_STANDIN_ROM names the ROM of a translated
// build; the floor build runs both.
//
// BM_StandinCpuFrame/<rom> (translated, or demo and floor_plot on the floor):
// one CPU frame past the ROM's start-up.
#include <benchmark/benchmark.h>

#include "bench/bench_demo.h"
#include "bench/headless_run.h"

namespace {

void BM_StandinCpuFrame(benchmark::State& state, const char* rom) {
  HeadlessSession session;
  if (!bench_start_rom(state, rom, &session)) return;
  session.render = false;
  for (auto _ : state) headless_session_run(&session, 1);
  state.SetItemsProcessed(int64_t(state.iterations()));
  headless_session_end(&session);
}

}  // namespace

#ifdef FW_STANDIN_ROM
BENCHMARK_CAPTURE(BM_StandinCpuFrame, translated, FW_STANDIN_ROM ".sfc")->Unit(benchmark::kMicrosecond);
#else
BENCHMARK_CAPTURE(BM_StandinCpuFrame, demo, "demo.sfc")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StandinCpuFrame, floor_plot, "floor_plot.sfc")->Unit(benchmark::kMicrosecond);
#endif
