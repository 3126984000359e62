// Rewind on the demo ROM, as the desktop loop drives it.
//
// BM_RewindCapture/N: rewind's share of one frame with a snapshot every N
// frames (the thumbnail and the capture; the guest frame itself is not
// timed). N = 6 is the default; N = 1 is the cost of one snapshot. Goal:
// under 100 us per frame at the default.
// BM_RewindRingMemory/N: the heap the full ring holds at the default depth
// (60 snapshots) every N frames: ring_bytes, image_bytes, and
// mb_per_minute, the memory one minute of history costs at that interval.
//
// Every benchmark starts past the demo's start-up (APU upload, tune on).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "bench/bench_demo.h"
#include "bench/headless_run.h"
#include "host/saves/rewind.h"

namespace {

void start_ring(int interval) {
  unsetenv("CORVELQUIN_REWIND");
  unsetenv("CORVELQUIN_REWIND_DEPTH");
  unsetenv("CORVELQUIN_REWIND_INTERVAL");
  rewind_free();
  rewind_configure(true, REWIND_DEFAULT_DEPTH, interval);
  rewind_init();
}

void BM_RewindCapture(benchmark::State& state) {
  HeadlessSession session;
  if (!bench_start_demo(state, &session)) return;
  start_ring(int(state.range(0)));
  // Fill the ring first: every slot's buffer is then allocated, as in play.
  for (int i = 0; i < REWIND_DEFAULT_DEPTH * int(state.range(0)); ++i) rewind_capture();
  for (auto _ : state) {
    state.PauseTiming();
    headless_session_run(&session, 1);
    state.ResumeTiming();
    rewind_thumbnail(session.pixels.data(), HEADLESS_WIDTH, HEADLESS_HEIGHT);
    rewind_capture();
  }
  state.counters["image_bytes"] = double(rewind_info().image_size);
  rewind_free();
  headless_session_end(&session);
}
BENCHMARK(BM_RewindCapture)->Arg(REWIND_DEFAULT_INTERVAL)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RewindRingMemory(benchmark::State& state) {
  HeadlessSession session;
  if (!bench_start_demo(state, &session)) return;
  const int interval = int(state.range(0));
  start_ring(interval);
  for (auto _ : state) {
    for (int i = 0; i < REWIND_DEFAULT_DEPTH * interval; ++i) {
      headless_session_run(&session, 1);
      rewind_thumbnail(session.pixels.data(), HEADLESS_WIDTH, HEADLESS_HEIGHT);
      rewind_capture();
    }
  }
  const RewindInfo info = rewind_info();
  const double seconds = double(info.depth) * double(info.interval) / 60.0;
  state.counters["ring_bytes"] = double(info.bytes);
  state.counters["image_bytes"] = double(info.image_size);
  state.counters["history_seconds"] = seconds;
  state.counters["mb_per_minute"] = double(info.bytes) / 1048576.0 * 60.0 / seconds;
  rewind_free();
  headless_session_end(&session);
}
BENCHMARK(BM_RewindRingMemory)->Arg(REWIND_DEFAULT_INTERVAL)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
