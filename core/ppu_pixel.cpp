// Placeholder: the per-pixel renderer is filled in by its own change. Until
// then the lines it would draw (BG modes 4-6, or every mode when the host
// turns the layered path off) are black.
#include "core/ppu_pixel.h"

#include "core/ppu_render.h"

void ppu_draw_line_per_pixel(Ppu* ppu, int line) { ppu_clear_output_row(ppu, line); }
