// The layered scanline renderer: the line entry, the colour and mosaic
// tables, and the background drawers of BG modes 0-6 (Mode 7 is in
// core/ppu/mode7.cpp). Each layer is drawn
// span by span and tile by tile (one tilemap and one character fetch per 8
// pixels) into tagged u16 line buffers that merge by keeping the larger value.
#include <algorithm>
#include <cstring>

#include "core/ppu/ppu.h"
#include "core/ppu/mode7.h"
#include "core/ppu/pixel.h"
#include "core/ppu/render.h"
#include "core/ppu/replay.h"
#include "core/ppu/tile_source.h"
#include "core/ppu/tiles.h"
#include "core/ppu/tracker.h"
#include "core/ppu/widescreen.h"
#include "core/snes.h"

using namespace ppu_tiles;

namespace {

inline void put(uint16_t* out, uint16_t v) {
  if (*out < v) *out = v;
}

// Merges eight decoded pixels (colour i in byte i, 0 = transparent) tagged
// with `tag` into a line buffer, keeping the larger value. Written without
// branches on the pixel data, which is as random as the picture.
inline void merge_lanes(uint16_t* out, PixelLanes c, uint16_t tag) {
  const PixelLanes v = (c + tag) & PixelLanes(c != 0);  // 0 = transparent
  PixelLanes o;
  std::memcpy(&o, out, sizeof o);
  const PixelLanes keep = PixelLanes(o > v);
  o = (o & keep) | (v & ~keep);
  std::memcpy(out, &o, sizeof o);
}
inline void merge8(uint16_t* out, uint64_t px, uint16_t tag) { merge_lanes(out, pixel_lanes(px), tag); }

inline void merge_partial(uint16_t* out, uint64_t px, uint16_t tag, int n) {
  for (int i = 0; i < n; ++i, px >>= 8) {
    const uint8_t c = uint8_t(px);
    if (c) put(&out[i], uint16_t(tag + c));
  }
}

// The first n of eight decoded pixels, merged.
inline void merge_tile(uint16_t* out, uint64_t px, uint16_t tag, int n) {
  if (n == 8) merge8(out, px, tag);
  else merge_partial(out, px, tag, n);
}

// The mosaic blocks over screen columns [x0, x1): fn(block, from, to) with
// the block's first column and its columns [from, to) inside the range.
template <class Fn>
inline void for_mosaic_blocks(const Ppu* p, int x0, int x1, Fn fn) {
  const int size = (p->regs.mosaic >> 4) + 1;
  for (int x = x0; x < x1;) {
    const int block = ppu_mosaic_column(p, x);
    const int end = std::min(block + size, x1);
    fn(block, x, end);
    x = end;
  }
}

inline void put_run(uint16_t* buf, int from, int to, uint16_t v) {
  for (int x = from; x < to; ++x) put(&buf[PPU_LINE_ORIGIN + x], v);
}

// The tag of entry e's pixels: its priority's tag plus its palette's base.
template <int kBpp>
inline uint16_t tile_tag(uint16_t e, PpuBgTags tags) {
  return uint16_t((e & 0x2000 ? tags.high : tags.low) + palette_base<kBpp>(e));
}

// Direct colour (CGWSEL bit 0) takes BG1's palette bits with its 8-bit
// colour index; an 8 bpp BG1 drawer notes them per column in `palette`
// (null when direct colour is off).
inline void note_palette(uint8_t* palette, int x, int n, uint16_t e) {
  if (palette) std::memset(palette + PPU_LINE_ORIGIN + x, (e >> 10) & 7, size_t(n));
}

// One span [x0, x1) of a layer line at tilemap row y; base_x = scroll + span
// offset. With `tile_source` set, entries of tiles not wholly on screen come
// from the widescreen tile source. `also`, when set, is a second line (the
// other screen's) that takes the same pixels.
template <int kBpp, bool kMosaic>
void draw_span(const Ppu* p, const BgLayer& b, uint16_t* buf, uint16_t* also, int x0, int x1, int base_x, int y,
               PpuBgTags tags, bool tile_source, uint8_t* palette) {
  x0 = std::max(x0, -PPU_LINE_ORIGIN);
  x1 = std::min(x1, PPU_LINE_PIXELS - PPU_LINE_ORIGIN);
  if constexpr (kMosaic) {
    for_mosaic_blocks(p, x0, x1, [&](int block, int from, int to) {
      const int sx = (base_x + block) & 0x3FF;
      uint32_t address;
      uint16_t e = map_entry(b, sx, y, &address);
      if (tile_source) e = ppu_ws_tile_lookup(b.layer, block - (sx & 7), y, uint16_t(b.hofs), uint16_t(address), e);
      const uint8_t c = uint8_t(tile_row<kBpp>(b, e, sx, y) >> (8 * (sx & 7)));
      note_palette(palette, from, to - from, e);
      if (!c) return;
      put_run(buf, from, to, uint16_t(tile_tag<kBpp>(e, tags) + c));
      if (also) put_run(also, from, to, uint16_t(tile_tag<kBpp>(e, tags) + c));
    });
  } else {
    for (int x = x0; x < x1;) {
      const int sx = (base_x + x) & 0x3FF;
      const int in = sx & 7;
      const int n = std::min(8 - in, x1 - x);
      uint32_t address;
      uint16_t e = map_entry(b, sx, y, &address);
      if (tile_source) e = ppu_ws_tile_lookup(b.layer, x - in, y, uint16_t(b.hofs), uint16_t(address), e);
      const uint64_t px = tile_row<kBpp>(b, e, sx, y) >> (8 * in);
      note_palette(palette, x, n, e);
      if (px) {
        merge_tile(&buf[PPU_LINE_ORIGIN + x], px, tile_tag<kBpp>(e, tags), n);
        if (also) merge_tile(&also[PPU_LINE_ORIGIN + x], px, tile_tag<kBpp>(e, tags), n);
      }
      x += n;
    }
  }
}

// Bytes `parity`, + 2, + 4 and + 6 of v in bytes 0-3.
inline uint64_t every_other(uint64_t v, int parity) {
  v = (v >> (8 * parity)) & 0x00FF00FF00FF00FFull;
  v = (v | v >> 8) & 0x0000FFFF0000FFFFull;
  return (v | v >> 16) & 0xFFFFFFFFull;
}

// Hires (modes 5 and 6): the layer lies on a 512-pixel plane of 16-pixel
// wide tiles, scrolled by twice its scroll value. Screen column x shows
// plane pixel 2 sx + 1 on the main screen and 2 sx on the sub screen, sx
// being x scrolled; 8 columns from an sx that is a multiple of 8 cover one
// tile. A layer drawn over the same spans on both screens is drawn into
// both at once, each tile fetched once.
struct HiresTargets {
  uint16_t* main;  // null: not drawn on the main screen
  uint16_t* sub;   // null: not drawn on the sub screen
};

// A hires layer's fetches on one tilemap row y (`tall`: 16-pixel high
// tiles), worked out once per line: the 16 pixels of the tile whose left
// edge is plane X `hx`, the left character's in *left and the right one's
// in *right; tile() returns the entry.
template <int kBpp>
struct HiresFetch {
  const uint16_t* vram;
  uint32_t map[2];     // word address of the row's entries for plane X 0-511 and 512-1023
  uint32_t name_base;  // character base, words
  int fine_y;          // row within an 8-row character
  int half;            // tall tiles: 16 when y lies in the lower character
  bool tall;

  HiresFetch(const BgLayer& b, int y, bool tall_tiles) : vram(b.vram), name_base(b.name_base), tall(tall_tiles) {
    const int vshift = tall ? 4 : 3;
    uint32_t a = uint32_t(b.sc & 0xFC) << 8 | uint32_t((y >> vshift) & 31) << 5;
    if ((b.sc & 2) && (y >> (vshift + 5) & 1)) a += (b.sc & 1) ? 0x800 : 0x400;
    map[0] = a;
    map[1] = a + ((b.sc & 1) ? 0x400 : 0);
    fine_y = y & 7;
    half = tall && (y & 8) ? 16 : 0;
  }

  uint16_t tile(int hx, uint64_t* left, uint64_t* right) const {
    const uint16_t e = vram[(map[(hx >> 9) & 1] + ((hx >> 4) & 31)) & (PPU_VRAM_WORDS - 1)];
    const bool hflip = e & 0x4000, vflip = e & 0x8000;
    uint32_t ch = e & 0x3FF;
    if (tall) ch += vflip ? 16 - half : half;
    const uint32_t row = uint32_t(vflip ? 7 - fine_y : fine_y);
    const uint32_t l = (ch + (hflip ? 1 : 0)) & 0x3FF, r = (ch + (hflip ? 0 : 1)) & 0x3FF;
    *left = decode_row<kBpp>(vram, name_base + l * 4 * kBpp + row, hflip);
    *right = decode_row<kBpp>(vram, name_base + r * 4 * kBpp + row, hflip);
    return e;
  }
};

// The first n of a screen's eight columns of a tile (`parity` 1: the main
// screen's odd plane pixels, 0: the sub screen's even ones) from column
// `in` of the group on, merged into `out`.
inline void merge_hires(uint16_t* out, uint64_t left, uint64_t right, int parity, int in, int n, uint16_t tag) {
  const uint64_t px = (every_other(left, parity) | every_other(right, parity) << 32) >> (8 * in);
  if (px) merge_tile(out, px, tag, n);
}

// A whole tile's eight columns of both screens: as 16-bit lanes the tile's
// 16 pixels pair up, the even (sub screen) pixel in the low byte and the
// odd (main screen) one in the high byte.
inline void merge_hires8(HiresTargets to, int at, uint64_t left, uint64_t right, uint16_t tag) {
  typedef uint64_t Halves __attribute__((vector_size(16)));
  const PixelLanes pairs = PixelLanes(Halves{left, right});  // in registers, not through memory
  if (to.main) merge_lanes(&to.main[at], pairs >> 8, tag);
  if (to.sub) merge_lanes(&to.sub[at], pairs & 0xFF, tag);
}

// The columns [x, x + n) of a tile from its column `in` on, on the screens of `to`.
[[gnu::always_inline]] inline void merge_hires_tile(HiresTargets to, int x, uint64_t left, uint64_t right, int in,
                                                    int n, uint16_t tag) {
  if (!(left | right)) return;
  if (n == 8) {
    merge_hires8(to, PPU_LINE_ORIGIN + x, left, right, tag);
    return;
  }
  if (to.main) merge_hires(&to.main[PPU_LINE_ORIGIN + x], left, right, 1, in, n, tag);
  if (to.sub) merge_hires(&to.sub[PPU_LINE_ORIGIN + x], left, right, 0, in, n, tag);
}

// One hires span [x0, x1) of a layer line at tilemap row y; mosaic blocks
// show the plane pixel 2 sx of their first column on both screens.
template <int kBpp, bool kMosaic>
void draw_span_hires(const Ppu* p, const BgLayer& b, bool tall, HiresTargets to, int x0, int x1, int base_x, int y,
                     PpuBgTags tags) {
  x0 = std::max(x0, -PPU_LINE_ORIGIN);
  x1 = std::min(x1, PPU_LINE_PIXELS - PPU_LINE_ORIGIN);
  if constexpr (kMosaic) {
    for_mosaic_blocks(p, x0, x1, [&](int block, int from, int until) {
      const int hx = (2 * (base_x + block)) & 0x3FF;
      const uint16_t e = map_entry_at(b, hx, y, 4, tall ? 4 : 3);
      const uint8_t c = uint8_t(
          decode_row<kBpp>(b.vram, char_row_address(b, e, hx, y, true, tall, 4 * kBpp), e & 0x4000) >> (8 * (hx & 7)));
      if (!c) return;
      const uint16_t v = uint16_t(tile_tag<kBpp>(e, tags) + c);
      for (uint16_t* buf : {to.main, to.sub})
        if (buf) put_run(buf, from, until, v);
    });
  } else {
    const HiresFetch<kBpp> fetch(b, y, tall);
    for (int x = x0; x < x1;) {
      const int sx = (base_x + x) & 0x1FF;
      const int in = sx & 7;
      const int n = std::min(8 - in, x1 - x);
      uint64_t left, right;
      const uint16_t e = fetch.tile(2 * (sx - in), &left, &right);
      merge_hires_tile(to, x, left, right, in, n, tile_tag<kBpp>(e, tags));
      x += n;
    }
  }
}

// The pixels [x0, x1) of a 16x16 layer line at tilemap row y that lie
// right of the screen take their entries and their place in the tile from
// the widescreen tile source (see tile16_source_pixel).
template <int kBpp, bool kMosaic>
void draw_tile16_source(const Ppu* p, const BgLayer& b, uint16_t* buf, uint16_t* also, int x0, int x1, int base_x,
                        int y, PpuBgTags tags) {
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
    if (!c) continue;
    put(&buf[PPU_LINE_ORIGIN + x], uint16_t(tile_tag<kBpp>(e, tags) + c));
    if (also) put(&also[PPU_LINE_ORIGIN + x], uint16_t(tile_tag<kBpp>(e, tags) + c));
  }
}

// The sampled columns [*lo, *hi) the margin hook leaves to a layer drawn by
// `drawer` (only the 4 bpp line and mosaic drawers and mode 2's leave any out).
inline void hook_free_columns(const Ppu* p, int layer, PpuWsDrawer drawer, int* lo, int* hi) {
  *lo = PPU_WS_X_MIN;
  *hi = PPU_WS_X_END;
  if (drawer == PPU_WS_DRAW_LINE_4BPP || drawer == PPU_WS_DRAW_MOSAIC_4BPP || drawer == PPU_WS_DRAW_MODE2)
    ppu_ws_hook_free_columns(p, layer, lo, hi);
}

// A layer line over its unmasked spans as `drawer` draws it (the widescreen
// HUD split, edge offsets and hook-free columns apply by drawer). `placed`:
// drawn into a local line that margin placement spreads afterwards. With
// `sub` set (screen 0, not placed) the layer goes into the sub screen's
// line too where its spans there are the same, each tile fetched once;
// true when it did.
template <int kBpp, bool kMosaic>
bool draw_layer(Ppu* p, uint16_t* buf, int layer, int line, int screen, PpuBgTags tags, bool big, PpuWsDrawer drawer,
                bool placed, uint8_t* palette = nullptr, uint16_t* sub = nullptr) {
  PpuSpanList spans;
  int16_t offsets[PPU_MAX_SPANS + 1];
  const bool on = ppu_ws_draw_spans(p, layer, line, screen, drawer, placed, &spans, offsets);
  if (sub) {
    PpuSpanList sub_spans;
    int16_t sub_offsets[PPU_MAX_SPANS + 1];
    const bool sub_on = ppu_ws_draw_spans(p, layer, line, 1, drawer, placed, &sub_spans, sub_offsets);
    if (on != sub_on || (on && !ppu_same_spans(spans, offsets, sub_spans, sub_offsets))) sub = nullptr;
  }
  if (!on) return sub != nullptr;
  const BgLayer b = bg_layer(p, layer, big);
  const int y = (ppu_bg_row(p, line, kMosaic) + b.vofs) & 0x3FF;
  int lo, hi;  // sampled columns the margin hook leaves to the layer
  hook_free_columns(p, layer, drawer, &lo, &hi);
  const bool four = drawer == PPU_WS_DRAW_LINE_4BPP || drawer == PPU_WS_DRAW_MOSAIC_4BPP;
  const bool source = layer <= 1 && !ppu_ws_tile_source_suppressed && ppu_ws_tile_source_active(layer);
  const bool tile_entries = source && four;
  const bool tile16 = source && big && kBpp != 8;
  for (int k = 0; k < spans.count; ++k) {
    if (spans.inside >> k & 1) continue;
    const int o = offsets[k];
    const int x0 = std::max(int(spans.edges[k]), lo - o), x1 = std::min(int(spans.edges[k + 1]), hi - o);
    if (tile16 && x1 > 256) {
      draw_span<kBpp, kMosaic>(p, b, buf, sub, x0, std::min(x1, 256), b.hofs + o, y, tags, false, palette);
      draw_tile16_source<kBpp, kMosaic>(p, b, buf, sub, std::max(x0, 256), x1, b.hofs + o, y, tags);
    } else {
      draw_span<kBpp, kMosaic>(p, b, buf, sub, x0, x1, b.hofs + o, y, tags, tile_entries, palette);
    }
  }
  return sub != nullptr;
}

// A 2 or 4 bpp layer by its tile size and mosaic: the 16x16, mosaic or line
// drawer (`sub` as draw_layer takes it).
template <int kBpp>
bool draw_by_tiles(Ppu* p, uint16_t* buf, int layer, int line, int screen, PpuBgTags tags, bool placed,
                   uint16_t* sub = nullptr) {
  constexpr PpuWsDrawer kLine = kBpp == 4 ? PPU_WS_DRAW_LINE_4BPP : PPU_WS_DRAW_LINE_2BPP;
  constexpr PpuWsDrawer kMosaic = kBpp == 4 ? PPU_WS_DRAW_MOSAIC_4BPP : PPU_WS_DRAW_PLAIN;
  constexpr PpuWsDrawer kPlain = PPU_WS_DRAW_PLAIN;
  if (big_tiles(p, layer)) {
    return mosaic_on(p, layer) ? draw_layer<kBpp, true>(p, buf, layer, line, screen, tags, true, kPlain, placed, {}, sub)
                               : draw_layer<kBpp, false>(p, buf, layer, line, screen, tags, true, kPlain, placed, {}, sub);
  }
  return mosaic_on(p, layer) ? draw_layer<kBpp, true>(p, buf, layer, line, screen, tags, false, kMosaic, placed, {}, sub)
                             : draw_layer<kBpp, false>(p, buf, layer, line, screen, tags, false, kLine, placed, {}, sub);
}

// Modes 0 and 1: a layer the widescreen configuration keeps at 256 pixels
// and spreads over the margins is drawn into a local line first; one that
// is not may go into the sub screen's line too (`sub`, as draw_layer takes
// it; true when it did).
template <int kBpp>
bool draw_placed(Ppu* p, uint16_t* buf, int layer, int line, int screen, PpuBgTags tags, uint16_t* sub = nullptr) {
  const PpuWsPlacement at = ppu_ws_placement(p, layer, line);
  if (at.kind == PPU_WS_PLACE_NONE) return draw_by_tiles<kBpp>(p, buf, layer, line, screen, tags, false, sub);
  uint16_t local[PPU_LINE_PIXELS];
  std::fill(local, local + PPU_LINE_PIXELS, PPU_BACKDROP);
  draw_by_tiles<kBpp>(p, local, layer, line, screen, tags, true);
  ppu_ws_place(p, at, layer, buf, local);
  return false;
}

// Offset-per-tile (modes 2, 4 and 6): each 8-pixel column but the first may
// take its horizontal and/or vertical scroll from BG3's tilemap: the entries
// at (BG3HOFS + 8 (w - 1), BG3VOFS) and one tile row further down apply to
// column w; in mode 4 the first alone, offsetting vertically when its bit 15
// is set, else horizontally. Bit 13 of an entry applies it to BG1, bit 14 to
// BG2. Mode 2 also fills the index capture planes. Mosaic lines go to the
// per-pixel path.
template <int kBpp, bool kHires>
void offset_per_tile_spans(Ppu* p, HiresTargets to, int layer, int line, int screen, const PpuSpanList& spans,
                           const int16_t* offsets, PpuBgTags tags, PpuWsDrawer drawer, uint8_t* palette) {
  const int mode = p->regs.bgmode & 7;
  int lo, hi;  // sampled columns the margin hook leaves to the layer
  hook_free_columns(p, layer, drawer, &lo, &hi);
  const bool big = big_tiles(p, layer);
  const BgLayer b = bg_layer(p, layer, big);
  const BgLayer opt = bg_layer(p, 2, big_tiles(p, 2));
  const uint16_t applies = layer == 0 ? 0x2000 : 0x4000;
  const int row = ppu_bg_row(p, line, false);
  uint16_t* buf = to.main ? to.main : to.sub;
  uint8_t* index_row = nullptr;
  uint8_t* palette_row = nullptr;
  if (mode == 2 && screen == 0 && p->capture_selector && line >= 1 && line <= 224) {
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
      int sx = xx, y = row + b.vofs;
      if (w >= 1) {
        const int ox = (opt.hofs + 8 * (w - 1)) & 0x3FF;
        uint16_t h = map_entry(opt, ox, opt.vofs), v;
        if (mode == 4) {
          v = (h & 0x8000) ? h : 0;
          if (v) h = 0;
        } else {
          v = map_entry(opt, ox, (opt.vofs + 8) & 0x3FF);
        }
        if (h & applies) sx = (xx & 7) | (8 * w + (h & 0x3F8));
        if (v & applies) y = row + v;
      }
      y &= 0x3FF;
      if constexpr (kHires) {
        sx &= 0x1FF;
        uint64_t left, right;
        const uint16_t e = HiresFetch<kBpp>(b, y, big).tile(2 * (sx & ~7), &left, &right);
        merge_hires_tile(to, x, left, right, sx & 7, n, tile_tag<kBpp>(e, tags));
        x += n;
        continue;
      }
      sx &= 0x3FF;
      const uint16_t e = map_entry(b, sx, y);
      uint64_t px = tile_row<kBpp>(b, e, sx, y) >> (8 * (sx & 7));
      note_palette(palette, x, n, e);
      const uint16_t tag = tile_tag<kBpp>(e, tags);
      if (!index_row && !palette_row) {
        if (px) merge_tile(&buf[PPU_LINE_ORIGIN + x], px, tag, n);
        x += n;
        continue;
      }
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

// The targets of a layer drawn on one screen.
inline HiresTargets one_screen(uint16_t* buf, int screen) {
  return screen ? HiresTargets{nullptr, buf} : HiresTargets{buf, nullptr};
}

template <int kBpp, bool kHires>
void draw_offset_per_tile(Ppu* p, uint16_t* buf, int layer, int line, int screen, PpuBgTags tags, uint8_t* palette) {
  const PpuWsDrawer drawer = ppu_ws_layer_drawer(p, layer);
  PpuSpanList spans;
  int16_t offsets[PPU_MAX_SPANS + 1];
  if (!ppu_ws_draw_spans(p, layer, line, screen, drawer, false, &spans, offsets)) return;
  offset_per_tile_spans<kBpp, kHires>(p, one_screen(buf, screen), layer, line, screen, spans, offsets, tags, drawer,
                                      palette);
}

// Mode 5's layers (BG1 4 bpp, BG2 2 bpp) over given spans.
template <int kBpp>
void hires_layer_spans(Ppu* p, HiresTargets to, int layer, int line, int, const PpuSpanList& spans,
                       const int16_t* offsets, PpuBgTags tags, PpuWsDrawer drawer) {
  const bool big = big_tiles(p, layer), mosaic = mosaic_on(p, layer);
  const BgLayer b = bg_layer(p, layer, big);
  const int y = (ppu_bg_row(p, line, mosaic) + b.vofs) & 0x3FF;
  int lo, hi;  // sampled columns the margin hook leaves to the layer
  hook_free_columns(p, layer, drawer, &lo, &hi);
  for (int k = 0; k < spans.count; ++k) {
    if (spans.inside >> k & 1) continue;
    const int o = offsets[k];
    const int x0 = std::max(int(spans.edges[k]), lo - o), x1 = std::min(int(spans.edges[k + 1]), hi - o);
    if (mosaic) draw_span_hires<kBpp, true>(p, b, big, to, x0, x1, b.hofs + o, y, tags);
    else draw_span_hires<kBpp, false>(p, b, big, to, x0, x1, b.hofs + o, y, tags);
  }
}

// Mode 6's BG1 (4 bpp, offset-per-tile) over given spans.
void hires_opt_spans(Ppu* p, HiresTargets to, int layer, int line, int screen, const PpuSpanList& spans,
                     const int16_t* offsets, PpuBgTags tags, PpuWsDrawer drawer) {
  offset_per_tile_spans<4, true>(p, to, layer, line, screen, spans, offsets, tags, drawer, nullptr);
}

using HiresDraw = void (*)(Ppu*, HiresTargets, int layer, int line, int screen, const PpuSpanList&, const int16_t*,
                           PpuBgTags, PpuWsDrawer);

// A hires layer line on one screen into `buf`, or (buf null) on both
// screens into their buffers, drawn into both at once where the screens'
// spans agree.
void draw_hires_layer(Ppu* p, HiresDraw draw, int layer, int line, int screen, uint16_t* buf) {
  const PpuBgTags tags = ppu_bg_tags(p, p->regs.bgmode & 7, layer);
  const PpuWsDrawer drawer = ppu_ws_layer_drawer(p, layer);
  PpuSpanList spans[2];
  int16_t offsets[2][PPU_MAX_SPANS + 1];
  if (buf) {
    if (ppu_ws_draw_spans(p, layer, line, screen, drawer, false, &spans[0], offsets[0]))
      draw(p, one_screen(buf, screen), layer, line, screen, spans[0], offsets[0], tags, drawer);
    return;
  }
  bool on[2];
  for (int s = 0; s < 2; ++s) on[s] = ppu_ws_draw_spans(p, layer, line, s, drawer, false, &spans[s], offsets[s]);
  if (on[0] && on[1] && ppu_same_spans(spans[0], offsets[0], spans[1], offsets[1])) {
    draw(p, HiresTargets{p->main_line, p->sub_line}, layer, line, 0, spans[0], offsets[0], tags, drawer);
    return;
  }
  for (int s = 0; s < 2; ++s)
    if (on[s])
      draw(p, one_screen(s ? p->sub_line : p->main_line, s), layer, line, s, spans[s], offsets[s], tags, drawer);
}

// The BG layers of a hires line (modes 5 and 6) on one screen, or (buf
// null) on both.
void draw_hires_layers(Ppu* p, int line, int screen, uint16_t* buf) {
  if ((p->regs.bgmode & 7) == 6) {
    draw_hires_layer(p, hires_opt_spans, 0, line, screen, buf);
    return;
  }
  draw_hires_layer(p, hires_layer_spans<4>, 0, line, screen, buf);
  draw_hires_layer(p, hires_layer_spans<2>, 1, line, screen, buf);
}

// BG1's palette line for direct colour on a screen, or null.
inline uint8_t* direct_palette(Ppu* p, int layer, int screen) {
  return layer == 0 && (p->regs.cgwsel & 1) ? p->bg1_palette[screen & 1] : nullptr;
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
  uint8_t* palette = direct_palette(p, layer, screen);
  if (mosaic_on(p, layer))
    draw_layer<8, true>(p, buf, layer, line, screen, tags, big, PPU_WS_DRAW_PLAIN, false, palette);
  else
    draw_layer<8, false>(p, buf, layer, line, screen, tags, big, PPU_WS_DRAW_PLAIN, false, palette);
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
  draw_offset_per_tile<4, false>(p, buf, layer, line, screen, tags, nullptr);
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
    case 4:
    case 5:
    case 6:
      // O3 > B1h > O2 > B2h > O1 > B1l > O0 > B2l (mode 6 has no BG2).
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

int ppu_bg_row(const Ppu* p, int line, bool mosaic) {
  const int row = mosaic ? ppu_mosaic_row(p, line) : line;
  const int mode = p->regs.bgmode & 7;
  if ((mode != 5 && mode != 6) || !(p->regs.setini & 0x01)) return row;
  return 2 * row + (!mosaic && p->interlace_field == 0 ? 1 : 0);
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

void ppu_draw_bg_layers(Ppu* p, int line, int screen, PpuSharedLayers* shared) {
  PpuSharedLayers none{false, 0};
  if (!shared || (p->regs.bgmode & 7) > 1) shared = &none;
  uint16_t* buf = screen ? p->sub_line : p->main_line;
  const int mode = p->regs.bgmode & 7;
  if (mode == 7) {
    uint16_t* target = ppu_layer_draw_target(p, line, screen, 0);
    ppu_draw_bg_mode7(p, target, line, screen, ppu_bg_tags(p, 7, 0).high);
    ppu_layer_merge_capture(p, line, screen, 0, buf);
    // EXTBG: BG2 shows the same plane, bit 7 of each pixel its priority.
    if (p->regs.setini & 0x40) ppu_draw_bg_mode7_extbg(p, buf, line, screen, ppu_bg_tags(p, 2, 1));
    if (p->sprite_line_valid) ppu_draw_obj(p, line, screen, 0);
    return;
  }
  // The sub screen's pass after a shared main screen pass: its sprites are down.
  const bool rest = screen == 1 && shared->on;
  if (p->sprite_line_valid && !rest) {
    ppu_draw_obj(p, line, screen, 1);
    if (shared->on) ppu_draw_obj(p, line, 1, 1);
  }
  switch (mode) {
    case 0:
    case 1: {
      if (mode == 1 && screen == 0 && p->capture_selector) {
        ppu_capture_layer_indices(p, line, screen, 0);
        ppu_capture_layer_indices(p, line, screen, 1);
      }
      const int layers = mode == 0 ? 4 : 3;
      for (int layer = 0; layer < layers; ++layer) {
        if (rest && (shared->layers >> layer & 1)) continue;
        uint16_t* target = ppu_layer_draw_target(p, line, screen, layer);
        const PpuBgTags tags = ppu_bg_tags(p, mode, layer);
        // A layer drawn into a capture line of its own is drawn per screen.
        uint16_t* sub = screen == 0 && shared->on && target == buf ? p->sub_line : nullptr;
        const bool both = mode == 0 || layer == 2 ? draw_placed<2>(p, target, layer, line, screen, tags, sub)
                                                   : draw_placed<4>(p, target, layer, line, screen, tags, sub);
        if (both) shared->layers |= uint8_t(1 << layer);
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
    case 4:
      draw_offset_per_tile<8, false>(p, buf, 0, line, screen, ppu_bg_tags(p, 4, 0), direct_palette(p, 0, screen));
      draw_offset_per_tile<2, false>(p, buf, 1, line, screen, ppu_bg_tags(p, 4, 1), nullptr);
      break;
    case 5:
    case 6:
      draw_hires_layers(p, line, screen, buf);
      break;
  }
}

void ppu_draw_hires_screens(Ppu* p, int line) {
  if (p->sprite_line_valid) {
    ppu_draw_obj(p, line, 0, 1);
    ppu_draw_obj(p, line, 1, 1);
  }
  draw_hires_layers(p, line, 0, nullptr);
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
