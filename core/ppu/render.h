// The PPU's layered scanline renderer: tagged-pixel line buffers, background
// drawers for every BG mode (hires and offset-per-tile modes, Mode 7 with
// EXTBG), sprites, windows and the colour compose into the host's 32-bit
// output rows. Hires and pseudo-hires lines draw the main and the sub screen
// in full and fold each column's two halves in the compose; under direct
// colour BG1's palette bits travel beside the screens (Ppu::bg1_palette).
//
// Tagged pixel (u16): z-order in bits 12-15, layer in bits 8-11 (0-3 BG1-BG4,
// 4 sprite with palette 4-7, 5 backdrop, 6 sprite with palette 0-3), CGRAM
// index in bits 0-7. Buffers merge by keeping the larger value. Index into a
// line buffer = PPU_LINE_ORIGIN + screen X.
#pragma once
#include <cstdint>

#include "core/ppu/ppu.h"

// Window span list: span k covers screen X [edges[k], edges[k+1]).
constexpr int PPU_MAX_SPANS = 7;
struct PpuSpanList {
  int16_t edges[PPU_MAX_SPANS + 1];
  uint8_t count;   // spans
  uint8_t inside;  // bit k: span k lies inside the layer's combined window
};

// Two span lists with their sampling offsets (PPU_MAX_SPANS + 1 each) are the same.
inline bool ppu_same_spans(const PpuSpanList& a, const int16_t* oa, const PpuSpanList& b, const int16_t* ob) {
  if (a.count != b.count || a.inside != b.inside) return false;
  for (int k = 0; k <= a.count; ++k)
    if (a.edges[k] != b.edges[k] || (k < a.count && oa[k] != ob[k])) return false;
  return true;
}

// Window layers: 0-3 BG1-BG4, 4 sprites, 5 the colour window.
constexpr int PPU_WINDOW_OBJ = 4;
constexpr int PPU_WINDOW_COLOR = 5;

// Tag pairs (high-priority tile, low-priority tile) of the layered path. The
// low byte is the layer's palette base in CGRAM.
struct PpuBgTags {
  uint16_t high, low;
};

// --- Line entry -------------------------------------------------------------
// Line 0 clears time over and range over and toggles the interlace field;
// lines 1-224 are drawn into output row line - 1, except while the console's
// hidden_frame is set: the console's PPU then evaluates each line's sprites
// (time over, range over) and draws nothing.
void ppu_render_line(Ppu* ppu, int line);
void ppu_draw_line(Ppu* ppu, int line, int full);
// Modes 0 and 1 with both screens to draw: the main screen's pass (screen
// 0) with `on` set also draws the sprites and every layer it can into the
// sub screen's line, which must hold the backdrop already, each tile
// fetched once; the sub screen's pass (screen 1) with the same record
// draws only what is left.
struct PpuSharedLayers {
  bool on;
  uint8_t layers;  // bit n: BG n + 1 is on the sub screen already
};
// The sprites and BG layers of a screen (0 main, 1 sub); `shared` as above
// (ignored in modes 2-7).
void ppu_draw_bg_layers(Ppu* ppu, int line, int screen, PpuSharedLayers* shared = nullptr);
// A hires line (modes 5 and 6): the sprites and BG layers of both screens
// at once, as ppu_draw_bg_layers draws each, fetching each tile once for
// both where a layer's spans on the two screens agree.
void ppu_draw_hires_screens(Ppu* ppu, int line);
void ppu_fill_backdrop(Ppu* ppu, uint16_t* buffer);
void ppu_update_mosaic_table(Ppu* ppu);
// The line whose row a mosaic block shows on `line`: blocks of (MOSAIC >> 4)
// + 1 lines count from the mosaic start line, so the first visible line
// begins a whole block.
int ppu_mosaic_row(const Ppu* ppu, int line);
// The BG row a layer shows on `line` before its vertical scroll: the mosaic
// row when the layer uses mosaic; in the hires modes (5 and 6) under
// interlace (SETINI bit 0) the row of the 448-row picture the current field
// shows, 2 x row, + 1 in field 0 for a layer without mosaic.
int ppu_bg_row(const Ppu* ppu, int line, bool mosaic);
// Screen X of the first column of X's mosaic block (blocks start at X 0).
inline int ppu_mosaic_column(const Ppu* p, int x) {
  if (x >= 0 && x < 256) return p->mosaic_table[x];
  const int size = (p->regs.mosaic >> 4) + 1;
  const int m = x % size;
  return x - (m < 0 ? m + size : m);
}
void ppu_update_brightness_tables(Ppu* ppu);
// Writes zeros over output row line - 1 (the columns that fit the pitch).
void ppu_clear_output_row(Ppu* ppu, int line);
// Columns of an output row that both the margin and the pitch allow.
int ppu_output_columns(const Ppu* ppu);
// Output row line - 1 ready for a line's pixels: screen X lands at
// row[X + margin]; columns outside [from, to) are already black and
// [from, to) is the screen X range left to write. On a widened line (HUD
// anchoring, see ppu_ws_compose_widening) that range spans the whole margin
// M, and its pixels outside the side margins [-left, 256 + right) are black
// unless their layer is exempt. False without an output.
struct PpuOutputRow {
  uint32_t* row;
  int margin;       // M
  int left, right;  // the side margins in use
  int from, to;     // screen X
};
bool ppu_begin_output_row(Ppu* ppu, int line, PpuOutputRow* out, bool widened = false);

// The spans a layer (0-3 BG, 4 sprites) is drawn over on a screen: its
// window spans when its window is on there, else one span over the layer's
// margins. False when the layer is off on that screen (TM/TS, layer mask).
bool ppu_layer_spans(const Ppu* ppu, int layer, int line, int screen, PpuSpanList* out);

// --- Background drawers: one layer line into a tagged buffer ------------------
void ppu_draw_bg_2bpp(Ppu* ppu, uint16_t* buffer, int layer, int line, int screen, PpuBgTags tags);
void ppu_draw_bg_4bpp(Ppu* ppu, uint16_t* buffer, int layer, int line, int screen, PpuBgTags tags);
void ppu_draw_bg_2bpp_line(Ppu* ppu, uint16_t* buffer, int layer, int line, int screen, PpuBgTags tags);
void ppu_draw_bg_2bpp_mosaic(Ppu* ppu, uint16_t* buffer, int layer, int line, int screen, PpuBgTags tags);
void ppu_draw_bg_4bpp_line(Ppu* ppu, uint16_t* buffer, int layer, int line, int screen, PpuBgTags tags);
void ppu_draw_bg_4bpp_mosaic(Ppu* ppu, uint16_t* buffer, int layer, int line, int screen, PpuBgTags tags);
void ppu_draw_bg_16x16(Ppu* ppu, uint16_t* buffer, int layer, int line, int screen, PpuBgTags tags, int bpp);
void ppu_draw_bg_8bpp(Ppu* ppu, uint16_t* buffer, int layer, int line, int screen, PpuBgTags tags);
void ppu_draw_bg_mode2(Ppu* ppu, uint16_t* buffer, int layer, int line, int screen, PpuBgTags tags);
// The layered path's tag pair of a layer in a BG mode (0-3).
PpuBgTags ppu_bg_tags(const Ppu* ppu, int mode, int layer);

// --- Sprites --------------------------------------------------------------------
// Evaluates and draws the sprites of sprite line `line` (rendered line - 1)
// into the sprite line; true when any sprite column or overlay pixel was drawn.
bool ppu_evaluate_obj(Ppu* ppu, int line);
// Copies (copy = 1) or merges (copy = 0) the sprite line into a screen buffer
// over the sprite window's unmasked spans.
void ppu_draw_obj(Ppu* ppu, int line, int screen, int copy);
int ppu_obj_x(const Ppu* ppu, int k);  // k = 2 x sprite index
// Draws the overlay list's pixels of sprite line `line`; true when any was drawn.
bool ppu_draw_overlay_sprites(Ppu* ppu, int line, int first_sprite);

// --- Layer capture --------------------------------------------------------------
// True when layer 0-4's capture surface is set and its rectangle covers line - 1.
bool ppu_capture_covers(const Ppu* ppu, int layer, int line);
uint16_t* ppu_layer_draw_target(Ppu* ppu, int line, int screen, int layer);
void ppu_layer_merge_capture(Ppu* ppu, int line, int screen, int layer, uint16_t* buffer);
void ppu_capture_layer_line(Ppu* ppu, int layer, int line);
void ppu_capture_layer_indices(Ppu* ppu, int line, int screen, int layer);

// --- Windows and compose ----------------------------------------------------------
// Fills a span list over [-left', 256 + right') for a window layer, left' and
// right' being the layer's widescreen margins on this line.
void ppu_window_spans(PpuSpanList* out, const Ppu* ppu, int layer, int line, int left, int right);
// Splits the span strictly containing x; both halves keep its inside bit and offset.
void ppu_window_split_span(PpuSpanList* spans, int16_t* offsets, int x);
// The main and sub screens, colour math and output conversion of line 1-224.
void ppu_compose_line(Ppu* ppu, int line);
// Hires (modes 5 and 6) and pseudo-hires (SETINI bit 3) lines show two
// halves per column: the sub screen's pixel, then the main screen's.
bool ppu_line_two_halves(const Ppu* ppu);
// The layer a tagged pixel belongs to for colour math and the HUD rules:
// 0-3 BG1-BG4, 4 sprite (palette 4-7), 5 backdrop, 6 sprite (palette 0-3).
// Mode 0's BG4 shares BG2's tag nibble; its CGRAM range $60-$7F tells it apart.
inline int ppu_pixel_layer(uint16_t pixel, int bg_mode) {
  const int layer = (pixel >> 8) & 15;
  if (bg_mode == 0 && layer == 1 && (pixel & 0xE0) == 0x60) return 3;
  return layer;
}
