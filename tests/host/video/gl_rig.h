// A real window and OpenGL context for the back end's tests (CI runs them
// under Xvfb with Mesa's llvmpipe): known frames go through the present path
// and the back end's own screenshots come back decoded.
#pragma once
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/host_services.h"
#include "host/config/config.h"
#include "host/video/gl_loader.h"
#include "host/video/osd.h"
#include "host/video/output.h"
#include "host/video/output_gl.h"
#include "tests/host/crash/report_check.h"

namespace gl_rig {

// The names of the shared objects loaded now.
inline std::set<std::string> loaded_objects() {
  std::set<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name && *info->dlpi_name) static_cast<std::set<std::string>*>(out)->insert(info->dlpi_name);
        return 0;
      },
      &names);
  return names;
}

// SDL's video start-up and the GL stack it loads (libGL, the Mesa driver,
// LLVM) keep allocations for the life of the process, and SDL unloads the GL
// libraries again when video shuts down. Keeping them loaded lets
// LeakSanitizer name them (tests/lsan.supp lists them) instead of reporting
// allocations of an unknown module in every later leak check, death-test
// children included.
inline void keep_loaded_since(const std::set<std::string>& before) {
  for (const std::string& name : loaded_objects())
    if (!before.count(name)) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// A decoded screenshot, rows top-down, pixels 0x00RRGGBB.
struct Shot {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};

inline uint32_t le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

// Reads a screenshot and checks its header against the window size.
inline Shot read_shot(const std::string& path, int w, int h) {
  Shot s;
  const std::string b = report_check::read_file(path);
  const size_t pixel_bytes = size_t(w) * h * 4;
  EXPECT_EQ(b.size(), pixel_bytes + 54) << path;
  if (b.size() != pixel_bytes + 54) return s;
  EXPECT_EQ(b.substr(0, 2), "BM");
  EXPECT_EQ(le32(b, 2), pixel_bytes + 54);
  EXPECT_EQ(le32(b, 10), 54u);
  EXPECT_EQ(le32(b, 14), 40u);
  EXPECT_EQ(int32_t(le32(b, 18)), w);
  EXPECT_EQ(int32_t(le32(b, 22)), h);  // positive: bottom row first
  EXPECT_EQ(le32(b, 26), 1u | 32u << 16);  // one plane, 32 bits
  EXPECT_EQ(le32(b, 30), 0u);
  EXPECT_EQ(le32(b, 34), pixel_bytes);
  s.w = w;
  s.h = h;
  s.px.resize(size_t(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) s.px[size_t(y) * w + x] = le32(b, 54 + (size_t(h - 1 - y) * w + x) * 4) & 0xFFFFFF;
  return s;
}

inline std::vector<std::string> screenshot_files() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("screenshots", ec)) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every pixel different: red and green carry x and y, blue mixes both.
inline uint32_t pixel_colour(int x, int y) {
  return uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t((x * 7 + y * 13) & 0x7F) | 0x80;
}

inline std::vector<uint32_t> pixel_frame(int w, int h) {
  std::vector<uint32_t> f(size_t(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) f[size_t(y) * w + x] = pixel_colour(x, y);
  return f;
}

class GlWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("CORVELQUIN_NO_MESSAGEBOX", "1", 1);
    const std::set<std::string> before = loaded_objects();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      skip_ = std::string("no display: ") + SDL_GetError();
      return;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    // SDL's off-screen (EGL) and dummy drivers are no window system.
    if (!driver || !std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      skip_ = std::string("no window system (video driver ") + (driver ? driver : "none") + ")";
      return;
    }
    // A 3.3 core context must be possible, or init would end the test program.
    OutputOps probe_ops{};
    gl_output_install(&probe_ops);
    SDL_Window* probe = SDL_CreateWindow("probe", 0, 0, 32, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = probe ? SDL_GL_CreateContext(probe) : nullptr;
    if (!context) skip_ = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
    keep_loaded_since(before);
    if (context) SDL_GL_DeleteContext(context);
    if (probe) SDL_DestroyWindow(probe);
  }
  static void TearDownTestSuite() {
    if (skip_.empty()) SDL_Quit();
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_FALSE(dir_.path.empty());
    config_reset_state();
    host_output_reset();
    osd_reset();
    gl_output_reset();
    gl_loader_reset();
    g_config.OutputMethod = kOutputMethodOpenGl;
    g_config.DisplayAspect = 1;
  }
  void TearDown() override {
    gl_output_reset();
    gl_loader_reset();
    g_output_ops = OutputOps{};
    host_set_output_window(nullptr);
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    host_output_reset();
    config_reset_state();
  }

  // A w x h window with the OpenGL back end installed and started.
  void open(int w, int h) {
    gl_output_reset();
    if (window_) SDL_DestroyWindow(window_);
    gl_output_install(&g_output_ops);
    window_ = SDL_CreateWindow("gl output test", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    host_set_output_window(window_);
    ASSERT_TRUE(g_output_ops.init(window_));
    int dw = 0, dh = 0;
    ASSERT_TRUE(g_output_ops.drawable_size(&dw, &dh));
    ASSERT_EQ(dw, w);
    ASSERT_EQ(dh, h);
  }

  // Presents the frame with a screenshot due and returns the new file.
  Shot present_with_shot(const std::vector<uint32_t>& frame, int fw, int fh, int ww, int wh) {
    const std::vector<std::string> before = screenshot_files();
    gl_request_screenshot();
    host_present_pixels(frame.data(), fw * 4, fw, fh);
    std::vector<std::string> added;
    for (const std::string& f : screenshot_files())
      if (!std::binary_search(before.begin(), before.end(), f)) added.push_back(f);
    EXPECT_EQ(added.size(), 1u);
    if (added.size() != 1) return Shot{};
    last_shot_ = added[0];
    return read_shot(last_shot_, ww, wh);
  }

  static inline std::string skip_;
  report_check::TempWorkDir dir_;
  SDL_Window* window_ = nullptr;
  std::string last_shot_;
};

}  // namespace gl_rig
