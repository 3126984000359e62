// PPU windows as span lists: the two windows of a layer cut its line into at
// most five spans, each wholly inside or outside the layer's combined window,
// so the drawers and the compose decide once per span instead of per pixel.
#include <algorithm>
#include <cstring>

#include "core/ppu/ppu.h"
#include "core/ppu/render.h"
#include "core/ppu/widescreen.h"

namespace {

struct Window {
  bool enabled, invert;
  int left, right;  // inclusive screen X
};

bool inside(const Window& w, int x) {
  if (!w.enabled) return false;
  const bool in = w.left <= w.right && x >= w.left && x <= w.right;
  return in != w.invert;
}

void insert_edge(PpuSpanList* s, int x) {
  const int n = s->count + 1;  // edges in use
  if (x <= s->edges[0] || x >= s->edges[n - 1] || n > PPU_MAX_SPANS) return;
  int at = 1;
  while (at < n && s->edges[at] < x) ++at;
  if (s->edges[at] == x) return;
  for (int i = n; i > at; --i) s->edges[i] = s->edges[i - 1];
  s->edges[at] = int16_t(x);
  s->count++;
}

}  // namespace

void ppu_window_spans(PpuSpanList* out, const Ppu* p, int layer, int line, int left, int right) {
  const int l = ppu_ws_layer_margin(p, layer, line, left);
  const int r = ppu_ws_layer_margin(p, layer, line, right);
  const unsigned nibble = (p->regs.window_sel >> (4 * layer)) & 15;
  // Without margins a layer's spans follow from its window registers alone,
  // which seldom change between lines: the last list of each layer is kept.
  const bool plain = !l && !r && !(layer >= 0 && layer < 6 && (p->ws_clip.widen_layers >> layer & 1));
  struct Kept {
    uint64_t key;  // 0 = none
    PpuSpanList spans;
  };
  thread_local Kept kept[6];
  uint64_t key = 0;
  if (plain && layer >= 0 && layer < 6) {
    uint32_t wh;
    std::memcpy(&wh, p->regs.wh, sizeof wh);
    key = uint64_t(1) << 48 | uint64_t(nibble) << 40 | uint64_t((p->regs.window_logic >> (2 * layer)) & 3) << 32 | wh;
    if (kept[layer].key == key) {
      *out = kept[layer].spans;
      return;
    }
  }
  Window w[2] = {{(nibble & 2) != 0, (nibble & 1) != 0, p->regs.wh[0], p->regs.wh[1]},
                 {(nibble & 8) != 0, (nibble & 4) != 0, p->regs.wh[2], p->regs.wh[3]}};
  if (l || r) {
    // A window touching a screen edge reaches on through that margin.
    for (Window& win : w) {
      if (win.left == 0) win.left = -l;
      if (win.right == 255) win.right = 255 + r;
    }
  }
  if (layer >= 0 && layer < 6 && (p->ws_clip.widen_layers >> layer & 1)) {
    // Widened windows: a window drawn for the 256-pixel screen grows by the
    // margin on both sides, so what it frames keeps its place in the wide picture.
    for (int n = 0; n < 2; ++n) {
      if (!(p->ws_clip.widen_select >> n & 1) || p->regs.wh[2 * n] > p->regs.wh[2 * n + 1]) continue;
      w[n].left = std::max(-l, w[n].left - left);
      w[n].right = std::min(255 + r, w[n].right + right);
    }
  }

  *out = PpuSpanList{};
  out->edges[0] = int16_t(-l);
  out->edges[1] = int16_t(256 + r);
  out->count = 1;
  for (const Window& win : w) {
    if (!win.enabled || win.left > win.right) continue;
    insert_edge(out, win.left);
    insert_edge(out, win.right + 1);
  }

  const unsigned logic = (p->regs.window_logic >> (2 * layer)) & 3;
  const bool both = w[0].enabled && w[1].enabled;
  for (int k = 0; k < out->count; ++k) {
    const int x = out->edges[k];
    const bool a = inside(w[0], x), b = inside(w[1], x);
    bool in;
    if (!both || logic == 0) in = a || b;
    else if (logic == 1) in = a && b;
    else if (logic == 2) in = a != b;
    else in = a == b;
    if (in) out->inside |= uint8_t(1u << k);
  }
  if (key) kept[layer] = {key, *out};
}

void ppu_window_split_span(PpuSpanList* s, int16_t* offsets, int x) {
  if (s->count >= PPU_MAX_SPANS) return;
  for (int k = 0; k < s->count; ++k) {
    if (x <= s->edges[k] || x >= s->edges[k + 1]) continue;
    for (int i = s->count + 1; i > k + 1; --i) s->edges[i] = s->edges[i - 1];
    s->edges[k + 1] = int16_t(x);
    if (offsets) {
      for (int i = s->count; i > k; --i) offsets[i] = offsets[i - 1];
    }
    const uint8_t low = uint8_t(s->inside & ((1u << (k + 1)) - 1));
    const uint8_t bit = uint8_t((s->inside >> k) & 1);
    s->inside = uint8_t(low | (s->inside >> (k + 1)) << (k + 2) | bit << (k + 1));
    s->count++;
    return;
  }
}

bool ppu_layer_spans(const Ppu* p, int layer, int line, int screen, PpuSpanList* out) {
  const uint8_t enabled = screen ? p->regs.ts : p->regs.tm;
  if (!(enabled >> layer & 1) || !(ppu_layer_mask >> layer & 1)) return false;
  const uint8_t windowed = screen ? p->regs.tsw : p->regs.tmw;
  const int left = std::min<int>(p->margin_left, PPU_MAX_MARGIN), right = std::min<int>(p->margin_right, PPU_MAX_MARGIN);
  if (windowed >> layer & 1) {
    ppu_window_spans(out, p, layer, line, left, right);
  } else {
    *out = PpuSpanList{};
    out->edges[0] = int16_t(-ppu_ws_layer_margin(p, layer, line, left));
    out->edges[1] = int16_t(256 + ppu_ws_layer_margin(p, layer, line, right));
    out->count = 1;
  }
  if (layer == PPU_WINDOW_OBJ && ppu_ws_obj_spans_widen(p, line, *out)) {
    // HUD sprites anchored at the edges of the full margin.
    const int m = std::min<int>(p->margin, PPU_MAX_MARGIN);
    out->edges[0] = int16_t(-m);
    out->edges[1] = int16_t(256 + m);
  }
  return true;
}
