// The filmstrip's pad: presses step, commit and close; a single held
// direction repeats after 350 ms and then every 90 ms; both directions held
// step only on the presses.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/cart/cart.h"
#include "host/app/overlay_loops.h"
#include "host/saves/rewind.h"
#include "tests/host/saves/savestate_rig.h"
#include "tests/support/runtime/runtime_console.h"

namespace overlay_loops_test {

namespace {

using namespace savestate_rig;

// Pad bit masks passed to rewind_overlay_pad. Only these four buttons take part in these tests.
constexpr uint32_t kB = 0x0001, kLeft = 0x0040, kRight = 0x0080, kA = 0x0100;

struct RewindPad : SavestateTest {
  std::unique_ptr<RuntimeTestConsole> console;
  RewindPadState pad{};
  void SetUp() override {
    SavestateTest::SetUp();
    // Cleared so that depth and interval come only from rewind_configure below.
    for (const char* n : {"CORVELQUIN_REWIND", "CORVELQUIN_REWIND_DEPTH", "CORVELQUIN_REWIND_INTERVAL"}) unsetenv(n);
    console = make_runtime_test_console({CART_LOROM, 0x2000});
    rewind_free();
    // Depth 60 and interval 1 keep every one of the 40 captures below, with counter values 0 to
    // 39.
    rewind_configure(true, 60, 1);
    rewind_init();
    for (uint32_t n = 0; n < 40; ++n) {
      g_side.counter = n;
      rewind_capture();
    }
    ASSERT_EQ(rewind_open(), 1);
  }
  void TearDown() override {
    rewind_free();
    rewind_configure(true, REWIND_DEFAULT_DEPTH, REWIND_DEFAULT_INTERVAL);
    console.reset();
    SavestateTest::TearDown();
  }
};

// Trace: Left pressed at 1000 selects 1. Held, it repeats at 1350 (350 ms later), then at 1440 and
// 1530, 90 ms apart. Right pressed at 1550 steps back and repeats at 1900. Adding Left while Right
// is held steps once on the new press, then never repeats.
TEST_F(RewindPad, AHeldDirectionRepeatsAfter350ThenEvery90Ms) {
  struct Step {
    uint32_t pad, ms;
    int selection;
  } steps[] = {{kLeft, 1000, 1}, {kLeft, 1349, 1}, {kLeft, 1350, 2}, {kLeft, 1439, 2}, {kLeft, 1440, 3},
               {kLeft, 1530, 4}, {0, 1540, 4},     {kRight, 1550, 3}, {kRight, 1899, 3}, {kRight, 1900, 2},
               {kLeft | kRight, 1910, 3},  // Left newly pressed; both held: no repeat
               {kLeft | kRight, 2500, 3}, {0, 2510, 3}};
  for (const Step& s : steps) {
    rewind_overlay_pad(&pad, s.pad, s.ms);
    EXPECT_EQ(rewind_info().selection, s.selection) << "at " << s.ms << " ms";
  }
}

TEST_F(RewindPad, ACommitsAndBCloses) {
  // Two separate Left presses, with a release between them, move the selection two back. A then
  // commits it, loading counter 37.
  rewind_overlay_pad(&pad, kLeft, 0);
  rewind_overlay_pad(&pad, 0, 10);
  rewind_overlay_pad(&pad, kLeft, 20);
  rewind_overlay_pad(&pad, kLeft | kA, 30);
  EXPECT_FALSE(rewind_is_open());
  EXPECT_EQ(g_side.counter, 37u) << "two snapshots back from the newest (39)";

  ASSERT_EQ(rewind_open(), 1);
  // The pad state is reset so Left held from the first part does not count as held.
  pad = RewindPadState{};
  rewind_overlay_pad(&pad, kLeft, 0);
  // B closes the overlay without loading, so the counter stays at the 37 committed above.
  rewind_overlay_pad(&pad, kLeft | kB, 10);
  EXPECT_FALSE(rewind_is_open());
  EXPECT_EQ(g_side.counter, 37u) << "closing loads nothing";
}

}  // namespace

}  // namespace overlay_loops_test
