#include <gtest/gtest.h>

#include <vector>

#include "tests/core/apu/dsp_rig.h"

namespace dsp_brr_test {

namespace {

using namespace dsp_test;

struct BrrCase {
  const char* name;
  uint8_t header;  // range << 4 | filter << 2 | flags
  int16_t prev1, prev2;
  uint8_t data[8];
  std::vector<int16_t> expect;  // the first decoded samples, worked out by hand
};

const BrrCase kCases[] = {
    {"filter 0 range 0 halves each nibble", 0x00, 0, 0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
     {0, 0, 1, 1, 2, 2, 3, 3, -4, -4, -3, -3, -2, -2, -1, -1}},
    {"filter 0 range 12", 0xC0, 0, 0, {0x7F, 0x81}, {14336, -2048, -16384, 2048, 0}},
    {"range 13 keeps only the sign", 0xD0, 0, 0, {0x7F, 0x81}, {0, -2048, -2048, 0, 0}},
    {"range 15 keeps only the sign", 0xF0, 0, 0, {0x7F, 0x81}, {0, -2048, -2048, 0, 0}},
    // p1 + (-p1 >> 4): 16 -> 15, and 1 more off each step down to 0.
    {"filter 1", 0x04, 16, 0, {}, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
    // 200 + (-300 >> 5 = -10) - 50 + 3 = 143; 286 - 14 - 100 + 6 = 178; 356 - 17 - 143 + 8 = 204.
    {"filter 2", 0x08, 100, 50, {}, {143, 178, 204}},
    // 200 + (-1300 >> 6 = -21) - 50 + 9 = 138; 276 - 29 - 100 + 18 = 165.
    {"filter 3", 0x0C, 100, 50, {}, {138, 165}},
    // 14336 + 32766 - 1536 = 45566 clamps to 32767, whose 15 bits are -1;
    // then -2 + 0 - 16383 + 1023 = -15362.
    {"clamp high then 15-bit wrap", 0xC8, 16383, 0, {0x70}, {-1, -15362}},
    // -16384 - 32768 + 1536 = -47616 clamps to -32768, whose 15 bits are 0;
    // then 16384 - 1024 = 15360.
    {"clamp low then 15-bit wrap", 0xC8, -16384, 0, {0x80}, {0, 15360}},
    // 14336 + 16383 - 1024 = 29695: inside 16 bits, outside 15: -3073.
    {"15-bit wrap without clamping", 0xC4, 16383, 0, {0x70}, {-3073}},
};

class DspBrr : public testing::TestWithParam<BrrCase> {};

TEST_P(DspBrr, DecodesBlock) {
  const BrrCase& c = GetParam();
  DspRig rig;
  rig.brr_block(0x1000, c.header, c.data);
  DspVoice& v = rig.voice(0);
  for (int i = 0; i < 19; ++i) v.buf[i] = int16_t(100 + i);
  v.brr_addr = 0x1000;
  v.prev1 = c.prev1;
  v.prev2 = c.prev2;
  v.pitch = 0x1000;
  v.pitch_counter = 0xF000;  // the next frame wraps and decodes
  rig.run(1);

  ASSERT_EQ(v.pitch_counter, 0);
  EXPECT_EQ(v.buf[0], 116);  // the previous block's last three samples move down
  EXPECT_EQ(v.buf[1], 117);
  EXPECT_EQ(v.buf[2], 118);
  for (size_t k = 0; k < c.expect.size(); ++k) EXPECT_EQ(v.buf[3 + k], c.expect[k]) << "sample " << k;
  EXPECT_EQ(v.prev1, v.buf[18]);
  EXPECT_EQ(v.prev2, v.buf[17]);
  EXPECT_EQ(v.brr_addr, 0x1009);
  EXPECT_EQ(v.brr_flags, c.header & 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, DspBrr, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BrrCase>& info) { return case_name(info.param.name); });

// DIR $FF with SRCN $FF puts the directory entry at $102FC: the chip's 16-bit
// address bus reads it from $02FC, and the loop address from $02FE.
TEST(DspBrrDirectory, EntryAddressesWrapAt64K) {
  DspRig rig;
  rig.start();
  rig.poke16(0x02FC, 0x1234);
  rig.poke16(0x02FE, 0x5678);
  const uint8_t zeros[8] = {};
  rig.brr_block(0x1234, 0x01, zeros);  // end, no loop
  rig.w(DIR, 0xFF);
  rig.wv(0, SRCN, 0xFF);
  rig.wv(0, PH, 0x10);  // one sample per frame
  rig.key_on(0);
  EXPECT_EQ(rig.voice(0).brr_addr, 0x1234);

  while (rig.voice(0).brr_addr == 0x1234) rig.run(1);  // first block decoded
  EXPECT_EQ(rig.voice(0).brr_addr, 0x123D);
  while (rig.voice(0).brr_addr == 0x123D) rig.run(1);  // end block done: loop address
  EXPECT_EQ(rig.voice(0).brr_addr, 0x5678 + 9);
}

// A block whose bytes run past $FFFF continues at $0000.
TEST(DspBrrDirectory, BlockBytesWrapAt64K) {
  DspRig rig;
  rig.ram[0xFFFC] = 0xC0;  // range 12, filter 0
  rig.ram[0xFFFD] = 0x10;
  rig.ram[0xFFFE] = 0x00;
  rig.ram[0xFFFF] = 0x00;
  rig.ram[0x0000] = 0x01;  // fourth data byte, read after the wrap
  DspVoice& v = rig.voice(0);
  v.brr_addr = 0xFFFC;
  v.pitch = 0x1000;
  v.pitch_counter = 0xF000;
  rig.run(1);
  EXPECT_EQ(v.buf[3], 2048);
  EXPECT_EQ(v.buf[3 + 7], 2048);
  EXPECT_EQ(v.brr_addr, 0x0005);
}

}  // namespace

}  // namespace dsp_brr_test
