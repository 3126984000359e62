// The per-pixel renderer: whole frames against the layered path over random
// scenes in every BG mode (hires, pseudo-hires, interlace, EXTBG and direct
// colour included; the two must agree wherever the layered path draws),
// the modes beyond 0-3 and 7 against hand-computed pixels through both
// renderer settings, and the direct-colour formula.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/ppu/ppu.h"
#include "core/ppu/pixel.h"
#include "core/ppu/render.h"
#include "core/ppu/tile_source.h"
#include "core/ppu/widescreen.h"
#include "tests/core/ppu/ppu_scene.h"

namespace ppu_pixel_test {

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
  bool widescreen = false;  // random clip configuration, HUD, sprite rules, hook, tile source, capture
  uint8_t setini = 0x07;    // SETINI bits the scene may set (interlace, sprite interlace, overscan)
  bool direct = false;      // direct colour may be on
  int frames = 1;           // frames compared (2: both interlace fields)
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
  s.w(0x30, uint8_t(r.byte() & (c.direct ? 0xF3 : 0xF2)));
  s.w(0x31, r.byte());
  s.w(0x32, r.byte());
  s.w(0x32, r.byte());
  s.w(0x33, uint8_t(r.byte() & c.setini));
  // Sprites on every line: Y spread over the screen.
  for (int i = 0; i < 128; ++i) p->oam[i * 4 + 1] = uint8_t(r.next() % 240);
}

// --- The widescreen configuration, random ---------------------------------------------------

// Draws a pattern of tags into both margins of either screen, merging by
// the larger value as the layers do.
void pattern_hook(Ppu* p, int line, int screen, void*) {
  uint16_t* buf = screen ? p->sub_line : p->main_line;
  const int m = p->margin;
  for (int x = -m; x < 256 + m; ++x) {
    if (x >= 0 && x < 256) continue;
    if ((x + line) % 3 == 0) continue;
    const uint16_t tag = uint16_t(((x * 5 + line) & 3) << 14 | 0x0200 | ((x + line * 3) & 0xFF));
    uint16_t& v = buf[PPU_LINE_ORIGIN + x];
    if (v < tag) v = tag;
  }
}

// Buffers the game side would give the tile sources: learned maps with a
// sprinkling of cells present, and overlay pixels.
struct WideBuffers {
  std::vector<uint16_t> learned[2];
  std::vector<uint8_t> present[2];
  std::vector<uint16_t> overlay_pixels = std::vector<uint16_t>(64 * 64);
  PpuOverlaySprite overlays[3];
};

WideBuffers& wide_buffers() {
  static WideBuffers b;
  for (auto& l : b.learned) l.resize(PPU_WS_MAP_CELLS);
  for (auto& pr : b.present) pr.resize(PPU_WS_MAP_CELLS / 8);
  return b;
}

// Any clip configuration, HUD and sprite setting the game side may write
// (side margins narrowed now and then), the margin hook, the two tile
// sources, overlay sprites, capture rectangles and the index capture.
void random_widescreen(Scene& s, Rng& r, int margin, std::vector<uint32_t>* surfaces) {
  Ppu* p = s.ppu.get();
  const auto chance = [&r](int n) { return r.next() % n == 0; };
  const auto line = [&r] { return uint8_t(r.next() % 230); };
  if (chance(3)) {
    p->margin_left = uint16_t(r.next() % (margin + 1));
    p->margin_right = uint16_t(r.next() % (margin + 1));
  }
  p->hud_flags = uint8_t(r.next());
  p->hud_left_end_x = uint8_t(r.next());
  p->hud_right_start_x = uint8_t(r.next());
  p->hud_sprites1_first = uint8_t(r.next() % 128);
  p->hud_sprites1_count = uint8_t(r.next() % 24);
  p->hud_sprites2_first = uint8_t(r.next() % 128);
  p->hud_sprites2_count = uint8_t(chance(2) ? 0 : r.next() % 24);
  p->hud_line = line();
  p->ws_layer_enable = uint8_t(chance(2) ? 0 : r.next() & 15);
  p->bg3_ws_start_line = line();
  PpuWsClip& c = p->ws_clip;
  c.keep256_mask = uint8_t(r.next() & r.next() & 15);
  c.mirror_fill_mask = uint8_t(r.next() & r.next() & 15);
  c.wrap_fill_mask = uint8_t(r.next() & r.next() & 15);
  for (int layer = 0; layer < 4; ++layer) {
    for (int k = 0; k < 3; ++k) {
      if (chance(2)) continue;
      c.range_start[k][layer] = line();
      c.range_end[k][layer] = uint8_t(c.range_start[k][layer] + r.next() % 60);
    }
    for (int e = 0; e < 2; ++e) {
      c.hud_line_start[e][layer] = line();
      c.hud_line_end[e][layer] = uint8_t(c.hud_line_start[e][layer] + r.next() % 100);
      c.hud_column_start[e][layer] = uint8_t(r.next() % 128);
      c.hud_column_end[e][layer] = uint8_t(r.next());
      c.mirror_line_start[e][layer] = line();
      c.mirror_line_end[e][layer] = uint8_t(c.mirror_line_start[e][layer] + r.next() % 80);
      c.mirror_source_start[e][layer] = uint16_t(r.next() % 600);
      c.mirror_source_end[e][layer] = uint16_t(r.next() % 600);
    }
    if (chance(2)) {
      c.edge_left[layer] = uint8_t(r.next() % 40);
      c.edge_right[layer] = uint8_t(r.next() % 40);
    }
    for (int k = 0; k < 6; ++k) {
      if (!chance(3)) continue;
      c.stretch_line_start[k][layer] = line();
      c.stretch_line_end[k][layer] = uint8_t(c.stretch_line_start[k][layer] + r.next() % 50);
      c.stretch_count[k][layer] = uint8_t(r.next() % 12);  // past 8 too: the region holds eight
      for (PpuWsStretchSpan& span : c.stretch_spans[k][layer]) {
        span = {int16_t(int(r.next() % 400) - 80), int16_t(int(r.next() % 400) - 80),
                int16_t(int(r.next() % 900) - 320), int16_t(int(r.next() % 900) - 320)};
      }
    }
    c.hook_free_left[layer] = uint8_t(chance(2) ? 0 : r.next() % 64);
    c.hook_free_right[layer] = uint8_t(chance(2) ? 0 : r.next() % 64);
  }
  c.widen_layers = uint8_t(r.next() & 63);
  c.widen_select = uint8_t(r.next() & 3);
  p->sprite_wrap_on = uint8_t(chance(2));
  p->right_list_on = uint8_t(chance(2));
  for (int i = 0; i < 16; ++i) {
    p->sprite_wrap_exempt[i] = uint8_t(r.next());
    p->right_list[i] = uint8_t(r.next());
  }
  for (int i = 0; i < 128; ++i) p->tracker_countdown[i] = uint8_t(chance(3) ? r.next() % 5 : 0);
  p->tracker_last_line = 0;  // keep the countdowns: this frame counts as examined
  if (chance(2)) p->margin_hook = pattern_hook;

  WideBuffers& b = wide_buffers();
  for (int layer = 0; layer < 2; ++layer) {
    WideTileSource& t = ppu_ws_tile_sources[layer];
    t = WideTileSource{};
    if (chance(3)) continue;
    t.enabled = 1;
    t.wide_tilemap = uint8_t(p->regs.bgsc[layer] & 1);
    t.repeat_detect = uint8_t(chance(2));
    t.tile_shift = uint8_t((p->regs.bgmode >> (4 + layer)) & 1 ? 4 : 0);
    t.offset_x = r.next() % 2048;
    t.scroll_y = r.next() % 1024;
    t.anchor_y = r.next() % 1024;
    t.follow_scroll = uint8_t(chance(2));
    t.tilemap_base = uint16_t((p->regs.bgsc[layer] & 0xFC) << 8);
    t.tilemap_source = p->vram;
    t.fill_tile = chance(2) ? int32_t(r.next() & 0xFFFF) + 1 : 0;
    if (chance(2)) {
      for (int i = 0; i < 4096; ++i) {
        const uint32_t cell = r.next() % PPU_WS_MAP_CELLS;
        b.learned[layer][cell] = uint16_t(r.next());
        b.present[layer][cell >> 3] |= uint8_t(1u << (cell & 7));
      }
      t.learned = b.learned[layer].data();
      t.present = b.present[layer].data();
    }
  }

  if (chance(2)) {
    for (uint16_t& px : b.overlay_pixels) px = uint16_t(r.next() & (chance(3) ? 0x7FFF : 0xFFFF));
    for (PpuOverlaySprite& o : b.overlays) {
      o = PpuOverlaySprite{int32_t(int(r.next() % 700) - 330), int32_t(r.next() % 240), uint16_t(r.next() % 64),
                           uint16_t(r.next() % 64), 64, uint8_t(r.next() % 5), uint8_t(r.next() & 1),
                           int8_t(int(r.next() % 140) - 8), r.next() % 4, b.overlay_pixels.data()};
    }
    p->overlay_sprites = b.overlays;
    p->overlay_count = 3;
  }

  for (int l = 0; l < PPU_CAPTURE_LAYERS; ++l) {
    if (chance(2)) continue;
    const int columns = 256 + 2 * int(r.next() % 300);
    surfaces[l].assign(size_t(columns) * 224, 0x5A5A5A5A);
    p->capture_surface[l] = surfaces[l].data();
    p->capture_width[l] = uint32_t(columns * 4);
    const int16_t x0 = int16_t(int(r.next() % 600) - 300), y0 = int16_t(r.next() % 230);
    p->capture_rects[l] = PpuCaptureRect{x0, int16_t(x0 + int(r.next() % 400)), y0, int16_t(y0 + r.next() % 100),
                                         uint8_t(r.next() & 1), uint8_t(r.next() % 128), uint8_t(r.next() % 40)};
  }
  p->capture_selector = uint8_t(r.next() % 4);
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
    {"mode 0 widescreen", 0, false, false, 64, true},
    {"mode 1 widescreen", 1, false, false, 64, true},
    {"mode 1 widescreen with windows and mosaic", 1, true, true, 48, true},
    {"mode 2 widescreen with windows", 2, false, true, 64, true},
    {"mode 3 widescreen with mosaic", 3, true, false, 40, true},
    {"mode 7 widescreen with windows", 7, false, true, 64, true},
    {"mode 1 widescreen, 272-pixel margins", 1, true, true, 272, true},
    {"mode 0 widescreen, 272-pixel margins", 0, false, true, 272, true},
    // Hires, pseudo-hires, interlace, EXTBG and direct colour.
    {"mode 4 with windows", 4, false, true, 0, false, 0x07, true},
    {"mode 5 with windows", 5, false, true, 0, false, 0x07, false, 2},
    {"mode 5 with mosaic", 5, true, false, 0, false, 0x07, false, 2},
    {"mode 6 with windows", 6, false, true, 0, false, 0x07, false, 2},
    {"mode 1 pseudo-hires with windows and mosaic", 1, true, true, 0, false, 0x0F},
    {"mode 3 pseudo-hires with direct colour", 3, false, true, 0, false, 0x0F, true},
    {"mode 7 EXTBG with windows and mosaic", 7, true, true, 0, false, 0x4F, true},
    {"mode 5 with 24-pixel margins", 5, true, true, 24, false, 0x07, false, 2},
    {"mode 4 widescreen with windows", 4, false, true, 64, true, 0x0F, true},
    {"mode 5 widescreen with windows", 5, false, true, 64, true, 0x07, false, 2},
    {"mode 6 widescreen", 6, false, false, 48, true, 0x07, false, 2},
    {"mode 2 pseudo-hires widescreen", 2, false, true, 64, true, 0x0F},
    {"mode 7 EXTBG widescreen with direct colour", 7, false, true, 64, true, 0x4F, true},
};

// The first difference of two images of `width` pixels per row, if any.
std::string first_difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, size_t width) {
  if (a.size() != b.size()) return "sizes differ";
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    char text[128];
    std::snprintf(text, sizeof text, "row %zu column %zu: layered %08X, per-pixel %08X", i / width, i % width, a[i],
                  b[i]);
    return text;
  }
  return "";
}

TEST(PpuPixelDifferential, BothRenderersDrawTheSameFrames) {
  for (const DiffCase& c : kDiffCases) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(testing::Message() << c.name << ", seed " << seed);
      struct Outputs {
        std::vector<uint32_t> frame;
        std::vector<uint32_t> surfaces[PPU_CAPTURE_LAYERS];
        std::vector<uint8_t> planes;
        WideTileCounters counters[2];
      } outputs[2];
      for (const Renderer renderer : kRenderers) {
        Outputs& o = outputs[renderer == Renderer::PerPixel];
        Scene s(renderer);
        s.widen(c.margin);
        Rng r{seed * 7919u + c.mode};
        random_scene(s, r, c);
        if (c.widescreen) random_widescreen(s, r, c.margin, o.surfaces);
        std::memset(ppu_ws_tile_counters, 0, sizeof ppu_ws_tile_counters);
        o.frame.clear();
        for (int f = 0; f < c.frames; ++f) {
          const std::vector<uint32_t>& frame = s.frame();
          o.frame.insert(o.frame.end(), frame.begin(), frame.end());
        }
        const uint8_t* planes = &s.ppu->capture_index_plane[0][0];
        o.planes.assign(planes, planes + 2 * 224 * 256);
        std::memcpy(o.counters, ppu_ws_tile_counters, sizeof o.counters);
        ppu_ws_tile_sources[0] = ppu_ws_tile_sources[1] = WideTileSource{};
      }
      EXPECT_EQ(first_difference(outputs[0].frame, outputs[1].frame, size_t(256 + 2 * c.margin)), "") << "picture";
      for (int l = 0; l < PPU_CAPTURE_LAYERS; ++l) {
        const size_t columns = outputs[0].surfaces[l].size() / 224;
        EXPECT_EQ(first_difference(outputs[0].surfaces[l], outputs[1].surfaces[l], columns ? columns : 1), "")
            << "capture surface " << l;
      }
      EXPECT_TRUE(outputs[0].planes == outputs[1].planes) << "capture planes";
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

// --- Hires, offset-per-tile and direct colour scenes -------------------------------------------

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

// Mode 1 in pseudo-hires: BG1 (colour 1) over X 0-7 on the main screen,
// BG2 (colour 2) over X 0-15 on the sub screen.
void pseudo_hires_pair(Scene& s) {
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
}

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
    {"pseudo-hires: the sub screen's even halves average with the main screen", pseudo_hires_pair,
     1,
     {{0, 8, mix(o(1), o(2))}, {8, 16, mix(0, o(2))}, {16, 256, 0}}},
    {"pseudo-hires: the clip to black takes both halves",
     [](Scene& s) {
       pseudo_hires_pair(s);
       s.w(0x26, 4);     // window 1: X 4-11
       s.w(0x27, 11);
       s.w(0x25, 0x20);  // the colour window is window 1
       s.w(0x30, 0x80);  // clip to black inside it, no math
     },
     1,
     // A column's sub half follows the window decision of the column left
     // of it: X 4 keeps its sub half, X 12 loses it.
     {{0, 4, mix(o(1), o(2))}, {4, 5, mix(o(2), 0)}, {5, 13, 0}, {13, 16, mix(0, o(2))}}},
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

}  // namespace ppu_pixel_test
