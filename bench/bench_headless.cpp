// The whole console on the floor game side: the headless runner's frames per
// second, and where a frame's time goes, on ROMs: the demo (a game-like
// frame: the main line waits for the NMI) and floor_plot (CPU-heavy: the
// main line plots into a work-RAM bitmap without pause, 128 sprites move,
// the bitmap goes to VRAM by DMA every frame), and ppu_hires_text (hires
// text over an interlaced mode 5 background with moving sprites: the main
// line waits for the NMI). Goals: the demo at least 3,000 frames a second,
// floor_plot at least 1,500, ppu_hires_text at least 2,500, the render
// under 1 ms.
//
// BM_*Frame: one whole frame as fablewick-headless runs it (CPU frame on the
// interpreter floor with the APU and S-DSP, render, audio drained); its
// items_per_second is the runner's fps.
// BM_*CpuFrame: the frame without the render.
// BM_*Render: the render alone, the same logged frame over and over.
//
// BM_SuperFxFrame: superfx_busy, the GSU filling its screen at 21 MHz all
// frame long (restarted from its own interrupt), the S-CPU waiting in work
// RAM. Goal: at least 600 frames a second, 10 times real time.
//
// BM_WaitCpuFrame/gates: floor_wait (the main line spends nearly every frame in
// a wait loop of one kind or another) with the wait-loop gates on (1) and off
// (0). Goal: gates on at least twice the frames a second, the same frames and
// work RAM (the floor tests compare them).
//
// BM_IdleCpuFrame/<board>: idle_<board> (the main line waits in work RAM for
// the NMI's flag, no I/O, up to the frame's end) on a plain LoROM board and
// on the SuperFX, SA-1 and Cx4 boards with the coprocessor never started.
// Goal: each coprocessor board's idle frame at most about twice the plain
// board's time.
//
// Every benchmark starts past the ROM's start-up (the demo's APU upload and
// tune start).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_demo.h"
#include "bench/headless_run.h"
#include "runtime/game_side.h"
#include "runtime/wait_gates.h"

namespace {

// Runs `step` once per iteration on the ROM past its start-up; one item is
// one frame. `rom_path`: where the game side looks for firmware (none: only
// in the working folder).
template <typename Step>
void measure(benchmark::State& state, const char* rom, bool render, Step step, const char* rom_path = nullptr) {
  HeadlessSession session;
  session.rom_path = rom_path;
  if (!bench_start_rom(state, rom, &session)) return;
  session.render = render;
  for (auto _ : state) step(&session);
  state.SetItemsProcessed(int64_t(state.iterations()));
  headless_session_end(&session);
}

void frame(HeadlessSession* s) { headless_session_run(s, 1); }
void render_only(HeadlessSession*) { interp_render_frame(); }

void BM_DemoFrame(benchmark::State& state) { measure(state, "demo.sfc", true, frame); }
void BM_DemoCpuFrame(benchmark::State& state) { measure(state, "demo.sfc", false, frame); }
void BM_DemoRender(benchmark::State& state) { measure(state, "demo.sfc", true, render_only); }
void BM_PlotFrame(benchmark::State& state) { measure(state, "floor_plot.sfc", true, frame); }
void BM_PlotCpuFrame(benchmark::State& state) { measure(state, "floor_plot.sfc", false, frame); }
void BM_PlotRender(benchmark::State& state) { measure(state, "floor_plot.sfc", true, render_only); }

void BM_SuperFxFrame(benchmark::State& state) { measure(state, "superfx_busy.sfc", true, frame); }
void BM_HiresTextFrame(benchmark::State& state) { measure(state, "ppu_hires_text.sfc", true, frame); }
void BM_HiresTextRender(benchmark::State& state) { measure(state, "ppu_hires_text.sfc", true, render_only); }

// The idle fixture of one board. The Cx4's board is refused without its data
// ROM beside the ROM: a scratch folder holds one (zeros: the chip never runs).
void BM_IdleCpuFrame(benchmark::State& state, const char* board) {
  char folder[] = "/tmp/fw_bench_idle_XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string rom = std::string("idle_") + board + ".sfc";
  const std::string rom_path = std::string(folder) + "/" + rom;
  if (FILE* f = std::fopen((std::string(folder) + "/cx4.rom").c_str(), "wb")) {
    const std::vector<uint8_t> data_rom(3072);
    std::fwrite(data_rom.data(), 1, data_rom.size(), f);
    std::fclose(f);
  }
  measure(state, rom.c_str(), false, frame, rom_path.c_str());
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

void BM_WaitCpuFrame(benchmark::State& state) {
  wait_gates_set_all_off(state.range(0) == 0);
  measure(state, "floor_wait.sfc", false, frame);
  wait_gates_set_all_off(false);
}

BENCHMARK(BM_DemoFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DemoCpuFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DemoRender)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlotFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlotCpuFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlotRender)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SuperFxFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HiresTextFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HiresTextRender)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IdleCpuFrame, plain, "plain")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IdleCpuFrame, superfx, "superfx")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IdleCpuFrame, sa1, "sa1")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IdleCpuFrame, cx4, "cx4")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WaitCpuFrame)->ArgName("gates")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
