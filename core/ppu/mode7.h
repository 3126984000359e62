// Mode 7: the console-exact affine BG1 line of the layered path (integer
// arithmetic with the console's rounding), and HD Mode 7, which renders the
// same plane again in double precision into the game side's larger surface
// with several samples per pixel and several sub-rows per line.
//
// The plane: the low bytes of VRAM words 0-16383 are a 128 x 128 tilemap
// (word row x 128 + column); the high bytes of words tile x 64 + row x 8 +
// column are the 8 bpp characters.
#pragma once
#include <cstdint>

struct Ppu;
struct PpuBgTags;

// The 13-bit signed registers (M7X, M7Y, M7HOFS, M7VOFS) as ints.
inline int ppu_m7_signed13(int v) { return int16_t(uint16_t(v << 3)) >> 3; }

// The colour (0 = transparent) of the plane at 8.8 fixed-point position
// (x, y) under M7SEL: outside the 1024 x 1024 plane with bit 7 set the pixel
// is transparent, or character 0's pixel with bit 6; otherwise the plane
// repeats.
inline uint8_t ppu_m7_sample(const uint16_t* vram, uint8_t m7sel, int32_t x, int32_t y) {
  uint32_t tile = 0;
  if ((m7sel & 0x80) && uint32_t(x | y) > 0x3FFFF) {
    if (!(m7sel & 0x40)) return 0;
  } else {
    tile = vram[((y >> 11) & 127) * 128 + ((x >> 11) & 127)] & 0xFF;
  }
  return uint8_t(vram[tile * 64 + ((y >> 5) & 0x38) + ((x >> 8) & 7)] >> 8);
}

// The console's line origin in 8.8 fixed point: the position of screen
// column 0 (before the horizontal flip) on `line`, with the centre, scroll
// and products rounded as the console does (low 6 bits of each product
// dropped), the mosaic row under MOSAIC bit 0 and the vertical flip.
void ppu_mode7_line_origin(const Ppu* ppu, int line, int32_t* x, int32_t* y);

// Draws BG1 of a Mode 7 line into a tagged line buffer (tag 0x5000),
// overwriting what it holds.
void ppu_draw_bg_mode7(Ppu* ppu, uint16_t* buffer, int line, int screen, uint16_t tag);
// EXTBG (SETINI bit 6): BG2 of a Mode 7 line, the same plane as BG1 with
// bit 7 of each pixel its priority and bits 0-6 its colour, merged into a
// tagged line buffer by keeping the larger value. BG2's window, screens and
// mosaic columns apply; the rows follow BG1's mosaic.
void ppu_draw_bg_mode7_extbg(Ppu* ppu, uint16_t* buffer, int line, int screen, PpuBgTags tags);

// HD Mode 7's line parameters, in plane pixels, without the console's
// rounding: where the line starts, the steps per screen pixel and per line.
struct PpuMode7Params {
  double start_x, start_y;
  double step_x, step_y;          // per screen pixel
  double row_step_x, row_step_y;  // per line
  uint8_t m7sel;
};
PpuMode7Params ppu_mode7_line_params(const Ppu* ppu, uint8_t m7sel, int line);

// Renders a line into the HD surface; called after the line's normal output
// whenever the game side set a surface.
void ppu_draw_mode7_hd(Ppu* ppu, int line);
// The HD path's output pixel (0x00RRGGBB) for tagged main and sub pixels at
// line-buffer index `index`, inside or outside the colour window.
uint32_t ppu_hd_pixel_color(const Ppu* ppu, uint16_t main, uint16_t sub, bool inside, int index);
// A tagged pixel's BGR555 colour: an overlay sprite's own colour where it
// shows, else CGRAM.
uint16_t ppu_pixel_cgram_color(const Ppu* ppu, uint16_t pixel, int index);
