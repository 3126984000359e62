// The SDL renderer back end in a real window (CI runs these under Xvfb): a
// known frame goes through the present path, and the window's pixels, read
// back from the renderer, show it scaled into the letterbox rectangle with
// black bars around it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/config/config.h"
#include "host/video/osd.h"
#include "host/video/output.h"
#include "host/video/output_sdl.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace output_sdl_gui_test {

namespace {

// SDL's video start-up and the first update of an X11 window framebuffer
// keep a few buffers of libdbus and of the X libraries for the life of the
// process (SDL 2.26 never shuts D-Bus down). Allocations made while one of
// these is alive are not reported as leaks; only SDL runs inside them.
struct LibraryAllocations {
#if defined(__SANITIZE_ADDRESS__)
  LibraryAllocations() { __lsan_disable(); }
  ~LibraryAllocations() { __lsan_enable(); }
#endif
};

class OutputSdlGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    [[maybe_unused]] LibraryAllocations quiet;
    video_ok_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!video_ok_) {
      std::fprintf(stderr, "no display: %s\n", SDL_GetError());
      return;
    }
    // Without a display SDL falls back to its EGL off-screen driver, which is
    // no window system (and leaks inside Mesa); the dummy driver, when asked
    // for, does serve the software renderer.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "offscreen") == 0) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      video_ok_ = false;
      return;
    }
    if (SDL_Window* w = SDL_CreateWindow("warm-up", 0, 0, 32, 32, SDL_WINDOW_HIDDEN)) {
      if (SDL_GetWindowSurface(w)) SDL_UpdateWindowSurface(w);
      SDL_DestroyWindow(w);
    }
  }
  static void TearDownTestSuite() {
    if (video_ok_) SDL_Quit();
  }
  void SetUp() override {
    if (!video_ok_) GTEST_SKIP() << "no display can be opened";
    config_reset_state();
    host_output_reset();
    osd_reset();
    g_config.OutputMethod = kOutputMethodSdlSoftware;  // reads back what it presented
  }
  void TearDown() override {
    if (g_output_ops.destroy) g_output_ops.destroy();
    g_output_ops = OutputOps{};
    host_set_output_window(nullptr);
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    host_output_reset();
    config_reset_state();
  }

  // A window of that size with the SDL back end installed and started.
  bool open(int w, int h) {
    if (window_) {
      g_output_ops.destroy();
      SDL_DestroyWindow(window_);
    }
    window_ = SDL_CreateWindow("output test", 0, 0, w, h, SDL_WINDOW_SHOWN);
    if (!window_) return false;
    host_set_output_window(window_);
    sdl_output_install(&g_output_ops);
    return g_output_ops.init(window_);
  }

  // The window's pixels as 0xAARRGGBB.
  static std::vector<uint32_t> read_back(int w, int h) {
    std::vector<uint32_t> px(size_t(w) * h, 0x12345678);
    EXPECT_EQ(SDL_RenderReadPixels(sdl_output_renderer(), nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), w * 4), 0)
        << SDL_GetError();
    return px;
  }

  static inline bool video_ok_ = false;
  SDL_Window* window_ = nullptr;
};

// 8 x 8 blocks of distinct, never-black colours.
uint32_t block_colour(int bx, int by) {
  return 0xFF000000u | uint32_t((bx * 37 + 40) & 0xFF) << 16 | uint32_t((by * 53 + 40) & 0xFF) << 8 |
         uint32_t((bx * 11 + by * 29 + 40) & 0xFF);
}

std::vector<uint32_t> block_frame(int w, int h) {
  std::vector<uint32_t> f(size_t(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) f[size_t(y) * w + x] = block_colour(x / 8, y / 8);
  return f;
}

// Checks the read-back: the centre of every block inside the rectangle shows
// its colour, and the bars outside it are black.
void expect_letterboxed(const std::vector<uint32_t>& px, int ww, int wh, int fw, int fh, const OutputRect& r,
                        const char* what) {
  auto at = [&](int x, int y) { return px[size_t(y) * ww + x] | 0xFF000000u; };
  int checked = 0;
  for (int by = 0; by < fh / 8; by++)
    for (int bx = 0; bx < fw / 8; bx++) {
      const int x = r.x + int((int64_t(bx) * 8 + 4) * r.w / fw);
      const int y = r.y + int((int64_t(by) * 8 + 4) * r.h / fh);
      ASSERT_EQ(at(x, y), block_colour(bx, by)) << what << ": block " << bx << "," << by << " at " << x << "," << y;
      checked++;
    }
  EXPECT_EQ(checked, (fw / 8) * (fh / 8));
  // Edges of the picture are picture, one pixel beyond is bar.
  const int mid_y = r.y + r.h / 2, mid_x = r.x + r.w / 2;
  EXPECT_NE(at(r.x, mid_y), 0xFF000000u) << what;
  EXPECT_NE(at(r.x + r.w - 1, mid_y), 0xFF000000u) << what;
  EXPECT_NE(at(mid_x, r.y), 0xFF000000u) << what;
  EXPECT_NE(at(mid_x, r.y + r.h - 1), 0xFF000000u) << what;
  const struct {
    bool bar;
    int x, y;
  } beyond[] = {{r.x > 0, r.x - 1, mid_y},
                {r.x + r.w < ww, r.x + r.w, mid_y},
                {r.y > 0, mid_x, r.y - 1},
                {r.y + r.h < wh, mid_x, r.y + r.h}};
  for (const auto& b : beyond) {
    if (b.bar) {
      EXPECT_EQ(at(b.x, b.y), 0xFF000000u) << what << " bar at " << b.x << "," << b.y;
    }
  }
}

TEST_F(OutputSdlGui, PresentedFrameIsScaledIntoTheLetterboxRectangle) {
  const struct {
    int w, h;
    uint8_t aspect, ignore;
  } cases[] = {
      {1000, 800, 0, 0},  // bars above and below: {0, 25, 1000, 750}
      {640, 360, 0, 0},   // bars left and right
      {775, 675, 1, 0},   // a 4-pixel gap is snapped away: the whole window
      {512, 448, 1, 0},   // exactly twice
      {300, 700, 2, 0},   // tall window
      {700, 300, 0, 1},   // IgnoreAspectRatio: stretched over everything
  };
  const std::vector<uint32_t> frame = block_frame(256, 224);
  for (const auto& t : cases) {
    g_config.DisplayAspect = t.aspect;
    g_config.IgnoreAspectRatio = t.ignore;
    ASSERT_TRUE(open(t.w, t.h)) << SDL_GetError();
    int dw = 0, dh = 0;
    ASSERT_TRUE(g_output_ops.drawable_size(&dw, &dh));
    ASSERT_EQ(dw, t.w);
    ASSERT_EQ(dh, t.h);
    host_present_pixels(frame.data(), 256 * 4, 256, 224);
    const OutputRect r = sdl_output_rect();
    OutputRect expect;
    output_fit_rect(256, 224, t.w, t.h, t.aspect, t.ignore, &expect);
    ASSERT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{expect.x, expect.y, expect.w, expect.h}));
    char what[64];
    std::snprintf(what, sizeof what, "%dx%d aspect %d", t.w, t.h, t.aspect);
    expect_letterboxed(read_back(t.w, t.h), t.w, t.h, 256, 224, r, what);
  }
}

TEST_F(OutputSdlGui, KnownRectangleAndANewFrameSizeReplacesTheTexture) {
  ASSERT_TRUE(open(1000, 800)) << SDL_GetError();
  const std::vector<uint32_t> small = block_frame(256, 224), wide = block_frame(432, 224);
  host_present_pixels(small.data(), 256 * 4, 256, 224);
  OutputRect r = sdl_output_rect();
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{0, 25, 1000, 750}));
  expect_letterboxed(read_back(1000, 800), 1000, 800, 256, 224, r, "256x224");
  host_present_pixels(wide.data(), 432 * 4, 432, 224);
  r = sdl_output_rect();
  expect_letterboxed(read_back(1000, 800), 1000, 800, 432, 224, r, "432x224");
}

TEST_F(OutputSdlGui, TitleMayMoveTheRectangle) {
  OutputTitle title{};
  title.adjust_output_rect = [](uint32_t, uint32_t, uint32_t, uint32_t, OutputRect* r) {
    *r = OutputRect{10, 20, 256, 224};  // one to one, off the centre
  };
  host_output_set_title(&title);
  ASSERT_TRUE(open(640, 480)) << SDL_GetError();
  const std::vector<uint32_t> frame = block_frame(256, 224);
  host_present_pixels(frame.data(), 256 * 4, 256, 224);
  const std::vector<uint32_t> px = read_back(640, 480);
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++)
      ASSERT_EQ(px[size_t(y + 20) * 640 + x + 10] | 0xFF000000u, frame[size_t(y) * 256 + x]) << x << "," << y;
  EXPECT_EQ(px[size_t(19) * 640 + 10] | 0xFF000000u, 0xFF000000u);
}

TEST_F(OutputSdlGui, VsyncAndLinearFilteringCanChangeWhileRunning) {
  g_config.OutputMethod = kOutputMethodSdl;  // whatever SDL picks, vsync applies
  ASSERT_TRUE(open(320, 240)) << SDL_GetError();
  for (int mode : {0, 1, -1, 0}) g_output_ops.set_vsync(mode);
  g_config.LinearFiltering = 1;
  g_output_ops.set_vsync(0);
  const std::vector<uint32_t> frame = block_frame(256, 224);
  host_present_pixels(frame.data(), 256 * 4, 256, 224);
  EXPECT_GT(host_display_refresh_hz(), 0.0);
}

TEST_F(OutputSdlGui, WindowEdgesResizeAndScaleStepsChangeTheSize) {
  ASSERT_TRUE(open(640, 480)) << SDL_GetError();
  SDL_Point p{2, 2};
  EXPECT_EQ(host_window_hit_test(window_, &p, nullptr), SDL_HITTEST_RESIZE_TOPLEFT);
  p = SDL_Point{320, 470};
  EXPECT_EQ(host_window_hit_test(window_, &p, nullptr), SDL_HITTEST_RESIZE_BOTTOM);
  p = SDL_Point{320, 240};
  EXPECT_EQ(host_window_hit_test(window_, &p, nullptr), SDL_HITTEST_NORMAL);

  host_set_window_scale(1);
  host_resize_window(+1);
  EXPECT_EQ(host_window_scale(), 2);
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  EXPECT_EQ(w, 640);  // (256 x 5 + 2) / 4 = 320 per scale step
  EXPECT_EQ(h, 480);
  host_resize_window(-5);
  EXPECT_EQ(host_window_scale(), 1);
  SDL_GetWindowSize(window_, &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
}

}  // namespace

}  // namespace output_sdl_gui_test
