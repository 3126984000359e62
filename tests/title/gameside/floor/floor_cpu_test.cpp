// Console rules the floor keeps that real software can see: STP halts the
// CPU until reset, the status registers' undriven bits read as open bus, and
// a DMA that holds the CPU across VBlanks leaves each of them its frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/snes.h"
#include "host/saves/savestate.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "runtime/interp_bridge.h"
#include "tests/title/gameside/floor/floor_run.h"

namespace floor_cpu_test {

namespace {

using floor_test::FloorRun;
using floor_test::record;
using floor_test::state_image;
using floor_test::Trace;


// ---- STP ------------------------------------------------------------------------

constexpr uint32_t kStpNmis = 0x0100, kStpAfter = 0x0102;

TEST(FloorStp, TheCpuStaysStoppedThroughFramesAndStatesUntilReset) {
  std::vector<uint8_t> image;
  {
    FloorRun run("floor_stp.sfc");
    ASSERT_TRUE(run.started);
    run.run_to(20);
    EXPECT_EQ(FloorRun::wram16(kStpNmis), 3);  // no NMI after STP
    EXPECT_EQ(FloorRun::wram16(kStpAfter), 0);
    EXPECT_TRUE(interp_bridge_stopped());
    EXPECT_EQ(recomp_frame_counter(), 20u);  // the console goes on: frames are drawn
    image = state_image();
    ASSERT_FALSE(image.empty());
  }
  FloorRun fresh("floor_stp.sfc");
  ASSERT_TRUE(fresh.started);
  fresh.run_to(1);
  ASSERT_FALSE(interp_bridge_stopped());
  ASSERT_TRUE(savestate_load_memory(image.data(), image.size()));
  fresh.run_to(15);
  EXPECT_TRUE(interp_bridge_stopped());
  EXPECT_EQ(FloorRun::wram16(kStpNmis), 3);
  EXPECT_EQ(FloorRun::wram16(kStpAfter), 0);

  recomp_reset(RECOMP_RESET_KEEP_SRAM);  // the only way out
  EXPECT_FALSE(interp_bridge_stopped());
  fresh.run_to(fresh.session.frame + 2);
  EXPECT_EQ(FloorRun::wram16(kStpNmis), 1);  // running again from the reset vector
  fresh.run_to(fresh.session.frame + 10);
  EXPECT_EQ(FloorRun::wram16(kStpNmis), 3);
  EXPECT_TRUE(interp_bridge_stopped());
}

TEST(FloorStp, AnImageFromBeforeTheStopFlagLoadsAsRunning) {
  FloorRun run("floor_stp.sfc");
  ASSERT_TRUE(run.started);
  run.run_to(20);
  std::vector<uint8_t> image = state_image();
  // The older block layout: "FLR1", no console lag and no board (8 and 6
  // bytes in front of the bridge record), and a bridge record whose flags
  // word was always 0.
  const char kMagic[] = "FLR3";
  const auto block = std::find_end(image.begin(), image.end(), kMagic, kMagic + 4);
  ASSERT_NE(block, image.end());
  const size_t srbi = image.size() - INTERP_BRIDGE_STATE_BYTES;
  std::memset(&image[srbi + 4], 0, 4);
  image.erase(image.begin() + ptrdiff_t(srbi) - 14, image.begin() + ptrdiff_t(srbi));
  block[3] = '1';
  ASSERT_TRUE(savestate_load_memory(image.data(), image.size()));
  EXPECT_FALSE(interp_bridge_stopped());
  run.run_to(run.session.frame + 3);
  EXPECT_EQ(FloorRun::wram16(kStpNmis), 6);  // the NMIs go on; the main line is past its STP
}

// ---- open bus -------------------------------------------------------------------

TEST(FloorOpenBus, StatusRegistersReadTheirUndrivenBitsFromTheBus) {
  FloorRun run("floor_open_bus.sfc");
  ASSERT_TRUE(run.started);
  run.run_to(2);
  ASSERT_EQ(WRAM[0x0104], 1);
  EXPECT_EQ(WRAM[0x0100] & 0x40, 0x40);  // BIT $4210: V from open-bus bit 6 of $42
  EXPECT_EQ(WRAM[0x0101], 0x42);         // TIMEUP clear, bits 6-0 the operand's $42
  EXPECT_EQ(WRAM[0x0102] & 0x3E, 0x02);  // HVBJOY bits 5-1 from $42
  EXPECT_EQ(WRAM[0x0103] & 0x70, 0x00);  // LDA $004210: the last operand byte was $00
  EXPECT_EQ(WRAM[0x0103] & 0x0F, 0x02);
}

// ---- a DMA across VBlanks ---------------------------------------------------------

constexpr uint32_t kDmaNmis = 0x0100, kDmaDone = 0x0102;

// VBlanks (line 225) the console has started since power-on. From the first
// one on, VBlank to VBlank takes 357,368 and 357,364 master cycles in turn:
// line 240 is short in every other frame, the first frame's (field 0) not.
uint32_t vblanks_crossed(uint64_t master_cycles) {
  const uint64_t first = uint64_t(VBLANK_START_LINE) * MASTER_CYCLES_PER_LINE;
  if (master_cycles < first) return 0;
  const uint64_t since = master_cycles - first, pair = 2 * MASTER_CYCLES_PER_FRAME - 4;
  return uint32_t(since / pair * 2 + (since % pair >= MASTER_CYCLES_PER_FRAME ? 2 : 1));
}

TEST(FloorLongDma, EveryVblankIsAFrameAndTheHeldOnesShareOneNmi) {
  FloorRun run("floor_long_dma.sfc");
  ASSERT_TRUE(run.started);
  // Three 64 KiB transfers from the first frame hold the CPU across the
  // first four VBlanks: those frames run no code, and their NMIs come as one
  // when the transfer ends, at the start of frame 5.
  for (uint32_t frame = 1; frame <= 12; ++frame) {
    run.run_to(frame);
    EXPECT_EQ(vblanks_crossed(g_snes->master_cycles), recomp_frame_counter()) << "frame " << frame;
    EXPECT_EQ(FloorRun::wram16(kDmaNmis), frame < 5 ? 0u : frame - 4) << "frame " << frame;
    EXPECT_EQ(FloorRun::wram16(kDmaDone), frame < 5 ? 0u : 1u) << "frame " << frame;
  }
}

TEST(FloorLongDma, AStateSavedWhileTheDmaHoldsTheCpuResumesExactly) {
  std::vector<uint8_t> image;
  Trace first;
  {
    FloorRun run("floor_long_dma.sfc");
    ASSERT_TRUE(run.started);
    run.run_to(2);  // a held frame: the console waits at a VBlank behind the guest
    ASSERT_LT(g_snes->master_cycles, g_cpu_state.master_clock);
    image = state_image();
    ASSERT_FALSE(image.empty());
    first = record(run, 10);
    ASSERT_TRUE(savestate_load_memory(image.data(), image.size()));
    run.session.frame = 2;
    EXPECT_EQ(record(run, 10), first);
  }
  FloorRun fresh("floor_long_dma.sfc");
  ASSERT_TRUE(fresh.started);
  ASSERT_TRUE(savestate_load_memory(image.data(), image.size()));
  fresh.session.frame = 2;
  EXPECT_EQ(record(fresh, 10), first);
}

}  // namespace

}  // namespace floor_cpu_test
