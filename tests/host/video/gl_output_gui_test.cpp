// The OpenGL back end in a real window and context (CI runs these under Xvfb
// with Mesa's llvmpipe): known frames go through the present path and the
// back end's own screenshots show them in the letterbox rectangle.
#include <ctime>

#include "host/app/main_loop.h"
#include "host/config/keymap.h"
#include "host/input/input.h"
#include "tests/host/video/gl_rig.h"

namespace gl_output_gui_test {

namespace {

using gl_rig::pixel_frame;
using gl_rig::read_shot;
using gl_rig::Shot;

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

class GlOutputGui : public gl_rig::GlWindowTest {};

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

}  // namespace gl_output_gui_test
