// The SA-1 test bus's arithmetic unit and bitmap view at their edges (the
// fixture program covers the everyday results), its write protection of
// I-RAM and BW-RAM, and type-2 character conversion, against bytes worked
// out by hand.
#include <gtest/gtest.h>

#include <initializer_list>

#include "tests/core/chips/sa1/sa1_rig.h"

namespace sa1_side_bus_test {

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
  b.side_write(0x2227, 0x80);  // CBWE: the SA-1 may write BW-RAM's protected area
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

// ---- write protection -----------------------------------------------------------

TEST(Sa1SideBus, CiwpOpensIRamPagesToTheSa1) {
  Sa1Board b;  // after reset CIWP is 0: every page is closed
  for (int page = 0; page < 8; ++page) b.side_write(0x3000 + page * 0x100, 0x11);
  for (int page = 0; page < 8; ++page) EXPECT_EQ(b.sa1.iram[page * 0x100], 0) << "page " << page;
  b.side_write(0x222A, 0x05);  // pages 0 and 2
  for (int page = 0; page < 8; ++page) {
    b.side_write(0x000010 + page * 0x100, uint8_t(0xA0 + page));  // the $0000 window
    b.side_write(0x803020 + page * 0x100, uint8_t(0xB0 + page));  // the $3000 window, bank $80
    const bool open = page == 0 || page == 2;
    EXPECT_EQ(b.sa1.iram[page * 0x100 + 0x10], open ? 0xA0 + page : 0) << "page " << page;
    EXPECT_EQ(b.sa1.iram[page * 0x100 + 0x20], open ? 0xB0 + page : 0) << "page " << page;
  }
  b.write(0x2229, 0xFF);  // the S-CPU's SIWP does not open the SA-1's side
  b.side_write(0x0110, 0x77);
  EXPECT_EQ(b.sa1.iram[0x110], 0);
}

TEST(Sa1SideBus, BwRamProtectedAreaNeedsCbweOrSbwe) {
  struct Case {
    const char* name;
    uint8_t bwpa, cbwe, sbwe;
    uint32_t address;   // SA-1 address
    uint32_t offset;    // BW-RAM byte it changes (the board's 8 KiB wrap)
    bool written;
  };
  const Case cases[] = {
      {"BWPA 0: the first 256 bytes are protected", 0, 0, 0, 0x4000FF, 0x00FF, false},
      {"BWPA 0: byte $100 is not", 0, 0, 0, 0x400100, 0x0100, true},
      {"BWPA 3: 2 KiB protected", 3, 0, 0, 0x4007FF, 0x07FF, false},
      {"BWPA 3: $800 writable", 3, 0, 0, 0x400800, 0x0800, true},
      {"after reset (BWPA 15) all of it", 15, 0, 0, 0x401FFF, 0x1FFF, false},
      {"CBWE opens it", 15, 0x80, 0, 0x400000, 0x0000, true},
      {"SBWE opens it too", 15, 0, 0x80, 0x400000, 0x0000, true},
      {"judged on the low 18 bits: $44:0000 is $0000", 0, 0, 0, 0x440000, 0x0000, false},
      {"the $6000 window through BMAP", 0, 0, 0, 0x006010, 0x0010, false},
      {"bitmap view, 4 bpp: pixel $1FE is byte $FF", 0, 0, 0, 0x6001FE, 0x00FF, false},
      {"bitmap view, 4 bpp: pixel $200 is byte $100", 0, 0, 0, 0x600200, 0x0100, true},
  };
  for (const Case& c : cases) {
    Sa1Board b;
    b.write(0x2228, c.bwpa);
    b.write(0x2226, c.sbwe);
    b.side_write(0x2227, c.cbwe);
    b.side_write(c.address, 0x0C);
    EXPECT_EQ(b.bwram[c.offset], c.written ? 0x0C : 0) << c.name;
  }
}

// ---- type-2 character conversion --------------------------------------------------

// DCNT: DMA on, character conversion, type 2; CDMA's depth; DDA in I-RAM.
void type2(Sa1Board& b, uint8_t depth_code, uint16_t dda) {
  b.side_write(0x2230, 0xA0);
  b.side_write(0x2231, depth_code);
  b.side_write(0x2235, uint8_t(dda));
  b.side_write(0x2236, uint8_t(dda >> 8));
}
// One row of 8 pixels into BRF buffer 0 ($2240-$2247) or 1 ($2248-$224F).
void brf_row(Sa1Board& b, int buffer, std::initializer_list<uint8_t> pixels) {
  uint16_t a = uint16_t(0x2240 + buffer * 8);
  for (uint8_t p : pixels) b.side_write(a++, p);
}

TEST(Sa1SideBus, Type2ConvertsEachBrfRowAsItsLastPixelArrives) {
  Sa1Board b;
  type2(b, 2, 0x0100);  // 2 bits per pixel: 16-byte characters
  b.side_write(0x2240, 3);
  b.side_write(0x2241, 2);
  b.side_write(0x2242, 1);
  EXPECT_EQ(b.sa1.iram[0x100], 0);  // nothing until $2247
  for (uint16_t a = 0x2243; a <= 0x2247; ++a) b.side_write(a, 0);
  // Pixels 3, 2, 1, 0...: plane 0 takes bit 0 (pixel 0 in bit 7), plane 1 bit 1.
  EXPECT_EQ(b.sa1.iram[0x100], 0xA0);
  EXPECT_EQ(b.sa1.iram[0x101], 0xC0);
  brf_row(b, 1, {0, 0, 0, 0, 0, 0, 0xFD, 0x02});  // only the low 2 bits count
  EXPECT_EQ(b.sa1.iram[0x102], 0x02);
  EXPECT_EQ(b.sa1.iram[0x103], 0x01);
  for (int row = 2; row < 8; ++row) brf_row(b, row & 1, {1, 1, 1, 1, 1, 1, 1, 1});
  EXPECT_EQ(b.sa1.iram[0x10E], 0xFF);
  EXPECT_EQ(b.sa1.iram[0x10F], 0x00);
  brf_row(b, 0, {2, 0, 0, 0, 0, 0, 0, 0});  // row 8: the second character, $0110
  EXPECT_EQ(b.sa1.iram[0x110], 0x00);
  EXPECT_EQ(b.sa1.iram[0x111], 0x80);
  for (int row = 9; row < 16; ++row) brf_row(b, row & 1, {0, 0, 0, 0, 0, 0, 0, 0});
  brf_row(b, 0, {0, 0, 0, 0, 0, 0, 0, 3});  // row 16 is row 0 of the first character again
  EXPECT_EQ(b.sa1.iram[0x100], 0x01);
  EXPECT_EQ(b.sa1.iram[0x101], 0x01);
  b.side_write(0x2236, 0x01);  // writing DDA starts at row 0 again
  brf_row(b, 1, {1, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(b.sa1.iram[0x100], 0x80);
  EXPECT_EQ(b.sa1.iram[0x101], 0x00);
}

TEST(Sa1SideBus, Type2PlanesAtFourAndEightBitsPerPixel) {
  {
    Sa1Board b;
    type2(b, 1, 0x0200);  // 4 bpp: planes 0/1 at +0/+1, 2/3 at +16/+17
    brf_row(b, 0, {1, 2, 4, 8, 15, 0, 0, 0xF7});
    EXPECT_EQ(b.sa1.iram[0x200], 0x89);  // bit 0 of pixels 0, 4, 7
    EXPECT_EQ(b.sa1.iram[0x201], 0x49);  // bit 1 of pixels 1, 4, 7
    EXPECT_EQ(b.sa1.iram[0x210], 0x29);  // bit 2 of pixels 2, 4, 7
    EXPECT_EQ(b.sa1.iram[0x211], 0x18);  // bit 3 of pixels 3, 4
    for (int row = 1; row < 9; ++row) brf_row(b, row & 1, {0, 0, 0, 0, 0, 0, 0, 0x0F});
    EXPECT_EQ(b.sa1.iram[0x20E], 0x01);  // row 7
    EXPECT_EQ(b.sa1.iram[0x21F], 0x01);
    EXPECT_EQ(b.sa1.iram[0x220], 0x01);  // row 8: the next character at $0220
    EXPECT_EQ(b.sa1.iram[0x231], 0x01);
    EXPECT_EQ(b.sa1.iram[0x222], 0x00);
  }
  {
    Sa1Board b;
    type2(b, 0, 0x0400);  // 8 bpp: plane pairs 16 bytes apart, 64-byte characters
    brf_row(b, 0, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80});
    const uint16_t at[8] = {0x400, 0x401, 0x410, 0x411, 0x420, 0x421, 0x430, 0x431};
    for (int p = 0; p < 8; ++p) EXPECT_EQ(b.sa1.iram[at[p]], 0x80 >> p) << "plane " << p;
    for (int row = 1; row < 9; ++row) brf_row(b, row & 1, {0xFF, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(b.sa1.iram[0x440], 0x80);  // row 8 in the character at $0440
    EXPECT_EQ(b.sa1.iram[0x471], 0x80);
    EXPECT_EQ(b.sa1.iram[0x442], 0x00);
  }
}

TEST(Sa1SideBus, BrfConvertsOnlyInType2WithDmaOn) {
  const uint8_t dcnts[] = {0x20, 0xB0, 0x80};  // DMA off; type 1; no conversion
  for (uint8_t dcnt : dcnts) {
    Sa1Board b;
    type2(b, 2, 0x0100);
    b.side_write(0x2230, dcnt);
    brf_row(b, 0, {3, 3, 3, 3, 3, 3, 3, 3});
    EXPECT_EQ(b.sa1.iram[0x100], 0) << "DCNT $" << std::hex << int(dcnt);
  }
}

}  // namespace

}  // namespace sa1_side_bus_test
