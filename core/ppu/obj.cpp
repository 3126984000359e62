// Sprites of the layered renderer: per-line evaluation with the console's
// 32-sprite and 34-tile limits, drawing into the sprite line, the game
// side's overlay sprites, and the copy of the sprite line into a screen.
#include <algorithm>
#include <cstring>

#include "core/ppu/ppu.h"
#include "core/ppu/render.h"
#include "core/ppu/tiles.h"
#include "core/ppu/widescreen.h"

namespace {

constexpr int kRangeLimit = 32;  // sprites per line
constexpr int kTileLimit = 34;   // 8-pixel sprite columns per line

struct ObjSize {
  uint8_t width, height;
};

// Sprite sizes by OBSEL bits 5-7: small, large. Codes 6 and 7 are not
// square: 16x32 small, 32x64 or 32x32 large.
constexpr ObjSize kObjSizes[8][2] = {{{8, 8}, {16, 16}},   {{8, 8}, {32, 32}},   {{8, 8}, {64, 64}},
                                     {{16, 16}, {32, 32}}, {{16, 16}, {64, 64}}, {{32, 32}, {64, 64}},
                                     {{16, 32}, {32, 64}}, {{16, 32}, {32, 32}}};

inline int high_bits(const Ppu* p, int index) {
  return (p->oam[PPU_OAM_HIGH_TABLE + (index >> 2)] >> ((index & 3) * 2)) & 3;
}

inline ObjSize obj_size(const Ppu* p, int index) { return kObjSizes[p->regs.obsel >> 5][high_bits(p, index) >> 1]; }

// The character row of sprite row r under vertical flip. A sprite twice as
// high as wide flips as two squares: each half upside down in its place.
inline int flipped_row(int r, ObjSize size) {
  const int w = size.width;
  if (size.height == w) return w - 1 - r;
  return r < w ? w - 1 - r : 3 * w - 1 - r;
}

inline bool bit_set(const uint8_t* bitmap, int n) { return bitmap[n >> 3] >> (n & 7) & 1; }

struct SpriteLine {
  Ppu* p;
  int line;          // sprite line (rendered line - 1)
  int first;         // priority-rotated first sprite
  int left, right;   // margins
  bool unlimited;    // render flag: no line limits
  bool overlays;     // the overlay list is set
  bool capture;      // the sprite capture rectangle is live on this line
  int tiles;         // columns counted toward the tile limit
  bool drew;
};

// Draws sprite `index` at screen X `x`; false when the tile limit stopped
// drawing. `clip_left`: its pixels left of X 0 are not drawn.
bool draw_sprite(SpriteLine& s, int index, int x, bool clip_left) {
  Ppu* p = s.p;
  const uint8_t* o = &p->oam[index * 4];
  const uint8_t tile = o[2], attr = o[3];
  const ObjSize size = obj_size(p, index);
  int r = (s.line - o[1]) & 0xFF;
  if (p->regs.setini & 0x02) r = r * 2 + (p->interlace_field == 0 ? 1 : 0);  // sprite interlace
  if (attr & 0x80) r = flipped_row(r, size);
  uint32_t base = uint32_t(p->regs.obsel & 7) << 13;
  if (attr & 1) base += uint32_t(((p->regs.obsel >> 3) & 3) + 1) << 12;
  const int palette = (attr >> 1) & 7;
  const uint16_t tag = uint16_t(((attr >> 4) & 3) << 14 | 0x2000 | 0x0400 | (palette < 4 ? 0x0200 : 0) | 0x80 |
                                palette << 4);
  const bool hflip = attr & 0x40;
  const PpuCaptureRect& rect = p->capture_rects[4];
  const bool captured = s.capture && index >= rect.first_sprite && index < rect.first_sprite + rect.sprite_count;
  const uint64_t order = uint64_t((index - s.first) & 0x7F) << 32;
  const uint16_t* vram = ppu_tiles::render_vram(p);

  for (int c = 0; c < size.width; c += 8) {
    const int sx = x + c;
    // Columns on the screen and its margins count toward the tile limit;
    // others (a HUD sprite anchored past a narrower side margin) are drawn
    // as long as they reach the line buffer.
    if (sx > -8 - s.left && sx < 256 + s.right) {
      if (!s.unlimited && ++s.tiles > kTileLimit) {
        p->time_over = 1;
        return false;
      }
    } else if (sx <= -8 - PPU_LINE_ORIGIN || sx >= PPU_LINE_PIXELS - PPU_LINE_ORIGIN) {
      continue;
    }
    s.drew = true;
    const int column = hflip ? size.width - 8 - c : c;  // flipped sprites count columns from the right
    // The row offset is not wrapped within the 256-tile table.
    const uint32_t number = uint32_t((r >> 3) << 4) + ((tile & 0xF0) | (((column >> 3) + tile) & 15));
    uint64_t px = ppu_tiles::decode_row<4>(vram, number * 16 + base + uint32_t(r & 7), hflip);
    if (!px) continue;
    if (!captured && !s.overlays && sx >= (clip_left ? 0 : -PPU_LINE_ORIGIN) &&
        sx + 8 <= PPU_LINE_PIXELS - PPU_LINE_ORIGIN) {
      // The common case, without branches on the pixel data: later sprites overwrite.
      ppu_tiles::overwrite8(&p->obj_line[PPU_LINE_ORIGIN + sx], px, tag);
      continue;
    }
    for (int i = 0; i < 8; ++i, px >>= 8) {
      const uint8_t colour = uint8_t(px);
      const int sxi = sx + i;
      if (!colour || sxi < (clip_left ? 0 : -PPU_LINE_ORIGIN) || sxi >= PPU_LINE_PIXELS - PPU_LINE_ORIGIN) continue;
      const int at = PPU_LINE_ORIGIN + sxi;
      const uint16_t v = uint16_t(tag | colour);
      if (captured && sxi >= rect.x0 && sxi < rect.x1) {
        p->layer_lines[4][at] = v;
        if (rect.flags & 1) continue;
      }
      p->obj_line[at] = v;
      if (s.overlays) p->overlay_order[at] = order;
    }
  }
  return true;
}

// The sprites that meet sprite line `line`, in evaluation order (from the
// priority-rotated first sprite); returns how many. The line index is made
// again only when the OAM or the sprite sizes changed since it was made.
int sprites_on_line(Ppu* p, int line, int first, uint8_t* out) {
  const uint16_t key = uint16_t(0x100 | (p->regs.obsel >> 5) << 1 | (p->regs.setini & 0x02));
  if (key != p->obj_rows_key || std::memcmp(p->obj_rows_oam, p->oam, PPU_OAM_BYTES) != 0) {
    std::memcpy(p->obj_rows_oam, p->oam, PPU_OAM_BYTES);
    p->obj_rows_key = key;
    std::memset(p->obj_rows, 0, sizeof p->obj_rows);
    const int height_shift = (p->regs.setini & 0x02) ? 1 : 0;  // sprite interlace halves the height
    for (int index = 0; index < 128; ++index) {
      const int y = p->oam[index * 4 + 1];
      const int height = obj_size(p, index).height >> height_shift;
      const uint64_t bit = uint64_t(1) << (index & 63);
      for (int r = 0; r < height; ++r) p->obj_rows[(y + r) & 0xFF][index >> 6] |= bit;
    }
  }
  const uint64_t* rows = p->obj_rows[line & 0xFF];
  int count = 0;
  // Sprites first..127, then 0..first - 1.
  const auto take = [&](int from, int to) {
    for (int word = from >> 6; word <= (to - 1) >> 6 && from < to; ++word) {
      uint64_t bits = rows[word];
      if (word == from >> 6) bits &= ~uint64_t(0) << (from & 63);
      if (word == (to - 1) >> 6 && (to & 63)) bits &= ~(~uint64_t(0) << (to & 63));
      for (; bits; bits &= bits - 1) out[count++] = uint8_t(word * 64 + __builtin_ctzll(bits));
    }
  };
  take(first, 128);
  take(0, first);
  return count;
}

}  // namespace

int ppu_obj_x(const Ppu* p, int k) {
  const int index = (k >> 1) & 127;
  const int x = p->oam[index * 4] | (high_bits(p, index) & 1) << 8;
  if (x >= 256 + p->margin_right) return x - 512;
  // Sprites parked just right of the screen show in the right margin only
  // when the game side lists them.
  if (x >= 256 && p->right_list_on && !bit_set(p->right_list, index)) return x - 512;
  return x;
}

bool ppu_evaluate_obj(Ppu* p, int line) {
  SpriteLine s{};
  s.p = p;
  s.line = line;
  s.first = (p->regs.oamaddh & 0x80) ? p->regs.oamaddl >> 1 : 0;  // priority rotation
  s.left = std::min<int>(p->margin_left, PPU_MAX_MARGIN);
  s.right = std::min<int>(p->margin_right, PPU_MAX_MARGIN);
  s.unlimited = p->render_flags & PPU_RENDER_NO_LIMITS;
  s.overlays = p->overlay_sprites && p->overlay_count;
  const PpuCaptureRect& rect = p->capture_rects[4];
  s.capture = p->capture_surface[4] && p->capture_width[4] && rect.x0 < rect.x1 && line >= rect.y0 && line < rect.y1;
  if (s.overlays) {
    std::memset(p->overlay_color, 0, sizeof p->overlay_color);
    std::memset(p->overlay_order, 0xFF, sizeof p->overlay_order);
  }

  uint8_t on_line[128];
  const int candidates = sprites_on_line(p, line, s.first, on_line);
  uint8_t found[128];
  int16_t found_x[128];
  bool found_clip[128];
  int count = 0;
  for (int n = 0; n < candidates; ++n) {
    const int index = on_line[n];
    const ObjSize size = obj_size(p, index);
    // The widescreen rules may skip the sprite, move it or clip its left part.
    int x = ppu_obj_x(p, index * 2), left;
    bool clip;
    if (!ppu_ws_obj_filter(p, index, size.width, &x, &left, &clip)) continue;
    if (count == kRangeLimit && !s.unlimited) {
      p->range_over = 1;
      break;
    }
    found[count] = uint8_t(index);
    found_clip[count] = clip;
    found_x[count++] = int16_t(x);
  }
  // The first sprite found is drawn last and stays on top.
  for (int j = count - 1; j >= 0; --j)
    if (!draw_sprite(s, found[j], found_x[j], found_clip[j])) break;
  if (s.overlays && ppu_draw_overlay_sprites(p, line, s.first)) s.drew = true;
  return s.drew;
}

bool ppu_draw_overlay_sprites(Ppu* p, int line, int first_sprite) {
  bool drew = false;
  for (uint32_t n = 0; n < p->overlay_count; ++n) {
    const PpuOverlaySprite& o = p->overlay_sprites[n];
    if (!o.pixels || !o.id || o.priority > 3 || o.oam_index < 0 || o.stride < o.width) continue;
    if (line < o.y || line >= int64_t(o.y) + o.height) continue;
    // Under the console sprite of the same OAM index, above later ones.
    const uint64_t key = uint64_t((o.oam_index - first_sprite) & 0x7F) << 32 | o.id;
    const uint16_t v = uint16_t(o.priority << 14 | (o.math ? 0x24C0 : 0x2680));
    const uint16_t* row = o.pixels + size_t(int64_t(line) - o.y) * o.stride;
    for (int c = 0; c < o.width; ++c) {
      const uint16_t px = row[c];
      const int64_t at = int64_t(o.x) + PPU_LINE_ORIGIN + c;
      if (!(px & 0x8000) || at < 0 || at >= PPU_LINE_PIXELS || key >= p->overlay_order[at]) continue;
      p->obj_line[at] = v;
      p->overlay_color[at] = px;
      p->overlay_order[at] = key;
      drew = true;
    }
  }
  return drew;
}

void ppu_draw_obj(Ppu* p, int line, int screen, int copy) {
  PpuSpanList spans;
  if (!ppu_layer_spans(p, PPU_WINDOW_OBJ, line, screen, &spans)) return;
  uint16_t* buf = screen ? p->sub_line : p->main_line;
  for (int k = 0; k < spans.count; ++k) {
    if (spans.inside >> k & 1) continue;
    const int from = PPU_LINE_ORIGIN + std::max<int>(spans.edges[k], -PPU_LINE_ORIGIN);
    const int to = PPU_LINE_ORIGIN + std::min<int>(spans.edges[k + 1], PPU_LINE_PIXELS - PPU_LINE_ORIGIN);
    if (copy) {
      if (to > from) std::memcpy(buf + from, p->obj_line + from, size_t(to - from) * sizeof *buf);
    } else {
      for (int i = from; i < to; ++i) buf[i] = std::max(buf[i], p->obj_line[i]);
    }
  }
}
