// The per-pixel renderer: every output pixel computed on its own, for all
// eight BG modes (the only path for modes 4-6) with windows, mosaic, colour
// math and brightness.
#pragma once

struct Ppu;

// Renders line 1-224 into output row line - 1.
void ppu_draw_line_per_pixel(Ppu* ppu, int line);
