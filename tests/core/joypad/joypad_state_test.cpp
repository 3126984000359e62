// The controller ports' 58-byte save-state block: its layout, a round trip,
// a dry run, the null stream, and the sanitizing of what a load reads.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/save_stream.h"
#include "core/joypad/joypad.h"
#include "tests/core/joypad/joypad_rig.h"

namespace joypad_state_test {

namespace {

constexpr size_t kBlock = 58;

void fill_ports() {
  JoypadPorts* p = joypad_ports();
  for (int i = 0; i < 8; ++i) {
    p->pad[i] = uint16_t(0x0101 * (i + 1));
    p->present[i] = i & 1;
    p->latched[i] = uint16_t(0x0F00 | i);
  }
  p->multitap[0] = 1;
  p->multitap[1] = 0;
  p->select[0] = 0;
  p->select[1] = 1;
  for (int i = 0; i < 4; ++i) {
    p->bit_position[i] = uint8_t(3 + i);
    p->auto_word[i] = uint16_t(0xA000 + i);
  }
  p->auto_valid = 1;
}

std::vector<uint8_t> save_block() {
  std::vector<uint8_t> buf(kBlock + 8, 0xEE);
  SaveStream s = save_stream_builder(buf.data(), buf.size(), 0);
  joypad_serialize(&s);
  EXPECT_FALSE(s.failed);
  EXPECT_EQ(s.position, kBlock);
  buf.resize(kBlock);
  return buf;
}

TEST_F(JoypadTest, BlockLayoutAndRoundTrip) {
  fill_ports();
  const JoypadPorts saved = *joypad_ports();
  const std::vector<uint8_t> b = save_block();
  EXPECT_EQ(b[2] | b[3] << 8, 0x0202);        // pad[1]
  EXPECT_EQ(b[16 + 3], 1);                    // present[3]
  EXPECT_EQ(b[24], 1);                        // multitap of port 1
  EXPECT_EQ(b[27], 1);                        // select of port 2
  EXPECT_EQ(b[28 + 14] | b[29 + 14] << 8, 0x0F07);  // latched[7]
  EXPECT_EQ(b[44 + 2], 5);                    // bit_position[2]
  EXPECT_EQ(b[48 + 6] | b[49 + 6] << 8, 0xA003);    // auto_word[3]
  EXPECT_EQ(b[56], 1);                        // auto_valid
  EXPECT_EQ(b[57], 0);                        // reserved

  plug(false, false);
  SaveStream s = save_stream_loader(b.data(), b.size(), 0);
  joypad_serialize(&s);
  EXPECT_EQ(s.position, kBlock);
  EXPECT_EQ(std::memcmp(joypad_ports(), &saved, sizeof saved), 0);
}

TEST_F(JoypadTest, DryRunAndNullStreamLeaveThePortsAlone) {
  fill_ports();
  const std::vector<uint8_t> b = save_block();
  plug(false, false);
  const JoypadPorts before = *joypad_ports();
  SaveStream dry = save_stream_dry_run(b.data(), b.size(), 0);
  joypad_serialize(&dry);
  EXPECT_EQ(dry.position, kBlock);
  joypad_serialize(nullptr);
  EXPECT_EQ(std::memcmp(joypad_ports(), &before, sizeof before), 0);
}

// Flags come back as single bits whatever the file held; positions beyond
// the word read as a drained register, never as a shift out of range.
TEST_F(JoypadTest, LoadedFlagsAreBitsAndStrayPositionsReadOne) {
  plug(false, false);
  std::vector<uint8_t> b = save_block();
  b[24] = 0x80;  // multitap on port 1
  b[26] = 0x40;  // select of port 1
  b[16] = 0x07;  // present[0]
  b[56] = 0x22;  // auto_valid
  b[44] = 200;   // bit_position of port 1, line 0
  SaveStream load = save_stream_loader(b.data(), b.size(), 0);
  joypad_serialize(&load);
  const JoypadPorts* p = joypad_ports();
  EXPECT_EQ(p->multitap[0], 1);
  EXPECT_EQ(p->select[0], 1);
  EXPECT_EQ(p->present[0], 1);
  EXPECT_EQ(p->auto_valid, 1);
  EXPECT_EQ(joypad_seat_count(), 5u);
  EXPECT_EQ(snes_read(&s(), 0x004016), 0x03);
}

}  // namespace

}  // namespace joypad_state_test
