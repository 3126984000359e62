// The automatic read early in line 225, into $4218-$421F: the plain ports'
// live words, every multitap arrangement with either pair selected, and how
// serial reading carries on after it.
#include <gtest/gtest.h>

#include <vector>

#include "core/joypad/joypad.h"
#include "core/snes.h"
#include "tests/core/joypad/joypad_rig.h"

namespace joypad_auto_test {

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

// Runs the console with auto-joypad on across the start of line 225 and
// through the automatic read early in it.
void run_into_vblank(Snes* s, TestConsole* tc) {
  snes_write(s, 0x004200, 0x01);
  tc->place(VBLANK_START_LINE - 1, 1300);
  snes_run_cycles(s, 64 + AUTO_JOYPAD_EARLIEST + AUTO_JOYPAD_BIT_CYCLES + AUTO_JOYPAD_BUSY_CYCLES);
  ASSERT_EQ(s->vpos, VBLANK_START_LINE + 3);
  ASSERT_EQ(s->auto_joypad_busy, 0);
  ASSERT_TRUE(joypad_ports()->auto_valid);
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

// Read as the interpreter reads them (timed at their own cycle), the
// registers are cleared as the automatic read starts and take one bit every
// 256 master cycles; HVBJOY bit 0 stays set for the whole 4,224. Before the
// read they hold the last one's value, afterwards the latched words (not the
// host's current ones).
TEST_F(JoypadTest, TimedReadsSeeTheRegistersFillBitByBit) {
  plug(false, false);
  TimedReads timed;
  s().pad_word[0] = 0x0903;  // B, Y, A, R: $C090 bit-reversed
  s().pad_word[1] = 0x0800;  // R: $0010
  run_into_vblank(&s(), tc.get());
  ASSERT_EQ(auto_registers(&s())[0], 0xC090);
  s().pad_word[0] = 0x0001;  // B alone from now on: $8000
  EXPECT_EQ(auto_registers(&s())[0], 0xC090) << "the last read's value, not the host's word";

  // The next frame's read. Its line starts at a clock 126 past a multiple of
  // 256, so the read starts at position 130, as the console moves on from it.
  tc->place(VBLANK_START_LINE, 0);
  s().master_cycles = 126;
  // Moves the console to `cycles` past the start of line 225.
  const auto at = [&](uint32_t cycles) { snes_add_cpu_cycles(&s(), cycles - uint32_t(s().master_cycles - 126)); };
  at(130);
  EXPECT_EQ(auto_registers(&s())[0], 0xC090);
  EXPECT_EQ(snes_read(&s(), 0x004212) & 0x01, 0);
  at(130 + 1);
  EXPECT_EQ(snes_read(&s(), 0x004212) & 0x01, 1);
  EXPECT_EQ(auto_registers(&s()), std::vector<uint16_t>(4, 0)) << "cleared as the read starts";
  for (uint32_t bits = 1; bits <= 16; ++bits) {
    const uint32_t lands = 130 + bits * 256;
    at(lands - 1);
    EXPECT_EQ(auto_registers(&s())[0], bits == 1 ? 0 : 0x8000 >> (17 - bits)) << bits;
    at(lands);
    EXPECT_EQ(auto_registers(&s())[0], 0x8000 >> (16 - bits)) << bits;
    EXPECT_EQ(auto_registers(&s())[1], 0x0010 >> (16 - bits)) << bits;
  }
  EXPECT_EQ(snes_read(&s(), 0x004212) & 0x01, 1);
  snes_add_cpu_cycles(&s(), 4224 - 16 * 256 - 1);
  EXPECT_EQ(snes_read(&s(), 0x004212) & 0x01, 1);
  snes_add_cpu_cycles(&s(), 1);
  EXPECT_EQ(snes_read(&s(), 0x004212) & 0x01, 0);
  EXPECT_EQ(auto_registers(&s()), std::vector<uint16_t>({0x8000, 0x0010, 0, 0}));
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

}  // namespace joypad_auto_test
