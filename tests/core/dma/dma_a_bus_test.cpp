// The A-bus side of DMA cannot reach the B bus or the DMA registers: a
// transfer aimed at $420B, $420C, $4300-$437F or $2100-$21FF of a system bank
// reads 0 there and writes nothing, so a crafted transfer or HDMA table can
// never start a DMA from inside one.
#include <gtest/gtest.h>

#include "core/dma/dma.h"
#include "core/snes.h"
#include "tests/core/dma/dma_rig.h"
#include "tests/support/recording_bbus.h"
#include "tests/support/test_console.h"

namespace dma_a_bus_test {

namespace {

// A console in VBlank (no HDMA line during a burst) with a recording B bus.
struct DmaABus : testing::Test {
  std::unique_ptr<TestConsole> tc = make_test_console();
  Snes& s = tc->snes;
  RecordingBbus bus;
  void SetUp() override { tc->place(230, 0); }
};

TEST_F(DmaABus, BToATransferCannotStartAnotherDma) {
  // Channel 1 would move one byte to $2140 if anything armed it.
  dma_rig_program(&s, 1, 0x00, 0x40, 0x7E0000, 1);
  // Channel 0 reads WMDATA ($02s in work RAM) into $00:420B (MDMAEN),
  // $00:420C (HDMAEN), $00:4310 (channel 1's DMAP) and $00:2140 (a port).
  for (uint32_t i = 0x300; i < 0x304; ++i) tc->wram[i] = 0x02;
  snes_write(&s, 0x002181, 0x00);
  snes_write(&s, 0x002182, 0x03);
  for (uint16_t target : {0x420B, 0x420C, 0x4310, 0x2140}) {
    dma_rig_program(&s, 0, 0x88 /* B to A, fixed */, 0x80, target, 1);
    snes_write(&s, 0x00420B, 0x01);
    EXPECT_TRUE(bus.log.empty()) << std::hex << target;
    EXPECT_EQ(tc->dma.channels[1].size, 1) << std::hex << target;
    EXPECT_EQ(tc->dma.channels[1].mode, 0) << std::hex << target;
    EXPECT_EQ(tc->dma.channels[1].hdma_enabled, 0) << std::hex << target;
  }
  EXPECT_EQ(s.wram_port, 0x304u) << "the B-bus side still read WMDATA";
}

TEST_F(DmaABus, AToBTransferReadsZeroFromTheBBusAndTheDmaRegisters) {
  snes_write(&s, 0x004375, 0x77);  // a channel register with a value to leak
  s.wram_port = 0x500;
  tc->wram[0x500] = 0x66;
  for (uint32_t source : {0x004375u, 0x802180u, 0x00420Bu}) {
    dma_rig_program(&s, 0, 0x08 /* A to B, fixed */, 0x41, source, 1);
    snes_write(&s, 0x00420B, 0x01);
  }
  ASSERT_EQ(bus.log.size(), 3u);
  for (const BbusAccess& a : bus.log) EXPECT_EQ(a.value, 0);
  EXPECT_EQ(s.wram_port, 0x500u) << "WMDATA was not read through the A bus";
}

TEST_F(DmaABus, WorkRamAndOtherRegistersStayReachable) {
  // $7E:2100 is work RAM, not the B bus; $00:4202 is the multiplier.
  tc->wram[0x2100] = 0x12;
  dma_rig_program(&s, 0, 0x08, 0x40, 0x7E2100, 1);
  snes_write(&s, 0x00420B, 0x01);
  ASSERT_EQ(bus.log.size(), 1u);
  EXPECT_EQ(bus.log[0].value, 0x12);
  dma_rig_program(&s, 0, 0x88, 0x40, 0x004202, 1);  // B to A: $2140 answers $A0
  snes_write(&s, 0x00420B, 0x01);
  snes_write(&s, 0x004203, 2);
  EXPECT_EQ(s.rdmpy, 0xA0 * 2);
}

TEST_F(DmaABus, HdmaTableInTheRegisterWindowEndsAtOnce) {
  snes_write(&s, 0x004300, 0x01);  // read back as the table's first line count
  snes_write(&s, 0x004301, 0x40);
  snes_write(&s, 0x004302, 0x00);
  snes_write(&s, 0x004303, 0x43);  // table at $00:4300: its own registers
  snes_write(&s, 0x004304, 0x00);
  snes_write(&s, 0x00420C, 0x01);
  dma_hdma_init_frame(&tc->dma);
  EXPECT_EQ(tc->dma.channels[0].hdma_terminated, 1);
  dma_hdma_run_line(&tc->dma);
  EXPECT_TRUE(bus.log.empty());
}

}  // namespace

}  // namespace dma_a_bus_test
