// The widescreen tile source: where a tilemap DMA's words land in the
// learned map (pages, rows, both ends of the map, the window), what a
// lookup returns (learned before repeated before filled, by side, only off
// the screen), and margin columns drawn from it through both renderers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console_hooks.h"
#include "core/ppu/ppu.h"
#include "core/ppu/render.h"
#include "core/ppu/tile_source.h"
#include "core/snes.h"
#include "tests/core/dma/dma_rig.h"
#include "tests/core/ppu/ppu_scene.h"
#include "tests/support/test_console.h"

namespace ppu_tile_source_test {

namespace {

using namespace ppu_scene;

// The buffers the game side gives a source, and the source reset around a test.
struct SourceBuffers {
  std::vector<uint16_t> learned = std::vector<uint16_t>(PPU_WS_MAP_CELLS);
  std::vector<uint8_t> present = std::vector<uint8_t>(PPU_WS_MAP_CELLS / 8);
  std::vector<uint8_t> stale = std::vector<uint8_t>(PPU_WS_MAP_CELLS / 8, 0xFF);
  std::vector<uint8_t> stamps = std::vector<uint8_t>(PPU_WS_MAP_CELLS);

  SourceBuffers() { reset(); }
  ~SourceBuffers() { reset(); }
  static void reset() {
    ppu_ws_tile_sources[0] = ppu_ws_tile_sources[1] = WideTileSource{};
    ppu_ws_tile_counters[0] = ppu_ws_tile_counters[1] = WideTileCounters{};
  }
  WideTileSource& attach(int layer) {
    WideTileSource& t = ppu_ws_tile_sources[layer];
    t.enabled = 1;
    t.learned = learned.data();
    t.present = present.data();
    return t;
  }
  bool has(uint32_t row, uint32_t column) const {
    const uint32_t cell = row * PPU_WS_MAP_COLUMNS + column;
    return present[cell >> 3] >> (cell & 7) & 1;
  }
  uint16_t at(uint32_t row, uint32_t column) const { return learned[row * PPU_WS_MAP_COLUMNS + column]; }
};

// --- Learning ------------------------------------------------------------------------------

struct LearnCase {
  const char* name;
  bool wide;            // 64-column tilemap
  int direction;        // scroll direction
  uint32_t offset_x;    // horizontal scroll
  uint16_t vram;        // where the DMA writes 32 words (one tilemap row)
  int row, column;      // learned map cell of the first word; row -1: nothing learned
};

// Tilemap at 0x1000; vertical scroll 320 (8-pixel tiles: rows 40-71
// are the 32 the tilemap holds, tilemap row r lands on the one congruent to
// it), so tilemap rows 3 and 5 land on rows 67 and 69.
const LearnCase kLearnCases[] = {
    {"32 columns, page 1", false, 1, 296, 0x1060, 67, 32},
    {"64 columns, the page's own half", true, 1, 296, 0x14A0, 69, 32},
    {"64 columns, the other half, scrolling right", true, 1, 296, 0x1060, 67, 64},
    {"64 columns, the other half, scrolling left", true, -1, 296, 0x1060, 67, 0},
    {"page 0 scrolling left learns nothing from the other half", true, -1, 40, 0x14A0, -1, 0},
    {"page 0, its own half", true, -1, 40, 0x1060, 67, 0},
    {"the last page of the map", false, 1, 127u * 256 + 8, 0x1060, 67, 4064},
    {"past the last page nothing is learned", false, 1, 128u * 256, 0x1060, -1, 0},
    {"a write outside the 32-column window", false, 1, 296, 0x1400, -1, 0},
    {"a write outside the 64-column window", true, 1, 296, 0x1800, -1, 0},
};

uint32_t frame_0x1234() { return 0x1234; }

TEST(PpuTileSource, LearnsTilemapRowsFromADma) {
  for (const LearnCase& c : kLearnCases) {
    SCOPED_TRACE(c.name);
    SourceBuffers b;
    WideTileSource& t = b.attach(1);
    t.wide_tilemap = c.wide;
    t.scroll_direction = c.direction;
    t.offset_x = c.offset_x;
    t.scroll_y = 320;
    t.tilemap_base = 0x1000;
    t.stale = b.stale.data();
    t.frame_stamps = 1;
    t.stamps = b.stamps.data();
    const ConsoleHooks saved = g_console_hooks;
    g_console_hooks.frame_counter = frame_0x1234;

    auto tc = make_test_console();
    Snes& s = tc->snes;
    tc->place(230, 0);
    for (int i = 0; i < 32; ++i) {
      s.wram[0x4000 + 2 * i] = uint8_t(0x40 + i);
      s.wram[0x4000 + 2 * i + 1] = uint8_t(0x20 | i >> 4);
    }
    snes_write(&s, 0x2115, 0x80);  // word writes: increment after the high byte
    snes_write(&s, 0x2116, uint8_t(c.vram));
    snes_write(&s, 0x2117, uint8_t(c.vram >> 8));
    dma_rig_program(&s, 0, 0x01, 0x18, 0x7E4000, 64);
    snes_write(&s, 0x420B, 0x01);
    g_console_hooks = saved;

    ASSERT_EQ(tc->ppu->vram[c.vram + 31], uint16_t(0x2100 | 0x5F)) << "the DMA reached VRAM";
    uint32_t learned = 0;
    for (uint8_t byte : b.present) learned += uint32_t(__builtin_popcount(byte));
    if (c.row < 0) {
      EXPECT_EQ(learned, 0u);
      continue;
    }
    EXPECT_EQ(learned, 32u);
    for (int i = 0; i < 32; ++i) {
      const uint32_t column = uint32_t(c.column + i);
      ASSERT_TRUE(b.has(uint32_t(c.row), column)) << i;
      EXPECT_EQ(b.at(uint32_t(c.row), column), uint16_t((0x20 | i >> 4) << 8 | (0x40 + i))) << i;
      const uint32_t cell = uint32_t(c.row) * PPU_WS_MAP_COLUMNS + column;
      EXPECT_EQ(b.stale[cell >> 3] >> (cell & 7) & 1, 0) << "the second bitmap's bit is cleared";
      EXPECT_EQ(b.stamps[cell], 0x34) << "stamped with the frame counter's low byte";
    }
  }
}

// --- Lookups --------------------------------------------------------------------------------

// BG1's tilemap at 0x1000, 64 columns; its row 2 repeats every 8 tiles (but
// not every 4) over the 32 columns from column 10, which the scroll (80)
// starts at.
struct LookupRig {
  SourceBuffers b;
  std::vector<uint16_t> vram = std::vector<uint16_t>(PPU_VRAM_WORDS);  // exactly VRAM: reads past it are caught
  WideTileSource& t = b.attach(0);

  static uint16_t address(int row, int column) {
    return uint16_t(0x1000 + row * 32 + (column & 31) + (column & 32 ? 0x400 : 0));
  }
  LookupRig() {
    t.wide_tilemap = 1;
    t.repeat_detect = 1;
    t.tilemap_base = 0x1000;
    t.tilemap_source = vram.data();
    for (int column = 10; column < 42; ++column) vram[address(2, column)] = uint16_t(0x100 + (column - 10) % 8);
  }
  uint16_t lookup(int x, int column, uint16_t hofs = 80) {
    return ppu_ws_tile_lookup(0, x, 16, hofs, address(2, column), vram[address(2, column)] | 0x8000);
  }
};

TEST(PpuTileSource, LookupsPreferLearnedThenRepeatedThenFilledTiles) {
  LookupRig r;
  // On the screen: never looked up, nothing counted.
  EXPECT_EQ(r.lookup(248, 50), r.vram[LookupRig::address(2, 50)] | 0x8000);
  EXPECT_EQ(r.lookup(0, 50), r.vram[LookupRig::address(2, 50)] | 0x8000);
  const WideTileCounters& n = ppu_ws_tile_counters[0];
  EXPECT_EQ(n.learned_misses[0] + n.learned_misses[1] + n.unchanged[0] + n.unchanged[1], 0u);

  // Column 50 lies past the 32 from column 10: period 8 gives column 10's entry.
  EXPECT_EQ(r.lookup(300, 50), 0x100);
  EXPECT_EQ(r.lookup(300, 53), 0x103);
  EXPECT_EQ(r.lookup(-8, 5), 0x103) << "left of the start column";
  EXPECT_EQ(r.lookup(300, 41), 0x8107) << "inside the 32 columns: as VRAM holds it";
  EXPECT_EQ(n.repeats[1], 2u);
  EXPECT_EQ(n.repeats[0], 1u);
  EXPECT_EQ(n.learned_misses[1], 3u);

  // A learned cell comes first: map X = offset 1000 + 300 -> column 162,
  // map Y = scroll 0 + tilemap row 16 -> row 2.
  r.t.offset_x = 1000;
  r.b.learned[2 * PPU_WS_MAP_COLUMNS + 162] = 0x0ABC;
  r.b.present[(2 * PPU_WS_MAP_COLUMNS + 162) >> 3] |= uint8_t(1u << ((2 * PPU_WS_MAP_COLUMNS + 162) & 7));
  r.t.fill_tile = 0x0777 + 1;
  EXPECT_EQ(r.lookup(300, 50), 0x0ABC);
  EXPECT_EQ(n.learned_hits[1], 1u);

  // No period (the row changes): the fill tile.
  r.vram[LookupRig::address(2, 14)] = 0x1FF;
  r.t.repeat[2].valid = 0;
  EXPECT_EQ(r.lookup(-8, 50), 0x0777);
  EXPECT_EQ(n.fills[0], 1u);
  // Neither: the entry as it is.
  r.t.fill_tile = 0;
  EXPECT_EQ(r.lookup(-8, 50), r.vram[LookupRig::address(2, 50)] | 0x8000);
  EXPECT_EQ(n.unchanged[0], 1u);
}

TEST(PpuTileSource, SixteenPixelTilesAreLookedUpFromX249) {
  LookupRig r;
  r.t.tile_shift = 4;
  r.t.fill_tile = 0x0555 + 1;
  r.t.repeat_detect = 0;
  EXPECT_EQ(r.lookup(240, 50), r.vram[LookupRig::address(2, 50)] | 0x8000);
  EXPECT_EQ(r.lookup(249, 50), 0x0555);
}

// The game side's entry takes a fill tile 0-0x10000 (an entry plus one) and
// refuses the rest; a lookup given one directly leaves the entry alone.
TEST(PpuTileSource, FillTilesOutOfRangeAreRefused) {
  struct Case {
    int32_t fill;
    bool accepted;
    uint16_t expected;  // the lookup off the screen, no period, nothing learned
  };
  const uint16_t plain = 0x8000 | 0x0F00;
  const Case cases[] = {
      {0, true, plain},           {1, true, 0x0000},           {0x10000, true, 0xFFFF},
      {0x10001, false, plain},    {-1, false, plain},          {INT32_MIN, false, plain},
  };
  for (const Case& c : cases) {
    LookupRig r;
    r.t.repeat_detect = 0;
    WideTileSource config = r.t;
    config.fill_tile = c.fill;
    EXPECT_EQ(ppu_ws_set_tile_source(0, config), c.accepted) << c.fill;
    EXPECT_EQ(ppu_ws_tile_lookup(0, -8, 16, 80, LookupRig::address(2, 50), plain), c.expected) << c.fill;
    // Written directly, past the entry: the lookup still takes it as none.
    r.t.fill_tile = c.fill;
    EXPECT_EQ(ppu_ws_tile_lookup(0, 300, 16, 80, LookupRig::address(2, 50), plain), c.expected) << c.fill;
  }
  WideTileSource wide{};
  wide.tile_shift = 200;
  EXPECT_FALSE(ppu_ws_set_tile_source(1, wide));
  EXPECT_EQ(ppu_ws_tile_sources[1].tile_shift, 8);
  EXPECT_FALSE(ppu_ws_set_tile_source(2, wide));
}

// A tilemap base near the top of the address space: the rows repeat
// detection compares wrap within VRAM's 32K words.
TEST(PpuTileSource, RepeatDetectionStaysInsideVram) {
  LookupRig r;
  r.t.tilemap_base = 0xFFF0;
  for (uint32_t a = 0; a < PPU_VRAM_WORDS; ++a) r.vram[a] = uint16_t(a & 3);  // repeats every 4 words
  const uint16_t address = uint16_t(0xFFF0 + 32 + 0x400 + 20);  // row 1, column 52
  EXPECT_EQ(ppu_ws_tile_lookup(0, 300, 8, 0, address, 0x9999), r.vram[(0xFFF0 + 32 + 0) & 0x7FFF]);
}

TEST(PpuTileSource, OnlyEnabledSourcesOfBg1AndBg2Act) {
  SourceBuffers b;
  EXPECT_FALSE(ppu_ws_tile_source_active(0));
  WideTileSource& t = ppu_ws_tile_sources[1];
  t.enabled = 1;
  EXPECT_FALSE(ppu_ws_tile_source_active(1)) << "neither repeat detection nor a learned map";
  t.repeat_detect = 1;
  EXPECT_TRUE(ppu_ws_tile_source_active(1));
  EXPECT_FALSE(ppu_ws_tile_source_active(2));
  EXPECT_EQ(ppu_ws_tile_lookup(2, -8, 0, 0, 0x1000, 0x1234), 0x1234);
  t.anchor_y = 77;
  t.scroll_y = 5;
  t.offset_x = 9;
  EXPECT_EQ(ppu_ws_tile_source_origin_y(1), 5u);
  t.follow_scroll = 1;
  EXPECT_EQ(ppu_ws_tile_source_origin_y(1), 77u);
  EXPECT_EQ(ppu_ws_tile_source_anchor_y(1), 77u);
  EXPECT_EQ(ppu_ws_tile_source_offset_x(1), 9u);
  EXPECT_EQ(ppu_ws_tile_source_offset_x(2), 0u);
  // Learning needs the learned map.
  t.enabled = 1;
  t.tilemap_base = 0x1000;
  ppu_ws_learn_vram_write(0x1000, 0x4321);  // no buffers: nothing happens
}

// --- Margin columns drawn from the source -------------------------------------------------

TEST(PpuTileSource, MarginColumnsShowLearnedAndFillTiles) {
  for (const Renderer renderer : kRenderers) {
    SCOPED_TRACE(renderer_name(renderer));
    SourceBuffers b;
    Scene s(renderer);
    s.widen(16);
    for (int i = 1; i < 64; ++i) s.color(i, bgr(i % 32, (i * 7) % 32, 31 - i % 32));
    s.w(0x05, 0x01);
    s.w(0x2C, 0x01);
    for (int t = 1; t <= 3; ++t) s.solid(kCharBase[0], t, 4, t);
    for (int column = 0; column < 32; ++column) s.map(0, column, 0, 1);  // VRAM: tile 1 everywhere
    WideTileSource& t = b.attach(0);
    t.tilemap_base = 0x1000;
    t.offset_x = 1000;  // X -8 is map X 992: column 124; row 0
    b.learned[124] = uint16_t(2 | 1 << 10);
    b.present[124 >> 3] |= uint8_t(1u << (124 & 7));
    t.fill_tile = 3 + 1;  // tile 3, palette 0
    const std::vector<uint32_t> row = s.row(1);
    for (int x = -16; x < 272; ++x) {
      const uint16_t colour = x >= -8 && x < 0 ? s.ppu->cgram[16 + 2] : x < 0 || x >= 256 ? s.ppu->cgram[3] : s.ppu->cgram[1];
      ASSERT_EQ(row[x + 16], out_of(colour)) << "X " << x;
    }
    EXPECT_EQ(ppu_ws_tile_counters[0].learned_hits[0], 1u);
    EXPECT_EQ(ppu_ws_tile_counters[0].fills[0], 1u);
    EXPECT_EQ(ppu_ws_tile_counters[0].fills[1], 2u);

    ppu_ws_tile_source_suppressed = true;
    const std::vector<uint32_t> plain = s.row(1);
    ppu_ws_tile_source_suppressed = false;
    EXPECT_EQ(plain[0], out_of(s.ppu->cgram[1])) << "suppressed: the tilemap as VRAM holds it";
  }
}

// 16x16 tiles right of the screen: the learned tile, placed inside its 16
// pixels by the source's map X rather than by the scroll.
TEST(PpuTileSource, SixteenPixelTilesRightOfTheScreenTakeTheirPlaceFromTheMap) {
  for (const Renderer renderer : kRenderers) {
    SCOPED_TRACE(renderer_name(renderer));
    SourceBuffers b;
    Scene s(renderer);
    s.widen(16);
    for (int i = 1; i < 16; ++i) s.color(i, bgr(2 * i, 31 - 2 * i, i));
    s.w(0x05, 0x11);  // mode 1, BG1 16x16
    s.w(0x2C, 0x01);
    s.solid(kCharBase[0], 4, 4, 1);   // top left
    s.solid(kCharBase[0], 5, 4, 2);   // top right
    s.solid(kCharBase[0], 20, 4, 3);  // bottom left
    s.solid(kCharBase[0], 21, 4, 4);  // bottom right
    WideTileSource& t = b.attach(0);
    t.tile_shift = 4;
    t.tilemap_base = 0x1000;
    t.offset_x = 8;  // X 256 is map X 264: the right half of map column 16
    for (const uint32_t column : {16u, 17u}) {
      b.learned[column] = 4;
      b.present[column >> 3] |= uint8_t(1u << (column & 7));
    }
    const std::vector<uint32_t> row = s.row(1);
    for (int x = 256; x < 272; ++x) {
      const uint16_t colour = s.ppu->cgram[x < 264 ? 2 : 1];
      ASSERT_EQ(row[x + 16], out_of(colour)) << "X " << x;
    }
    EXPECT_EQ(row[16 + 255], 0u) << "on the screen the tilemap holds tile 0";
  }
}

}  // namespace

}  // namespace ppu_tile_source_test
