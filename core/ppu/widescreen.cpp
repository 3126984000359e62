// Widescreen margins and HUD anchoring: which layers extend into the
// margins on a line, how a background's spans are split for HUD columns and
// edge offsets, how a layer drawn at 256 pixels is placed across the wide
// line, the sprite rules of the margins, and when the compose widens.
#include "core/ppu/widescreen.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "core/ppu/ppu.h"
#include "core/ppu/render.h"

// Negative until edge_clip_on first runs; it then holds 1 or 0, read once from the environment:
// unset, empty, or any value not starting with '0' gives 1.
int8_t ppu_ws_obj_edge_clip = -1;

namespace {

// Margins in use, clamped to what a line buffer holds.
struct Margins {
  // left and right are the per-side margins, m the full margin that HUD anchoring and scaling use;
  // each is capped at PPU_MAX_MARGIN so a line buffer is never overrun.
  int left, right, m;
};
inline Margins margins(const Ppu* p) {
  return {std::min<int>(p->margin_left, PPU_MAX_MARGIN), std::min<int>(p->margin_right, PPU_MAX_MARGIN),
          std::min<int>(p->margin, PPU_MAX_MARGIN)};
}

// Half-open line range [start, end); a start not below end, including the all-zero default, covers
// nothing.
inline bool covers(uint8_t start, uint8_t end, int line) { return start < end && line >= start && line < end; }

inline bool in_range(const Ppu* p, int range, int layer, int line) {
  return covers(p->ws_clip.range_start[range][layer], p->ws_clip.range_end[range][layer], line);
}

// Bit 7 of hud_flags turns on anchoring, which moves HUD zones out by the full margin m instead of
// the per-side margins; the low seven bits are the line below which BG3 counts as HUD.
inline bool anchoring(const Ppu* p) { return p->hud_flags & 0x80; }
inline int bg3_hud_limit(const Ppu* p) { return p->hud_flags & 0x7F; }

// The layer's first HUD table entry that counts on this line; -1 for none.
int hud_entry(const Ppu* p, int layer, int line) {
  const PpuWsClip& c = p->ws_clip;
  // Entry 0 is checked before entry 1, and an entry counts only with a column start above 0 and
  // below its column end.
  for (int e = 0; e < 2; ++e) {
    if (!covers(c.hud_line_start[e][layer], c.hud_line_end[e][layer], line)) continue;
    if (c.hud_column_start[e][layer] > 0 && c.hud_column_start[e][layer] < c.hud_column_end[e][layer]) return e;
  }
  return -1;
}

// The five HUD spans over [-l, 256 + r): the left HUD columns [0, cs)
// shown at the left edge, a hidden gap, the middle [cs, ce), a hidden gap,
// and the right HUD columns [ce, 256) shown at the right edge.
void five_spans(PpuSpanList* s, int16_t* offsets, int l, int r, int cs, int ce) {
  // Example with l = r = 32, cs = 48, ce = 208: edges -32, 16, 48, 208, 240, 288, so [-32, 16)
  // shows columns 0-47, [48, 208) stays, [240, 288) shows columns 208-255, and [16, 48) and [208,
  // 240) are hidden.
  const int16_t edges[6] = {int16_t(-l), int16_t(cs - l), int16_t(cs), int16_t(ce), int16_t(ce + r), int16_t(256 + r)};
  *s = PpuSpanList{};
  std::memcpy(s->edges, edges, sizeof edges);
  s->count = 5;
  s->inside = 0x0A;  // spans 1 and 3 are not drawn
  const int16_t shift[5] = {int16_t(l), 0, 0, 0, int16_t(-r)};
  for (int k = 0; k < 5; ++k) offsets[k] = shift[k];
}

// A line the windows leave whole: one span whose inside bit 0 is clear.
inline bool one_unmasked_span(const PpuSpanList& s) { return s.count == 1 && !(s.inside & 1); }

// BG3's HUD lines (2 bpp line drawer): the left and right HUD zones move
// out to the edges of the full margin.
bool bg3_hud_split(const Ppu* p, int line, PpuSpanList* spans, int16_t* offsets) {
  const int m = margins(p).m;
  if (line >= bg3_hud_limit(p) || !m) return false;
  // Without anchoring only an unwindowed line is split; with anchoring the existing spans are
  // replaced whatever they were.
  if (!anchoring(p) && !one_unmasked_span(*spans)) return false;
  const int cs = p->hud_left_end_x, ce = p->hud_right_start_x;
  if (cs > ce) return false;  // zones that overlap leave the line as it is
  five_spans(spans, offsets, m, m, cs, ce);
  return true;
}

// Edge offsets: the parts of a line in the margins sample the tilemap
// further out by the layer's offsets.
void edge_offsets(const Ppu* p, int layer, PpuSpanList* spans, int16_t* offsets) {
  if (!p->margin_left && !p->margin_right) return;
  const int left = p->ws_clip.edge_left[layer], right = p->ws_clip.edge_right[layer];
  if (!left && !right) return;
  // Both splits come first so no span straddles 0 or 256; a straddling span would be neither
  // wholly left nor wholly right and would keep its zero offset. Spans inside the screen are never
  // shifted.
  ppu_window_split_span(spans, offsets, 0);
  ppu_window_split_span(spans, offsets, 256);
  for (int k = 0; k < spans->count; ++k) {
    if (spans->edges[k + 1] <= 0) offsets[k] = int16_t(offsets[k] - left);
    else if (spans->edges[k] >= 256) offsets[k] = int16_t(offsets[k] + right);
  }
}

bool edge_clip_on() {
  if (ppu_ws_obj_edge_clip < 0) {
    const char* v = std::getenv("CORVELQUIN_WS_OBJ_EDGE_CLIP");
    ppu_ws_obj_edge_clip = (!v || !*v || v[0] != '0') ? 1 : 0;
  }
  return ppu_ws_obj_edge_clip;
}

inline bool bit_set(const uint8_t* bitmap, int n) { return bitmap[n >> 3] >> (n & 7) & 1; }

// Applies only when hud_line is set and the sprite's Y is 224 or more or above hud_line; a range
// with count 0 matches no sprite.
bool hud_sprite(const Ppu* p, int index, int y) {
  if (!p->hud_line || !(y >= 224 || y < p->hud_line)) return false;
  const auto in = [index](int first, int count) { return count && index >= first && index < first + count; };
  return in(p->hud_sprites1_first, p->hud_sprites1_count) || in(p->hud_sprites2_first, p->hud_sprites2_count);
}

inline bool hud_sprite_ranges(const Ppu* p) { return p->hud_sprites1_count || p->hud_sprites2_count; }

// --- Placement ----------------------------------------------------------------------------

template <class T>
inline void merge(T* dst, const T* src, int x, int sx) {
  // Coordinates are relative to the screen's left edge, and PPU_LINE_ORIGIN lets negative margin
  // columns index the buffer. The larger value wins, so merges over the same pixel give the same
  // result in any order.
  assert(x >= PPU_WS_X_MIN && x < PPU_WS_X_END && sx >= PPU_WS_X_MIN && sx < PPU_WS_X_END);
  T& d = dst[PPU_LINE_ORIGIN + x];
  const T v = src[PPU_LINE_ORIGIN + sx];
  if (d < v) d = v;
}

// Screen column that a margin column shows when the screen wraps or is
// mirrored at its edges; margins wider than the screen wrap or mirror again.
inline int wrap_column(int x) { return x & 255; }
// Reflects about the outer edge columns without repeating them: -1 gives 1, 256 gives 254, and
// -300 becomes 300 and then 210.
inline int mirror_column(int x) {
  while (x < 0 || x > 255) x = x < 0 ? -x : 510 - x;
  return x;
}

template <class T>
void fill_margins(const Ppu* p, T* dst, const T* src, bool wrap, bool use_m) {
  const Margins g = margins(p);
  // The screen is copied one to one first, then each margin column takes a wrapped or mirrored
  // screen column; use_m puts the full margin on both sides instead of left and right.
  for (int x = 0; x < 256; ++x) merge(dst, src, x, x);
  const int left = use_m ? g.m : g.left, right = use_m ? g.m : g.right;
  for (int x = -left; x < 0; ++x) merge(dst, src, x, wrap ? wrap_column(x) : mirror_column(x));
  for (int x = 256; x < 256 + right; ++x) merge(dst, src, x, wrap ? wrap_column(x) : mirror_column(x));
}

template <class T>
void scale_line(const Ppu* p, T* dst, const T* src) {
  const int m = margins(p).m;
  // Squeezes 256 columns across 2m + 256. With m = 64 the width is 384: x = -64 reads column 0, x
  // = 0 reads 42, x = 319 reads 255; the clamp keeps rounding inside the screen.
  for (int x = -m; x < 256 + m; ++x) merge(dst, src, x, std::clamp((x + m) * 256 / (2 * m + 256), 0, 255));
}

template <class T>
void stretch_spans(const Ppu* p, T* dst, const T* src, const PpuWsStretchSpan* spans, int count) {
  const Margins g = margins(p);
  // Empty or reversed spans are skipped, and destinations are clipped to the margins in use.
  count = std::clamp(count, 0, 8);  // the region holds eight
  for (int k = 0; k < count; ++k) {
    const PpuWsStretchSpan& s = spans[k];
    const int64_t sw = int64_t(s.src_x1) - s.src_x0, dw = int64_t(s.dst_x1) - s.dst_x0;
    if (sw <= 0 || dw <= 0) continue;
    const int from = std::max<int>(s.dst_x0, -g.left), to = std::min<int>(s.dst_x1, 256 + g.right);
    for (int x = from; x < to; ++x) {
      // The centre of destination pixel x, mapped into the source span.
      const int64_t column = ((int64_t(x) - s.dst_x0) * 2 + 1) * sw / (2 * dw) + s.src_x0;
      if (column >= 0 && column < 256) merge(dst, src, x, int(column));
    }
  }
}

template <class T>
void mirror_span(const Ppu* p, T* dst, const T* src, int start, int end, int hofs) {
  const Margins g = margins(p);
  const int a = start - hofs, b = end - hofs;  // the source span on screen
  const int lo = -g.left, hi = 256 + g.right;
  for (int x = lo; x < hi; ++x) {
    // Columns outside [a, b) are reflected once about the nearer edge: with a = 10, b = 100, x = 5
    // reads 14 and x = 200 reads -1, which the bounds test then drops.
    const int column = x < a ? 2 * a - 1 - x : x >= b ? 2 * b - 1 - x : x;
    if (column >= a && column < b && column >= lo && column < hi) merge(dst, src, x, column);
  }
}

template <class T>
void place(const Ppu* p, const PpuWsPlacement& at, int layer, T* dst, const T* src) {
  const PpuWsClip& c = p->ws_clip;
  switch (at.kind) {
    case PPU_WS_PLACE_STRETCH:
      stretch_spans(p, dst, src, c.stretch_spans[at.region][layer], c.stretch_count[at.region][layer]);
      break;
    case PPU_WS_PLACE_MIRROR:
      mirror_span(p, dst, src, c.mirror_source_start[at.region][layer], c.mirror_source_end[at.region][layer],
                  p->regs.bg_hofs[layer] & 0x3FF);
      break;
    case PPU_WS_PLACE_SCALE: scale_line(p, dst, src); break;
    case PPU_WS_PLACE_FILL: fill_margins(p, dst, src, at.wrap, at.use_m); break;
    case PPU_WS_PLACE_NONE: break;
  }
}

}  // namespace

// Setting the margin sets all three margins alike and clears every clip setting, so per-layer clip
// configuration must be installed after this call.
void ppu_set_widescreen_margin(Ppu* ppu, int margin) {
  const uint16_t m = uint16_t(std::clamp(margin, 0, PPU_MAX_MARGIN));
  ppu->margin_left = ppu->margin_right = ppu->margin = m;
  ppu_ws_reset_clip_config(ppu);
}

void ppu_ws_reset_clip_config(Ppu* ppu) { ppu->ws_clip = PpuWsClip{}; }

// Returns 0 for a background drawn only at 256 pixels: disabled in ws_layer_enable (a zero mask
// leaves all enabled), kept, filled, within any of the three ranges, or BG3 before its start line.
// Layers 4 and up keep the margin.
int ppu_ws_layer_margin(const Ppu* p, int layer, int line, int margin) {
  if (layer >= 4) return margin;  // sprites and the colour window
  if (layer < 0 || margin == 0) return 0;
  if (p->ws_layer_enable && !(p->ws_layer_enable >> layer & 1)) return 0;
  const PpuWsClip& c = p->ws_clip;
  if ((c.keep256_mask | c.mirror_fill_mask | c.wrap_fill_mask) >> layer & 1) return 0;
  for (int range = 0; range < 3; ++range)
    if (in_range(p, range, layer, line)) return 0;
  // BG3 (usually the HUD) stays inside the screen above its start line.
  if (layer == 2 && (p->bg3_ws_start_line == 0 || line < p->bg3_ws_start_line)) return 0;
  return margin;
}

int ppu_ws_stretch_region(const Ppu* p, int layer, int line) {
  if (layer < 0 || layer >= 4 || (!p->margin_left && !p->margin_right)) return -1;
  // A layer whose margin this line is zero, such as one inside a clip range, never gets a stretch
  // region.
  if (!ppu_ws_layer_margin(p, layer, line, std::max(p->margin_left, p->margin_right))) return -1;
  const PpuWsClip& c = p->ws_clip;
  // The first of the six regions with spans whose lines cover this line wins.
  for (int r = 0; r < 6; ++r)
    if (c.stretch_count[r][layer] && covers(c.stretch_line_start[r][layer], c.stretch_line_end[r][layer], line))
      return r;
  return -1;
}

int ppu_ws_mirror_region(const Ppu* p, int layer, int line) {
  if (layer < 0 || layer >= 4 || (!p->margin_left && !p->margin_right)) return -1;
  if (!ppu_ws_layer_margin(p, layer, line, std::max(p->margin_left, p->margin_right))) return -1;
  const PpuWsClip& c = p->ws_clip;
  for (int k = 0; k < 2; ++k)
    if (covers(c.mirror_line_start[k][layer], c.mirror_line_end[k][layer], line) &&
        c.mirror_source_end[k][layer] > c.mirror_source_start[k][layer])
      return k;
  return -1;
}

int ppu_ws_hud_layer_at_line(const Ppu* p, int line) {
  if (!anchoring(p) || !margins(p).m) return -1;
  // The lowest background with a matching HUD entry is the one reported.
  for (int layer = 0; layer < 4; ++layer)
    if (hud_entry(p, layer, line) >= 0) return layer;
  return -1;
}

PpuWsDrawer ppu_ws_layer_drawer(const Ppu* p, int layer) {
  const int mode = p->regs.bgmode & 7;
  // Big tiles always take the plain drawer; mosaic sends 2 bpp layers to the plain drawer but 4
  // bpp layers to the mosaic drawer. Modes 7 and above use the plain drawer.
  const bool big = (p->regs.bgmode >> (4 + layer)) & 1;
  const bool mosaic = (p->regs.mosaic >> 4) >= 1 && (p->regs.mosaic >> layer & 1);
  const auto two = [&] { return big || mosaic ? PPU_WS_DRAW_PLAIN : PPU_WS_DRAW_LINE_2BPP; };
  const auto four = [&] { return big ? PPU_WS_DRAW_PLAIN : mosaic ? PPU_WS_DRAW_MOSAIC_4BPP : PPU_WS_DRAW_LINE_4BPP; };
  switch (mode) {
    case 0: return two();
    case 1: return layer < 2 ? four() : layer == 2 ? two() : PPU_WS_DRAW_PLAIN;
    case 2: return layer < 2 ? PPU_WS_DRAW_MODE2 : PPU_WS_DRAW_PLAIN;
    case 3: return layer == 1 ? four() : PPU_WS_DRAW_PLAIN;
    case 4: return layer == 1 ? two() : PPU_WS_DRAW_PLAIN;
    case 5: return layer == 0 ? four() : layer == 1 ? two() : PPU_WS_DRAW_PLAIN;
    case 6: return layer == 0 ? four() : PPU_WS_DRAW_PLAIN;
    default: return PPU_WS_DRAW_PLAIN;
  }
}

bool ppu_ws_hud_split_spans(const Ppu* p, int layer, int line, PpuSpanList* spans, int16_t* offsets) {
  if (layer < 0 || layer >= 4 || !one_unmasked_span(*spans)) return false;
  // A stretched layer is placed by stretch_spans, so HUD splitting would conflict with it.
  if (ppu_ws_stretch_region(p, layer, line) >= 0) return false;
  const int e = hud_entry(p, layer, line);
  if (e < 0) return false;
  const Margins g = margins(p);
  const bool full = anchoring(p) && g.m;
  // Anchoring uses m on both sides; otherwise each side's own margin, and both zero leaves the
  // line unsplit.
  const int l = full ? g.m : g.left, r = full ? g.m : g.right;
  if (!l && !r) return false;
  five_spans(spans, offsets, l, r, p->ws_clip.hud_column_start[e][layer], p->ws_clip.hud_column_end[e][layer]);
  return true;
}

bool ppu_ws_draw_spans(const Ppu* p, int layer, int line, int screen, PpuWsDrawer drawer, bool placed,
                       PpuSpanList* spans, int16_t* offsets) {
  if (!ppu_layer_spans(p, layer, line, screen, spans)) return false;
  // Offsets are cleared for every slot the splits may fill, not only the current span count.
  std::fill(offsets, offsets + PPU_MAX_SPANS + 1, int16_t(0));
  switch (drawer) {
    case PPU_WS_DRAW_LINE_2BPP:
      // A placed BG3 line is not HUD-split; a split line takes no edge offsets.
      if (layer == 2 && !placed && bg3_hud_split(p, line, spans, offsets)) break;
      edge_offsets(p, layer, spans, offsets);
      break;
    case PPU_WS_DRAW_LINE_4BPP:
      if (ppu_ws_hud_split_spans(p, layer, line, spans, offsets)) break;
      edge_offsets(p, layer, spans, offsets);
      break;
    case PPU_WS_DRAW_MODE2: ppu_ws_hud_split_spans(p, layer, line, spans, offsets); break;
    default: break;
  }
  return true;
}

bool ppu_ws_hook_free_columns(const Ppu* p, int layer, int* lo, int* hi) {
  if (!p->margin_hook || (!p->margin_left && !p->margin_right) || layer < 0 || layer >= 4) return false;
  const int left = p->ws_clip.hook_free_left[layer], right = p->ws_clip.hook_free_right[layer];
  // BG1 with no columns configured still answers, with the full 0-256.
  if (!left && !right && layer != 0) return false;
  // BG1 with no columns configured keeps the 256 pixels of the screen.
  *lo = left;
  *hi = 256 - right;
  return true;
}

PpuWsPlacement ppu_ws_placement(const Ppu* p, int layer, int line) {
  const PpuWsPlacement none{PPU_WS_PLACE_NONE, -1, false, false};
  // Only modes 0 and 1 are placed.
  if ((p->regs.bgmode & 7) > 1 || layer < 0 || layer >= 4) return none;
  const PpuWsClip& c = p->ws_clip;
  const bool filled = (c.mirror_fill_mask | c.wrap_fill_mask) >> layer & 1;
  const bool range1 = in_range(p, 1, layer, line), range2 = in_range(p, 2, layer, line);
  const int stretch = ppu_ws_stretch_region(p, layer, line);
  // Priority: stretch, then mirror, then range 2 scaling, then fill. Range 1 forces a wrapped fill
  // over the full margin; a masked fill wraps when the layer's wrap bit is set and mirrors
  // otherwise.
  if (stretch >= 0) return {PPU_WS_PLACE_STRETCH, int8_t(stretch), false, false};
  const int mirror = ppu_ws_mirror_region(p, layer, line);
  if (mirror >= 0) return {PPU_WS_PLACE_MIRROR, int8_t(mirror), false, false};
  if (range2) return {PPU_WS_PLACE_SCALE, -1, false, false};
  if (filled || range1) return {PPU_WS_PLACE_FILL, -1, range1 || (c.wrap_fill_mask >> layer & 1), range1};
  return none;
}

// One entry point per line buffer width, 16 and 32 bits.
void ppu_ws_place(const Ppu* p, const PpuWsPlacement& at, int layer, uint16_t* dst, const uint16_t* src) {
  place(p, at, layer, dst, src);
}
void ppu_ws_place(const Ppu* p, const PpuWsPlacement& at, int layer, uint32_t* dst, const uint32_t* src) {
  place(p, at, layer, dst, src);
}

void ppu_ws_fill_margins(const Ppu* p, uint16_t* dst, const uint16_t* src, bool wrap, bool use_m) {
  fill_margins(p, dst, src, wrap, use_m);
}
void ppu_ws_scale_line(const Ppu* p, uint16_t* dst, const uint16_t* src) { scale_line(p, dst, src); }
void ppu_ws_stretch_spans(const Ppu* p, uint16_t* dst, const uint16_t* src, const PpuWsStretchSpan* spans,
                          int count) {
  stretch_spans(p, dst, src, spans, count);
}
void ppu_ws_mirror_span(const Ppu* p, uint16_t* dst, const uint16_t* src, int start, int end, int hofs) {
  mirror_span(p, dst, src, start, end, hofs);
}

bool ppu_ws_is_hud_sprite(const Ppu* p, int index) {
  index &= 127;
  // The sprite's Y is OAM byte 1 of its entry.
  return hud_sprite(p, index, p->oam[index * 4 + 1]);
}

int ppu_ws_hud_obj_x(const Ppu* p, int k, int y, int x) {
  // k is twice the sprite index, as the shift back shows.
  const int index = (k >> 1) & 127;
  if (!hud_sprite(p, index, y)) return x;
  const Margins g = margins(p);
  const bool full = anchoring(p);
  // The left HUD zone [0, hud_left_end_x) moves left and the right zone [hud_right_start_x, 256)
  // right, by m under anchoring, else by the side's margin.
  if (x >= 0 && x < p->hud_left_end_x) return x - (full ? g.m : g.left);
  if (x >= p->hud_right_start_x && x < 256) return x + (full ? g.m : g.right);
  return x;
}

bool ppu_ws_obj_filter(const Ppu* p, int index, int width, int* x, int* left, bool* clip_left) {
  const Margins g = margins(p);
  const int x0 = *x;
  *left = g.left;
  *clip_left = false;
  if (p->sprite_wrap_on && !bit_set(p->sprite_wrap_exempt, index)) {
    // A sprite the tracker sees gliding may show in the left margin; a
    // still one parked there (off screen on the console) may not.
    const bool moving = p->tracker_on && p->tracker_countdown[index];
    if (!moving) {
      // Example with a left margin of 32 and width 16: a still sprite at -40 ends at -24, wholly
      // in the margin, so it is dropped; one at -8 crosses the edge and is kept but may be
      // clipped.
      if (x0 < 0 && x0 + width > -g.left && x0 + width <= 0) return false;
      *clip_left = edge_clip_on();
    }
  }
  const int y = p->oam[index * 4 + 1];
  if (hud_sprite(p, index, y)) {
    *x = ppu_ws_hud_obj_x(p, index * 2, y, x0);
    if (anchoring(p)) *left = g.m;
    // A HUD sprite moved out to the edge is meant to show there.
    if (*x != x0) *clip_left = false;
  }
  // Visible when the right edge passes the left margin in use.
  return *x + width > -*left;
}

bool ppu_ws_obj_spans_widen(const Ppu* p, int line, const PpuSpanList& spans) {
  // Widens only on HUD sprite lines under anchoring, with sprite ranges, a margin and an
  // unwindowed line.
  if (!anchoring(p) || !p->hud_line || !(line >= 224 || line < p->hud_line)) return false;
  return hud_sprite_ranges(p) && margins(p).m && one_unmasked_span(spans);
}

PpuWsWidening ppu_ws_compose_widening(const Ppu* p, int line) {
  // In exempt, bit 2 is BG3, bits 4 and 6 are sprites, and bits 0-3 mark the HUD background.
  PpuWsWidening w{false, 0};
  const Margins g = margins(p);
  if (!g.m) return w;
  const bool below_limit = line < bg3_hud_limit(p);
  if (anchoring(p) && below_limit) {
    w.widened = true;
    w.exempt |= 1u << 2;  // BG3
  }
  if (anchoring(p) && p->hud_line && (line >= 224 || line < p->hud_line) && hud_sprite_ranges(p)) {
    w.widened = true;
    w.exempt |= 1u << 4 | 1u << 6;  // sprites
  }
  const int hud = ppu_ws_hud_layer_at_line(p, line);
  if (hud >= 0) {
    w.widened = true;
    w.exempt |= uint8_t(1u << hud);
  }
  // Only when no HUD rule widened does the colour window decide, on lines below the BG3 limit
  // without anchoring or in a range 1 or 2 line: widened when it leaves the line as one unmasked
  // span.
  if (w.widened) return w;
  bool ranged = false;
  for (int layer = 0; layer < 4; ++layer) ranged |= in_range(p, 1, layer, line) || in_range(p, 2, layer, line);
  if ((!anchoring(p) && below_limit) || ranged) {
    PpuSpanList window;
    ppu_window_spans(&window, p, PPU_WINDOW_COLOR, line, g.left, g.right);
    w.widened = one_unmasked_span(window);
  }
  return w;
}
