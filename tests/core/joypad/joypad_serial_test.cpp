// Controller ports read serially through $4016/$4017: bit by bit from both
// ports, with and without a multitap on either, the pair select through WRIO,
// the presence bit, the latch held high, and the seat bookkeeping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/joypad/joypad.h"
#include "core/snes.h"
#include "tests/core/joypad/joypad_rig.h"
#include "tests/support/test_console.h"

namespace joypad_serial_test {

namespace {

// Serial reads of one port after a latch pulse: bit 0 (D0) and bit 1 (D1).
struct Lines {
  std::vector<int> d0, d1;
};
Lines read_serial(Snes* s, uint32_t port, int count) {
  Lines out;
  for (int i = 0; i < count; ++i) {
    const uint8_t v = snes_read(s, 0x4016 + port);
    EXPECT_EQ(v & 0xFC, 0) << "bits 2-7 read 0";
    out.d0.push_back(v & 1);
    out.d1.push_back((v >> 1) & 1);
  }
  return out;
}

// The 16 bits a seat's word shifts out, bit 0 first.
std::vector<int> bits_of(uint16_t word) {
  std::vector<int> bits;
  for (int i = 0; i < 16; ++i) bits.push_back((word >> i) & 1);
  return bits;
}

void latch(Snes* s) {
  snes_write(s, 0x004016, 1);
  snes_write(s, 0x004016, 0);
}

TEST_F(JoypadTest, PlainPadShiftsItsButtonsOutThenOnes) {
  plug(false, false);
  // B, Start, Left, A, R on port 1; Y, Up, Right, X, L on port 2.
  const uint16_t words[2] = {0x0001 | 0x0008 | 0x0040 | 0x0100 | 0x0800, 0x0002 | 0x0010 | 0x0080 | 0x0200 | 0x0400};
  for (uint32_t port = 0; port < 2; ++port) {
    SCOPED_TRACE("port " + std::to_string(port + 1));
    s().pad_word[0] = words[0] | 0xF000;  // bits 12-15 never show
    s().pad_word[1] = words[1];
    latch(&s());
    const Lines got = read_serial(&s(), port, 20);
    std::vector<int> expected = bits_of(words[port]);
    expected.insert(expected.end(), 4, 1);  // a drained shift register reads 1
    EXPECT_EQ(got.d0, expected);
    EXPECT_EQ(got.d1, std::vector<int>(20, 0));
    EXPECT_EQ(s().pad_bit_count[port], 16);
    EXPECT_EQ(s().pad_shift[port], words[port]);
    EXPECT_EQ(s().pad_bit_count[1 - port], 0) << "the other port did not shift";
  }
}

TEST_F(JoypadTest, LatchHeldHighShowsTheLiveBButtonWithoutShifting) {
  plug(false, false);
  snes_write(&s(), 0x004016, 1);
  s().pad_word[0] = 0x0001;
  EXPECT_EQ(snes_read(&s(), 0x004016), 1);
  EXPECT_EQ(snes_read(&s(), 0x004016), 1);
  s().pad_word[0] = 0x0FFE;  // B released, everything else pressed
  EXPECT_EQ(snes_read(&s(), 0x004016), 0);
  EXPECT_EQ(s().pad_bit_count[0], 0);
  // The falling edge latches again: the word at that moment shifts out.
  snes_write(&s(), 0x004016, 0);
  EXPECT_EQ(read_serial(&s(), 0, 16).d0, bits_of(0x0FFE));
}

struct SeatCase {
  bool multitap[2];
  uint32_t port;
  bool select;  // the port's WRIO select line
  int d0_seat, d1_seat;  // -1: none
};

class SerialSeatTest : public JoypadTest, public ::testing::WithParamInterface<SeatCase> {};

// Each seat's word bit by bit on its line, then position 16: the presence bit
// on a multitap port (seat 1 of the pair unplugged here), 1 on a plain pad.
TEST_P(SerialSeatTest, EachLineShiftsItsSeatThenThePresenceBit) {
  const SeatCase& c = GetParam();
  plug(c.multitap[0], c.multitap[1]);
  const uint16_t seat_words[8] = {0x0A51, 0x05A2, 0x0C33, 0x03C4, 0x0F05, 0x00F6, 0x0817, 0x0718};
  for (uint32_t seat = 0; seat < 8; ++seat) joypad_set_pad(seat, seat_words[seat]);
  if (!c.multitap[0] && !c.multitap[1]) {
    s().pad_word[0] = seat_words[0];  // without a multitap the console's words stand for seats 0 and 1
    s().pad_word[1] = seat_words[1];
  } else {
    s().pad_word[0] = s().pad_word[1] = 0x0FFF;  // ignored
  }
  const bool multitap_port = c.multitap[c.port];
  if (multitap_port) joypad_ports()->present[c.d1_seat] = 0;
  snes_write(&s(), 0x004201, c.select ? 0xC0 : 0x00);
  latch(&s());

  const Lines got = read_serial(&s(), c.port, 18);
  std::vector<int> d0 = bits_of(seat_words[c.d0_seat]);
  std::vector<int> d1 = c.d1_seat < 0 ? std::vector<int>(16, 0) : bits_of(seat_words[c.d1_seat]);
  d0.insert(d0.end(), {1, 1});
  d1.insert(d1.end(), c.d1_seat < 0 ? std::initializer_list<int>{0, 0} : std::initializer_list<int>{0, 1});
  EXPECT_EQ(got.d0, d0);
  EXPECT_EQ(got.d1, d1);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, SerialSeatTest,
    ::testing::Values(SeatCase{{false, false}, 0, true, 0, -1}, SeatCase{{false, false}, 1, true, 1, -1},
                      SeatCase{{true, false}, 0, true, 0, 1}, SeatCase{{true, false}, 0, false, 2, 3},
                      SeatCase{{true, false}, 1, true, 4, -1}, SeatCase{{false, true}, 0, true, 0, -1},
                      SeatCase{{false, true}, 1, true, 1, 2}, SeatCase{{false, true}, 1, false, 3, 4},
                      SeatCase{{true, true}, 0, true, 0, 1}, SeatCase{{true, true}, 0, false, 2, 3},
                      SeatCase{{true, true}, 1, true, 4, 5}, SeatCase{{true, true}, 1, false, 6, 7}));

// Each pad pair of a multitap keeps its own position: switching the select
// mid-read resumes the other pair where it stood.
TEST_F(JoypadTest, MultitapPairsKeepTheirOwnSerialPositions) {
  plug(false, true);
  joypad_set_pad(1, 0x0FFF);
  joypad_set_pad(2, 0x0000);
  joypad_set_pad(3, 0x0555);
  joypad_set_pad(4, 0x0AAA);
  snes_write(&s(), 0x004201, 0x80);
  latch(&s());
  EXPECT_EQ(read_serial(&s(), 1, 5).d0, std::vector<int>(5, 1));
  snes_write(&s(), 0x004201, 0x00);
  const Lines second = read_serial(&s(), 1, 16);
  EXPECT_EQ(second.d0, bits_of(0x0555));
  EXPECT_EQ(second.d1, bits_of(0x0AAA));
  snes_write(&s(), 0x004201, 0x80);
  const Lines first = read_serial(&s(), 1, 11);
  const std::vector<int> all = bits_of(0x0FFF);
  EXPECT_EQ(first.d0, std::vector<int>(all.begin() + 5, all.end()));
  EXPECT_EQ(first.d1, std::vector<int>(11, 0));
}

TEST_F(JoypadTest, MultitapWhileLatchedDrivesD0LowAndD1High) {
  plug(true, false);
  joypad_set_pad(0, 0x0FFF);
  snes_write(&s(), 0x004016, 1);
  EXPECT_EQ(snes_read(&s(), 0x004016), 0x02);
  EXPECT_EQ(snes_read(&s(), 0x004016), 0x02);
}

TEST_F(JoypadTest, SeatCountsPresenceAndPadWords) {
  const struct {
    bool mt0, mt1;
    uint32_t seats;
  } rows[] = {{false, false, 2}, {true, false, 5}, {false, true, 5}, {true, true, 8}};
  for (const auto& r : rows) {
    plug(r.mt0, r.mt1);
    EXPECT_EQ(joypad_seat_count(), r.seats);
    EXPECT_EQ(joypad_multitap_on_port(0), r.mt0);
    EXPECT_EQ(joypad_multitap_on_port(1), r.mt1);
    for (uint32_t seat = 0; seat < 8; ++seat)
      EXPECT_EQ(joypad_ports()->present[seat], seat < r.seats) << "seat " << seat << " of " << r.seats;
  }
  EXPECT_FALSE(joypad_multitap_on_port(2));
  joypad_set_multitap(2, true);  // no third port
  EXPECT_EQ(joypad_seat_count(), 8u);

  // Unplugging lowers the count; the seats beyond keep their flags.
  joypad_set_multitap(1, false);
  EXPECT_EQ(joypad_seat_count(), 5u);
  EXPECT_EQ(joypad_ports()->present[7], 1);

  joypad_set_pad(3, 0xFFFF);
  EXPECT_EQ(joypad_ports()->pad[3], 0x0FFF);
  joypad_set_pad(8, 0x0123);  // no such seat
  EXPECT_EQ(joypad_ports()->pad[7], 0);
}

TEST_F(JoypadTest, RdioReadsBackThePairSelects) {
  plug(true, true);
  const uint8_t rows[][2] = {{0x00, 0x00}, {0x40, 0x40}, {0x80, 0x80}, {0xFF, 0xC0}, {0x3F, 0x00}};
  for (const auto& r : rows) {
    snes_write(&s(), 0x004201, r[0]);
    EXPECT_EQ(snes_read(&s(), 0x004213), r[1]) << std::hex << int(r[0]);
  }
}

TEST(JoypadNoConsole, NullConsoleAndStrayPortsReadOne) {
  EXPECT_EQ(joypad_serial_read(nullptr, 0), 1);
  auto tc = make_test_console();
  EXPECT_EQ(joypad_serial_read(&tc->snes, 2), 1);
  joypad_write_latch(nullptr, 1);  // no console to latch: nothing breaks
  joypad_auto_read(nullptr);
  EXPECT_EQ(joypad_read_auto_register(nullptr, 0x4218), 0);
}

}  // namespace

}  // namespace joypad_serial_test
