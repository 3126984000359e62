// The widescreen replay and the linked run. The program under test reads
// the game's viewport words (left at RAM $1000, right at $1002), draws a line
// on row 2 from left to right in colour 7, stores R1 at $1010 and stops.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/core/chips/superfx/superfx_rig.h"

namespace superfx_widescreen_test {

namespace {

using superfx_rig::Rig;

const std::vector<uint8_t> kLine = {
    0x3D, 0xF1, 0x00, 0x10,  // 8000 LM R1,($1000)
    0x3D, 0xF3, 0x02, 0x10,  // 8004 LM R3,($1002)
    0xA2, 0x02,              // 8008 IBT R2,#2
    0xA0, 0x07,              // 800A IBT R0,#7
    0x4E,                    // 800C COLOR
    0x4C,                    // 800D PLOT
    0xB3, 0x3F, 0x61,        // 800E FROM R3 ; CMP R1
    0x0D, 0xFA,              // 8011 BCS $800D (R1 <= R3)
    0x01,                    // 8013 NOP
    0x3D, 0x4C,              // 8014 RPIX
    0x3E, 0xF1, 0x10, 0x10,  // 8016 SM ($1010),R1
    0x00, 0x01,              // 801A STOP
};

// A real screen pixel at (x, y), 4 bpp, 128 lines, base 0.
void put_pixel(std::vector<uint8_t>& ram, unsigned x, unsigned y, uint8_t colour) {
  const unsigned row = ((y >> 3) + (x >> 3) * 16) * 32 + (y & 7) * 2;
  const unsigned offsets[4] = {row, row + 1, row + 16, row + 17};
  for (unsigned i = 0; i < 4; ++i)
    if (colour >> i & 1) ram[offsets[i]] = uint8_t(ram[offsets[i]] | (0x80 >> (x & 7)));
}

struct Wide {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(GSU_WIDE_BYTES, 0xEE);
  std::vector<uint8_t> cover = std::vector<uint8_t>(GSU_WIDE_BYTES, 0xEE);
  std::unique_ptr<Gsu> saved = std::make_unique<Gsu>();
  std::vector<uint8_t> saved_ram;
};

struct Screen {
  Rig rig;
  Wide wide;
  Screen(uint16_t left, uint16_t right, uint16_t margin, uint8_t height) {
    for (size_t i = 0; i < kLine.size(); ++i) rig.rom[i] = kLine[i];
    rig.write(0x303A, 0x01);  // 4 bpp, 128 lines
    rig.ram[0x1000] = uint8_t(left);
    rig.ram[0x1001] = uint8_t(left >> 8);
    rig.ram[0x1002] = uint8_t(right);
    rig.ram[0x1003] = uint8_t(right >> 8);
    wide.saved_ram.resize(rig.ram.size());
    Gsu& g = rig.gsu;
    g.ws_mode = 1;
    g.ws_pixels = wide.pixels.data();
    g.ws_cover = wide.cover.data();
    g.ws_saved_regs = wide.saved.get();
    g.ws_saved_ram = wide.saved_ram.data();
    g.ws_margin = margin;
    g.ws_height = height;
    g.ws_match_bank = 0x00;
    g.ws_match_pc = 0x8000;
    g.ws_var_left = 0x1000;
    g.ws_var_right = 0x1002;
  }
  uint8_t at(unsigned x, unsigned y) const { return wide.pixels[y * rig.gsu.ws_width + x]; }
  uint8_t covered(unsigned x, unsigned y) const { return wide.cover[y * rig.gsu.ws_width + x]; }
};

TEST(SuperFxWidescreen, ReplayDrawsTheWidenedViewport) {
  Screen s(0, 15, 4, 8);
  put_pixel(s.rig.ram, 0, 0, 3);   // already on screen at the start
  put_pixel(s.rig.ram, 15, 5, 9);
  put_pixel(s.rig.ram, 16, 5, 9);  // right of the viewport: not copied
  Rig plain;                       // the same program without the feature
  plain.rom = s.rig.rom;
  plain.ram = s.rig.ram;
  plain.write(0x303A, 0x01);

  s.rig.start();
  EXPECT_EQ(s.rig.gsu.ws_armed, 1);
  EXPECT_EQ(s.rig.gsu.ws_width, 2 * 4 + 15 + 1);
  ASSERT_TRUE(s.rig.run());
  plain.start();
  ASSERT_TRUE(plain.run());
  gsu_catch_up(&s.rig.gsu, s.rig.gsu.clock_cursor + 100);
  gsu_catch_up(&plain.gsu, plain.gsu.clock_cursor + 100);

  EXPECT_EQ(s.rig.gsu.ws_ok, 1);
  EXPECT_EQ(s.rig.gsu.ws_armed, 0);
  // The real GSU and its RAM are what they are without the replay: the line
  // from 0 to 15 and R1 = 16 stored, not the replay's 24.
  EXPECT_EQ(s.rig.ram, plain.ram);
  EXPECT_EQ(s.rig.ram[0x1010], 16);
  EXPECT_EQ(s.rig.get(1), plain.get(1));

  const unsigned width = 24;
  for (unsigned y = 0; y < 8; ++y)
    for (unsigned x = 0; x < width; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      uint8_t colour = 0, cover = 0;
      if (y == 2 && x >= 4) colour = 7, cover = 1;  // the replay's line, left + 4 to 2 x 4 + 15
      if (y == 0 && x == 4) colour = 3;             // pre-filled from the start's screen, shifted by 4
      if (y == 5 && x == 19) colour = 9;
      EXPECT_EQ(s.at(x, y), colour);
      EXPECT_EQ(s.covered(x, y), cover);
    }
  EXPECT_EQ(s.wide.pixels[8 * width], 0);  // the rest of the bitmap was cleared
}

TEST(SuperFxWidescreen, PatchedWordsAreClearedInTheCopyOnly) {
  // The colour comes from RAM $1004 instead: the patch clears it in the
  // replay's copy, so the replay draws nothing and covers nothing.
  Screen s(0, 7, 2, 4);
  std::vector<uint8_t> code = kLine;
  code[10] = 0x3D, code[11] = 0xF0;                     // LM R0,($1004) in place of IBT R0,#7 ...
  code.insert(code.begin() + 12, {0x04, 0x10});        // (the branch back stays relative)
  std::copy(code.begin(), code.end(), s.rig.rom.begin());
  s.rig.ram[0x1004] = 0x05;
  const uint32_t patches[] = {0x1004, 0xFFFF};  // the second would reach past RAM: skipped
  s.rig.gsu.ws_patches = patches;
  s.rig.gsu.ws_patch_count = 2;
  s.rig.start();
  ASSERT_TRUE(s.rig.run());
  EXPECT_EQ(s.rig.gsu.ws_ok, 1);
  EXPECT_EQ(superfx_rig::screen_pixel_4bpp(s.rig.ram, 3, 2), 5);  // the real run drew
  EXPECT_EQ(s.rig.ram[0x1004], 0x05);
  for (unsigned x = 0; x < s.rig.gsu.ws_width; ++x) EXPECT_EQ(s.covered(x, 2), 0) << x;
}

struct ArmCase {
  const char* name;
  uint16_t left, right, margin;
  uint8_t height;
  uint16_t var_left, match_pc;
  bool armed;
};
const ArmCase kArming[] = {
    {"plain", 0, 255, 16, 128, 0x1000, 0x8000, true},
    {"widest, exactly the bitmap", 0, 255, 272, 192, 0x1000, 0x8000, true},
    {"wider than 800", 0, 255, 273, 8, 0x1000, 0x8000, false},
    {"right below left", 20, 10, 16, 8, 0x1000, 0x8000, false},
    {"more lines than the bitmap holds", 0, 255, 272, 193, 0x1000, 0x8000, false},
    {"viewport word past the end of RAM", 0, 255, 16, 8, 0xFFFF, 0x8000, false},
    {"another start address", 0, 255, 16, 8, 0x1000, 0x8001, false},
    {"no margin", 0, 255, 0, 8, 0x1000, 0x8000, false},
};

TEST(SuperFxWidescreen, ArmingChecksTheViewportAndTheBitmap) {
  for (const ArmCase& c : kArming) {
    SCOPED_TRACE(c.name);
    Screen s(c.left, c.right, c.margin, c.height);
    s.rig.gsu.ws_var_left = c.var_left;
    s.rig.gsu.ws_match_pc = c.match_pc;
    s.rig.start();
    EXPECT_EQ(s.rig.gsu.ws_armed, c.armed);
    ASSERT_TRUE(s.rig.run());
    EXPECT_EQ(s.rig.gsu.ws_ok, c.armed);
    if (!c.armed) {
      EXPECT_EQ(s.wide.pixels[0], 0xEE);  // untouched
    }
  }
}

TEST(SuperFxWidescreen, ReplayThatNeverStopsReportsFalse) {
  Screen s(0, 7, 2, 4);
  // The real program stops; the replay's copy (viewport right = 2 x 2 + 7)
  // takes the branch at $8004 and loops for ever.
  s.rig.code({
      0x3D, 0xF3, 0x02, 0x10,  // LM R3,($1002)
      0xA0, 0x0A,              // IBT R0,#10
      0x3F, 0x63,              // CMP R3
      0x07, 0xFE,              // BLT to itself (R0 < R3 signed)
      0x01,
      0x00, 0x01,
  });
  s.rig.gsu.ws_var_left = 0x1000;
  s.rig.start();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(s.rig.run());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[superfx] widescreen replay exceeded guard"),
            std::string::npos);
  EXPECT_EQ(s.rig.gsu.ws_ok, 0);
}

// The linked record: a copy of the program's start runs after the real one
// stopped, on its own RAM.
struct LinkLog {
  int starts = 0, done = 0;
  Gsu* source = nullptr;
  uint8_t* ram_copy = nullptr;
  Gsu* record = nullptr;
  uint8_t answer = 1;
  uint16_t r1_at_start = 0;
};
uint8_t link_start(void* context, Gsu* source, uint8_t* ram_copy) {
  LinkLog* log = static_cast<LinkLog*>(context);
  log->starts++;
  log->source = source;
  log->ram_copy = ram_copy;
  return log->answer;
}
void link_done(void* context, Gsu* record) {
  LinkLog* log = static_cast<LinkLog*>(context);
  log->done++;
  log->record = record;
}
int entry_calls = 0;
void count_entry(Gsu*, uint32_t, void*, uint32_t) { entry_calls++; }

struct Linked {
  Rig rig;
  std::unique_ptr<Gsu> linked = std::make_unique<Gsu>();
  std::vector<uint8_t> link_ram;
  LinkLog log;
  GsuEntry entry{0x00800D, count_entry, nullptr};  // the PLOT; never taken
  explicit Linked(uint32_t link_ram_size = 0x10000) : link_ram(link_ram_size, 0xAA) {
    for (size_t i = 0; i < kLine.size(); ++i) rig.rom[i] = kLine[i];
    rig.write(0x303A, 0x01);
    rig.ram[0x1002] = 5;  // line from 0 to 5
    Gsu& l = *linked;
    l.link_ram = link_ram.data();
    l.link_ram_size = uint32_t(link_ram.size());
    l.link_match_bank = 0x00;
    l.link_match_pc = 0x8000;
    l.link_start = link_start;
    l.link_done = link_done;
    l.link_context = &log;
    rig.gsu.ws_mode = 2;
    rig.gsu.linked = &l;
    rig.gsu.entries = &entry;
    rig.gsu.entry_count = 1;
  }
};

TEST(SuperFxWidescreen, LinkedRunRunsACopyAfterTheRealStop) {
  Linked t;
  entry_calls = 0;
  t.rig.start();
  Gsu& l = *t.linked;
  EXPECT_EQ(t.log.starts, 1);
  EXPECT_EQ(t.log.source, &t.rig.gsu);
  EXPECT_EQ(t.log.ram_copy, t.link_ram.data());
  EXPECT_EQ(l.ram, t.link_ram.data());
  EXPECT_EQ(l.entry_count, 0);
  EXPECT_EQ(l.linked, nullptr);
  EXPECT_EQ(l.link_armed, 1);
  // Its own set-up survived the copy.
  EXPECT_EQ(l.link_start, link_start);
  EXPECT_EQ(l.link_done, link_done);
  EXPECT_EQ(l.link_context, &t.log);
  EXPECT_EQ(l.link_ram_size, 0x10000u);
  EXPECT_EQ(t.log.done, 0);

  ASSERT_TRUE(t.rig.run());
  EXPECT_EQ(t.log.done, 1);
  EXPECT_EQ(t.log.record, &l);
  EXPECT_FALSE(l.sfr & GSU_SFR_GO);
  EXPECT_EQ(entry_calls, 6);  // six PLOTs in the real run, none in the copy
  // The copy drew the same line into its own RAM, which started as a copy
  // of the real RAM at the start (not as the $AA it was filled with).
  EXPECT_EQ(t.link_ram[0x1010], 6);
  EXPECT_EQ(t.rig.ram[0x1010], 6);
  EXPECT_EQ(t.link_ram[0x2000], 0x00);
  for (unsigned x = 0; x <= 5; ++x) EXPECT_EQ(superfx_rig::screen_pixel_4bpp(t.link_ram, x, 2), 7) << x;
}

TEST(SuperFxWidescreen, LinkedRunNeedsItsHookAMatchAndRoom) {
  struct Case {
    const char* name;
    uint8_t answer;
    uint16_t match_pc;
    uint32_t link_ram_size;
    int starts;
  };
  const Case cases[] = {
      {"the hook declines", 0, 0x8000, 0x10000, 1},
      {"another start", 1, 0x9000, 0x10000, 0},
      {"its RAM is smaller than the real one", 1, 0x8000, 0x8000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Linked t(c.link_ram_size);
    t.log.answer = c.answer;
    t.linked->link_match_pc = c.match_pc;
    t.rig.start();
    ASSERT_TRUE(t.rig.run());
    EXPECT_EQ(t.log.starts, c.starts);
    EXPECT_EQ(t.log.done, 0);
    EXPECT_EQ(t.linked->link_armed, 0);
    // Only a matching start with room copies the RAM (the hook sees it).
    EXPECT_EQ(t.link_ram[0x2000], c.starts ? 0x00 : 0xAA);
  }
}

TEST(SuperFxWidescreen, ResetKeepsTheSetUpAndDisarmsTheLinkedRecord) {
  Linked t;
  t.rig.start();
  ASSERT_EQ(t.linked->link_armed, 1);
  gsu_reset(&t.rig.gsu);
  EXPECT_EQ(t.linked->link_armed, 0);
  EXPECT_EQ(t.rig.gsu.linked, t.linked.get());
  EXPECT_EQ(t.rig.gsu.ws_mode, 2);
  EXPECT_EQ(t.rig.gsu.entries, &t.entry);
  EXPECT_EQ(t.rig.gsu.ram, t.rig.ram.data());
  EXPECT_FALSE(t.rig.gsu.sfr & GSU_SFR_GO);
}

}  // namespace

}  // namespace superfx_widescreen_test
