// HDMA over whole frames run by the console's timing loop: direct and
// indirect tables, repeat and one-shot line counts, the end of a table, the
// unit each pattern moves per line and a channel enabled mid-frame, compared
// line by line against hand-computed values on a recording B bus.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "core/dma/dma.h"
#include "core/snes.h"
#include "tests/core/dma/dma_rig.h"
#include "tests/support/recording_bbus.h"
#include "tests/support/test_console.h"

namespace dma_hdma_test {

namespace {

class HdmaTest : public ::testing::Test {
 protected:
  std::unique_ptr<TestConsole> tc = make_test_console();
  Snes& s = tc->snes;
  RecordingBbus bus;

  // Bytes into bank $7E.
  void put(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) tc->wram[address++] = b;
  }
  void channel(uint32_t ch, uint8_t dmap, uint8_t b_address, uint16_t table, uint8_t indirect_bank = 0x7E) {
    const uint32_t base = 0x4300 | (ch << 4);
    snes_write(&s, base + 0, dmap);
    snes_write(&s, base + 1, b_address);
    snes_write(&s, base + 2, uint8_t(table));
    snes_write(&s, base + 3, uint8_t(table >> 8));
    snes_write(&s, base + 4, 0x7E);
    snes_write(&s, base + 7, indirect_bank);
  }
  // The frame's HDMA start in a line 0 that begins `ahead` master cycles
  // into a run (snes_run_cycles moves the position, not the clock).
  uint32_t init_position(uint64_t ahead) const { return snes_hdma_init_position(s.master_cycles + ahead); }
  // Enables HDMA during the last line and runs into line 0 of a new frame,
  // past HDMA's reload, which acts in the master cycle that begins at its point.
  void start_frame(uint8_t hdmaen) {
    tc->place(LINES_PER_FRAME - 1, 0);
    snes_write(&s, 0x00420C, hdmaen);
    snes_run_cycles(&s, MASTER_CYCLES_PER_LINE + init_position(MASTER_CYCLES_PER_LINE) + 1);
    ASSERT_EQ(s.vpos, 0);
  }
  // Runs to the start of the next frame and past its HDMA reload.
  void finish_frame() {
    uint32_t to_wrap = snes_cycles_to_line(&s, 0);  // 0 at line 0 itself
    if (!to_wrap) to_wrap = MASTER_CYCLES_PER_FRAME;
    const uint32_t init = init_position(to_wrap);
    snes_run_cycles(&s, to_wrap + init + 1);
    ASSERT_EQ(s.vpos, 0);
    ASSERT_EQ(s.hpos, init + 1);
  }
  std::vector<BbusAccess> take_log() {
    std::vector<BbusAccess> log;
    log.swap(bus.log);
    return log;
  }
};

BbusAccess w(uint16_t line, uint8_t b, uint8_t value) { return {line, b, value, false}; }

// Channel 0, pattern 0: a one-shot entry of 3 lines, a repeat entry of 2, a
// one-shot of 1, the end. Channel 1, pattern 1: a repeat entry of 1, a
// one-shot of 2, a one-shot of 128 ($80) and the end.
TEST_F(HdmaTest, DirectTablesFollowTheirLineCountsAndRestartEachFrame) {
  put(0x1000, {0x03, 0x11, 0x82, 0x21, 0x22, 0x01, 0x31, 0x00});
  put(0x1100, {0x81, 0xA1, 0xA2, 0x02, 0xB1, 0xB2, 0x80, 0xC1, 0xC2, 0x00});
  channel(0, 0x00, 0x40, 0x1000);
  channel(1, 0x01, 0x48, 0x1100);
  const std::vector<BbusAccess> frame = {
      w(0, 0x40, 0x11), w(0, 0x48, 0xA1), w(0, 0x49, 0xA2),  // channel 0 first on a shared line
      w(1, 0x48, 0xB1), w(1, 0x49, 0xB2),
      w(3, 0x40, 0x21), w(3, 0x48, 0xC1), w(3, 0x49, 0xC2),
      w(4, 0x40, 0x22),
      w(5, 0x40, 0x31),
  };
  start_frame(0x03);
  finish_frame();
  EXPECT_EQ(take_log(), frame);
  EXPECT_EQ(tc->dma.channels[0].hdma_terminated, 0);  // reloaded for the new frame
  finish_frame();
  EXPECT_EQ(take_log(), frame);

  // Where the tables stop: one past each end marker.
  snes_run_cycles(&s, snes_cycles_to_line(&s, 200));
  EXPECT_EQ(tc->dma.channels[0].hdma_terminated, 1);
  EXPECT_EQ(dma_rig_read_pair(&s, 0x4308), 0x1008);
  EXPECT_EQ(dma_rig_read_pair(&s, 0x4318), 0x110A);
}

// Indirect, pattern 1, with the direction bit set: HDMA always moves A to B.
TEST_F(HdmaTest, IndirectTablesReadTheirDataThroughTheIndirectAddress) {
  put(0x1200, {0x02, 0x00, 0x13, 0x83, 0x00, 0x14, 0x00});
  put(0x1300, {0x51, 0x52});
  put(0x1400, {0x61, 0x62, 0x63, 0x64, 0x65, 0x66});
  channel(2, 0x80 | 0x40 | 0x01, 0x40, 0x1200);
  const std::vector<uint8_t> wram_before = tc->wram;
  start_frame(0x04);
  snes_run_cycles(&s, snes_cycles_to_line(&s, 200));

  const std::vector<BbusAccess> expected = {
      w(0, 0x40, 0x51), w(0, 0x41, 0x52),
      w(2, 0x40, 0x61), w(2, 0x41, 0x62),
      w(3, 0x40, 0x63), w(3, 0x41, 0x64),
      w(4, 0x40, 0x65), w(4, 0x41, 0x66),
  };
  EXPECT_EQ(take_log(), expected);
  EXPECT_TRUE(tc->wram == wram_before) << "HDMA wrote to the A bus";
  EXPECT_EQ(dma_rig_read_pair(&s, 0x4325), 0x1406);  // the data address advanced
  EXPECT_EQ(dma_rig_read_pair(&s, 0x4328), 0x1207);
  EXPECT_EQ(snes_read(&s, 0x432A), 0x00);
}

// The bus time HDMA takes: a set-up of 10, 8 per channel at work for its
// table byte, 8 per byte moved, 16 for an indirect entry's address; after
// an indirect table's end byte the channel spends the time of the
// address's reads too, of both while a later channel is at work, else of
// one. Channels 0 and 1, indirect, one entry of one line each.
TEST_F(HdmaTest, IndirectChannelsReadOnAfterTheirTablesEnd) {
  put(0x1200, {0x01, 0x00, 0x13, 0x00});
  put(0x1300, {0x51});
  channel(0, 0x40, 0x40, 0x1200);
  channel(1, 0x40, 0x41, 0x1200);
  tc->place(0, 0);
  snes_write(&s, 0x00420C, 0x03);
  EXPECT_EQ(dma_hdma_init_frame(&tc->dma), 10u + 2 * (8 + 16));
  EXPECT_EQ(dma_hdma_run_line(&tc->dma), 10u + 2 * (8 + 8) + 16 + 8);
  EXPECT_EQ(tc->dma.channels[0].hdma_terminated, 1);
  EXPECT_EQ(tc->dma.channels[1].hdma_terminated, 1);
  EXPECT_EQ(dma_hdma_run_line(&tc->dma), 0u) << "nothing at work";
  const std::vector<BbusAccess> expected = {w(0, 0x40, 0x51), w(0, 0x41, 0x51)};
  EXPECT_EQ(take_log(), expected);
}

TEST_F(HdmaTest, EachPatternMovesItsUnitOnOneLine) {
  // B-address offsets of the bytes one line moves, per pattern.
  const std::vector<std::vector<uint8_t>> units = {
      {0}, {0, 1}, {0, 0}, {0, 0, 1, 1}, {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0}, {0, 0, 1, 1},
  };
  for (uint8_t mode = 0; mode < 8; ++mode) {
    // One line's entry: count 1, one unit of data, then the end marker.
    const size_t n = units[mode].size();
    tc->wram[0x1000] = 0x01;
    for (size_t j = 0; j < n; ++j) tc->wram[0x1001 + j] = uint8_t(0xD0 + j);
    tc->wram[0x1001 + n] = 0x00;
    channel(7, mode, 0x50, 0x1000);
    start_frame(0x80);
    finish_frame();
    std::vector<BbusAccess> expected;
    for (size_t j = 0; j < n; ++j)
      expected.push_back(w(0, uint8_t(0x50 + units[mode][j]), uint8_t(0xD0 + j)));
    EXPECT_EQ(take_log(), expected) << "pattern " << int(mode);
  }
}

TEST_F(HdmaTest, AZeroFirstByteEndsTheChannelForTheFrame) {
  put(0x1000, {0x00, 0x11, 0x01, 0x22});
  channel(0, 0x00, 0x40, 0x1000);
  start_frame(0x01);
  EXPECT_EQ(tc->dma.channels[0].hdma_terminated, 1);
  snes_run_cycles(&s, snes_cycles_to_line(&s, 230));
  EXPECT_TRUE(bus.log.empty());
  EXPECT_EQ(tc->dma.channels[0].table_address, 0x1001);
}

TEST_F(HdmaTest, ChannelEnabledMidFrameStartsFreshOnTheNextLine) {
  put(0x1000, {0x82, 0x11, 0x12, 0x00});
  channel(0, 0x00, 0x40, 0x1000);
  tc->dma.channels[0].table_address = 0x2000;  // stale position: must not be used
  start_frame(0x00);
  snes_run_cycles(&s, snes_cycles_to_line(&s, 100));
  snes_write(&s, 0x00420C, 0x01);
  EXPECT_EQ(dma_hdma_pending_mask(&tc->dma), 0x01);
  snes_run_cycles(&s, snes_cycles_to_line(&s, 101));
  EXPECT_EQ(dma_hdma_pending_mask(&tc->dma), 0x00);
  EXPECT_TRUE(bus.log.empty()) << "the line that loads the table moves nothing";
  snes_write(&s, 0x00420C, 0x01);  // already enabled: no restart
  EXPECT_EQ(dma_hdma_pending_mask(&tc->dma), 0x00);
  snes_run_cycles(&s, snes_cycles_to_line(&s, 200));
  const std::vector<BbusAccess> expected = {w(101, 0x40, 0x11), w(102, 0x40, 0x12)};
  EXPECT_EQ(take_log(), expected);

  // Turning a channel off drops its pending start.
  snes_write(&s, 0x00420C, 0x03);
  EXPECT_EQ(dma_hdma_pending_mask(&tc->dma), 0x02);
  snes_write(&s, 0x00420C, 0x01);
  EXPECT_EQ(dma_hdma_pending_mask(&tc->dma), 0x00);
  EXPECT_EQ(tc->dma.channels[1].hdma_enabled, 0);
}

// A general DMA on a channel HDMA is running moves the bytes that start
// before the channel's next HDMA point and leaves the rest of its count.
// The write's DMA starts 6 cycles after the console's position, then waits
// for the unit's clock, spends 8 cycles, 8 for the channel and 8 per byte.
// A visible line's point is H = 1,110 (dot 278, 1,112, less the CPU's
// strobe). The point's own master cycle is HDMA's: from the point itself
// nothing moves, nor from one cycle before it; from 198 cycles before (the
// write ending on a tick), the 22 bytes that start within them (22 + 8 x 22
// = 198); from 200 before, a 23rd starts at 198, and the point breaks it
// off: its A address moves on, its count stays. The frame's start in line 0 the
// same way, at H = 18 where the line began 2 past a tick of the unit's
// clock (which ticks 2 cycles before each multiple of 8), at H = 22 where it
// began 2 before one.
TEST_F(HdmaTest, AGeneralDmaOnTheChannelEndsAtItsHdmaPoint) {
  struct Case {
    uint16_t line, h;
    uint64_t clock;  // the console's clock at the write
    uint16_t moved;  // bytes whose A address moved on
    bool broken;     // ... the last of them broken off
  };
  const Case cases[] = {
      {10, 1110, 0, 0, false},        {10, 1110 - 1, 0, 0, false},
      {10, 1110 - 198, 0, 22, false}, {10, 1110 - 200, 0, 23, true},
      {0, 18, 18, 0, false}, {0, 17, 17, 0, false}, {0, 22, 26, 0, false}, {0, 21, 25, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << c.line << " H " << c.h);
    put(0x1000, {0xFF, 0x11});  // 127 lines, a byte each
    channel(0, 0x00, 0x40, 0x1000);
    start_frame(0x01);
    snes_run_cycles(&s, snes_cycles_to_line(&s, c.line) + c.h);
    ASSERT_EQ(s.vpos, c.line);
    ASSERT_EQ(s.hpos, c.h);
    snes_write(&s, 0x004305, uint8_t(1000 & 0xFF));
    snes_write(&s, 0x004306, uint8_t(1000 >> 8));
    s.master_cycles = c.clock;
    take_log();
    // The unit's time goes to a CPU that takes it later: the console stays.
    snes_dma_time_hook = [](Snes*, uint64_t) {};
    snes_write(&s, 0x00420B, 0x01);
    snes_dma_time_hook = nullptr;
    const DmaChannel& ch = tc->dma.channels[0];
    EXPECT_EQ(ch.a_address, 0x1000 + c.moved);
    EXPECT_EQ(ch.size, 1000 - c.moved + c.broken) << "the count left";
    EXPECT_EQ(take_log().size(), size_t(c.moved - c.broken)) << "bytes that reached the B bus";
    // HDMA then takes its point: at line 0 the table starts again from the
    // A address the DMA left.
    snes_add_cpu_cycles(&s, 8);
    if (c.line == 0) {
      EXPECT_EQ(ch.table_address, 0x1000 + c.moved + 1);
    }
    take_log();
  }
}

TEST_F(HdmaTest, NothingRunsWhileTheReplayRendererOwnsHdma) {
  put(0x1000, {0x81, 0x11, 0x00});
  channel(0, 0x00, 0x40, 0x1000);
  start_frame(0x01);
  snes_set_inline_hdma(&s, false);
  finish_frame();
  snes_set_inline_hdma(&s, true);
  EXPECT_TRUE(bus.log.empty());
  // The renderer drives the same operations itself.
  dma_hdma_init_frame(&tc->dma);
  dma_hdma_run_line(&tc->dma);
  ASSERT_EQ(bus.log.size(), 1u);
  EXPECT_EQ(bus.log[0].value, 0x11);
}

}  // namespace

}  // namespace dma_hdma_test
