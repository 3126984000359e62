// The automatic read as line 225 begins, into $4218-$421F: the plain ports'
// live words, every multitap arrangement with either pair selected, and how
// serial reading carries on after it.
#include <gtest/gtest.h>

#include <vector>

#include "core/joypad.h"
#include "core/snes.h"
#include "tests/core/joypad_rig.h"

namespace {

// Bit 0 of the word becomes bit 15 of the register pair, and so on.
uint16_t reversed(uint16_t word) {
  uint16_t r = 0;
  for (int i = 0; i < 16; ++i)
    if (word & (1u << i)) r |= uint16_t(1u << (15 - i));
  return r;
}

std::vector<uint16_t> auto_registers(Snes* s) {
  std::vector<uint16_t> pairs;
  for (uint32_t a = 0x4218; a < 0x4220; a += 2)
    pairs.push_back(uint16_t(snes_read(s, a) | snes_read(s, a + 1) << 8));
  return pairs;
}

// Runs the console across the start of line 225 with auto-joypad on.
void run_into_vblank(Snes* s, TestConsole* tc) {
  snes_write(s, 0x004200, 0x01);
  tc->place(VBLANK_START_LINE - 1, 1300);
  snes_run_cycles(s, 200);
  ASSERT_EQ(s->vpos, VBLANK_START_LINE);
}

TEST_F(JoypadTest, PlainPortsGiveTheirWordsBitReversed) {
  plug(false, false);
  s().pad_word[0] = 0x0001;  // B only
  s().pad_word[1] = 0x0800;  // R only
  run_into_vblank(&s(), tc.get());
  EXPECT_EQ(snes_read(&s(), 0x004218), 0x00);
  EXPECT_EQ(snes_read(&s(), 0x004219), 0x80);
  EXPECT_EQ(snes_read(&s(), 0x00421A), 0x10);
  EXPECT_EQ(snes_read(&s(), 0x00421B), 0x00);
  for (uint32_t a = 0x421C; a < 0x4220; ++a) EXPECT_EQ(snes_read(&s(), a), 0) << std::hex << a;

  // The read shifted all 16 bits: serial reads now give 1.
  EXPECT_EQ(s().pad_bit_count[0], 16);
  EXPECT_EQ(s().pad_bit_count[1], 16);
  EXPECT_EQ(s().pad_shift[0], 0x0001);
  EXPECT_EQ(snes_read(&s(), 0x004016), 1);
  EXPECT_EQ(snes_read(&s(), 0x004017), 1);

  // Without a multitap the pairs follow the host's current words.
  s().pad_word[0] = 0xF300;  // A, X; bits 12-15 never show
  EXPECT_EQ(auto_registers(&s())[0], reversed(0x0300));
}

struct AutoCase {
  bool multitap[2];
  uint8_t wrio;
  int seats[4];  // seat behind $4218/9, $421A/B, $421C/D, $421E/F; -1 reads 0
};

class AutoSeatTest : public JoypadTest, public ::testing::WithParamInterface<AutoCase> {};

TEST_P(AutoSeatTest, MultitapSeatsLandInTheirRegisterPairs) {
  const AutoCase& c = GetParam();
  plug(c.multitap[0], c.multitap[1]);
  const uint16_t words[8] = {0x0001, 0x0012, 0x0123, 0x0234, 0x0345, 0x0456, 0x0567, 0x0678};
  for (uint32_t seat = 0; seat < 8; ++seat) joypad_set_pad(seat, words[seat]);
  s().pad_word[0] = s().pad_word[1] = 0x0FFF;  // ignored with a multitap
  snes_write(&s(), 0x004201, c.wrio);
  EXPECT_EQ(auto_registers(&s()), std::vector<uint16_t>(4, 0)) << "no automatic read since reset";

  run_into_vblank(&s(), tc.get());
  std::vector<uint16_t> expected;
  for (int seat : c.seats) expected.push_back(seat < 0 ? 0 : reversed(words[seat]));
  EXPECT_EQ(auto_registers(&s()), expected);

  // A multitap port carries on at position 16, its presence bit on both lines.
  for (uint32_t port = 0; port < 2; ++port) {
    if (!c.multitap[port]) continue;
    EXPECT_EQ(snes_read(&s(), 0x4016 + port), 0x03) << "port " << port + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Arrangements, AutoSeatTest,
                         ::testing::Values(AutoCase{{true, false}, 0xC0, {0, 4, 1, -1}},
                                           AutoCase{{false, true}, 0xC0, {0, 1, -1, 2}},
                                           AutoCase{{true, true}, 0xC0, {0, 4, 1, 5}},
                                           AutoCase{{true, true}, 0x00, {2, 6, 3, 7}},
                                           AutoCase{{false, true}, 0x40, {0, 3, -1, 4}}));

// The usual four-player read: the automatic read takes the pair selected at
// the time; the program then selects the other pair and shifts it serially
// from its first bit.
TEST_F(JoypadTest, OtherPairReadsSeriallyFromItsFirstBitAfterTheAutomaticRead) {
  plug(false, true);
  joypad_set_pad(3, 0x0A5A);
  joypad_set_pad(4, 0x05A5);
  snes_write(&s(), 0x004201, 0x80);
  run_into_vblank(&s(), tc.get());
  snes_write(&s(), 0x004201, 0x00);
  uint16_t d0 = 0, d1 = 0;
  for (int i = 0; i < 16; ++i) {
    const uint8_t v = snes_read(&s(), 0x004017);
    d0 |= uint16_t((v & 1) << i);
    d1 |= uint16_t(((v >> 1) & 1) << i);
  }
  EXPECT_EQ(d0, 0x0A5A);
  EXPECT_EQ(d1, 0x05A5);
}

TEST_F(JoypadTest, AutoRegistersOutsideTheirRangeReadZero) {
  plug(true, true);
  joypad_set_pad(0, 0x0FFF);
  snes_write(&s(), 0x004201, 0xC0);
  joypad_auto_read(&s());
  EXPECT_EQ(joypad_read_auto_register(&s(), 0x4217), 0);
  EXPECT_EQ(joypad_read_auto_register(&s(), 0x4220), 0);
  EXPECT_EQ(joypad_read_auto_register(&s(), 0x4219), 0xFF);
}

}  // namespace
