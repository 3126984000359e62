// Widescreen tile source: better tilemap entries for BG1/BG2 tiles outside
// the 256-pixel screen. A console game keeps only the on-screen columns of
// its tilemap (plus a few) in VRAM, so the columns a wide screen shows are
// often stale. The source supplies, in this order: an entry learned from
// the game's own tilemap writes into a world-sized map, a repetition of the
// visible pattern when the tilemap row repeats with a short period, or a
// configured fill tile.
//
// The 4 bpp background drawers ask it for tiles that are not wholly on
// screen, the 16x16 drawer for pixels right of the screen; the VRAM data
// port and the runtime's VRAM word path teach it every word written.
#pragma once
#include <cstdint>

constexpr uint32_t PPU_WS_MAP_COLUMNS = 4096;  // learned map, tiles across
constexpr uint32_t PPU_WS_MAP_ROWS = 512;      // learned map, tiles down
constexpr uint32_t PPU_WS_MAP_CELLS = PPU_WS_MAP_COLUMNS * PPU_WS_MAP_ROWS;

// One per layer (BG1, BG2); configured and given its buffers by the game
// side. Zero leaves it off.
struct WideTileSource {
  uint8_t enabled;
  uint8_t wide_tilemap;    // the layer's tilemap is 64 columns (2048 words), else 32 (1024)
  uint8_t repeat_detect;   // look for a short period in the tilemap row
  int32_t scroll_direction;  // sign: the page a write into the other 64-column half belongs to
  uint8_t tile_shift;      // log2 of the tile size; 0 = 3 (8 pixels)
  uint32_t offset_x;       // map X of screen X 0; the horizontal scroll while learning
  uint32_t scroll_y;       // the current vertical scroll while learning
  uint32_t anchor_y;       // the vertical scroll at which the learned map is anchored
  uint16_t tilemap_base;   // VRAM word address of the layer's tilemap
  uint16_t* learned;       // PPU_WS_MAP_CELLS entries, cell = row x 4096 + column
  uint8_t* present;        // bit per cell: bit (cell & 7) of byte cell >> 3
  uint8_t* stale;          // optional: a cell's bit is cleared whenever it is learned
  int32_t fill_tile;       // entry + 1 (1-0x10000); 0 = none
  uint8_t follow_scroll;   // vertical lookups start at anchor_y & (tile size - 1)
  int32_t frame_stamps;    // nonzero: stamp learned cells with the frame counter
  uint8_t* stamps;         // one byte per cell: low byte of the frame counter at the last write
  const uint16_t* tilemap_source;  // VRAM words for repeat detection (32K words)
  struct RepeatCache {
    uint8_t valid, start_column, period;
  } repeat[32];            // one per tilemap row
};

// Lookup results per layer, by side (0: tile left of the screen, 1: right).
struct WideTileCounters {
  uint64_t learned_hits[2], learned_misses[2], repeats[2], fills[2], unchanged[2];
};

extern WideTileSource ppu_ws_tile_sources[2];   // BG1, BG2 (game-side input)
extern WideTileCounters ppu_ws_tile_counters[2];
// While set on the rendering thread the drawers leave the source alone.
extern thread_local bool ppu_ws_tile_source_suppressed;

// Installs the game side's configuration and buffers for BG1 (0) or BG2
// (1), brought into range: a fill tile outside 0-0x10000 becomes none, the
// tile size shift at most 8, the flags 0 or 1, the scroll direction its
// sign; the repeat cache starts empty. False when the fill tile or the
// shift was out of range (or the layer is not 0 or 1).
bool ppu_ws_set_tile_source(int layer, const WideTileSource& config);
// Every VRAM word written through $2118/$2119 (word address, new word); a
// VRAM DMA brings thousands, so the test for an enabled source is inline.
void ppu_ws_learn_vram_write_enabled(uint16_t word_address, uint16_t value);
inline void ppu_ws_learn_vram_write(uint16_t word_address, uint16_t value) {
  if (ppu_ws_tile_sources[0].enabled || ppu_ws_tile_sources[1].enabled)
    ppu_ws_learn_vram_write_enabled(word_address, value);
}
// True when BG1 (0) or BG2 (1) takes its off-screen tiles from the source.
bool ppu_ws_tile_source_active(int layer);
// The entry to draw for a tile at screen X `x` on tilemap row `y` (scrolled,
// 0-1023), given the layer's BGnHOFS, the entry's VRAM word address and the
// entry VRAM holds there.
uint16_t ppu_ws_tile_lookup(int layer, int x, int y, uint16_t hofs, uint16_t address, uint16_t entry);
// Where the 16x16 drawer places a pixel right of the screen inside its tile
// (0 for a layer above 1).
uint32_t ppu_ws_tile_source_origin_y(int layer);
uint32_t ppu_ws_tile_source_anchor_y(int layer);
uint32_t ppu_ws_tile_source_offset_x(int layer);
