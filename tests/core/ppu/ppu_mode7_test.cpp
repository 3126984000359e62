// Mode 7 through both renderers against hand-computed plane positions
// (scroll, scale, rotation about the centre, per-line matrices as HDMA
// writes them, flips, the screen-over modes, mosaic, EXTBG and the
// console's rounding), and HD Mode 7's surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/ppu/ppu.h"
#include "core/ppu/mode7.h"
#include "core/ppu/render.h"
#include "tests/core/ppu/ppu_scene.h"

namespace ppu_mode7_test {

namespace {

using namespace ppu_scene;

// The test plane: map cell (column, row) holds tile T = (column + 7 row)
// mod 255 + 1, and character T is solid colour T; character 0 (never in
// the map) is solid colour 200, the fill outside the plane under M7SEL 0xC0.
int tile_at(int column, int row) { return (column + 7 * row) % 255 + 1; }
uint16_t ramp(int i) { return uint16_t((i * 263 + 17) & 0x7FFF); }
uint32_t shows(int colour) { return out_of(ramp(colour)); }
uint32_t shows_tile(int column, int row) { return shows(tile_at(column, row)); }

void char_pixel(Scene& s, int tile, int row, int column, int colour) {
  uint16_t& w = s.ppu->vram[tile * 64 + row * 8 + column];
  w = uint16_t((w & 0x00FF) | colour << 8);
}
void solid_char(Scene& s, int tile, int colour) {
  for (int i = 0; i < 64; ++i) char_pixel(s, tile, i / 8, i % 8, colour);
}

void mode7_plane(Scene& s) {
  for (int row = 0; row < 128; ++row)
    for (int column = 0; column < 128; ++column) {
      uint16_t& w = s.ppu->vram[row * 128 + column];
      w = uint16_t((w & 0xFF00) | tile_at(column, row));
    }
  for (int t = 1; t < 256; ++t) solid_char(s, t, t);
  solid_char(s, 0, 200);
  for (int i = 0; i < 256; ++i) s.color(i, ramp(i));
  s.w(0x05, 0x07);
  s.w(0x2C, 0x01);
}

void matrix(Scene& s, int a, int b, int c, int d) {
  s.w16(0x1B, uint16_t(a));
  s.w16(0x1C, uint16_t(b));
  s.w16(0x1D, uint16_t(c));
  s.w16(0x1E, uint16_t(d));
}

// Screen (x, line) -> the pixel that must show there.
struct Expect {
  int x, line;
  uint32_t color;
};

struct Mode7Case {
  const char* name;
  std::function<void(Scene&)> setup;
  std::vector<Expect> expected;
  std::function<void(Scene&, int line)> before_line = nullptr;  // per-line register writes, as HDMA makes them
};

const Mode7Case kCases[] = {
    {"identity",
     [](Scene& s) { matrix(s, 0x100, 0, 0, 0x100); },
     {{100, 50, shows_tile(12, 6)}, {0, 1, shows_tile(0, 0)}, {255, 224, shows_tile(31, 28)}}},
    {"scroll",
     [](Scene& s) {
       matrix(s, 0x100, 0, 0, 0x100);
       s.w16(0x0D, 16);
       s.w16(0x0E, 8);
     },
     {{0, 1, shows_tile(2, 1)}, {100, 50, shows_tile(14, 7)}}},
    {"scale: 2x zoom",
     [](Scene& s) { matrix(s, 0x80, 0, 0, 0x80); },
     {{100, 50, shows_tile(6, 3)}, {15, 15, shows_tile(0, 0)}, {16, 16, shows_tile(1, 1)}}},
    {"rotation by 90 degrees about the centre (128, 112)",
     [](Scene& s) {
       matrix(s, 0, 0x100, -0x100, 0);
       s.w16(0x1F, 128);
       s.w16(0x20, 112);
     },
     // plane (line + 16, 240 - x)
     {{10, 20, shows_tile(4, 28)}, {200, 100, shows_tile(14, 5)}}},
    {"a negative coordinate wraps around the plane",
     [](Scene& s) { matrix(s, 0, 0x100, -0x100, 0); },
     // plane (line, -x): x 10 -> row -10 -> 1014 -> tile row 126
     {{10, 20, shows_tile(2, 126)}}},
    {"horizontal flip starts the line at the right edge",
     [](Scene& s) {
       matrix(s, 0x100, 0, 0, 0x100);
       s.w(0x1A, 0x01);
     },
     {{0, 1, shows_tile(31, 0)}, {255, 1, shows_tile(0, 0)}}},
    {"vertical flip",
     [](Scene& s) {
       matrix(s, 0x100, 0, 0, 0x100);
       s.w(0x1A, 0x02);
     },
     {{0, 1, shows_tile(0, 31)}, {0, 200, shows_tile(0, 6)}}},
    {"screen over 0x00 wraps",
     [](Scene& s) {
       matrix(s, 0x100, 0, 0, 0x100);
       s.w16(0x0D, 1000);
     },
     {{23, 1, shows_tile(127, 0)}, {24, 1, shows_tile(0, 0)}, {30, 1, shows_tile(0, 0)}}},
    {"screen over 0x80: transparent outside the plane",
     [](Scene& s) {
       matrix(s, 0x100, 0, 0, 0x100);
       s.w16(0x0D, 1000);
       s.w(0x1A, 0x80);
     },
     {{23, 1, shows_tile(127, 0)}, {24, 1, shows(0)}, {255, 1, shows(0)}}},
    {"screen over 0xC0: character 0 outside the plane",
     [](Scene& s) {
       matrix(s, 0x100, 0, 0, 0x100);
       s.w16(0x0D, 1000);
       s.w(0x1A, 0xC0);
     },
     {{23, 1, shows_tile(127, 0)}, {24, 1, shows(200)}, {255, 1, shows(200)}}},
    {"mosaic: 4 x 4 blocks counted from line 1",
     [](Scene& s) {
       matrix(s, 0x100, 0, 0, 0x100);
       s.w(0x06, 0x31);
     },
     // line 8 shows row 5 (tile row 0), line 9 row 9; column 11 shows 8
     {{7, 8, shows_tile(0, 0)}, {11, 8, shows_tile(1, 0)}, {11, 9, shows_tile(1, 1)}}},
    {"perspective: a matrix per line",
     [](Scene& s) { matrix(s, 0x100, 0, 0, 0x100); },
     // line L: A = D = 0x20 L, so line 8 is the identity and line 32 shows (4x, 128)
     {{20, 8, shows_tile(2, 1)}, {20, 32, shows_tile(10, 16)}},
     [](Scene& s, int line) {
       s.w16(0x1B, uint16_t(0x20 * line));
       s.w16(0x1E, uint16_t(0x20 * line));
     }},
    {"the console drops the low 6 bits of each product",
     [](Scene& s) {
       matrix(s, 1, 0xFF, 0, 0x100);
       char_pixel(s, 1, 1, 1, 2);  // tile (0, 0), row 1: column 1 has colour 2
     },
     // line 1: X = 63 + (0xFF x 1 AND NOT 63) = 255: plane column 0, not 318 -> 1
     {{63, 1, shows(1)}, {64, 1, shows(2)}}},
};

TEST(PpuMode7, PlanePositionsThroughBothRenderers) {
  for (const Mode7Case& c : kCases) {
    for (const Renderer renderer : kRenderers) {
      SCOPED_TRACE(std::string(c.name) + ", " + renderer_name(renderer));
      Scene s(renderer);
      mode7_plane(s);
      c.setup(s);
      for (int line = 0; line <= 224; ++line) {
        if (c.before_line) c.before_line(s, line);
        ppu_render_line(s.ppu.get(), line);
      }
      for (const Expect& e : c.expected)
        EXPECT_EQ(s.out[size_t(e.line - 1) * 256 + e.x], e.color) << "x " << e.x << " line " << e.line;
    }
  }
}

TEST(PpuMode7, ExtbgDrawsBg2WithBit7AsItsPriority) {
  // Every plane pixel is colour 0x85 (BG2: colour 5, high priority) or 0x05
  // (low); sprites of priority 1 at 0-7, 2 at 8-15 and 0 at 16-23.
  struct Case {
    const char* name;
    uint8_t plane_colour, tm;
    std::vector<ppu_scene::Run> expected;
  };
  const uint16_t kSprite = bgr(31, 0, 31);
  const Case cases[] = {
      {"BG2 high: above priority-1 sprites, below priority 2", 0x85, 0x12,
       {{0, 8, out_of(ramp(5))}, {8, 16, out_of(kSprite)}, {16, 256, out_of(ramp(5))}}},
      {"BG2 low: below every sprite", 0x05, 0x12,
       {{0, 24, out_of(kSprite)}, {24, 256, out_of(ramp(5))}}},
      {"BG1 takes the whole colour", 0x85, 0x01, {{0, 256, out_of(ramp(0x85))}}},
  };
  for (const Case& c : cases) {
    for (const Renderer renderer : kRenderers) {
      SCOPED_TRACE(std::string(c.name) + ", " + renderer_name(renderer));
      Scene s(renderer);
      mode7_plane(s);
      for (int t = 1; t < 256; ++t) solid_char(s, t, c.plane_colour);
      matrix(s, 0x100, 0, 0, 0x100);
      s.w(0x33, 0x40);
      s.w(0x2C, c.tm);
      s.solid(kObjBase, 1, 4, 1);
      s.color(0x81, kSprite);
      s.sprite(0, 0, 0, 1, 1 << 4);
      s.sprite(1, 8, 0, 1, 2 << 4);
      s.sprite(2, 16, 0, 1, 0 << 4);
      EXPECT_TRUE(row_is(s.row(1), c.expected));
    }
  }
}

TEST(PpuMode7, DirectColourTakesThePlaneColourAsBgr) {
  for (const Renderer renderer : kRenderers) {
    SCOPED_TRACE(renderer_name(renderer));
    Scene s(renderer);
    mode7_plane(s);
    for (int t = 1; t < 256; ++t) solid_char(s, t, 0xC7);  // BB GGG RRR = 11 000 111
    matrix(s, 0x100, 0, 0, 0x100);
    s.w(0x30, 0x01);
    EXPECT_TRUE(row_is(s.row(1), {{0, 256, rgb(28, 0, 24)}}));
  }
}

// --- Line parameters ------------------------------------------------------------------------------

TEST(PpuMode7, LineParametersKeepTheExactProductsAndFlip) {
  Scene s;
  matrix(s, 0x0123, 0x00FF, -0x0040, 0x0200);
  s.w16(0x1F, 100);
  s.w16(0x20, 50);
  s.w16(0x0D, 30);
  s.w16(0x0E, 20);
  const PpuMode7Params plain = ppu_mode7_line_params(s.ppu.get(), 0x00, 10);
  // h = 30 - 100 = -70, v = 20 - 50 = -30, yy = v + 10 = -20.
  EXPECT_DOUBLE_EQ(plain.start_x, (-20.0 * 0xFF + -70.0 * 0x123) / 256 + 100);
  EXPECT_DOUBLE_EQ(plain.start_y, (0x200 * -20.0 + -0x40 * -70.0) / 256 + 50);
  EXPECT_DOUBLE_EQ(plain.step_x, 0x123 / 256.0);
  EXPECT_DOUBLE_EQ(plain.row_step_y, 2.0);
  const PpuMode7Params flipped = ppu_mode7_line_params(s.ppu.get(), 0x03, 10);
  EXPECT_NEAR(flipped.start_x - 255 * plain.step_x, ppu_mode7_line_params(s.ppu.get(), 0x02, 10).start_x, 1e-9);
  EXPECT_DOUBLE_EQ(flipped.step_x, -plain.step_x);
  EXPECT_DOUBLE_EQ(flipped.row_step_x, -plain.row_step_x);
}

// --- HD Mode 7 ------------------------------------------------------------------------------------

struct HdScene {
  Scene s;
  int scale;
  std::vector<uint32_t> surface;

  explicit HdScene(int scale_, Renderer renderer = Renderer::Layered) : s(renderer), scale(scale_) {
    mode7_plane(s);
    surface.assign(size_t(256) * scale * 224 * scale, 0xDEADBEEF);
    Ppu* p = s.ppu.get();
    p->hd7_pixels = surface.data();
    p->hd7_stride = int64_t(256) * scale * 4;
    p->hd7_width = 256;
    p->hd7_lines = 224;
    p->hd7_scale = uint32_t(scale);
  }
  // Sample l of screen column x in sub-row k of line `line`.
  uint32_t at(int line, int k, int x, int l) const {
    return surface[(size_t(line - 1) * scale + k) * 256 * scale + size_t(x) * scale + l];
  }
  // Every sample of line `line` equals the normal output's pixel of its column.
  ::testing::AssertionResult replicates(int line) const {
    for (int k = 0; k < scale; ++k)
      for (int x = 0; x < 256; ++x)
        for (int l = 0; l < scale; ++l)
          if (at(line, k, x, l) != s.out[size_t(line - 1) * 256 + x])
            return ::testing::AssertionFailure() << "sub-row " << k << " column " << x << " sample " << l;
    return ::testing::AssertionSuccess();
  }
};

TEST(PpuMode7Hd, TwoSamplesPerPixelShowTheColumnsTheConsoleSkips) {
  // A = D = 2: the console shows every second plane column; the two HD
  // samples of a pixel show both.
  HdScene hd(2);
  for (int t = 1; t < 256; ++t)
    for (int i = 0; i < 64; ++i) char_pixel(hd.s, t, i / 8, i % 8, i % 2 ? 2 : 1);
  matrix(hd.s, 0x200, 0, 0, 0x200);
  hd.s.row(1);
  EXPECT_TRUE(row_is(std::vector<uint32_t>(hd.s.out.begin(), hd.s.out.begin() + 256), {{0, 256, shows(1)}}));
  for (int k = 0; k < 2; ++k)
    for (int x = 0; x < 256; ++x) {
      ASSERT_EQ(hd.at(1, k, x, 0), shows(1)) << x;
      ASSERT_EQ(hd.at(1, k, x, 1), shows(2)) << x;
    }
}

TEST(PpuMode7Hd, SubRowsStepDownThePlaneWithoutTheConsolesRounding) {
  // The rounding scene: line 1, column 63 is plane column 0 on the console
  // and 63 / 256 + 255 / 256 = 1.24 in HD.
  HdScene hd(2);
  matrix(hd.s, 1, 0xFF, 0, 0x100);
  char_pixel(hd.s, 1, 1, 1, 2);
  hd.s.row(1);
  EXPECT_EQ(hd.s.out[63], shows(1));
  EXPECT_EQ(hd.at(1, 0, 63, 0), shows(2));
  // Sub-row 1 samples line 1.5: plane row 1 still.
  EXPECT_EQ(hd.at(1, 1, 63, 0), shows(2));
}

TEST(PpuMode7Hd, SpritesWindowsAndColourMathApplyPerSample) {
  HdScene hd(4);
  matrix(hd.s, 0x40, 0, 0, 0x40);  // 4x zoom
  hd.s.solid(kObjBase, 1, 4, 1);
  hd.s.color(0xC1, kRed);
  hd.s.sprite(0, 8, 0, 1, uint8_t(3 << 4 | 4 << 1));  // priority 3, palette 4
  hd.s.sprite(1, 16, 0, 1, uint8_t(0 << 4 | 4 << 1));  // priority 0: behind BG1
  hd.s.w(0x2C, 0x11);
  hd.s.w(0x31, 0x31);                                 // add to BG1, palette 4-7 sprites and the backdrop
  hd.s.w(0x32, 0x80 | 4);                             // blue 4
  hd.s.w(0x23, 0x02);                                 // BG1 window 1 on the main screen
  hd.s.w(0x26, 100);
  hd.s.w(0x27, 199);
  hd.s.w(0x2E, 0x01);
  hd.s.row(1);
  const uint16_t bg = ramp(tile_at(0, 0));
  const uint32_t bg_plus = rgb(bg & 31, (bg >> 5) & 31, std::min(31, ((bg >> 10) & 31) + 4));
  for (int k = 0; k < 4; ++k)
    for (int l = 0; l < 4; ++l) {
      EXPECT_EQ(hd.at(1, k, 0, l), bg_plus);
      EXPECT_EQ(hd.at(1, k, 8, l), rgb(31, 0, 4)) << "the sprite";
      EXPECT_EQ(hd.at(1, k, 16, l), bg_plus) << "BG1 over a priority-0 sprite";
      EXPECT_EQ(hd.at(1, k, 150, l), rgb(17, 0, 4)) << "the backdrop inside the window";
    }
  EXPECT_EQ(hd.s.out[0], bg_plus);
}

TEST(PpuMode7Hd, LinesItCannotRedrawRepeatTheOutput) {
  const struct {
    const char* name;
    int scale;
    uint8_t reg, value;
  } cases[] = {
      {"scale 1", 1, 0x00, 0x0F},       {"EXTBG", 2, 0x33, 0x40},        {"interlace", 2, 0x33, 0x01},
      {"pseudo-hires", 2, 0x33, 0x08},  {"direct colour", 2, 0x30, 0x01}, {"BG1 mosaic", 2, 0x06, 0x11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HdScene hd(c.scale);
    matrix(hd.s, 0x200, 0, 0, 0x200);
    hd.s.w(c.reg, c.value);
    hd.s.row(1);
    hd.s.row(2);
    EXPECT_TRUE(hd.replicates(1));
    EXPECT_TRUE(hd.replicates(2));
  }
}

TEST(PpuMode7Hd, ASurfaceOfTheWrongWidthIsCleared) {
  HdScene hd(2);
  hd.s.ppu->hd7_width = 250;
  hd.s.row(1);
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < 250 * 2; ++i) ASSERT_EQ(hd.surface[size_t(k * 512 + i)], 0u) << k << " " << i;
    EXPECT_EQ(hd.surface[size_t(k * 512 + 500)], 0xDEADBEEFu) << "past the sub-row";
  }
  EXPECT_EQ(hd.surface[1024], 0xDEADBEEFu) << "the next line is untouched";
}

TEST(PpuMode7Hd, OutsideThePlaneHdFollowsTheScreenOverMode) {
  for (const uint8_t m7sel : {uint8_t(0x80), uint8_t(0xC0)}) {
    HdScene hd(2);
    matrix(hd.s, 0x100, 0, 0, 0x100);
    hd.s.w16(0x0D, 1000);
    hd.s.w(0x1A, m7sel);
    hd.s.row(1);
    EXPECT_EQ(hd.at(1, 0, 23, 1), shows_tile(127, 0));
    EXPECT_EQ(hd.at(1, 0, 24, 0), shows(m7sel == 0x80 ? 0 : 200)) << "plane column 1024";
  }
}

TEST(PpuMode7HdDeathTest, AStrideBelowTheSubRowIsRefused) {
  HdScene hd(2);
  hd.s.ppu->hd7_stride = 256 * 2 * 4 - 4;
  ppu_render_line(hd.s.ppu.get(), 0);
  EXPECT_DEBUG_DEATH(ppu_render_line(hd.s.ppu.get(), 1), "stride");
  for (size_t i = 0; i < hd.surface.size(); i += 97) ASSERT_EQ(hd.surface[i], 0xDEADBEEFu) << i;
}

}  // namespace

}  // namespace ppu_mode7_test
