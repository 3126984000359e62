// Widescreen margins and HUD anchoring: the PPU draws the 256-pixel screen
// with up to 272 extra pixels per side. Background layers extend into the
// margins from their tilemaps where that makes sense; per layer and line
// range the clip configuration can instead keep a layer at 256 pixels, fill
// its margins by wrapping or mirroring, scale the line across the wide
// width, stretch chosen spans or mirror a source span. HUD anchoring moves
// head-up-display columns and sprites out to the screen edges.
//
// The host sets the margin (ppu_set_widescreen_margin); everything else is a
// per-title configuration the game side writes into the Ppu record (clip
// configuration, HUD and sprite settings, the margin hook).
//
// Both renderers take their widescreen geometry from here: the layered path
// draws with these spans and placements, the per-pixel path samples with
// them, so the two agree in the margins too.
#pragma once
#include <cstdint>

#include "core/ppu/ppu.h"

struct PpuSpanList;

// Screen X range a buffer holds: index PPU_LINE_ORIGIN + X.
constexpr int PPU_WS_X_MIN = -PPU_LINE_ORIGIN;
constexpr int PPU_WS_X_END = PPU_LINE_PIXELS - PPU_LINE_ORIGIN;  // 528, exclusive

// The sprite edge clip (pixels left of X 0 of a still, wrapping sprite are
// not drawn): -1 until read from CORVELQUIN_WS_OBJ_EDGE_CLIP (unset or empty
// = on, else on unless it starts with "0"), then 0 or 1.
extern int8_t ppu_ws_obj_edge_clip;

// left = right = margin = min(margin, 272) (negative = 0); clears the clip
// configuration.
void ppu_set_widescreen_margin(Ppu* ppu, int margin);
void ppu_ws_reset_clip_config(Ppu* ppu);

// The margin a layer (0-3 BG1-BG4, 4 sprites, 5 colour window) may use on a
// line: `margin`, or 0 when the layer stays inside the 256 pixels.
int ppu_ws_layer_margin(const Ppu* ppu, int layer, int line, int margin);
// The stretch region (0-5) or mirror region (0-1) of a BG layer on a line;
// -1 for none.
int ppu_ws_stretch_region(const Ppu* ppu, int layer, int line);
int ppu_ws_mirror_region(const Ppu* ppu, int layer, int line);
// The first BG layer (0-3) with a HUD table entry on this line while HUD
// anchoring is on and the margin is non-zero; -1 otherwise.
int ppu_ws_hud_layer_at_line(const Ppu* ppu, int line);

// --- Background spans ---------------------------------------------------------------

// The layered path's background drawers, as far as the widescreen rules
// tell them apart.
enum PpuWsDrawer : uint8_t {
  PPU_WS_DRAW_PLAIN,        // mosaic 2 bpp, 16x16, 8 bpp, Mode 7: spans as they are
  PPU_WS_DRAW_LINE_2BPP,    // BG3 HUD split, edge offsets
  PPU_WS_DRAW_LINE_4BPP,    // HUD split, edge offsets, hook-free columns
  PPU_WS_DRAW_MOSAIC_4BPP,  // hook-free columns
  PPU_WS_DRAW_MODE2,        // HUD split, hook-free columns
};

// The drawer the layered path uses for a BG layer in the current BG mode,
// by the layer's depth, tile size and mosaic (the hires and offset-per-tile
// drawers of modes 4-6 take the spans of the drawer named here).
PpuWsDrawer ppu_ws_layer_drawer(const Ppu* ppu, int layer);

// HUD split of a layer (4 bpp line and mode 2 drawers): when the layer's
// spans are one unmasked span, no stretch region applies and a HUD entry
// covers the line, the spans become five: the HUD's left columns moved to
// the left edge, a hidden gap, the middle, a hidden gap and the right
// columns moved to the right edge. `offsets` (PPU_MAX_SPANS + 1 entries)
// receive each span's horizontal sampling offset. True when it split.
bool ppu_ws_hud_split_spans(const Ppu* ppu, int layer, int line, PpuSpanList* spans, int16_t* offsets);

// A layer's spans on a screen as `drawer` draws them, with the HUD split or
// edge offsets applied; offsets[k] is added to the screen X a pixel of span
// k samples. `placed`: drawn into a local line for margin placement (no
// BG3 HUD split then). False when the layer is off on that screen.
bool ppu_ws_draw_spans(const Ppu* ppu, int layer, int line, int screen, PpuWsDrawer drawer, bool placed,
                       PpuSpanList* spans, int16_t* offsets);

// While the margin hook runs, the 4 bpp drawers draw a layer only where its
// sampled screen X (X + span offset) lies in [*lo, *hi). False when nothing
// is left out.
bool ppu_ws_hook_free_columns(const Ppu* ppu, int layer, int* lo, int* hi);

// --- Margin placement (modes 0 and 1) -----------------------------------------------

enum PpuWsPlaceKind : uint8_t {
  PPU_WS_PLACE_NONE,     // drawn straight into the target
  PPU_WS_PLACE_STRETCH,  // stretch region `region`
  PPU_WS_PLACE_MIRROR,   // mirror region `region`
  PPU_WS_PLACE_SCALE,    // line range 2: the 256 columns scaled across the width
  PPU_WS_PLACE_FILL,     // margins filled by wrapping or mirroring the screen
};
struct PpuWsPlacement {
  PpuWsPlaceKind kind;
  int8_t region;
  bool wrap;   // fill: wrap (else mirror)
  bool use_m;  // fill: fill M columns per side (else the side margins)
};
// How a 2 or 4 bpp layer of modes 0 and 1 reaches its target on a line.
PpuWsPlacement ppu_ws_placement(const Ppu* ppu, int layer, int line);
// Merges a layer line drawn into `src` into `dst` by a placement, keeping
// the larger value per column: tagged pixels, or the per-pixel path's keys.
void ppu_ws_place(const Ppu* ppu, const PpuWsPlacement& placement, int layer, uint16_t* dst, const uint16_t* src);
void ppu_ws_place(const Ppu* ppu, const PpuWsPlacement& placement, int layer, uint32_t* dst, const uint32_t* src);

void ppu_ws_fill_margins(const Ppu* ppu, uint16_t* dst, const uint16_t* src, bool wrap, bool use_m);
void ppu_ws_scale_line(const Ppu* ppu, uint16_t* dst, const uint16_t* src);
void ppu_ws_stretch_spans(const Ppu* ppu, uint16_t* dst, const uint16_t* src, const PpuWsStretchSpan* spans,
                          int count);
void ppu_ws_mirror_span(const Ppu* ppu, uint16_t* dst, const uint16_t* src, int start, int end, int hofs);

// --- Sprites --------------------------------------------------------------------------

// A HUD sprite: the HUD line is set, the sprite's Y is 224 or more or above
// the HUD line, and its index lies in one of the two HUD sprite ranges.
bool ppu_ws_is_hud_sprite(const Ppu* ppu, int index);
// Screen X of sprite k (= 2 x index) whose Y is `y`, at X `x`: a HUD sprite
// in the left or right HUD zone moves out by the margin.
int ppu_ws_hud_obj_x(const Ppu* ppu, int k, int y, int x);

// Sprite evaluation's widescreen rules for sprite `index` whose X (from
// ppu_obj_x) is *x and width `width`: false to skip it. Otherwise *x is the
// X to draw at, *left the left margin its visibility test uses and
// *clip_left whether its pixels left of X 0 are suppressed.
bool ppu_ws_obj_filter(const Ppu* ppu, int index, int width, int* x, int* left, bool* clip_left);

// The sprite spans of a line widen to [-M, 256 + M) under HUD anchoring
// (one unmasked span, HUD sprites on the line's side of the HUD line).
bool ppu_ws_obj_spans_widen(const Ppu* ppu, int line, const PpuSpanList& spans);

// --- Compose --------------------------------------------------------------------------

// Whether a line's colour window and output span the whole margin M, and
// which layers' pixels (bit n: layer n of the tagged-pixel format) show
// outside the side margins, where everything else is black.
struct PpuWsWidening {
  bool widened;
  uint8_t exempt;
};
PpuWsWidening ppu_ws_compose_widening(const Ppu* ppu, int line);
