// The PPU register-write replay (writes logged during a frame take effect at
// the right line when the frame is rendered afterwards) and the journal.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/console_hooks.h"
#include "core/ppu/ppu.h"
#include "core/ppu/replay.h"
#include "tests/support/test_console.h"

namespace ppu_replay_test {

namespace {

constexpr int kNever = -1;

// The journal stamps entries with the frame counter the console's hook
// gives; the rig answers it from g_frame and hands the hook back as it found
// it. The journal is process-wide and never cleared: a test that queries it
// starts from one whose every slot holds a write from an unrelated frame
// (fresh_journal), whatever the tests before it journaled.
uint32_t g_frame;
uint32_t test_frame_counter() { return g_frame; }
void set_test_frame(uint32_t frame) { g_frame = frame; }

struct ReplayRig {
  std::unique_ptr<TestConsole> console = make_test_console();
  Ppu* ppu = console->ppu.get();
  uint32_t (*const saved_frame_counter)(void) = g_console_hooks.frame_counter;

  ReplayRig() {
    ppu_replay_off = 0;
    ppu_source_tag = PPU_SOURCE_CPU;
    g_frame = 0;
    g_console_hooks.frame_counter = test_frame_counter;
  }
  ~ReplayRig() {
    ppu_replay_off = 0;
    ppu_source_tag = PPU_SOURCE_CPU;
    g_console_hooks.frame_counter = saved_frame_counter;
  }
  ReplayRig(const ReplayRig&) = delete;
  ReplayRig& operator=(const ReplayRig&) = delete;

  // Overwrites the whole ring with writes of frame 1 on line 0 (well before
  // any frame the tests query, and never another frame's tail).
  static void fresh_journal() {
    set_test_frame(1);
    ppu_journal_stamp_line(0);
    for (uint32_t i = 0; i < PPU_JOURNAL_ENTRIES; ++i) ppu_journal_append(0x2100, 0x0F);
  }
  void at(uint16_t v, uint16_t h, uint8_t reg, uint8_t value) {
    console->place(v, h);
    ppu_write_register(ppu, reg, value);
  }
  void oam_x0(uint16_t v, uint16_t h, uint8_t x) {  // sprite 0's X through the port
    at(v, h, 0x02, 0x00);
    at(v, h, 0x03, 0x00);
    at(v, h, 0x04, x);
    at(v, h, 0x04, 0x00);
  }
  void vblank() {
    console->place(VBLANK_START_LINE, 0);
    ppu_replay_vblank_swap();
  }
  // Replays the closed frame the way the frame renderer does and samples the
  // PPU just before each line 1-224 would be drawn (index = line).
  template <typename T>
  std::vector<T> render(const std::function<T(const Ppu*)>& sample) {
    std::vector<T> seen(225);
    ppu_replay_begin(ppu);
    ppu_replay_until_line(ppu, 261);
    for (int line = 1; line <= 224; ++line) {
      ppu_replay_until_line(ppu, line - 1);
      seen[line] = sample(ppu);
    }
    ppu_replay_end(ppu);
    return seen;
  }
};

template <typename T>
int first_line_with(const std::vector<T>& seen, T value) {
  for (int line = 1; line <= 224; ++line)
    if (seen[line] == value) return line;
  return kNever;
}

const std::function<uint8_t(const Ppu*)> kTm = [](const Ppu* p) { return p->regs.tm; };
const std::function<uint8_t(const Ppu*)> kOamX0 = [](const Ppu* p) { return p->oam[0]; };

struct LineCase {
  uint16_t v, h;
  int first_line;  // first rendered line that sees the write
};

TEST(PpuReplay, WritesTakeEffectFromTheLineTheyBelongTo) {
  const LineCase cases[] = {
      {0, 100, 1},      // stamped 261: before line 1 with the VBlank writes
      {0, 700, 1},      // stamped 0
      {5, 100, 5},      // early in line 5: counts for line 4
      {5, 700, 6},      // from H 600: counts for line 5
      {230, 0, 1},      // VBlank
      {225, 100, 1},    // the first VBlank line counts as itself
      {224, 100, 224},
      {224, 700, kNever},  // takes effect after the last drawn line
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "V " << c.v << " H " << c.h);
    ReplayRig rig;
    rig.at(0, 0, 0x2C, 0x01);
    ppu_replay_arm(rig.ppu);
    rig.at(c.v, c.h, 0x2C, 0x13);
    rig.vblank();
    const std::vector<uint8_t> tm = rig.render(kTm);
    EXPECT_EQ(first_line_with<uint8_t>(tm, 0x13), c.first_line);
    if (c.first_line > 1) {
      EXPECT_EQ(tm[c.first_line - 1], 0x01);
    }
    EXPECT_EQ(rig.ppu->regs.tm, 0x13) << "the live register is back after the replay";
  }
}

TEST(PpuReplay, AScrollSplitReplaysWithItsLatches) {
  ReplayRig rig;
  ppu_replay_arm(rig.ppu);
  rig.at(240, 0, 0x0D, 0x10);  // BG1HOFS = 0x010 during VBlank
  rig.at(240, 0, 0x0D, 0x00);
  rig.at(99, 800, 0x0D, 0x23);  // 0x123 from line 100
  rig.at(99, 800, 0x0D, 0x01);
  rig.at(160, 100, 0x0D, 0x45);  // 0x045 from line 160
  rig.at(160, 100, 0x0D, 0x00);
  rig.vblank();
  rig.at(230, 0, 0x0D, 0x77);  // the next frame's VBlank: live only
  rig.at(230, 0, 0x0D, 0x00);
  const std::vector<uint16_t> hofs =
      rig.render(std::function<uint16_t(const Ppu*)>([](const Ppu* p) { return p->regs.bg_hofs[0]; }));
  EXPECT_EQ(hofs[1], 0x010);
  EXPECT_EQ(hofs[99], 0x010);
  EXPECT_EQ(hofs[100], 0x123);
  EXPECT_EQ(hofs[159], 0x123);
  EXPECT_EQ(hofs[160], 0x045);
  EXPECT_EQ(hofs[224], 0x045);
  EXPECT_EQ(rig.ppu->regs.bg_hofs[0], 0x077);
  EXPECT_EQ(rig.ppu->scroll_latch, 0x00);
}

TEST(PpuReplay, WritesBeyondTheLogAreLostToTheReplayButNotToTheLiveState) {
  ReplayRig rig;
  ppu_replay_arm(rig.ppu);
  for (uint32_t i = 0; i < PPU_REPLAY_MAX_WRITES; ++i) rig.at(10, 700, 0x2C, 0x01);
  rig.at(20, 700, 0x2C, 0x1F);
  rig.vblank();
  const PpuReplayFrame* closed = ppu_replay_frame(0);
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(closed->write_count, int32_t(PPU_REPLAY_MAX_WRITES));
  EXPECT_EQ(closed->overflow_count, 1);
  const std::vector<uint8_t> tm = rig.render(kTm);
  EXPECT_EQ(first_line_with<uint8_t>(tm, 0x1F), kNever);
  EXPECT_EQ(rig.ppu->regs.tm, 0x1F);
}

TEST(PpuReplay, HdmaenIsHandedOutOnceAfterItsLine) {
  ReplayRig rig;
  ppu_replay_arm(rig.ppu);
  rig.console->place(100, 300);
  snes_write_cpu_register(&rig.console->snes, 0x420C, 0x0F);
  rig.vblank();
  ppu_replay_begin(rig.ppu);
  uint8_t v = 0;
  ppu_replay_until_line(rig.ppu, 261);
  ppu_replay_until_line(rig.ppu, 99);
  EXPECT_EQ(ppu_replay_take_hdmaen(&v), 0);
  ppu_replay_until_line(rig.ppu, 100);
  EXPECT_EQ(ppu_replay_take_hdmaen(&v), 1);
  EXPECT_EQ(v, 0x0F);
  EXPECT_EQ(ppu_replay_take_hdmaen(&v), 0);
  ppu_replay_end(rig.ppu);
}

struct OamRun {
  uint16_t v, h;
  uint8_t x;  // sprite 0's new X
};
struct OamCase {
  const char* name;
  std::vector<OamRun> runs;                   // after arming, in frame order
  std::vector<std::pair<int, uint8_t>> seen;  // rendered line -> sprite 0's X
};

TEST(PpuReplay, OamSnapshotsFollowTheirLines) {
  // Sprite 0 starts the frame at X 10. Without a snapshot on display lines
  // 0-199 the whole picture uses the OAM as it stands at the end of the
  // frame, late uploads included; one snapshot inside the display makes
  // every snapshot replay by line.
  const OamCase cases[] = {
      {"two runs in the display", {{100, 700, 20}, {150, 700, 30}}, {{1, 10}, {100, 10}, {101, 20}, {150, 20}, {151, 30}}},
      {"vblank and late runs only", {{230, 0, 20}, {210, 700, 30}}, {{1, 30}, {224, 30}}},
      {"vblank, display and late runs",
       {{230, 0, 20}, {100, 700, 25}, {210, 700, 30}},
       {{1, 20}, {101, 25}, {210, 25}, {211, 30}}},
  };
  for (const OamCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReplayRig rig;
    rig.oam_x0(0, 0, 10);
    ppu_replay_arm(rig.ppu);
    for (const OamRun& run : c.runs) rig.oam_x0(run.v, run.h, run.x);
    rig.vblank();
    const std::vector<uint8_t> x = rig.render(kOamX0);
    for (const auto& [line, expected] : c.seen) EXPECT_EQ(x[line], expected) << "line " << line;
    EXPECT_EQ(rig.ppu->oam[0], c.runs.back().x) << "the live OAM is restored";
    EXPECT_EQ(rig.ppu->oam_address, 1) << "and so is its port";
  }
}

TEST(PpuReplay, CgramWritesSkipHdmaWrites) {
  const std::function<uint16_t(const Ppu*)> color5 = [](const Ppu* p) { return p->cgram[5]; };
  for (const uint8_t source : {PPU_SOURCE_CPU, PPU_SOURCE_DMA, PPU_SOURCE_HDMA}) {
    SCOPED_TRACE(int(source));
    ReplayRig rig;
    rig.at(0, 0, 0x21, 5);
    rig.at(0, 0, 0x22, 0x11);
    rig.at(0, 0, 0x22, 0x00);
    ppu_replay_arm(rig.ppu);
    ppu_source_tag = source;
    rig.at(50, 700, 0x21, 5);
    rig.at(50, 700, 0x22, 0x22);
    rig.at(50, 700, 0x22, 0x00);
    ppu_source_tag = PPU_SOURCE_CPU;
    rig.vblank();
    const std::vector<uint16_t> c = rig.render(color5);
    if (source == PPU_SOURCE_HDMA) {
      EXPECT_EQ(c[1], 0x22) << "not logged: the live CGRAM shows on every line";
    } else {
      EXPECT_EQ(c[50], 0x11);
      EXPECT_EQ(c[51], 0x22);
    }
    EXPECT_EQ(rig.ppu->cgram[5], 0x22);
  }
}

const std::function<uint16_t(const Ppu*)> kColor0 = [](const Ppu* p) { return p->cgram[0]; };

TEST(PpuReplay, EveryLineKeepsItsOwnPalette) {
  // CGRAM entry 0 rewritten in the H-blank of every line 0-223 (by the CPU
  // or by a DMA from an H-IRQ): line L + 1 shows the colour written in line
  // L. A write early in a line counts for the line before.
  for (const uint8_t source : {PPU_SOURCE_CPU, PPU_SOURCE_DMA}) {
    SCOPED_TRACE(int(source));
    ReplayRig rig;
    ppu_replay_arm(rig.ppu);
    ppu_source_tag = source;
    for (uint16_t v = 0; v < 224; ++v) {
      rig.at(v, 1100, 0x21, 0);
      rig.at(v, 1100, 0x22, uint8_t(v + 1));
      rig.at(v, 1100, 0x22, 0x40);
    }
    rig.at(224, 1100, 0x21, 0);  // after the last drawn line: live only
    rig.at(224, 1100, 0x22, 0xEE);
    rig.at(224, 1100, 0x22, 0x00);
    ppu_source_tag = PPU_SOURCE_CPU;
    rig.vblank();
    const std::vector<uint16_t> c = rig.render(kColor0);
    for (int line = 1; line <= 224; ++line) ASSERT_EQ(c[line], 0x4000 | line) << "line " << line;
    EXPECT_EQ(rig.ppu->cgram[0], 0xEE);
  }
}

TEST(PpuReplay, ACgramWordCountsForTheLineOfItsSecondByte) {
  ReplayRig rig;
  ppu_replay_arm(rig.ppu);
  rig.at(5, 700, 0x21, 7);
  rig.at(5, 700, 0x22, 0x34);  // the low byte only fills the latch
  rig.at(9, 100, 0x22, 0x12);  // early in line 9: counts for line 8
  rig.vblank();
  const std::vector<uint16_t> c =
      rig.render(std::function<uint16_t(const Ppu*)>([](const Ppu* p) { return p->cgram[7]; }));
  EXPECT_EQ(c[8], 0);
  EXPECT_EQ(c[9], 0x1234);
  EXPECT_EQ(ppu_replay_frame(0)->cgram_count, 1);
}

TEST(PpuReplay, PastTheCgramLogTheFrameEndsWithItsFinalPalette) {
  ReplayRig rig;
  ppu_replay_arm(rig.ppu);
  rig.at(10, 700, 0x21, 0);
  for (uint32_t i = 0; i < PPU_REPLAY_MAX_CGRAM_WRITES / 256; ++i)
    for (int n = 0; n < 256; ++n) {
      rig.at(10, 700, 0x22, uint8_t(n));
      rig.at(10, 700, 0x22, 0x01);
    }
  rig.at(20, 700, 0x21, 0);  // lost: from line 21 on the frame shows its last palette
  rig.at(20, 700, 0x22, 0x22);
  rig.at(20, 700, 0x22, 0x00);
  rig.at(30, 700, 0x21, 0);
  rig.at(30, 700, 0x22, 0x33);
  rig.at(30, 700, 0x22, 0x00);
  rig.vblank();
  const PpuReplayFrame* closed = ppu_replay_frame(0);
  EXPECT_EQ(closed->cgram_count, int32_t(PPU_REPLAY_MAX_CGRAM_WRITES));
  EXPECT_EQ(closed->cgram_overflow, 2);
  const std::vector<uint16_t> c = rig.render(kColor0);
  EXPECT_EQ(c[11], 0x0100);
  EXPECT_EQ(c[20], 0x0100);
  EXPECT_EQ(c[21], 0x33);
  EXPECT_EQ(c[224], 0x33);
  EXPECT_EQ(rig.ppu->cgram[0], 0x33);
}

TEST(PpuReplay, VramIsNeverReplayed) {
  ReplayRig rig;
  ppu_replay_arm(rig.ppu);
  rig.at(100, 700, 0x16, 0x00);
  rig.at(100, 700, 0x17, 0x00);
  rig.at(100, 700, 0x18, 0x99);
  rig.vblank();
  const std::vector<uint16_t> word =
      rig.render(std::function<uint16_t(const Ppu*)>([](const Ppu* p) { return p->vram[0]; }));
  EXPECT_EQ(word[1], 0x99);
  EXPECT_EQ(ppu_replay_frame(0)->write_count, 0);
}

TEST(PpuReplay, ReplayOffLeavesTheLiveRegistersAndTheJournalAlone) {
  ReplayRig rig;
  ReplayRig::fresh_journal();
  set_test_frame(7000);
  ppu_replay_off = 1;
  rig.at(0, 0, 0x2C, 0x01);
  ppu_replay_arm(rig.ppu);
  rig.at(100, 700, 0x2C, 0x13);
  rig.vblank();
  const std::vector<uint8_t> tm = rig.render(kTm);
  EXPECT_EQ(tm[1], 0x13);
  EXPECT_EQ(ppu_replay_frame(0), nullptr);
  PpuJournalEntry out[4];
  EXPECT_EQ(ppu_journal_query(7000, out, 4, nullptr), 0u);
  ppu_replay_off = 0;
}

// A snapshot at a frame boundary carries the replay in the render state: the
// PPU put back (as a state load does) and the render state imported, the
// next frame renders as it did the first time, whatever ran in between.
TEST(PpuReplay, ASnapshotAtAFrameBoundaryPutsTheReplayBack) {
  ReplayRig rig;
  ppu_replay_arm(rig.ppu);
  rig.at(230, 0, 0x2C, 0x01);
  rig.at(240, 0, 0x0D, 0x10);  // the BGnxOFS latches carry into the next frame
  rig.vblank();

  PpuRenderState state;
  ASSERT_TRUE(ppu_export_render_state(rig.ppu, &state));
  EXPECT_EQ(state.replay & (PPU_RENDER_REPLAY_KEPT | PPU_RENDER_REPLAY_ARMED),
            PPU_RENDER_REPLAY_KEPT | PPU_RENDER_REPLAY_ARMED);
  const std::unique_ptr<Ppu> saved(new Ppu(*rig.ppu));

  const std::function<uint32_t(const Ppu*)> sample = [](const Ppu* p) {
    return uint32_t(p->regs.tm) | uint32_t(p->regs.bg_hofs[0]) << 8 | uint32_t(p->cgram[5]) << 18;
  };
  const auto frame = [&] {
    rig.at(20, 700, 0x2C, 0x13);
    rig.at(60, 700, 0x0D, 0x22);
    rig.at(90, 700, 0x21, 0x05);
    rig.at(90, 700, 0x22, 0x1F);
    rig.at(90, 700, 0x22, 0x00);
    rig.vblank();
    return rig.render(sample);
  };
  const std::vector<uint32_t> first = frame();

  // Elsewhere: a frame of other writes, then writes into the next one.
  rig.at(30, 700, 0x2C, 0x07);
  rig.at(100, 700, 0x0D, 0x99);
  rig.at(110, 700, 0x21, 0x05);
  rig.at(110, 700, 0x22, 0x0F);
  rig.at(110, 700, 0x22, 0x01);
  rig.vblank();
  rig.at(50, 700, 0x2C, 0x08);
  PpuRenderState mid_frame;
  EXPECT_FALSE(ppu_export_render_state(rig.ppu, &mid_frame)) << "a frame part way through its log";

  *rig.ppu = *saved;
  ppu_import_render_state(rig.ppu, &state);
  EXPECT_EQ(frame(), first);
}

// --- Journal -------------------------------------------------------------------------

TEST(PpuJournal, RecordsRegisterWritesWithFrameLineAndSource) {
  ReplayRig rig;
  ReplayRig::fresh_journal();
  set_test_frame(5000);
  ppu_journal_stamp_line(11);
  rig.at(10, 0, 0x2C, 0x13);
  rig.at(10, 0, 0x04, 0x01);  // the memory ports are not journaled
  rig.at(10, 0, 0x18, 0x02);
  rig.at(10, 0, 0x19, 0x03);
  rig.at(10, 0, 0x22, 0x04);
  ppu_source_tag = PPU_SOURCE_DMA;
  rig.at(10, 0, 0x05, 0x01);
  ppu_source_tag = PPU_SOURCE_CPU;
  ppu_journal_append(0x420C, 0x80);
  ppu_journal_stamp_line(226);
  rig.at(225, 0, 0x21, 0x00);  // after the last line: belongs before line 0 of the next frame

  set_test_frame(5001);
  rig.at(230, 0, 0x33, 0x01);  // not stamped for this frame yet: line 0
  ppu_journal_stamp_line(40);
  ppu_source_tag = PPU_SOURCE_HDMA;
  rig.at(39, 1100, 0x26, 0x20);
  ppu_source_tag = PPU_SOURCE_CPU;

  struct Expect {
    uint32_t frame;
    int16_t line;
    uint16_t address;
    uint8_t value, source;
  };
  const auto check = [](const std::vector<PpuJournalEntry>& got, const std::vector<Expect>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].frame, want[i].frame);
      EXPECT_EQ(got[i].line, want[i].line);
      EXPECT_EQ(got[i].address, want[i].address);
      EXPECT_EQ(got[i].value, want[i].value);
      EXPECT_EQ(got[i].source, want[i].source);
      EXPECT_EQ(got[i].reserved[0] | got[i].reserved[1], 0);
    }
  };
  std::vector<PpuJournalEntry> out(16);
  int truncated = 7;
  out.resize(ppu_journal_query(5000, out.data(), 16, &truncated));
  EXPECT_EQ(truncated, 0);
  check(out, {{5000, 11, 0x212C, 0x13, 0}, {5000, 11, 0x2105, 0x01, 1}, {5000, 11, 0x420C, 0x80, 0}});

  out.resize(16);
  out.resize(ppu_journal_query(5001, out.data(), 16, nullptr));
  check(out, {{5001, -1, 0x2121, 0x00, 0}, {5001, 0, 0x2133, 0x01, 0}, {5001, 40, 0x2126, 0x20, 2}});

  out.resize(16);
  EXPECT_EQ(ppu_journal_query(5001, out.data(), 2, nullptr), 2u) << "max bounds the copy";
}

TEST(PpuJournal, ReplayedWritesAreJournaledAsReplay) {
  ReplayRig rig;
  ReplayRig::fresh_journal();
  set_test_frame(5100);
  ppu_journal_stamp_line(0);
  ppu_replay_arm(rig.ppu);
  rig.at(50, 700, 0x2D, 0x04);
  rig.vblank();
  rig.render(kTm);
  std::vector<PpuJournalEntry> out(8);
  out.resize(ppu_journal_query(5100, out.data(), 8, nullptr));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].source, PPU_SOURCE_CPU);
  EXPECT_EQ(out[1].source, PPU_SOURCE_REPLAY);
  EXPECT_EQ(out[1].address, 0x212D);
}

TEST(PpuJournal, AFullRingReportsFramesThatMayHaveLostWrites) {
  ReplayRig rig;
  ReplayRig::fresh_journal();
  set_test_frame(6000);
  ppu_journal_stamp_line(5);
  rig.at(5, 0, 0x2C, 0x00);
  set_test_frame(6001);
  ppu_journal_stamp_line(5);
  for (uint32_t i = 0; i < PPU_JOURNAL_ENTRIES; ++i) ppu_journal_append(0x212C, uint8_t(i));
  PpuJournalEntry one;
  int truncated = 0;
  EXPECT_EQ(ppu_journal_query(6000, &one, 1, &truncated), 0u);
  EXPECT_EQ(truncated, 1);
  EXPECT_EQ(ppu_journal_query(6001, &one, 1, &truncated), 1u);
  EXPECT_EQ(truncated, 1) << "frame 6001 began before the oldest kept entry";
  EXPECT_EQ(ppu_journal_query(6002, &one, 1, &truncated), 0u);
  EXPECT_EQ(truncated, 0);
}

}  // namespace

}  // namespace ppu_replay_test
