// The pixel plotter: character addresses for every screen mode, small
// programs that plot pixels compared with hand-worked bitplane bytes, the
// transparency, dither and freeze-high rules, the pixel caches (a full row
// moves out at once, partial rows keep the pixels they did not plot) and RPIX.
#include <gtest/gtest.h>

#include <vector>

#include "tests/core/chips/superfx/superfx_rig.h"

namespace superfx_plot_test {

namespace {

using superfx_rig::Rig;

struct AddressCase {
  const char* name;
  uint8_t scmr, por, scbr, x, y;
  uint32_t address;
};
// bpp = 2/4/4/8 by SCMR b0-1; height 128/160/192/OBJ by SCMR b5 and b2.
const AddressCase kAddresses[] = {
    // tile (10 >> 3) + (9 >> 3) x 16 = 17; 17 x 16 + 2 x 2
    {"2 bpp, 128 lines", 0x00, 0, 0, 9, 10, 0x700114},
    // tile 0 + 2 x 20 = 40; 40 x 32 + 3 x 2
    {"4 bpp, 160 lines", 0x05, 0, 0, 16, 3, 0x700506},
    // tile 23 + 31 x 24 = 767; 767 x 64 + 7 x 2
    {"8 bpp, 192 lines", 0x23, 0, 0, 255, 191, 0x70BFCE},
    // tile ($80 << 2) | (($80 | $10) << 1) | 1 = $321; $321 x 32 + 5 x 2
    {"OBJ mode from POR b4", 0x01, 0x10, 0, 0x88, 0x95, 0x70642A},
    {"OBJ mode from the height code", 0x25, 0, 0, 0x88, 0x95, 0x70642A},
    // screen base 2 KiB on: 2 x 1024 + tile 1 x 32
    {"screen base", 0x01, 0, 2, 0, 8, 0x700820},
};

TEST(SuperFxPlot, CharacterAddressForEachScreenMode) {
  for (const AddressCase& c : kAddresses) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.gsu.scmr = c.scmr;
    rig.gsu.por = c.por;
    rig.gsu.scbr = c.scbr;
    EXPECT_EQ(gsu_plot_address(&rig.gsu, c.x, c.y), c.address);
  }
}

TEST(SuperFxPlot, ProgramPlotsIntoBitplanes) {
  Rig rig;
  rig.write(0x303A, 0x01);  // 4 bpp, 128 lines
  rig.ram[0x00] = 0x02;     // pixel 6 of row 0, plane 0, already set
  rig.ram[0x01] = 0x3C;     // pixels 2-5 of row 0, plane 1
  ASSERT_TRUE(rig.run_program({
      0xA0, 0x05,  // IBT R0,#5
      0x4E,        // COLOR
      0xA1, 0x00,  // IBT R1,#0
      0xA2, 0x00,  // IBT R2,#0
      0x4C,        // PLOT (0,0)
      0x4C,        // PLOT (1,0)
      0xA1, 0x07,  // IBT R1,#7
      0x4C,        // PLOT (7,0)
      0x4C,        // PLOT (8,0): the next character column
      0xA1, 0x00,  // IBT R1,#0
      0xA2, 0x09,  // IBT R2,#9
      0x4C,        // PLOT (0,9): row 1 of the character below
      0x3D, 0x4C,  // RPIX at (1,9): writes the caches out first
      0x00, 0x01,
  }));
  std::vector<uint8_t> expect(0x400);
  // Colour 5 = planes 0 and 2. Row 0 of character 0: pixels 0, 1, 7 -> $C1;
  // the row's other pixels keep what RAM held.
  expect[0x00] = 0xC1 | 0x02;
  expect[0x01] = 0x3C;
  expect[0x10] = 0xC1;
  // Character 16 (x 8-15, y 0-7) at $200: pixel 8 is its bit 7.
  expect[0x200] = 0x80;
  expect[0x210] = 0x80;
  // Character 1 (y 8-15) at $20, row 1 at +2.
  expect[0x22] = 0x80;
  expect[0x32] = 0x80;
  EXPECT_EQ(std::vector<uint8_t>(rig.ram.begin(), rig.ram.begin() + 0x400), expect);
  EXPECT_EQ(rig.get(0), 0);  // (1,9) is empty
  EXPECT_TRUE(rig.read(0x3030) & 0x02);
  EXPECT_EQ(rig.get(1), 1);  // PLOT advanced R1
}

struct RuleCase {
  const char* name;
  uint8_t scmr, por, colr, x, y;
  bool drawn;
  uint8_t colour;  // stored when drawn
};
const RuleCase kRules[] = {
    {"4 bpp: low nibble 0 is transparent", 0x01, 0x00, 0x10, 0, 0, false, 0},
    {"4 bpp: POR b0 draws colour 0", 0x01, 0x01, 0x10, 0, 0, true, 0x0},
    {"4 bpp: only the low nibble is stored", 0x01, 0x00, 0x3A, 0, 0, true, 0xA},
    {"8 bpp: $10 is a colour", 0x03, 0x00, 0x10, 0, 0, true, 0x10},
    {"8 bpp with freeze high: $10 is transparent", 0x03, 0x08, 0x10, 0, 0, false, 0},
    {"dither, even pixel: low nibble", 0x01, 0x02, 0x3C, 2, 4, true, 0xC},
    {"dither, odd pixel: high nibble", 0x01, 0x02, 0x3C, 3, 4, true, 0x3},
    {"dither, odd pixel with high nibble 0: transparent", 0x01, 0x02, 0x0C, 2, 5, false, 0},
    {"no dither in 8 bpp", 0x03, 0x02, 0x3C, 3, 4, true, 0x3C},
    {"2 bpp keeps two planes", 0x00, 0x00, 0x07, 5, 1, true, 0x3},
};

// The colour of (x, y) in character 0, decoded by hand: planes pair up per
// 16 bytes, row y at 2 y.
uint8_t char0_pixel(const std::vector<uint8_t>& ram, unsigned bpp, unsigned x, unsigned y) {
  uint8_t v = 0;
  for (unsigned i = 0; i < bpp; ++i) v = uint8_t(v | (((ram[(i >> 1) * 16 + y * 2 + (i & 1)] >> (7 - x)) & 1) << i));
  return v;
}

TEST(SuperFxPlot, TransparencyDitherAndDepth) {
  for (const RuleCase& c : kRules) {
    SCOPED_TRACE(c.name);
    Rig rig;
    const unsigned bpp = (c.scmr & 3) == 0 ? 2 : (c.scmr & 3) == 3 ? 8 : 4;
    rig.write(0x303A, c.scmr);
    for (int i = 0; i < 64; ++i) rig.ram[i] = 0xFF;  // colour all-ones where nothing is drawn
    rig.set(1, c.x);
    rig.set(2, c.y);
    ASSERT_TRUE(rig.run_program({
        0xA0, c.por,   // IBT R0,#por
        0x3D, 0x4E,    // CMODE
        0xA0, c.colr,  // IBT R0,#colr
        0x4E,          // COLOR
        0x4C,          // PLOT
        0x3D, 0x4C,    // RPIX (writes the cache out)
        0x00, 0x01,
    }));
    const uint8_t all_ones = uint8_t((1u << bpp) - 1);
    EXPECT_EQ(char0_pixel(rig.ram, bpp, c.x, c.y), c.drawn ? c.colour : all_ones);
    EXPECT_EQ(rig.get(1), c.x + 1);  // R1 advances either way
  }
}

TEST(SuperFxPlot, AFullRowLeavesTheCacheWhole) {
  Rig rig;
  rig.write(0x303A, 0x01);
  rig.ram[0x00] = 0x5A;
  // Eight plots of row 0, x 0-7, colour 1: no RAM access until a flush.
  ASSERT_TRUE(rig.run_program({
      0xA0, 0x01,        // IBT R0,#1
      0x4E,              // COLOR
      0xAC, 0x08,        // IBT R12,#8
      0xFD, 0x08, 0x80,  // IWT R13,#$8008
      0x4C,              // $8008 PLOT
      0x3C,              // LOOP
      0x01,              // NOP
      0x00, 0x01,
  }));
  EXPECT_EQ(rig.ram[0x00], 0x5A);
  EXPECT_EQ(rig.gsu.pixcache[1].mask, 0xFF);
  EXPECT_EQ(rig.gsu.pixcache[0].mask, 0x00);
  // RPIX writes the whole row without reading it first: the old bits go.
  rig.set(1, 0);
  ASSERT_TRUE(rig.run_program({0x3D, 0x4C, 0x00, 0x01}));
  EXPECT_EQ(rig.ram[0x00], 0xFF);
  EXPECT_EQ(rig.ram[0x01], 0x00);
  EXPECT_EQ(rig.ram[0x10], 0x00);
  EXPECT_EQ(rig.get(0), 1);
}

TEST(SuperFxPlot, ANewRowPushesTheOldOneOut) {
  Rig rig;
  rig.write(0x303A, 0x01);
  // Rows 0, 1 and 2 of character 0: plotting row 2 writes row 0 out (the
  // secondary), row 1 stays cached until RPIX.
  ASSERT_TRUE(rig.run_program({
      0xA0, 0x0F,  // IBT R0,#15
      0x4E,        // COLOR
      0xA1, 0x03,  // IBT R1,#3
      0xA2, 0x00,  // IBT R2,#0
      0x4C,        // PLOT (3,0)
      0xA1, 0x03,  // IBT R1,#3
      0xD2,        // INC R2
      0x4C,        // PLOT (3,1)
      0xA1, 0x03,  // IBT R1,#3
      0xD2,        // INC R2
      0x4C,        // PLOT (3,2)
      0x00, 0x01,
  }));
  EXPECT_EQ(rig.ram[0x00], 0x10);  // row 0 written, all four planes
  EXPECT_EQ(rig.ram[0x11], 0x10);
  EXPECT_EQ(rig.ram[0x02], 0x00);  // row 1 still cached
  EXPECT_EQ(rig.ram[0x04], 0x00);
  ASSERT_TRUE(rig.run_program({0x3D, 0x4C, 0x00, 0x01}));
  EXPECT_EQ(rig.ram[0x02], 0x10);
  EXPECT_EQ(rig.ram[0x13], 0x10);
  EXPECT_EQ(rig.ram[0x04], 0x10);
  EXPECT_EQ(rig.ram[0x15], 0x10);
}

TEST(SuperFxPlot, PlotsWrapInsideTheRam) {
  // A screen base beyond a small RAM still lands inside it.
  Rig rig(0x2000);
  rig.write(0x303A, 0x03);  // 8 bpp
  rig.write(0x3038, 0xFF);  // screen base 255 KiB on
  rig.set(1, 0xF8);
  rig.set(2, 0xF0);
  // COLOR $FF ; PLOT ; DEC R1 ; RPIX
  ASSERT_TRUE(rig.run_program({0xA0, 0xFF, 0x4E, 0x4C, 0xE1, 0x3D, 0x4C, 0x00, 0x01}));
  EXPECT_EQ(rig.get(0), 0xFF);
}

}  // namespace

}  // namespace superfx_plot_test
