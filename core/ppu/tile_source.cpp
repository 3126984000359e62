// Widescreen tile source: a world-sized map of BG1/BG2 tilemap entries
// learned from the game's VRAM writes, with repeat detection and a fill
// tile behind it, for tiles the 256-pixel screen does not show.
#include "core/ppu/tile_source.h"

#include <algorithm>

#include "core/console_hooks.h"
#include "core/ppu/ppu.h"

WideTileSource ppu_ws_tile_sources[2];
WideTileCounters ppu_ws_tile_counters[2];
thread_local bool ppu_ws_tile_source_suppressed;

namespace {

constexpr int kRepeatPeriods[] = {4, 8, 16};  // tiles

// log2 of the tile size in pixels: 0 stands for 8-pixel tiles. Tiles are 8
// or 16 pixels; anything past 256 would only shift the scroll out of range.
inline int tile_shift(const WideTileSource& t) { return t.tile_shift ? std::min<int>(t.tile_shift, 8) : 3; }

// A fill tile a lookup may use: a tilemap entry plus one.
inline bool fill_in_range(int32_t fill) { return fill > 0 && fill <= 0x10000; }

inline bool present(const WideTileSource& t, uint32_t cell) { return t.present[cell >> 3] >> (cell & 7) & 1; }

// The tilemap word of row t at column `column` (0-63): the second 32-column
// half lies 0x400 words further. Indexes wrap within VRAM's 32K words,
// whatever base the game side gave.
inline uint16_t source_entry(const WideTileSource& t, int row, int column) {
  const uint32_t a = uint32_t(t.tilemap_base) + uint32_t(row) * 32 + uint32_t(column & 31) + ((column & 32) ? 0x400 : 0);
  return t.tilemap_source[a & (PPU_VRAM_WORDS - 1)];
}

// The shortest period (4, 8 or 16 tiles) with which row t repeats over the
// 32 columns from `start`; 0 when it does not.
int find_period(const WideTileSource& t, int row, int start) {
  for (const int p : kRepeatPeriods) {
    bool repeats = true;
    for (int i = 0; i + p < 32 && repeats; ++i)
      repeats = source_entry(t, row, (start + i) & 63) == source_entry(t, row, (start + p + i) & 63);
    if (repeats) return p;
  }
  return 0;
}

void learn(WideTileSource& t, uint16_t a, uint16_t value) {
  const uint32_t d = uint16_t(a - t.tilemap_base);
  if (d >= (t.wide_tilemap ? 2048u : 1024u)) return;
  const int s = tile_shift(t);
  // The 32-tile page the current scroll shows; with a 64-column tilemap a
  // write into the other half belongs to the neighbouring page on the side
  // the scroll moves to.
  int64_t page = int64_t(t.offset_x >> (s + 5));
  if (t.wide_tilemap && int64_t(d >> 10 & 1) != (page & 1)) page += t.scroll_direction < 0 ? -1 : 1;
  const int64_t column = int64_t(d & 31) + 32 * page;
  // The row congruent to d's tilemap row within the 32 rows from the scroll.
  const int64_t r0 = int64_t(t.scroll_y >> s);
  const int64_t row = ((int64_t(d >> 5) - r0) & 31) + r0;
  // Both ends: page 0 scrolling left learns nothing rather than column -1.
  if (column < 0 || column >= PPU_WS_MAP_COLUMNS || row < 0 || row >= PPU_WS_MAP_ROWS) return;
  const uint32_t cell = uint32_t(row) * PPU_WS_MAP_COLUMNS + uint32_t(column);
  t.learned[cell] = value;
  t.present[cell >> 3] |= uint8_t(1u << (cell & 7));
  if (t.stale) t.stale[cell >> 3] &= uint8_t(~(1u << (cell & 7)));
  if (t.frame_stamps && t.stamps)
    t.stamps[cell] = uint8_t(g_console_hooks.frame_counter ? g_console_hooks.frame_counter() : 0);
}

}  // namespace

bool ppu_ws_set_tile_source(int layer, const WideTileSource& config) {
  if (layer < 0 || layer > 1) return false;
  WideTileSource t = config;
  const auto flag = [](auto v) { return uint8_t(v != 0); };
  t.enabled = flag(t.enabled);
  t.wide_tilemap = flag(t.wide_tilemap);
  t.repeat_detect = flag(t.repeat_detect);
  t.follow_scroll = flag(t.follow_scroll);
  t.frame_stamps = flag(t.frame_stamps);
  t.scroll_direction = t.scroll_direction < 0 ? -1 : t.scroll_direction > 0 ? 1 : 0;
  t.tile_shift = uint8_t(std::min<int>(t.tile_shift, 8));
  const bool fill_ok = t.fill_tile == 0 || fill_in_range(t.fill_tile);
  if (!fill_ok) t.fill_tile = 0;
  for (WideTileSource::RepeatCache& c : t.repeat) c = {};
  ppu_ws_tile_sources[layer] = t;
  return fill_ok && config.tile_shift <= 8;
}

void ppu_ws_learn_vram_write_enabled(uint16_t word_address, uint16_t value) {
  for (WideTileSource& t : ppu_ws_tile_sources)
    if (t.enabled && t.learned && t.present) learn(t, word_address, value);
}

bool ppu_ws_tile_source_active(int layer) {
  if (layer < 0 || layer > 1) return false;
  const WideTileSource& t = ppu_ws_tile_sources[layer];
  return t.enabled && (t.repeat_detect || (t.learned && t.present));
}

uint16_t ppu_ws_tile_lookup(int layer, int x, int y, uint16_t hofs, uint16_t address, uint16_t entry) {
  if (layer < 0 || layer > 1) return entry;
  WideTileSource& t = ppu_ws_tile_sources[layer];
  const int s = tile_shift(t);
  const int size = 1 << s;
  if (!t.enabled || (x >= 0 && x + size <= 256)) return entry;
  WideTileCounters& n = ppu_ws_tile_counters[layer];
  const int side = x < 0 ? 0 : 1;

  if (t.learned && t.present) {
    const int64_t mx = int64_t(t.offset_x) + x;
    const int64_t origin = t.follow_scroll ? int64_t(t.anchor_y & uint32_t(size - 1)) : int64_t(t.scroll_y);
    const int64_t my = origin + ((int64_t(y) - t.anchor_y) & 0x3FF);
    if (mx >= 0 && my >= 0) {
      const int64_t column = mx >> s, row = my >> s;
      if (column < PPU_WS_MAP_COLUMNS && row < PPU_WS_MAP_ROWS) {
        const uint32_t cell = uint32_t(row) * PPU_WS_MAP_COLUMNS + uint32_t(column);
        if (present(t, cell)) {
          n.learned_hits[side]++;
          return t.learned[cell];
        }
      }
    }
    n.learned_misses[side]++;
  }

  if (t.repeat_detect && t.tilemap_source) {
    const uint32_t r = uint16_t(address - t.tilemap_base);
    if (r < 2048) {
      const int row = int(r >> 5) & 31;
      const int start = (hofs >> s) & 63;
      WideTileSource::RepeatCache& c = t.repeat[row];
      if (!c.valid || c.start_column != start) c = {1, uint8_t(start), uint8_t(find_period(t, row, start))};
      if (c.period) {
        // Columns 0-63 counted from the start column; past the 32 that
        // follow it the row repeats its visible pattern.
        const int u = int((r & 31) | ((r >> 5) & 32)) - start;
        if (u & 32) {
          n.repeats[side]++;
          return source_entry(t, row, (start + (u & 63) % c.period) & 63);
        }
        return entry;
      }
    }
  }

  if (fill_in_range(t.fill_tile)) {
    n.fills[side]++;
    return uint16_t(uint32_t(t.fill_tile) - 1);
  }
  n.unchanged[side]++;
  return entry;
}

uint32_t ppu_ws_tile_source_origin_y(int layer) {
  if (layer < 0 || layer > 1) return 0;
  const WideTileSource& t = ppu_ws_tile_sources[layer];
  return t.follow_scroll ? t.anchor_y : t.scroll_y;
}

uint32_t ppu_ws_tile_source_anchor_y(int layer) {
  return layer >= 0 && layer <= 1 ? ppu_ws_tile_sources[layer].anchor_y : 0;
}

uint32_t ppu_ws_tile_source_offset_x(int layer) {
  return layer >= 0 && layer <= 1 ? ppu_ws_tile_sources[layer].offset_x : 0;
}
