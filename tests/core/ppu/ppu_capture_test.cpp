// Overlay sprites and layer capture through both renderers: where an
// overlay sits among the console's sprites, which entries are skipped,
// overlays in the margins and in colour math; captured layers and sprites
// on their surfaces (wide ones included) and hidden from the picture, and
// the index planes of modes 1 and 2.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/ppu/ppu.h"
#include "core/ppu/render.h"
#include "tests/core/ppu/ppu_scene.h"

namespace ppu_capture_test {

namespace {

using namespace ppu_scene;

constexpr uint16_t kBackdrop = bgr(2, 4, 6);
constexpr uint16_t kOverlayA = bgr(1, 20, 30), kOverlayB = bgr(30, 30, 1);

// Sprite 0 at X 0-7 (red, CGRAM 0x81) and sprite 1 at X 8-15 (green,
// 0x91) on sprite line 1, a 32-pixel margin, and the overlay pixels.
struct OverlayScene {
  Scene s;
  std::vector<uint16_t> a = std::vector<uint16_t>(16, uint16_t(0x8000 | kOverlayA));
  std::vector<uint16_t> b = std::vector<uint16_t>(16, uint16_t(0x8000 | kOverlayB));
  std::vector<PpuOverlaySprite> list;

  explicit OverlayScene(Renderer r) : s(r) {
    s.widen(32);
    s.color(0, kBackdrop);
    s.red_sprites();
    s.color(0x91, kGreen);
    s.sprite(0, 0, 1, 1, 0x00);
    s.sprite(1, 8, 1, 1, 0x02);
  }
  PpuOverlaySprite overlay(int x, int width, int8_t oam, uint32_t id, const std::vector<uint16_t>& px) const {
    return PpuOverlaySprite{x, 1, uint16_t(width), 1, 16, 0, 0, oam, id, px.data()};
  }
  std::vector<uint32_t> draw() {
    s.ppu->overlay_sprites = list.data();
    s.ppu->overlay_count = uint32_t(list.size());
    return s.row(2);
  }
};

// Screen X runs as row columns of a row with a margin.
std::vector<ppu_scene::Run> shifted(const std::vector<ppu_scene::Run>& runs, int margin) {
  std::vector<ppu_scene::Run> out;
  for (const ppu_scene::Run& r : runs) out.push_back({r.from + margin, r.to + margin, r.color});
  return out;
}

struct OverlayCase {
  const char* name;
  std::function<void(OverlayScene&)> setup;
  std::vector<Run> expected;  // screen X runs
};

const OverlayCase kOverlayCases[] = {
    {"under its own sprite, over later ones",
     [](OverlayScene& o) { o.list = {o.overlay(0, 16, 0, 5, o.a)}; },
     {{0, 8, out_of(kRed)}, {8, 16, out_of(kOverlayA)}, {16, 24, out_of(kBackdrop)}}},
    {"with a later sprite's index it sits under that one too",
     [](OverlayScene& o) { o.list = {o.overlay(0, 16, 1, 5, o.a)}; },
     {{0, 8, out_of(kRed)}, {8, 16, out_of(kGreen)}}},
    {"of two overlays of one index the smaller id is in front",
     [](OverlayScene& o) { o.list = {o.overlay(16, 8, 2, 9, o.a), o.overlay(20, 8, 2, 3, o.b)}; },
     {{16, 20, out_of(kOverlayA)}, {20, 28, out_of(kOverlayB)}, {28, 32, out_of(kBackdrop)}}},
    {"in the left margin", [](OverlayScene& o) { o.list = {o.overlay(-24, 8, 0, 1, o.a)}; },
     {{-32, -24, out_of(kBackdrop)}, {-24, -16, out_of(kOverlayA)}, {-16, 0, out_of(kBackdrop)}}},
    {"reaching past the right margin", [](OverlayScene& o) { o.list = {o.overlay(280, 16, 0, 1, o.a)}; },
     {{256, 280, out_of(kBackdrop)}, {280, 288, out_of(kOverlayA)}}},
    {"transparent pixels leave what is under them",
     [](OverlayScene& o) {
       for (auto& px : o.a) px &= 0x7FFF;
       o.list = {o.overlay(0, 16, 0, 1, o.a)};
     },
     {{0, 8, out_of(kRed)}, {8, 16, out_of(kGreen)}}},
    {"entries without pixels, id, valid priority or OAM index, or with a short stride, are skipped",
     [](OverlayScene& o) {
       PpuOverlaySprite none = o.overlay(16, 8, 0, 1, o.a);
       none.pixels = nullptr;
       PpuOverlaySprite high = o.overlay(16, 8, 0, 1, o.a);
       high.priority = 4;
       PpuOverlaySprite narrow = o.overlay(16, 8, 0, 1, o.a);
       narrow.stride = 7;
       o.list = {o.overlay(16, 8, 0, 0, o.a), o.overlay(16, 8, -1, 1, o.a), none, high, narrow};
     },
     {{16, 24, out_of(kBackdrop)}}},
    {"priority against a high-priority BG1 tile",
     [](OverlayScene& o) {
       o.s.w(0x05, 0x01);
       o.s.solid(kCharBase[0], 1, 4, 3);
       o.s.color(3, kWhite);
       for (int column = 0; column < 32; ++column) o.s.map(0, column, 0, 0x2001);
       o.s.w(0x2C, 0x11);
       PpuOverlaySprite two = o.overlay(16, 8, 0, 1, o.a), three = o.overlay(24, 8, 0, 1, o.b);
       two.priority = 2;
       three.priority = 3;
       o.list = {two, three};
     },
     {{16, 24, out_of(kWhite)}, {24, 32, out_of(kOverlayB)}}},
    {"the math flag puts an overlay into colour math",
     [](OverlayScene& o) {
       o.s.w(0x31, 0x10);  // add the fixed colour to sprites with palettes 4-7
       o.s.w(0x32, 0x80 | 1);
       PpuOverlaySprite math = o.overlay(16, 8, 0, 1, o.a);
       math.math = 1;
       o.list = {math, o.overlay(24, 8, 0, 1, o.a)};
     },
     {{16, 24, out_of(uint16_t(kOverlayA + (1 << 10)))}, {24, 32, out_of(kOverlayA)}}},
};

TEST(PpuOverlaySprites, OverlaysJoinTheConsolesSprites) {
  for (const OverlayCase& c : kOverlayCases) {
    for (const Renderer renderer : kRenderers) {
      SCOPED_TRACE(std::string(c.name) + ", " + renderer_name(renderer));
      OverlayScene o(renderer);
      c.setup(o);
      const std::vector<uint32_t> row = o.draw();
      EXPECT_TRUE(row_is(row, shifted(c.expected, 32)));
    }
  }
}

// --- Layer capture --------------------------------------------------------------------------

// Mode 1: BG1 white (CGRAM 1) on every column, sprite 0 red at X 0-7 and
// sprite 1 green at X 8-15, on line 1; a 32-pixel margin.
struct CaptureScene {
  Scene s;
  std::vector<uint32_t> surface[PPU_CAPTURE_LAYERS];

  explicit CaptureScene(Renderer r) : s(r) {
    s.widen(32);
    s.color(0, kBackdrop);
    s.color(1, kWhite);
    s.color(0x81, kRed);
    s.color(0x91, kGreen);
    s.w(0x05, 0x01);
    s.solid(kCharBase[0], 1, 4, 1);
    for (int column = 0; column < 32; ++column) s.map(0, column, 0, 1);
    s.solid(kObjBase, 1, 4, 1);
    s.sprite(0, 0, 0, 1, 0x30);
    s.sprite(1, 8, 0, 1, 0x32);
    s.w(0x2C, 0x11);
  }
  void capture(int layer, int columns, PpuCaptureRect rect) {
    surface[layer].assign(size_t(columns) * 224, 0x12345678);
    s.ppu->capture_surface[layer] = surface[layer].data();
    s.ppu->capture_width[layer] = uint32_t(columns * 4);
    s.ppu->capture_rects[layer] = rect;
  }
};

constexpr uint32_t argb(uint16_t c) { return 0xFF000000u | out_of(c); }

struct CaptureCase {
  const char* name;
  int layer;
  int columns;  // surface width in pixels
  PpuCaptureRect rect;
  std::function<void(CaptureScene&)> setup;
  std::vector<Run> picture;  // screen X runs of line 1
  std::vector<Run> surface;  // surface column runs of row 0
};

const CaptureCase kCaptureCases[] = {
    {"BG1 captured and hidden", 0, 256, {8, 24, 0, 1, 1, 0, 0}, [](CaptureScene&) {},
     {{0, 8, out_of(kRed)}, {8, 16, out_of(kGreen)}, {16, 24, out_of(kBackdrop)}, {24, 256, out_of(kWhite)}},
     {{0, 8, 0}, {8, 24, argb(kWhite)}, {24, 256, 0}}},
    {"BG1 captured and shown", 0, 256, {16, 24, 0, 1, 0, 0, 0}, [](CaptureScene&) {},
     {{16, 256, out_of(kWhite)}},
     {{0, 16, 0}, {16, 24, argb(kWhite)}, {24, 256, 0}}},
    // A surface wider than the screen centres it: 320 columns show X -32..287.
    {"BG1 in the margins on a wide surface", 0, 320, {-40, 300, 0, 1, 0, 0, 0}, [](CaptureScene&) {},
     {{-32, 0, out_of(kWhite)}, {256, 288, out_of(kWhite)}},
     {{0, 320, argb(kWhite)}}},
    {"a captured layer that is off leaves its rectangle clear", 0, 256, {0, 256, 0, 1, 0, 0, 0},
     [](CaptureScene& c) { c.s.w(0x2C, 0x10); },
     {{16, 256, out_of(kBackdrop)}},
     {{0, 256, 0}}},
    {"a rectangle on other lines captures nothing", 0, 256, {0, 256, 5, 9, 1, 0, 0}, [](CaptureScene&) {},
     {{16, 256, out_of(kWhite)}},
     {{0, 256, 0}}},
    {"sprite 1 captured and hidden", 4, 256, {0, 256, 0, 1, 1, 1, 1}, [](CaptureScene&) {},
     {{0, 8, out_of(kRed)}, {8, 256, out_of(kWhite)}},
     {{0, 8, 0}, {8, 16, argb(kGreen)}, {16, 256, 0}}},
    {"sprites captured only inside the rectangle's columns", 4, 256, {4, 12, 0, 1, 0, 0, 2}, [](CaptureScene&) {},
     {{0, 8, out_of(kRed)}, {8, 16, out_of(kGreen)}},
     {{0, 4, 0}, {4, 8, argb(kRed)}, {8, 12, argb(kGreen)}, {12, 256, 0}}},
    {"hidden from the sub screen too", 1, 256, {0, 64, 0, 1, 1, 0, 0},
     [](CaptureScene& c) {
       c.s.solid(kCharBase[1], 1, 4, 2);
       c.s.color(2, bgr(0, 0, 10));
       for (int column = 0; column < 32; ++column) c.s.map(1, column, 0, 1);
       c.s.w(0x2D, 0x02);  // BG2 on the sub screen
       c.s.w(0x30, 0x02);  // add the sub screen
       c.s.w(0x31, 0x01);  // to BG1
       c.s.color(1, bgr(10, 0, 0));
     },
     {{16, 64, out_of(bgr(10, 0, 0))}, {64, 256, out_of(bgr(10, 0, 10))}},
     {{0, 256, 0}}},  // BG2 is not on the main screen
};

TEST(PpuLayerCapture, CapturedLayersReachTheirSurfaces) {
  for (const CaptureCase& c : kCaptureCases) {
    for (const Renderer renderer : kRenderers) {
      SCOPED_TRACE(std::string(c.name) + ", " + renderer_name(renderer));
      CaptureScene cs(renderer);
      c.setup(cs);
      cs.capture(c.layer, c.columns, c.rect);
      EXPECT_TRUE(row_is(cs.s.row(1), shifted(c.picture, 32))) << "picture";
      EXPECT_TRUE(row_is(cs.surface[c.layer], c.surface)) << "surface";
      EXPECT_EQ(cs.surface[c.layer][size_t(c.columns)], 0x12345678u) << "row 1 untouched";
    }
  }
}

// Index planes: in mode 1 the selected layer's colour indices and BG1's
// palette bits per screen column; in mode 2 the same after offset-per-tile.
TEST(PpuLayerCapture, IndexPlanesHoldColoursAndPalettes) {
  for (const int mode : {1, 2}) {
    for (const Renderer renderer : kRenderers) {
      SCOPED_TRACE(std::string("mode ") + std::to_string(mode) + ", " + renderer_name(renderer));
      Scene s(renderer);
      s.w(0x05, uint8_t(mode));
      s.tile(kCharBase[0], 1, 4, {0, 1, 2, 3, 4, 5, 6, 7});
      s.tile(kCharBase[1], 1, 4, {9});
      for (int column = 0; column < 32; ++column) {
        s.map(0, column, 0, uint16_t(1 | (column & 7) << 10));
        s.map(1, column, 0, uint16_t(1 | 2 << 10));
      }
      if (mode == 2) s.map(2, 0, 0, 0x2000 | 8 * 5);  // column 1 of BG1 shows map column 6
      s.w(0x2C, 0x03);
      for (const int selector : {1, 2}) {
        s.ppu->capture_selector = uint8_t(selector);
        s.row(1);
        const uint8_t* index = s.ppu->capture_index_plane[0];
        const uint8_t* palette = s.ppu->capture_palette_plane[0];
        for (int x = 0; x < 256; ++x) {
          const int column = mode == 2 && x >= 8 && x < 16 ? 6 : x >> 3;  // the BG1 map column shown
          ASSERT_EQ(palette[x], (column & 7) << 4) << "palette plane, X " << x;
          const int expected = selector == 1 ? ((x & 7) ? (column & 7) << 4 | (x & 7) : 0) : 2 << 4 | 9;
          ASSERT_EQ(index[x], expected) << "index plane, X " << x;
        }
      }
    }
  }
}

}  // namespace

}  // namespace ppu_capture_test
