// The OpenGL back end in a real window and context (CI runs these under Xvfb
// with Mesa's llvmpipe): known frames go through the present path and the
// back end's own screenshots show them in the letterbox rectangle.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/host_services.h"
#include "host/app/main_loop.h"
#include "host/config/config.h"
#include "host/config/keymap.h"
#include "host/input/input.h"
#include "host/video/gl_loader.h"
#include "host/video/osd.h"
#include "host/video/output.h"
#include "host/video/output_gl.h"
#include "tests/host/crash/report_check.h"

namespace {

// The names of the shared objects loaded now.
std::set<std::string> loaded_objects() {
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
void keep_loaded_since(const std::set<std::string>& before) {
  for (const std::string& name : loaded_objects())
    if (!before.count(name)) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// A decoded screenshot, rows top-down, pixels 0x00RRGGBB.
struct Shot {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};

uint32_t le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

// Reads a screenshot and checks its header against the window size.
Shot read_shot(const std::string& path, int w, int h) {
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

std::vector<std::string> screenshot_files() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("screenshots", ec)) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every pixel different: red and green carry x and y, blue mixes both.
uint32_t pixel_colour(int x, int y) {
  return uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t((x * 7 + y * 13) & 0x7F) | 0x80;
}

std::vector<uint32_t> pixel_frame(int w, int h) {
  std::vector<uint32_t> f(size_t(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) f[size_t(y) * w + x] = pixel_colour(x, y);
  return f;
}

// Quadrants of distinct colours, never black: shows place and orientation.
constexpr uint32_t kQuadrant[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};  // top-left, top-right, bottom-left, bottom-right

std::vector<uint32_t> quadrant_frame(int w, int h) {
  std::vector<uint32_t> f(size_t(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) f[size_t(y) * w + x] = kQuadrant[(y >= h / 2) * 2 + (x >= w / 2)];
  return f;
}

// The picture fills `r` (x, y from the bottom-left, as GL counts) and
// everything else is black.
void expect_placed(const Shot& s, const OutputRect& r, const char* what) {
  const int top = s.h - r.y - r.h;  // the rectangle's top row, counted from the top
  int wrong_inside = 0, wrong_outside = 0;
  for (int y = 0; y < s.h; y++)
    for (int x = 0; x < s.w; x++) {
      const bool inside = x >= r.x && x < r.x + r.w && y >= top && y < top + r.h;
      if (inside && s.at(x, y) == 0) wrong_inside++;
      if (!inside && s.at(x, y) != 0) wrong_outside++;
    }
  EXPECT_EQ(wrong_inside, 0) << what << ": black pixels inside the picture";
  EXPECT_EQ(wrong_outside, 0) << what << ": picture outside its rectangle";
  for (int q = 0; q < 4; q++) {
    const int x = r.x + r.w / 4 + (q & 1) * r.w / 2, y = top + r.h / 4 + (q >> 1) * r.h / 2;
    EXPECT_EQ(s.at(x, y), kQuadrant[q]) << what << ": quadrant " << q;
  }
}

class GlOutputGui : public ::testing::Test {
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
    const size_t before = screenshot_files().size();
    gl_request_screenshot();
    host_present_pixels(frame.data(), fw * 4, fw, fh);
    const std::vector<std::string> files = screenshot_files();
    EXPECT_EQ(files.size(), before + 1);
    if (files.size() != before + 1) return Shot{};
    last_shot_ = newest(files);
    return read_shot(last_shot_, ww, wh);
  }

  static std::string newest(const std::vector<std::string>& files) {
    std::string best;
    std::filesystem::file_time_type best_time{};
    for (const auto& f : files) {
      const auto t = std::filesystem::last_write_time(f);
      if (best.empty() || t >= best_time) {
        best = f;
        best_time = t;
      }
    }
    return best;
  }

  static inline std::string skip_;
  report_check::TempWorkDir dir_;
  SDL_Window* window_ = nullptr;
  std::string last_shot_;
};

TEST_F(GlOutputGui, KnownFrameComesBackPixelForPixelAtTwiceItsSize) {
  open(512, 448);
  const std::vector<uint32_t> frame = pixel_frame(256, 224);
  const Shot s = present_with_shot(frame, 256, 224, 512, 448);
  ASSERT_EQ(s.w, 512);
  int wrong = 0;
  for (int y = 0; y < 448; y++)
    for (int x = 0; x < 512; x++)
      if (s.at(x, y) != frame[size_t(y / 2) * 256 + x / 2] && wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << s.at(x, y) << " for "
                      << frame[size_t(y / 2) * 256 + x / 2];
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(gl_output_state()->frame_texture.width, 256);
  EXPECT_EQ(gl_output_state()->frame_texture.height, 224);
}

TEST_F(GlOutputGui, AspectAndScaleRulesPlaceThePicture) {
  const struct {
    int w, h;
    uint8_t aspect, ignore;
  } cases[] = {
      {1000, 800, 0, 0},  // bars above and below
      {640, 360, 0, 0},   // bars left and right
      {770, 672, 1, 0},   // 3x leaves 2 pixels: snapped to the whole window
      {1024, 672, 1, 0},  // 3x with bars either side
      {300, 700, 2, 0},   // tall window
      {701, 301, 0, 1},   // IgnoreAspectRatio: stretched over everything
      {1920, 1080, 5, 0},  // an unknown aspect counts as 4:3
  };
  const std::vector<uint32_t> frame = quadrant_frame(256, 224);
  for (const auto& c : cases) {
    g_config.DisplayAspect = c.aspect;
    g_config.IgnoreAspectRatio = c.ignore;
    open(c.w, c.h);
    const Shot s = present_with_shot(frame, 256, 224, c.w, c.h);
    ASSERT_EQ(s.w, c.w);
    OutputRect r;
    gl_viewport_rect(256, 224, c.w, c.h, c.aspect, c.ignore, &r);
    char what[64];
    std::snprintf(what, sizeof what, "%dx%d aspect %d ignore %d", c.w, c.h, c.aspect, c.ignore);
    expect_placed(s, r, what);
  }
}

TEST_F(GlOutputGui, PresentHookMovesTheRectangle) {
  open(640, 480);
  gl_set_present_hook([](uint32_t fw, uint32_t fh, uint32_t, uint32_t, OutputRect* r) {
    *r = OutputRect{10, 20, int(fw), int(fh)};  // one to one, 10 from the left, 20 from the bottom
  });
  const std::vector<uint32_t> frame = pixel_frame(256, 224);
  const Shot s = present_with_shot(frame, 256, 224, 640, 480);
  ASSERT_EQ(s.w, 640);
  const int top = 480 - 20 - 224;
  int wrong = 0;
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) wrong += s.at(x + 10, y + top) != frame[size_t(y) * 256 + x];
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(s.at(9, top), 0u);
  EXPECT_EQ(s.at(10, top - 1), 0u);
  EXPECT_EQ(s.at(10, top + 224), 0u);
}

// Counts the texture uploads on their way to the driver.
struct UploadCounts {
  PFNGLTEXIMAGE2DPROC image;
  PFNGLTEXSUBIMAGE2DPROC sub_image;
  int images, sub_images;
};
UploadCounts g_uploads;
void APIENTRY counting_tex_image(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                                 GLenum format, GLenum type, const void* pixels) {
  g_uploads.images++;
  g_uploads.image(target, level, internal, w, h, border, format, type, pixels);
}
void APIENTRY counting_tex_sub_image(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h,
                                     GLenum format, GLenum type, const void* pixels) {
  g_uploads.sub_images++;
  g_uploads.sub_image(target, level, x, y, w, h, format, type, pixels);
}
void* counting_lookup(const char* name) {
  void* real = SDL_GL_GetProcAddress(name);
  if (!std::strcmp(name, "glTexImage2D")) {
    g_uploads.image = reinterpret_cast<PFNGLTEXIMAGE2DPROC>(real);
    return reinterpret_cast<void*>(counting_tex_image);
  }
  if (!std::strcmp(name, "glTexSubImage2D")) {
    g_uploads.sub_image = reinterpret_cast<PFNGLTEXSUBIMAGE2DPROC>(real);
    return reinterpret_cast<void*>(counting_tex_sub_image);
  }
  return real;
}

TEST_F(GlOutputGui, StorageIsSpecifiedOnlyWhenTheFrameSizeChanges) {
  g_uploads = UploadCounts{};
  gl_set_proc_lookup(counting_lookup);
  open(1000, 800);
  const std::vector<uint32_t> small = quadrant_frame(256, 224), wide = quadrant_frame(432, 224);
  const struct {
    const std::vector<uint32_t>* frame;
    int w, images, sub_images;  // totals after this frame
  } steps[] = {
      {&small, 256, 1, 0},  // first frame: storage
      {&small, 256, 1, 1},  // same size: contents only
      {&wide, 432, 2, 1},   // new size: new storage
      {&wide, 432, 2, 2},
      {&small, 256, 3, 2},
  };
  const uint32_t texture = gl_output_state()->frame_texture.texture;
  for (const auto& st : steps) {
    host_present_pixels(st.frame->data(), st.w * 4, st.w, 224);
    EXPECT_EQ(g_uploads.images, st.images) << st.w;
    EXPECT_EQ(g_uploads.sub_images, st.sub_images) << st.w;
    EXPECT_EQ(gl_output_state()->frame_texture.width, st.w);
    EXPECT_EQ(gl_output_state()->frame_texture.height, 224);
    EXPECT_EQ(gl_output_state()->frame_texture.texture, texture);  // one texture throughout
  }
  const Shot s = present_with_shot(wide, 432, 224, 1000, 800);
  OutputRect r;
  gl_viewport_rect(432, 224, 1000, 800, 1, false, &r);
  expect_placed(s, r, "432x224 after 256x224");
}

TEST_F(GlOutputGui, ScreenshotsNeverOverwriteAndNeverShowTheFlash) {
  open(320, 280);
  const std::vector<uint32_t> frame = pixel_frame(256, 224);
  // Files already holding this second's names (and the next two, should the
  // clock tick): the shot must take a free "_N" name and leave them alone.
  host_mkdir("screenshots");
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> taken;
  for (int d = 0; d < 3; d++) {
    const std::time_t t = now + d;
    std::tm tm{};
    localtime_r(&t, &tm);
    char name[128];
    std::strftime(name, sizeof name, "screenshots/screenshot_%Y%m%d_%H%M%S.bmp", &tm);
    taken.push_back(name);
    FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("keep", f);
    std::fclose(f);
  }
  const Shot a = present_with_shot(frame, 256, 224, 320, 280);
  const std::string first = last_shot_;
  EXPECT_TRUE(first.size() > 6 && first.compare(first.size() - 6, 6, "_1.bmp") == 0) << first;
  EXPECT_GE(gl_output_state()->flash_start, 0.0);  // the flash started with the saved shot
  const double shot_time = host_now_seconds();

  // The next end frame draws the flash, after its own shot was read.
  const Shot b = present_with_shot(frame, 256, 224, 320, 280);
  EXPECT_NE(last_shot_, first);
  if (host_now_seconds() - shot_time < 0.1) {
    EXPECT_EQ(a.px, b.px) << "the second file must not show the flash";
  }
  for (const auto& t : taken) EXPECT_EQ(report_check::read_file(t), "keep") << t;

  SDL_Delay(160);  // the flash ends at the first frame 0.15 s after the shot
  host_present_pixels(frame.data(), 256 * 4, 256, 224);
  EXPECT_LT(gl_output_state()->flash_start, 0.0);
}

TEST_F(GlOutputGui, UnwritableFolderIsReportedAndShowsNoFlash) {
  open(320, 240);
  FILE* f = std::fopen("screenshots", "wb");  // a file where the folder should be
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  const std::vector<uint32_t> frame = pixel_frame(256, 224);
  testing::internal::CaptureStderr();
  gl_request_screenshot();
  host_present_pixels(frame.data(), 256 * 4, 256, 224);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Screenshot: couldn't open 'screenshots/screenshot_"), std::string::npos) << said;
  EXPECT_LT(gl_output_state()->flash_start, 0.0);
  EXPECT_FALSE(gl_output_state()->screenshot_requested);
}

TEST_F(GlOutputGui, RefreshKeepsDrawingAndReexaminesTheShader) {
  open(512, 448);
  gl_set_vsync_override(-1);  // adaptive: falls back to 1 where the driver lacks it
  g_config.Shader = "missing.glslp";
  testing::internal::CaptureStderr();
  g_output_ops.set_vsync(0);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(gl_output_state()->shader_name, "missing.glslp");
  EXPECT_EQ(gl_output_state()->preset, nullptr);  // drawn with the plain program
  const std::vector<uint32_t> frame = pixel_frame(256, 224);
  const Shot s = present_with_shot(frame, 256, 224, 512, 448);
  ASSERT_EQ(s.w, 512);
  EXPECT_EQ(s.at(511, 447), frame[size_t(223) * 256 + 255]);
}

// The middle pixel of the drawable after each draw, read back before the
// buffers are swapped: the last one is what the window shows next.
PFNGLDRAWARRAYSPROC g_real_draw_arrays;
uint32_t g_drawn_middle;
int g_drawn_w, g_drawn_h;
void APIENTRY reading_draw_arrays(GLenum mode, GLint first, GLsizei count) {
  g_real_draw_arrays(mode, first, count);
  uint8_t rgba[4] = {};
  glReadPixels(g_drawn_w / 2, g_drawn_h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  g_drawn_middle = uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
}
void* reading_lookup(const char* name) {
  void* real = SDL_GL_GetProcAddress(name);
  if (std::strcmp(name, "glDrawArrays") != 0) return real;
  g_real_draw_arrays = reinterpret_cast<PFNGLDRAWARRAYSPROC>(real);
  return reinterpret_cast<void*>(reading_draw_arrays);
}

// The pause with the picture dimmed (P) on OpenGL: the last frame is drawn
// again under black at alpha 0x9F and presented; the plain pause and
// unpausing draw nothing.
TEST_F(GlOutputGui, DimmedPauseShadesTheLastFrame) {
  g_drawn_w = 256;
  g_drawn_h = 224;
  gl_set_proc_lookup(reading_lookup);
  open(256, 224);
  g_host_flags = HostFlags{};
  host_dispatch_command(kCmdPauseDimmed, true);  // nothing presented yet: nothing to dim
  host_dispatch_command(kCmdPauseDimmed, true);
  ASSERT_FALSE(g_host_flags.paused);

  const std::vector<uint32_t> white(256 * 224, 0xFFFFFF);
  host_present_pixels(white.data(), 256 * 4, 256, 224);
  ASSERT_EQ(g_drawn_middle, 0xFFFFFFu);
  host_dispatch_command(kCmdPauseDimmed, true);
  EXPECT_TRUE(g_host_flags.paused);
  for (int shift : {0, 8, 16})
    EXPECT_NEAR(int(g_drawn_middle >> shift & 0xFF), 255 - 0x9F, 1) << std::hex << g_drawn_middle;

  host_present_pixels(white.data(), 256 * 4, 256, 224);
  g_drawn_middle = 0x123456;
  host_dispatch_command(kCmdPauseDimmed, true);  // unpausing draws nothing
  EXPECT_FALSE(g_host_flags.paused);
  host_dispatch_command(kCmdPause, true);  // the plain pause draws nothing either
  EXPECT_TRUE(g_host_flags.paused);
  EXPECT_EQ(g_drawn_middle, 0x123456u);
  g_host_flags = HostFlags{};
}

// --- Refusing to start in a real context ---------------------------------

const char* g_fail;  // the command the lookup does not find
void* failing_lookup(const char* name) { return std::strcmp(name, g_fail) == 0 ? nullptr : SDL_GL_GetProcAddress(name); }

PFNGLGETSHADERIVPROC g_real_get_shaderiv;
void APIENTRY failing_get_shaderiv(GLuint shader, GLenum pname, GLint* params) {
  g_real_get_shaderiv(shader, pname, params);
  if (pname == GL_COMPILE_STATUS) *params = GL_FALSE;
}
void APIENTRY fake_shader_log(GLuint, GLsizei size, GLsizei* length, GLchar* log) {
  std::snprintf(log, size_t(size), "0:1(1): error: injected");
  if (length) *length = GLsizei(std::strlen(log));
}
void* compile_failing_lookup(const char* name) {
  if (!std::strcmp(name, "glGetShaderiv")) {
    g_real_get_shaderiv = reinterpret_cast<PFNGLGETSHADERIVPROC>(SDL_GL_GetProcAddress(name));
    return reinterpret_cast<void*>(failing_get_shaderiv);
  }
  if (!std::strcmp(name, "glGetShaderInfoLog")) return reinterpret_cast<void*>(fake_shader_log);
  return SDL_GL_GetProcAddress(name);
}

class GlOutputGuiDeathTest : public GlOutputGui {
 protected:
  void SetUp() override {
    GlOutputGui::SetUp();
    // Each death test starts the program afresh: no window or X connection
    // is shared with the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(GlOutputGuiDeathTest, AMissingCommandOfTheBackEndEndsStartUp) {
  g_fail = "glBindVertexArray";
  EXPECT_EXIT(
      {
        gl_set_proc_lookup(failing_lookup);
        open(320, 240);
      },
      testing::ExitedWithCode(1), "OpenGL: missing glBindVertexArray(.|\n)*Error: You need OpenGL 3\\.3");
}

TEST_F(GlOutputGuiDeathTest, ABuiltInShaderThatFailsToCompileEndsStartUp) {
  EXPECT_EXIT(
      {
        gl_set_proc_lookup(compile_failing_lookup);
        open(320, 240);
      },
      testing::ExitedWithCode(1), "the built-in vertex shader failed(.|\n)*Error: You need OpenGL 3\\.3");
}

}  // namespace
