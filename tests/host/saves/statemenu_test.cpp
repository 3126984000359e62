// The save-state browser: the opening chord, selection by pad and keys with
// auto-repeat, buttons held at the close kept from the game, and the slots
// as fixture state files show them: thumbnails (also from a wide hi-res
// capture), loads, empty and corrupt slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cart/cart.h"
#include "host/saves/statemenu.h"
#include "host/video/draw.h"
#include "host/video/osd.h"
#include "tests/host/saves/savestate_rig.h"
#include "tests/support/runtime/runtime_console.h"

namespace statemenu_test {

namespace {

using namespace savestate_rig;

// Each constant is a single distinct bit, so the tests can OR them into one pad word, as in
// kSelect | kR, the combination the tests below expect to open the browser.
constexpr uint32_t kB = 0x0001, kSelect = 0x0004, kUp = 0x0010, kDown = 0x0020, kA = 0x0100, kX = 0x0200,
                   kR = 0x0800;

// The host capture: a flat picture of g_capture_colour, g_capture_w x g_capture_h.
uint32_t g_capture_colour;
// The picture's size is set here per test; SetUp restores 256 x 224 and the colour.
int g_capture_w, g_capture_h;
// The test's capture hook. It reports failure and writes nothing when the picture would not fit
// the caller's capacity. The size_t product keeps a large width times height from overflowing int.
// The colours are stored with alpha 0; the thumbnail checks below expect 0xFF alpha back.
int capture(uint32_t* dst, size_t capacity, int* w, int* h) {
  if (size_t(g_capture_w) * size_t(g_capture_h) > capacity) return 0;
  for (size_t i = 0; i < size_t(g_capture_w) * size_t(g_capture_h); ++i) dst[i] = g_capture_colour;
  *w = g_capture_w;
  *h = g_capture_h;
  return 1;
}

// Builds on the save-state rig. SetUp makes the console before resetting the browser, and TearDown
// resets the browser before dropping the console, so browser state never outlives the console it
// was opened over.
struct StatemenuTest : SavestateTest {
  std::unique_ptr<RuntimeTestConsole> console;
  void SetUp() override {
    SavestateTest::SetUp();
    console = make_runtime_test_console({CART_LOROM, 0x2000});
    statemenu_reset();
    g_capture_colour = 0x00336699;
    g_capture_w = 256;
    g_capture_h = 224;
  }
  void TearDown() override {
    statemenu_reset();
    console.reset();
    SavestateTest::TearDown();
  }
  // An all-released pad word comes first so the chord counts as a fresh press. ASSERT_EQ in this
  // static helper returns only from the helper; the calling test goes on.
  static void open() {
    statemenu_open_gesture(0);
    ASSERT_EQ(statemenu_open_gesture(STATEMENU_CHORD), 1);
  }
  // The result of savestate_slot_path is not checked; the path is whatever it left in the buffer.
  static std::string path(int slot) {
    char p[SAVESTATE_PATH_MAX];
    savestate_slot_path(slot, p, sizeof p);
    return p;
  }
};

TEST_F(StatemenuTest, TheChordOpensOnceUntilTheBrowserClosed) {
  EXPECT_EQ(statemenu_open_gesture(kSelect), 0);
  EXPECT_EQ(statemenu_open_gesture(kSelect | kR), 1);
  EXPECT_TRUE(statemenu_is_open());
  EXPECT_EQ(statemenu_open_gesture(kSelect | kR), 0);
  EXPECT_EQ(statemenu_open_gesture(kSelect), 0);
  EXPECT_EQ(statemenu_open_gesture(kSelect | kR), 0) << "already open";
  statemenu_close();
  // Closing does not re-arm the chord while it is still held. Only dropping R (kSelect alone) and
  // pressing it again opens the browser, as the next two lines show.
  EXPECT_EQ(statemenu_open_gesture(kSelect | kR), 0) << "the chord still held from before";
  EXPECT_EQ(statemenu_open_gesture(kSelect), 0);
  EXPECT_EQ(statemenu_open_gesture(kSelect | kR), 1) << "R pressed again after the close";
}

TEST_F(StatemenuTest, TheOpeningChordStillHeldIsNoPressInside) {
  statemenu_pad(0, 0);
  ASSERT_EQ(statemenu_open_gesture(kSelect | kR), 1);
  // The chord sent right after opening is still held, not a new press, so the browser stays open.
  // Releasing R at 16 ms and pressing it at 24 ms closes it.
  statemenu_pad(kSelect | kR, 8);
  EXPECT_TRUE(statemenu_is_open());
  statemenu_pad(kSelect, 16);
  statemenu_pad(kSelect | kR, 24);
  EXPECT_FALSE(statemenu_is_open()) << "the chord completed again closes it";
}

TEST_F(StatemenuTest, KeysAndMovesPickSlotsWithWrapAround) {
  open();
  struct Case {
    int key, slot;
  } keys[] = {{'1', 0}, {'9', 8}, {'0', 9}, {'-', 10}, {'=', 11}, {'q', SAVESTATE_QUICK_SLOT}, {'z', SAVESTATE_QUICK_SLOT}};
  for (const Case& c : keys) {
    statemenu_key(c.key, false);
    EXPECT_EQ(statemenu_selected(), c.slot) << char(c.key);
  }
  statemenu_key('3', true);
  EXPECT_EQ(statemenu_selected(), SAVESTATE_QUICK_SLOT) << "repeated key events do nothing";
  // Moves wrap: one step past the quick slot lands on 0, and one step back from 0 lands on the
  // quick slot.
  statemenu_move(+1);
  EXPECT_EQ(statemenu_selected(), 0);
  statemenu_move(-1);
  EXPECT_EQ(statemenu_selected(), SAVESTATE_QUICK_SLOT);
  statemenu_move(-1);
  EXPECT_EQ(statemenu_selected(), 19) << "all 20 numbered slots are listed";
  statemenu_move(+1);
  // Key 27 closes the browser.
  statemenu_key(27, false);
  EXPECT_FALSE(statemenu_is_open());
  EXPECT_EQ(statemenu_selected(), SAVESTATE_QUICK_SLOT) << "the selection survives closing";
}

TEST_F(StatemenuTest, HeldDownMovesAtOnceThenAfter350ThenEvery90Ms) {
  open();
  statemenu_key('1', false);
  struct Step {
    uint32_t pad, ms;
    int slot;
  } steps[] = {{kDown, 1000, 1}, {kDown, 1349, 1}, {kDown, 1350, 2}, {kDown, 1439, 2}, {kDown, 1440, 3},
               {0, 1450, 3},     {kUp, 1460, 2},    {kUp, 1500, 2},    {kUp, 1810, 1}};
  for (const Step& s : steps) {
    // Trace: Down first pressed at 1000 moves at once to slot 1. At 1349 nothing moves; at 1350
    // (350 ms later) it moves to 2, and at 1440 (90 ms after that) to 3. The release at 1450
    // resets the timing, so Up at 1460 moves at once. At 1500 nothing moves, and it moves again at
    // 1810 (1460 + 350).
    statemenu_pad(s.pad, s.ms);
    EXPECT_EQ(statemenu_selected(), s.slot) << "at " << s.ms << " ms";
  }
}

TEST_F(StatemenuTest, ButtonsHeldAtTheCloseStayFromTheGameUntilReleased) {
  open();
  statemenu_pad(0, 0);
  // B pressed inside the browser closes it. Down is held along with it.
  statemenu_pad(kB | kDown, 10);
  EXPECT_FALSE(statemenu_is_open());
  // Only buttons held at the close (B and Down) are masked; A was not held then and passes. Each
  // masked button reaches the game again after it has been seen released.
  EXPECT_EQ(statemenu_filter_held(kB | kDown | kA), kA);
  EXPECT_EQ(statemenu_filter_held(kDown), 0u) << "B released";
  EXPECT_EQ(statemenu_filter_held(kB | kDown), kB) << "B pressed again reaches the game";
  EXPECT_EQ(statemenu_filter_held(kDown), 0u);
  EXPECT_EQ(statemenu_filter_held(0), 0u);
  EXPECT_EQ(statemenu_filter_held(kDown), kDown);
}

TEST_F(StatemenuTest, SavesWriteThumbnailsAlsoFromAWideHiResCapture) {
  statemenu_set_capture(capture);
  g_capture_w = 800;
  g_capture_h = 448;
  g_capture_colour = 0x00ABCDEF;
  open();
  statemenu_key('2', false);
  statemenu_pad(0, 0);
  // X pressed with index 1 selected saves it. The status shows the 1-based number 02, and the
  // thumbnail comes back from a capture larger than the default with its alpha at 0xFF.
  statemenu_pad(kX, 10);
  EXPECT_STREQ(statemenu_status(), "SAVED SLOT 02");
  const uint32_t* thumb = statemenu_slot_thumbnail(1);
  ASSERT_NE(thumb, nullptr) << "an 800 x 448 picture fits the capture";
  EXPECT_EQ(thumb[0], 0xFFABCDEFu);
  EXPECT_EQ(thumb[SAVESTATE_THUMB_PIXELS - 1], 0xFFABCDEFu);

  statemenu_key('q', false);
  // statemenu_act(1) saves into the selected slot, here the quick slot.
  statemenu_act(1);
  EXPECT_STREQ(statemenu_status(), "QUICK STATE SAVED");
  EXPECT_NE(statemenu_slot_thumbnail(SAVESTATE_QUICK_SLOT), nullptr);
  statemenu_set_capture(nullptr);
}

// Fixture slots: 0 saved with a thumbnail, 2 a corrupt state file with a
// good thumbnail, 3 empty (no file), 4 an empty file, 5 saved with a
// thumbnail whose header is wrong.
struct StatemenuSlots : StatemenuTest {
  void SetUp() override {
    StatemenuTest::SetUp();
    statemenu_set_capture(capture);
    // Each saved slot records counter 100. Setting 555 afterwards lets a load be detected by the
    // counter going back to 100.
    g_side.counter = 100;
    g_capture_colour = 0x00112233;
    ASSERT_EQ(statemenu_save_slot(0), 1);
    g_capture_colour = 0x00445566;
    ASSERT_EQ(statemenu_save_slot(2), 1);
    // Slot index 2 is saved first, so its .thumb file is written, and then its state file is
    // replaced with 300 bytes of 0xA5. The thumbnail stays good while the state is corrupt.
    ASSERT_TRUE(write_file(path(2), std::vector<uint8_t>(300, 0xA5)));
    ASSERT_TRUE(write_file(path(4), {}));
    ASSERT_EQ(statemenu_save_slot(5), 1);
    std::vector<uint8_t> thumb = read_file(path(5) + ".thumb");
    ASSERT_EQ(thumb.size(), SAVESTATE_THUMB_FILE_BYTES);
    // Byte 4 of the thumbnail file is overwritten with 127, breaking its header while the size
    // stays SAVESTATE_THUMB_FILE_BYTES.
    thumb[4] = 127;  // width 127
    ASSERT_TRUE(write_file(path(5) + ".thumb", thumb));
    statemenu_set_capture(nullptr);
    g_side.counter = 555;
    // Clears any toast the fixture saves raised, so later checks of g_osd see only what the test
    // itself did.
    osd_reset();
  }
};

TEST_F(StatemenuSlots, TheBrowserListsWhatTheFilesHold) {
  open();
  const uint32_t* pixels;
  int w, h;
  ASSERT_EQ(statemenu_image(&pixels, &w, &h), 1);
  ASSERT_EQ(w, STATEMENU_IMAGE_WIDTH);
  ASSERT_EQ(h, STATEMENU_IMAGE_HEIGHT);
  // The offsets probe inside the thumbnail area of the first card and of the card two places down
  // (cards 112 rows apart, starting at row 52). The messages use the menu's 1-based numbers.
  EXPECT_EQ(pixels[(52 + 3 + 50) * w + 108 + 50], 0xFF112233u) << "slot 1's thumbnail in the first card";
  EXPECT_EQ(pixels[(52 + 112 * 2 + 3 + 50) * w + 108 + 50], 0xFF445566u) << "slot 3 keeps its thumbnail";
  EXPECT_NE(statemenu_slot_thumbnail(0), nullptr);
  EXPECT_NE(statemenu_slot_thumbnail(2), nullptr);
  EXPECT_EQ(statemenu_slot_thumbnail(5), nullptr) << "a thumbnail with a wrong header is ignored";
  EXPECT_EQ(statemenu_slot_thumbnail(3), nullptr);
  EXPECT_TRUE(statemenu_slot_exists(0));
  EXPECT_TRUE(statemenu_slot_exists(2));
  EXPECT_FALSE(statemenu_slot_exists(3));
  EXPECT_FALSE(statemenu_slot_exists(4)) << "an empty file holds nothing";
  EXPECT_TRUE(statemenu_slot_exists(5));

  // The quick slot selected: the last three rows (slots 19, 20 and quick)
  // and their counter.
  statemenu_key('q', false);
  ASSERT_EQ(statemenu_image(&pixels, &w, &h), 1);
  // The expected strip is the counter text drawn at x 20 on the browser's background colour. It is
  // compared over rows 42 to 49 and the 80 columns that ten 8-pixel glyphs span. 21 counts the 20
  // numbered slots plus the quick slot.
  std::vector<uint32_t> expect(size_t(w) * 8, 0xFF0F1118);
  draw_text(expect.data(), w, 8, 20, 0, "19-21 / 21", 0xFF7F8796, 1);
  for (int row = 0; row < 8; ++row)
    for (int x = 20; x < 20 + 8 * 10; ++x) ASSERT_EQ(pixels[(42 + row) * w + x], expect[size_t(row) * w + x]);
}

TEST_F(StatemenuSlots, LoadsTellEmptyAndFailedSlotsAndCloseOnSuccess) {
  open();
  struct Case {
    char key;
    const char* status;  // "" when the load closes the browser
    uint32_t counter;    // the game side's progress afterwards
  } cases[] = {{'4', "SLOT 04 IS EMPTY", 555},
               {'5', "SLOT 05 IS EMPTY", 555},
               {'3', "LOAD FAILED: SLOT 03", 555},
               {'1', "", 100}};
  // Indices 3 (no file) and 4 (empty file) both report empty, and index 2 (corrupt state) reports
  // a failed load. All three leave the counter at 555 and the browser open. Only index 0 restores
  // 100 and closes the browser, leaving its status empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    statemenu_key(c.key, false);
    statemenu_act(0);
    EXPECT_STREQ(statemenu_status(), c.status);
    EXPECT_EQ(statemenu_is_open(), c.status[0] != '\0');
    EXPECT_EQ(g_side.counter, c.counter);
  }
  // Once closed, statemenu_image reports nothing and is called with null outputs.
  EXPECT_EQ(statemenu_image(nullptr, nullptr, nullptr), 0);
}

TEST_F(StatemenuSlots, TheQuickSlotSpeaksOfItself) {
  open();
  statemenu_key('q', false);
  statemenu_act(0);
  EXPECT_STREQ(statemenu_status(), "QUICK SLOT IS EMPTY");
  // The browser's own status line says it: no toast over its heading.
  EXPECT_STREQ(g_osd.toast_text, "");
}

}  // namespace

}  // namespace statemenu_test
