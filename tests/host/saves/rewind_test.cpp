// Rewind: the settings and their clamps, the ring's depth and ages, the
// filmstrip's opening, stepping and commit, a refused snapshot, a state that
// grows past the slots' buffers, and the filmstrip picture.
#include <gtest/gtest.h>

#include <cstdio>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cart/cart.h"
#include "host/saves/rewind.h"
#include "host/video/draw.h"
#include "tests/host/saves/savestate_rig.h"
#include "tests/support/runtime/runtime_console.h"

namespace rewind_test {

namespace {

using namespace savestate_rig;

// The game side's block, with a tail of `g_extra` bytes behind the rig's
// block so a test can make the state grow.
std::vector<uint8_t> g_extra;

// Writes the rig's block, then a 32-bit length and the g_extra bytes; grow_read reads the same
// order back.
void grow_write(SaveStream* s) {
  side_write(s);
  uint32_t n = uint32_t(g_extra.size());
  stream_field(s, &n);
  if (n) stream_bytes(s, g_extra.data(), n);
}

void grow_read(SaveStream* s, int version) {
  side_read(s, version);
  // If the rig's block already failed (for example with fail_reads set), the tail is not read.
  if (s->failed) return;
  uint32_t n = 0;
  stream_field(s, &n);
  // A length over 1 MiB marks the stream failed instead of allocating it, so a bad length refuses
  // the load.
  if (s->failed || n > (1u << 20)) {
    s->failed = 1;
    return;
  }
  g_extra.assign(n, 0);
  if (n) stream_bytes(s, g_extra.data(), n);
}

// These variables are cleared in both SetUp and TearDown so that an override cannot leak between
// tests.
const char* const kEnv[] = {"CORVELQUIN_REWIND", "CORVELQUIN_REWIND_DEPTH", "CORVELQUIN_REWIND_INTERVAL"};

struct RewindTest : SavestateTest {
  std::unique_ptr<RuntimeTestConsole> console;
  void SetUp() override {
    SavestateTest::SetUp();
    for (const char* n : kEnv) unsetenv(n);
    g_extra.clear();
    // Every snapshot now carries g_extra, so a test can grow the state by filling it.
    g_side.info.state_write = grow_write;
    g_side.info.state_read = grow_read;
    console = make_runtime_test_console({CART_LOROM, 0x2000});
    // Freeing first ensures no ring from an earlier test is still in place.
    rewind_free();
  }
  void TearDown() override {
    rewind_free();
    // Restores the default settings that rewind_init will read in later tests.
    rewind_configure(true, REWIND_DEFAULT_DEPTH, REWIND_DEFAULT_INTERVAL);
    for (const char* n : kEnv) unsetenv(n);
    console.reset();
    g_extra.clear();
    SavestateTest::TearDown();
  }
  // A ring of `depth` snapshots, one every frame.
  static void start(int depth) {
    // An interval of 1 makes every capture() call take a snapshot.
    rewind_configure(true, depth, 1);
    rewind_init();
    ASSERT_TRUE(rewind_info().allocated);
  }
  // One capture per call, the game side's counter set to `counter` first.
  static void capture(uint32_t counter) {
    g_side.counter = counter;
    rewind_capture();
  }
};

// rewind_init reads the environment over the configured values. Depth is clamped to 4..240 and
// interval to 1..60; a value that is not a number, or is empty, keeps the configured one. Any zero
// for CORVELQUIN_REWIND disables rewind and leaves nothing allocated.
TEST_F(RewindTest, EnvironmentOverridesAreClampedOrIgnored) {
  struct Case {
    const char* name;
    const char* value;
    int depth, interval;  // in effect after rewind_init (configured: 20 and 3)
    bool enabled;
  } cases[] = {
      {"CORVELQUIN_REWIND_DEPTH", "2", 4, 3, true},
      {"CORVELQUIN_REWIND_DEPTH", "1000", 240, 3, true},
      {"CORVELQUIN_REWIND_DEPTH", "99999999999999999999", 240, 3, true},
      {"CORVELQUIN_REWIND_DEPTH", "-5", 4, 3, true},
      {"CORVELQUIN_REWIND_DEPTH", "30x", 20, 3, true},  // not a number: the configured depth
      {"CORVELQUIN_REWIND_DEPTH", "", 20, 3, true},
      {"CORVELQUIN_REWIND_INTERVAL", "0", 20, 1, true},
      {"CORVELQUIN_REWIND_INTERVAL", "99", 20, 60, true},
      {"CORVELQUIN_REWIND_INTERVAL", "abc", 20, 3, true},
      {"CORVELQUIN_REWIND", "0", 20, 3, false},
      {"CORVELQUIN_REWIND", "00", 20, 3, false},
      {"CORVELQUIN_REWIND", "1", 20, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    setenv(c.name, c.value, 1);
    rewind_configure(true, 20, 3);
    rewind_init();
    const RewindInfo i = rewind_info();
    EXPECT_EQ(i.enabled, c.enabled);
    EXPECT_EQ(i.allocated, c.enabled);
    if (c.enabled) {
      EXPECT_EQ(i.depth, c.depth);
      EXPECT_EQ(i.interval, c.interval);
    }
    // Freeing between cases makes each rewind_init start from nothing.
    rewind_free();
    unsetenv(c.name);
  }
}

TEST_F(RewindTest, ConfigurationTurnsItOffAndOutOfRangeValuesAreClamped) {
  rewind_configure(false, 20, 3);
  rewind_init();
  EXPECT_FALSE(rewind_info().enabled);
  rewind_capture();
  EXPECT_EQ(rewind_info().count, 0);
  rewind_free();
  EXPECT_TRUE(rewind_info().enabled) << "freeing re-arms the working switch";

  // Values far past the limits clamp to REWIND_MAX_DEPTH and REWIND_MAX_INTERVAL.
  rewind_configure(true, 1000000, 1000);  // a hand-edited config.ini
  rewind_init();
  EXPECT_EQ(rewind_info().depth, REWIND_MAX_DEPTH);
  EXPECT_EQ(rewind_info().interval, REWIND_MAX_INTERVAL);
}

TEST_F(RewindTest, CapturesEveryIntervalAndKeepsTheNewestDepth) {
  rewind_configure(true, 4, 3);
  testing::internal::CaptureStderr();
  rewind_init();
  // With interval 3, frames 1..30 give 10 snapshots; the ring keeps the newest 4, at counters 21,
  // 24, 27 and 30.
  for (uint32_t frame = 1; frame <= 30; ++frame) capture(frame);
  const std::string said = testing::internal::GetCapturedStderr();
  const RewindInfo i = rewind_info();
  EXPECT_EQ(i.count, 4) << "10 captures into 4 slots";
  EXPECT_GT(i.image_size, 0u);

  // The line says what the full ring holds: per slot its image buffer (the
  // image and its headroom) and its 128 x 112 thumbnail.
  unsigned long long size = 0;
  double mb = 0;
  const size_t at = said.find("[snes_rewind] snapshot is ");
  ASSERT_NE(at, std::string::npos) << said;
  ASSERT_EQ(std::sscanf(said.c_str() + at, "[snes_rewind] snapshot is %llu bytes; ring is %lf MB", &size, &mb), 2);
  EXPECT_EQ(size, i.image_size);
  // Each slot holds the image, an eighth of it as headroom, 4096 more bytes and a 128 x 112
  // thumbnail at 4 bytes a pixel (57344 bytes). The tolerance covers the rounding of the printed
  // MB value.
  const double slot = double(size + size / 8 + 4096 + 128 * 112 * 4);
  EXPECT_NEAR(mb, 4 * slot / 1048576.0, 0.06) << said;

  ASSERT_EQ(rewind_open(), 1);
  for (int k = 0; k < 10; ++k) rewind_step(-1);  // stepping past the oldest stays there
  // Selection 0 is the newest snapshot, so 3 is the oldest of the four.
  EXPECT_EQ(rewind_info().selection, 3);
  rewind_commit();
  EXPECT_FALSE(rewind_is_open());
  EXPECT_EQ(g_side.counter, 21u) << "the oldest reachable snapshot is 4 intervals back from frame 30";
}

TEST_F(RewindTest, TheFilmstripNeedsTwoSnapshotsAndStepsWithinTheRing) {
  start(8);
  // Opening needs at least two snapshots; otherwise it returns 0.
  EXPECT_EQ(rewind_open(), 0);
  capture(1);
  EXPECT_EQ(rewind_open(), 0) << "one snapshot is nothing to pick from";
  capture(2);
  capture(3);
  ASSERT_EQ(rewind_open(), 1);
  rewind_step(+1);
  EXPECT_EQ(rewind_info().selection, 0) << "newer than the newest";
  rewind_step(-1);
  rewind_step(-1);
  rewind_step(-1);
  EXPECT_EQ(rewind_info().selection, 2);
  rewind_step(+1);
  EXPECT_EQ(rewind_info().selection, 1);

  // capture() still sets the counter to 99, but no snapshot is taken while the filmstrip is open.
  capture(99);  // nothing is captured while open
  EXPECT_EQ(rewind_info().count, 3);
  rewind_close();
  EXPECT_FALSE(rewind_is_open());
  // Closing resets the selection and loads nothing.
  EXPECT_EQ(rewind_info().selection, 0);
  EXPECT_EQ(g_side.counter, 99u) << "closing keeps the game where it is";
  EXPECT_EQ(rewind_info().count, 3);
}

TEST_F(RewindTest, CommitDropsTheNewerHistory) {
  start(12);
  // Ten snapshots with counters 0..9; stepping back three from the newest (9) selects 6.
  for (uint32_t n = 0; n < 10; ++n) capture(n);
  ASSERT_EQ(rewind_open(), 1);
  for (int k = 0; k < 3; ++k) rewind_step(-1);
  rewind_commit();
  EXPECT_EQ(g_side.counter, 6u);
  // Snapshots 7, 8 and 9 are dropped, leaving the 7 at counters 0..6.
  EXPECT_EQ(rewind_info().count, 7);

  // The loaded snapshot is the newest; the next capture follows it.
  capture(50);
  ASSERT_EQ(rewind_open(), 1);
  rewind_step(-1);
  rewind_commit();
  EXPECT_EQ(g_side.counter, 6u);
  EXPECT_EQ(rewind_info().count, 7);
}

TEST_F(RewindTest, ARefusedSnapshotLeavesGameAndRingAsTheyWere) {
  start(8);
  for (uint32_t n = 0; n < 5; ++n) capture(n);
  g_side.counter = 77;
  // fail_reads makes the rig's read fail, so the commit is refused. The filmstrip still closes,
  // but neither the counter nor the ring changes.
  g_side.fail_reads = 1;
  ASSERT_EQ(rewind_open(), 1);
  rewind_step(-1);
  rewind_commit();
  EXPECT_FALSE(rewind_is_open());
  EXPECT_EQ(g_side.counter, 77u);
  EXPECT_EQ(rewind_info().count, 5);
}

TEST_F(RewindTest, NothingIsCapturedWhileTheGateRefuses) {
  start(8);
  g_side.gate = false;
  for (uint32_t n = 0; n < 5; ++n) capture(n);
  EXPECT_EQ(rewind_info().count, 0);
  // While the gate refuses, no image is ever made, so its size stays 0.
  EXPECT_EQ(rewind_info().image_size, 0u);
  g_side.gate = true;
  capture(5);
  EXPECT_EQ(rewind_info().count, 1);
}

TEST_F(RewindTest, AStateThatGrowsPastTheBuffersIsStillCaptured) {
  start(4);
  capture(1);
  const uint64_t small = rewind_info().image_size;
  ASSERT_GT(small, 0u);
  // The tail adds at least `small` bytes, far beyond the small/8 headroom, so the next snapshots
  // must not fit the existing slot buffers.
  g_extra.assign(size_t(small), 0x5A);  // twice the size: past the headroom
  capture(2);
  capture(3);
  const RewindInfo i = rewind_info();
  EXPECT_EQ(i.count, 3);
  EXPECT_GT(i.image_size, 2 * small - 1);

  ASSERT_EQ(rewind_open(), 1);
  rewind_step(-1);
  rewind_commit();
  // Stepping back once selects snapshot 2, which restores its tail of `small` bytes; the commit
  // drops snapshot 3.
  EXPECT_EQ(g_side.counter, 2u);
  EXPECT_EQ(g_extra.size(), size_t(small));

  ASSERT_EQ(rewind_open(), 1);
  rewind_step(-1);
  rewind_commit();
  EXPECT_EQ(g_side.counter, 1u) << "the small snapshot before the growth loads too";
  EXPECT_TRUE(g_extra.empty());
}

// The filmstrip's age label, drawn as the overlay draws it, compared with
// the text drawn on its own.
TEST_F(RewindTest, TheAgeLabelCountsSecondsAndTenths) {
  // At interval 6, 72 captures give 12 snapshots. Each step back is six frames, shown as 0.1
  // seconds, so selection 10 is 60 frames, shown as 1.0.
  rewind_configure(true, 20, 6);
  rewind_init();
  for (int n = 0; n < 6 * 12; ++n) capture(uint32_t(n));
  ASSERT_EQ(rewind_info().count, 12);
  struct Case {
    int selection;
    const char* label;
  } cases[] = {{0, "-0.0S"}, {1, "-0.1S"}, {10, "-1.0S"}, {11, "-1.1S"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(rewind_open(), 1);
    for (int k = 0; k < c.selection; ++k) rewind_step(-1);
    const uint32_t* pixels;
    int w, h;
    ASSERT_EQ(rewind_draw(&pixels, &w, &h), 1);
    ASSERT_EQ(w, REWIND_IMAGE_WIDTH);
    ASSERT_EQ(h, REWIND_IMAGE_HEIGHT);
    std::vector<uint32_t> expect(size_t(w) * 16, 0xE0101014);
    // The label is right-aligned to x 500 at 16 pixels a character; "-0.0S" has 5 characters and
    // starts at x 420.
    const int x = 500 - 16 * int(std::strlen(c.label));
    draw_text(expect.data(), w, 16, x, 0, c.label, 0xFFE2E5EB, 2);
    // The overlay's label occupies rows 10..25, and only its columns are compared against the
    // background colour and text drawn alone.
    for (int row = 0; row < 16; ++row)
      for (int col = x; col < 500; ++col)
        ASSERT_EQ(pixels[(10 + row) * w + col], expect[size_t(row) * w + col]) << row << "," << col;
    rewind_close();
  }
  EXPECT_EQ(rewind_draw(nullptr, nullptr, nullptr), 0) << "nothing to draw while closed";
}

TEST_F(RewindTest, CellsShowTheSnapshotsThumbnailsWithTheSelectionFramed) {
  start(8);
  // Snapshot n carries a flat thumbnail of colour n.
  for (uint32_t n = 1; n <= 3; ++n) {
    std::vector<uint32_t> frame(256 * 224, n);
    rewind_thumbnail(frame.data(), 256, 224);
    capture(n);
  }
  ASSERT_EQ(rewind_open(), 1);
  rewind_step(-1);  // the middle snapshot
  const uint32_t* pixels;
  int w, h;
  ASSERT_EQ(rewind_draw(&pixels, &w, &h), 1);
  // Three snapshots: cells 0-2 hold ages 2, 1, 0 (oldest left).
  for (int j = 0; j < 3; ++j) {
    // Cells are 78 pixels apart starting at x 12. Row 72 lies inside a thumbnail, and row 41 is
    // the cell's top border: white for the selection, grey otherwise.
    const int x0 = 78 * j + 12;
    EXPECT_EQ(pixels[(42 + 30) * w + x0 + 30], 0xFF000000u | uint32_t(j + 1)) << "cell " << j;
    const uint32_t border = pixels[41 * w + x0 + 30];
    EXPECT_EQ(border, j == 1 ? 0xFFFFFFFFu : 0xFF404048u) << "cell " << j;
  }
  // Where a fourth cell would sit, only the background colour shows.
  EXPECT_EQ(pixels[(42 + 30) * w + 78 * 3 + 12 + 30], 0xE0101014u) << "no fourth cell";
}

}  // namespace

}  // namespace rewind_test
