// Window span lists: edges and inside bits for each window combination,
// with and without widescreen margins, and span splitting.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/ppu/ppu.h"
#include "core/ppu/render.h"
#include "core/ppu/widescreen.h"

namespace ppu_window_test {

namespace {

// One window scene and the span list it should give: edges holds count + 1 boundaries, right edges
// exclusive, so a window ending at WH 19 closes at 20, and bit i of inside marks span i as inside
// the combined window.
struct SpanCase {
  const char* name;
  int layer;
  uint32_t window_sel;
  uint16_t window_logic;
  uint8_t wh[4];
  int margin;
  std::vector<int> edges;
  uint8_t inside;
};

TEST(PpuWindow, SpansForEachWindowCombination) {
  const SpanCase cases[] = {
      {"no window", 0, 0x00, 0, {10, 19, 40, 49}, 0, {0, 256}, 0},
      {"window 1", 0, 0x02, 0, {10, 19, 40, 49}, 0, {0, 10, 20, 256}, 0b010},
      {"window 1 inverted", 0, 0x03, 0, {10, 19, 40, 49}, 0, {0, 10, 20, 256}, 0b101},
      {"one-pixel window", 0, 0x02, 0, {5, 5, 0, 0}, 0, {0, 5, 6, 256}, 0b010},
      {"left above right is empty", 0, 0x02, 0, {30, 10, 0, 0}, 0, {0, 256}, 0},
      {"empty and inverted is everything", 0, 0x03, 0, {30, 10, 0, 0}, 0, {0, 256}, 1},
      {"OR of overlapping windows", 0, 0x0A, 0, {10, 19, 15, 29}, 0, {0, 10, 15, 20, 30, 256}, 0b01110},
      {"AND", 0, 0x0A, 1, {10, 19, 15, 29}, 0, {0, 10, 15, 20, 30, 256}, 0b00100},
      {"XOR", 0, 0x0A, 2, {10, 19, 15, 29}, 0, {0, 10, 15, 20, 30, 256}, 0b01010},
      {"XNOR of disjoint windows", 0, 0x0A, 3, {10, 19, 40, 49}, 0, {0, 10, 20, 40, 50, 256}, 0b10101},
      {"window 2 alone ignores the logic", 0, 0x08, 1, {10, 19, 40, 49}, 0, {0, 40, 50, 256}, 0b010},
      {"BG3 uses its own nibble and logic", 2, 0x0200, 0x10, {10, 19, 40, 49}, 0, {0, 10, 20, 256}, 0b010},
      {"a full window covers the margins", 0, 0x02, 0, {0, 255, 0, 0}, 8, {-8, 264}, 1},
      {"an inner window stays inside", 0, 0x02, 0, {10, 20, 0, 0}, 8, {-8, 10, 21, 264}, 0b010},
      {"the colour window", PPU_WINDOW_COLOR, 0x200000, 0, {0, 19, 0, 0}, 8, {-8, 20, 264}, 0b01},
      {"the sprite window with XNOR", PPU_WINDOW_OBJ, 0x0A0000, 0x300, {10, 19, 40, 49}, 0, {0, 10, 20, 40, 50, 256},
       0b10101},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Ppu> p(new Ppu{});
    ppu_reset(p.get());
    // The margin is set before the registers, so that any reset it causes cannot undo them.
    ppu_set_widescreen_margin(p.get(), c.margin);
    p->regs.window_sel = c.window_sel;
    p->regs.window_logic = c.window_logic;
    for (int i = 0; i < 4; ++i) p->regs.wh[i] = c.wh[i];
    PpuSpanList s;
    // The same margin goes to both sides, matching the symmetric margin set above.
    ppu_window_spans(&s, p.get(), c.layer, 1, c.margin, c.margin);
    // The edge count is checked before the loop, so it never reads past the spans that were
    // produced.
    ASSERT_EQ(s.count + 1u, c.edges.size());
    for (size_t i = 0; i < c.edges.size(); ++i) EXPECT_EQ(s.edges[i], c.edges[i]) << "edge " << i;
    EXPECT_EQ(s.inside, c.inside);
  }
}

TEST(PpuWindow, SplittingASpanKeepsItsInsideBitAndOffset) {
  PpuSpanList s{};
  const int16_t edges[] = {0, 10, 20, 256};
  for (int i = 0; i < 4; ++i) s.edges[i] = edges[i];
  s.count = 3;
  s.inside = 0b010;
  // One offset per span, sized like the edges so that a split can always shift them.
  int16_t offsets[PPU_MAX_SPANS + 1] = {1, 2, 3};

  ppu_window_split_span(&s, offsets, 10);  // an edge: nothing strictly contains it
  EXPECT_EQ(s.count, 3);
  // Splitting span 1 (10-20) at 15 duplicates its inside bit (0b010 becomes 0b0110) and its offset
  // 2; the old span 2's offset 3 moves up to index 3.
  ppu_window_split_span(&s, offsets, 15);
  ASSERT_EQ(s.count, 4);
  const int16_t split[] = {0, 10, 15, 20, 256};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.edges[i], split[i]);
  EXPECT_EQ(s.inside, 0b0110);
  EXPECT_EQ(offsets[1], 2);
  EXPECT_EQ(offsets[2], 2);
  EXPECT_EQ(offsets[3], 3);

  // Each X from 1 to 5 lies strictly inside the first span, so each would add a span until the
  // list reaches PPU_MAX_SPANS.
  for (int x : {1, 2, 3, 4, 5}) ppu_window_split_span(&s, offsets, x);
  EXPECT_EQ(s.count, PPU_MAX_SPANS) << "a full list takes no more splits";
}

}  // namespace

}  // namespace ppu_window_test
