// Runs the assembled fixture sa1_program.s: the S-CPU drives the SA-1
// through message passing, interrupts both ways, the arithmetic unit, a
// character-conversion read, a DMA and variable-length bit reads; then the
// same run is interrupted by a save and a load into a fresh console.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "tests/core/chips/sa1/sa1_rig.h"

namespace sa1_program_test {

namespace {

constexpr uint64_t kMaxSteps = 200000;

std::vector<uint8_t> program_rom() {
  std::ifstream f(FW_ROM_DIR "/sa1_program.sfc", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> bytes(const uint8_t* at, size_t n) { return std::vector<uint8_t>(at, at + n); }

// 4 bpp tiles of a 16 x 8 bitmap whose pixel (x, y) is (x + y) & 15, worked
// out by hand: row r of plane p has bit 7 - x set when bit p of the pixel is.
const std::vector<uint8_t> kTiles = {
    // left character: planes 0/1 by row, then planes 2/3
    0x55, 0x33, 0xAA, 0x66, 0x55, 0xCC, 0xAA, 0x99, 0x55, 0x33, 0xAA, 0x66, 0x55, 0xCC, 0xAA, 0x99,  //
    0x0F, 0x00, 0x1E, 0x01, 0x3C, 0x03, 0x78, 0x07, 0xF0, 0x0F, 0xE1, 0x1F, 0xC3, 0x3F, 0x87, 0x7F,  //
    // right character (pixels 8 higher: plane 3 inverts)
    0x55, 0x33, 0xAA, 0x66, 0x55, 0xCC, 0xAA, 0x99, 0x55, 0x33, 0xAA, 0x66, 0x55, 0xCC, 0xAA, 0x99,  //
    0x0F, 0xFF, 0x1E, 0xFE, 0x3C, 0xFC, 0x78, 0xF8, 0xF0, 0xF0, 0xE1, 0xE0, 0xC3, 0xC0, 0x87, 0x80,
};

TEST(Sa1Program, SCpuDrivesEveryCommandToTheEnd) {
  std::vector<uint8_t> rom = program_rom();
  ASSERT_EQ(rom.size(), 0x8000u);
  Sa1ConsoleRig rig(rom);
  ASSERT_TRUE(rig.run_to_stop(kMaxSteps)) << "S-CPU at $" << std::hex << rig.snes_cpu.pc << ", SA-1 at $"
                                          << rig.sa1_cpu.pc;
  const uint8_t* iram = rig.sa1->iram;

  // Arithmetic unit: -1234 x 567, -1000 / 7 (quotient -143, remainder 1),
  // 30000 x 30000 - 20000 x 20000 accumulated, no overflow.
  EXPECT_EQ(bytes(iram + 0x10, 5), (std::vector<uint8_t>{0xE2, 0x52, 0xF5, 0xFF, 0xFF}));
  EXPECT_EQ(bytes(iram + 0x15, 4), (std::vector<uint8_t>{0x71, 0xFF, 0x01, 0x00}));
  EXPECT_EQ(bytes(iram + 0x1A, 5), (std::vector<uint8_t>{0x00, 0x65, 0xCD, 0x1D, 0x00}));
  EXPECT_EQ(iram[0x1F], 0x00);

  // SA-1 to S-CPU IRQ: taken once; SFR showed bit 7 and message 2, and bit 7
  // was clear right after SIC.
  EXPECT_EQ(rig.wram(0x100), 1);
  EXPECT_EQ(rig.wram(0x101), 0x82);
  EXPECT_EQ(rig.wram(0x104), 0x02);
  // S-CPU NMI: once through SNV, once through the ROM vector after the
  // switch went off.
  EXPECT_EQ(rig.wram(0x102), 1);
  EXPECT_EQ(rig.wram(0x103), 1);

  // S-CPU to SA-1 NMI and IRQ: each handler ran exactly once and saw its
  // pending bit with the message.
  EXPECT_EQ(iram[0x20], 1);
  EXPECT_EQ(iram[0x21], 0x14);
  EXPECT_EQ(iram[0x22], 1);
  EXPECT_EQ(iram[0x23], 0x85);

  // Character conversion read through the S-CPU's BW-RAM window.
  EXPECT_EQ(bytes(&rig.console->wram[0x110], kTiles.size()), kTiles);
  EXPECT_EQ(rig.wram(0x105) & 0x20, 0);  // SIC cleared the conversion flag
  EXPECT_EQ(rig.sa1->char_conv_active, 0);
  // The bitmap the SA-1 drew through its 4 bpp view: row 0 pixels 0,1 -> $10.
  EXPECT_EQ(rig.console->sram[0x100], 0x10);

  // ROM to I-RAM DMA, and the DMA-end flag the SA-1 polled.
  EXPECT_EQ(bytes(iram + 0x40, 16), (std::vector<uint8_t>{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9,
                                                          0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F}));
  EXPECT_EQ(iram[0x50] & 0x20, 0x20);
  // Variable-length reads of $B5 $6C $E3 $1F $A7 at bits 0, 5, 13 and 25.
  EXPECT_EQ(bytes(iram + 0x30, 8), (std::vector<uint8_t>{0xB5, 0x6C, 0x65, 0x1B, 0x1B, 0xFF, 0x8F, 0x53}));

  EXPECT_EQ(rig.wram(0x1F0), 0xA5);
  EXPECT_TRUE(rig.sa1_cpu.stopped);
  EXPECT_EQ(rig.sa1->regs[SA1_SCNT_MESSAGE], 8);
  EXPECT_GT(rig.sa1->instruction_count, 0u);
}

// Save at a point of the run, finish it, load the image into a fresh
// console and finish again: both ends are the same state, and the same as a
// run that was never interrupted.
class Sa1ProgramSaveLoad : public testing::TestWithParam<int> {};

TEST_P(Sa1ProgramSaveLoad, ResumedRunEndsInTheSameState) {
  const std::vector<uint8_t> rom = program_rom();
  uint64_t total = 0;
  Sa1ConsoleRig straight(rom);
  ASSERT_TRUE(straight.run_to_stop(kMaxSteps, &total));
  const std::vector<uint8_t> expected = straight.save();

  const uint64_t save_at = total * uint64_t(GetParam()) / 100;

  Sa1ConsoleRig first(rom);
  for (uint64_t i = 0; i < save_at; ++i) first.step();
  const std::vector<uint8_t> image = first.save();
  uint64_t rest_first = 0;
  ASSERT_TRUE(first.run_to_stop(kMaxSteps, &rest_first));

  Sa1ConsoleRig resumed(rom);
  resumed.step();  // let it drift from power-on first: the load must replace everything
  ASSERT_TRUE(resumed.load(image));
  uint64_t rest_resumed = 0;
  ASSERT_TRUE(resumed.run_to_stop(kMaxSteps, &rest_resumed));

  EXPECT_EQ(rest_resumed, rest_first);
  EXPECT_EQ(resumed.save(), expected);
  EXPECT_EQ(first.save(), expected);
}

INSTANTIATE_TEST_SUITE_P(SavePoints, Sa1ProgramSaveLoad, testing::Values(0, 5, 20, 35, 50, 65, 80, 95),
                         [](const testing::TestParamInfo<int>& i) { return "At" + std::to_string(i.param) + "Percent"; });

}  // namespace

}  // namespace sa1_program_test
