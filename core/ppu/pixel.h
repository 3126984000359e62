// The per-pixel renderer: every output pixel computed on its own, for all
// eight BG modes (hires, pseudo-hires, interlace, direct colour and Mode 7's
// EXTBG included) with windows, mosaic, offset-per-tile, colour math and
// brightness. Sprites come from the sprite line that ppu_draw_line
// evaluated for the same line. The layered path draws the same pictures
// faster; this one draws the few lines it cannot (ppu_layered_draws_line)
// and every line when the layered path is switched off.
//
// The output keeps one pixel per screen column: a hires or pseudo-hires
// pixel is the average of its two halves (the sub screen's half with the
// colour math of the column to its left, and the main screen's half), and
// an interlaced line shows the rows of the current field.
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
// The layered fast path draws this line as the per-pixel path would: every
// line but offset-per-tile with mosaic and direct colour under the margin
// hook.
bool ppu_layered_draws_line(const Ppu* ppu);
