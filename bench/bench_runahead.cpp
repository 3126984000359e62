// Run-ahead on the demo ROM, as the headless runner runs it.
//
// BM_RunAheadDisplayedFrame/N: one displayed frame with N frames ahead (the
// real frame, N frames ahead, two snapshots and a rollback, the renders);
// items_per_second is the runner's displayed frames per second (goal for
// N = 2: at least 600, ten times real time). allocations_per_frame counts
// the heap allocations (malloc, calloc, realloc, and operator new through
// them) a displayed frame makes once run-ahead is going: the goal is none.
// BM_SnapshotSaveAndLoad: one snapshot of the running demo taken and put
// back (goal: under 50 us).
//
// Every benchmark starts past the demo's start-up (APU upload, tune on).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/host_services.h"
#include "bench/bench_demo.h"
#include "bench/headless_run.h"
#include "host/saves/runahead.h"
#include "host/saves/snapshot.h"

// ---- counting allocations ------------------------------------------------------
// The program's own allocator entry points, in front of the C library's (the
// sanitizers bring theirs, so a sanitized build counts nothing).
#if !defined(__SANITIZE_ADDRESS__)
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

extern "C" void* malloc(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}
namespace {
uint64_t allocations() { return g_allocations.load(std::memory_order_relaxed); }
}  // namespace
#else
namespace {
uint64_t allocations() { return 0; }
}  // namespace
#endif

namespace {

// The demo past its start-up with `runahead` frames ahead (which also grows
// run-ahead's buffers).
bool start_demo(benchmark::State& state, HeadlessSession* session, int runahead) {
  session->runahead = runahead;
  return bench_start_demo(state, session);
}

void BM_RunAheadDisplayedFrame(benchmark::State& state) {
  HeadlessSession session;
  if (!start_demo(state, &session, int(state.range(0)))) return;
  const uint64_t before = allocations();
  const uint64_t failures = runahead_snapshot_failures();
  for (auto _ : state) headless_session_run(&session, 1);
  const uint64_t made = allocations() - before;
  if (runahead_snapshot_failures() != failures) state.SkipWithError("frames ran without look-ahead");
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["allocations_per_frame"] = double(made) / double(state.iterations());
  headless_session_end(&session);
}
BENCHMARK(BM_RunAheadDisplayedFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_SnapshotSaveAndLoad(benchmark::State& state) {
  HeadlessSession session;
  if (!start_demo(state, &session, 0)) return;
  std::vector<uint8_t> buffer(snapshot_size_bound());
  uint64_t bytes = 0;
  const uint64_t before = allocations();
  for (auto _ : state) {
    bytes = snapshot_save(buffer.data(), buffer.size());
    if (bytes == 0 || !snapshot_load(buffer.data(), bytes)) {
      state.SkipWithError("the snapshot could not be taken or put back");
      break;
    }
  }
  state.counters["snapshot_bytes"] = double(bytes);
  state.counters["allocations_per_round"] = double(allocations() - before) / double(state.iterations());
  headless_session_end(&session);
}
BENCHMARK(BM_SnapshotSaveAndLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
