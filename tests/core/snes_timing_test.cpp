// The console's timing loop: timer IRQ matching, the look-ahead queries and
// the clock entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "core/snes.h"
#include "tests/support/test_console.h"

namespace snes_timing_test {

namespace {

constexpr uint32_t kLine = MASTER_CYCLES_PER_LINE;
constexpr uint32_t kFrame = MASTER_CYCLES_PER_FRAME;

struct IrqCase {
  const char* name;
  bool h_enable, v_enable;
  uint16_t htime, vtime;
  uint16_t start_v, start_h;
  uint32_t run;  // cycles asked of snes_run_cycles
  // Expected:
  uint32_t ran;  // cycles the run returned
  bool fired;
  uint16_t end_v, end_h;
  uint32_t late_count;
};

// The IRQ fires on the cycle that starts at its position and leaves hpos one
// past it; the run returns the cycles up to and including that one. An
// H-IRQ's position is 4 x HTIME, plus 14 (it fires 3.5 dots after the
// match; the comparator counts 4 master cycles a dot, long dots or not):
// HTIME 100 fires at 414, HTIME 0 at 14. A match in the last 3.5 dots of a
// line fires early in the next one, where the line's V match was made
// (HTIME 339 on VTIME 20: 1,370, line 21 position 6; HTIME 338 on line 261:
// 1,366, so line 0 gets it at 2). HTIME 340 never matches. A V-IRQ alone
// fires at position 10.
const IrqCase kIrqCases[] = {
    {"h_only_htime0_fires_3_5_dots_in", true, false, 0, 0x1FF, 10, 0, 5000, 15, true, 10, 15, 0},
    {"h_only_fires_later_in_line", true, false, 100, 0x1FF, 10, 0, 5000, 415, true, 10, 415, 0},
    {"h_only_position_passed_fires_next_line", true, false, 100, 0x1FF, 10, 500, 5000, kLine - 500 + 415, true, 11,
     415, 1},
    {"h_only_run_too_short", true, false, 100, 0x1FF, 10, 0, 414, 414, false, 10, 414, 0},
    {"h_only_htime_338_fires_early_in_the_next_line", true, false, 338, 0x1FF, 0, 0, 5000, 3, true, 0, 3, 0},
    {"h_only_htime_340_is_no_dot_and_never_fires", true, false, 340, 0x1FF, 0, 0, 3 * kLine, 3 * kLine, false, 3, 0,
     0},
    {"h_only_htime_beyond_line_never_fires", true, false, 341, 0x1FF, 0, 0, 3 * kLine, 3 * kLine, false, 3, 0, 0},
    {"v_only_fires_10_cycles_into_the_line", false, true, 0x1FF, 20, 10, 500, kFrame, 10 * kLine - 500 + 11, true, 20,
     11, 0},
    {"v_only_current_line_passed_is_late", false, true, 0x1FF, 10, 10, 500, kFrame, kFrame - 500 + 11, true, 10, 11,
     1},
    {"v_only_vtime_beyond_frame_never_fires", false, true, 0x1FF, 300, 0, 0, kFrame, kFrame, false, 0, 0, 0},
    {"v_only_wraps_to_next_frame", false, true, 0x1FF, 5, 200, 0, kFrame, 67 * kLine + 11, true, 5, 11, 0},
    {"both_fire_at_htime_on_vtime", true, true, 50, 20, 10, 0, kFrame, 10 * kLine + 215, true, 20, 215, 0},
    {"both_late_match_on_vtime_fires_on_the_next_line", true, true, 339, 20, 20, 0, kFrame, kLine + 7, true, 21, 7,
     0},
    {"both_late_match_before_vtime_does_not_fire_on_it", true, true, 339, 20, 19, 1000, kLine, kLine, false, 20, 1000,
     0},
    {"both_other_lines_never_match", true, true, 50, 20, 21, 0, 5 * kLine, 5 * kLine, false, 26, 0, 0},
    {"both_htime_beyond_line_never_fires", true, true, 400, 20, 19, 0, 3 * kLine, 3 * kLine, false, 22, 0, 0},
};

class IrqTiming : public testing::TestWithParam<IrqCase> {};

TEST_P(IrqTiming, FiresWhereExpected) {
  const IrqCase& c = GetParam();
  auto tc = make_test_console();
  Snes& s = tc->snes;
  snes_set_irq_timing(true);
  s.h_irq_enable = c.h_enable;
  s.v_irq_enable = c.v_enable;
  s.htime = c.htime;
  s.vtime = c.vtime;
  tc->place(c.start_v, c.start_h);

  const uint32_t before = s.irq_count;
  EXPECT_EQ(snes_run_cycles(&s, c.run), c.ran);
  EXPECT_EQ(s.timeup, c.fired ? 1 : 0);
  EXPECT_EQ(s.irq_count - before, c.fired ? 1u : 0u);
  EXPECT_EQ(s.vpos, c.end_v);
  EXPECT_EQ(s.hpos, c.end_h);
  EXPECT_EQ(s.irq_late_count, c.late_count);
}

INSTANTIATE_TEST_SUITE_P(Table, IrqTiming, testing::ValuesIn(kIrqCases),
                         [](const testing::TestParamInfo<IrqCase>& info) { return std::string(info.param.name); });

// Dots 323 and 327 take 6 master cycles on a line of 1,364 (4 + 2 x 6 +
// 338 x 4 = 1,364); the short line of 1,360 has 340 dots of 4. Hand-counted
// from the line's start: dot 323 covers 1,292-1,297, dot 324 starts at
// 1,298, dot 327 covers 1,310-1,315, dot 328 starts at 1,316 and dot 339 at
// 1,360. SLHV latches the dot in progress at its read's strobe, 2 master
// cycles on from where the console stands (`hpos` is the strobe's).
struct DotCase {
  bool short_line;
  uint16_t hpos, dot;
};
const DotCase kDotCases[] = {
    {false, 2, 0},      {false, 1291, 322}, {false, 1292, 323}, {false, 1297, 323}, {false, 1298, 324},
    {false, 1309, 326}, {false, 1310, 327}, {false, 1315, 327}, {false, 1316, 328}, {false, 1359, 338},
    {false, 1360, 339}, {false, 1363, 339}, {true, 1292, 323},  {true, 1296, 324},  {true, 1315, 328},
    {true, 1356, 339},  {true, 1359, 339},
};

// Places the console on line 240, short or not (the field decides).
void place_on_line_240(TestConsole& tc, bool short_line) {
  tc.ppu->regs.setini = 0;
  tc.ppu->interlace_field = short_line ? 1 : 0;
  tc.place(SHORT_LINE, 0);
  ASSERT_EQ(snes_line_cycles(&tc.snes, SHORT_LINE), short_line ? SHORT_LINE_CYCLES : kLine);
}

TEST(Dots, TheCounterLatchShowsTheDotInProgress) {
  for (const DotCase& c : kDotCases) {
    auto tc = make_test_console();
    place_on_line_240(*tc, c.short_line);
    tc->snes.hpos = uint16_t(c.hpos - 2);  // the strobe, 2 cycles into the read
    (void)snes_read_bbus(&tc->snes, 0x37);
    EXPECT_EQ(tc->ppu->ophct, c.dot) << "hpos " << c.hpos << (c.short_line ? " (short line)" : "");
  }
}

// The H-IRQ's comparator counts 4 master cycles a dot whatever the line's
// long dots: HTIME past dot 323 or 327 fires as on the short line, 14 cycles
// after 4 x HTIME (a cycle-accurate reference's H/V-IRQ sweep across the
// long dots moves on by 4 cycles a step throughout).
TEST(Dots, TheHIrqCountsFourCyclesADotThroughTheLongDots) {
  struct Case {
    bool short_line;
    uint16_t htime;
    uint32_t fire;  // master cycles from line 240's start (past its end: in line 241)
  };
  const Case cases[] = {
      {false, 322, 1288 + 14}, {false, 323, 1292 + 14}, {false, 324, 1296 + 14}, {false, 327, 1308 + 14},
      {false, 328, 1312 + 14}, {false, 336, 1344 + 14}, {false, 338, 1352 + 14},  // 1,366: line 241 at 2
      {true, 324, 1296 + 14},  {true, 328, 1312 + 14},  {true, 339, 1356 + 14},
  };
  for (const Case& c : cases) {
    auto tc = make_test_console();
    place_on_line_240(*tc, c.short_line);
    Snes& s = tc->snes;
    s.h_irq_enable = 1;
    s.v_irq_enable = 1;
    s.vtime = SHORT_LINE;
    s.htime = c.htime;
    EXPECT_EQ(snes_run_cycles(&s, 2 * kLine), c.fire + 1) << "HTIME " << c.htime;
    EXPECT_EQ(s.timeup, 1) << "HTIME " << c.htime;
  }
}

TEST(IrqTimingLate, LateIrqIsCountedOncePerKeyWithItsLineAndDistance) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  s.h_irq_enable = 1;
  s.htime = 25;  // position 114
  tc->place(7, 300);
  snes_run_cycles(&s, 10);  // position already behind: late by 186
  snes_run_cycles(&s, 10);  // same line and position: not counted again
  EXPECT_EQ(s.irq_late_count, 1u);
  EXPECT_EQ(s.irq_late_line, 7);
  EXPECT_EQ(s.irq_late_by, 186);
  EXPECT_EQ(s.irq_late_key, (7u << 16) | 114u);
  EXPECT_EQ(s.timeup, 0);
}

TEST(IrqTimingLate, MatchingOffNeverFires) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  s.h_irq_enable = 1;
  s.htime = 0;
  snes_set_irq_timing(false);
  EXPECT_EQ(snes_run_cycles(&s, 2 * kLine), 2 * kLine);
  snes_set_irq_timing(true);
  EXPECT_EQ(s.timeup, 0);
  EXPECT_EQ(s.irq_count, 0u);
}

TEST(IrqTimingLate, FrameWithoutTheIrqIsCountedSilent) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  s.v_irq_enable = 1;
  s.vtime = 300;  // never reached
  EXPECT_EQ(snes_run_cycles(&s, kFrame), kFrame);
  EXPECT_EQ(s.irq_silent_frames, 1u);
  EXPECT_EQ(s.irq_silent_vtime, 300);
}

// Running exactly snes_cycles_to_irq() cycles fires on the last one, and one
// cycle fewer does not fire, from many positions and settings.
TEST(CyclesToIrq, RunningTheAnswerFiresOnTheLastCycle) {
  std::mt19937 rng(1234);
  int checked = 0;
  auto tc = make_test_console();
  Snes& s = tc->snes;
  for (int i = 0; i < 400; ++i) {
    s.timeup = 0;
    s.irq_fired = 0;
    const int mode = i % 3;  // H only, V only, both
    s.h_irq_enable = mode != 1;
    s.v_irq_enable = mode != 0;
    s.htime = uint16_t(rng() % DOTS_PER_LINE);
    s.vtime = uint16_t(rng() % 262);
    tc->place(uint16_t(rng() % 262), uint16_t(rng() % 1364));
    const uint32_t match = 4 * s.htime;
    if (i % 5 == 0 && s.h_irq_enable) s.hpos = uint16_t(match);  // standing on the match
    if (i % 5 == 1 && s.h_irq_enable) s.hpos = uint16_t(std::min(match + H_IRQ_DELAY, kLine - 1));  // on the IRQ
    if (i % 7 == 0 && !s.h_irq_enable) s.hpos = 0;

    const uint32_t n = snes_cycles_to_irq(&s);
    ASSERT_GT(n, 0u);
    Snes probe = s;
    if (n > 1) {
      // The probe shares the PPU, whose field a frame's start flips (and the
      // field decides the short line): the real run starts from the same one.
      const uint8_t field = tc->ppu->interlace_field;
      EXPECT_EQ(snes_run_cycles(&probe, n - 1), n - 1) << "i=" << i;
      EXPECT_EQ(probe.timeup, 0) << "i=" << i;
      tc->ppu->interlace_field = field;
    }
    EXPECT_EQ(snes_run_cycles(&s, n), n) << "i=" << i;
    EXPECT_EQ(s.timeup, 1) << "i=" << i;
    ++checked;
  }
  EXPECT_EQ(checked, 400);
}

TEST(CyclesToIrq, NoneWhenNothingCanFire) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  EXPECT_EQ(snes_cycles_to_irq(nullptr), 0u);
  EXPECT_EQ(snes_cycles_to_irq(&s), 0u);  // no enable
  s.h_irq_enable = 1;
  s.htime = 340;
  EXPECT_EQ(snes_cycles_to_irq(&s), 0u);  // no line shows dot 340
  s.htime = 341;
  EXPECT_EQ(snes_cycles_to_irq(&s), 0u);  // beyond the line
  s.v_irq_enable = 1;
  EXPECT_EQ(snes_cycles_to_irq(&s), 0u);  // still beyond the line with V-IRQ on
  s.h_irq_enable = 0;
  s.vtime = 262;
  EXPECT_EQ(snes_cycles_to_irq(&s), 0u);  // no such line
  s.vtime = 3;
  s.timeup = 1;
  EXPECT_EQ(snes_cycles_to_irq(&s), 0u);  // already raised
}

TEST(CyclesToIrq, JustFiredVIrqWaitsAWholeFrame) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  s.v_irq_enable = 1;
  s.vtime = 40;
  tc->place(40, 0);
  EXPECT_EQ(snes_cycles_to_irq(&s), 11u);  // due 10 cycles in
  snes_run_cycles(&s, 11);
  s.timeup = 0;
  EXPECT_EQ(snes_cycles_to_irq(&s), kFrame);  // hpos = 11: next frame's line 40, position 10
}

TEST(CyclesToLine, CountsToTheLineStart) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  EXPECT_EQ(snes_cycles_to_line(nullptr, 10), 0u);
  tc->place(10, 0);
  EXPECT_EQ(snes_cycles_to_line(&s, 10), 0u);
  EXPECT_EQ(snes_cycles_to_line(&s, 262), 0u);
  tc->place(10, 100);
  EXPECT_EQ(snes_cycles_to_line(&s, 225), 215 * kLine - 100);
  EXPECT_EQ(snes_cycles_to_line(&s, 10), kFrame - 100);  // already past its start: next frame
  EXPECT_EQ(snes_cycles_to_line(&s, 3), (3 + 262 - 10) * kLine - 100);
  const uint32_t n = snes_cycles_to_line(&s, 225);
  snes_run_cycles(&s, n);
  EXPECT_EQ(s.vpos, 225);
  EXPECT_EQ(s.hpos, 0);
}

TEST(Clock, CatchUpStopsAtTheIrqAndMovesBackWithoutRunning) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  s.master_cycles = 1000;
  s.h_irq_enable = 1;
  s.htime = 100;  // position 414
  snes_catch_up(&s, 1000 + 2 * kLine);
  EXPECT_EQ(s.master_cycles, 1000u + 415u);
  EXPECT_EQ(s.hpos, 415);
  EXPECT_EQ(s.timeup, 1);

  snes_catch_up(&s, 500);  // behind the clock: re-based, position untouched
  EXPECT_EQ(s.master_cycles, 500u);
  EXPECT_EQ(s.hpos, 415);
  EXPECT_EQ(s.vpos, 0);

  s.h_irq_enable = 0;
  snes_add_cpu_cycles(&s, kLine);
  EXPECT_EQ(s.master_cycles, 500u + kLine);
  EXPECT_EQ(s.vpos, 1);
  EXPECT_EQ(s.hpos, 415);
}

TEST(Clock, RunOfZeroOnlyRefreshesVBlankFlag) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  s.vpos = 230;
  s.in_vblank = 0;
  EXPECT_EQ(snes_run_cycles(&s, 0), 0u);
  EXPECT_EQ(s.in_vblank, 1);
}

TEST(Clock, ApuDebtIsCappedAndNonFiniteDebtIsDropped) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  const uint64_t before = tc->apu.apu_cycles;
  s.apu_cycles_owed = 25000.75;
  snes_run_apu_pending(&s);
  EXPECT_EQ(tc->apu.apu_cycles - before, 10000u);
  EXPECT_DOUBLE_EQ(s.apu_cycles_owed, 0.0);

  s.apu_cycles_owed = 12.5;
  snes_run_apu_pending(&s);
  EXPECT_EQ(tc->apu.apu_cycles - before, 10012u);
  EXPECT_DOUBLE_EQ(s.apu_cycles_owed, 0.5);

  s.apu_cycles_owed = std::numeric_limits<double>::quiet_NaN();
  snes_run_apu_pending(&s);
  EXPECT_EQ(tc->apu.apu_cycles - before, 10012u);
  EXPECT_DOUBLE_EQ(s.apu_cycles_owed, 0.0);
}

TEST(Clock, SanitizeClampsALoadedPosition) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  s.hpos = 60000;
  s.vpos = 9999;
  s.apu_cycles_owed = std::numeric_limits<double>::infinity();
  s.wram_port = 0xFFFFFFFF;
  s.timeup_line = 300;  // no such line: no rising TIMEUP
  s.timeup_pos = 12;
  snes_sanitize_timing(&s);
  EXPECT_EQ(s.timeup_line, 0);
  EXPECT_EQ(s.hpos, kLine - 1);
  EXPECT_EQ(s.vpos, LINES_PER_FRAME - 1);
  EXPECT_DOUBLE_EQ(s.apu_cycles_owed, 0.0);
  EXPECT_EQ(s.wram_port, 0x1FFFFu);
  EXPECT_EQ(s.in_vblank, 1);
  // The loop runs normally afterwards: one cycle ends the line and the frame.
  EXPECT_EQ(snes_run_cycles(&s, 1), 1u);
  EXPECT_EQ(s.vpos, 0);
  EXPECT_EQ(s.hpos, 0);
}

// A $420B DMA starts as the 6-cycle write ends, waits for the DMA unit's
// 8-cycle clock, spends 8 cycles, then 8 per channel and 8 per byte; the
// CPU stands still up to a whole number of its next cycle after that, never
// none (without a CPU: 8, a ROM fetch). The hook gets the DMA unit's part.
TEST(Clock, DmaCostAdvancesTheClockOrGoesToTheHook) {
  auto tc = make_test_console();
  Snes& s = tc->snes;
  s.master_cycles = 0;
  tc->dma.channels[0].size = 0;  // 65536 bytes
  snes_write_cpu_register(&s, 0x420B, 0x01);
  // From 6, a tick of the unit's clock (2 before a multiple of 8): the
  // overhead to 14, the channel to 22, the bytes to 6 + 8 x 65,538; the CPU
  // stands still the next whole 8 above the unit's 8 x 65,538.
  EXPECT_EQ(s.master_cycles, 8u * 65539u);

  s.master_cycles = 2;  // the write ends 2 past a tick
  tc->dma.channels[0].size = 1;
  snes_write_cpu_register(&s, 0x420B, 0x01);
  EXPECT_EQ(s.master_cycles, 2u + 24u + 8u) << "30 cycles of DMA with the wait: the next whole 8";

  s.master_cycles = 0;
  snes_write_cpu_register(&s, 0x420B, 0x00);
  EXPECT_EQ(s.master_cycles, 0u) << "no channel, no DMA";

  static uint64_t hooked;
  hooked = 0;
  snes_dma_time_hook = [](Snes*, uint64_t cycles) { hooked += cycles; };
  s.master_cycles = 0;
  tc->dma.channels[1].size = 16;
  tc->dma.channels[3].size = 2;
  snes_write_cpu_register(&s, 0x420B, 0x0A);
  snes_dma_time_hook = nullptr;
  EXPECT_EQ(hooked, 0u + 8u + (8u * 16u + 8u) + (8u * 2u + 8u)) << "the write ends on a tick";
  EXPECT_EQ(s.master_cycles, 0u);
}

}  // namespace

}  // namespace snes_timing_test
