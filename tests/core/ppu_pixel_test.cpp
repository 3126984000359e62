// The per-pixel renderer: whole frames against the layered path over random
// scenes (the two must agree wherever the layered path draws), the modes
// only it draws (4, 5, 6, hires, pseudo-hires, interlace, direct colour)
// against hand-computed pixels through both renderer settings, and the
// direct-colour formula.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/ppu.h"
#include "core/ppu_pixel.h"
#include "core/ppu_render.h"
#include "core/ppu_widescreen.h"
#include "tests/core/ppu_scene.h"

namespace {

using namespace ppu_scene;

// --- Both renderers over random scenes ---------------------------------------------------

struct Rng {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  uint8_t byte() { return uint8_t(next()); }
  uint16_t word() { return uint16_t(next()); }
};

struct DiffCase {
  const char* name;
  uint8_t mode;      // BGMODE bits 0-2
  bool mosaic;       // random MOSAIC, else none
  bool windows;      // random windows on every layer and the colour window
  int margin;        // widescreen margin per side
};

// Random VRAM, CGRAM, OAM and registers: any tile, map entry, scroll, tile
// size, sprite, window, colour math and brightness the mode allows.
void random_scene(Scene& s, Rng& r, const DiffCase& c) {
  Ppu* p = s.ppu.get();
  for (uint16_t& w : p->vram) w = r.word();
  for (uint16_t& colour : p->cgram) colour = r.word() & 0x7FFF;
  for (int i = 0; i < 512; ++i) p->oam[i] = r.byte();
  for (int i = 0; i < 32; ++i) p->oam[PPU_OAM_HIGH_TABLE + i] = r.byte();
  s.w(0x00, uint8_t(1 + r.next() % 15));
  s.w(0x01, r.byte());
  s.w(0x05, uint8_t((r.byte() & 0xF8) | c.mode));
  s.w(0x06, c.mosaic ? r.byte() : 0);
  for (uint8_t reg = 0x07; reg <= 0x0C; ++reg) s.w(reg, r.byte());
  for (uint8_t reg = 0x0D; reg <= 0x14; ++reg) s.w16(reg, r.word());
  s.w(0x1A, r.byte());
  for (uint8_t reg = 0x1B; reg <= 0x20; ++reg) s.w16(reg, r.word());
  if (c.windows) {
    for (uint8_t reg = 0x23; reg <= 0x2B; ++reg) s.w(reg, r.byte());
    s.w(0x2E, r.byte());
    s.w(0x2F, r.byte());
  }
  s.w(0x2C, r.byte());
  s.w(0x2D, r.byte());
  s.w(0x30, uint8_t(r.byte() & 0xF2));  // no direct colour: a mode 3 or 7 line with it is drawn per pixel anyway
  s.w(0x31, r.byte());
  s.w(0x32, r.byte());
  s.w(0x32, r.byte());
  s.w(0x33, uint8_t(r.byte() & 0x07));  // interlace, sprite interlace, overscan
  // Sprites on every line: Y spread over the screen.
  for (int i = 0; i < 128; ++i) p->oam[i * 4 + 1] = uint8_t(r.next() % 240);
}

const DiffCase kDiffCases[] = {
    {"mode 0", 0, false, false, 0},
    {"mode 1", 1, false, false, 0},
    {"mode 2 (offset-per-tile)", 2, false, false, 0},
    {"mode 3", 3, false, false, 0},
    {"mode 7", 7, false, false, 0},
    {"mode 0 with windows", 0, false, true, 0},
    {"mode 1 with windows and mosaic", 1, true, true, 0},
    {"mode 2 with windows", 2, false, true, 0},
    {"mode 3 with mosaic", 3, true, true, 0},
    {"mode 7 with windows and mosaic", 7, true, true, 0},
    {"mode 1 with 24-pixel margins", 1, true, true, 24},
    {"mode 7 with 24-pixel margins", 7, false, true, 24},
};

TEST(PpuPixelDifferential, BothRenderersDrawTheSameFrames) {
  for (const DiffCase& c : kDiffCases) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
      std::vector<uint32_t> frames[2];
      for (const Renderer renderer : kRenderers) {
        Scene s(renderer);
        const int width = 256 + 2 * c.margin;
        s.out.assign(size_t(width) * 224, 0xDEADBEEF);
        ppu_set_output(s.ppu.get(), s.out.data(), width * 4, render_flags(renderer));
        ppu_set_widescreen_margin(s.ppu.get(), c.margin);
        Rng r{seed * 7919u + c.mode};
        random_scene(s, r, c);
        frames[renderer == Renderer::PerPixel] = s.frame();
      }
      const int width = 256 + 2 * c.margin;
      size_t differ = 0, first = 0;
      for (size_t i = 0; i < frames[0].size(); ++i)
        if (frames[0][i] != frames[1][i] && differ++ == 0) first = i;
      EXPECT_EQ(differ, 0u) << "first at line " << first / width + 1 << " column " << first % width << ": layered "
                            << std::hex << frames[0][first] << ", per-pixel " << frames[1][first];
    }
  }
}

// --- Direct colour ---------------------------------------------------------------------------

TEST(PpuPixelDirectColor, IndexAndPaletteBitsMakeBgr555) {
  // v = BBGGGRRR + 256 x palette bits (b g r): red = RRRr0, green = GGGg0,
  // blue = BBb00.
  const struct {
    uint16_t v;
    int r, g, b;
  } cases[] = {
      {0x000, 0, 0, 0},   {0x007, 28, 0, 0}, {0x100, 2, 0, 0},  {0x038, 0, 28, 0},
      {0x200, 0, 2, 0},   {0x0C0, 0, 0, 24}, {0x400, 0, 0, 4},  {0x0FF, 28, 28, 24},
      {0x7FF, 30, 30, 28},  // all ones: 30/30/28, not white
  };
  for (const auto& c : cases) EXPECT_EQ(ppu_pixel_direct_color(c.v), bgr(c.r, c.g, c.b)) << std::hex << c.v;
}

// --- Scenes only the per-pixel path draws ----------------------------------------------------

uint16_t c(int i) { return bgr(i, 31 - i, (i * 3) & 31); }
uint32_t o(int i) { return out_of(c(i)); }
void palette(Scene& s) {
  for (int i = 1; i < 32; ++i) s.color(i, c(i));
}
uint32_t mix(uint32_t a, uint32_t b) {  // the fold of a hires pixel's two halves
  return ((a ^ b) & 0xFEFEFE) / 2 + (a & b);
}

// A 4 bpp character whose eight columns hold these colours on every row.
void stripes(Scene& s, uint16_t base, int number, std::initializer_list<int> px) { s.tile(base, number, 4, px); }

struct PixelCase {
  const char* name;
  std::function<void(Scene&)> setup;
  int line;
  std::vector<Run> expected;
};

const PixelCase kPixelCases[] = {
    {"direct colour on a mode 3 BG1 pixel 0xFF with palette bits 7",
     [](Scene& s) {
       s.w(0x05, 0x03);
       s.solid(kCharBase[0], 1, 8, 0xFF);
       s.map(0, 0, 0, uint16_t(1 | 7 << 10));
       s.w(0x2C, 0x01);
       s.w(0x30, 0x01);
     },
     1,
     {{0, 8, rgb(30, 30, 28)}, {8, 256, 0}}},
    {"mode 4: BG1 8 bpp over BG2 2 bpp",
     [](Scene& s) {
       palette(s);
       s.w(0x05, 0x04);
       s.solid(kCharBase[0], 1, 8, 9);
       s.solid(kCharBase[1], 1, 2, 3);
       s.map(0, 0, 0, 1);
       s.map(0, 1, 0, 1);
       s.map(1, 0, 0, 1 | 0x2000);  // B2h is in front of B1l
       s.map(1, 1, 0, 1);           // B1l is in front of B2l
       s.w(0x2C, 0x03);
     },
     1,
     {{0, 8, o(3)}, {8, 16, o(9)}, {16, 256, 0}}},
    {"mode 4 offset-per-tile: an entry with bit 15 offsets vertically only",
     [](Scene& s) {
       palette(s);
       s.w(0x05, 0x04);
       for (int t = 1; t <= 3; ++t) s.solid(kCharBase[0], t, 8, t);
       for (int col = 0; col < 4; ++col) s.map(0, col, 0, 1);
       s.map(0, 1, 1, 2);                       // row 1, column 1
       s.map(0, 2, 1, 3);                       // row 1, column 2
       s.map(2, 0, 0, 0x8000 | 0x2000 | 8);     // column 1: vertical 8 for BG1
       s.map(2, 1, 0, 0x2000 | 8);              // column 2: horizontal +8 (column 3's tile)
       s.map(0, 3, 0, 2);
       s.w(0x2C, 0x01);
     },
     1,
     {{0, 8, o(1)}, {8, 16, o(2)}, {16, 24, o(2)}, {24, 32, o(2)}}},
    {"mode 5: the two halves of a pixel average",
     [](Scene& s) {
       palette(s);
       s.w(0x05, 0x05);
       // A 16-pixel-wide tile: characters 2 (left) and 3 (right) side by
       // side; map entry 0 elsewhere shows the empty characters 0 and 1.
       stripes(s, kCharBase[0], 2, {1, 2, 1, 2, 1, 2, 1, 2});
       stripes(s, kCharBase[0], 3, {3, 3, 4, 4, 3, 3, 4, 4});
       s.map(0, 0, 0, 2);
       s.w(0x2C, 0x01);
       s.w(0x2D, 0x01);
     },
     1,
     {{0, 4, mix(o(1), o(2))}, {4, 5, o(3)}, {5, 6, o(4)}, {6, 7, o(3)}, {7, 8, o(4)}, {8, 256, 0}}},
    {"mode 5 with BG1 on the main screen only: the even halves show the fixed colour",
     [](Scene& s) {
       palette(s);
       s.w(0x05, 0x05);
       stripes(s, kCharBase[0], 2, {1, 2, 1, 2, 1, 2, 1, 2});
       s.map(0, 0, 0, 2);
       s.w(0x2C, 0x01);
       s.w(0x32, 0x80 | 10);  // blue 10
     },
     1,
     {{0, 4, mix(o(2), rgb(0, 0, 10))}, {8, 256, mix(0, rgb(0, 0, 10))}}},
    {"mode 5 scroll moves by 512-pixel columns, two per unit",
     [](Scene& s) {
       palette(s);
       s.w(0x05, 0x05);
       stripes(s, kCharBase[0], 1, {1, 2, 3, 4, 5, 6, 7, 8});
       s.map(0, 0, 0, 1);
       s.w16(0x0D, 1);
       s.w(0x2C, 0x01);
       s.w(0x2D, 0x01);
     },
     1,
     {{0, 1, mix(o(3), o(4))}, {1, 2, mix(o(5), o(6))}, {2, 3, mix(o(7), o(8))}}},
    {"mode 5 mosaic: both halves sample the block's first column",
     [](Scene& s) {
       palette(s);
       s.w(0x05, 0x05);
       stripes(s, kCharBase[0], 1, {1, 2, 3, 4, 5, 6, 7, 8});
       s.map(0, 0, 0, 1);
       s.w(0x06, 0x11);
       s.w(0x2C, 0x01);
       s.w(0x2D, 0x01);
     },
     1,
     {{0, 2, o(1)}, {2, 4, o(5)}}},
    {"mode 6: 4 bpp hires with offset-per-tile in 16-pixel columns",
     [](Scene& s) {
       palette(s);
       s.w(0x05, 0x06);
       for (int t = 1; t <= 8; ++t) s.solid(kCharBase[0], t, 4, t);
       // 16-pixel-wide tiles, 8 screen columns each: map column c shows
       // characters 2c + 1 and 2c + 2.
       for (int col = 0; col < 4; ++col) s.map(0, col, 0, uint16_t(2 * col + 1));
       s.map(2, 0, 0, 0x2000 | 16);  // screen column 1: 16 more, doubled: map column 3
       s.w(0x2C, 0x01);
       s.w(0x2D, 0x01);
     },
     1,
     {{0, 4, o(1)}, {4, 8, o(2)}, {8, 12, o(7)}, {12, 16, o(8)}, {16, 20, o(5)}, {20, 24, o(6)}}},
    {"pseudo-hires: the sub screen's even halves average with the main screen",
     [](Scene& s) {
       palette(s);
       s.w(0x05, 0x01);
       s.solid(kCharBase[0], 1, 4, 1);
       s.solid(kCharBase[1], 1, 4, 2);
       s.map(0, 0, 0, 1);
       s.map(1, 0, 0, 1);
       s.map(1, 1, 0, 1);
       s.w(0x2C, 0x01);
       s.w(0x2D, 0x02);
       s.w(0x33, 0x08);
     },
     1,
     {{0, 8, mix(o(1), o(2))}, {8, 16, mix(0, o(2))}, {16, 256, 0}}},
};

TEST(PpuPixelScenes, RowsMatchThroughBothRendererSettings) {
  for (const PixelCase& pc : kPixelCases) {
    for (const Renderer renderer : kRenderers) {
      SCOPED_TRACE(std::string(pc.name) + ", " + renderer_name(renderer));
      Scene s(renderer);
      pc.setup(s);
      EXPECT_TRUE(row_is(s.row(pc.line), pc.expected));
    }
  }
}

TEST(PpuPixelScenes, InterlaceShowsTheFieldsRowsOf448) {
  // Mode 5 with interlace: line L shows BG row 2L + 1 in field 0 and 2L in
  // field 1. Row r of the character has colour r + 1.
  for (const Renderer renderer : kRenderers) {
    SCOPED_TRACE(renderer_name(renderer));
    Scene s(renderer);
    palette(s);
    s.w(0x05, 0x05);
    for (int half = 1; half <= 2; ++half)
      for (int row = 0; row < 8; ++row) s.tile_row(kCharBase[0], half, 4, row, std::vector<int>(8, row + 1));
    s.map(0, 0, 0, 1);
    s.map(0, 0, 1, 1);
    s.w(0x2C, 0x01);
    s.w(0x2D, 0x01);
    s.w(0x33, 0x01);
    s.ppu->interlace_field = 0;
    EXPECT_TRUE(row_is(s.row(1), {{0, 8, o(4)}})) << "field 0, line 1: row 3";
    EXPECT_TRUE(row_is(s.row(2), {{0, 8, o(6)}})) << "field 0, line 2: row 5";
    s.ppu->interlace_field = 1;
    EXPECT_TRUE(row_is(s.row(1), {{0, 8, o(3)}})) << "field 1, line 1: row 2";
    EXPECT_TRUE(row_is(s.row(5), {{0, 8, o(3)}})) << "field 1, line 5: row 10 (the next tile row)";
  }
}

}  // namespace
