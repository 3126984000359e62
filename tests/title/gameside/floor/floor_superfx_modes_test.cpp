// The GSU's screen modes on the floor: a fixture per colour depth (2, 4, 8
// bits per pixel) and screen height (128, 160, 192 lines) fills a
// rectangle, draws a line and a diagonal and plots the four corners
// (tests/roms/superfx_modes.s), and the S-CPU shows the bitmap through a
// tilemap of the GSU's column-major characters. Every pixel of the frame is
// checked against the picture drawn here by hand from the same shapes; the
// golden hash pins the frame that check established.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cart/cart.h"
#include "core/snes.h"
#include "tests/title/gameside/floor/floor_run.h"

namespace floor_superfx_modes_test {

namespace {

using floor_test::FloorRun;

struct ModeCase {
  int bpp, lines;
  uint8_t c1, c2, c3;  // the fixture's colours at this depth
  uint32_t picture_crc;
};
// The same shapes in the same output colours give one frame per height.
constexpr uint32_t kFrame128 = 3873660495u, kFrame160 = 612958480u, kFrame192 = 480532046u;
const ModeCase kModes[] = {
    {2, 128, 1, 2, 3, kFrame128},          {2, 160, 1, 2, 3, kFrame160},          {2, 192, 1, 2, 3, kFrame192},
    {4, 128, 3, 9, 14, kFrame128},         {4, 160, 3, 9, 14, kFrame160},         {4, 192, 3, 9, 14, kFrame192},
    {8, 128, 0x21, 0x9A, 0xF3, kFrame128}, {8, 160, 0x21, 0x9A, 0xF3, kFrame160}, {8, 192, 0x21, 0x9A, 0xF3, kFrame192},
};

// The picture the fixture draws, as colour numbers, in its drawing order.
std::vector<uint8_t> expected_bitmap(const ModeCase& m) {
  std::vector<uint8_t> px(size_t(256) * m.lines, 0);
  const auto put = [&](int x, int y, uint8_t c) { px[size_t(y) * 256 + x] = c; };
  for (int y = 8; y < 40; ++y)
    for (int x = 16; x < 80; ++x) put(x, y, m.c1);
  for (int x = 0; x < 200; ++x) put(x, m.lines - 1 - x / 2, m.c2);
  for (int i = 0; i < m.lines; ++i) put(64 + i, i, m.c3);
  for (int y : {0, m.lines - 1})
    for (int x : {0, 255}) put(x, y, m.c1);
  return px;
}

TEST(FloorSuperFxModes, EveryDepthAndHeightDrawsWhatTheProgramAsks) {
  for (const ModeCase& m : kModes) {
    const std::string name = "superfx_" + std::to_string(m.bpp) + "bpp_" + std::to_string(m.lines) + ".sfc";
    SCOPED_TRACE(name);
    FloorRun run(name.c_str());
    ASSERT_TRUE(run.started);
    ASSERT_EQ(g_snes->cart->type, CART_SUPERFX);
    run.run_to(8);
    ASSERT_EQ(WRAM[0x0102], 0xA5);
    const auto colour = [&](uint8_t c) -> uint32_t {
      if (c == m.c1) return floor_test::full_brightness(31, 0, 0);
      if (c == m.c2) return floor_test::full_brightness(0, 31, 0);
      if (c == m.c3) return floor_test::full_brightness(31, 31, 31);
      return 0;
    };
    const std::vector<uint8_t> want = expected_bitmap(m);
    int wrong = 0;
    for (int y = 0; y < 224; ++y)
      for (int x = 0; x < 256; ++x) {
        const uint32_t expect = y < m.lines ? colour(want[size_t(y) * 256 + x]) : 0;
        if (run.pixel(x, y) != expect && wrong++ < 5)
          ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << run.pixel(x, y) << " not " << expect;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(run.picture_crc(), m.picture_crc);
  }
}

}  // namespace

}  // namespace floor_superfx_modes_test
