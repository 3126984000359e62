// One whole frame of the console's timing loop: HDMA at H = 1112 (dot 278)
// of every visible line, VBlank and NMI at line 225, auto-joypad and its busy
// window, the HDMA frame start at line 0's H = 20 or 24 (dot 5 or 6, after
// the DMA unit's clock); and the $4212 busy-wait advance.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/snes.h"
#include "tests/support/test_console.h"

namespace snes_frame_test {

namespace {

struct Seen {
  SnesEvent event;
  uint16_t vpos;
  uint16_t hpos;
};
std::vector<Seen>* g_seen;

void record(Snes* s, SnesEvent e, uint16_t vpos) { g_seen->push_back({e, vpos, s->hpos}); }

// $4212 as the interpreter sees it: inside the bridge a read does not move
// the position.
uint8_t peek_hvbjoy(Snes* s) {
  TimedReads timed;
  return snes_read_cpu_register(s, 0x4212);
}

// The console clock at the start of line 225 when a frame starts at 0:
// 306,900, which is 212 past a multiple of 256, so the automatic joypad read
// starts at position 300 (306,900 + 300 = 1,199 x 256).
constexpr uint32_t kAutoJoypadStartFromZero = 300;

// A read's strobe: 2 master cycles into its cycle, where the console stands.
constexpr uint16_t kStrobe = 2;

class FrameTest : public testing::Test {
 protected:
  void SetUp() override {
    g_seen = &seen;
    snes_event_probe = record;
    tc = make_test_console();
  }
  void TearDown() override {
    snes_event_probe = nullptr;
    g_seen = nullptr;
  }
  std::vector<Seen> of(SnesEvent e) const {
    std::vector<Seen> out;
    for (const Seen& s : seen)
      if (s.event == e) out.push_back(s);
    return out;
  }
  std::vector<Seen> seen;
  std::unique_ptr<TestConsole> tc;
};

TEST_F(FrameTest, OneFrameRunsEveryLineEventOnce) {
  Snes& s = tc->snes;
  s.auto_joypad_enable = 1;
  s.master_cycles = 0;
  // Batches of CPU time that do not line up with lines.
  uint32_t nmi_seen_at_line = 0;
  while (s.master_cycles < MASTER_CYCLES_PER_FRAME) {
    const uint64_t left = MASTER_CYCLES_PER_FRAME - s.master_cycles;
    snes_add_cpu_cycles(&s, left < 997 ? uint32_t(left) : 997);
    if (s.nmi_flag && !nmi_seen_at_line) nmi_seen_at_line = s.vpos;
  }
  EXPECT_EQ(s.master_cycles, MASTER_CYCLES_PER_FRAME);
  EXPECT_EQ(s.vpos, 0);
  EXPECT_EQ(s.hpos, 0);
  EXPECT_EQ(s.nmi_flag, 0);  // cleared at the wrap
  EXPECT_EQ(nmi_seen_at_line, VBLANK_START_LINE);

  const auto lines = of(SNES_EVENT_HDMA_LINE);
  ASSERT_EQ(lines.size(), 225u);
  for (uint16_t v = 0; v < 225; ++v) {
    EXPECT_EQ(lines[v].vpos, v);
    EXPECT_EQ(lines[v].hpos, 1110);  // dot 278 (1,112) less the strobe
  }
  const auto vblank = of(SNES_EVENT_VBLANK_START);
  ASSERT_EQ(vblank.size(), 1u);
  EXPECT_EQ(vblank[0].vpos, VBLANK_START_LINE);
  const auto pads = of(SNES_EVENT_AUTO_JOYPAD);
  ASSERT_EQ(pads.size(), 1u);
  EXPECT_EQ(pads[0].vpos, VBLANK_START_LINE);
  EXPECT_EQ(pads[0].hpos, kAutoJoypadStartFromZero);
  const auto init = of(SNES_EVENT_HDMA_INIT);
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0].vpos, 0);
  EXPECT_EQ(init[0].hpos, 18);  // line 0 began at clock 0, 2 past a tick of the DMA unit's clock
  // Order within the frame: line 224's HDMA, then VBlank, then the joypad read.
  size_t i_vblank = 0, i_pad = 0, i_last_line = 0;
  for (size_t i = 0; i < seen.size(); ++i) {
    if (seen[i].event == SNES_EVENT_VBLANK_START) i_vblank = i;
    if (seen[i].event == SNES_EVENT_AUTO_JOYPAD) i_pad = i;
    if (seen[i].event == SNES_EVENT_HDMA_LINE) i_last_line = i;
  }
  EXPECT_LT(i_last_line, i_vblank);
  EXPECT_LT(i_vblank, i_pad);
}

// HDMA's line and frame start act in the master cycle that begins at their
// point: a run that ends at the point leaves them to the next cycle, and
// snes_cycles_to_hdma counts that cycle (the CPU, whose cycle that begins at
// the point goes ahead, meets them from one cycle past it). The frame's
// start comes 4 master cycles past a tick of the DMA unit's clock (2 before
// each multiple of 8), the first such from H = 18: at H = 18 of a line 0
// that begins 2 past a tick, at H = 22 of one that begins 2 before one.
TEST_F(FrameTest, HdmaActsInTheCycleThatBeginsAtItsPoint) {
  Snes& s = tc->snes;
  s.hdma_timing = 1;
  snes_write(&s, 0x00420C, 0x01);
  struct Point {
    uint16_t line, hpos;
    uint64_t line_start;  // the console's clock
    SnesEvent event;
  };
  for (const Point& p : {Point{10, 1110, 0, SNES_EVENT_HDMA_LINE},
                         Point{0, 18, 8000, SNES_EVENT_HDMA_INIT}, Point{0, 22, 8004, SNES_EVENT_HDMA_INIT}}) {
    SCOPED_TRACE(testing::Message() << "line " << p.line << " H " << p.hpos);
    tc->place(p.line, 0);
    s.master_cycles = p.line_start;
    seen.clear();
    EXPECT_EQ(snes_cycles_to_hdma(&s), p.hpos + 1u);
    snes_add_cpu_cycles(&s, p.hpos);
    EXPECT_TRUE(of(p.event).empty());
    EXPECT_EQ(snes_cycles_to_hdma(&s), 1u);
    snes_add_cpu_cycles(&s, 1);
    ASSERT_EQ(of(p.event).size(), 1u);
    EXPECT_EQ(of(p.event)[0].vpos, p.line);
    EXPECT_EQ(of(p.event)[0].hpos, p.hpos);
    EXPECT_EQ(s.hpos, p.hpos + 1);
  }
}

TEST_F(FrameTest, NmiFlagRisesWhenLine225Begins) {
  Snes& s = tc->snes;
  snes_run_cycles(&s, snes_cycles_to_line(&s, VBLANK_START_LINE) - 1);
  EXPECT_EQ(s.vpos, 224);
  EXPECT_EQ(s.nmi_flag, 0);
  EXPECT_EQ(snes_read_cpu_register(&s, 0x4210), 0x02);
  snes_run_cycles(&s, 1);
  EXPECT_EQ(s.vpos, 225);
  EXPECT_EQ(s.in_vblank, 1);
  EXPECT_EQ(snes_read_cpu_register(&s, 0x4210), 0x82);
  EXPECT_EQ(snes_read_cpu_register(&s, 0x4210), 0x02);  // the read cleared it
}

TEST_F(FrameTest, InlineHdmaOffRunsNoHdma) {
  Snes& s = tc->snes;
  snes_set_inline_hdma(&s, false);
  snes_run_cycles(&s, MASTER_CYCLES_PER_FRAME);
  EXPECT_TRUE(of(SNES_EVENT_HDMA_LINE).empty());
  EXPECT_TRUE(of(SNES_EVENT_HDMA_INIT).empty());
  EXPECT_EQ(of(SNES_EVENT_VBLANK_START).size(), 1u);
}

TEST_F(FrameTest, AutoJoypadBusyLasts4224CyclesFromItsStart) {
  Snes& s = tc->snes;
  s.auto_joypad_enable = 1;
  s.master_cycles = 0;
  snes_add_cpu_cycles(&s, snes_cycles_to_line(&s, VBLANK_START_LINE) + kAutoJoypadStartFromZero);
  EXPECT_EQ(peek_hvbjoy(&s) & 0x81, 0x80);  // VBlank, busy as the console moves on from here
  snes_add_cpu_cycles(&s, 1);
  EXPECT_EQ(peek_hvbjoy(&s) & 0x81, 0x81);
  snes_add_cpu_cycles(&s, 4224 - 2);
  EXPECT_EQ(peek_hvbjoy(&s) & 0x01, 0x01);
  snes_add_cpu_cycles(&s, 1);
  EXPECT_EQ(peek_hvbjoy(&s) & 0x01, 0x00);
  EXPECT_EQ(s.hpos, kAutoJoypadStartFromZero + 4224 - 3 * 1364);  // in line 228
}

// The read starts at the first position from dot 32.5 (130 master cycles)
// on where the console clock is a multiple of 256: between 130 and 385,
// depending on where the 256-cycle clock stands as line 225 begins.
TEST_F(FrameTest, AutoJoypadStartsWhereTheClockMeetsAMultipleOf256) {
  struct Case {
    uint64_t line_start;  // console clock at line 225, position 0
    uint16_t start;
  };
  const Case cases[] = {{126, 130}, {125, 131}, {127, 385}, {0, 256}, {306900, kAutoJoypadStartFromZero}};
  for (const Case& c : cases) {
    seen.clear();
    tc->place(VBLANK_START_LINE, 0);
    tc->snes.master_cycles = c.line_start;
    tc->snes.auto_joypad_enable = 1;
    tc->snes.auto_joypad_busy = 0;
    snes_add_cpu_cycles(&tc->snes, 400);
    const auto pads = of(SNES_EVENT_AUTO_JOYPAD);
    ASSERT_EQ(pads.size(), 1u) << c.line_start;
    EXPECT_EQ(pads[0].hpos, c.start) << c.line_start;
    EXPECT_EQ(tc->snes.auto_joypad_busy, 4224 - (400 - c.start)) << c.line_start;
  }
}

// A timer IRQ that ends a step early charges the busy window only the time
// that passed, not the whole step the loop had planned.
TEST_F(FrameTest, IrqInsideTheBusyWindowChargesOnlyElapsedTime) {
  Snes& s = tc->snes;
  s.auto_joypad_enable = 1;
  s.master_cycles = 0;
  snes_add_cpu_cycles(&s, snes_cycles_to_line(&s, VBLANK_START_LINE));
  s.h_irq_enable = 1;
  s.htime = 100;  // position 414
  EXPECT_EQ(snes_run_cycles(&s, MASTER_CYCLES_PER_LINE), 415u);
  EXPECT_EQ(s.auto_joypad_busy, 4224 - (415 - kAutoJoypadStartFromZero));
}

// RDNMI's flag rises half a dot (2 master cycles) into line 225: a timed
// read whose strobe (2 cycles on from the console) comes before it sees the
// flag clear and leaves it to rise, one in its first 4 cycles sees it set
// and leaves it set; from then on a read clears it. Translated code's reads
// (untimed) always see it and clear it. `hpos` is the console's.
TEST_F(FrameTest, RdnmiReadWhileTheFlagRisesLeavesItSet) {
  struct Case {
    uint16_t hpos;
    bool timed;
    uint8_t first, second;
  };
  const Case cases[] = {
      {1362, true, 0x02, 0x02}, {1363, true, 0x02, 0x02}, {0, true, 0x82, 0x82},   {3, true, 0x82, 0x82},
      {4, true, 0x82, 0x02},    {100, true, 0x82, 0x02},  {0, false, 0x82, 0x02},
  };
  for (const Case& c : cases) {
    tc->place(c.hpos < 1000 ? VBLANK_START_LINE : VBLANK_START_LINE - 1, c.hpos);
    tc->snes.nmi_flag = 1;
    std::unique_ptr<TimedReads> timed(c.timed ? new TimedReads : nullptr);
    EXPECT_EQ(snes_read_cpu_register(&tc->snes, 0x4210), c.first) << c.hpos << " " << c.timed;
    EXPECT_EQ(snes_read_cpu_register(&tc->snes, 0x4210), c.second) << c.hpos << " " << c.timed;
  }
}

// The same for TIMEUP in the first cycles after the IRQ position.
TEST_F(FrameTest, TimeupReadWhileTheFlagRisesLeavesItSet) {
  Snes& s = tc->snes;
  TimedReads timed;
  s.h_irq_enable = 1;
  s.htime = 100;  // position 414
  tc->place(20, 0);
  EXPECT_EQ(snes_run_cycles(&s, MASTER_CYCLES_PER_LINE), 415u);  // the console stops just past it
  EXPECT_EQ(s.hpos, 415);
  EXPECT_EQ(snes_read_cpu_register(&s, 0x4211), 0x80);
  EXPECT_EQ(snes_read_cpu_register(&s, 0x4211), 0x80);
  snes_run_cycles(&s, 3);  // position 418: risen
  EXPECT_EQ(snes_read_cpu_register(&s, 0x4211), 0x80);
  EXPECT_EQ(snes_read_cpu_register(&s, 0x4211), 0x00);
}

TEST_F(FrameTest, AutoJoypadOffIsNeverBusy) {
  Snes& s = tc->snes;
  snes_run_cycles(&s, snes_cycles_to_line(&s, VBLANK_START_LINE) + 10);
  EXPECT_TRUE(of(SNES_EVENT_AUTO_JOYPAD).empty());
  EXPECT_EQ(peek_hvbjoy(&s) & 0x01, 0);
}

// Outside the interpreter a $4212 busy-wait must see time pass: each read
// moves the position 64 master cycles without touching the console clock.
TEST_F(FrameTest, PollingHvbjoyAdvancesThroughVBlankAndTheBusyWindow) {
  Snes& s = tc->snes;
  s.auto_joypad_enable = 1;
  s.master_cycles = 777;
  tc->place(224, MASTER_CYCLES_PER_LINE - 3 * HVBJOY_POLL_CYCLES);
  int first_vblank = 0, first_busy = 0, last_busy = 0;
  for (int read = 1; read <= 80; ++read) {
    const uint8_t v = snes_read_cpu_register(&s, 0x4212);
    if ((v & 0x80) && !first_vblank) first_vblank = read;
    if (v & 0x01) {
      if (!first_busy) first_busy = read;
      last_busy = read;
    }
  }
  EXPECT_EQ(first_vblank, 3);  // the third read ends exactly at line 225
  EXPECT_EQ(first_busy, 6);    // the joypad read starts at position 130, in the sixth read
  EXPECT_EQ(last_busy, 71);    // 4224 cycles from there: 62 in that read, then 65 reads of 64 and 2
  EXPECT_EQ(s.nmi_flag, 1);
  EXPECT_EQ(s.master_cycles, 777u);
  EXPECT_EQ(of(SNES_EVENT_AUTO_JOYPAD).size(), 1u);
  EXPECT_TRUE(of(SNES_EVENT_HDMA_LINE).empty());
}

// HVBJOY's HBlank bit is set from dot 274 (position 1,096) and cleared at
// dot 1 (position 4) of the next line, on visible and VBlank lines alike, as
// the read's strobe sees it, 2 master cycles on from the console.
TEST_F(FrameTest, PollingHvbjoyReportsHBlank) {
  Snes& s = tc->snes;
  const struct {
    uint16_t vpos, hpos;
    uint8_t hblank;
  } cases[] = {{10, 0, 0x40},    {10, 3, 0x40},    {10, 4, 0},    {10, 1095, 0},   {10, 1096, 0x40},
               {10, 1363, 0x40}, {230, 1095, 0},   {230, 1096, 0x40}, {230, 2, 0x40}, {SHORT_LINE, 1359, 0x40}};
  for (const auto& c : cases) {
    if (c.hpos >= kStrobe)
      tc->place(c.vpos, uint16_t(c.hpos - kStrobe));
    else
      tc->place(c.vpos - 1, uint16_t(snes_line_cycles(&s, c.vpos - 1) + c.hpos - kStrobe));
    EXPECT_EQ(peek_hvbjoy(&s) & 0x40, c.hblank) << c.vpos << " " << c.hpos;
  }
}

TEST_F(FrameTest, PollAdvanceWrapsTheFrameWithoutHdma) {
  Snes& s = tc->snes;
  s.nmi_flag = 1;
  s.irq_fired = 1;
  tc->place(261, MASTER_CYCLES_PER_LINE - HVBJOY_POLL_CYCLES);
  EXPECT_EQ(snes_read_cpu_register(&s, 0x4212) & 0x80, 0);
  EXPECT_EQ(s.vpos, 0);
  EXPECT_EQ(s.nmi_flag, 0);
  EXPECT_EQ(s.irq_fired, 0);
  EXPECT_TRUE(of(SNES_EVENT_HDMA_INIT).empty());
}

}  // namespace

namespace {

// ---- the frame's start and the short line ---------------------------------------------------

// Line 240 without interlace: 1,360 master cycles in frames with field 1,
// 1,364 with field 0 and with interlace on.
TEST_F(FrameTest, LineTwoFortyIsShortOnlyInNonInterlacedFieldOne) {
  struct Case {
    uint8_t field, setini;
    uint32_t length;
  };
  const Case cases[] = {{0, 0x00, 1364}, {1, 0x00, 1360}, {1, 0x01, 1364}, {0, 0x01, 1364}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.field) * 2 + c.setini);
    Snes& s = tc->snes;
    tc->ppu->interlace_field = c.field;
    tc->ppu->regs.setini = c.setini;
    tc->place(SHORT_LINE, 0);
    EXPECT_EQ(snes_line_cycles(&s, SHORT_LINE), c.length);
    EXPECT_EQ(snes_cycles_to_line(&s, SHORT_LINE + 1), c.length);
    EXPECT_EQ(snes_run_cycles(&s, c.length - 1), c.length - 1);
    EXPECT_EQ(s.vpos, SHORT_LINE);
    snes_run_cycles(&s, 1);
    EXPECT_EQ(s.vpos, SHORT_LINE + 1);
    EXPECT_EQ(s.hpos, 0);
  }
}

// Two frames take 714,732 master cycles whatever the field is at the start,
// and the frame's start flips the field and clears STAT77's sprite flags
// without any line being drawn.
TEST_F(FrameTest, FrameStartFlipsTheFieldAndClearsTheSpriteFlags) {
  Snes& s = tc->snes;
  tc->place(VBLANK_START_LINE, 0);
  const uint8_t field = tc->ppu->interlace_field;
  tc->ppu->time_over = tc->ppu->range_over = 1;
  snes_run_cycles(&s, snes_cycles_to_line(&s, 0));
  EXPECT_EQ(tc->ppu->interlace_field, field ^ 1);
  EXPECT_EQ(tc->ppu->time_over, 0);
  EXPECT_EQ(tc->ppu->range_over, 0);
  EXPECT_EQ(ppu_read_register(tc->ppu.get(), 0x3F) >> 7, field ^ 1);  // STAT78
  tc->place(0, 0);
  tc->ppu->interlace_field = 0;
  uint32_t two_frames = 0;
  for (int frame = 0; frame < 2; ++frame) {
    snes_run_cycles(&s, 1);
    const uint32_t n = snes_cycles_to_line(&s, 0);
    two_frames += n + 1;
    EXPECT_EQ(snes_run_cycles(&s, n), n);
    EXPECT_EQ(s.vpos, 0);
    EXPECT_EQ(s.hpos, 0);
  }
  EXPECT_EQ(two_frames, 2 * MASTER_CYCLES_PER_FRAME - 4);
}

}  // namespace

}  // namespace snes_frame_test
