/*
 * Software drawing on 32-bit pixel arrays, with no state kept between calls. Shapes and text all
 * go through fill_clipped, which cuts each rectangle to the target, and glyphs are painted font
 * pixel by font pixel as scale-sized blocks. The blits point-sample the source and address rows by
 * a byte pitch; draw_blit_fit first computes an aspect-preserving rectangle with draw_fit_rect,
 * then hands it to draw_blit_rect. Positions and sizes are widened to 64 bits before any addition,
 * so clipping holds for any int input.
 */
#include "host/video/draw.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr uint32_t kBadgeInner = 0xFF171B25;  // dark disc inside a button badge

// A null or empty target turns every shape and text call into a no-op.
bool target_ok(const uint32_t* pixels, int width, int height) { return pixels && width > 0 && height > 0; }

// Fills the part of [x, x + w) x [y, y + h) inside the target. Coordinates are
// 64-bit so scaled glyph positions and huge sizes cannot overflow.
void fill_clipped(uint32_t* pixels, int width, int height, int64_t x, int64_t y, int64_t w, int64_t h,
                  uint32_t colour) {
  // Example: x = -5, w = 10 on a 100-wide target gives x0 = 0 and x1 = 5, so columns 0-4 are
  // painted.
  const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + w, width);
  const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + h, height);
  if (x0 >= x1 || y0 >= y1) return;
  // row * width is computed in 64 bits, so large targets cannot overflow the offset.
  for (int64_t row = y0; row < y1; row++) std::fill(pixels + row * width + x0, pixels + row * width + x1, colour);
}

// Both blits address rows `pitch` bytes apart.
uint32_t* pitch_row(uint32_t* base, int pitch, int64_t row) {
  // The pitch is added to a byte pointer and only then cast back, because it counts bytes, not
  // pixels.
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(base) + row * pitch);
}
const uint32_t* pitch_row(const uint32_t* base, int pitch, int64_t row) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(base) + row * pitch);
}

// Each pixel takes 4 bytes, so a row must span at least 4 x width bytes.
bool pitch_ok(int pitch, int width) { return int64_t(pitch) >= int64_t(width) * 4; }

// Source alpha over the destination: the colour channels mix in the ratio
// a : 255 - a and the result is opaque.
uint32_t compose_alpha(uint32_t s, uint32_t d) {
  // Example: a = 128, source channel 255 and destination channel 0 give 255 * 128 / 255 = 128.
  const uint32_t a = s >> 24;
  if (a == 0) return d;
  if (a == 255) return s;
  uint32_t out = 0xFF000000;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
    // The largest term is 255 * 255, so the sum fits easily in 32 bits.
    out |= ((sc * a + dc * (255 - a)) / 255) << shift;
  }
  return out;
}

}  // namespace

void draw_glyph_bits(uint32_t* pixels, int width, int height, int x, int y, const uint8_t* rows, uint32_t colour,
                     int scale) {
  if (!target_ok(pixels, width, height) || !rows || scale < 1) return;
  // Example at scale 2: bit 3 of row 1 fills the 2 x 2 block at (x + 6, y + 2).
  for (int r = 0; r < 8; r++) {
    const uint8_t bits = rows[r];
    for (int c = 0; c < 8; c++)
      if (bits & (1u << c))
        fill_clipped(pixels, width, height, int64_t(x) + int64_t(c) * scale, int64_t(y) + int64_t(r) * scale, scale,
                     scale, colour);
  }
}

void draw_glyph(uint32_t* pixels, int width, int height, int x, int y, int ch, uint32_t colour, int scale) {
  // 'a' - 'A' is 32, which maps each lower-case letter onto its capital.
  if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
  // Only codes 32-90 are drawn here, even though draw_font_glyph covers a wider range.
  if (ch < 32 || ch > 90) ch = '?';
  draw_glyph_bits(pixels, width, height, x, y, draw_font_glyph(ch), colour, scale);
}

void draw_text(uint32_t* pixels, int width, int height, int x, int y, const char* text, uint32_t colour, int scale) {
  if (!target_ok(pixels, width, height) || !text || scale < 1) return;
  const int64_t advance = int64_t(8) * scale;
  int64_t pen = x;
  for (const char* p = text; *p && pen < width; p++, pen += advance) {
    // The pen still advances past skipped glyphs. Example at scale 2 with x = -20: the first glyph
    // ends at -4 and is skipped, and the second starts at -4 and is drawn clipped.
    if (pen + advance <= 0) continue;  // wholly left of the target
    draw_glyph(pixels, width, height, int(pen), y, static_cast<unsigned char>(*p), colour, scale);
  }
}

void draw_fill_rect(uint32_t* pixels, int width, int height, int x, int y, int w, int h, uint32_t colour) {
  if (!target_ok(pixels, width, height)) return;
  fill_clipped(pixels, width, height, x, y, w, h, colour);
}

void draw_rect_outline(uint32_t* pixels, int width, int height, int x, int y, int w, int h, uint32_t colour) {
  // A w or h of 1 makes the edges overlap, which is harmless because they share one colour.
  if (!target_ok(pixels, width, height) || w < 1 || h < 1) return;
  fill_clipped(pixels, width, height, x, y, w, 1, colour);
  fill_clipped(pixels, width, height, x, int64_t(y) + h - 1, w, 1, colour);
  fill_clipped(pixels, width, height, x, y, 1, h, colour);
  fill_clipped(pixels, width, height, int64_t(x) + w - 1, y, 1, h, colour);
}

void draw_filled_circle(uint32_t* pixels, int width, int height, int cx, int cy, int r, uint32_t colour) {
  if (!target_ok(pixels, width, height) || r < 0) return;
  // Example: r = 0 paints only the centre pixel, and r = 9 scans a 19 x 19 box.
  const int64_t r2 = int64_t(r) * r;
  // Only the rows and columns of the bounding box that lie in the target.
  const int64_t y0 = std::max<int64_t>(int64_t(cy) - r, 0), y1 = std::min<int64_t>(int64_t(cy) + r, height - 1);
  const int64_t x0 = std::max<int64_t>(int64_t(cx) - r, 0), x1 = std::min<int64_t>(int64_t(cx) + r, width - 1);
  for (int64_t py = y0; py <= y1; py++) {
    const int64_t dy = py - cy;
    for (int64_t px = x0; px <= x1; px++) {
      const int64_t dx = px - cx;
      if (dx * dx + dy * dy <= r2) pixels[py * width + px] = colour;
    }
  }
}

void draw_button_badge(uint32_t* pixels, int width, int height, int x, int y, int glyph, uint32_t colour) {
  // The outer radius 9 around x + 9 spans columns x to x + 18, and the inner radius 8 leaves a
  // one-pixel ring. The 8-wide glyph at x + 5 covers x + 5 to x + 12.
  draw_filled_circle(pixels, width, height, x + 9, y + 9, 9, colour);
  draw_filled_circle(pixels, width, height, x + 9, y + 9, 8, kBadgeInner);
  draw_glyph(pixels, width, height, x + 5, y + 5, glyph, colour, 1);
}

void draw_blit_rect(uint32_t* dst, int pitch, int width, int height, const uint32_t* src, int src_w, int src_h,
                    int x, int y, int w, int h) {
  if (!dst || !src || width < 1 || height < 1 || src_w < 1 || src_h < 1 || w < 1 || h < 1) return;
  if (!pitch_ok(pitch, width)) return;
  // Clipping trims i and j but keeps them relative to the whole rectangle, so the source sampling
  // stays the same as for the unclipped blit. Example: y = -3 starts at i = 3.
  const int64_t i0 = std::max<int64_t>(0, -int64_t(y)), i1 = std::min<int64_t>(h, int64_t(height) - y);
  const int64_t j0 = std::max<int64_t>(0, -int64_t(x)), j1 = std::min<int64_t>(w, int64_t(width) - x);
  for (int64_t i = i0; i < i1; i++) {
    // Example: src_h = 224 and h = 448 map output row 5 to source row 2.
    const uint32_t* s = src + (int64_t(src_h) * i / h) * src_w;
    uint32_t* d = pitch_row(dst, pitch, y + i);
    // The destination pixel is read because compose_alpha mixes into it.
    for (int64_t j = j0; j < j1; j++) d[x + j] = compose_alpha(s[int64_t(src_w) * j / w], d[x + j]);
  }
}

bool draw_fit_rect(int width, int height, int src_w, int src_h, int* x, int* y, int* w, int* h) {
  *x = *y = *w = *h = 0;
  if (width < 1 || height < 1 || src_w < 1 || src_h < 1) return false;
  const int64_t W = width, H = height, sw = src_w, sh = src_h;
  // Example: an 800 x 448 source in 512 x 448 gives 512 * 448 < 448 * 800, so d = 512, e = 448 *
  // 512 / 800 = 286, and y = (448 - 286) / 2 = 81.
  int64_t d = (W * sh < H * sw) ? W : H * sw / sh;
  int64_t e = sh * d / sw;
  // A height past the target is capped, and the width is recomputed from it.
  if (e > H) {
    e = H;
    d = H * sw / sh;
  }
  *x = int((W - d) / 2);
  *y = int((H - e) / 2);
  *w = int(d);
  *h = int(e);
  return true;
}

void draw_blit_fit(uint32_t* dst, int pitch, int width, int height, const uint32_t* src, int src_w, int src_h) {
  int x, y, w, h;
  if (!draw_fit_rect(width, height, src_w, src_h, &x, &y, &w, &h)) return;
  draw_blit_rect(dst, pitch, width, height, src, src_w, src_h, x, y, w, h);
}

void draw_resample_nearest(uint32_t* dst, int pitch, int width, int height, const uint32_t* src, int src_pitch,
                           int src_w, int src_h) {
  if (!dst || !src || width < 1 || height < 1 || src_w < 1 || src_h < 1) return;
  if (!pitch_ok(pitch, width) || !pitch_ok(src_pitch, src_w)) return;
  // Every destination pixel is written, so no clipping or alpha is needed; rows are looked up
  // through both pitches.
  for (int64_t i = 0; i < height; i++) {
    const uint32_t* s = pitch_row(src, src_pitch, int64_t(src_h) * i / height);
    uint32_t* d = pitch_row(dst, pitch, i);
    for (int64_t j = 0; j < width; j++) d[j] = s[int64_t(src_w) * j / width];
  }
}
