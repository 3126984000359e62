// Mode 7: the console-exact affine BG1 line of the layered path, and HD
// Mode 7, which renders the plane again in double precision into the game
// side's larger surface.
#pragma once
#include <cstdint>

struct Ppu;

// Draws BG1 of a Mode 7 line into a tagged line buffer (tag 0x5000).
void ppu_draw_bg_mode7(Ppu* ppu, uint16_t* buffer, int line, int screen, uint16_t tag);
// Renders a line into the HD surface; called after the line's normal output.
void ppu_draw_mode7_hd(Ppu* ppu, int line);
