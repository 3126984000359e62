// A fixture ROM (the demo, mostly) on the headless runner's session, for the benchmarks that
// time something on a running game.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/host_services.h"
#include "bench/headless_run.h"

constexpr uint32_t kBenchWarmUpFrames = 120;  // past the demo's start-up (APU upload, tune on)

// Starts the ROM `name` of the fixture folder (with the session's settings,
// run-ahead included) and runs it past its start-up; false (with a skip) when
// it cannot be read or started.
inline bool bench_start_rom(benchmark::State& state, const char* name, HeadlessSession* session) {
  const std::string path = std::string(FW_ROM_DIR) + "/" + name;
  uint64_t size = 0;
  char* rom = read_whole_file(path.c_str(), &size);
  const bool started = rom && headless_session_start(session, reinterpret_cast<const uint8_t*>(rom), size_t(size));
  std::free(rom);
  if (!started) {
    state.SkipWithError("the ROM could not be started");
    return false;
  }
  headless_session_run(session, kBenchWarmUpFrames);
  return true;
}

inline bool bench_start_demo(benchmark::State& state, HeadlessSession* session) {
  return bench_start_rom(state, "demo.sfc", session);
}
