// PPU costs per frame: replaying a frame whose write log is full (4,096
// register writes plus eight OAM and eight CGRAM snapshots), the way the
// frame renderer walks it line by line.
#include <benchmark/benchmark.h>

#include "core/ppu.h"
#include "core/ppu_replay.h"
#include "core/snes.h"
#include "tests/support/test_console.h"

namespace {

// Logs one full frame: scroll, window and colour writes spread over every
// line (HDMA-like), and OAM and CGRAM runs every 25 lines.
void log_full_frame(TestConsole* tc) {
  Ppu* p = tc->ppu.get();
  ppu_replay_arm(p);
  static const uint8_t kRegs[] = {0x0D, 0x0D, 0x0E, 0x0E, 0x26, 0x27, 0x32, 0x2C};
  uint32_t logged = 0;
  for (uint16_t line = 0; line < 224 && logged < PPU_REPLAY_MAX_WRITES; ++line) {
    tc->place(line, 1100);
    for (int i = 0; i < 19 && logged < PPU_REPLAY_MAX_WRITES; ++i, ++logged)
      ppu_write_register(p, kRegs[i & 7], uint8_t(line + i));
    if (line % 25 == 10) {
      ppu_write_register(p, 0x02, 0);
      ppu_write_register(p, 0x04, uint8_t(line));
      ppu_write_register(p, 0x04, 0);
      ppu_write_register(p, 0x21, 0);
      ppu_write_register(p, 0x22, uint8_t(line));
      ppu_write_register(p, 0x22, 0);
    }
  }
  tc->place(VBLANK_START_LINE, 0);
  ppu_replay_vblank_swap();
}

void BM_ReplayFullLogFrame(benchmark::State& state) {
  auto tc = make_test_console();
  Ppu* p = tc->ppu.get();
  log_full_frame(tc.get());
  const PpuReplayFrame* closed = ppu_replay_frame(0);
  if (!closed || closed->write_count != int32_t(PPU_REPLAY_MAX_WRITES) || closed->oam_count != 8) {
    state.SkipWithError("the frame's log is not full");
    return;
  }
  uint8_t hdmaen;
  for (auto _ : state) {
    ppu_replay_begin(p);
    ppu_replay_until_line(p, 261);
    ppu_replay_take_hdmaen(&hdmaen);
    for (int line = 1; line <= 224; ++line) {
      ppu_replay_until_line(p, line - 1);
      ppu_replay_take_hdmaen(&hdmaen);
    }
    ppu_replay_end(p);
    benchmark::DoNotOptimize(p->regs);
  }
}
BENCHMARK(BM_ReplayFullLogFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
