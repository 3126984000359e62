// The per-pixel renderer. Each background layer is sampled once per screen
// column (plain layers tile by tile, the others column by column through a
// one-entry tile-row cache) into keys that order by the mode's priority
// list; each output pixel then resolves its main and sub screens from those
// keys and the sprite line and is composed on its own. Windows and the
// layers' widescreen margins are decided once per line as per-column masks
// from the same span lists the layered path uses, so both paths agree
// wherever both can draw a line.
#include "core/ppu_pixel.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/ppu.h"
#include "core/ppu_math.h"
#include "core/ppu_mode7.h"
#include "core/ppu_render.h"
#include "core/ppu_tiles.h"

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
};

struct Resolved {
  int layer;        // 0-3 BG, 4 or 6 sprite, 5 backdrop
  uint16_t colour;  // BGR555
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
  int from, to;  // screen X drawn
  uint8_t off[2];                      // per screen: bit l = layer l (4 sprites) is not drawn at all
  uint8_t hidden[2][PPU_LINE_PIXELS];  // per screen and column: bit l = layer l not drawn here
  uint8_t color_inside[PPU_LINE_PIXELS];
  uint32_t keys[2][4][PPU_LINE_PIXELS];  // per screen (one for both unless hires) and layer
};

// Marks where a layer is not drawn on a screen: outside its spans (its
// margins) and in masked window spans; a layer that TM/TS or the layer mask
// turn off is off for the whole line.
void mark_hidden(PixelLine& L, int layer, int screen) {
  uint8_t* h = L.hidden[screen];
  const uint8_t bit = uint8_t(1u << layer);
  PpuSpanList spans;
  if (!ppu_layer_spans(L.p, layer, L.line, screen, &spans)) {
    L.off[screen] |= bit;
    return;
  }
  const auto mark = [&](int from, int to) {
    for (int x = std::max(from, L.from); x < std::min(to, L.to); ++x) h[PPU_LINE_ORIGIN + x] |= bit;
  };
  mark(L.from, spans.edges[0]);
  mark(spans.edges[spans.count], L.to);
  for (int k = 0; k < spans.count; ++k)
    if (spans.inside >> k & 1) mark(spans.edges[k], spans.edges[k + 1]);
}

int mode_index(const Ppu* p) {
  const int mode = p->regs.bgmode & 7;
  if (mode == 1 && (p->regs.bgmode & 0x08)) return 8;
  if (mode == 7 && (p->regs.setini & 0x40)) return 9;
  return mode;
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
  L.two_halves = L.hires || (r.setini & 0x08);
  L.opt = L.mode == 2 || L.mode == 4 || L.mode == 6;
  L.vram = render_vram(p);
  L.math = ppu_math::setup(p);
  L.need_sub = L.two_halves || (L.math.layers && L.math.use_sub && ((r.cgwsel >> 4) & 3) != 3);
  const bool interlace = L.hires && (r.setini & 0x01);
  for (int l = 0; l < 4; ++l) {
    LayerState& s = L.layers[l];
    s = LayerState{};
    s.bpp = kBpp[L.index][l];
    if (!s.bpp) continue;
    s.mosaic = (r.mosaic >> l & 1) && (r.mosaic >> 4) >= 1;
    if (L.mode == 7) continue;
    s.wide = L.hires || big_tiles(p, l);
    s.tall = big_tiles(p, l);
    s.b = bg_layer(p, l, false);
    s.direct = s.bpp == 8 && (r.cgwsel & 1);
    s.palette_base = L.mode == 0 ? uint16_t(32 * l) : 0;
    int row = s.mosaic ? ppu_mosaic_row(p, line) : line;
    if (interlace) row = 2 * row + (!s.mosaic && p->interlace_field == 0 ? 1 : 0);
    s.row = row;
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
      if (L.layers[l].bpp) mark_hidden(L, l, screen);
      else L.off[screen] |= uint8_t(1u << l);
    }
    if (p->sprite_line_valid) mark_hidden(L, PPU_WINDOW_OBJ, screen);
    else L.off[screen] |= kHiddenObj;
  }
  if (!L.need_sub) L.off[1] = 0xFF;
  std::memset(L.color_inside + PPU_LINE_ORIGIN + from, 0, size_t(to - from));
  PpuSpanList window;
  const int M = std::min<int>(p->margin, PPU_MAX_MARGIN);
  ppu_window_spans(&window, p, PPU_WINDOW_COLOR, line, std::min<int>(p->margin_left, M),
                   std::min<int>(p->margin_right, M));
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

inline Sample sample_bg(PixelLine& L, int layer, int x, int screen) {
  LayerState& s = L.layers[layer];
  const BgLayer& b = s.b;
  int xs = (s.mosaic ? ppu_mosaic_column(L.p, x) : x) + b.hofs;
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
    c.entry = map_entry_at(b, xs, y, hshift, vshift);
    const uint32_t address = char_row_address(b, c.entry, xs, y, s.wide, s.tall, uint32_t(4 * s.bpp));
    c.pixels = decode(b.vram, address, s.bpp, c.entry & 0x4000);
    c.x8 = xs >> 3;
    c.y = y;
  }
  return {uint8_t(c.pixels >> (8 * (xs & 7))), uint8_t((c.entry >> 10) & 7), uint8_t((c.entry >> 13) & 1)};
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

// A plain layer line (no mosaic, offset-per-tile or hires): one tilemap
// and character fetch per 8 columns.
template <int kBpp>
void sample_tiles(PixelLine& L, int layer, uint32_t* keys) {
  const LayerState& s = L.layers[layer];
  const BgLayer& b = s.b;
  const int hshift = s.wide ? 4 : 3, vshift = s.tall ? 4 : 3;
  const int y = (s.row + b.vofs) & 0x3FF;
  for (int x = L.from; x < L.to;) {
    const int xs = (x + b.hofs) & 0x3FF;
    const int n = std::min(8 - (xs & 7), L.to - x);
    const uint16_t e = map_entry_at(b, xs, y, hshift, vshift);
    uint64_t px = decode_row<kBpp>(b.vram, char_row_address(b, e, xs, y, s.wide, s.tall, 4 * kBpp), e & 0x4000) >>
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

// Samples a layer over the line's columns for one screen (both screens
// share the samples unless hires).
void sample_layer(PixelLine& L, int layer, int screen) {
  uint32_t* keys = L.keys[screen][layer] + PPU_LINE_ORIGIN;
  LayerState& s = L.layers[layer];
  s.cache = RowCache{};
  if (L.mode == 7) {
    for (int x = L.from; x < L.to; ++x) keys[x] = key_of(L, layer, sample_mode7(L, layer, x));
  } else if (!s.mosaic && !L.hires && !(L.opt && layer < 2)) {
    switch (s.bpp) {
      case 2: sample_tiles<2>(L, layer, keys); break;
      case 4: sample_tiles<4>(L, layer, keys); break;
      default: sample_tiles<8>(L, layer, keys); break;
    }
  } else {
    for (int x = L.from; x < L.to; ++x) keys[x] = key_of(L, layer, sample_bg(L, layer, x, screen));
  }
}

uint16_t bg_colour(const PixelLine& L, uint32_t key) {
  if ((key >> 12 & 3) == 0 && L.layers[0].direct) return ppu_pixel_direct_color(uint16_t(key & 0x7FF));
  return L.p->cgram[key & 0xFF];
}

// The front pixel of a screen at column x.
inline Resolved resolve(const PixelLine& L, int x, int screen) {
  const int at = PPU_LINE_ORIGIN + x;
  const uint8_t hidden = L.hidden[screen][at] | L.off[screen];
  const int slot = L.hires ? screen : 0;
  uint32_t best = 0;
  for (int l = 0; l < 4; ++l) {
    if (hidden >> l & 1) continue;
    const uint32_t k = L.keys[slot][l][at];
    best = k > best ? k : best;
  }
  if (!(hidden & kHiddenObj)) {
    const uint16_t obj = L.p->obj_line[at];
    if ((obj & 0x2000) && uint32_t(L.z->obj[obj >> 14]) << 16 > best)
      return {(obj >> 8) & 15, ppu_pixel_cgram_color(L.p, obj, at)};
  }
  if (!best) return {kLayerBackdrop, L.p->cgram[0]};
  return {int((best >> 12) & 3), bg_colour(L, best)};
}

inline uint32_t average(uint32_t a, uint32_t b) { return ((a ^ b) & 0xFEFEFE) / 2 + (a & b); }

inline uint32_t compose(const PixelLine& L, int x) {
  const Ppu* p = L.p;
  const Resolved main = resolve(L, x, 0);
  const bool inside = L.color_inside[PPU_LINE_ORIGIN + x];
  const ppu_math::Setup& m = L.math;
  const bool kept = ppu_math::select_by_window(p->regs.cgwsel >> 6, inside);
  const bool math = ppu_math::select_by_window(p->regs.cgwsel >> 4, inside) && ppu_math::takes_math(m, main.layer);
  Resolved sub{kLayerBackdrop, 0};
  if ((math && m.use_sub) || L.two_halves) sub = resolve(L, x, 1);
  const uint32_t odd = ppu_math::pixel(p, m, main.colour, kept, math, sub.colour, sub.layer == kLayerBackdrop);
  if (!L.two_halves) return odd;
  // The even half shows the sub screen, the fixed colour where it is transparent.
  const uint16_t even = sub.layer == kLayerBackdrop ? m.fixed : sub.colour;
  return average(ppu_math::to_output(p->bright_table, even), odd);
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
  if (mode >= 4 && mode <= 6) return false;
  if (mode == 2 && (r.mosaic & 3) && (r.mosaic >> 4)) return false;  // offset-per-tile with mosaic
  if (r.setini & 0x08) return false;                           // pseudo-hires
  if (mode == 7 && (r.setini & 0x40)) return false;            // EXTBG
  if ((r.cgwsel & 1) && (mode == 3 || mode == 7)) return false;  // direct colour
  return true;
}

void ppu_draw_line_per_pixel(Ppu* p, int line) {
  if (line < 1 || line > 224) return;
  if (p->regs.inidisp & 0x80) {  // forced blank
    ppu_clear_output_row(p, line);
    return;
  }
  PpuOutputRow out;
  if (!ppu_begin_output_row(p, line, &out)) {
    if ((p->regs.bgmode & 7) == 7) ppu_mode7_line_origin(p, line, &p->m7_line_origin_x, &p->m7_line_origin_y);
    return;
  }
  // About 28 KiB of per-column state: kept off the stack, one per thread.
  static thread_local PixelLine L;
  begin_line(L, p, line, out.from, out.to);
  for (int l = 0; l < 4; ++l) {
    if (!L.layers[l].bpp) continue;
    if (L.hires) {
      for (int screen = 0; screen < 2; ++screen)
        if (!(L.off[screen] >> l & 1)) sample_layer(L, l, screen);
    } else if (!(L.off[0] & L.off[1] & (1u << l))) {
      sample_layer(L, l, 0);
    }
  }
  for (int x = out.from; x < out.to; ++x) out.row[x + out.margin] = compose(L, x);
}
