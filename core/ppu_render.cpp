// The layered scanline renderer: the line entry, the colour and mosaic
// tables, and the background drawers of BG modes 0-3. Each layer is drawn
// span by span and tile by tile (one tilemap and one character fetch per 8
// pixels) into tagged u16 line buffers that merge by keeping the larger value.
#include <algorithm>
#include <cstring>

#include "core/ppu.h"
#include "core/ppu_mode7.h"
#include "core/ppu_pixel.h"
#include "core/ppu_render.h"
#include "core/ppu_replay.h"
#include "core/ppu_tile_source.h"
#include "core/ppu_tiles.h"
#include "core/ppu_tracker.h"
#include "core/ppu_widescreen.h"
#include "core/snes.h"

using namespace ppu_tiles;

namespace {

inline void put(uint16_t* out, uint16_t v) {
  if (*out < v) *out = v;
}

// Merges eight decoded pixels (colour i in byte i, 0 = transparent) tagged
// with `tag` into a line buffer, keeping the larger value. Written without
// branches on the pixel data, which is as random as the picture.
// Eight lanes at once (the x86-64 baseline, SSE2, and any other vector unit
// the compiler targets); byte i of px is pixel i on a little-endian host.
typedef uint8_t PixelBytes __attribute__((vector_size(8)));
typedef uint16_t PixelLanes __attribute__((vector_size(16)));
inline void merge8(uint16_t* out, uint64_t px, uint16_t tag) {
  PixelBytes bytes;
  std::memcpy(&bytes, &px, sizeof bytes);
  const PixelLanes c = __builtin_convertvector(bytes, PixelLanes);
  const PixelLanes v = (c + tag) & PixelLanes(c != 0);  // 0 = transparent
  PixelLanes o;
  std::memcpy(&o, out, sizeof o);
  const PixelLanes keep = PixelLanes(o > v);
  o = (o & keep) | (v & ~keep);
  std::memcpy(out, &o, sizeof o);
}

inline void merge_partial(uint16_t* out, uint64_t px, uint16_t tag, int n) {
  for (int i = 0; i < n; ++i, px >>= 8) {
    const uint8_t c = uint8_t(px);
    if (c) put(&out[i], uint16_t(tag + c));
  }
}

// One span [x0, x1) of a layer line at tilemap row y; base_x = scroll + span
// offset. With `tile_source` set, entries of tiles not wholly on screen come
// from the widescreen tile source.
template <int kBpp, bool kMosaic>
void draw_span(const Ppu* p, const BgLayer& b, uint16_t* buf, int x0, int x1, int base_x, int y, PpuBgTags tags,
               bool tile_source) {
  x0 = std::max(x0, -PPU_LINE_ORIGIN);
  x1 = std::min(x1, PPU_LINE_PIXELS - PPU_LINE_ORIGIN);
  if constexpr (kMosaic) {
    const int size = (p->regs.mosaic >> 4) + 1;
    for (int x = x0; x < x1;) {
      const int block = ppu_mosaic_column(p, x);
      const int end = std::min(block + size, x1);
      const int sx = (base_x + block) & 0x3FF;
      uint32_t address;
      uint16_t e = map_entry(b, sx, y, &address);
      if (tile_source) e = ppu_ws_tile_lookup(b.layer, block - (sx & 7), y, uint16_t(b.hofs), uint16_t(address), e);
      const uint8_t c = uint8_t(tile_row<kBpp>(b, e, sx, y) >> (8 * (sx & 7)));
      if (c) {
        const uint16_t v = uint16_t((e & 0x2000 ? tags.high : tags.low) + palette_base<kBpp>(e) + c);
        for (int i = x; i < end; ++i) put(&buf[PPU_LINE_ORIGIN + i], v);
      }
      x = end;
    }
  } else {
    for (int x = x0; x < x1;) {
      const int sx = (base_x + x) & 0x3FF;
      const int in = sx & 7;
      const int n = std::min(8 - in, x1 - x);
      uint32_t address;
      uint16_t e = map_entry(b, sx, y, &address);
      if (tile_source) e = ppu_ws_tile_lookup(b.layer, x - in, y, uint16_t(b.hofs), uint16_t(address), e);
      const uint64_t px = tile_row<kBpp>(b, e, sx, y) >> (8 * in);
      if (px) {
        const uint16_t tag = uint16_t((e & 0x2000 ? tags.high : tags.low) + palette_base<kBpp>(e));
        uint16_t* out = &buf[PPU_LINE_ORIGIN + x];
        if (n == 8) merge8(out, px, tag);
        else merge_partial(out, px, tag, n);
      }
      x += n;
    }
  }
}

// The pixels [x0, x1) of a 16x16 layer line at tilemap row y that lie
// right of the screen take their entries and their place in the tile from
// the widescreen tile source (see tile16_source_pixel).
template <int kBpp, bool kMosaic>
void draw_tile16_source(const Ppu* p, const BgLayer& b, uint16_t* buf, int x0, int x1, int base_x, int y,
                        PpuBgTags tags) {
  x0 = std::max(x0, -PPU_LINE_ORIGIN);
  x1 = std::min(x1, PPU_LINE_PIXELS - PPU_LINE_ORIGIN);
  for (int x = x0; x < x1; ++x) {
    const int at = kMosaic ? ppu_mosaic_column(p, x) : x;  // the pixel a mosaic block shows
    const int sx = (base_x + at) & 0x3FF;
    uint16_t e;
    uint8_t c;
    if (at >= 256) {
      c = tile16_source_pixel<kBpp>(b, at, sx, y, &e);
    } else {
      e = map_entry(b, sx, y);
      c = uint8_t(tile_row<kBpp>(b, e, sx, y) >> (8 * (sx & 7)));
    }
    if (c) put(&buf[PPU_LINE_ORIGIN + x], uint16_t((e & 0x2000 ? tags.high : tags.low) + palette_base<kBpp>(e) + c));
  }
}

// A layer line over its unmasked spans as `drawer` draws it (the widescreen
// HUD split, edge offsets and hook-free columns apply by drawer). `placed`:
// drawn into a local line that margin placement spreads afterwards.
template <int kBpp, bool kMosaic>
void draw_layer(Ppu* p, uint16_t* buf, int layer, int line, int screen, PpuBgTags tags, bool big, PpuWsDrawer drawer,
                bool placed) {
  PpuSpanList spans;
  int16_t offsets[PPU_MAX_SPANS + 1];
  if (!ppu_ws_draw_spans(p, layer, line, screen, drawer, placed, &spans, offsets)) return;
  const BgLayer b = bg_layer(p, layer, big);
  const int row = kMosaic ? ppu_mosaic_row(p, line) : line;
  const int y = (row + b.vofs) & 0x3FF;
  const bool four = drawer == PPU_WS_DRAW_LINE_4BPP || drawer == PPU_WS_DRAW_MOSAIC_4BPP;
  int lo = PPU_WS_X_MIN, hi = PPU_WS_X_END;  // sampled columns the margin hook leaves to the layer
  if (four) ppu_ws_hook_free_columns(p, layer, &lo, &hi);
  const bool source = layer <= 1 && !ppu_ws_tile_source_suppressed && ppu_ws_tile_source_active(layer);
  const bool tile_entries = source && four;
  const bool tile16 = source && big && kBpp != 8;
  for (int k = 0; k < spans.count; ++k) {
    if (spans.inside >> k & 1) continue;
    const int o = offsets[k];
    const int x0 = std::max(int(spans.edges[k]), lo - o), x1 = std::min(int(spans.edges[k + 1]), hi - o);
    if (tile16 && x1 > 256) {
      draw_span<kBpp, kMosaic>(p, b, buf, x0, std::min(x1, 256), b.hofs + o, y, tags, false);
      draw_tile16_source<kBpp, kMosaic>(p, b, buf, std::max(x0, 256), x1, b.hofs + o, y, tags);
    } else {
      draw_span<kBpp, kMosaic>(p, b, buf, x0, x1, b.hofs + o, y, tags, tile_entries);
    }
  }
}

// A 2 or 4 bpp layer by its tile size and mosaic: the 16x16, mosaic or line drawer.
template <int kBpp>
void draw_by_tiles(Ppu* p, uint16_t* buf, int layer, int line, int screen, PpuBgTags tags, bool placed) {
  constexpr PpuWsDrawer kLine = kBpp == 4 ? PPU_WS_DRAW_LINE_4BPP : PPU_WS_DRAW_LINE_2BPP;
  constexpr PpuWsDrawer kMosaic = kBpp == 4 ? PPU_WS_DRAW_MOSAIC_4BPP : PPU_WS_DRAW_PLAIN;
  if (big_tiles(p, layer)) {
    if (mosaic_on(p, layer)) draw_layer<kBpp, true>(p, buf, layer, line, screen, tags, true, PPU_WS_DRAW_PLAIN, placed);
    else draw_layer<kBpp, false>(p, buf, layer, line, screen, tags, true, PPU_WS_DRAW_PLAIN, placed);
  } else if (mosaic_on(p, layer)) {
    draw_layer<kBpp, true>(p, buf, layer, line, screen, tags, false, kMosaic, placed);
  } else {
    draw_layer<kBpp, false>(p, buf, layer, line, screen, tags, false, kLine, placed);
  }
}

// Modes 0 and 1: a layer the widescreen configuration keeps at 256 pixels
// and spreads over the margins is drawn into a local line first.
template <int kBpp>
void draw_placed(Ppu* p, uint16_t* buf, int layer, int line, int screen, PpuBgTags tags) {
  const PpuWsPlacement at = ppu_ws_placement(p, layer, line);
  if (at.kind == PPU_WS_PLACE_NONE) {
    draw_by_tiles<kBpp>(p, buf, layer, line, screen, tags, false);
    return;
  }
  uint16_t local[PPU_LINE_PIXELS];
  std::fill(local, local + PPU_LINE_PIXELS, PPU_BACKDROP);
  draw_by_tiles<kBpp>(p, local, layer, line, screen, tags, true);
  ppu_ws_place(p, at, layer, buf, local);
}

}  // namespace

// ---------------------------------------------------------------------------
// Background drawers.

void ppu_draw_bg_2bpp_line(Ppu* p, uint16_t* buf, int layer, int line, int screen, PpuBgTags tags) {
  draw_layer<2, false>(p, buf, layer, line, screen, tags, false, PPU_WS_DRAW_LINE_2BPP, false);
}
void ppu_draw_bg_2bpp_mosaic(Ppu* p, uint16_t* buf, int layer, int line, int screen, PpuBgTags tags) {
  draw_layer<2, true>(p, buf, layer, line, screen, tags, false, PPU_WS_DRAW_PLAIN, false);
}
void ppu_draw_bg_4bpp_line(Ppu* p, uint16_t* buf, int layer, int line, int screen, PpuBgTags tags) {
  draw_layer<4, false>(p, buf, layer, line, screen, tags, false, PPU_WS_DRAW_LINE_4BPP, false);
}
void ppu_draw_bg_4bpp_mosaic(Ppu* p, uint16_t* buf, int layer, int line, int screen, PpuBgTags tags) {
  draw_layer<4, true>(p, buf, layer, line, screen, tags, false, PPU_WS_DRAW_MOSAIC_4BPP, false);
}
void ppu_draw_bg_16x16(Ppu* p, uint16_t* buf, int layer, int line, int screen, PpuBgTags tags, int bpp) {
  const bool mosaic = mosaic_on(p, layer);
  constexpr PpuWsDrawer kPlain = PPU_WS_DRAW_PLAIN;
  if (bpp == 2) {
    mosaic ? draw_layer<2, true>(p, buf, layer, line, screen, tags, true, kPlain, false)
           : draw_layer<2, false>(p, buf, layer, line, screen, tags, true, kPlain, false);
  } else {
    mosaic ? draw_layer<4, true>(p, buf, layer, line, screen, tags, true, kPlain, false)
           : draw_layer<4, false>(p, buf, layer, line, screen, tags, true, kPlain, false);
  }
}
void ppu_draw_bg_8bpp(Ppu* p, uint16_t* buf, int layer, int line, int screen, PpuBgTags tags) {
  const bool big = big_tiles(p, layer);
  if (mosaic_on(p, layer)) draw_layer<8, true>(p, buf, layer, line, screen, tags, big, PPU_WS_DRAW_PLAIN, false);
  else draw_layer<8, false>(p, buf, layer, line, screen, tags, big, PPU_WS_DRAW_PLAIN, false);
}

void ppu_draw_bg_2bpp(Ppu* p, uint16_t* buf, int layer, int line, int screen, PpuBgTags tags) {
  draw_placed<2>(p, buf, layer, line, screen, tags);
}

void ppu_draw_bg_4bpp(Ppu* p, uint16_t* buf, int layer, int line, int screen, PpuBgTags tags) {
  draw_placed<4>(p, buf, layer, line, screen, tags);
}

// Mode 2: each 8-pixel column but the first may take its horizontal and/or
// vertical scroll from BG3's first two tilemap rows (offset-per-tile).
// Lines with mosaic on BG1 or BG2 go to the per-pixel path.
void ppu_draw_bg_mode2(Ppu* p, uint16_t* buf, int layer, int line, int screen, PpuBgTags tags) {
  PpuSpanList spans;
  int16_t offsets[PPU_MAX_SPANS + 1];
  if (!ppu_ws_draw_spans(p, layer, line, screen, PPU_WS_DRAW_MODE2, false, &spans, offsets)) return;
  int lo = PPU_WS_X_MIN, hi = PPU_WS_X_END;  // sampled columns the margin hook leaves to the layer
  ppu_ws_hook_free_columns(p, layer, &lo, &hi);
  const BgLayer b = bg_layer(p, layer, big_tiles(p, layer));
  const BgLayer opt = bg_layer(p, 2, big_tiles(p, 2));
  const uint16_t applies = layer == 0 ? 0x2000 : 0x4000;
  uint8_t* index_row = nullptr;
  uint8_t* palette_row = nullptr;
  if (screen == 0 && p->capture_selector && line >= 1 && line <= 224) {
    if (p->capture_selector == layer + 1) index_row = p->capture_index_plane[line - 1];
    if (layer == 0) palette_row = p->capture_palette_plane[line - 1];
    if (index_row) std::memset(index_row, 0, 256);
    if (palette_row) std::memset(palette_row, 0, 256);
  }
  for (int k = 0; k < spans.count; ++k) {
    if (spans.inside >> k & 1) continue;
    const int o = offsets[k];
    const int x0 = std::max({int(spans.edges[k]), -PPU_LINE_ORIGIN, lo - o});
    const int x1 = std::min({int(spans.edges[k + 1]), PPU_LINE_PIXELS - PPU_LINE_ORIGIN, hi - o});
    for (int x = x0; x < x1;) {
      const int xx = b.hofs + o + x;
      const int n = std::min(8 - (xx & 7), x1 - x);
      const int w = ((xx & ~7) - (b.hofs & ~7)) >> 3;  // tile column on screen; 0 is never offset
      int sx = xx, y = line + b.vofs;
      if (w >= 1) {
        const int ox = (opt.hofs + 8 * (w - 1)) & 0x3FF;
        const uint16_t h = map_entry(opt, ox, opt.vofs);
        const uint16_t v = map_entry(opt, ox, (opt.vofs + 8) & 0x3FF);
        if (h & applies) sx = (xx & 7) | (8 * w + (h & 0x3F8));
        if (v & applies) y = line + v;
      }
      sx &= 0x3FF;
      y &= 0x3FF;
      const uint16_t e = map_entry(b, sx, y);
      uint64_t px = tile_row<4>(b, e, sx, y) >> (8 * (sx & 7));
      const uint16_t tag = uint16_t((e & 0x2000 ? tags.high : tags.low) + palette_base<4>(e));
      for (int i = 0; i < n; ++i, px >>= 8) {
        const uint8_t c = uint8_t(px);
        const int sxi = x + i;
        if (c) put(&buf[PPU_LINE_ORIGIN + sxi], uint16_t(tag + c));
        if (sxi >= 0 && sxi < 256) {
          if (index_row && c) index_row[sxi] = uint8_t(((e >> 10) & 7) << 4 | c);
          if (palette_row) palette_row[sxi] = uint8_t(((e >> 10) & 7) << 4);
        }
      }
      x += n;
    }
  }
}

PpuBgTags ppu_bg_tags(const Ppu* p, int mode, int layer) {
  // z-order in the top nibble; sprites sit at z 2, 6, 10 and 14.
  switch (mode) {
    case 0: {
      // BG4 carries BG2's layer nibble so BG3 wins at equal z.
      static const PpuBgTags kMode0[4] = {{0xC000, 0x8000}, {0xB120, 0x7120}, {0x3240, 0x1240}, {0x3160, 0x1160}};
      return kMode0[layer & 3];
    }
    case 1:
      if (layer == 0) return {0xC000, 0x8000};
      if (layer == 1) return {0xB100, 0x7100};
      return {uint16_t(p->regs.bgmode & 0x08 ? 0xF200 : 0x3200), 0x1200};
    case 2:
    case 3:
      // O3 > B1h > O2 > B2h > O1 > B1l > O0 > B2l.
      return layer == 0 ? PpuBgTags{0xC000, 0x4000} : PpuBgTags{0x8100, 0x1100};
    default:
      return {0x5000, 0x5000};
  }
}

// ---------------------------------------------------------------------------
// Line entry.

void ppu_fill_backdrop(Ppu* p, uint16_t* buf) {
  const int m = std::min<int>(p->margin, PPU_MAX_MARGIN);
  const int from = (PPU_LINE_ORIGIN - m) & ~3;
  const int to = std::min((m + 531) & ~3, PPU_LINE_PIXELS);
  // Eight pixels per store, then four: both ends are multiples of 4.
  const PixelLanes eight = PixelLanes{} + PPU_BACKDROP;
  int i = from;
  for (; i + 8 <= to; i += 8) std::memcpy(buf + i, &eight, sizeof eight);
  if (i < to) std::memcpy(buf + i, &eight, 8);
}

void ppu_update_mosaic_table(Ppu* p) {
  const int size = (p->regs.mosaic >> 4) + 1;
  if (size != p->mosaic_built_size) {
    for (int x = 0; x < 256; ++x) p->mosaic_table[x] = uint8_t(x - x % size);
    p->mosaic_built_size = uint8_t(size);
  }
  p->mosaic_start_line = 1;
}

int ppu_mosaic_row(const Ppu* p, int line) {
  const int size = (p->regs.mosaic >> 4) + 1;
  const int m = (line - p->mosaic_start_line) % size;
  return line - (m < 0 ? m + size : m);
}

void ppu_update_brightness_tables(Ppu* p) {
  const int b = p->regs.inidisp & 15;
  if (b == p->brightness_built) return;
  const auto scale = [b](int c) { return uint8_t((b * ((c << 3) | (c >> 2))) / 15); };
  for (int i = 0; i < 64; ++i) {
    p->bright_table[i] = scale(std::min(i, 31));
    p->half_table[i] = scale(i >> 1);
  }
  p->brightness_built = uint8_t(b);
}

int ppu_output_columns(const Ppu* p) {
  if (!p->output || p->output_pitch <= 0) return 0;
  // The margin and the output are set separately: never write past the pitch.
  return std::min(2 * std::min<int>(p->margin, PPU_MAX_MARGIN) + 256, int(p->output_pitch / 4));
}

bool ppu_begin_output_row(Ppu* p, int line, PpuOutputRow* out, bool widened) {
  const int columns = ppu_output_columns(p);
  if (columns <= 0 || line < 1 || line > 224) return false;
  uint32_t* row =
      reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(p->output) + size_t(line - 1) * size_t(p->output_pitch));
  const int M = std::min<int>(p->margin, PPU_MAX_MARGIN);
  const int left = std::min<int>(p->margin_left, M), right = std::min<int>(p->margin_right, M);
  const int from = widened ? -M : -left, to = widened ? 256 + M : 256 + right;
  // Screen X lands in column X + M; columns past the pitch are never written.
  for (int col = 0; col < std::min(M + from, columns); ++col) row[col] = 0;
  for (int col = std::max(M + to, 0); col < columns; ++col) row[col] = 0;
  *out = PpuOutputRow{row, M, left, right, from, std::min(to, columns - M)};
  return true;
}

void ppu_clear_output_row(Ppu* p, int line) {
  const int cols = ppu_output_columns(p);
  if (cols <= 0 || line < 1 || line > 224) return;
  uint8_t* row = reinterpret_cast<uint8_t*>(p->output) + size_t(line - 1) * size_t(p->output_pitch);
  std::memset(row, 0, size_t(cols) * 4);
}

void ppu_draw_bg_layers(Ppu* p, int line, int screen) {
  uint16_t* buf = screen ? p->sub_line : p->main_line;
  const int mode = p->regs.bgmode & 7;
  if (mode == 7) {
    uint16_t* target = ppu_layer_draw_target(p, line, screen, 0);
    ppu_draw_bg_mode7(p, target, line, screen, ppu_bg_tags(p, 7, 0).high);
    ppu_layer_merge_capture(p, line, screen, 0, buf);
    if (p->sprite_line_valid) ppu_draw_obj(p, line, screen, 0);
    return;
  }
  if (mode > 3) return;  // modes 4-6 draw per pixel
  if (p->sprite_line_valid) ppu_draw_obj(p, line, screen, 1);
  switch (mode) {
    case 0:
    case 1: {
      if (mode == 1 && screen == 0 && p->capture_selector) {
        ppu_capture_layer_indices(p, line, screen, 0);
        ppu_capture_layer_indices(p, line, screen, 1);
      }
      const int layers = mode == 0 ? 4 : 3;
      for (int layer = 0; layer < layers; ++layer) {
        uint16_t* target = ppu_layer_draw_target(p, line, screen, layer);
        const PpuBgTags tags = ppu_bg_tags(p, mode, layer);
        if (mode == 0 || layer == 2) ppu_draw_bg_2bpp(p, target, layer, line, screen, tags);
        else ppu_draw_bg_4bpp(p, target, layer, line, screen, tags);
        ppu_layer_merge_capture(p, line, screen, layer, buf);
      }
      break;
    }
    case 2:
      ppu_draw_bg_mode2(p, buf, 0, line, screen, ppu_bg_tags(p, 2, 0));
      ppu_draw_bg_mode2(p, buf, 1, line, screen, ppu_bg_tags(p, 2, 1));
      break;
    case 3:
      ppu_draw_bg_8bpp(p, buf, 0, line, screen, ppu_bg_tags(p, 3, 0));
      ppu_draw_bg_4bpp(p, buf, 1, line, screen, ppu_bg_tags(p, 3, 1));
      break;
  }
}

void ppu_draw_line(Ppu* p, int line, int full) {
  ppu_update_brightness_tables(p);
  ppu_fill_backdrop(p, p->obj_line);
  if (p->capture_surface[4]) std::memset(p->layer_lines[4], 0, sizeof p->layer_lines[4]);
  p->sprite_line_valid = !(p->regs.inidisp & 0x80) && ppu_evaluate_obj(p, line - 1);
  if (!full) return;
  // The layered path takes the lines it draws exactly as the per-pixel path.
  if ((p->render_flags & PPU_RENDER_LAYERED) && ppu_layered_draws_line(p)) ppu_compose_line(p, line);
  else ppu_draw_line_per_pixel(p, line);
  if (p->hd7_pixels) ppu_draw_mode7_hd(p, line);
}

void ppu_render_line(Ppu* p, int line) {
  ppu_journal_stamp_line(line + 1);
  ppu_track_sprite_motion(p, line);
  ppu_update_mosaic_table(p);
  if (line == 0) {
    p->time_over = p->range_over = 0;
    p->interlace_field ^= 1;
  } else if (line >= 1 && line <= 224) {
    // A hidden frame (run-ahead, turbo) still evaluates its sprites, which
    // the guest sees through STAT77, but draws no pixels.
    const bool hidden = p == g_ppu && g_snes && g_snes->hidden_frame;
    ppu_draw_line(p, line, hidden ? 0 : 1);
  }
}
