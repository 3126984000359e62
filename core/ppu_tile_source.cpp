// Placeholder: the widescreen tile source is filled in by its own change.
// Nothing is learned and every entry is drawn as VRAM holds it.
#include "core/ppu_tile_source.h"

void ppu_ws_learn_vram_write(uint16_t word_address, uint16_t value) {}
bool ppu_ws_tile_source_active(int layer) { return false; }
uint16_t ppu_ws_tile_lookup(int layer, int x, int y, uint16_t hofs, uint16_t address, uint16_t entry) {
  return entry;
}
