// Widescreen margins as scenes through both renderers: how each clip
// configuration fills a background's margins (placement, HUD split, edge
// offsets, hook-free columns), HUD anchoring of BG3 and of sprites, the
// sprite rules of the left margin, the margin hook and the compose's
// widening; every scene also checks that no row runs past its width.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/ppu/ppu.h"
#include "core/ppu/render.h"
#include "core/ppu/widescreen.h"
#include "tests/core/ppu/ppu_scene.h"

namespace ppu_widescreen_test {

namespace {

using namespace ppu_scene;

constexpr int kNone = INT_MIN;  // the backdrop shows
constexpr uint16_t kBackdrop = bgr(3, 5, 7);

struct Rng {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

// Columns past each row's width and every row but the rendered one keep
// the guard value.
::testing::AssertionResult untouched_outside(const Scene& s, int line) {
  for (int row = 0; row < 224; ++row) {
    for (int col = row == line - 1 ? s.width() : 0; col < s.pitch; ++col) {
      if (s.out[size_t(row) * s.pitch + col] != Scene::kGuard)
        return ::testing::AssertionFailure() << "row " << row << " column " << col << " was written";
    }
  }
  return ::testing::AssertionSuccess();
}

// --- Background margins -----------------------------------------------------------------
//
// One background alone on a 64-column map (512 pixels) of random tiles,
// palettes and flips: nearly every pixel of the tilemap row looks
// different, so an output pixel tells which tilemap X it shows.

struct MapScene {
  Scene s;
  int layer;
  uint32_t ref[512];  // line 1 at tilemap X 0-511, drawn on a plain 256-pixel screen

  MapScene(Renderer r, int bg, uint32_t seed) : s(r), layer(bg) {
    Rng rng{seed};
    Ppu* p = s.ppu.get();
    const int bpp = bg == 2 ? 2 : 4;
    const uint16_t map = bg == 2 ? 0x1800 : 0x1000;
    for (uint32_t a = map; a < map + 0x800u; ++a) p->vram[a] = uint16_t(rng.next() & 0xFCFF);  // tiles 0-255
    for (uint32_t a = 0; a < 256u * 4 * bpp; ++a) p->vram[kCharBase[bg] + a] = uint16_t(rng.next());
    for (int i = 1; i < 256; ++i) {
      const uint16_t c = uint16_t(rng.next() & 0x7FFF);
      s.color(i, c == kBackdrop ? uint16_t(c ^ 1) : c);
    }
    s.color(0, kBackdrop);
    s.w(0x05, 0x01);
    s.w(uint8_t(0x07 + bg), uint8_t(map >> 8 | 1));  // 64 columns
    s.w(0x2C, uint8_t(1 << bg));
    for (int half = 0; half < 2; ++half) {
      hofs(half * 256);
      const std::vector<uint32_t> row = s.row(1);
      for (int x = 0; x < 256; ++x) ref[half * 256 + x] = row[x];
    }
    hofs(0);
  }
  void hofs(int v) { s.w16(uint8_t(0x0D + 2 * layer), uint16_t(v)); }
  uint32_t at_map(int mx) const { return mx == kNone ? out_of(kBackdrop) : ref[mx & 511]; }
};

int mirror_of(int x) {
  while (x < 0 || x > 255) x = x < 0 ? -x : 510 - x;
  return x;
}

struct MarginCase {
  const char* name;
  int layer;   // 0 BG1 (4 bpp), 2 BG3 (2 bpp)
  int margin;
  std::function<void(MapScene&)> setup;
  std::function<int(int x)> shows;  // screen X -> tilemap X, or kNone
};

void no_hook(Ppu*, int, int, void*) {}

const MarginCase kMarginCases[] = {
    {"the tilemap goes on into the margins", 0, 64, [](MapScene&) {}, [](int x) { return x; }},
    {"keep-256 mask", 0, 64, [](MapScene& m) { m.s.ppu->ws_clip.keep256_mask = 1; },
     [](int x) { return x >= 0 && x < 256 ? x : kNone; }},
    {"layer-enable mask without the layer", 0, 64, [](MapScene& m) { m.s.ppu->ws_layer_enable = 0x02; },
     [](int x) { return x >= 0 && x < 256 ? x : kNone; }},
    {"range 0 keeps the line at 256", 0, 64,
     [](MapScene& m) {
       m.s.ppu->ws_clip.range_start[0][0] = 1;
       m.s.ppu->ws_clip.range_end[0][0] = 2;
     },
     [](int x) { return x >= 0 && x < 256 ? x : kNone; }},
    {"a range that ends at the line does not cover it", 0, 64,
     [](MapScene& m) {
       m.s.ppu->ws_clip.range_start[0][0] = 0;
       m.s.ppu->ws_clip.range_end[0][0] = 1;
     },
     [](int x) { return x; }},
    // Wrap fill shows column 250 at X -6 and column 5 at X 261.
    {"wrap fill", 0, 64, [](MapScene& m) { m.s.ppu->ws_clip.wrap_fill_mask = 1; }, [](int x) { return x & 255; }},
    // Mirror fill shows column 6 at X -6 and column 249 at X 261.
    {"mirror fill", 0, 64, [](MapScene& m) { m.s.ppu->ws_clip.mirror_fill_mask = 1; }, mirror_of},
    {"range 1 wraps", 0, 64,
     [](MapScene& m) {
       m.s.ppu->ws_clip.range_start[1][0] = 1;
       m.s.ppu->ws_clip.range_end[1][0] = 9;
     },
     [](int x) { return x & 255; }},
    // Wider than the screen: the fill repeats instead of leaving stripes.
    {"wrap fill across 272-pixel margins", 0, 272, [](MapScene& m) { m.s.ppu->ws_clip.wrap_fill_mask = 1; },
     [](int x) { return x & 255; }},
    {"mirror fill across 272-pixel margins", 0, 272, [](MapScene& m) { m.s.ppu->ws_clip.mirror_fill_mask = 1; },
     mirror_of},
    // Scaling with M = 64: X -64 samples column 0, X 319 column 255.
    {"range 2 scales the line", 0, 64,
     [](MapScene& m) {
       m.s.ppu->ws_clip.range_start[2][0] = 1;
       m.s.ppu->ws_clip.range_end[2][0] = 2;
     },
     [](int x) { return (x + 64) * 256 / 384; }},
    // {0, 16, -32, 0} maps the 32 margin columns onto columns 0-15, two by two.
    {"stretch spans", 0, 64,
     [](MapScene& m) {
       PpuWsClip& c = m.s.ppu->ws_clip;
       c.stretch_line_start[3][0] = 1;
       c.stretch_line_end[3][0] = 2;
       c.stretch_count[3][0] = 3;
       c.stretch_spans[3][0][0] = {0, 16, -32, 0};
       c.stretch_spans[3][0][1] = {0, 256, 0, 256};
       c.stretch_spans[3][0][2] = {240, 256, 256, 288};
     },
     [](int x) {
       if (x >= -32 && x < 0) return (x + 32) / 2;
       if (x >= 256 && x < 288) return 240 + (x - 256) / 2;
       return x >= 0 && x < 256 ? x : kNone;
     }},
    {"mirror region", 0, 64,
     [](MapScene& m) {
       PpuWsClip& c = m.s.ppu->ws_clip;
       c.mirror_line_start[1][0] = 1;
       c.mirror_line_end[1][0] = 2;
       c.mirror_source_start[1][0] = 16;
       c.mirror_source_end[1][0] = 200;
     },
     [](int x) { return x < 16 ? 31 - x : x >= 200 ? 399 - x : x; }},
    {"mirror region in tilemap coordinates", 0, 64,
     [](MapScene& m) {
       PpuWsClip& c = m.s.ppu->ws_clip;
       c.mirror_line_start[0][0] = 1;
       c.mirror_line_end[0][0] = 2;
       c.mirror_source_start[0][0] = 56;
       c.mirror_source_end[0][0] = 240;
       m.hofs(40);
     },
     [](int x) { return 40 + (x < 16 ? 31 - x : x >= 200 ? 399 - x : x); }},
    {"HUD split", 0, 64,
     [](MapScene& m) {
       PpuWsClip& c = m.s.ppu->ws_clip;
       m.s.ppu->hud_flags = 0x80;
       c.hud_line_start[1][0] = 1;
       c.hud_line_end[1][0] = 3;
       c.hud_column_start[1][0] = 32;
       c.hud_column_end[1][0] = 224;
     },
     [](int x) {
       if (x < -32) return x + 64;
       if (x < 32) return kNone;
       if (x < 224) return x;
       return x < 288 ? kNone : x - 64;
     }},
    {"a HUD entry with column start 0 never counts", 0, 64,
     [](MapScene& m) {
       PpuWsClip& c = m.s.ppu->ws_clip;
       m.s.ppu->hud_flags = 0x80;
       c.hud_line_start[0][0] = 1;
       c.hud_line_end[0][0] = 3;
       c.hud_column_end[0][0] = 224;
     },
     [](int x) { return x; }},
    {"a stretch region takes precedence over the HUD split", 0, 64,
     [](MapScene& m) {
       PpuWsClip& c = m.s.ppu->ws_clip;
       c.hud_line_start[0][0] = 1;
       c.hud_line_end[0][0] = 3;
       c.hud_column_start[0][0] = 32;
       c.hud_column_end[0][0] = 224;
       c.stretch_line_start[0][0] = 1;
       c.stretch_line_end[0][0] = 2;
       c.stretch_count[0][0] = 1;
       c.stretch_spans[0][0][0] = {0, 256, -64, 320};
     },
     [](int x) { return ((x + 64) * 2 + 1) * 256 / 768; }},
    {"edge offsets", 0, 64,
     [](MapScene& m) {
       m.s.ppu->ws_clip.edge_left[0] = 16;
       m.s.ppu->ws_clip.edge_right[0] = 8;
     },
     [](int x) { return x < 0 ? x - 16 : x >= 256 ? x + 8 : x; }},
    {"the margin hook keeps BG1 on the screen", 0, 64, [](MapScene& m) { m.s.ppu->margin_hook = no_hook; },
     [](int x) { return x >= 0 && x < 256 ? x : kNone; }},
    {"hook-free columns", 0, 64,
     [](MapScene& m) {
       m.s.ppu->margin_hook = no_hook;
       m.s.ppu->ws_clip.hook_free_left[0] = 8;
       m.s.ppu->ws_clip.hook_free_right[0] = 16;
     },
     [](int x) { return x >= 8 && x < 240 ? x : kNone; }},
    {"BG3 stays on the screen without a start line", 2, 64, [](MapScene&) {},
     [](int x) { return x >= 0 && x < 256 ? x : kNone; }},
    {"BG3 extends from its start line", 2, 64, [](MapScene& m) { m.s.ppu->bg3_ws_start_line = 1; },
     [](int x) { return x; }},
    {"BG3 HUD lines anchor their zones at the edges", 2, 64,
     [](MapScene& m) {
       m.s.ppu->hud_flags = 0x80 | 2;  // lines below 2 are HUD lines
       m.s.ppu->hud_left_end_x = 40;
       m.s.ppu->hud_right_start_x = 200;
     },
     [](int x) {
       if (x < -24) return x + 64;
       if (x < 40) return kNone;
       if (x < 200) return x;
       return x < 264 ? kNone : x - 64;
     }},
    {"BG3 edge offsets", 2, 64,
     [](MapScene& m) {
       m.s.ppu->bg3_ws_start_line = 1;
       m.s.ppu->ws_clip.edge_left[2] = 4;
     },
     [](int x) { return x < 0 ? x - 4 : x; }},
    {"BG3 wrap fill", 2, 64, [](MapScene& m) { m.s.ppu->ws_clip.wrap_fill_mask = 4; }, [](int x) { return x & 255; }},
};

TEST(PpuWidescreenMargins, EachConfigurationFillsTheMarginsAsItSays) {
  for (const MarginCase& c : kMarginCases) {
    for (const Renderer renderer : kRenderers) {
      SCOPED_TRACE(std::string(c.name) + ", " + renderer_name(renderer));
      MapScene m(renderer, c.layer, 7);
      m.s.widen(c.margin, 16);
      c.setup(m);
      const std::vector<uint32_t> row = m.s.row(1);
      for (int x = -c.margin; x < 256 + c.margin; ++x) {
        const int shows = c.shows(x);
        ASSERT_EQ(row[x + c.margin], m.at_map(shows))
            << "X " << x << " should show " << (shows == kNone ? std::string("the backdrop") : std::to_string(shows));
      }
      EXPECT_TRUE(untouched_outside(m.s, 1));
    }
  }
}

// A margin that the output pitch cannot hold: each row keeps to the pitch.
TEST(PpuWidescreenMargins, RowsKeepToANarrowPitch) {
  for (const Renderer renderer : kRenderers) {
    SCOPED_TRACE(renderer_name(renderer));
    MapScene m(renderer, 0, 3);
    m.s.widen(64);
    std::vector<uint32_t> frame(300 * 224, Scene::kGuard);
    ppu_set_output(m.s.ppu.get(), frame.data(), 200 * 4, m.s.flags);
    m.s.ppu->hud_flags = 0x80 | 100;
    ppu_render_line(m.s.ppu.get(), 1);
    for (int x = 0; x < 200; ++x) ASSERT_EQ(frame[x], m.at_map(x - 64)) << x;
    for (size_t i = 200; i < frame.size(); ++i) ASSERT_EQ(frame[i], Scene::kGuard) << i;
  }
}

// The host sets the margin on every geometry update, twice a frame: what a
// widescreen game side configured in between stays, so the frame is drawn
// with it (BG1 kept at 256 pixels, BG2 wrapped, a narrower left margin).
TEST(PpuWidescreenMargins, TheMarginIsClampedAndKeepsTheGameSidesConfiguration) {
  Scene s;
  s.ppu->regs.bgmode = 1;
  ppu_set_widescreen_margin(s.ppu.get(), 300);
  EXPECT_EQ(s.ppu->margin, 272);
  EXPECT_EQ(s.ppu->margin_left, 272);
  EXPECT_EQ(s.ppu->margin_right, 272);
  ppu_set_widescreen_margin(s.ppu.get(), 64);
  EXPECT_EQ(s.ppu->margin_left, 64);
  s.ppu->ws_clip.keep256_mask = 1;
  s.ppu->ws_clip.wrap_fill_mask = 2;
  s.ppu->ws_clip.stretch_count[5][3] = 8;
  s.ppu->margin_left = 16;
  for (int update = 0; update < 2; ++update) ppu_set_widescreen_margin(s.ppu.get(), 64);
  EXPECT_EQ(s.ppu->ws_clip.keep256_mask, 1);
  EXPECT_EQ(s.ppu->ws_clip.wrap_fill_mask, 2);
  EXPECT_EQ(s.ppu->ws_clip.stretch_count[5][3], 8);
  EXPECT_EQ(s.ppu->margin_left, 16);
  EXPECT_EQ(s.ppu->margin_right, 64);
  EXPECT_EQ(ppu_ws_layer_margin(s.ppu.get(), 0, 100, 64), 0) << "BG1 stays inside the 256 pixels";
  EXPECT_EQ(ppu_ws_placement(s.ppu.get(), 1, 100).kind, PPU_WS_PLACE_FILL) << "BG2 wraps into the margins";
  // A new margin takes both sides to it; the configuration still stays.
  ppu_set_widescreen_margin(s.ppu.get(), 32);
  EXPECT_EQ(s.ppu->margin_left, 32);
  EXPECT_EQ(s.ppu->margin_right, 32);
  EXPECT_EQ(s.ppu->ws_clip.keep256_mask, 1);
  ppu_ws_reset_clip_config(s.ppu.get());
  EXPECT_EQ(s.ppu->ws_clip.wrap_fill_mask, 0);
  ppu_set_widescreen_margin(s.ppu.get(), -5);
  EXPECT_EQ(s.ppu->margin, 0);
  EXPECT_EQ(s.ppu->margin_left, 0);
}

// --- The margin hook -----------------------------------------------------------------------

// Paints the left margin of the main screen with CGRAM entry 0xA1 (which
// BG1 never uses) as a BG3-like pixel; counts its calls per screen.
int g_hook_calls[2];
void paint_left_margin(Ppu* p, int, int screen, void*) {
  g_hook_calls[screen]++;
  if (screen) return;
  for (int x = -p->margin; x < 0; ++x) p->main_line[PPU_LINE_ORIGIN + x] = 0x32A1;
}

TEST(PpuWidescreenMargins, TheMarginHookDrawsIntoTheMarginsOfEitherRenderer) {
  for (const Renderer renderer : kRenderers) {
    SCOPED_TRACE(renderer_name(renderer));
    MapScene m(renderer, 0, 5);
    m.s.widen(32, 4);
    m.s.color(0xA1, kGreen);
    m.s.ppu->margin_hook = paint_left_margin;
    g_hook_calls[0] = g_hook_calls[1] = 0;
    const std::vector<uint32_t> row = m.s.row(1);
    for (int x = -32; x < 0; ++x) ASSERT_EQ(row[x + 32], out_of(kGreen)) << x;
    for (int x = 0; x < 256; ++x) ASSERT_EQ(row[x + 32], m.at_map(x)) << x;
    for (int x = 256; x < 288; ++x) ASSERT_EQ(row[x + 32], out_of(kBackdrop)) << x;
    EXPECT_EQ(g_hook_calls[0], 1);
    EXPECT_EQ(g_hook_calls[1], 0) << "no sub screen drawn";
    EXPECT_TRUE(untouched_outside(m.s, 1));

    // Without a margin the hook is never called.
    m.s.widen(0);
    m.s.ppu->margin_hook = paint_left_margin;
    m.s.row(1);
    EXPECT_EQ(g_hook_calls[0], 1);
  }
}

// --- Compose widening --------------------------------------------------------------------------
//
// Side margins narrower than M (the game side may narrow them): outside
// them a line is black, except on HUD lines, where the anchored layer shows.

TEST(PpuWidescreenMargins, OutsideNarrowSideMarginsOnlyTheAnchoredLayerShows) {
  for (const Renderer renderer : kRenderers) {
    SCOPED_TRACE(renderer_name(renderer));
    MapScene m(renderer, 0, 11);
    m.s.widen(64, 8);
    PpuWsClip& c = m.s.ppu->ws_clip;
    m.s.ppu->margin_left = m.s.ppu->margin_right = 16;
    std::vector<uint32_t> row = m.s.row(1);
    for (int x = -64; x < 320; ++x) {
      const uint32_t expected = x < -16 || x >= 272 ? 0 : m.at_map(x);
      ASSERT_EQ(row[x + 64], expected) << "plain line, X " << x;
    }
    m.s.ppu->hud_flags = 0x80;
    c.hud_line_start[0][0] = 1;
    c.hud_line_end[0][0] = 2;
    c.hud_column_start[0][0] = 32;
    c.hud_column_end[0][0] = 224;
    row = m.s.row(1);
    for (int x = -64; x < 320; ++x) {
      const int shows = x < -32 ? x + 64 : x < 32 ? kNone : x < 224 ? x : x < 288 ? kNone : x - 64;
      uint32_t expected = m.at_map(shows);
      // Outside the side margins the backdrop is not part of the anchored layer.
      if ((x < -16 || x >= 272) && expected == out_of(kBackdrop)) expected = 0;
      ASSERT_EQ(row[x + 64], expected) << "HUD line, X " << x;
    }
    EXPECT_TRUE(untouched_outside(m.s, 1));
  }
}

// --- Sprites in the margins ----------------------------------------------------------------------

struct SpriteCase {
  const char* name;
  int x;        // 9-bit OAM X
  int index;    // OAM index
  std::function<void(Ppu*)> setup;
  int from, to;  // screen X the sprite's 8 pixels cover; from == to: not drawn
};

const SpriteCase kSpriteCases[] = {
    {"a sprite in the left margin shows", 496, 0, [](Ppu*) {}, -16, -8},
    {"sprite wrap hides a still sprite parked in the margin", 496, 0, [](Ppu* p) { p->sprite_wrap_on = 1; }, 0, 0},
    {"an exempt sprite stays", 496, 9,
     [](Ppu* p) {
       p->sprite_wrap_on = 1;
       p->sprite_wrap_exempt[1] = 0x02;
     },
     -16, -8},
    {"a moving sprite stays", 496, 0,
     [](Ppu* p) {
       p->sprite_wrap_on = 1;
       p->tracker_countdown[0] = 2;
       p->tracker_last_line = 1;  // this frame is examined already
     },
     -16, -8},
    {"a moving sprite needs the tracker on", 496, 0,
     [](Ppu* p) {
       p->sprite_wrap_on = 1;
       p->tracker_countdown[0] = 2;
       p->tracker_last_line = 1;
       p->tracker_on = 0;
     },
     0, 0},
    {"the edge clip cuts a still sprite at X 0", 508, 0,
     [](Ppu* p) {
       p->sprite_wrap_on = 1;
       ppu_ws_obj_edge_clip = 1;
     },
     0, 4},
    {"edge clip switched off", 508, 0,
     [](Ppu* p) {
       p->sprite_wrap_on = 1;
       ppu_ws_obj_edge_clip = 0;
     },
     -4, 4},
    {"right of the screen a sprite shows in the right margin", 260, 0, [](Ppu*) {}, 260, 268},
    {"the right-side list keeps only listed sprites there", 260, 0, [](Ppu* p) { p->right_list_on = 1; }, 0, 0},
    {"a listed sprite stays right", 260, 3,
     [](Ppu* p) {
       p->right_list_on = 1;
       p->right_list[0] = 0x08;
     },
     260, 268},
    {"a HUD sprite in the left zone moves to the left edge", 10, 0,
     [](Ppu* p) {
       p->hud_flags = 0x80;
       p->hud_line = 100;
       p->hud_sprites1_count = 1;
       p->hud_left_end_x = 40;
       p->hud_right_start_x = 200;
       p->sprite_wrap_on = 1;  // moved on purpose: no edge clip
       ppu_ws_obj_edge_clip = 1;
     },
     -54, -46},
    {"a HUD sprite in the right zone moves to the right edge", 220, 5,
     [](Ppu* p) {
       p->hud_flags = 0x80;
       p->hud_line = 100;
       p->hud_sprites2_first = 4;
       p->hud_sprites2_count = 2;
       p->hud_left_end_x = 40;
       p->hud_right_start_x = 200;
     },
     284, 292},
    {"a sprite outside the HUD ranges keeps its X", 10, 2,
     [](Ppu* p) {
       p->hud_flags = 0x80;
       p->hud_line = 100;
       p->hud_sprites1_count = 2;
       p->hud_left_end_x = 40;
     },
     10, 18},
    {"a sprite on the far side of the HUD line keeps its X", 10, 0,
     [](Ppu* p) {
       p->hud_flags = 0x80;
       p->hud_line = 1;  // the sprite's Y (1) is not above it
       p->hud_sprites1_count = 1;
       p->hud_left_end_x = 40;
     },
     10, 18},
};

TEST(PpuWidescreenSprites, TheMarginRulesPlaceSprites) {
  for (const SpriteCase& c : kSpriteCases) {
    for (const Renderer renderer : kRenderers) {
      SCOPED_TRACE(std::string(c.name) + ", " + renderer_name(renderer));
      Scene s(renderer);
      s.widen(64, 8);
      s.color(0, kBackdrop);
      s.red_sprites();
      s.sprite(c.index, c.x, 1, 1, 0x00);
      const int8_t edge_clip = ppu_ws_obj_edge_clip;
      c.setup(s.ppu.get());
      const std::vector<uint32_t> row = s.row(2);
      ppu_ws_obj_edge_clip = edge_clip;
      for (int x = -64; x < 320; ++x) {
        const uint32_t expected = x >= c.from && x < c.to ? out_of(kRed) : out_of(kBackdrop);
        ASSERT_EQ(row[x + 64], expected) << "X " << x;
      }
      EXPECT_TRUE(untouched_outside(s, 2));
    }
  }
}

// A HUD sprite anchored at the left edge of the full margin shows there on
// a line whose side margins are narrower, while other pixels there are black.
TEST(PpuWidescreenSprites, AnchoredSpritesShowOutsideNarrowSideMargins) {
  for (const Renderer renderer : kRenderers) {
    SCOPED_TRACE(renderer_name(renderer));
    Scene s(renderer);
    s.widen(64);
    s.color(0, kBackdrop);
    s.red_sprites();
    s.sprite(0, 10, 1, 1, 0x00);
    Ppu* p = s.ppu.get();
    p->margin_left = p->margin_right = 16;
    p->hud_flags = 0x80;
    p->hud_line = 100;
    p->hud_sprites1_count = 1;
    p->hud_left_end_x = 40;
    const std::vector<uint32_t> row = s.row(2);
    for (int x = -64; x < 320; ++x) {
      const uint32_t expected = x >= -54 && x < -46 ? out_of(kRed) : x < -16 || x >= 272 ? 0 : out_of(kBackdrop);
      ASSERT_EQ(row[x + 64], expected) << "X " << x;
    }
  }
}

// --- Windows ----------------------------------------------------------------------------------

TEST(PpuWidescreenWindows, WidenedWindowsGrowByTheMargin) {
  Scene s;
  s.widen(32);
  Ppu* p = s.ppu.get();
  s.w(0x23, 0x02);  // BG1: W1 on
  s.w(0x26, 10);
  s.w(0x27, 20);
  PpuSpanList spans;
  ppu_window_spans(&spans, p, 0, 1, 32, 32);
  ASSERT_EQ(spans.count, 3);
  EXPECT_EQ(spans.edges[1], 10);
  EXPECT_EQ(spans.edges[2], 21);
  p->ws_clip.widen_layers = 0x01;
  p->ws_clip.widen_select = 0x01;
  ppu_window_spans(&spans, p, 0, 1, 32, 32);
  ASSERT_EQ(spans.count, 3);
  EXPECT_EQ(spans.edges[1], -22);
  EXPECT_EQ(spans.edges[2], 53);
  EXPECT_EQ(spans.inside, 0x02);
  s.w(0x26, 200);
  s.w(0x27, 255);
  ppu_window_spans(&spans, p, 0, 1, 32, 32);
  EXPECT_EQ(spans.edges[1], 168);
  EXPECT_EQ(spans.edges[2], 256 + 32) << "clamped to the margin";
  p->ws_clip.widen_layers = 0x02;  // another layer's bit
  ppu_window_spans(&spans, p, 0, 1, 32, 32);
  EXPECT_EQ(spans.edges[1], 200);
}

}  // namespace

}  // namespace ppu_widescreen_test
