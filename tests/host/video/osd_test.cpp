/*
 * Tests the on-screen display against a fake clock installed with osd_set_clock. It covers toast
 * timing, the status image that stacks the status line over a toast, the frame-rate ring, and the
 * volume bar image. Every test starts from osd_reset with the tick clock and the counter both at
 * 1000. Each then moves g_now_ms or g_counter by hand and reads either the g_osd fields or the
 * images the display builds.
 */
#include "host/video/osd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/video/draw.h"

namespace osd_test {

namespace {

// A clock the tests move by hand.
uint32_t g_now_ms;
// The counter runs at g_frequency counts per second, so with 1000 each count is one millisecond
// and sample_after(10) stands for a 100 FPS frame.
uint64_t g_counter;
uint64_t g_frequency = 1000;
uint32_t fake_ticks() { return g_now_ms; }
uint64_t fake_counter() { return g_counter; }
uint64_t fake_frequency() { return g_frequency; }

class OsdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now_ms = 1000;
    g_counter = 1000;  // 0 would read as "no previous sample"
    g_frequency = 1000;
    // Static, so the table handed to osd_set_clock outlives SetUp and stays valid for the whole
    // test.
    static const OsdClock clock = {fake_ticks, fake_counter, fake_frequency};
    osd_set_clock(&clock);
    osd_reset();
  }
  void TearDown() override {
    osd_reset();
    osd_set_clock(nullptr);
  }

  // Only a return of 1 counts as an image to show; any other result reads as nothing on screen.
  static bool status_image(const uint32_t** px, int* w, int* h) { return osd_status_image(px, w, h) == 1; }
  static bool status_shown() {
    const uint32_t* px;
    int w, h;
    return status_image(&px, &w, &h);
  }
  static bool volume_shown() {
    const uint32_t* px;
    int w, h;
    return osd_volume_image(&px, &w, &h) == 1;
  }
  // One frame-rate sample after `ms` milliseconds (counter at 1 kHz).
  static void sample_after(uint64_t ms) {
    g_counter += ms;
    osd_fps_sample();
  }
};

// The toast shows up to one tick before start plus duration and is gone at exactly that tick. For
// example, 750 shows at 5749 and not at 5750. Expiry also clears toast_active and empties
// toast_text.
TEST_F(OsdTest, ToastLastsItsDurationAndZeroOrNegativeMeansTwoSeconds) {
  const struct {
    int duration;
    uint32_t lasts;
  } cases[] = {{0, 2000}, {-5, 2000}, {1, 1}, {750, 750}, {2000, 2000}};
  for (const auto& t : cases) {
    osd_reset();
    g_now_ms = 5000;
    osd_toast("Hello", t.duration);
    g_now_ms = 5000 + t.lasts - 1;
    EXPECT_TRUE(status_shown()) << "duration " << t.duration;
    g_now_ms = 5000 + t.lasts;
    EXPECT_FALSE(status_shown()) << "duration " << t.duration;
    EXPECT_FALSE(g_osd.toast_active);
    EXPECT_STREQ(g_osd.toast_text, "");
  }
}

// The end tick 0x100 is numerically below the start 0xFFFFFF00. The toast must still show at 0x50,
// so expiry has to hold across the unsigned 32-bit wrap rather than compare raw tick values.
TEST_F(OsdTest, ExpiryHoldsAcrossTheTickCounterWrap) {
  g_now_ms = 0xFFFFFF00u;
  osd_toast("wrap", 0x200);  // ends at tick 0x100 after the wrap
  g_now_ms = 0xFFFFFFFFu;
  EXPECT_TRUE(status_shown());
  g_now_ms = 0x50;
  EXPECT_TRUE(status_shown());
  g_now_ms = 0x100;
  EXPECT_FALSE(status_shown());
}

// Clearing before the end keeps the toast. At exactly 100 ms it goes, and status_dirty is set so
// the image is rebuilt without it.
TEST_F(OsdTest, ClearToastDropsOnlyAnExpiredToast) {
  osd_toast("Saved", 100);
  g_now_ms += 99;
  osd_clear_toast();
  EXPECT_TRUE(g_osd.toast_active);
  g_now_ms += 1;
  osd_clear_toast();
  EXPECT_FALSE(g_osd.toast_active);
  EXPECT_TRUE(g_osd.status_dirty);
}

// A null or empty text starts no toast. Longer texts keep 63 characters, and the image is 16
// pixels per character plus 8: 16 * 63 + 8 = 1016 wide, 24 high.
TEST_F(OsdTest, ToastsIgnoreEmptyTextsAndKeepSixtyThreeCharacters) {
  osd_toast(nullptr, 100);
  osd_toast("", 100);
  EXPECT_FALSE(g_osd.toast_active);
  osd_toast(std::string(100, 'x').c_str(), 100);
  EXPECT_EQ(std::strlen(g_osd.toast_text), 63u);
  const uint32_t* px;
  int w, h;
  ASSERT_TRUE(status_image(&px, &w, &h));
  EXPECT_EQ(w, 16 * 63 + 8);
  EXPECT_EQ(h, 24);
}

// Slot toasts use the 2000 ms default, and each call replaces the previous text.
TEST_F(OsdTest, SlotToastsFormatTheirTexts) {
  osd_toast_slot_saved(3);
  EXPECT_STREQ(g_osd.toast_text, "Slot 3 saved");
  osd_toast_slot_loaded(10);
  EXPECT_STREQ(g_osd.toast_text, "Slot 10 loaded");
  osd_toast_slot_empty(1);
  EXPECT_STREQ(g_osd.toast_text, "Slot 1 empty");
  g_now_ms += 1999;
  EXPECT_TRUE(status_shown());
  g_now_ms += 1;
  EXPECT_FALSE(status_shown());
}

// With nothing to show, the out-parameters come back as a null image and a zero width.
TEST_F(OsdTest, StatusImageLinesAndLayout) {
  const uint32_t* px;
  int w, h;
  EXPECT_FALSE(status_image(&px, &w, &h));
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(w, 0);

  osd_set_turbo(true);
  EXPECT_STREQ(g_osd.status_text, "TURBO");
  ASSERT_TRUE(status_image(&px, &w, &h));
  EXPECT_EQ(w, 16 * 5 + 8);
  EXPECT_EQ(h, 24);
  // Background, and the text at (4, 4) in image pixels: the 'T' bar on row 0.
  EXPECT_EQ(px[0], 0xFF202020u);
  // Glyph column 1 at scale 2 lands at image x 4 + 2 on the first text row.
  EXPECT_EQ(px[4 * w + 4 + 2 * 1], 0xFFFFFFFFu);

  // A toast under the status line makes two lines; the toast starts at row 22.
  osd_toast("Slot 1 saved", 2000);
  ASSERT_TRUE(status_image(&px, &w, &h));
  // Two lines: 24 + 18 = 42 rows. The width follows the longer line, here 16 * 12 + 8 = 200.
  EXPECT_EQ(h, 42);
  EXPECT_EQ(w, 16 * 12 + 8);
  std::vector<uint32_t> alone(size_t(w) * h, 0xFF202020);
  // osd_text positions count in 2-pixel units, so (2, 11) is image pixel (4, 22), where the toast
  // line starts.
  osd_text(alone.data(), w, h, 2, 11, "Slot 1 saved", 0xFFFFFFFF);
  for (int y = 20; y < h; y++)
    for (int x = 0; x < w; x++) ASSERT_EQ(px[y * w + x], alone[y * w + x]) << x << "," << y;

  // The toast alone goes on the first line.
  osd_set_turbo(false);
  ASSERT_TRUE(status_image(&px, &w, &h));
  ASSERT_EQ(h, 24);
  alone.assign(size_t(w) * h, 0xFF202020);
  // Alone, the toast moves up to (2, 2), pixel (4, 4), and the height falls back to 24.
  osd_text(alone.data(), w, h, 2, 2, "Slot 1 saved", 0xFFFFFFFF);
  EXPECT_EQ(std::vector<uint32_t>(px, px + w * h), alone);
}

TEST_F(OsdTest, StatusImageIsRebuiltOnlyWhenDirty) {
  osd_set_turbo(true);
  const uint32_t* px;
  int w, h;
  ASSERT_TRUE(status_image(&px, &w, &h));
  EXPECT_FALSE(g_osd.status_dirty);
  // The pixel poked here survives two more calls, proving that neither a clean read nor setting
  // turbo to its current value rebuilds the image.
  g_osd.status_pixels[0] = 0x12345678;  // a rebuild would overwrite this
  ASSERT_TRUE(status_image(&px, &w, &h));
  EXPECT_EQ(px[0], 0x12345678u);
  osd_set_turbo(true);  // no change
  ASSERT_TRUE(status_image(&px, &w, &h));
  EXPECT_EQ(px[0], 0x12345678u);
}

TEST_F(OsdTest, OsdTextDrawsAllPrintableCodesAndStopsAtSixtyFour) {
  // A tilde is its own glyph here, unlike draw_text's "?".
  std::vector<uint32_t> a(32 * 16, 0), b(32 * 16, 0);
  osd_text(a.data(), 32, 16, 0, 0, "~", 0xFFFFFFFF);
  osd_text(b.data(), 32, 16, 0, 0, "?", 0xFFFFFFFF);
  EXPECT_NE(a, b);
  std::fill(b.begin(), b.end(), 0);
  draw_glyph_bits(b.data(), 32, 16, 0, 0, draw_font_glyph('~'), 0xFFFFFFFF, 2);
  EXPECT_EQ(a, b);

  // 65 characters: the 65th is not drawn.
  const int W = 16 * 66;
  std::vector<uint32_t> line(size_t(W) * 16, 0);
  // In a 16 * 66 = 1056 pixel line, the 64th character covers x 1008 to 1023 and must have ink;
  // nothing may appear from 1024 on.
  osd_text(line.data(), W, 16, 0, 0, std::string(65, 'M').c_str(), 0xFFFFFFFF);
  int ink64 = 0, ink65 = 0;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < W; x++) {
      if (!line[size_t(y) * W + x]) continue;
      if (x >= 16 * 63 && x < 16 * 64) ink64++;
      if (x >= 16 * 64) ink65++;
    }
  EXPECT_GT(ink64, 0);
  EXPECT_EQ(ink65, 0);
}

TEST_F(OsdTest, FrameRateIsTheMeanOfTheSamplesThenOfTheLastSixtyFour) {
  osd_set_fps_visible(true);
  EXPECT_STREQ(g_osd.status_text, "0 FPS");
  // Before any sample the text reads "0 FPS".
  sample_after(0);  // the first call only takes the counter
  // 10 samples: 100, 50, 100, 50, ... frames per second -> mean 75.
  for (int i = 0; i < 10; i++) sample_after(i % 2 ? 20 : 10);
  EXPECT_STREQ(g_osd.status_text, "75 FPS");
  // 64 more at 40 fps push every earlier sample out of the ring.
  for (int i = 0; i < 64; i++) sample_after(25);
  EXPECT_TRUE(g_osd.fps_filled);
  EXPECT_NEAR(g_osd.fps_average, 40.0f, 0.01f);
  EXPECT_STREQ(g_osd.status_text, "40 FPS");
  // Then one sample at 1000 fps moves the running mean by (1000 - 40) / 64.
  sample_after(1);
  EXPECT_NEAR(g_osd.fps_average, 40.0f + 960.0f / 64, 0.01f);
  EXPECT_STREQ(g_osd.status_text, "55 FPS");

  // A repeated counter value or a zero frequency is no sample.
  const int index = g_osd.fps_index;
  // A zero interval and then a zero frequency must both be dropped before they touch the ring, so
  // fps_index stays put.
  sample_after(0);
  g_frequency = 0;
  sample_after(10);
  EXPECT_EQ(g_osd.fps_index, index);

  osd_set_turbo(true);
  // Turbo is appended after two spaces to the frame-rate text.
  EXPECT_STREQ(g_osd.status_text, "55 FPS  TURBO");
}

TEST_F(OsdTest, ShowingTheFrameRateRestartsTheSamples) {
  osd_set_fps_visible(true);
  sample_after(0);
  sample_after(10);
  EXPECT_EQ(g_osd.fps_index, 1);
  osd_toggle_fps();
  EXPECT_STREQ(g_osd.status_text, "");
  EXPECT_EQ(g_osd.fps_index, 1);  // hiding keeps them
  osd_toggle_fps();
  // Showing again clears fps_index, fps_last_counter and fps_average, so the old samples never mix
  // into the new mean.
  EXPECT_EQ(g_osd.fps_index, 0);
  EXPECT_EQ(g_osd.fps_last_counter, 0u);
  EXPECT_EQ(g_osd.fps_average, 0.0f);
  EXPECT_STREQ(g_osd.status_text, "0 FPS");
}

// Volume bar pixels, for the tests below.
struct VolumeImage {
  const uint32_t* px = nullptr;
  int w = 0, h = 0;
  // Row-major with no bounds check; callers stay inside w by h.
  uint32_t at(int x, int y) const { return px[y * w + x]; }
};

TEST_F(OsdTest, VolumeBarLevelsTrackAndTicks) {
  const struct {
    int set, shown, level_rows;
  } cases[] = {{150, 100, 128}, {100, 100, 128}, {50, 50, 64}, {1, 1, 2}, {0, 0, 0}, {-20, 0, 0}};
  for (const auto& t : cases) {
    osd_set_volume(t.set);
    EXPECT_EQ(g_osd.volume_value, t.shown);
    VolumeImage v;
    ASSERT_EQ(osd_volume_image(&v.px, &v.w, &v.h), 1);
    ASSERT_EQ(v.w, 60);
    ASSERT_EQ(v.h, 160);
    // The track spans x 22 to 37 and rows 4 to 131. It fills from row 131 upward in white, and the
    // rest stays grey.
    for (int y = 4; y <= 131; y++)
      for (int x = 22; x <= 37; x++)
        ASSERT_EQ(v.at(x, y), y > 131 - t.level_rows ? 0xFFFFFFFFu : 0xFF505050u)
            << "volume " << t.set << " at " << x << "," << y;
    EXPECT_EQ(v.at(22, 3), 0xC0202020u);
    EXPECT_EQ(v.at(21, 50), 0xC0202020u);
    // Tick marks sit in pairs of rows at 36, 68 and 100, two pixels wide on either side of the
    // track; the rows between them stay background.
    for (int row : {36, 37, 68, 69, 100, 101})
      for (int x : {20, 21, 38, 39}) EXPECT_EQ(v.at(x, row), 0xFFC0C0C0u) << x << "," << row;
    EXPECT_EQ(v.at(20, 38), 0xC0202020u);
  }
}

TEST_F(OsdTest, VolumeLabelSitsBelowTheTrackAndLosesNoInk) {
  for (int volume : {0, 7, 50, 100}) {
    osd_set_volume(volume);
    VolumeImage v;
    ASSERT_EQ(osd_volume_image(&v.px, &v.w, &v.h), 1);
    // The same label drawn into a wider image that nothing clips.
    char label[8];
    const int n = std::snprintf(label, sizeof label, "%d%%", volume);
    constexpr int kPad = 16;
    std::vector<uint32_t> wide(size_t(60 + 2 * kPad) * 160, 0);
    // The offset keeps the label centred with kPad to spare. For "50%" (n = 3) the position is (30
    // - 24) / 2 + 8 = 11 units, pixel 22 of 92. Row 69 is pixel row 138.
    osd_text(wide.data(), 60 + 2 * kPad, 160, (30 - 8 * n) / 2 + kPad / 2, 69, label, 0xFFFFFFFF);
    int ink_wide = 0, ink_bar = 0, ink_outside_rows = 0;
    for (int y = 0; y < 160; y++)
      for (int x = 0; x < 60 + 2 * kPad; x++) {
        if (!wide[size_t(y) * (60 + 2 * kPad) + x]) continue;
        ink_wide++;
        if (y < 138 || y > 153) ink_outside_rows++;
      }
    for (int y = 132; y < 160; y++)
      for (int x = 0; x < 60; x++) ink_bar += v.at(x, y) == 0xFFFFFFFFu;
    EXPECT_GT(ink_wide, 0);
    // Equal ink counts mean the bar lost no lit pixel of its label to clipping, and the label
    // stays within rows 138 to 153.
    EXPECT_EQ(ink_bar, ink_wide) << "label of volume " << volume << " was clipped";
    EXPECT_EQ(ink_outside_rows, 0);
  }
}

TEST_F(OsdTest, VolumeBarShowsForOneAndAHalfSecondsAfterTheLastChange) {
  EXPECT_FALSE(volume_shown());
  osd_set_volume(40);
  g_now_ms += 1000;
  // Each change restarts the 1500 ms window, so the bar shows until 1499 ms after this call and is
  // gone at 1500.
  osd_set_volume(45);  // restarts the time
  g_now_ms += 1499;
  EXPECT_TRUE(volume_shown());
  g_now_ms += 1;
  EXPECT_FALSE(volume_shown());
  EXPECT_FALSE(g_osd.volume_shown);
  // The same value again shows the bar without rebuilding it.
  osd_set_volume(45);
  // Repeating the current value restarts the window but leaves volume_dirty clear.
  EXPECT_FALSE(g_osd.volume_dirty);
  EXPECT_TRUE(volume_shown());
}

}  // namespace

}  // namespace osd_test
