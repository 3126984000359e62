// Small hand-built PPU scenes for renderer tests: tiles, maps, palettes and
// sprites set up through the register ports, a 256 x 224 output, and rows
// compared against expected runs of colour.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <cstdio>
#include <vector>

#include "core/ppu/ppu.h"
#include "core/ppu/render.h"
#include "core/ppu/widescreen.h"

namespace ppu_scene {

// BGR555 colours and what they look like at full brightness.
constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00, kWhite = 0x7FFF;
constexpr uint16_t bgr(int r, int g, int b) { return uint16_t(r | g << 5 | b << 10); }
// 0x00RRGGBB of 5-bit channels at brightness 15: c << 3 | c >> 2.
constexpr uint32_t rgb(int r, int g, int b) {
  return uint32_t((r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2));
}
constexpr uint32_t out_of(uint16_t c) { return rgb(c & 31, (c >> 5) & 31, (c >> 10) & 31); }

// Screen columns [from, to) of one colour.
struct Run {
  int from, to;
  uint32_t color;
};

// VRAM layout used by the scenes: BGn's map at 0x1000 + 0x400 n (BGnSC =
// 0x10 + 4 n), BGn's characters at 0x1000 (n + 2) words, sprites at 0x6000.
constexpr uint16_t kMapBase[4] = {0x1000, 0x1400, 0x1800, 0x1C00};
constexpr uint16_t kCharBase[4] = {0x2000, 0x3000, 0x4000, 0x5000};
constexpr uint16_t kObjBase = 0x6000;

// The two renderers: the layered fast path (which hands the lines it cannot
// draw to the per-pixel path) and the per-pixel path alone.
enum class Renderer { Layered, PerPixel };
constexpr Renderer kRenderers[] = {Renderer::Layered, Renderer::PerPixel};
inline const char* renderer_name(Renderer r) { return r == Renderer::Layered ? "layered" : "per-pixel"; }
inline uint32_t render_flags(Renderer r) { return r == Renderer::Layered ? PPU_RENDER_LAYERED : 0; }

struct Scene {
  std::unique_ptr<Ppu> ppu{new Ppu{}};
  std::vector<uint32_t> out = std::vector<uint32_t>(256 * 224);
  int margin = 0;        // widescreen margin per side
  int pitch = 256;       // output pixels per row
  uint32_t flags = PPU_RENDER_LAYERED;

  explicit Scene(Renderer renderer = Renderer::Layered) : flags(render_flags(renderer)) {
    ppu_reset(ppu.get());
    ppu_set_output(ppu.get(), out.data(), 256 * 4, flags);
    w(0x00, 0x0F);  // display on, full brightness
    for (int n = 0; n < 4; ++n) w(uint8_t(0x07 + n), uint8_t(kMapBase[n] >> 8));
    w(0x0B, 0x32);  // BG1 0x2000, BG2 0x3000
    w(0x0C, 0x54);  // BG3 0x4000, BG4 0x5000
    w(0x01, 0x03);  // sprites at 0x6000, 8/16 pixels
    // Park every sprite on lines 176-239, below the lines the scenes draw.
    for (int i = 0; i < 128; ++i) ppu->oam[i * 4 + 1] = 0xB0;
  }

  void w(uint8_t reg, uint8_t v) { ppu_write_register(ppu.get(), reg, v); }
  void w16(uint8_t reg, uint16_t v) {  // scroll and Mode 7 style double writes
    w(reg, uint8_t(v));
    w(reg, uint8_t(v >> 8));
  }
  void color(int index, uint16_t c) {
    w(0x21, uint8_t(index));
    w(0x22, uint8_t(c));
    w(0x22, uint8_t(c >> 8));
  }
  void vram(uint16_t address, uint16_t word) {
    w(0x15, 0x80);
    w(0x16, uint8_t(address));
    w(0x17, uint8_t(address >> 8));
    w(0x18, uint8_t(word));
    w(0x19, uint8_t(word >> 8));
  }
  // A character whose eight rows all hold these pixel colours (left to right).
  void tile(uint16_t base, int number, int bpp, std::initializer_list<int> pixels) {
    std::vector<int> px(pixels);
    px.resize(8, px.empty() ? 0 : px.back());
    for (int row = 0; row < 8; ++row) tile_row(base, number, bpp, row, px);
  }
  void tile_row(uint16_t base, int number, int bpp, int row, const std::vector<int>& px) {
    for (int pair = 0; pair < bpp / 2; ++pair) {
      uint16_t word = 0;
      for (int i = 0; i < 8; ++i) {
        if (px[i] >> (2 * pair) & 1) word |= uint16_t(1 << (7 - i));
        if (px[i] >> (2 * pair + 1) & 1) word |= uint16_t(1 << (15 - i));
      }
      vram(uint16_t(base + number * 4 * bpp + row + 8 * pair), word);
    }
  }
  void solid(uint16_t base, int number, int bpp, int colour) { tile(base, number, bpp, {colour}); }
  // Tilemap entry of BG layer (0-3) at map column/row in its first 32x32 screen.
  void map(int layer, int column, int row, uint16_t entry) {
    vram(uint16_t(kMapBase[layer] + row * 32 + column), entry);
  }
  // Sprite through the OAM port: X 9 bits, large = the size bit.
  void sprite(int index, int x, int y, uint8_t tile, uint8_t attr, bool large = false) {
    w(0x02, uint8_t(index * 2));
    w(0x03, 0x00);
    w(0x04, uint8_t(x));
    w(0x04, uint8_t(y));
    w(0x04, tile);
    w(0x04, attr);
    ppu->oam[PPU_OAM_HIGH_TABLE + index / 4] &= uint8_t(~(3 << (index % 4 * 2)));
    ppu->oam[PPU_OAM_HIGH_TABLE + index / 4] |= uint8_t((((x >> 8) & 1) | (large ? 2 : 0)) << (index % 4 * 2));
  }
  // Sprite character 1 solid in colour 1 and sprites on the main screen: a
  // sprite of palette 0 and tile 1 shows CGRAM 0x81, red.
  void red_sprites() {
    color(0x81, kRed);
    solid(kObjBase, 1, 4, 1);
    w(0x2C, 0x10);
  }
  void use(Renderer renderer, uint32_t extra_flags = 0) {
    flags = render_flags(renderer) | extra_flags;
    ppu_set_output(ppu.get(), out.data(), pitch * 4, flags);
  }
  // Rows of 256 + 2 x m pixels plus `guard` spare columns that the renderer
  // must leave alone (filled with kGuard); clears the clip configuration.
  static constexpr uint32_t kGuard = 0xDEADBEEF;
  void widen(int m, int guard = 0) {
    margin = m;
    pitch = 256 + 2 * m + guard;
    out.assign(size_t(pitch) * 224, kGuard);
    ppu_set_output(ppu.get(), out.data(), pitch * 4, flags);
    ppu_set_widescreen_margin(ppu.get(), m);
  }
  int width() const { return 256 + 2 * margin; }
  // Renders a line and returns its row, columns 0 .. width - 1 (screen X
  // lands in column X + margin).
  std::vector<uint32_t> row(int line) {
    ppu_render_line(ppu.get(), line);
    const auto first = out.begin() + ptrdiff_t(line - 1) * pitch;
    return std::vector<uint32_t>(first, first + width());
  }
  // Lines 0-224 as the frame renderer draws them (line 0 toggles the field).
  const std::vector<uint32_t>& frame() {
    for (int line = 0; line <= 224; ++line) ppu_render_line(ppu.get(), line);
    return out;
  }
};

// Compares a row with runs that cover it; reports the first wrong column of each run.
inline ::testing::AssertionResult row_is(const std::vector<uint32_t>& row, const std::vector<Run>& runs) {
  for (const Run& r : runs) {
    for (int x = r.from; x < r.to; ++x) {
      if (row[x] != r.color) {
        char text[96];
        std::snprintf(text, sizeof text, "column %d is %06X, expected %06X (run %d-%d)", x, row[x], r.color, r.from,
                      r.to);
        return ::testing::AssertionFailure() << text;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace ppu_scene
