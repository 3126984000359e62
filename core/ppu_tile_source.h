// Widescreen tile source: better tilemap entries for BG1/BG2 tiles outside
// the 256-pixel screen, learned from the game's VRAM tilemap writes.
// The 4 bpp background drawers ask it for tiles that are not wholly on
// screen; the VRAM data port teaches it every word written.
#pragma once
#include <cstdint>

// Every VRAM word written through $2118/$2119 (word address, new word).
void ppu_ws_learn_vram_write(uint16_t word_address, uint16_t value);
// True when BG1 (0) or BG2 (1) takes its off-screen tiles from the source.
bool ppu_ws_tile_source_active(int layer);
// The entry to draw for a tile at screen X `x` on tilemap row `y`, given the
// layer's BGnHOFS, the entry's VRAM word address and the entry in VRAM.
uint16_t ppu_ws_tile_lookup(int layer, int x, int y, uint16_t hofs, uint16_t address, uint16_t entry);
