// The layered renderer against small hand-built scenes: layer priority per
// mode, tiles, scroll, mosaic, offset-per-tile, sprites and their limits,
// windows, colour math and brightness, compared pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/ppu/ppu.h"
#include "core/ppu/render.h"
#include "core/ppu/widescreen.h"
#include "tests/core/ppu/ppu_scene.h"

namespace ppu_render_test {

namespace {

using namespace ppu_scene;

// Output value of a black pixel; a backdrop whose CGRAM entry 0 is still 0 renders as this.
constexpr uint32_t kBlack = 0;

// --- Layer priority ----------------------------------------------------------------
//
// Every entity covers screen columns 0-7 of line 1 with its own CGRAM entry;
// for each pair of neighbours in a mode's front-to-back order, the front one
// must show.

struct Entity {
  bool sprite;
  // Only priority matters for a sprite; layer stays 0.
  int layer;     // BG 0-3
  int priority;  // BG: tile priority bit; sprite: 0-3
  // Short names such as O3, B1h or B3l for the trace messages.
  std::string name() const {
    return sprite ? "O" + std::to_string(priority) : "B" + std::to_string(layer + 1) + (priority ? "h" : "l");
  }
};

constexpr Entity O(int p) { return {true, 0, p}; }
// Bh and Bl take the 1-based BG number and store it 0-based.
constexpr Entity Bh(int n) { return {false, n - 1, 1}; }
constexpr Entity Bl(int n) { return {false, n - 1, 0}; }

struct ModeOrder {
  const char* name;
  uint8_t bgmode;
  std::vector<Entity> front_to_back;
};

// Mode 0 is all 2 bpp, mode 1 has BG3 at 2 bpp, mode 3 has BG1 at 8 bpp, and every other case here
// is 4 bpp.
int bpp_of(int mode, int layer) {
  if (mode == 0) return 2;
  if (mode == 1) return layer == 2 ? 2 : 4;
  if (mode == 3 && layer == 0) return 8;
  return 4;
}

// Places the entity and returns the CGRAM index its pixels show.
int place(Scene& s, int mode, const Entity& e) {
  // A sprite uses character 1 with palette 4 in attribute bits 1-3 and its priority in bits 4-5.
  // It therefore shows CGRAM 0x80 + 4 x 16 + 1 = 0xC1.
  if (e.sprite) {
    s.solid(kObjBase, 1, 4, 1);
    s.sprite(0, 0, 0, 1, uint8_t(e.priority << 4 | 4 << 1));
    // Ors into TM so the entity placed first stays on the main screen.
    s.w(0x2C, uint8_t(s.ppu->regs.tm | 0x10));
    return 0x80 + 4 * 16 + 1;
  }
  const int bpp = bpp_of(mode, e.layer);
  // 8 bpp uses colour 0x31 in palette 0, an index no other entity here uses. 4 bpp BG2 takes
  // palette 2, so it never shares BG1's entry 17.
  const int colour = bpp == 8 ? 0x31 : 1;
  const int palette = bpp == 8 ? 0 : e.layer == 1 && bpp == 4 ? 2 : 1;
  s.solid(kCharBase[e.layer], 1, bpp, colour);
  // Map entry as built here: tile number in the low bits, palette in bits 10-12, priority in bit
  // 13.
  s.map(e.layer, 0, 0, uint16_t(1 | palette << 10 | e.priority << 13));
  s.w(0x2C, uint8_t(s.ppu->regs.tm | 1 << e.layer));
  // In mode 0 each BG has its own 32-entry block: BG3 with palette 1 and colour 1 shows 0x40 + 4 +
  // 1 = 0x45.
  const int base = mode == 0 ? 0x20 * e.layer : 0;
  return bpp == 8 ? colour : base + palette * (bpp == 2 ? 4 : 16) + colour;
}

// 97 x 255 + 1 stays under 0x8000, so all 256 entries get distinct, nonzero colours and a wrong
// layer shows as a wrong colour.
uint16_t ramp_color(int index) { return uint16_t((index * 97 + 1) & 0x7FFF); }

TEST(PpuRenderPriority, NeighboursInEachModesOrderShowTheFrontOne) {
  const ModeOrder orders[] = {
      {"mode 0", 0x00, {O(3), Bh(1), Bh(2), O(2), Bl(1), Bl(2), O(1), Bh(3), Bh(4), O(0), Bl(3), Bl(4)}},
      {"mode 1", 0x01, {O(3), Bh(1), Bh(2), O(2), Bl(1), Bl(2), O(1), Bh(3), O(0), Bl(3)}},
      {"mode 1 + BG3 priority", 0x09, {Bh(3), O(3), Bh(1), Bh(2), O(2), Bl(1), Bl(2), O(1), O(0), Bl(3)}},
      {"mode 2", 0x02, {O(3), Bh(1), O(2), Bh(2), O(1), Bl(1), O(0), Bl(2)}},
      {"mode 3", 0x03, {O(3), Bh(1), O(2), Bh(2), O(1), Bl(1), O(0), Bl(2)}},
  };
  for (const Renderer renderer : kRenderers)
  for (const ModeOrder& order : orders) {
    for (size_t i = 0; i + 1 < order.front_to_back.size(); ++i) {
      const Entity& front = order.front_to_back[i];
      const Entity& back = order.front_to_back[i + 1];
      SCOPED_TRACE(std::string(renderer_name(renderer)) + ", " + order.name + ": " + front.name() + " over " +
                   back.name());
      Scene s(renderer);
      for (int c = 0; c < 256; ++c) s.color(c, ramp_color(c));
      // 0x09 is mode 1 with bit 3 set, which moves high-priority BG3 to the very front.
      s.w(0x05, order.bgmode);
      // Clears TM so only the two placed entities are on the main screen.
      s.w(0x2C, 0);
      const int mode = order.bgmode & 7;
      place(s, mode, back);
      const int shown = place(s, mode, front);
      EXPECT_TRUE(row_is(s.row(1), {{0, 8, out_of(ramp_color(shown))}, {8, 256, out_of(ramp_color(0))}}));
    }
  }
}

// --- Scenes ----------------------------------------------------------------------------

struct SceneCase {
  const char* name;
  std::function<void(Scene&)> setup;
  int line;
  std::vector<Run> expected;
};

// CGRAM entries 1-15 get distinct colours c(i).
uint16_t c(int i) { return bgr(i, 31 - i, i * 2 % 32); }
// Leaves CGRAM 0, the backdrop, at its reset value.
void palette(Scene& s) {
  for (int i = 1; i < 16; ++i) s.color(i, c(i));
}
// Expected output pixel for c(i).
uint32_t o(int i) { return out_of(c(i)); }

void bg1_row(Scene& s, uint16_t entry) {  // BG1 map row 0 filled with one entry
  for (int col = 0; col < 32; ++col) s.map(0, col, 0, entry);
}

// Mode 1 with only BG1 on the main screen; each scene adds its own tiles and map.
void mode1_bg1(Scene& s) {
  palette(s);
  s.w(0x05, 0x01);
  s.w(0x2C, 0x01);
}

// Sprite palettes start at CGRAM 0x80, so palette 0 colour i also shows c(i). TM 0x10 puts only
// sprites on the main screen.
void sprites_on(Scene& s) {
  palette(s);
  for (int i = 1; i < 16; ++i) s.color(0x80 + i, c(i));
  s.w(0x2C, 0x10);
}

// BG1 with CGRAM entry 1 = `main` across the whole line, on the main screen.
void bg1_solid(Scene& s, uint16_t main) {
  s.w(0x05, 0x01);
  s.solid(kCharBase[0], 1, 4, 1);
  bg1_row(s, 1);
  s.color(1, main);
  s.w(0x2C, 0x01);
}

// Window 1 covers columns 10-19 and window 2 columns 15-29, both inclusive. w12sel holds BG1's
// enable and invert bits, and logic selects the rule (0 OR, 1 AND, 2 XOR, 3 XNOR). TMW bit 0 masks
// BG1 on the main screen, letting the black backdrop through.
void windows(Scene& s, uint8_t w12sel, uint8_t logic) {
  bg1_solid(s, kRed);
  s.w(0x23, w12sel);
  s.w(0x26, 10);
  s.w(0x27, 19);
  s.w(0x28, 15);
  s.w(0x29, 29);
  s.w(0x2A, logic);
  s.w(0x2E, 0x01);
}

// Each write sets one channel through its select bit: 0x20 red, 0x40 green, 0x80 blue.
void coldata(Scene& s, int r, int g, int b) {
  s.w(0x32, uint8_t(0x20 | r));
  s.w(0x32, uint8_t(0x40 | g));
  s.w(0x32, uint8_t(0x80 | b));
}

// Mode 0: BG4 at columns 0-7 (CGRAM $61), BG2 at 8-15 ($21), adding blue 20.
void mode0_bg4_and_bg2(Scene& s, uint8_t cgadsub) {
  // BG4 at map column 0 shows CGRAM 0x61 (red 10) and BG2 at column 1 shows 0x21 (green 10). TM
  // 0x0A enables both, and the fixed colour is blue 20.
  s.w(0x05, 0x00);
  s.solid(kCharBase[3], 1, 2, 1);
  s.solid(kCharBase[1], 1, 2, 1);
  s.map(3, 0, 0, 1);
  s.map(1, 1, 0, 1);
  s.color(0x61, bgr(10, 0, 0));
  s.color(0x21, bgr(0, 10, 0));
  s.w(0x2C, 0x0A);
  coldata(s, 0, 0, 20);
  s.w(0x31, cgadsub);
}

const uint32_t kR = out_of(kRed);

// Each case is rendered once per renderer and its line compared run by run.
const SceneCase kScenes[] = {
    // Tiles.
    {"tile flips",
     [](Scene& s) {
       mode1_bg1(s);
       s.tile(kCharBase[0], 1, 4, {1, 2, 3, 4, 5, 6, 7, 8});
       for (int row = 0; row < 8; ++row) s.tile_row(kCharBase[0], 2, 4, row, std::vector<int>(8, row + 1));
       s.map(0, 0, 0, 1);
       s.map(0, 1, 0, 1 | 0x4000);
       s.map(0, 2, 0, 2);
       s.map(0, 3, 0, 2 | 0x8000);
     },
     1,
     {{0, 1, o(1)}, {7, 8, o(8)}, {8, 9, o(8)}, {15, 16, o(1)}, {16, 24, o(2)}, {24, 32, o(7)}, {32, 256, kBlack}}},
    {"fine horizontal scroll",
     [](Scene& s) {
       // Scroll 3: pixel 0 shows tile pixel 3 (colour 4), pixel 4 shows colour 8, and pixels 5-12
       // show tile 2. The map is 256 wide, so pixel 253 is map pixel 256, which wraps back to tile
       // 1's first pixel.
       mode1_bg1(s);
       s.tile(kCharBase[0], 1, 4, {1, 2, 3, 4, 5, 6, 7, 8});
       s.solid(kCharBase[0], 2, 4, 9);
       s.map(0, 0, 0, 1);
       s.map(0, 1, 0, 2);
       s.w16(0x0D, 3);
     },
     1,
     {{0, 1, o(4)}, {4, 5, o(8)}, {5, 13, o(9)}, {13, 253, kBlack}, {253, 254, o(1)}}},
    {"vertical scroll and a 64-column map",
     [](Scene& s) {
       mode1_bg1(s);
       // Bit 0 of $2107 asks for 64 columns; the second 32-column screen follows 0x400 words after
       // the base.
       s.w(0x07, uint8_t(kMapBase[0] >> 8 | 1));
       s.solid(kCharBase[0], 1, 4, 1);
       s.solid(kCharBase[0], 2, 4, 2);
       s.vram(uint16_t(kMapBase[0] + 0x400 + 2 * 32 + 0), 1);  // second screen, row 2, column 0
       s.vram(uint16_t(kMapBase[0] + 0x400 + 2 * 32 + 1), 2);
       s.w16(0x0D, 256);
       s.w16(0x0E, 15);  // line 1 shows tilemap row 16: map row 2
     },
     1,
     {{0, 8, o(1)}, {8, 16, o(2)}, {16, 256, kBlack}}},
    {"16x16 tiles pick their quarter and mirror it",
     [](Scene& s) {
       mode1_bg1(s);
       // 0x11 is mode 1 with 16x16 tiles on BG1. Tile n uses characters n and n+1 on top and n+16
       // and n+17 below, so tile 4 spans 4, 5, 20 and 21.
       s.w(0x05, 0x11);
       s.solid(kCharBase[0], 4, 4, 1);
       s.solid(kCharBase[0], 5, 4, 2);
       s.solid(kCharBase[0], 20, 4, 3);
       s.solid(kCharBase[0], 21, 4, 4);
       s.map(0, 0, 0, 4);
       s.map(0, 1, 0, 4 | 0x4000);
       s.map(0, 2, 0, 4 | 0x8000);
     },
     1,
     {{0, 8, o(1)}, {8, 16, o(2)}, {16, 24, o(2)}, {24, 32, o(1)}, {32, 40, o(3)}, {40, 48, o(4)}, {48, 256, kBlack}}},
    {"mosaic blocks show their first pixel",
     [](Scene& s) {
       mode1_bg1(s);
       s.tile(kCharBase[0], 1, 4, {1, 2, 3, 4, 5, 6, 7, 8});
       bg1_row(s, 1);
       // Block size 3 + 1 = 4, with BG1 enabled by bit 0, so each block repeats its first pixel:
       // 1, 5, 1, 5.
       s.w(0x06, 0x31);
     },
     1,
     {{0, 4, o(1)}, {4, 8, o(5)}, {8, 12, o(1)}, {12, 16, o(5)}}},
    {"mode 0 palettes are per layer",
     [](Scene& s) {
       s.w(0x05, 0x00);
       s.solid(kCharBase[3], 1, 2, 3);
       // BG4's block starts at 0x60 with 4-colour palettes, so palette 2, colour 3 is 0x60 + 8 +
       // 3.
       s.map(3, 0, 0, 1 | 2 << 10);
       s.color(0x60 + 2 * 4 + 3, kGreen);
       s.w(0x2C, 0x08);
     },
     1,
     {{0, 8, out_of(kGreen)}, {8, 256, kBlack}}},
    {"offset-per-tile moves mode 2 columns",
     [](Scene& s) {
       palette(s);
       s.w(0x05, 0x02);
       for (int t = 1; t <= 5; ++t) s.solid(kCharBase[0], t, 4, t);
       for (int col = 0; col < 4; ++col) s.map(0, col, 0, uint16_t(col + 1));
       s.map(0, 2, 1, 5);
       // BG3's map rows 0 and 1 hold the horizontal and vertical offsets, and bit 13 applies an
       // entry to BG1 (bit 14 to BG2). Screen column 0 takes none (tile 1). Column 1 moves 8 right
       // and 8 down to map cell (2,1), tile 5. Column 2's entry is BG2-only, so BG1 shows tile 3.
       s.map(2, 0, 0, 0x2000 | 8);  // column 1: horizontal +8 for BG1
       s.map(2, 0, 1, 0x2000 | 8);  // column 1: vertical +8 for BG1
       s.map(2, 1, 0, 0x4000 | 8);  // column 2: for BG2 only
       s.w(0x2C, 0x01);
     },
     1,
     {{0, 8, o(1)}, {8, 16, o(5)}, {16, 24, o(3)}, {24, 32, o(4)}, {32, 256, kBlack}}},
    // Sprites.
    {"16x16 sprite flips",
     [](Scene& s) {
       sprites_on(s);
       s.solid(kObjBase, 0x10, 4, 1);
       s.solid(kObjBase, 0x11, 4, 2);
       s.solid(kObjBase, 0x20, 4, 3);
       s.solid(kObjBase, 0x21, 4, 4);
       s.sprite(0, 0, 0, 0x10, 0x40, true);
       s.sprite(1, 32, 0, 0x10, 0x80, true);
       s.sprite(2, 64, 0, 0x10, 0xC0, true);
     },
     1,
     {{0, 8, o(2)}, {8, 16, o(1)}, {16, 32, kBlack}, {32, 40, o(3)}, {40, 48, o(4)}, {64, 72, o(4)}, {72, 80, o(3)}}},
    {"a sprite at X 504 shows at -8",
     [](Scene& s) {
       sprites_on(s);
       s.solid(kObjBase, 0x10, 4, 1);
       s.solid(kObjBase, 0x11, 4, 2);
       // X is 9 bits, so 0x1F8 is -8: the left half is off screen and the right half (colour 2)
       // covers columns 0-7.
       s.sprite(0, 0x1F8, 0, 0x10, 0x00, true);
     },
     1,
     {{0, 8, o(2)}, {8, 256, kBlack}}},
    {"sprites overlap in OAM order whatever their priority",
     [](Scene& s) {
       sprites_on(s);
       s.solid(kObjBase, 1, 4, 1);
       s.solid(kObjBase, 2, 4, 2);
       // Sprite 0 (priority 0) still covers sprite 1 (priority 3) at 4-7, because priority only
       // ranks sprites against backgrounds.
       s.sprite(0, 0, 0, 1, 0x00);
       s.sprite(1, 4, 0, 2, 0x30);
     },
     1,
     {{0, 8, o(1)}, {8, 12, o(2)}, {12, 256, kBlack}}},
    {"priority rotation puts the rotated first sprite on top",
     [](Scene& s) {
       sprites_on(s);
       s.solid(kObjBase, 1, 4, 1);
       s.solid(kObjBase, 2, 4, 2);
       s.sprite(0, 0, 0, 1, 0x00);
       s.sprite(1, 4, 0, 2, 0x00);
       // Word address 2 with $2103 bit 7 makes sprite 1 first in order, so it lies over sprite 0
       // at 4-11.
       s.w(0x02, 0x02);
       s.w(0x03, 0x80);
     },
     1,
     {{0, 4, o(1)}, {4, 12, o(2)}, {12, 256, kBlack}}},
    {"sprite window hides sprites inside it",
     [](Scene& s) {
       sprites_on(s);
       s.solid(kObjBase, 0x10, 4, 1);
       s.solid(kObjBase, 0x11, 4, 1);
       s.sprite(0, 0, 0, 0x10, 0x00, true);
       // 0x02 enables window 1 for sprites; with TMW bit 4 it masks columns 4-7 of the 16-pixel
       // sprite.
       s.w(0x25, 0x02);
       s.w(0x26, 4);
       s.w(0x27, 7);
       s.w(0x2E, 0x10);
     },
     1,
     {{0, 4, o(1)}, {4, 8, kBlack}, {8, 16, o(1)}}},
    // Windows on BG1.
    {"window 1", [](Scene& s) { windows(s, 0x02, 0); }, 1, {{0, 10, kR}, {10, 20, kBlack}, {20, 256, kR}}},
    {"window 1 inverted", [](Scene& s) { windows(s, 0x03, 0); }, 1, {{0, 10, kBlack}, {10, 20, kR}, {20, 256, kBlack}}},
    {"windows OR", [](Scene& s) { windows(s, 0x0A, 0); }, 1, {{0, 10, kR}, {10, 30, kBlack}, {30, 256, kR}}},
    {"windows AND", [](Scene& s) { windows(s, 0x0A, 1); }, 1, {{0, 15, kR}, {15, 20, kBlack}, {20, 256, kR}}},
    {"windows XOR",
     [](Scene& s) { windows(s, 0x0A, 2); },
     1,
     {{0, 10, kR}, {10, 15, kBlack}, {15, 20, kR}, {20, 30, kBlack}, {30, 256, kR}}},
    {"windows XNOR",
     [](Scene& s) { windows(s, 0x0A, 3); },
     1,
     {{0, 10, kBlack}, {10, 15, kR}, {15, 20, kBlack}, {20, 30, kR}, {30, 256, kBlack}}},
    {"a window with left above right is empty",
     [](Scene& s) {
       windows(s, 0x02, 0);
       // Left 30 against right 19 leaves no column inside window 1, so nothing is masked.
       s.w(0x26, 30);
     },
     1,
     {{0, 256, kR}}},
    {"the sub screen's window leaves the main screen alone",
     [](Scene& s) {
       windows(s, 0x02, 0);
       // Masking moves to the sub screen alone, which has no layers here.
       s.w(0x2E, 0x00);
       s.w(0x2F, 0x01);
     },
     1,
     {{0, 256, kR}}},
    // Colour math.
    {"add the fixed colour",
     [](Scene& s) {
       bg1_solid(s, bgr(10, 0, 0));
       coldata(s, 0, 0, 20);
       // $2131 bit 0 enables math on BG1, and with $2130 bit 1 clear the fixed colour is the
       // operand.
       s.w(0x31, 0x01);
     },
     1,
     {{0, 256, rgb(10, 0, 20)}}},
    {"subtract the fixed colour, clamped at 0",
     [](Scene& s) {
       bg1_solid(s, bgr(20, 20, 20));
       coldata(s, 5, 25, 0);
       // Bit 7 subtracts: 20 - 5 = 15, 20 - 25 clamps to 0, and 20 - 0 = 20.
       s.w(0x31, 0x81);
     },
     1,
     {{0, 256, rgb(15, 0, 20)}}},
    {"add half the fixed colour",
     [](Scene& s) {
       bg1_solid(s, bgr(20, 0, 0));
       coldata(s, 0, 0, 10);
       // Bit 6 halves the sum: (20 + 0) / 2 = 10 red and (0 + 10) / 2 = 5 blue.
       s.w(0x31, 0x41);
     },
     1,
     {{0, 256, rgb(10, 0, 5)}}},
    {"full white plus full white saturates",
     [](Scene& s) {
       bg1_solid(s, kWhite);
       coldata(s, 31, 31, 31);
       s.w(0x31, 0x01);
     },
     1,
     {{0, 256, out_of(kWhite)}}},
    {"add half the sub screen; a transparent sub screen gives the fixed colour unhalved",
     [](Scene& s) {
       bg1_solid(s, bgr(20, 0, 0));
       s.solid(kCharBase[1], 1, 4, 1);
       s.map(1, 0, 0, 1 | 1 << 10);
       s.color(0x11, bgr(0, 0, 10));
       // BG2 goes on the sub screen, and $2130 bit 1 makes it the operand. Columns 0-7 give
       // ((20,0,0) + (0,0,10)) / 2 = (10,0,5). Beyond them the sub screen is transparent, so green
       // 10 is added whole.
       s.w(0x2D, 0x02);
       s.w(0x30, 0x02);
       coldata(s, 0, 10, 0);
       s.w(0x31, 0x41);
     },
     1,
     {{0, 8, rgb(10, 0, 5)}, {8, 256, rgb(20, 10, 0)}}},
    {"subtract half of a transparent sub screen uses the fixed colour unhalved",
     [](Scene& s) {
       bg1_solid(s, bgr(20, 20, 20));
       s.w(0x2D, 0x02);
       s.w(0x30, 0x02);
       coldata(s, 4, 0, 0);
       // 0xC1 subtracts half, but the sub screen is empty everywhere, so red 4 comes off whole: 20
       // - 4 = 16.
       s.w(0x31, 0xC1);
     },
     1,
     {{0, 256, rgb(16, 20, 20)}}},
    {"math follows CGADSUB per layer; the backdrop has its own bit",
     [](Scene& s) {
       bg1_solid(s, bgr(10, 0, 0));
       // Clears the row so that only column 0 keeps BG1.
       bg1_row(s, 0);
       s.map(0, 0, 0, 1);
       s.color(0, bgr(5, 0, 0));
       coldata(s, 0, 0, 7);
       // Only the backdrop bit is set, so BG1 stays (10,0,0) and the backdrop (5,0,0) gains blue
       // 7.
       s.w(0x31, 0x20);
     },
     1,
     {{0, 8, rgb(10, 0, 0)}, {8, 256, rgb(5, 0, 7)}}},
    {"sprites with palettes 0-3 never take math",
     [](Scene& s) {
       sprites_on(s);
       s.solid(kObjBase, 1, 4, 1);
       // Sprite 0 uses palette 0 (0x81) and sprite 1 palette 4 (0xC1). With OBJ math on via bit 4,
       // only the palette 4 sprite adds blue 10.
       s.sprite(0, 0, 0, 1, 0 << 1);
       s.sprite(1, 8, 0, 1, 4 << 1);
       s.color(0x81, bgr(10, 0, 0));
       s.color(0xC1, bgr(10, 0, 0));
       coldata(s, 0, 0, 10);
       s.w(0x31, 0x10);
     },
     1,
     {{0, 8, rgb(10, 0, 0)}, {8, 16, rgb(10, 0, 10)}, {16, 256, kBlack}}},
    {"math only inside the colour window",
     [](Scene& s) {
       bg1_solid(s, bgr(10, 0, 0));
       coldata(s, 0, 0, 20);
       s.w(0x31, 0x01);
       // $2130 bits 4-5 = 1 restrict math to inside the colour window, which $2125 bit 5 ties to
       // window 1 at columns 10-19.
       s.w(0x30, 0x10);
       s.w(0x25, 0x20);
       s.w(0x26, 10);
       s.w(0x27, 19);
     },
     1,
     {{0, 10, rgb(10, 0, 0)}, {10, 20, rgb(10, 0, 20)}, {20, 256, rgb(10, 0, 0)}}},
    {"always clip to black, then add the fixed colour",
     [](Scene& s) {
       bg1_solid(s, bgr(10, 10, 10));
       bg1_row(s, 0);
       for (int col = 0; col < 16; ++col) s.map(0, col, 0, 1);
       coldata(s, 0, 0, 20);
       // Bits 6-7 = 3 clip the main screen to black everywhere before math. BG1 covers columns
       // 0-127 and gets blue 20 there; the backdrop beyond has no math bit and stays black.
       s.w(0x30, 0xC0);
       s.w(0x31, 0x01);
     },
     1,
     {{0, 128, rgb(0, 0, 20)}, {128, 256, kBlack}}},
    {"clip to black outside the colour window",
     [](Scene& s) {
       bg1_solid(s, bgr(10, 10, 10));
       // Bits 6-7 = 1 clip only outside the colour window, so columns 10-19 keep BG1's colour.
       s.w(0x30, 0x40);
       s.w(0x25, 0x20);
       s.w(0x26, 10);
       s.w(0x27, 19);
     },
     1,
     {{0, 10, kBlack}, {10, 20, rgb(10, 10, 10)}, {20, 256, kBlack}}},
    {"mode 0 BG4 takes CGADSUB bit 3, BG2 bit 1",
     [](Scene& s) { mode0_bg4_and_bg2(s, 0x08); },
     1,
     {{0, 8, rgb(10, 0, 20)}, {8, 16, rgb(0, 10, 0)}}},
    {"mode 0 BG2 takes CGADSUB bit 1, BG4 does not",
     [](Scene& s) { mode0_bg4_and_bg2(s, 0x02); },
     1,
     {{0, 8, rgb(10, 0, 0)}, {8, 16, rgb(0, 10, 20)}}},
    // Brightness.
    {"brightness 7 scales every channel",
     [](Scene& s) {
       bg1_solid(s, kWhite);
       // INIDISP's low nibble is the brightness; 7 turns full white into 0x77 per channel.
       s.w(0x00, 0x07);
     },
     1,
     {{0, 256, 0x777777}}},
    {"brightness applies after math",
     [](Scene& s) {
       bg1_solid(s, bgr(16, 0, 0));
       // 16 + 15 = 31 red, which is then scaled like full white, so red comes out 0x77.
       coldata(s, 15, 0, 0);
       s.w(0x31, 0x01);
       s.w(0x00, 0x07);
     },
     1,
     {{0, 256, 0x770000}}},
    {"brightness 0 is black",
     [](Scene& s) {
       bg1_solid(s, kWhite);
       s.w(0x00, 0x00);
     },
     1,
     {{0, 256, kBlack}}},
    {"forced blank is black",
     [](Scene& s) {
       bg1_solid(s, kWhite);
       // Bit 7 forces blank, which gives black whatever the brightness.
       s.w(0x00, 0x8F);
     },
     1,
     {{0, 256, kBlack}}},
};

// Lets gtest print a case by its name.
void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

// Every scene through both renderers.
class PpuScenes : public testing::TestWithParam<std::tuple<SceneCase, Renderer>> {};

TEST_P(PpuScenes, RowMatches) {
  const auto& [c, renderer] = GetParam();
  Scene s(renderer);
  c.setup(s);
  EXPECT_TRUE(row_is(s.row(c.line), c.expected));
}

std::string scene_name(const testing::TestParamInfo<std::tuple<SceneCase, Renderer>>& info) {
  // gtest names allow only letters, digits and underscores, so every other character becomes '_'.
  // The renderer prefix keeps the two instances of a scene apart.
  std::string n = std::get<1>(info.param) == Renderer::Layered ? "Layered_" : "PerPixel_";
  for (const char* p = std::get<0>(info.param).name; *p; ++p)
    n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

// Every scene crossed with every renderer.
INSTANTIATE_TEST_SUITE_P(Ppu, PpuScenes, testing::Combine(testing::ValuesIn(kScenes), testing::ValuesIn(kRenderers)),
                         scene_name);

// --- Sprite line limits ------------------------------------------------------------------

struct LimitCase {
  const char* name;
  bool rotate;      // first sprite = 1 through OAMADDH bit 7
  bool unlimited;   // render flag bit 3
  // Expected range_over after the line.
  uint8_t range_over;
  std::vector<Run> expected;
};

// Sprite 31 ends at 224, leaving 225-239 empty. With the 32-sprite limit, sprite 32 is the 33rd:
// 240-247 stay black and range_over is set. Rotation starts the order at sprite 1, so sprite 0 is
// dropped instead and 0-6 turn black.
TEST(PpuRenderSprites, ThirtyThreeSpritesOnALine) {
  // Sprites 0-31 at X = 7 i (colour 1), sprite 32 alone at X 240 (colour 2).
  const LimitCase cases[] = {
      {"the 33rd is dropped", false, false, 1, {{0, 7, o(1)}, {225, 240, kBlack}, {240, 248, kBlack}}},
      {"no limits", false, true, 0, {{240, 248, o(2)}}},
      {"rotation drops sprite 0 instead", true, false, 1, {{0, 7, kBlack}, {7, 14, o(1)}, {240, 248, o(2)}}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    sprites_on(s);
    s.solid(kObjBase, 1, 4, 1);
    s.solid(kObjBase, 2, 4, 2);
    for (int i = 0; i < 32; ++i) s.sprite(i, 7 * i, 0, 1, 0);
    s.sprite(32, 240, 0, 2, 0);
    if (c.rotate) {
      s.w(0x02, 0x02);
      s.w(0x03, 0x80);
    }
    // Rebinds the scene's own buffer (256 pixels of 4 bytes per row) with PPU_RENDER_NO_LIMITS:
    // nothing is dropped and range_over stays 0.
    if (c.unlimited) ppu_set_output(s.ppu.get(), s.out.data(), 1024, PPU_RENDER_LAYERED | PPU_RENDER_NO_LIMITS);
    EXPECT_TRUE(row_is(s.row(1), c.expected));
    EXPECT_EQ(s.ppu->range_over, c.range_over);
    EXPECT_EQ(s.ppu->time_over, 0);
  }
}

TEST(PpuRenderSprites, ThirtyFiveTilesStopDrawingAtThirtyFour) {
  // Four 64-pixel sprites fill 32 columns; sprite 0 over the first is drawn
  // last, so only its first two columns fit.
  for (const bool unlimited : {false, true}) {
    SCOPED_TRACE(unlimited);
    Scene s;
    sprites_on(s);
    s.w(0x01, 0x43);  // 8 and 64 pixels
    for (int t = 0; t < 8; ++t) s.solid(kObjBase, t, 4, 1);
    s.color(0xC1, kRed);
    s.color(0xD1, kBlue);
    // Sprite 0, palette 4 (red), sits on sprites 1-4, palette 5 (blue), which tile columns 0-255.
    // Each 64-pixel sprite needs 8 tile columns, 40 in all against 34. Sprite 0 therefore keeps 2
    // columns (16 red pixels) and time_over is set; with no limits all 64 are red.
    s.sprite(0, 0, 0, 0, 4 << 1, true);
    for (int i = 1; i <= 4; ++i) s.sprite(i, 64 * (i - 1), 0, 0, 5 << 1, true);
    if (unlimited) ppu_set_output(s.ppu.get(), s.out.data(), 1024, PPU_RENDER_LAYERED | PPU_RENDER_NO_LIMITS);
    const std::vector<uint32_t> row = s.row(1);
    const int red_end = unlimited ? 64 : 16;
    EXPECT_TRUE(row_is(row, {{0, red_end, out_of(kRed)}, {red_end, 256, out_of(kBlue)}}));
    EXPECT_EQ(s.ppu->time_over, unlimited ? 0 : 1);
  }
}

// Sprite characters for the size tests: character n is solid colour 1 +
// (n >> 4), so a sprite's row block shows as its colour.
void row_block_characters(Scene& s) {
  // Characters 0-127 form 8 rows of 16, so colour 1 + row shows which character row a sprite line
  // came from.
  sprites_on(s);
  for (int n = 0; n < 128; ++n) s.solid(kObjBase, n, 4, 1 + (n >> 4));
}

TEST(PpuRenderSprites, SizeCodesSixAndSevenAreTallerThanWide) {
  // Sprite row r shows character row block r / 8. Flipped, a square sprite
  // turns upside down and a 2:1 one turns each square half in place.
  struct RowBlock {
    int row, block, flipped_block;
  };
  struct Case {
    const char* name;
    uint8_t obsel;
    bool large;
    int width, height;
    std::vector<RowBlock> rows;
  };
  // OBSEL bits 5-7 pick the size code: code 6 is 16x32 small and 32x64 large; code 7 is 16x32
  // small and 32x32 large. Flipping a 16x32 sprite flips each 16x16 half in place, so row 0 shows
  // block 1; a 32x32 sprite flips whole, so row 0 shows block 3.
  const Case cases[] = {
      {"code 6 small", 0xC3, false, 16, 32, {{0, 0, 1}, {15, 1, 0}, {16, 2, 3}, {31, 3, 2}}},
      {"code 6 large", 0xC3, true, 32, 64, {{0, 0, 3}, {31, 3, 0}, {32, 4, 7}, {63, 7, 4}}},
      {"code 7 small", 0xE3, false, 16, 32, {{0, 0, 1}, {15, 1, 0}, {16, 2, 3}, {31, 3, 2}}},
      {"code 7 large", 0xE3, true, 32, 32, {{0, 0, 3}, {31, 3, 0}}},
  };
  for (const Case& c : cases) {
    for (const bool vflip : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (vflip ? ", flipped" : ""));
      Scene s;
      row_block_characters(s);
      s.w(0x01, c.obsel);
      s.sprite(0, 0, 0, 0, vflip ? 0x80 : 0x00, c.large);
      for (const RowBlock& r : c.rows) {
        const int block = vflip ? r.flipped_block : r.block;
        EXPECT_TRUE(row_is(s.row(r.row + 1), {{0, c.width, o(1 + block)}, {c.width, 256, kBlack}})) << "row " << r.row;
      }
      EXPECT_TRUE(row_is(s.row(c.height + 1), {{0, 256, kBlack}})) << "below the sprite";
    }
  }
}

TEST(PpuRenderSprites, TheTileLimitCountsTheColumnsOfTallSprites) {
  // Code 6 large sprites are 32x64: nine of them side by side on row 40 need
  // 36 columns; sprite 0, drawn last, keeps only 2 of its 4.
  Scene s;
  row_block_characters(s);
  s.w(0x01, 0xC3);
  // X 28 i makes neighbours overlap by 4 pixels. Sprite row 40 is character row 5, colour 6.
  // Sprite 0, cut to 16 pixels, leaves 16-27 empty before sprite 1 starts.
  for (int i = 0; i < 9; ++i) s.sprite(i, 28 * i, 0, 0, 0x00, true);
  EXPECT_TRUE(row_is(s.row(41), {{0, 16, o(6)}, {16, 28, kBlack}, {28, 256, o(6)}}));
  EXPECT_EQ(s.ppu->time_over, 1);
}

TEST(PpuRenderSprites, LineZeroClearsTheFlagsAndTogglesTheField) {
  Scene s;
  // Sets both flags so that the clear is visible.
  s.ppu->time_over = s.ppu->range_over = 1;
  const uint8_t field = s.ppu->interlace_field;
  ppu_render_line(s.ppu.get(), 0);
  EXPECT_EQ(s.ppu->time_over, 0);
  EXPECT_EQ(s.ppu->range_over, 0);
  EXPECT_EQ(s.ppu->interlace_field, field ^ 1);
}

TEST(PpuRenderSprites, ForcedBlankLeavesTheSpriteLineInvalid) {
  Scene s;
  sprites_on(s);
  s.solid(kObjBase, 1, 4, 1);
  s.sprite(0, 0, 0, 1, 0);
  s.w(0x00, 0x80);
  // Under forced blank the line is black and no sprite line is evaluated; leaving it lets the next
  // render evaluate and draw the sprite.
  EXPECT_TRUE(row_is(s.row(1), {{0, 256, kBlack}}));
  EXPECT_EQ(s.ppu->sprite_line_valid, 0);
  s.w(0x00, 0x0F);
  EXPECT_TRUE(row_is(s.row(1), {{0, 8, o(1)}}));
  EXPECT_EQ(s.ppu->sprite_line_valid, 1);
}

TEST(PpuRenderSprites, SpriteInterlaceHalvesTheHeightAndPicksRowsByField) {
  Scene s;
  sprites_on(s);
  for (int row = 0; row < 8; ++row) s.tile_row(kObjBase, 1, 4, row, std::vector<int>(8, row + 1));
  s.sprite(0, 0, 0, 1, 0);
  // $2133 bit 1 turns on sprite interlace: an 8x8 sprite covers 4 lines, each reading every other
  // row.
  s.w(0x33, 0x02);
  s.ppu->interlace_field = 1;
  EXPECT_TRUE(row_is(s.row(2), {{0, 8, o(3)}})) << "sprite line 1, field 1: row 2";
  s.ppu->interlace_field = 0;
  EXPECT_TRUE(row_is(s.row(2), {{0, 8, o(4)}})) << "field 0: row 3";
  EXPECT_TRUE(row_is(s.row(5), {{0, 8, kBlack}})) << "half the height: 4 lines";
}

// --- Overlay sprites and layer capture ------------------------------------------------------

TEST(PpuRenderOverlay, OverlayPixelsSitUnderTheirSpriteAndKeepTheirColour) {
  Scene s;
  sprites_on(s);
  s.solid(kObjBase, 1, 4, 1);
  s.sprite(0, 4, 0, 1, 0);
  // Pixels with bit 15 set are drawn; a zero pixel is transparent and lets the black backdrop
  // through.
  std::vector<uint16_t> pixels(16 * 2, uint16_t(0x8000 | kBlue));
  pixels[3] = 0;  // transparent
  const PpuOverlaySprite overlay{0, 0, 16, 2, 16, 0, 0, 0, 7, pixels.data()};
  s.ppu->overlay_sprites = &overlay;
  s.ppu->overlay_count = 1;
  EXPECT_TRUE(row_is(s.row(1), {{0, 3, out_of(kBlue)}, {3, 4, kBlack}, {4, 12, o(1)}, {12, 16, out_of(kBlue)}}));
  EXPECT_TRUE(row_is(s.row(3), {{0, 4, kBlack}, {4, 12, o(1)}, {12, 16, kBlack}})) << "two lines high";
}

TEST(PpuRenderCapture, ACapturedLayerFillsItsSurfaceAndCanHideFromThePicture) {
  Scene s;
  bg1_solid(s, kWhite);
  std::vector<uint32_t> surface(256 * 224, 0x12345678);
  s.ppu->capture_surface[0] = surface.data();
  // Byte pitch of the surface's rows.
  s.ppu->capture_width[0] = 256 * 4;
  s.ppu->capture_rects[0] = PpuCaptureRect{8, 24, 0, 1, 1, 0, 0};
  // Columns 8-23 of BG1 go to the surface instead of the picture, where the backdrop shows black.
  EXPECT_TRUE(row_is(s.row(1), {{0, 8, out_of(kWhite)}, {8, 24, kBlack}, {24, 256, out_of(kWhite)}}));
  for (int x = 0; x < 256; ++x) {
    // Captured pixels get alpha 0xFF, and the rest of that surface row is written as 0.
    const uint32_t expected = x >= 8 && x < 24 ? 0xFF000000 | out_of(kWhite) : 0;
    ASSERT_EQ(surface[x], expected) << x;
  }
  EXPECT_EQ(surface[256], 0x12345678u) << "other rows are untouched";
  EXPECT_TRUE(row_is(s.row(2), {{0, 256, out_of(kWhite)}})) << "outside the rectangle's lines";
}

// --- Output geometry --------------------------------------------------------------------------

TEST(PpuRenderOutput, RowsNeverRunPastThePitch) {
  // The margin asks for 288-pixel rows while the output has 256: each row
  // keeps to its pitch and the next row is untouched.
  for (const int pitch_pixels : {256, 288, 100}) {
    SCOPED_TRACE(pitch_pixels);
    Scene s;
    bg1_solid(s, kWhite);
    // A marker value, so any write beyond a row shows.
    std::vector<uint32_t> frame(size_t(pitch_pixels) * 224, 0xDEADBEEF);
    ppu_set_output(s.ppu.get(), frame.data(), pitch_pixels * 4, PPU_RENDER_LAYERED);
    // A 16-pixel margin on each side asks for 288-pixel rows.
    ppu_set_widescreen_margin(s.ppu.get(), 16);
    ppu_render_line(s.ppu.get(), 1);
    const int written = std::min(pitch_pixels, 288);
    for (int x = 0; x < written; ++x) ASSERT_EQ(frame[x], out_of(kWhite)) << x;
    // The rest of the first row and all of the second must keep the marker.
    for (int x = written; x < pitch_pixels * 2; ++x) ASSERT_EQ(frame[x], 0xDEADBEEFu) << x;
  }
}

TEST(PpuRenderOutput, BackgroundsReachIntoTheMargins) {
  Scene s;
  mode1_bg1(s);
  std::vector<uint32_t> frame(288 * 224);
  ppu_set_output(s.ppu.get(), frame.data(), 288 * 4, PPU_RENDER_LAYERED);
  ppu_set_widescreen_margin(s.ppu.get(), 16);
  s.solid(kCharBase[0], 1, 4, 1);
  s.solid(kCharBase[0], 2, 4, 2);
  s.map(0, 31, 0, 1);  // X -8..-1 wraps to the last map column
  s.map(0, 0, 0, 2);
  ppu_render_line(s.ppu.get(), 1);
  // frame[0] is X -16, map column 30, which is empty; frame[8] is X -8 and frame[16] is X 0.
  EXPECT_EQ(frame[0], kBlack);
  EXPECT_EQ(frame[8], o(1));
  EXPECT_EQ(frame[16], o(2));
}

}  // namespace

}  // namespace ppu_render_test
