// The dimmed pause on the SDL renderer: a window on SDL's dummy video driver
// with the software renderer, whose picture stays in the window surface, so
// what the pause drew over it can be read back without a display.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "host/app/main_loop.h"
#include "host/config/config.h"
#include "host/config/keymap.h"
#include "host/input/input.h"
#include "host/video/output.h"
#include "host/video/output_sdl.h"

namespace input_window_test {

namespace {

class InputWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    config_reset_state();
    host_output_reset();
    host_input_reset();
    g_host_flags = HostFlags{};
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    g_config.OutputMethod = kOutputMethodSdlSoftware;
    window_ = SDL_CreateWindow("dim", 0, 0, 256, 224, 0);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    host_set_output_window(window_);
    sdl_output_install(&g_output_ops);
    ASSERT_TRUE(g_output_ops.init(window_));
  }
  void TearDown() override {
    if (g_output_ops.destroy) g_output_ops.destroy();
    g_output_ops = OutputOps{};
    host_set_output_window(nullptr);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    g_host_flags = HostFlags{};
    host_output_reset();
    config_reset_state();
  }
  // The window's middle pixel as 0xRRGGBB.
  static uint32_t middle_pixel() {
    uint32_t p = 0;
    const SDL_Rect r{128, 112, 1, 1};
    EXPECT_EQ(SDL_RenderReadPixels(sdl_output_renderer(), &r, SDL_PIXELFORMAT_XRGB8888, &p, 4), 0) << SDL_GetError();
    return p & 0xFFFFFF;
  }
  SDL_Window* window_ = nullptr;
};

TEST_F(InputWindow, DimmedPauseDarkensThePictureOnceWhenItPauses) {
  const std::vector<uint32_t> white(256 * 224, 0xFFFFFF);
  host_present_pixels(white.data(), 256 * 4, 256, 224);
  ASSERT_EQ(middle_pixel(), 0xFFFFFFu);

  host_dispatch_command(kCmdPauseDimmed, true);
  EXPECT_TRUE(g_host_flags.paused);
  const uint32_t dimmed = middle_pixel();
  for (int shift : {0, 8, 16}) {
    const int c = int(dimmed >> shift & 0xFF);
    EXPECT_NEAR(c, 255 - 0x9F, 1) << std::hex << dimmed;  // black at alpha 0x9F over white
  }

  host_present_pixels(white.data(), 256 * 4, 256, 224);
  host_dispatch_command(kCmdPauseDimmed, true);  // unpausing draws nothing
  EXPECT_FALSE(g_host_flags.paused);
  EXPECT_EQ(middle_pixel(), 0xFFFFFFu);
  host_dispatch_command(kCmdPause, true);  // the plain pause draws nothing either
  EXPECT_TRUE(g_host_flags.paused);
  EXPECT_EQ(middle_pixel(), 0xFFFFFFu);
}

}  // namespace

}  // namespace input_window_test
