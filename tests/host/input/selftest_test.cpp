// The self-test switches: the virtual self-test pad (SDL's virtual joystick,
// no display needed) holds the overlay gestures at its frames, walks an
// overlay's modal loop through the watchdog and gives its verdict; the
// volume demo steps the volume down once.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "host/app/main_loop.h"
#include "host/config/config.h"
#include "host/input/input.h"
#include "host/input/selftest.h"
#include "tests/host/config/config_fixture.h"

namespace selftest_test {

namespace {

constexpr uint32_t kSelect = 0x004, kDown = 0x020, kB = 0x001, kR = 0x800;
constexpr uint32_t kRightStickButton = 1u << 8;  // pad-slot bit of the right stick button

class Selftest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    load("");
    host_input_reset();
    selftest_reset();
    g_host_flags = HostFlags{};
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    unsetenv("CORVELQUIN_OVERLAY_SELFTEST_PAD");
    unsetenv("CORVELQUIN_VOLUME_DEMO");
    selftest_reset();
    pump();
    host_input_reset();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    ConfigTest::TearDown();
  }

  // The pad's button changes through SDL's queue into the input code.
  static void pump() {
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PollEvent(&e)) host_handle_pad_event(&e);
  }

  // Attaches the pad at start-up as the desktop main does; returns what was printed.
  static std::string start(const char* frame) {
    setenv("CORVELQUIN_OVERLAY_SELFTEST_PAD", frame, 1);
    testing::internal::CaptureStdout();
    selftest_pad_attach();
    host_init_gamepads();
    pump();
    return testing::internal::GetCapturedStdout();
  }

  // Main-loop passes for frames from..to; returns what was printed.
  static std::string frames(uint32_t from, uint32_t to) {
    testing::internal::CaptureStdout();
    for (uint32_t f = from; f <= to; ++f) {
      host_selftest_frame(f);
      pump();
    }
    return testing::internal::GetCapturedStdout();
  }

  // An overlay's modal loop for pumps first..last.
  static bool pumps(uint32_t first, uint32_t last) {
    bool close = false;
    for (uint32_t p = first; p <= last && !close; ++p) {
      close = selftest_pad_watchdog(p);
      pump();
    }
    return close;
  }
};

TEST_F(Selftest, ThePadHoldsBothGesturesAndWalksTheOverlaysItOpens) {
  const std::string started = start("5");
  EXPECT_NE(started.find("[overlay_selftest_pad] virtual gamepad attached\n"), std::string::npos) << started;
  EXPECT_NE(started.find("Found controller 'corvelquin self-test pad' assigning to player 1"), std::string::npos)
      << started;
  ASSERT_TRUE(selftest_pad_exists());

  EXPECT_EQ(frames(0, 4), "");
  EXPECT_EQ(g_pad_words.gamepad, 0u);
  EXPECT_EQ(frames(5, 5), "[overlay_selftest_pad] frame 5: holding Select+R on the pad\n");
  EXPECT_EQ(g_pad_words.gamepad, kSelect | kR) << "the save-state browser's gesture";

  // The browser opens on it; its loop runs the watchdog.
  EXPECT_FALSE(pumps(0, 5));
  EXPECT_EQ(g_pad_words.gamepad, 0u) << "released at pump 2";
  EXPECT_FALSE(pumps(6, 6));
  EXPECT_EQ(g_pad_words.gamepad, kDown);
  EXPECT_FALSE(pumps(7, 13));
  EXPECT_EQ(g_pad_words.gamepad, 0u);
  EXPECT_FALSE(pumps(14, 14));
  EXPECT_EQ(g_pad_words.gamepad, kB) << "B closes the overlay";

  frames(6, 64);
  EXPECT_EQ(g_pad_words.gamepad, 0u);
  EXPECT_EQ(frames(65, 65), "[overlay_selftest_pad] frame 65: holding Select+R3 on the pad\n");
  EXPECT_EQ(g_pad_words.gamepad, kSelect);
  EXPECT_EQ(host_pad_slot(0)->pressed & kRightStickButton, kRightStickButton) << "the rewind gesture";
  EXPECT_FALSE(pumps(0, 20));

  EXPECT_EQ(frames(66, 125),
            "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad\n");
  EXPECT_FALSE(selftest_failed());
}

TEST_F(Selftest, OverlaysThatNeverOpenOrNeverCloseFailTheTest) {
  start("0");
  frames(0, 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(pumps(0, 39));
  EXPECT_TRUE(pumps(40, 40)) << "the overlay is closed for the pad";
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[overlay_selftest_pad] FAIL: save-state browser did not close from the pad within 40 pumps\n");
  EXPECT_EQ(frames(1, 120),
            "[overlay_selftest_pad] frame 60: holding Select+R3 on the pad\n"
            "[overlay_selftest_pad] FAIL: rewind never opened from the pad gesture\n"
            "[overlay_selftest_pad] FAIL\n");
  EXPECT_TRUE(selftest_failed());
}

TEST_F(Selftest, TheVolumeDemoStepsTheVolumeDownOnce) {
  g_config.Volume = 50;
  setenv("CORVELQUIN_VOLUME_DEMO", "3", 1);
  for (uint32_t f = 0; f < 3; ++f) host_selftest_frame(f);
  EXPECT_EQ(g_config.Volume, 50);
  host_selftest_frame(3);
  EXPECT_EQ(g_config.Volume, 45);
  EXPECT_TRUE(g_host_flags.config_dirty);
  for (uint32_t f = 4; f < 100; ++f) host_selftest_frame(f);
  EXPECT_EQ(g_config.Volume, 45);
}

}  // namespace

}  // namespace selftest_test
