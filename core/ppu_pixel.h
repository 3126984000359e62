// The per-pixel renderer: every output pixel computed on its own, for all
// eight BG modes (the only path for modes 4-6, hires, pseudo-hires, direct
// colour and Mode 7's EXTBG) with windows, mosaic, offset-per-tile, colour
// math and brightness. Sprites come from the sprite line that
// ppu_draw_line evaluated for the same line.
//
// The output keeps one pixel per screen column: a hires or pseudo-hires
// pixel is the average of its two halves (the sub screen's even half and
// the main screen's odd half), and an interlaced line shows the rows of the
// current field.
//
// Like the layered path it draws into the widescreen margins, calls the
// margin hook and fills the layer captures (BG layers in modes 0, 1 and 7,
// sprites always, the index planes in modes 1 and 2).
#pragma once
#include <cstdint>

struct Ppu;

// Renders line 1-224 into output row line - 1 (with its captures even
// without an output).
void ppu_draw_line_per_pixel(Ppu* ppu, int line);
// The colour of an 8 bpp background pixel under direct colour (CGWSEL bit
// 0): v = the 8-bit colour index + 256 x the tile's palette bits; BGR555.
uint16_t ppu_pixel_direct_color(uint16_t v);
// The layered fast path draws this line as the per-pixel path would: BG
// modes 0-3 and 7 without pseudo-hires, direct colour or EXTBG.
bool ppu_layered_draws_line(const Ppu* ppu);
