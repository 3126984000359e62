// The SA-1 test bus's arithmetic unit and bitmap view at their edges (the
// fixture program covers the everyday results).
#include <gtest/gtest.h>

#include "tests/core/chips/sa1/sa1_rig.h"

namespace {

uint64_t mr(Sa1Board& b) {
  uint64_t v = 0;
  for (int i = 4; i >= 0; --i) v = v << 8 | b.read(0x2306 + i);
  return v;
}

void operands(Sa1Board& b, uint16_t ma, uint16_t mb) {
  b.side_write(0x2251, uint8_t(ma));
  b.side_write(0x2252, uint8_t(ma >> 8));
  b.side_write(0x2253, uint8_t(mb));
  b.side_write(0x2254, uint8_t(mb >> 8));  // starts the operation
}

TEST(Sa1SideBus, MultiplyAndDivideEdges) {
  struct Case {
    uint8_t mcnt;
    uint16_t ma, mb;
    uint64_t result;  // 40 bits
  };
  const Case cases[] = {
      {0, 0x8000, 0x8000, 0x0040000000},  // -32768 x -32768
      {0, 0x7FFF, 0x8000, 0xFFC0008000},  // 32767 x -32768, sign-extended to 40 bits
      {1, 0x8000, 0xFFFF, 0x7FFFFFFF},    // -32768 / 65535 = -1 remainder 32767 (never negative)
      {1, 0x0064, 0x0007, 0x0002000E},    // 100 / 7 = 14 remainder 2
      {1, 0xFFF9, 0x0007, 0x0000FFFF},    // -7 / 7 = -1 remainder 0
      {1, 0x1234, 0x0000, 0x0000000000},  // no divisor: 0
  };
  for (const Case& c : cases) {
    Sa1Board b;
    b.side_write(0x2250, c.mcnt);
    operands(b, c.ma, c.mb);
    EXPECT_EQ(mr(b), c.result) << "mode " << int(c.mcnt) << " $" << std::hex << c.ma << " $" << c.mb;
  }
}

TEST(Sa1SideBus, CumulativeSumOverflowsAt40BitsAndMcntClearsIt) {
  Sa1Board b;
  b.side_write(0x2250, 0x02);
  for (int i = 0; i < 512; ++i) operands(b, 0x8000, 0x8000);  // 512 x 2^30 = 2^39: one past the top
  EXPECT_EQ(b.read(0x230B), 0x80);
  EXPECT_EQ(mr(b), uint64_t(1) << 39);  // wrapped into the sign bit
  b.side_write(0x2250, 0x02);
  EXPECT_EQ(b.read(0x230B), 0x00);
  EXPECT_EQ(mr(b), 0u);
}

TEST(Sa1SideBus, BitmapViewPacksPixelsLowBitsFirst) {
  Sa1Board b;
  b.side_write(0x223F, 0x80);  // 2 bits per pixel
  for (uint32_t i = 0; i < 4; ++i) b.side_write(0x600000 + i, uint8_t(i + 0xFC));  // only the low 2 bits land
  EXPECT_EQ(b.bwram[0], 0xE4);  // pixels 0, 1, 2, 3
  EXPECT_EQ(b.read(0x600002), 2);
  b.side_write(0x223F, 0x00);  // 4 bits per pixel over the same byte
  EXPECT_EQ(b.read(0x600000), 0x4);
  EXPECT_EQ(b.read(0x600001), 0xE);
  b.side_write(0x2225, 0x81);  // $6000-$7FFF shows bitmap block 1
  b.side_write(0x006001, 0x9);
  EXPECT_EQ(b.read(0x602001), 0x9);
  EXPECT_EQ(b.bwram[0x1000], 0x90);
}

}  // namespace
