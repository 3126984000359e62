// The per-pixel renderer. Each background layer is sampled once per screen
// column (plain layers tile by tile, the others column by column through a
// one-entry tile-row cache) into keys that order by the mode's priority
// list; each output pixel then resolves its main and sub screens from those
// keys and the sprite line and is composed on its own. Windows and the
// layers' widescreen margins are decided once per line as per-column masks
// from the same span lists the layered path uses, so both paths agree
// wherever both can draw a line.
//
// The widescreen geometry (HUD split, edge offsets, margin placement,
// hook-free columns, the tile source) comes from core/ppu/widescreen.h as
// the layered path draws it: a layer whose spans sample with offsets or
// that is placed across the margins gets keys per screen, sampled span by
// span. Layer capture and the margin hook see the tagged pixels the
// layered path would hold.
#include "core/ppu/pixel.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>

#include "core/ppu/ppu.h"
#include "core/ppu/color_math.h"
#include "core/ppu/mode7.h"
#include "core/ppu/render.h"
#include "core/ppu/tile_source.h"
#include "core/ppu/tiles.h"
#include "core/ppu/widescreen.h"

using namespace ppu_tiles;

namespace {

// --- Modes ------------------------------------------------------------------------
//
// Mode index: BGMODE bits 0-2, except mode 1 with BG3 priority (BGMODE bit
// 3) = 8 and mode 7 with EXTBG (SETINI bit 6) = 9.

constexpr int kModes = 10;
constexpr int8_t kObj = 4;   // list entry: sprites
constexpr int8_t kBoth = 2;  // list entry: a layer's tiles of either priority

struct Entry {
  int8_t layer;     // 0-3 BG1-BG4, kObj
  int8_t priority;  // BG: tile priority bit or kBoth; sprites: 0-3
};
struct PriorityList {
  Entry e[12];
  int n;
};

constexpr Entry O(int p) { return {kObj, int8_t(p)}; }
constexpr Entry Bh(int n) { return {int8_t(n - 1), 1}; }
constexpr Entry Bl(int n) { return {int8_t(n - 1), 0}; }
constexpr Entry B(int n) { return {int8_t(n - 1), kBoth}; }

// Front to back.
constexpr PriorityList kLists[kModes] = {
    {{O(3), Bh(1), Bh(2), O(2), Bl(1), Bl(2), O(1), Bh(3), Bh(4), O(0), Bl(3), Bl(4)}, 12},
    {{O(3), Bh(1), Bh(2), O(2), Bl(1), Bl(2), O(1), Bh(3), O(0), Bl(3)}, 10},
    {{O(3), Bh(1), O(2), Bh(2), O(1), Bl(1), O(0), Bl(2)}, 8},
    {{O(3), Bh(1), O(2), Bh(2), O(1), Bl(1), O(0), Bl(2)}, 8},
    {{O(3), Bh(1), O(2), Bh(2), O(1), Bl(1), O(0), Bl(2)}, 8},
    {{O(3), Bh(1), O(2), Bh(2), O(1), Bl(1), O(0), Bl(2)}, 8},
    {{O(3), Bh(1), O(2), O(1), Bl(1), O(0)}, 6},
    {{O(3), O(2), O(1), B(1), O(0)}, 5},
    {{Bh(3), O(3), Bh(1), Bh(2), O(2), Bl(1), Bl(2), O(1), O(0), Bl(3)}, 10},
    {{O(3), O(2), Bh(2), O(1), B(1), O(0), Bl(2)}, 7},
};

// The lists as z-orders: the front entry has the largest z, 0 = absent.
struct ZOrder {
  uint8_t bg[4][2];  // [layer][tile priority]
  uint8_t obj[4];    // [sprite priority]
};

constexpr ZOrder make_z(const PriorityList& list) {
  ZOrder z{};
  for (int i = 0; i < list.n; ++i) {
    const Entry e = list.e[i];
    const uint8_t v = uint8_t(list.n - i);
    if (e.layer == kObj) {
      z.obj[e.priority] = v;
    } else if (e.priority == kBoth) {
      z.bg[e.layer][0] = z.bg[e.layer][1] = v;
    } else {
      z.bg[e.layer][e.priority] = v;
    }
  }
  return z;
}

constexpr ZOrder kZ[kModes] = {make_z(kLists[0]), make_z(kLists[1]), make_z(kLists[2]), make_z(kLists[3]),
                               make_z(kLists[4]), make_z(kLists[5]), make_z(kLists[6]), make_z(kLists[7]),
                               make_z(kLists[8]), make_z(kLists[9])};

// Bits per pixel by mode index and layer; 0 = absent, 7 = EXTBG's BG2.
constexpr uint8_t kBpp[kModes][4] = {{2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0}, {8, 2, 0, 0},
                                     {4, 2, 0, 0}, {4, 0, 0, 0}, {8, 0, 0, 0}, {4, 4, 2, 0}, {8, 7, 0, 0}};

constexpr int kLayerBackdrop = 5;
constexpr uint8_t kHiddenObj = 1 << 4;

// --- Per-line state ------------------------------------------------------------------

// A background pixel: colour 0 = transparent.
struct Sample {
  uint8_t colour;    // index within the tile's palette (8 bpp: the whole index)
  uint8_t palette;   // the tile's palette bits
  uint8_t priority;  // the tile's priority bit
};

struct RowCache {
  int32_t x8 = INT32_MIN;  // scrolled X / 8 of the cached row
  int32_t y = 0;
  uint16_t entry = 0;
  uint64_t pixels = 0;  // colour of pixel i in byte i (flip applied)
};

struct LayerState {
  int bpp = 0;  // 0 = absent
  BgLayer b{};
  bool wide = false, tall = false;  // 16-pixel tiles across, down
  bool mosaic = false;
  bool direct = false;           // 8 bpp under direct colour
  uint16_t palette_base = 0;     // mode 0: 32 x layer
  int row = 0;                   // unscrolled row of the line (mosaic and interlace applied)
  RowCache cache;
  PpuBgTags tags{};              // the layered path's tags (for the margin hook and layer capture)
  // Widescreen geometry, shared with the layered path: the spans each
  // screen draws with their sampling offsets, the placement across the
  // margins, the columns the margin hook leaves and the tile source.
  PpuWsDrawer drawer = PPU_WS_DRAW_PLAIN;
  PpuWsPlacement place{};
  bool on[2] = {};
  PpuSpanList spans[2]{};
  int16_t offsets[2][PPU_MAX_SPANS + 1]{};
  bool shifted = false;  // offsets or placement: the keys carry the spans
  int lo = PPU_WS_X_MIN, hi = PPU_WS_X_END;
  bool tile_entries = false, tile16 = false;
  int slot[2] = {0, 0};  // the key line each screen reads
};

struct Resolved {
  int layer;        // 0-3 BG, 4 or 6 sprite, 5 backdrop
  uint16_t colour;  // BGR555
  uint32_t raw;     // the BG key, the sprite line's tagged pixel, or the margin hook's
};

// A sampled layer pixel as a key that orders by the mode's priority list:
// z << 16 | layer << 12 | palette << 8 | CGRAM index (8 bpp: the colour);
// 0 = transparent. The palette bits serve direct colour.
inline uint32_t key_base(const ZOrder& z, int layer, int priority, int palette) {
  return uint32_t(z.bg[layer][priority]) << 16 | uint32_t(layer) << 12 | uint32_t(palette) << 8;
}

struct PixelLine {
  Ppu* p;
  int line;
  int mode;   // BGMODE bits 0-2
  int index;  // mode index
  const ZOrder* z;
  bool hires;        // modes 5 and 6
  bool two_halves;   // hires or pseudo-hires: each pixel averages the sub and main halves
  bool need_sub;     // some pixel of the line looks at the sub screen
  bool opt;          // offset-per-tile (modes 2, 4, 6)
  BgLayer opt_layer; // BG3: where the offsets come from
  uint16_t opt_h[128], opt_v[128];
  uint8_t opt_valid[128];
  LayerState layers[4];
  int32_t m7x, m7y;  // Mode 7 line origin
  const uint16_t* vram;
  ppu_math::Setup math;
  int from, to;                 // screen X drawn
  int inner_from, inner_to;     // outside: black unless the layer is exempt (widened HUD lines)
  uint8_t exempt;               // bit n: layer n shows outside [inner_from, inner_to)
  bool hook, hook_sub;          // the margin hook draws into the main / sub screen
  uint8_t off[2];                      // per screen: bit l = layer l (4 sprites) is not drawn at all
  uint8_t hidden[2][PPU_LINE_PIXELS];  // per screen and column: bit l = layer l not drawn here
  uint8_t color_inside[PPU_LINE_PIXELS];
  uint32_t keys[2][4][PPU_LINE_PIXELS];  // per slot and layer
  const uint32_t* key_line[2][4];        // per screen and layer: the slot it reads
  uint32_t local[PPU_LINE_PIXELS];       // a placed layer before placement
  // With the margin hook: each screen's resolved pixels and the tags the hook was shown.
  Resolved resolved[2][PPU_LINE_PIXELS];
  uint16_t shown[2][PPU_LINE_PIXELS];
};

int mode_index(const Ppu* p) {
  const int mode = p->regs.bgmode & 7;
  if (mode == 1 && (p->regs.bgmode & 0x08)) return 8;
  if (mode == 7 && (p->regs.setini & 0x40)) return 9;
  return mode;
}

// The layered path's tag pair of a layer by mode index: EXTBG's BG2 sits
// where mode 2's BG2 does.
PpuBgTags layer_tags(const Ppu* p, int index, int layer) {
  switch (index) {
    case 8: return ppu_bg_tags(p, 1, layer);
    case 9: return layer == 0 ? ppu_bg_tags(p, 7, 0) : ppu_bg_tags(p, 2, 1);
    default: return ppu_bg_tags(p, index, layer);
  }
}

inline void mark(PixelLine& L, uint8_t* h, uint8_t bit, int from, int to) {
  for (int x = std::max(from, L.from); x < std::min(to, L.to); ++x) h[PPU_LINE_ORIGIN + x] |= bit;
}

// Marks where a layer is not drawn on a screen: outside its spans (its
// margins), in masked spans and outside the columns the margin hook leaves.
void mark_hidden(PixelLine& L, uint8_t bit, int screen, const PpuSpanList& spans, int lo, int hi) {
  uint8_t* h = L.hidden[screen];
  mark(L, h, bit, L.from, std::max<int>(spans.edges[0], lo));
  mark(L, h, bit, std::min<int>(spans.edges[spans.count], hi), L.to);
  for (int k = 0; k < spans.count; ++k)
    if (spans.inside >> k & 1) mark(L, h, bit, spans.edges[k], spans.edges[k + 1]);
}

// A layer's widescreen geometry on both screens, as the layered path draws it.
void layer_geometry(PixelLine& L, int l) {
  LayerState& s = L.layers[l];
  const Ppu* p = L.p;
  s.drawer = L.mode == 7 ? PPU_WS_DRAW_PLAIN : ppu_ws_layer_drawer(p, l);
  s.place = ppu_ws_placement(p, l, L.line);
  const bool placed = s.place.kind != PPU_WS_PLACE_NONE;
  if (s.drawer == PPU_WS_DRAW_LINE_4BPP || s.drawer == PPU_WS_DRAW_MOSAIC_4BPP || s.drawer == PPU_WS_DRAW_MODE2)
    ppu_ws_hook_free_columns(p, l, &s.lo, &s.hi);
  const bool source = l <= 1 && (L.mode <= 1 || L.mode == 3) && !ppu_ws_tile_source_suppressed &&
                      ppu_ws_tile_source_active(l);
  s.tile_entries = source && (s.drawer == PPU_WS_DRAW_LINE_4BPP || s.drawer == PPU_WS_DRAW_MOSAIC_4BPP);
  s.tile16 = source && big_tiles(p, l) && s.bpp != 8;
  bool offset = false;
  for (int screen = 0; screen < 2; ++screen) {
    s.on[screen] = ppu_ws_draw_spans(p, l, L.line, screen, s.drawer, placed, &s.spans[screen], s.offsets[screen]);
    if (!s.on[screen]) continue;
    for (int k = 0; k < s.spans[screen].count; ++k) offset |= s.offsets[screen][k] != 0;
  }
  s.shifted = placed || offset;
  const bool same = s.on[0] && s.on[1] && ppu_same_spans(s.spans[0], s.offsets[0], s.spans[1], s.offsets[1]);
  s.slot[0] = 0;
  s.slot[1] = (L.hires || (s.shifted && !same)) ? 1 : 0;
}

void begin_line(PixelLine& L, Ppu* p, int line, int from, int to) {
  const PpuRegisters& r = p->regs;
  L.p = p;
  L.line = line;
  L.from = from;
  L.to = to;
  L.mode = r.bgmode & 7;
  L.index = mode_index(p);
  L.z = &kZ[L.index];
  L.hires = L.mode == 5 || L.mode == 6;
  L.two_halves = ppu_line_two_halves(p);
  L.opt = L.mode == 2 || L.mode == 4 || L.mode == 6;
  L.vram = render_vram(p);
  L.math = ppu_math::setup(p);
  L.need_sub = L.two_halves || (L.math.layers && L.math.use_sub && ((r.cgwsel >> 4) & 3) != 3);
  for (int l = 0; l < 4; ++l) {
    LayerState& s = L.layers[l];
    s = LayerState{};
    s.bpp = kBpp[L.index][l];
    if (!s.bpp) continue;
    s.mosaic = (r.mosaic >> l & 1) && (r.mosaic >> 4) >= 1;
    s.tags = layer_tags(p, L.index, l);
    if (L.mode != 7) {
      s.wide = L.hires || big_tiles(p, l);
      s.tall = big_tiles(p, l);
      s.b = bg_layer(p, l, false);
      s.direct = s.bpp == 8 && (r.cgwsel & 1);
      s.palette_base = L.mode == 0 ? uint16_t(32 * l) : 0;
      s.row = ppu_bg_row(p, line, s.mosaic);
    }
    layer_geometry(L, l);
  }
  if (L.mode == 7) {
    ppu_mode7_line_origin(p, line, &L.m7x, &L.m7y);
    p->m7_line_origin_x = L.m7x;
    p->m7_line_origin_y = L.m7y;
    L.layers[0].direct = r.cgwsel & 1;
  }
  if (L.opt) {
    L.opt_layer = bg_layer(p, 2, big_tiles(p, 2));
    std::memset(L.opt_valid, 0, sizeof L.opt_valid);
  }

  for (int screen = 0; screen < 2; ++screen) {
    L.off[screen] = 0;
    std::memset(L.hidden[screen] + PPU_LINE_ORIGIN + from, 0, size_t(to - from));
    for (int l = 0; l < 4; ++l) {
      const LayerState& s = L.layers[l];
      const uint8_t bit = uint8_t(1u << l);
      if (!s.bpp || !s.on[screen]) L.off[screen] |= bit;
      else if (!s.shifted) mark_hidden(L, bit, screen, s.spans[screen], s.lo, s.hi);
      L.key_line[screen][l] = L.keys[s.slot[screen]][l];
    }
    PpuSpanList spans;
    if (p->sprite_line_valid && ppu_layer_spans(p, PPU_WINDOW_OBJ, line, screen, &spans))
      mark_hidden(L, kHiddenObj, screen, spans, PPU_WS_X_MIN, PPU_WS_X_END);
    else
      L.off[screen] |= kHiddenObj;
  }
  if (!L.need_sub) L.off[1] = 0xFF;
  std::memset(L.color_inside + PPU_LINE_ORIGIN + from, 0, size_t(to - from));
  PpuSpanList window;
  const bool widened = L.inner_from != from || L.inner_to != to;
  const int M = std::min<int>(p->margin, PPU_MAX_MARGIN);
  ppu_window_spans(&window, p, PPU_WINDOW_COLOR, line, widened ? M : -L.inner_from,
                   widened ? M : L.inner_to - 256);
  for (int k = 0; k < window.count; ++k) {
    if (!(window.inside >> k & 1)) continue;
    for (int x = std::max<int>(window.edges[k], from); x < std::min<int>(window.edges[k + 1], to); ++x)
      L.color_inside[PPU_LINE_ORIGIN + x] = 1;
  }
}

// --- Sampling -------------------------------------------------------------------------

// Offset-per-tile entries of tile column w >= 1: BG3's map at (BG3HOFS +
// 8 (w - 1), BG3VOFS) and one tile row further down.
void opt_entries(PixelLine& L, int w, uint16_t* h, uint16_t* v) {
  const int i = (w - 1) & 127;  // the BG3 map row repeats every 128 columns
  if (!L.opt_valid[i]) {
    const BgLayer& b = L.opt_layer;
    const int x = (b.hofs + 8 * (w - 1)) & 0x3FF;
    L.opt_h[i] = map_entry(b, x, b.vofs);
    L.opt_v[i] = map_entry(b, x, (b.vofs + 8) & 0x3FF);
    L.opt_valid[i] = 1;
  }
  *h = L.opt_h[i];
  *v = L.opt_v[i];
}

inline uint64_t decode(const uint16_t* vram, uint32_t address, int bpp, bool hflip) {
  switch (bpp) {
    case 2: return decode_row<2>(vram, address, hflip);
    case 4: return decode_row<4>(vram, address, hflip);
    default: return decode_row<8>(vram, address, hflip);
  }
}

inline Sample sample_mode7(const PixelLine& L, int layer, int x) {
  const PpuRegisters& r = L.p->regs;
  const int xx = L.layers[layer].mosaic ? ppu_mosaic_column(L.p, x) : x;
  const int u = (r.m7sel & 1) ? 255 - xx : xx;
  const uint8_t c = ppu_m7_sample(L.vram, r.m7sel, r.m7a * u + L.m7x, r.m7c * u + L.m7y);
  if (layer == 0) return {c, 0, 0};
  return {uint8_t(c & 0x7F), 0, uint8_t(c >> 7)};  // EXTBG: bit 7 is BG2's priority
}

// Screen column x sampled at x + o (a widescreen span offset).
inline Sample sample_bg(PixelLine& L, int layer, int x, int o, int screen) {
  LayerState& s = L.layers[layer];
  const BgLayer& b = s.b;
  const int column = s.mosaic ? ppu_mosaic_column(L.p, x) : x;
  int xs = column + o + b.hofs;
  int y = s.row + b.vofs;
  if (L.opt && layer < 2) {
    const int w = ((xs & ~7) - (b.hofs & ~7)) >> 3;  // tile column on screen; 0 is never offset
    if (w > 0) {
      uint16_t h, v;
      opt_entries(L, w, &h, &v);
      if (L.mode == 4) {  // one entry: bit 15 says which direction it offsets
        if (h & 0x8000) {
          v = h;
          h = 0;
        } else {
          v = 0;
        }
      }
      const uint16_t applies = layer == 0 ? 0x2000 : 0x4000;
      if (h & applies) xs = (xs & 7) | (8 * w + (h & 0x3F8));
      if (v & applies) y = s.row + v;
    }
  }
  if (L.hires) xs = 2 * xs + (screen == 0 && !s.mosaic ? 1 : 0);  // main: odd, sub: even columns
  xs &= 0x3FF;
  y &= 0x3FF;
  RowCache& c = s.cache;
  if (c.x8 != (xs >> 3) || c.y != y) {
    const int hshift = s.wide ? 4 : 3, vshift = s.tall ? 4 : 3;
    uint32_t address;
    c.entry = map_entry_at(b, xs, y, hshift, vshift, &address);
    // Tile entries from the widescreen source: 8x8 4 bpp tiles of modes 1
    // and 3, never hires or offset-per-tile.
    if (s.tile_entries) c.entry = ppu_ws_tile_lookup(layer, column - (xs & 7), y, uint16_t(b.hofs), uint16_t(address), c.entry);
    const uint32_t char_address = char_row_address(b, c.entry, xs, y, s.wide, s.tall, uint32_t(4 * s.bpp));
    c.pixels = decode(b.vram, char_address, s.bpp, c.entry & 0x4000);
    c.x8 = xs >> 3;
    c.y = y;
  }
  return {uint8_t(c.pixels >> (8 * (xs & 7))), uint8_t((c.entry >> 10) & 7), uint8_t((c.entry >> 13) & 1)};
}

// A 16x16 pixel right of the screen under the widescreen tile source.
inline Sample sample_tile16(const PixelLine& L, int layer, int x, int o) {
  const LayerState& s = L.layers[layer];
  BgLayer b = s.b;
  b.shift = 4;
  const int at = s.mosaic ? ppu_mosaic_column(L.p, x) : x;  // the pixel a mosaic block shows
  const int sx = (at + o + b.hofs) & 0x3FF, y = (s.row + b.vofs) & 0x3FF;
  uint16_t e;
  uint8_t c;
  if (at >= 256) {
    c = s.bpp == 2 ? tile16_source_pixel<2>(b, at, sx, y, &e) : tile16_source_pixel<4>(b, at, sx, y, &e);
  } else {
    e = map_entry(b, sx, y);
    c = uint8_t(decode(b.vram, char_row_address(b, e, sx, y, true, true, uint32_t(4 * s.bpp)), s.bpp, e & 0x4000) >>
                (8 * (sx & 7)));
  }
  return {c, uint8_t((e >> 10) & 7), uint8_t((e >> 13) & 1)};
}

// The CGRAM index of a layer's colour in a tile of `palette`.
inline uint32_t cgram_index(const LayerState& s, int palette, int colour) {
  switch (s.bpp) {
    case 2: return (s.palette_base + palette * 4 + colour) & 0xFF;
    case 4: return (palette * 16 + colour) & 0xFF;
    default: return uint32_t(colour);
  }
}

inline uint32_t key_of(const PixelLine& L, int layer, const Sample& s) {
  return s.colour ? key_base(*L.z, layer, s.priority, s.palette) | cgram_index(L.layers[layer], s.palette, s.colour)
                  : 0;
}

// Columns [a, b) of a plain layer line (no mosaic, offset-per-tile or
// hires), sampled at X + o: one tilemap and character fetch per 8 columns.
template <int kBpp>
void sample_tiles(PixelLine& L, int layer, uint32_t* keys, int a, int b, int o) {
  const LayerState& s = L.layers[layer];
  const BgLayer& bl = s.b;
  const int hshift = s.wide ? 4 : 3, vshift = s.tall ? 4 : 3;
  const int y = (s.row + bl.vofs) & 0x3FF;
  for (int x = a; x < b;) {
    const int xs = (x + o + bl.hofs) & 0x3FF;
    const int n = std::min(8 - (xs & 7), b - x);
    uint32_t address;
    uint16_t e = map_entry_at(bl, xs, y, hshift, vshift, &address);
    if (s.tile_entries) e = ppu_ws_tile_lookup(layer, x - (xs & 7), y, uint16_t(bl.hofs), uint16_t(address), e);
    uint64_t px = decode_row<kBpp>(bl.vram, char_row_address(bl, e, xs, y, s.wide, s.tall, 4 * kBpp), e & 0x4000) >>
                  (8 * (xs & 7));
    const int palette = (e >> 10) & 7;
    const uint32_t base = key_base(*L.z, layer, (e >> 13) & 1, palette) | cgram_index(s, palette, 0);
    for (int i = 0; i < n; ++i, px >>= 8) {
      const uint32_t c = uint32_t(px & 0xFF);
      keys[x + i] = c ? base + c : 0;
    }
    x += n;
  }
}

// Columns [a, b) of a layer for one screen, sampled at X + o, into `keys`
// (indexed by screen X).
void sample_range(PixelLine& L, int layer, uint32_t* keys, int a, int b, int o, int screen) {
  assert(a >= PPU_WS_X_MIN && b <= PPU_WS_X_END);
  LayerState& s = L.layers[layer];
  s.cache = RowCache{};
  if (L.mode == 7) {
    for (int x = a; x < b; ++x) keys[x] = key_of(L, layer, sample_mode7(L, layer, x));
    return;
  }
  const int split = s.tile16 ? std::clamp(256, a, b) : b;  // right of it: the tile source's 16x16 pixels
  if (!s.mosaic && !L.hires && !(L.opt && layer < 2)) {
    switch (s.bpp) {
      case 2: sample_tiles<2>(L, layer, keys, a, split, o); break;
      case 4: sample_tiles<4>(L, layer, keys, a, split, o); break;
      default: sample_tiles<8>(L, layer, keys, a, split, o); break;
    }
  } else {
    for (int x = a; x < split; ++x) keys[x] = key_of(L, layer, sample_bg(L, layer, x, o, screen));
  }
  for (int x = split; x < b; ++x) keys[x] = key_of(L, layer, sample_tile16(L, layer, x, o));
}

// Samples a layer over the line's columns. A layer without span offsets or
// placement is sampled once for both screens (unless hires), the windows
// being the screens' masks; otherwise each screen with its own spans gets
// its own keys, sampled span by span and placed like the layered path's
// local line.
void sample_layer(PixelLine& L, int l) {
  LayerState& s = L.layers[l];
  const uint8_t bit = uint8_t(1u << l);
  if (!s.shifted) {
    if (L.hires) {
      for (int screen = 0; screen < 2; ++screen)
        if (!(L.off[screen] & bit)) sample_range(L, l, L.keys[screen][l] + PPU_LINE_ORIGIN, L.from, L.to, 0, screen);
    } else if (!(L.off[0] & L.off[1] & bit)) {
      sample_range(L, l, L.keys[0][l] + PPU_LINE_ORIGIN, L.from, L.to, 0, 0);
    }
    return;
  }
  const bool placed = s.place.kind != PPU_WS_PLACE_NONE;
  for (int screen = 0; screen < 2; ++screen) {
    if ((L.off[screen] & bit) || s.slot[screen] != screen) continue;
    uint32_t* keys = L.keys[screen][l];
    uint32_t* target = placed ? L.local : keys;
    std::memset(keys, 0, sizeof L.keys[screen][l]);
    if (placed) std::memset(L.local, 0, sizeof L.local);
    const PpuSpanList& spans = s.spans[screen];
    for (int k = 0; k < spans.count; ++k) {
      if (spans.inside >> k & 1) continue;
      const int o = s.offsets[screen][k];
      const int a = std::max({int(spans.edges[k]), s.lo - o, PPU_WS_X_MIN});
      const int b = std::min({int(spans.edges[k + 1]), s.hi - o, PPU_WS_X_END});
      if (a < b) sample_range(L, l, target + PPU_LINE_ORIGIN, a, b, o, screen);
    }
    if (placed) ppu_ws_place(L.p, s.place, l, keys, L.local);
  }
}

uint16_t bg_colour(const PixelLine& L, uint32_t key) {
  if ((key >> 12 & 3) == 0 && L.layers[0].direct) return ppu_pixel_direct_color(uint16_t(key & 0x7FF));
  return L.p->cgram[key & 0xFF];
}

// The tagged pixel the layered path would hold for a background key.
inline uint16_t bg_tag(const PixelLine& L, int layer, uint32_t key) {
  const bool high = (key >> 16) == L.z->bg[layer][1];
  const PpuBgTags& t = L.layers[layer].tags;
  return uint16_t(((high ? t.high : t.low) & 0xFF00) | (key & 0xFF));
}

inline uint16_t tag_of(const PixelLine& L, const Resolved& r) {
  if (r.layer == kLayerBackdrop) return PPU_BACKDROP;
  if (r.layer == 4 || r.layer == 6) return uint16_t(r.raw);
  return bg_tag(L, r.layer, r.raw);
}

// The front pixel of a screen at column x.
inline Resolved resolve(const PixelLine& L, int x, int screen) {
  const int at = PPU_LINE_ORIGIN + x;
  const uint8_t hidden = L.hidden[screen][at] | L.off[screen];
  uint32_t best = 0;
  for (int l = 0; l < 4; ++l) {
    if (hidden >> l & 1) continue;
    const uint32_t k = L.key_line[screen][l][at];
    best = k > best ? k : best;
  }
  if (!(hidden & kHiddenObj)) {
    const uint16_t obj = L.p->obj_line[at];
    if ((obj & 0x2000) && uint32_t(L.z->obj[obj >> 14]) << 16 > best)
      return {(obj >> 8) & 15, ppu_pixel_cgram_color(L.p, obj, at), obj};
  }
  if (!best) return {kLayerBackdrop, L.p->cgram[0], 0};
  return {int((best >> 12) & 3), bg_colour(L, best), best};
}

// A screen's pixel at x: resolved, or what the margin hook drew there.
template <bool kWide>
inline Resolved screen_pixel(const PixelLine& L, int x, int screen) {
  if (!kWide || !L.hook || (screen == 1 && !L.hook_sub)) return resolve(L, x, screen);
  const int at = PPU_LINE_ORIGIN + x;
  const uint16_t tag = (screen ? L.p->sub_line : L.p->main_line)[at];
  if (tag == L.shown[screen][at]) return L.resolved[screen][at];
  // A sub-screen pixel of CGRAM index 0 is transparent, as in the layered compose.
  const int layer = screen == 1 && !(tag & 0xFF) ? kLayerBackdrop : ppu_pixel_layer(tag, L.mode);
  return {layer, ppu_pixel_cgram_color(L.p, tag, at), tag};
}

// One output pixel. kWide: the margin hook ran, or x may lie outside the
// side margins. `left` carries the column to the left of x for the sub
// halves of a hires or pseudo-hires line.
template <bool kWide>
inline uint32_t compose(const PixelLine& L, int x, ppu_math::HiresLeft& left) {
  const Ppu* p = L.p;
  const Resolved main = screen_pixel<kWide>(L, x, 0);
  const bool inside = L.color_inside[PPU_LINE_ORIGIN + x];
  const ppu_math::Setup& m = L.math;
  const bool kept = ppu_math::select_by_window(p->regs.cgwsel >> 6, inside);
  const bool math = ppu_math::select_by_window(p->regs.cgwsel >> 4, inside) && ppu_math::takes_math(m, main.layer);
  Resolved sub{kLayerBackdrop, 0, 0};
  if ((math && m.use_sub) || L.two_halves) sub = screen_pixel<kWide>(L, x, 1);
  const bool sub_transparent = sub.layer == kLayerBackdrop;
  const ppu_math::Decision d = ppu_math::decide(m, kept, math, sub_transparent);
  const bool black = kWide && (x < L.inner_from || x >= L.inner_to) && !(L.exempt >> main.layer & 1);
  const ppu_math::Channels main_channels = ppu_math::spread(main.colour), sub_channels = ppu_math::spread(sub.colour);
  const uint32_t main_half = ppu_math::blend(p, m, d, main_channels, sub_channels);
  if (!L.two_halves) return black ? 0 : main_half;
  const uint32_t out = ppu_math::hires_pixel(p, m, left, d, main_channels, main_half, sub_channels, sub_transparent);
  return black ? 0 : out;
}

// --- Widescreen and capture outputs -------------------------------------------------------

// Mode 2 fills the capture planes from the offset-per-tile samples, over
// the columns 0-255 each layer draws on the main screen.
void capture_mode2_planes(PixelLine& L) {
  Ppu* p = L.p;
  if (L.mode != 2 || !p->capture_selector) return;
  for (int l = 0; l < 2; ++l) {
    LayerState& s = L.layers[l];
    if (!s.on[0]) continue;
    uint8_t* index_row = p->capture_selector == l + 1 ? p->capture_index_plane[L.line - 1] : nullptr;
    uint8_t* palette_row = l == 0 ? p->capture_palette_plane[L.line - 1] : nullptr;
    if (index_row) std::memset(index_row, 0, 256);
    if (palette_row) std::memset(palette_row, 0, 256);
    if (!index_row && !palette_row) continue;
    const PpuSpanList& spans = s.spans[0];
    for (int k = 0; k < spans.count; ++k) {
      if (spans.inside >> k & 1) continue;
      const int o = s.offsets[0][k];
      s.cache = RowCache{};
      const int a = std::max({int(spans.edges[k]), s.lo - o, 0});
      const int b = std::min({int(spans.edges[k + 1]), s.hi - o, 256});
      for (int x = a; x < b; ++x) {
        const Sample smp = sample_bg(L, l, x, o, 0);
        if (index_row && smp.colour) index_row[x] = uint8_t(smp.palette << 4 | smp.colour);
        if (palette_row) palette_row[x] = uint8_t(smp.palette << 4);
      }
    }
  }
}

// Layers with a capture rectangle on this line (modes 0, 1 and 7, as the
// layered path draws them through their scratch lines): the main screen's
// pixels of the layer go to its capture surface, and with the hide bit the
// rectangle's columns leave the picture on both screens.
void capture_layers(PixelLine& L) {
  Ppu* p = L.p;
  if (L.mode != 0 && L.mode != 1 && L.mode != 7) return;
  for (int l = 0; l < (L.mode == 7 ? 1 : 4); ++l) {
    const LayerState& s = L.layers[l];
    if (!s.bpp || !ppu_capture_covers(p, l, L.line)) continue;
    uint16_t* scratch = p->layer_lines[l];
    std::memset(scratch, 0, sizeof p->layer_lines[l]);
    const uint8_t bit = uint8_t(1u << l);
    if (!(L.off[0] & bit)) {
      for (int x = L.from; x < L.to; ++x) {
        const int at = PPU_LINE_ORIGIN + x;
        const uint32_t key = L.key_line[0][l][at];
        if (key && !(L.hidden[0][at] & bit)) scratch[at] = bg_tag(L, l, key);
      }
    }
    ppu_capture_layer_line(p, l, L.line);
    const PpuCaptureRect& r = p->capture_rects[l];
    if (!(r.flags & 1)) continue;
    for (int screen = 0; screen < 2; ++screen) mark(L, L.hidden[screen], bit, r.x0, r.x1);
  }
}

// The margin hook sees each screen as the layered path would hold it, as
// tagged pixels; what it changes is composed from its tags.
void run_margin_hook(PixelLine& L) {
  Ppu* p = L.p;
  const PpuRegisters& r = p->regs;
  L.hook = p->margin_hook && (p->margin_left || p->margin_right);
  L.hook_sub = L.hook && ((r.cgwsel >> 4) & 3) != 3 && (r.cgwsel & 2) && (r.cgadsub & 0x3F) && r.ts;
  if (!L.hook) return;
  for (int screen = 0; screen < (L.hook_sub ? 2 : 1); ++screen) {
    uint16_t* buf = screen ? p->sub_line : p->main_line;
    ppu_fill_backdrop(p, buf);
    for (int x = L.from; x < L.to; ++x) {
      const int at = PPU_LINE_ORIGIN + x;
      L.resolved[screen][at] = resolve(L, x, screen);
      buf[at] = L.shown[screen][at] = tag_of(L, L.resolved[screen][at]);
    }
    p->margin_hook(p, L.line, screen, p->margin_hook_context);
  }
}

}  // namespace

uint16_t ppu_pixel_direct_color(uint16_t v) {
  const int r = ((v & 7) << 2) | ((v >> 7) & 2);
  const int g = (((v >> 7) & 4) | (v & 0x38)) >> 1;
  const int b = (((v >> 5) & 0x20) | (v & 0xC0)) >> 3;
  return uint16_t(r | g << 5 | b << 10);
}

bool ppu_layered_draws_line(const Ppu* p) {
  const PpuRegisters& r = p->regs;
  const int mode = r.bgmode & 7;
  // Offset-per-tile with mosaic on a layer that takes the offsets.
  const bool opt = mode == 2 || mode == 4 || mode == 6;
  if (opt && (r.mosaic >> 4) && (r.mosaic & (mode == 6 ? 1 : 3))) return false;
  // Direct colour where the margin hook may draw BG1 pixels of its own.
  const bool direct = (r.cgwsel & 1) && (mode == 3 || mode == 4 || mode == 7);
  if (direct && p->margin_hook && (p->margin_left || p->margin_right)) return false;
  return true;
}

void ppu_draw_line_per_pixel(Ppu* p, int line) {
  if (line < 1 || line > 224) return;
  for (int l = 0; l < PPU_CAPTURE_LAYERS; ++l) {
    if (p->capture_surface[l] && p->capture_width[l])
      std::memset(reinterpret_cast<uint8_t*>(p->capture_surface[l]) + size_t(line - 1) * p->capture_width[l], 0,
                  p->capture_width[l]);
  }
  if (p->regs.inidisp & 0x80) {  // forced blank
    ppu_clear_output_row(p, line);
    return;
  }
  // HUD anchoring may widen the line to the whole margin M; outside the
  // side margins only the anchored layers show.
  const PpuWsWidening wide = ppu_ws_compose_widening(p, line);
  const int M = std::min<int>(p->margin, PPU_MAX_MARGIN);
  const int left = std::min<int>(p->margin_left, M), right = std::min<int>(p->margin_right, M);
  // About 60 KiB of per-column state: kept off the stack, one per thread.
  static thread_local PixelLine L;
  L.inner_from = -left;
  L.inner_to = 256 + right;
  L.exempt = wide.exempt;
  begin_line(L, p, line, wide.widened ? -M : -left, wide.widened ? 256 + M : 256 + right);
  if (L.mode == 1 && p->capture_selector) {
    ppu_capture_layer_indices(p, line, 0, 0);
    ppu_capture_layer_indices(p, line, 0, 1);
  }
  capture_mode2_planes(L);
  for (int l = 0; l < 4; ++l)
    if (L.layers[l].bpp) sample_layer(L, l);
  capture_layers(L);
  run_margin_hook(L);
  PpuOutputRow out;
  if (ppu_begin_output_row(p, line, &out, wide.widened)) {
    uint32_t* row = out.row + out.margin;
    ppu_math::HiresLeft left = ppu_math::hires_line_start(p, L.math);
    if (L.hook || out.from < L.inner_from || out.to > L.inner_to) {
      for (int x = out.from; x < out.to; ++x) row[x] = compose<true>(L, x, left);
    } else {
      for (int x = out.from; x < out.to; ++x) row[x] = compose<false>(L, x, left);
    }
  }
  ppu_capture_layer_line(p, 4, line);
}
