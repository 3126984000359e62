// Mode 7: the console-exact BG1 line of the layered path and HD Mode 7.
#include "core/ppu/mode7.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "core/ppu/ppu.h"
#include "core/ppu/color_math.h"
#include "core/ppu/render.h"
#include "core/ppu/tiles.h"

namespace {

// The console's 10-bit scroll offset with its sign: d = scroll - centre.
inline int clip10(int d) { return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF); }

inline bool mosaic_on(const Ppu* p) { return (p->regs.mosaic & 1) && (p->regs.mosaic >> 4) >= 1; }  // BG1

// HD surface row `sub_row` (sub-rows count from the top of the surface).
inline uint32_t* hd_row(const Ppu* p, int64_t sub_row) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(p->hd7_pixels) + sub_row * p->hd7_stride);
}

// The plane's colour at plane pixel (px, py), both already reduced to the
// int range.
inline uint8_t hd_sample(const uint16_t* vram, uint8_t m7sel, int64_t px, int64_t py) {
  uint32_t tile = 0;
  if (!(m7sel & 0x80) || (px >= 0 && px < 1024 && py >= 0 && py < 1024)) {
    tile = vram[((py & 1023) >> 3) * 128 + ((px & 1023) >> 3)] & 0xFF;
  } else if (!(m7sel & 0x40)) {
    return 0;
  }
  return uint8_t(vram[tile * 64 + (py & 7) * 8 + (px & 7)] >> 8);
}

// floor() of a plane coordinate as an integer: beyond the 32-bit range it
// is first reduced modulo 1024, which keeps its position in the plane;
// false for a coordinate that is not finite.
inline bool plane_floor(double v, int64_t* out) {
  if (!std::isfinite(v)) return false;
  if (v < -2147483648.0 || v >= 2147483648.0) v = std::fmod(v, 1024.0);
  *out = int64_t(std::floor(v));
  return true;
}

// The HD path only redraws lines it can draw exactly as the console would
// apart from the finer sampling; every other line is a copy of the normal
// output.
bool hd_applies(const Ppu* p, int line) {
  const PpuRegisters& r = p->regs;
  if (p->hd7_scale <= 1 || (r.bgmode & 7) != 7 || (r.inidisp & 0x80)) return false;
  if (r.setini & (0x40 | 0x08 | 0x01)) return false;  // EXTBG, pseudo-hires, interlace
  if ((r.cgwsel & 1) || mosaic_on(p)) return false;   // direct colour, BG1 mosaic
  if (p->margin_hook || (p->hud_flags & 0x80)) return false;
  for (int l = 0; l < PPU_CAPTURE_LAYERS; ++l)
    if (ppu_capture_covers(p, l, line)) return false;
  return true;
}

// Sets mask bit `bit` over the unmasked spans of a layer on a screen.
void mark_layer(const Ppu* p, uint8_t* mask, int layer, int line, int screen, uint8_t bit) {
  PpuSpanList spans;
  if (!ppu_layer_spans(p, layer, line, screen, &spans)) return;
  for (int k = 0; k < spans.count; ++k) {
    if (spans.inside >> k & 1) continue;
    const int from = std::max(spans.edges[k] + PPU_LINE_ORIGIN, 0);
    const int to = std::min(spans.edges[k + 1] + PPU_LINE_ORIGIN, PPU_LINE_PIXELS);
    for (int i = from; i < to; ++i) mask[i] |= bit;
  }
}

}  // namespace

void ppu_mode7_line_origin(const Ppu* p, int line, int32_t* out_x, int32_t* out_y) {
  const PpuRegisters& r = p->regs;
  const int cx = ppu_m7_signed13(r.m7x), cy = ppu_m7_signed13(r.m7y);
  const int h = clip10(ppu_m7_signed13(r.m7hofs) - cx);
  const int v = clip10(ppu_m7_signed13(r.m7vofs) - cy);
  int y = mosaic_on(p) ? ppu_mosaic_row(p, line) : line;
  if (r.m7sel & 2) y = 255 - y;
  *out_x = ((r.m7a * h) & ~63) + ((r.m7b * y) & ~63) + ((r.m7b * v) & ~63) + cx * 256;
  *out_y = ((r.m7c * h) & ~63) + ((r.m7d * y) & ~63) + ((r.m7d * v) & ~63) + cy * 256;
}

namespace {

// One Mode 7 layer line over its unmasked spans: `write`(buffer index,
// colour) for each non-zero plane colour. Blocks of mosaic columns (the
// layer's MOSAIC bit) show the pixel at their first column, also where a
// window cuts a block.
template <class Write>
void mode7_line(const Ppu* p, int layer, int line, int screen, Write write) {
  PpuSpanList spans;
  if (!ppu_layer_spans(p, layer, line, screen, &spans)) return;
  int32_t xb, yb;
  ppu_mode7_line_origin(p, line, &xb, &yb);
  const PpuRegisters& r = p->regs;
  const uint16_t* vram = ppu_tiles::render_vram(p);
  const bool hflip = r.m7sel & 1;
  const bool mosaic = (r.mosaic >> layer & 1) && (r.mosaic >> 4) >= 1;
  const int size = (r.mosaic >> 4) + 1;
  for (int k = 0; k < spans.count; ++k) {
    if (spans.inside >> k & 1) continue;
    const int x0 = std::max<int>(spans.edges[k], -PPU_LINE_ORIGIN);
    const int x1 = std::min<int>(spans.edges[k + 1], PPU_LINE_PIXELS - PPU_LINE_ORIGIN);
    if (x0 >= x1) continue;
    const int sx0 = hflip ? 255 - x0 : x0;
    const int32_t dx = hflip ? -r.m7a : r.m7a, dy = hflip ? -r.m7c : r.m7c;
    int32_t X = r.m7a * sx0 + xb, Y = r.m7c * sx0 + yb;
    if (!mosaic) {
      for (int x = x0; x < x1; ++x, X += dx, Y += dy) {
        const uint8_t c = ppu_m7_sample(vram, r.m7sel, X, Y);
        if (c) write(PPU_LINE_ORIGIN + x, c);
      }
      continue;
    }
    for (int x = x0; x < x1;) {
      const int block = ppu_mosaic_column(p, x);
      const int end = std::min(block + size, x1);
      const int steps = block - x0;
      const uint8_t c = ppu_m7_sample(vram, r.m7sel, X + dx * steps, Y + dy * steps);
      if (c)
        for (int i = x; i < end; ++i) write(PPU_LINE_ORIGIN + i, c);
      x = end;
    }
  }
}

}  // namespace

void ppu_draw_bg_mode7(Ppu* p, uint16_t* buf, int line, int screen, uint16_t tag) {
  mode7_line(p, 0, line, screen, [buf, tag](int at, uint8_t c) { buf[at] = uint16_t(tag + c); });
}

void ppu_draw_bg_mode7_extbg(Ppu* p, uint16_t* buf, int line, int screen, PpuBgTags tags) {
  mode7_line(p, 1, line, screen, [buf, tags](int at, uint8_t c) {
    if (!(c & 0x7F)) return;
    const uint16_t v = uint16_t(((c & 0x80) ? tags.high : tags.low) + (c & 0x7F));
    if (buf[at] < v) buf[at] = v;
  });
}

PpuMode7Params ppu_mode7_line_params(const Ppu* p, uint8_t m7sel, int line) {
  const PpuRegisters& r = p->regs;
  const double a = r.m7a / 256.0, b = r.m7b / 256.0, c = r.m7c / 256.0, d = r.m7d / 256.0;
  const int cx = ppu_m7_signed13(r.m7x), cy = ppu_m7_signed13(r.m7y);
  const int h = clip10(ppu_m7_signed13(r.m7hofs) - cx);
  const int v = clip10(ppu_m7_signed13(r.m7vofs) - cy);
  const double yy = v + ((m7sel & 2) ? 255 - line : line);
  PpuMode7Params out;
  out.start_x = (yy * r.m7b + double(h) * r.m7a) / 256.0 + cx;
  out.start_y = (double(r.m7d) * yy + double(r.m7c) * h) / 256.0 + cy;
  out.step_x = a;
  out.step_y = c;
  out.row_step_x = b;
  out.row_step_y = d;
  out.m7sel = m7sel;
  if (m7sel & 1) {  // the line starts at the right edge
    out.step_x = -a;
    out.step_y = -c;
    out.start_x += 255 * a;
    out.start_y += 255 * c;
  }
  if (m7sel & 2) {
    out.row_step_x = -b;
    out.row_step_y = -d;
  }
  return out;
}

uint16_t ppu_pixel_cgram_color(const Ppu* p, uint16_t pixel, int index) {
  const int layer = (pixel >> 8) & 15;
  if (p->overlay_sprites && (layer == 4 || layer == 6) && index >= 0 && index < PPU_LINE_PIXELS &&
      (p->overlay_color[index] & 0x8000))
    return p->overlay_color[index] & 0x7FFF;
  return p->cgram[pixel & 0xFF];
}

uint32_t ppu_hd_pixel_color(const Ppu* p, uint16_t main, uint16_t sub, bool inside, int index) {
  const ppu_math::Setup m = ppu_math::setup(p);
  const bool kept = ppu_math::select_by_window(p->regs.cgwsel >> 6, inside);
  const bool math = ppu_math::select_by_window(p->regs.cgwsel >> 4, inside) && ppu_math::takes_math(m, (main >> 8) & 15);
  const bool sub_transparent = !(sub & 0xFF);
  return ppu_math::pixel(p, m, ppu_pixel_cgram_color(p, main, index), kept, math,
                         sub_transparent ? 0 : ppu_pixel_cgram_color(p, sub, index), sub_transparent);
}

void ppu_draw_mode7_hd(Ppu* p, int line) {
  if (!p->hd7_pixels || line < 1 || uint32_t(line) > p->hd7_lines || p->hd7_scale == 0) return;
  const int s = int(p->hd7_scale);
  const int width = int(p->hd7_width);
  const int64_t row_bytes = int64_t(width) * s * 4;
  // The game side lays the surface out; sub-rows that overlap would make the
  // last line write past it.
  assert(p->hd7_stride >= row_bytes && "HD Mode 7 sub-row stride below width x scale x 4");
  if (p->hd7_stride < row_bytes) return;
  const int64_t first = int64_t(line - 1) * s;

  const int M = std::min<int>(p->margin, PPU_MAX_MARGIN);
  if (!p->output || width != 2 * M + 256 || p->output_pitch < width * 4) {
    for (int k = 0; k < s; ++k) std::memset(hd_row(p, first + k), 0, size_t(row_bytes));
    return;
  }
  const uint32_t* out_row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(p->output) +
                                                              size_t(line - 1) * size_t(p->output_pitch));
  if (!hd_applies(p, line)) {
    uint32_t* dst = hd_row(p, first);
    for (int x = 0; x < width; ++x)
      for (int l = 0; l < s; ++l) dst[x * s + l] = out_row[x];
    for (int k = 1; k < s; ++k) std::memcpy(hd_row(p, first + k), dst, size_t(row_bytes));
    return;
  }

  // Per column: bit 0 BG1 on main, 1 BG1 on sub, 2 sprites on main, 3
  // sprites on sub, 4 inside the colour window.
  uint8_t mask[PPU_LINE_PIXELS] = {};
  mark_layer(p, mask, 0, line, 0, 1);
  mark_layer(p, mask, 0, line, 1, 2);
  mark_layer(p, mask, PPU_WINDOW_OBJ, line, 0, 4);
  mark_layer(p, mask, PPU_WINDOW_OBJ, line, 1, 8);
  const int left = std::min<int>(p->margin_left, M), right = std::min<int>(p->margin_right, M);
  PpuSpanList window;
  ppu_window_spans(&window, p, PPU_WINDOW_COLOR, line, left, right);
  for (int k = 0; k < window.count; ++k) {
    if (!(window.inside >> k & 1)) continue;
    for (int x = std::max<int>(window.edges[k], -PPU_LINE_ORIGIN);
         x < std::min<int>(window.edges[k + 1], PPU_LINE_PIXELS - PPU_LINE_ORIGIN); ++x)
      mask[PPU_LINE_ORIGIN + x] |= 16;
  }
  const uint16_t* obj = p->sprite_line_valid ? p->obj_line : nullptr;

  const PpuMode7Params pr = ppu_mode7_line_params(p, p->regs.m7sel, line);
  const uint16_t* vram = ppu_tiles::render_vram(p);
  const int x_from = -left, x_to = 256 + right;

  // The output of a column depends only on the BG colour sampled there. A
  // column without a sprite pixel depends on nothing else but BG1's mask
  // bits and the colour window: one table per such class of column, filled
  // on first use (kUnknown: not yet). A column whose sprite pixel is in
  // front of any BG1 pixel on both screens has one output, sampled nowhere;
  // another column with a sprite pixel keeps its last colour and output.
  constexpr uint32_t kUnknown = 0xFFFFFFFF;  // outputs are 0x00RRGGBB
  uint32_t plain[8][256];
  uint8_t plain_ready = 0;                 // bit: the class's table is initialised
  uint32_t* column_table[PPU_LINE_PIXELS];  // null: the column has a sprite pixel
  int16_t memo_colour[PPU_LINE_PIXELS];     // -2: the column's output never changes
  uint32_t memo_output[PPU_LINE_PIXELS];
  const auto column_output = [&](int at, uint8_t c) -> uint32_t {
    const uint8_t m = mask[at];
    const uint16_t sprite = column_table[at] ? PPU_BACKDROP : obj[at];
    const uint16_t bg = c ? uint16_t(0x5000 + c) : PPU_BACKDROP;
    uint16_t main = (m & 1) ? bg : PPU_BACKDROP;
    uint16_t sub = (m & 2) ? bg : PPU_BACKDROP;
    if ((m & 4) && sprite > main) main = sprite;
    if ((m & 8) && sprite > sub) sub = sprite;
    return ppu_hd_pixel_color(p, main, sub, m & 16, at);
  };
  for (int x = x_from; x < x_to; ++x) {
    const int at = PPU_LINE_ORIGIN + x;
    const uint8_t m = mask[at];
    const uint16_t sprite = obj && (m & 12) ? obj[at] : PPU_BACKDROP;
    memo_colour[at] = -1;
    if (sprite != PPU_BACKDROP) {
      column_table[at] = nullptr;
      // Sprites of priority 1-3 (z 6 and up) are in front of BG1 (z 5).
      const bool covers = sprite >= 0x6000 && (!(m & 1) || (m & 4)) && (!(m & 2) || (m & 8));
      if (covers) {
        memo_output[at] = column_output(at, 0);
        memo_colour[at] = -2;
      }
      continue;
    }
    const int cls = (m & 3) | (m & 16) >> 2;
    if (!(plain_ready >> cls & 1)) {
      std::fill(plain[cls], plain[cls] + 256, kUnknown);
      plain_ready |= uint8_t(1u << cls);
    }
    column_table[at] = plain[cls];
  }
  const auto output = [&](int at, uint8_t c) -> uint32_t {
    if (uint32_t* table = column_table[at]) {
      if (table[c] == kUnknown) table[c] = column_output(at, c);
      return table[c];
    }
    if (memo_colour[at] != c) {
      memo_output[at] = column_output(at, c);
      memo_colour[at] = c;
    }
    return memo_output[at];
  };

  const int64_t lead = int64_t(M - left) * s, tail = int64_t(M + 256 + right) * s;
  for (int k = 0; k < s; ++k) {
    uint32_t* dst = hd_row(p, first + k);
    std::memset(dst, 0, size_t(lead) * 4);
    std::memset(dst + tail, 0, size_t(int64_t(width) * s - tail) * 4);
    const double e = pr.row_step_x * k / s, f = pr.row_step_y * k / s;
    const double bx = pr.start_x + e, by = pr.start_y + f;
    // Fixed point (32.32) for the whole sub-row when both ends fit the int
    // range; the steps are exact multiples of 1/256.
    const double ends[4] = {x_from * pr.step_x + bx, x_from * pr.step_y + by, (x_to + 1) * pr.step_x + bx,
                            (x_to + 1) * pr.step_y + by};
    bool fast = true;
    for (double v : ends) fast = fast && std::isfinite(v) && v > -2147483000.0 && v < 2147483000.0;
    const int64_t step_x = int64_t(pr.step_x * 4294967296.0), step_y = int64_t(pr.step_y * 4294967296.0);
    for (int l = 0; l < s; ++l) {
      const double o = double(l) / s;  // sample l lies l / s right of the pixel's left edge
      uint32_t* out = dst + size_t(x_from + M) * s + l;
      if (fast) {
        int64_t fx = int64_t(std::floor(((x_from + o) * pr.step_x + bx) * 4294967296.0));
        int64_t fy = int64_t(std::floor(((x_from + o) * pr.step_y + by) * 4294967296.0));
        for (int x = x_from; x < x_to; ++x, fx += step_x, fy += step_y, out += s) {
          const int at = PPU_LINE_ORIGIN + x;
          *out = memo_colour[at] == -2 ? memo_output[at]
                                       : output(at, hd_sample(vram, pr.m7sel, int(fx >> 32), int(fy >> 32)));
        }
        continue;
      }
      for (int x = x_from; x < x_to; ++x, out += s) {
        if (memo_colour[PPU_LINE_ORIGIN + x] == -2) {
          *out = memo_output[PPU_LINE_ORIGIN + x];
          continue;
        }
        int64_t ix, iy;
        const double px = (x + o) * pr.step_x + bx, py = (x + o) * pr.step_y + by;
        const uint8_t c = plane_floor(px, &ix) && plane_floor(py, &iy) ? hd_sample(vram, pr.m7sel, ix, iy) : 0;
        *out = output(PPU_LINE_ORIGIN + x, c);
      }
    }
  }
}
