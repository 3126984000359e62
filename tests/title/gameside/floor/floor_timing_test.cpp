// The console's fine timing as interpreted code sees it, on fixture ROMs:
// each register access at its own cycle (RDNMI read at every phase across
// the start of VBlank), the automatic joypad read filling $4218/$4219 bit by
// bit, and the APU fed exactly the guest time that passed through frames
// that long DMAs push past their VBlank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/checksums.h"
#include "core/snes.h"
#include "tests/title/gameside/floor/floor_run.h"

namespace floor_timing_test {

namespace {

using floor_test::FloorRun;

// ---- RDNMI at every phase -------------------------------------------------------

// floor_rdnmi_phase.s: a timer IRQ on line 224 at HTIME = 300 + row, which
// fires 3.5 dots (14 master cycles) after position 4 x HTIME: 1,214 + 4 x
// row of line 224, from row 38 on (1,366) early in line 225, where the match
// on line 224 still fires it. The CPU, waiting in WAI, sees it at the first
// boundary of its 6-cycle internal cycles 4 cycles later, so the handler's
// reads move on by 4 cycles a row give or take the grid: the latched H moves
// by 0, 1 or 2 dots from row to row (the rows themselves are held against
// the reference below). The handler reads $4210 with LDA abs, again with
// LDY abs, then latches the counters with BIT $2137.
//
// What the console shows: the flag rises at line 225, position 2; a read in
// its first 4 cycles sees it and leaves it set, a later one clears it, an
// earlier one sees it clear. RDNMI drives bits 7 and 0-3 ($02: CPU version
// 2); the rest come from the open bus, the operand's high byte $42. Every
// latch falls early in line 225.
TEST(FloorTiming, RdnmiReadAtEveryPhaseAcrossTheStartOfVBlank) {
  FloorRun run("floor_rdnmi_phase.sfc");
  ASSERT_TRUE(run.started);
  run.run_to(45);
  constexpr uint32_t kRows = 40;
  ASSERT_EQ(WRAM[0x0100], kRows);
  std::vector<std::pair<uint8_t, uint8_t>> reads;
  for (uint32_t i = 0; i < kRows; ++i) {
    SCOPED_TRACE(i);
    const uint8_t* r = &WRAM[0x0200 + 4 * i];
    EXPECT_EQ(r[0] & 0x7F, 0x42);
    EXPECT_EQ(r[1] & 0x7F, 0x42);
    EXPECT_EQ(r[3], VBLANK_START_LINE) << "V of the latch";
    if (i) {
      const int step = int(r[2]) - int(WRAM[0x0200 + 4 * (i - 1) + 2]);
      EXPECT_TRUE(step >= 0 && step <= 2) << "H moves on by 0, 1 or 2 dots, moved " << step;
    }
    reads.push_back({r[0], r[1]});
  }
  // The sweep holds each case: both reads before the flag, the first before
  // and the second after, the first while it rises (exactly one row), and the
  // first after, which clears it.
  const auto count = [&](uint8_t first, uint8_t second) {
    return std::count(reads.begin(), reads.end(), std::pair<uint8_t, uint8_t>{first, second});
  };
  EXPECT_GT(count(0x42, 0x42), 0);
  EXPECT_GT(count(0x42, 0xC2), 0);
  EXPECT_EQ(count(0xC2, 0xC2), 1);
  EXPECT_GT(count(0xC2, 0x42), 0);
}

// ---- the automatic joypad read ------------------------------------------------------

// floor_joypad_fill.s: from line 225, position 0 on, rounds of HVBJOY,
// $4218 and $4219 (about 30 and 60 master cycles later) until the read is
// over. Before it starts the registers hold the last read's word; as it
// starts they are cleared, then take a bit every 256 master cycles, the
// first ones in their low bits, until they hold the whole word again.
constexpr uint16_t kPadBSelectRightXR = 0x0A85;  // B, Select, Right, X, R
constexpr uint16_t kRegister = 0xA150;           // the same as $4219:$4218 show them (bit-reversed)

// The register pair `bits` bits into the read.
uint16_t partial(uint32_t bits) { return bits >= 16 ? kRegister : uint16_t(kRegister >> (16 - bits)); }

TEST(FloorTiming, JoypadRegistersFillBitByBitWhileTheReadRuns) {
  std::set<uint32_t> first_busy_rounds;
  FloorRun run("floor_joypad_fill.sfc", {{2, kPadBSelectRightXR}});
  ASSERT_TRUE(run.started);
  for (uint32_t frame = 8; frame < 40; ++frame) {
    SCOPED_TRACE(frame);
    run.run_to(frame);
    const uint32_t rounds = FloorRun::wram16(0x0102) / 3;
    ASSERT_GE(rounds, 3u);
    ASSERT_LT(rounds, 40u) << "the read ended";
    // HVBJOY: VBlank all along; bit 0 clear, then set, then clear in the last round.
    std::string busy;
    for (uint32_t i = 0; i < rounds; ++i) {
      const uint8_t hvbjoy = WRAM[0x0200 + 3 * i];
      ASSERT_TRUE(hvbjoy & 0x80) << "round " << i;
      busy += (hvbjoy & 1) ? '1' : '0';
    }
    const size_t first_busy = busy.find('1');
    ASSERT_NE(first_busy, std::string::npos) << busy;
    EXPECT_EQ(busy.find('0', first_busy), rounds - 1) << busy;
    first_busy_rounds.insert(uint32_t(first_busy));
    // The bytes in the order they were read.
    bool started = false;
    uint32_t bits = 0;
    for (uint32_t i = 0; i < rounds; ++i) {
      for (uint32_t high = 0; high < 2; ++high) {
        const uint8_t value = WRAM[0x0201 + 3 * i + high];
        const auto byte = [&](uint32_t b) { return uint8_t(partial(b) >> (8 * high)); };
        if (!started && value == byte(16)) continue;  // the last read's word
        if (!started) started = true;
        while (bits < 16 && byte(bits) != value) ++bits;
        ASSERT_EQ(byte(bits), value) << "round " << i << (high ? " $4219" : " $4218");
      }
    }
    EXPECT_TRUE(started);
    EXPECT_EQ(FloorRun::wram16(0x0201 + 3 * (rounds - 1)), kRegister) << "the whole word once the read is over";
    EXPECT_EQ(WRAM[0x0105], VBLANK_START_LINE);  // first seen busy on line 225
  }
  // The start follows the console's 256-cycle clock, which stands 8 cycles
  // earlier each frame, between dots 32.5 and 95.5: the first round that sees
  // the read busy moves.
  EXPECT_GT(first_busy_rounds.size(), 1u);
}

// ---- APU time through long DMAs --------------------------------------------------------

// floor_dma_sound.s: every third wake-up a DMA of a quarter of a frame up to
// more than four frames. A frame that a transfer pushes past its VBlank
// feeds the APU its longer guest time, the frames held by the transfer
// nothing until the guest time is made up: between frames the CPU is free,
// the S-DSP made exactly 534 frames (17,088 APU clocks) for every frame.
TEST(FloorTiming, LongDmasFeedTheApuExactlyTheTimeThatPassed) {
  FloorRun run("floor_dma_sound.sfc");
  ASSERT_TRUE(run.started);
  run.run_to(200);
  const size_t at_200 = run.audio.size() / 2;
  const uint16_t dmas_at_200 = FloorRun::wram16(0x0102);
  EXPECT_EQ(at_200, 534u * 200);
  uint32_t silent_frames = 0, long_frames = 0;
  size_t heard = run.audio.size();
  for (uint32_t frame = 201; frame <= 1200; ++frame) {
    run.run_to(frame);
    const size_t made = (run.audio.size() - heard) / 2;
    heard = run.audio.size();
    if (made == 0) ++silent_frames;
    if (made > 534) ++long_frames;
  }
  EXPECT_EQ(run.audio.size() / 2 - at_200, 534u * 1000);
  EXPECT_EQ(FloorRun::wram16(0x0102) - dmas_at_200, 258) << "transfers started";
  EXPECT_GT(long_frames, 100u) << "frames pushed past their VBlank";
  EXPECT_GT(silent_frames, 20u) << "frames a transfer held";
  EXPECT_EQ(FloorRun::wram_crc(), 2344855882u);
}

// ---- the frame's start and the short line ------------------------------------------------

// floor_frame_status.s: STAT77 and STAT78 at each NMI, interlace on. Six
// frames show more than 32 sprites (and 34 tiles) on a line, the later ones
// none. The flags belong to the frame just shown, so they clear as soon as a
// frame without sprites was shown; the field bit flips every frame, the
// first NMI (line 225 of the first frame after the reset) seeing field 0.
// STAT77 is PPU1 version 1, STAT78 PPU2 version 3 without a latch.
TEST(FloorTiming, FrameStartClearsTheSpriteFlagsAndFlipsTheField) {
  FloorRun run("floor_frame_status.sfc");
  ASSERT_TRUE(run.started);
  run.run_to(20);
  constexpr uint32_t kRows = 16, kShown = 6;
  ASSERT_EQ(WRAM[0x0100], kRows);
  for (uint32_t i = 0; i < kRows; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(WRAM[0x0200 + 2 * i], i < kShown ? 0xC1 : 0x01) << "STAT77";
    EXPECT_EQ(WRAM[0x0201 + 2 * i], i % 2 ? 0x83 : 0x03) << "STAT78";
  }
}

// floor_short_line.s: a timer IRQ on line 240 at HTIME 300; the handler
// latches the counters once on line 240 and once on line 241. Line 240 is
// 1,364 master cycles long in frames with field 0 and 1,360 in those with
// field 1 (no interlace). The CPU, waiting in WAI, sees the IRQ at the next
// boundary of its 6-cycle internal cycles, whose grid stands elsewhere each
// frame, so the latches move by a dot or two from frame to frame (the rows
// are held against the reference below), the second with the first, give
// or take the dot the latches' phase adds.
//
// The first latch falls past dots 323 and 327, which take 6 master cycles
// on a line of 1,364 and 4 on the short line: at the same place in the line
// it reads one dot more on the short line, and so does the second, which
// line 241 starts 4 cycles sooner. The gap between them is the same in both
// kinds of frame; what shows the short line is that. The rows repeat
// every six frames, over which the IRQ meets the CPU's cycles at the same
// places in the three field-0 frames as in the three field-1 ones, so the
// field-1 rows' latches add up to one dot a row more than the field-0
// rows'. Were every line 240 1,364 cycles long, the rows would repeat
// every three frames and the two sums would be equal.
TEST(FloorTiming, LineTwoFortyIsShortInEveryOtherFrame) {
  FloorRun run("floor_short_line.sfc");
  ASSERT_TRUE(run.started);
  run.run_to(30);
  constexpr uint32_t kRows = 24;
  ASSERT_EQ(WRAM[0x0100], kRows);
  const uint8_t* first = &WRAM[0x0200];
  const bool first_odd = first[0] & 0x80;
  const int gap = first[3] - first[1];
  int short_minus_long[2] = {0, 0};  // the latches' H: field-1 rows' sum less field-0 rows'
  for (uint32_t i = 0; i < kRows; ++i) {
    SCOPED_TRACE(i);
    const uint8_t* r = &WRAM[0x0200 + 5 * i];
    const bool odd = r[0] & 0x80;
    EXPECT_EQ(odd, (i % 2 == 1) != first_odd) << "the field alternates";
    EXPECT_NEAR(r[1], first[1], 2) << "first latch";
    EXPECT_EQ(r[2], SHORT_LINE);
    EXPECT_NEAR(r[3] - r[1], gap, 1) << "second latch, past the first";
    EXPECT_EQ(r[4], SHORT_LINE + 1);
    for (int k = 0; k < 2; ++k) short_minus_long[k] += odd ? r[1 + 2 * k] : -r[1 + 2 * k];
  }
  EXPECT_EQ(short_minus_long[0], int(kRows / 2)) << "first latches: one dot more a short line";
  EXPECT_EQ(short_minus_long[1], int(kRows / 2)) << "second latches: one dot more a short line";
}

// ---- the sound CPU from the frame's start ---------------------------------------------------

// floor_apu_start.s: the NMI at a frame's start writes port 0, a V-timer IRQ
// at line 100 of the same frame (137 lines, 186,868 master cycles later)
// writes it again; both handlers reach their write after the same
// instructions. Meanwhile the SPC700 counts 15-cycle rounds: 186,868 x
// 17,088 / 357,368 = 8,935.2 APU clocks, 595.7 rounds, give or take the
// rounds' phase against the two writes.
TEST(FloorTiming, SoundCpuRunsFromTheFramesStart) {
  FloorRun run("floor_apu_start.sfc");
  ASSERT_TRUE(run.started);
  for (uint32_t frame = 10; frame <= 120 && WRAM[0x0100] != 3; frame += 10) run.run_to(frame);
  ASSERT_EQ(WRAM[0x0100], 3) << "the count came back";
  constexpr double kRounds = 186868.0 * 17088 / 357368 / 15;  // 595.7
  EXPECT_NEAR(FloorRun::wram16(0x0102), kRounds, 2.0);
}

// ---- HDMA ends a general DMA on its channel ------------------------------------------------

// floor_hdma_cuts_dma.s: the V-timer IRQ at line 230, 10 master cycles in;
// the CPU, waiting in WAI, takes it from the first boundary of its internal
// cycles 4 cycles later, and STA $420B starts a DMA on channel 1 that runs
// on through VBlank, 8 master cycles a byte with DRAM refresh taking 40 of
// each line, until HDMA's start of frame in line 0 (H = 20, or 24 where the
// line begins 4 past a tick of the DMA unit's clock) takes the channel: the CPU goes on early in line 0 and BIT $2137 latches the
// counters there. HDMA starts the table again from the A address the DMA
// left, and reads its first byte. A, the count and the table position are
// the reference's ($9535, $EB5F, $9536 from START $8094), and so is the
// latch's H = 17.
TEST(FloorTiming, HdmaEndsAGeneralDmaOnItsChannel) {
  FloorRun run("floor_hdma_cuts_dma.sfc");
  ASSERT_TRUE(run.started);
  run.run_to(3);
  ASSERT_EQ(WRAM[0x0100], 0xA5);
  constexpr uint32_t kMoved = 5281;
  const uint16_t start = FloorRun::wram16(0x010E);
  const bool short_line = !(WRAM[0x010A] & 0x80);  // the field read in line 0 is the next frame's
  EXPECT_EQ(FloorRun::wram16(0x0102), uint16_t(start + kMoved)) << "A address";
  // At H = 20 (a frame without a short line) the point falls in the middle
  // of the last byte, which it breaks off: its A address moved on, its
  // count stays.
  const uint32_t whole = short_line ? kMoved : kMoved - 1;
  EXPECT_EQ(FloorRun::wram16(0x0104), 0xFFFF - whole) << "the count left";
  EXPECT_EQ(FloorRun::wram16(0x0108), 0) << "V: the CPU goes on at the frame's start";
  EXPECT_EQ(FloorRun::wram16(0x0106), 17) << "H";
  EXPECT_EQ(FloorRun::wram16(0x010C), uint16_t(start + kMoved + 1)) << "HDMA table position";
}

// floor_dma_across_hdma.s: a V-timer IRQ at line 20, 10 master cycles in;
// the handler calls a subroutine that writes $420B and latches the counters
// with BIT $2137. The first frame writes 0 (no DMA); the second moves 500
// bytes through lines 20-22, where HDMA works, and the latch comes three
// lines on. floor_dma_pair_write.sfc: the same built to write the pair
// $420A/$420B with a 16-bit STA, its IRQ at line 21, the DMA starting as the
// $420B byte's own write cycle ends. floor_dma_640_across_hdma.sfc: the
// 8-bit write's build moving 640 bytes, through lines 20-23.
//
// The second frame's latches, master cycle by master cycle (positions in
// the IRQ's line; code in bank $00 from slow ROM, 8 cycles a byte; the stack
// in work RAM, 8; $420A/$420B and $2137, 6; an internal cycle, 6; a read
// sees the counters at its strobe, 2 cycles into its cycle; the DMA unit's
// clock ticks at console times 2 before each multiple of 8).
//
// Up to the write. The first frame is field 0, 357,368 cycles, so line 20
// of the second begins at 357,368 + 20 x 1,364 = 384,648 (a multiple of 8)
// and line 21 at 386,012 (4 past one). The IRQ fires at 10 and is seen from
// 14; the CPU, waiting in WAI, runs 6-cycle internal cycles, one of which
// begins at 18 in this frame (where that grid stands follows from the
// frames before: the interrupt's matter, whose first rows the reference
// table below holds), sees it there, and goes on after that cycle and one
// more, at 30. The interrupt sequence: the dropped opcode read 8, an
// internal cycle 6, PB, PCH, PCL and P pushed 4 x 8, the vector 2 x 8: 62,
// the handler's first fetch at 92. SEP #$30 (two fetches, an internal
// cycle) 22: 114; JSR abs (three fetches, an internal cycle, two pushes) 46:
// 160; then
//   8-bit STA $420B: three fetches 24, the $420B write begins at 184;
//   pair: REP #$20 22 (182), STA's three fetches 24 (206), the $420A write
//   6, the $420B write begins at 212.
// The test checks these starts (where the console stands while the bytes
// move): the rest follows from them.
//
// The DMA: it starts as the 6-cycle write ends (190; pair 218), a tick of
// the unit's clock in both (384,838 and 386,230 are 2 before a multiple of
// 8), so no wait; the unit spends 8 before the channel, 8 for the channel
// and 8 a byte: 190 + 8 + 8 + 4,000 = 4,206 (pair 218 + 4,016 = 4,234).
// On the way it is held by each DRAM refresh, 40 cycles from the first
// multiple of 8 of the console clock at or after position 536, and by each
// HDMA line at position 1,110 (dot 278 less the strobe), 10 for the set-up
// and 8 for channel 1's table byte (no byte moves: its entry's one write
// went on line 0):
//   byte write, line 20 at 0:     refresh 536, HDMA 1,110; line 21 (1,364):
//     refresh 1,904, HDMA 2,474; line 22 (2,728): refresh 3,264, HDMA
//     3,838; line 23 (4,092): its refresh at 4,632 lies past the end.
//     4,206 + 3 x 40 + 3 x 18 = 4,380.
//   pair write, line 21 at 0:     refresh 540, HDMA 1,110; line 22 (1,364):
//     refresh 1,900, HDMA 2,474; line 23 (2,728): refresh 3,268, HDMA 3,838;
//     line 24 (4,092): refresh at 4,628, past the end.
//     4,234 + 3 x 40 + 3 x 18 = 4,408.
// The CPU, stopped since the write's end, waits once, until a whole number
// of its next cycle (BIT's or SEP's 8-cycle opcode fetch) has passed, never
// none: 4,380 - 190 = 4,190 held, 524 x 8 = 4,192, it goes on at 4,382
// (pair: 4,408 - 218 = 4,190, goes on at 4,410). Then up to the latch:
//   BIT $2137's three fetches 24 and the strobe 2: 4,408, line 23 (from
//   4,092) position 316, dot 79;
//   pair: SEP #$20 22, BIT's fetches 24, the strobe 2: 4,458, line 24 (from
//   4,092) position 366, dot 91.
// Two waits of the CPU would give dots 81 and 93, an overhead of 16 the
// same, a refresh of 48 (the writes where they are) dots 85 and 97. The
// reference latches both a dot earlier (78/23, 90/24): the table of fields
// not settled holds that.
//
// Those two rows cannot tell "never none" from a plain rounding up, nor an
// overhead a cycle shorter: 4,189 held rounds to 4,192 too. The 640 bytes
// can: 190 + 8 + 8 + 5,120 = 5,326, held by the refreshes at 536, 1,904,
// 3,264 and 4,632 (line 23) and the HDMA lines at 1,110, 2,474, 3,838 and
// 5,202: 5,326 + 4 x 40 + 4 x 18 = 5,558 (line 24, from 5,456: its refresh
// at 5,992 lies past the end). Held 5,558 - 190 = 5,368 = 671 x 8, a whole
// number of cycles already, and the CPU still waits one more: 672 x 8 =
// 5,376, it goes on at 5,566; BIT's fetches and the strobe, 26: 5,592,
// line 24 position 136, dot 34. No wait on a whole number, or an overhead
// of 7 (5,367 held, 5,368), would give dot 32. An overhead of 9 shows
// nowhere: every cycle and point of the console is an even number of
// master cycles, so one cycle more never crosses a whole CPU cycle; 10 or
// more moves the 500-byte rows (4,192 held waits to 4,200: dots 81 and 93).
struct DmaAcrossHdmaCase {
  const char* rom;
  uint16_t line;        // the IRQ's line
  uint32_t line_phase;  // its start's console time, modulo 8
  uint32_t write_at;    // the $420B write's start, in that line
  uint16_t h, v;        // the latch after the DMA
};
const DmaAcrossHdmaCase kDmaAcrossHdmaCases[] = {
    {"floor_dma_across_hdma.sfc", 20, 0, 184, 79, 23},
    {"floor_dma_pair_write.sfc", 21, 4, 212, 91, 24},
    {"floor_dma_640_across_hdma.sfc", 20, 0, 184, 34, 24},
};

struct DmaWrite {
  bool seen = false;
  uint64_t line_start = 0;  // console time of the $420B write's line's start
  uint32_t line = 0, at = 0;  // the write's line and position
};
DmaWrite g_dma_write;

// The first byte the DMA writes to WMDATA: the console stands at the write.
void note_dma_write(uint32_t, uint8_t, const char* tag) {
  if (g_dma_write.seen || std::string(tag) != "wmdata") return;
  g_dma_write = {true, g_snes->master_cycles - g_snes->hpos, g_snes->vpos, g_snes->hpos};
}

TEST(FloorTiming, AGeneralDmaFromAByteOrAPairWriteEndsWithOneWaitOfTheCpu) {
  for (const DmaAcrossHdmaCase& c : kDmaAcrossHdmaCases) {
    SCOPED_TRACE(c.rom);
    FloorRun run(c.rom);
    ASSERT_TRUE(run.started);
    g_dma_write = {};
    snes_write_watch_hook = note_dma_write;
    run.run_to(4);
    snes_write_watch_hook = nullptr;
    ASSERT_EQ(WRAM[0x0100], 2);
    EXPECT_EQ(FloorRun::wram16(0x0104), c.line) << "V without a DMA";
    ASSERT_TRUE(g_dma_write.seen);
    EXPECT_EQ(g_dma_write.line, c.line) << "the DMA starts in the IRQ's line";
    EXPECT_EQ(g_dma_write.line_start % 8, c.line_phase) << "the line's start on the DMA unit's clock";
    EXPECT_EQ(g_dma_write.at, c.write_at) << "the write's start moved: the latch's derivation no longer applies";
    EXPECT_EQ(FloorRun::wram16(0x0108), c.h) << "H after the DMA";
    EXPECT_EQ(FloorRun::wram16(0x010A), c.v) << "V after the DMA";
    EXPECT_EQ(FloorRun::wram16(0x010E), 0) << "the count ran out";
  }
}

// ---- HDMA's time on the CPU -------------------------------------------------------------------

// floor_hdma_poll.s polls $4210 in a subroutine with LDA abs / BPL: LDA's
// three 8-cycle fetches, its 6-cycle read, then BPL's two fetches and,
// taken, an internal cycle of 6 (52 master cycles a round). A read that
// shows the flag ends the poll: BPL not taken (16), RTS (8 + 6 + 6 + 8 + 8
// + 6 = 42), and BIT $2137 latches the counters after its three fetches,
// 88 cycles after the read began. Each read sees the console at its strobe,
// 2 cycles into its cycle. The row's code up to CPX takes 438 more,
// then BCS not taken (16), BRA (22), JSR (8 + 8 + 8 + 6 + 8 + 8 = 46) and
// the next LDA's fetches (24): the next read begins 634 cycles of CPU time
// after the last. The HVBJOY build polls $4212's VBlank bit the same way,
// then calls a second subroutine (its read 612 cycles after the sighting's)
// that polls for the bit to clear with LDA / BMI rounds of 52; after the
// read that finds it clear, LDA's end (6), BMI (16), RTS (42), BRA (22) and
// JSR (46) lead to the next poll round.
//
// What holds the CPU, on the CPU's clock (the DMA unit's clock ticks 2
// cycles before each multiple of 8, as the CPU's strobes lie 2 cycles into
// its cycles):
// - DRAM refresh, 40 cycles from the first multiple of 8 cycles at or after
//   position 536 of each line;
// - HDMA, with a channel enabled, at its frame start in line 0 (H = 18
//   where the line begins 2 past a tick, 22 where it begins 2 before one;
//   10 + 8 for the line counter) and at H = 1,110 of the lines its table
//   covers (10 + 8 for the channel's table byte, read on every line, + 8
//   for its data byte): dot 278 and the frame start's place less the
//   strobe.
// The CPU meets the refresh at the first boundary of its cycles at or after
// its point and HDMA at the first one after its point (a cycle that begins
// at the point goes ahead; 8 for a byte of ROM or work RAM, 6 for the $4210
// or $4212 read and for an internal cycle); a refresh then adds its 40
// cycles, HDMA first waits for the DMA unit's next tick, then transfers, then waits until a whole number of the CPU's next
// cycles have passed since it stopped (never none). A frame is 357,368
// cycles, 4 fewer when line 240 is short (field 1, no interlace). RDNMI's
// flag rises at line 225, position 2: a read in its first 4 cycles sees it
// and leaves it set, so the next read sees it again; HVBJOY's bit is set on
// lines 225-261. The rows follow from the first one by these rules, the
// console clock's phase modulo 8 at that frame's line 225 (0 or 4) and the
// strobe's place inside its 4-cycle latch.
struct PollFixture {
  const char* rom;
  uint32_t hdma_lines;  // lines 0.. the HDMA table covers; 0: HDMA off
  bool hvbjoy;          // polls $4212 rather than $4210
};

struct PollRow {
  uint32_t field, h, v;
  bool operator==(const PollRow&) const = default;
};

class PollModel {
 public:
  // The first sighting `read` cycles into line 225 of a frame with `field`,
  // whose line 225 begins `phase` past a multiple of 8 cycles.
  PollModel(const PollFixture& fixture, uint32_t read, uint32_t field, uint32_t phase)
      : fixture_(fixture), hdma_lines_(fixture.hdma_lines) {
    const int64_t vblank = 8 * 1000000 + phase;
    frame_ = vblank - kVblankLine * kLine;
    field_ = field;
    line_ = kVblankLine;
    refresh_done_ = refresh_at() <= vblank + int64_t(read);  // met before
    sight(vblank + read);
  }

  std::vector<PollRow> rows(size_t count) {
    while (rows_.size() < count) {
      const int64_t read = meet(run(t_, {8, 8, 8}), kIoCycle);  // LDA's fetches
      if (waiting_) {  // HVBJOY: LDA / BMI until VBlank ends, then BRA to the poll
        if (read + kStrobe >= vblank()) {
          t_ = run(read + 6, {8, 8, 6});
        } else {
          waiting_ = false;
          t_ = run(read + 6, {8, 8, /* RTS */ 8, 6, 6, 8, 8, 6, /* BRA */ 8, 8, 6, /* JSR */ 8, 8, 8, 6, 8, 8});
        }
        continue;
      }
      const bool seen = read + kStrobe >= flag_rise() && !cleared_;
      if (read + kStrobe >= flag_rise() + kFlagRise) cleared_ = true;
      if (seen) {
        sight(read);
        continue;
      }
      t_ = run(read + 6, {8, 8, 6});  // BPL, taken
    }
    rows_.resize(count);
    return rows_;
  }

 private:
  // The console's numbers as the comment above gives them, written here
  // rather than taken from the console's constants, which the model checks.
  static constexpr int64_t kLine = 1364, kFrame = 262 * kLine, kShortLine = 240;
  static constexpr uint32_t kVblankLine = 225, kLines = 262;
  static constexpr int64_t kStrobe = 2;  // where a read sees the console
  static constexpr int64_t kFlagRise = 4;  // RDNMI's first cycles, where a read leaves it set
  static constexpr int64_t kRefresh = 40, kRefreshFrom = 536, kHdmaPoint = 1112 - kStrobe;
  int64_t line_start(uint32_t line) const { return frame_ + kLine * line - (field_ && line > kShortLine ? 4 : 0); }
  int64_t vblank() const { return line_start(kVblankLine); }
  // Where the polled bit shows: RDNMI's flag half a dot into VBlank, HVBJOY's bit with it.
  int64_t flag_rise() const { return vblank() + (fixture_.hvbjoy ? 0 : 2); }
  // The DMA unit's first tick at or after `t`: 2 cycles before a multiple of 8.
  static int64_t tick(int64_t t) { return ((t + kStrobe + 7) & ~int64_t(7)) - kStrobe; }
  // HDMA's frame start: H = 18 of a line 0 that begins 2 past a tick (on a
  // multiple of 8), H = 22 of one that begins 2 before one.
  static int64_t hdma_init_at(int64_t line0) { return line0 + 18 + ((-line0) & 7); }

  // A sighting at `read`: its row, then the next poll round. (Lines 225 on:
  // no HDMA point lies between.)
  void sight(int64_t read) {
    constexpr int64_t kLatch = 88;
    const int64_t latch = meet(read + kLatch, kIoCycle);
    rows_.push_back({field_, uint32_t((latch + kStrobe - line_start(kVblankLine)) / 4), kVblankLine});
    if (read + kStrobe >= flag_rise() + kFlagRise || fixture_.hvbjoy) cleared_ = true;
    waiting_ = fixture_.hvbjoy;
    t_ = latch - kLatch + (fixture_.hvbjoy ? 612 : 634) - 24;
  }

  // The CPU from `t` through `cycles` (master cycles each; 8 for a byte of
  // ROM or work RAM, 6 for an internal cycle), meeting the points at each
  // boundary but the last.
  int64_t run(int64_t t, std::initializer_list<int64_t> cycles) {
    for (const int64_t cycle : cycles) t = meet(t, cycle) + cycle;
    return t;
  }

  // The CPU at `t`, before a cycle of `cycle` master cycles, meets every
  // refresh and HDMA point at or before it, in their order.
  static constexpr int64_t kIoCycle = 6, kRomCycle = 8;
  static constexpr int64_t kHdmaInit = 10 + 8, kHdmaLine = 10 + 8 + 8;
  static int64_t pause(int64_t t, int64_t transfer, int64_t cycle) {
    return t + ((tick(t) - t + transfer) / cycle + 1) * cycle;
  }
  int64_t meet(int64_t t, int64_t cycle = kRomCycle) {
    for (;;) {
      int64_t first = t + 1;
      int kind = -1;
      const auto consider = [&](bool pending, int64_t at, int k) {
        if (pending && at < first) {
          first = at;
          kind = k;
        }
      };
      consider(line_ == 0 && hdma_lines_ && !init_done_, hdma_init_at(line_start(0)) + 1, 0);
      consider(!refresh_done_, refresh_at(), 1);
      consider(line_ < hdma_lines_ && !hdma_done_, hdma_at(), 2);
      if (kind == 0) {
        t = pause(t, kHdmaInit, cycle);
        init_done_ = true;
      } else if (kind == 1) {
        t += kRefresh;
        refresh_done_ = true;
      } else if (kind == 2) {
        t = pause(t, kHdmaLine, cycle);
        hdma_done_ = true;
      } else if (next_line_start() <= t) {
        next_line();  // every point of this line lies before the next one's start
      } else {
        return t;
      }
    }
  }
  int64_t hdma_at() const { return line_start(line_) + kHdmaPoint + 1; }
  int64_t refresh_at() const { return (line_start(line_) + kRefreshFrom + 7) & ~int64_t(7); }
  int64_t next_line_start() const {
    return line_ + 1 == kLines ? frame_ + kFrame - (field_ ? 4 : 0) : line_start(line_ + 1);
  }
  void next_line() {
    if (line_ + 1 == kLines) {
      frame_ = next_line_start();
      field_ ^= 1;
      line_ = 0;
      cleared_ = false;
    } else {
      ++line_;
    }
    refresh_done_ = hdma_done_ = init_done_ = false;
  }

  const PollFixture& fixture_;
  uint32_t hdma_lines_ = 0;
  int64_t frame_ = 0, t_ = 0;
  uint32_t field_ = 0, line_ = 0;
  bool refresh_done_ = false, hdma_done_ = false, init_done_ = false, cleared_ = false, waiting_ = false;
  std::vector<PollRow> rows_;
};

// The six builds of floor_hdma_poll.s and how many of their frames from the
// third row on see the flag twice, as the rules give them. Without HDMA only
// the refresh's plain 40 cycles stop the loop, whose phase against the frame
// drifts by the frame's length modulo 52: now and then a read falls into
// RDNMI's first 4 cycles (13 frames here). Under HDMA the pause's waits for
// the DMA unit's clock and the CPU's pull the loop onto the 8-cycle grid
// once a line: where that grid leaves the reads decides whether one falls
// there every few frames (HDMA on lines 0-129) or never (on every visible
// line). HVBJOY's bit stays set through VBlank: one sighting a frame.
struct PollCase {
  PollFixture fixture;
  size_t twice;
};
const PollCase kPollCases[] = {
    {{"floor_hdma_poll.sfc", 225, false}, 0},
    {{"floor_hdma_poll_130.sfc", 130, false}, 40},
    {{"floor_rdnmi_poll.sfc", 0, false}, 13},
    {{"floor_hvbjoy_poll.sfc", 225, true}, 0},
    {{"floor_hvbjoy_poll_130.sfc", 130, true}, 0},
    {{"floor_hvbjoy_poll_0.sfc", 0, true}, 0},
};

TEST(FloorTiming, PolledVBlankUnderHdmaFollowsTheBusRules) {
  for (const PollCase& c : kPollCases) {
    SCOPED_TRACE(c.fixture.rom);
    FloorRun run(c.fixture.rom);
    ASSERT_TRUE(run.started);
    run.run_to(205);
    constexpr size_t kRows = 200;
    ASSERT_EQ(FloorRun::wram16(0x0100), 4 * kRows);
    std::vector<PollRow> rows;
    for (size_t i = 0; i < kRows; ++i) {
      const uint8_t* r = &WRAM[0x0200 + 4 * i];
      rows.push_back({uint32_t(r[0] >> 7), uint32_t(r[1] | (r[2] & 1) << 8), r[3]});
    }
    // The first frames start HDMA part way; from the third row on the rules
    // hold. The latch shows the read's position to 4 cycles: one of the four
    // starts, with one of the two phases and with or without the line's
    // refresh between the read and the latch, gives every row.
    constexpr size_t kFirst = 2;
    const std::vector<PollRow> seen(rows.begin() + kFirst, rows.end());
    bool matched = false;
    for (uint32_t n = 0; n < 16 && !matched; ++n) {
      const uint32_t phase = n & 4, sub = n & 3, refresh = n & 8 ? 40 : 0;
      const int64_t read = int64_t(rows[kFirst].h) * 4 - 88 - 2 - int64_t(refresh) + sub;
      if (read < 0) continue;
      PollModel model(c.fixture, uint32_t(read), rows[kFirst].field, phase);
      matched = model.rows(seen.size()) == seen;
    }
    EXPECT_TRUE(matched);
    if (!matched) {
      for (size_t i = 0; i < 12; ++i)
        ADD_FAILURE() << "row " << i << ": field " << rows[i].field << " H " << rows[i].h << " V " << rows[i].v;
    }
    size_t twice = 0;
    for (size_t i = kFirst + 1; i < kRows; ++i) twice += rows[i].field == rows[i - 1].field;
    EXPECT_EQ(twice, c.twice);
    std::set<uint32_t> positions;
    for (const PollRow& r : seen) positions.insert(r.h);
    EXPECT_GT(positions.size(), 1u) << "the sightings move from frame to frame";
  }
}

// ---- polled VBlank against the reference ----------------------------------------------------

// floor_hdma_poll.s in its builds as a cycle-accurate reference emulator of
// the console runs them (16 runs of 300 frames from power-on each): from
// row 40 on every run repeats a cycle of rows (H/V latched after a
// sighting), entered at any of its rows. The rows are written from the
// cycle's smallest; the SHA-256 names the exact ROM the cycle belongs to, so
// a fixture whose bytes change fails here rather than against a stale cycle.
// Two channels settle into one of two cycles, after power-on values the
// fixture leaves unset: either is the console's.
struct ReferenceCycle {
  const char* rom;
  const char* sha256;
  const char* rows;          // "H/V H/V ..."
  const char* other_rows = nullptr;  // the other cycle, where there are two
};
const ReferenceCycle kReferenceCycles[] = {
    {"floor_hdma_poll.sfc", "4e6f6de8ba2b1c4260e6d7d9badad2bf3a43ade2aabcace269d21dfe735f2517",
     "23/225 31/225 30/225 25/225"},
    {"floor_hdma_poll_130.sfc", "1e0c2c6aa5826b86e5b1f29d2b2578730a20fb22bfd73408d93a834f6cae833e",
     "22/225 191/225 32/225 27/225 22/225 191/225 33/225 26/225 32/225 28/225"},
    {"floor_rdnmi_poll.sfc", "55b23e54bacdcfc45ca5b2e4f70e554c06bcbbff5c97133cf3aaecdac665f046",
     "23/225 27/225 31/225 35/225 26/225 30/225 34/225 25/225 29/225 33/225 24/225 28/225 32/225 23/225 191/225 "
     "30/225 33/225 25/225 28/225 33/225 23/225 28/225 31/225 23/225 191/225 29/225 33/225 24/225 28/225 32/225"},
    {"floor_hvbjoy_poll.sfc", "6529d2c4a96e8295d6c41ec0ed788690aaf82097c79cd566ff1b80e643848238",
     "23/225 23/225 30/225 34/225 26/225 28/225 34/225 25/225 28/225 33/225 25/225 29/225"},
    {"floor_hvbjoy_poll_130.sfc", "ec172c2999aa182245cf45cef4039791abe8b360de96a7e77abb12c20eec9f9c",
     "22/225 27/225 31/225 32/225 33/225 33/225 26/225 26/225"},
    {"floor_hvbjoy_poll_0.sfc", "9d1ab7a16a929cb3160bbdeec2835feb1461446ba2497f3ab170aed7f25fc011",
     "22/225 33/225 32/225 30/225 29/225 27/225 26/225 24/225 23/225 34/225 33/225 31/225 30/225 28/225 27/225 "
     "25/225 24/225 22/225 34/225 32/225 31/225 29/225 28/225 26/225 25/225 23/225"},
    {"floor_hdma_poll_2ch.sfc", "69d1cda5a1adae187b6db61f49946d5ceb72e9d243ebd5ca75cf9804ad3e7c44",
     "25/225 27/225 31/225 34/225", "25/225 28/225 31/225 35/225"},
    {"floor_hdma_poll_2ch_ind.sfc", "546620083536690cae818b67f089a30489c75ab77233d5a913c3defbc4b248dc",
     "23/225 30/225 27/225 24/225"},
    {"floor_hdma_poll_ind.sfc", "832590dcbeb02e02ede81fecac7d1ab232129e7d14d8cb695bc81c668b7ec1e3",
     "23/225 191/225 31/225 33/225 28/225"},
    {"floor_hvbjoy_poll_2ch.sfc", "958d3b977d19056a1ed643d1031f4f5890ffc581058b867e398aedaf8bcf6e64",
     "22/225 22/225 32/225 33/225 33/225 33/225 31/225 29/225 25/225 23/225 22/225 32/225 29/225 26/225 23/225 "
     "23/225 32/225 31/225 28/225 25/225"},
    {"floor_rdnmi_poll_fast.sfc", "9880eb9d0866084f04c8ead8c97a91cb1460616ffda5f771e3202d5730e0236e",
     "19/225 161/225 19/225 161/225 29/225 23/225 26/225 20/225 24/225 28/225 21/225 26/225 29/225 23/225 27/225 "
     "21/225 24/225 29/225 22/225 26/225"},
    {"floor_hvbjoy_poll_0_fast.sfc", "9ad2f2dba50fc7978c01d32527b5cf0558d069d651db6c5cdd8aae18ac3b9690",
     "19/225 20/225 22/225 23/225 25/225 26/225 28/225 29/225 20/225 21/225 23/225 24/225 26/225 27/225"},
};

// The builds this one does not settle where the reference does: FastROM
// under HDMA. The same code without HDMA settles (above), so what is left
// lies where HDMA's pause meets the CPU's 6-cycle ROM reads. Each is held in
// the cycle it settles into here, so that a change is noticed, with the
// reference's beside it.
struct CycleNotSettled {
  const char* rom;
  const char* sha256;
  const char* ours;       // "H/V H/V ...", the cycle this build settles into
  const char* reference;  // the reference's
};
const CycleNotSettled kCyclesNotSettled[] = {
    {"floor_hdma_poll_fast.sfc", "0477fe60457cd65d1cdab2667503e1dd39cf8591332fe1c065cb5d96a95c1335",
     "19/225 161/225 27/225 23/225 21/225 20/225 28/225 28/225 24/225 21/225 29/225 25/225 25/225",
     "19/225 161/225 21/225 29/225 26/225 22/225 20/225 25/225 25/225 21/225 20/225 162/225 23/225 20/225"},
    {"floor_hdma_poll_130_fast.sfc", "d01bc266cce5be23cd9a41dd7e083ff64e1e65cec4685a6f324df10d9743ba3c",
     "19/225 161/225 26/225 27/225 20/225 20/225 24/225 24/225 24/225 26/225 25/225 29/225 28/225 22/225 23/225 "
     "24/225 28/225 28/225 21/225 21/225 21/225 23/225 22/225 26/225 25/225",
     "19/225 161/225 25/225 26/225 27/225 26/225 29/225 28/225 21/225 21/225 23/225 25/225 25/225 27/225 27/225 "
     "27/225 29/225 28/225 20/225 19/225 161/225 28/225 29/225 20/225 162/225 28/225 28/225"},
};

std::string sha256_hex(const std::vector<uint8_t>& bytes) {
  uint8_t digest[32];
  sha256_digest(bytes.data(), bytes.size(), digest);
  std::string hex;
  for (const uint8_t b : digest) {
    static const char kDigits[] = "0123456789abcdef";
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// The fixture's bytes when they are the ones the reference's values belong
// to (their SHA-256), else none (a fixture whose bytes changed fails rather
// than meet stale values).
std::vector<uint8_t> reference_rom(const char* name, const char* sha256) {
  std::vector<uint8_t> rom = floor_test::read_rom(name);
  EXPECT_EQ(sha256_hex(rom), sha256) << "the fixture's bytes changed: its reference values no longer apply";
  if (sha256_hex(rom) != sha256) rom.clear();
  return rom;
}

using HvRow = std::pair<uint32_t, uint32_t>;

std::vector<HvRow> parse_rows(const char* text) {
  std::vector<HvRow> rows;
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    unsigned h = 0, v = 0;
    if (std::sscanf(item.c_str(), "%u/%u", &h, &v) == 2) rows.push_back({h, v});
  }
  return rows;
}

std::string rows_text(const std::vector<HvRow>& rows) {
  std::string text;
  for (const HvRow& r : rows) text += std::to_string(r.first) + "/" + std::to_string(r.second) + " ";
  return text;
}

// Rows 40-199 of a polling build as this one latches them; none when the ROM
// is not the one the reference ran or the table is not full.
std::vector<HvRow> settled_rows(const char* rom, const char* sha256) {
  FloorRun run(reference_rom(rom, sha256));
  if (!run.started) return {};
  run.run_to(205);
  constexpr size_t kFirst = 40, kRows = 200;
  EXPECT_EQ(FloorRun::wram16(0x0100), 4 * kRows);
  if (FloorRun::wram16(0x0100) != 4 * kRows) return {};
  std::vector<HvRow> rows;
  for (size_t i = kFirst; i < kRows; ++i) {
    const uint8_t* r = &WRAM[0x0200 + 4 * i];
    rows.push_back({uint32_t(r[1] | (r[2] & 1) << 8), r[3]});
  }
  return rows;
}

// Whether `rows` repeat the cycle written in `text`, entered at any of its rows.
bool repeats_cycle(const std::vector<HvRow>& rows, const char* text) {
  const std::vector<HvRow> cycle = parse_rows(text);
  if (rows.empty() || cycle.empty()) return false;
  for (size_t entry = 0; entry < cycle.size(); ++entry) {
    bool same = true;
    for (size_t i = 0; i < rows.size() && same; ++i) same = rows[i] == cycle[(entry + i) % cycle.size()];
    if (same) return true;
  }
  return false;
}

std::string first_rows_text(const std::vector<HvRow>& rows) {
  return rows_text({rows.begin(), rows.begin() + std::min<size_t>(rows.size(), 40)});
}

TEST(FloorTiming, PolledVBlankSettlesIntoTheReferenceCycle) {
  for (const ReferenceCycle& c : kReferenceCycles) {
    SCOPED_TRACE(c.rom);
    const std::vector<HvRow> rows = settled_rows(c.rom, c.sha256);
    const bool settled = repeats_cycle(rows, c.rows) || (c.other_rows && repeats_cycle(rows, c.other_rows));
    EXPECT_TRUE(settled) << "rows 40-79: " << first_rows_text(rows) << "\nreference cycle: " << c.rows
                         << (c.other_rows ? " or " : "") << (c.other_rows ? c.other_rows : "");
  }
}

TEST(FloorTiming, FastRomPollsUnderHdmaDoNotSettleIntoTheReferenceCycle) {
  for (const CycleNotSettled& c : kCyclesNotSettled) {
    SCOPED_TRACE(c.rom);
    const std::vector<HvRow> rows = settled_rows(c.rom, c.sha256);
    EXPECT_TRUE(repeats_cycle(rows, c.ours)) << "the rows moved\nrows 40-79: " << first_rows_text(rows)
                                             << "\nours:      " << c.ours << "\nreference: " << c.reference
                                             << " (not settled)";
  }
}

// ---- interrupt handlers against the reference ---------------------------------------------------

// The fields of fixtures whose handlers latch where an interrupt let them
// run, as a cycle-accurate reference emulator of the console leaves them
// (16 runs of 120 frames from power-on, all alike), each in the order and
// form its fixture's header names them. The SHA-256 names the exact ROM the
// fields belong to. The floor's frames run from VBlank to VBlank, its first
// from the reset, so a fixture whose handler runs from line 225 on takes
// the reference's 120th interrupt in the floor's 121st frame.
struct ReferenceFields {
  const char* rom;
  const char* sha256;
  uint32_t frames;  // the floor's frames that run what the reference's 120 ran
  std::string (*fields)();
  const char* reference;
};

std::string hv(uint32_t offset) {
  return std::to_string(FloorRun::wram16(offset) & 0x1FF) + "/" + std::to_string(FloorRun::wram16(offset + 2) & 0x1FF);
}
std::string hex(uint32_t value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "$%0*X", digits, unsigned(value));
  return text;
}

// floor_dma_across_hdma.s's rows: H/V and STAT78 at $0102 (ROW0, the write
// of 0) and $0108 (ROW1, after the DMA), then COUNT.
std::string dma_first_row_and_count() {
  return "ROW0 H/V " + hv(0x0102) + " STAT78 " + hex(WRAM[0x0106], 2) + "; COUNT " + hex(FloorRun::wram16(0x010E), 4);
}
std::string dma_second_row() { return "ROW1 H/V " + hv(0x0108) + " STAT78 " + hex(WRAM[0x010C], 2); }
// 24 rows of five bytes: STAT78, then the two latches' H/V (low bytes).
std::string short_line_rows() {
  std::string text;
  for (uint32_t i = 0; i < 24; ++i) {
    const uint8_t* r = &WRAM[0x0200 + 5 * i];
    text += (i ? " " : "") + std::to_string(r[1]) + "/" + std::to_string(r[2]) + "," + std::to_string(r[3]) + "/" +
            std::to_string(r[4]);
  }
  return text;
}
std::string joypad_fill_fields() {
  return "FRAMES " + std::to_string(FloorRun::wram16(0x0100)) + " USED " + std::to_string(FloorRun::wram16(0x0102)) +
         " START_H/V " + std::to_string(WRAM[0x0104]) + "/" + std::to_string(WRAM[0x0105]);
}
// 40 rows of four bytes: the two $4210 reads' bit 7, the latched H.
std::string rdnmi_phase_rows() {
  std::string text;
  for (uint32_t i = 0; i < 40; ++i) {
    const uint8_t* r = &WRAM[0x0200 + 4 * i];
    text += (i ? " " : "") + std::to_string(r[0] >> 7) + std::to_string(r[1] >> 7) + ":" + std::to_string(r[2]);
  }
  return text;
}

constexpr const char* kDmaAcrossHdmaSha = "d681aca9cc1a06129d9027048a51aab627c18791ec2e71d57b58f0454fe2b441";
constexpr const char* kDmaPairWriteSha = "32e3582171163425bee443987d8192435e5dda4303461e7ec51d8d08e23457eb";

const ReferenceFields kReferenceFields[] = {
    {"floor_dma_across_hdma.sfc", kDmaAcrossHdmaSha, 120, dma_first_row_and_count,
     "ROW0 H/V 53/20 STAT78 $43; COUNT $0000"},
    {"floor_dma_pair_write.sfc", kDmaPairWriteSha, 120, dma_first_row_and_count,
     "ROW0 H/V 66/21 STAT78 $43; COUNT $0000"},
    {"floor_short_line.sfc", "7ecaaf964ce758f49b67044d5aa1e66ea4200b77444dde1b5d39f17694662123", 120,
     short_line_rows,
     "73/240,92/241 74/240,94/241 73/240,93/241 73/240,93/241 72/240,92/241 74/240,93/241 "
     "73/240,92/241 74/240,94/241 73/240,93/241 73/240,93/241 72/240,92/241 74/240,93/241 "
     "73/240,92/241 74/240,94/241 73/240,93/241 73/240,93/241 72/240,92/241 74/240,93/241 "
     "73/240,92/241 74/240,94/241 73/240,93/241 73/240,93/241 72/240,92/241 74/240,93/241"},
    {"floor_joypad_fill.sfc", "d4c9a5c7ac10b3a83b2d79f5e43ad6e7c608a23002c05f6995d2d59ac2bec689", 121,
     joypad_fill_fields, "FRAMES 120 USED 33 START_H/V 98/225"},
    {"floor_rdnmi_phase.sfc", "a8010e3789a2ad97101a5abcf3deebe97b7cbe5f5085f4c7272fee52a0b3bcc5", 120,
     rdnmi_phase_rows,
     "00:4 00:5 00:6 00:6 00:7 01:9 01:10 01:11 01:12 01:12 01:13 01:15 11:16 10:17 10:18 10:18 10:19 10:21 10:22 "
     "10:23 10:24 10:24 10:25 10:27 10:28 10:29 10:30 10:30 10:31 10:33 10:34 10:35 10:36 10:36 10:37 10:39 10:40 "
     "10:41 10:42 10:42"},
};

// The fields this build does not yet settle where the reference does: the
// latch after a general DMA across HDMA lines comes a dot later here (the
// DMA's time, not the interrupt's; the first rows, taken without a DMA,
// agree). Held as they stand so that a change is noticed, the reference's
// beside them.
struct FieldsNotSettled {
  ReferenceFields reference;
  const char* ours;
};
const FieldsNotSettled kFieldsNotSettled[] = {
    {{"floor_dma_across_hdma.sfc", kDmaAcrossHdmaSha, 120, dma_second_row, "ROW1 H/V 78/23 STAT78 $C3"},
     "ROW1 H/V 79/23 STAT78 $C3"},
    {{"floor_dma_pair_write.sfc", kDmaPairWriteSha, 120, dma_second_row, "ROW1 H/V 90/24 STAT78 $C3"},
     "ROW1 H/V 91/24 STAT78 $C3"},
};

// The fields of `c` as this build leaves them; empty when the ROM is not the
// one the reference ran.
std::string fields_here(const ReferenceFields& c) {
  FloorRun run(reference_rom(c.rom, c.sha256));
  if (!run.started) return "";
  run.run_to(c.frames);
  return c.fields();
}

TEST(FloorTiming, InterruptHandlersLatchWhereTheReferenceDoes) {
  for (const ReferenceFields& c : kReferenceFields) {
    SCOPED_TRACE(c.rom);
    const std::string ours = fields_here(c);
    EXPECT_EQ(ours, c.reference) << "ours:      " << ours << "\nreference: " << c.reference;
  }
}

TEST(FloorTiming, LatchesAfterADmaAcrossHdmaDoNotSettleWhereTheReferenceDoes) {
  for (const FieldsNotSettled& c : kFieldsNotSettled) {
    SCOPED_TRACE(c.reference.rom);
    const std::string ours = fields_here(c.reference);
    EXPECT_EQ(ours, c.ours) << "these fields moved\nours:      " << ours
                            << "\nreference: " << c.reference.reference << " (not settled)";
  }
}

}  // namespace

}  // namespace floor_timing_test
