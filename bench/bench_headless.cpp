// The whole console on the floor game side: the headless runner's frames per
// second on the demo ROM (goal: at least 600, ten times real time), and
// where a frame's time goes.
//
// BM_DemoFrame: one whole frame as fablewick-headless runs it (CPU frame on
// the interpreter floor with the APU and S-DSP, render, audio drained); its
// items_per_second is the runner's fps.
// BM_DemoCpuFrame: the frame without the render.
// BM_DemoRender: the render alone, the same logged frame over and over.
//
// Every benchmark starts past the demo's start-up (APU upload, tune on).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "base/host_services.h"
#include "bench/bench_demo.h"
#include "bench/headless_run.h"
#include "runtime/game_side.h"

namespace {

// Runs `step` once per iteration on the demo past its start-up; one item is
// one frame.
template <typename Step>
void measure(benchmark::State& state, bool render, Step step) {
  HeadlessSession session;
  if (!bench_start_demo(state, &session)) return;
  session.render = render;
  for (auto _ : state) step(&session);
  state.SetItemsProcessed(int64_t(state.iterations()));
  headless_session_end(&session);
}

void BM_DemoFrame(benchmark::State& state) {
  measure(state, true, [](HeadlessSession* s) { headless_session_run(s, 1); });
}
BENCHMARK(BM_DemoFrame)->Unit(benchmark::kMicrosecond);

void BM_DemoCpuFrame(benchmark::State& state) {
  measure(state, false, [](HeadlessSession* s) { headless_session_run(s, 1); });
}
BENCHMARK(BM_DemoCpuFrame)->Unit(benchmark::kMicrosecond);

void BM_DemoRender(benchmark::State& state) {
  measure(state, true, [](HeadlessSession*) { interp_render_frame(); });
}
BENCHMARK(BM_DemoRender)->Unit(benchmark::kMicrosecond);

}  // namespace
