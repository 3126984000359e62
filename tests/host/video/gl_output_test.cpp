// The OpenGL back end's pieces that need no display: the output rectangle,
// the pixel buffer, the shader setting and the refusal to start without a
// usable OpenGL 3.3 (with a fake procedure lookup).
#include "host/video/output_gl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/config/config.h"
#include "host/video/gl_loader.h"

namespace gl_output_test {

namespace {

TEST(GlOutput, ViewportRectTable) {
  const struct {
    int fw, fh, W, H;
    uint32_t aspect;
    bool fill;
    OutputRect want;  // x and y from the bottom-left corner
  } cases[] = {
      {256, 224, 1280, 720, 0, false, {160, 0, 960, 720}},  // 4:3
      {256, 224, 1280, 720, 1, false, {228, 0, 823, 720}},  // square pixels
      {256, 224, 1280, 720, 2, false, {280, 0, 720, 720}},  // square picture
      {256, 224, 1280, 720, 3, false, {160, 0, 960, 720}},  // above 2 counts as 4:3
      {256, 224, 1280, 720, 0, true, {0, 0, 1280, 720}},    // IgnoreAspectRatio
      {256, 224, 770, 672, 1, false, {0, 0, 770, 672}},     // 3x leaves 2 pixels: snapped to the edges
      {256, 224, 768, 672, 1, false, {0, 0, 768, 672}},     // exactly 3x
      {256, 224, 512, 448, 1, false, {0, 0, 512, 448}},     // exactly 2x
      {256, 224, 1024, 672, 1, false, {128, 0, 768, 672}},  // 3x with bars either side
      {256, 224, 1000, 800, 0, false, {0, 25, 1000, 750}},  // bars above and below
      {256, 224, 300, 700, 2, false, {0, 200, 300, 300}},   // tall window
      {256, 224, 255, 223, 0, false, {0, 16, 255, 191}},    // smaller than the frame: no snapping
      {432, 224, 1280, 720, 1, false, {0, 28, 1280, 664}},  // widescreen frame: a 56-pixel margin is kept
      {256, 239, 1280, 720, 1, false, {254, 0, 771, 720}},  // odd height: 720 / 239 = 3.013
      {0, 224, 640, 480, 0, false, {0, 0, 640, 480}},       // no frame: the whole drawable
      {256, 224, 0, 0, 0, false, {0, 0, 1, 1}},             // no drawable: at least 1 x 1
  };
  for (const auto& c : cases) {
    OutputRect r{-1, -1, -1, -1};
    gl_viewport_rect(c.fw, c.fh, c.W, c.H, c.aspect, c.fill, &r);
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{c.want.x, c.want.y, c.want.w, c.want.h}))
        << c.fw << "x" << c.fh << " in " << c.W << "x" << c.H << " aspect " << c.aspect << " fill " << c.fill;
  }
}

class GlOutputState : public ::testing::Test {
 protected:
  void SetUp() override {
    config_reset_state();
    gl_output_reset();
  }
  void TearDown() override {
    gl_output_reset();
    config_reset_state();
  }
};

TEST_F(GlOutputState, PixelBufferGrowsForLargerFramesOnly) {
  uint32_t* px = nullptr;
  int pitch = 0;
  gl_output_begin_frame(256, 224, &px, &pitch);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(pitch, 1024);
  EXPECT_EQ(gl_output_state()->capacity, 256u * 224u);
  px[256 * 224 - 1] = 0x123456;  // the whole frame is writable (ASan checks)

  uint32_t* smaller = nullptr;
  gl_output_begin_frame(200, 100, &smaller, &pitch);
  EXPECT_EQ(smaller, px);  // never shrinks
  EXPECT_EQ(pitch, 800);
  EXPECT_EQ(gl_output_state()->frame_width, 200);
  EXPECT_EQ(gl_output_state()->capacity, 256u * 224u);

  gl_output_begin_frame(432, 240, &px, &pitch);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(pitch, 432 * 4);
  EXPECT_EQ(gl_output_state()->capacity, 432u * 240u);
  px[432 * 240 - 1] = 0;

  gl_output_begin_frame(0, 224, &px, &pitch);  // nothing to draw: no pixels
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(pitch, 0);
}

TEST_F(GlOutputState, ShaderSettingIsExaminedOnlyWhenItChanges) {
  g_config.Shader = "shaders/crt.glslp";
  testing::internal::CaptureStderr();
  gl_reload_shader();
  gl_reload_shader();  // the same name: not tried again
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(gl_output_state()->shader_checked);
  EXPECT_STREQ(gl_output_state()->shader_name, "shaders/crt.glslp");
  EXPECT_EQ(gl_output_state()->preset, nullptr);
  const size_t first = said.find("shaders/crt.glslp");
  ASSERT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find("shaders/crt.glslp", first + 1), std::string::npos) << said;

  g_config.Shader = nullptr;
  gl_reload_shader();
  EXPECT_STREQ(gl_output_state()->shader_name, "");

  const std::string long_name(2000, 'a');
  g_config.Shader = long_name.c_str();
  testing::internal::CaptureStderr();
  gl_reload_shader();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::strlen(gl_output_state()->shader_name), 1023u);
}

// --- Refusing to start -----------------------------------------------------

const char* g_version;
const char* g_missing;

const GLubyte* APIENTRY fake_get_string(GLenum name) {
  return reinterpret_cast<const GLubyte*>(name == GL_VERSION ? g_version : nullptr);
}
void APIENTRY fake_get_integerv(GLenum, GLint* data) { *data = 0; }
void APIENTRY fake_other() {}

void* fake_lookup(const char* name) {
  if (g_missing && !std::strcmp(name, g_missing)) return nullptr;
  if (!std::strcmp(name, "glGetString")) return reinterpret_cast<void*>(fake_get_string);
  if (!std::strcmp(name, "glGetIntegerv")) return reinterpret_cast<void*>(fake_get_integerv);
  return reinterpret_cast<void*>(fake_other);
}

class GlOutputRequire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("CORVELQUIN_NO_MESSAGEBOX", "1", 1); }
  void SetUp() override {
    gl_loader_reset();
    gl_set_proc_lookup(fake_lookup);
  }
  void TearDown() override { gl_loader_reset(); }
};

TEST_F(GlOutputRequire, NoUsableOpenGl33EndsTheProgram) {
  const struct {
    const char* version;
    const char* missing;
    const char* log;  // what the host log names before the fatal message
  } cases[] = {
      {"3.2 Mesa", nullptr, "the context is version 3\\.2"},
      {"2.1", nullptr, "the context is version 2\\.1"},
      {"4.6", "glGetString", "the context is version 0\\.0"},
      {"3.3", "glGetStringi", "glGetIntegerv or glGetStringi is missing"},
      {"4.5", "glGenVertexArrays", "missing glGenVertexArrays"},
      {"4.5", "glUniform4f", "missing glUniform4f"},
      {"4.5", "glReadPixels", "missing glReadPixels"},
  };
  for (const auto& c : cases) {
    gl_loader_reset();
    gl_set_proc_lookup(fake_lookup);
    g_version = c.version;
    g_missing = c.missing;
    const int loaded = gl_load_all();
    EXPECT_EXIT(gl_output_require_opengl(loaded), testing::ExitedWithCode(1),
                std::string(c.log) + "(.|\n)*Error: You need OpenGL 3\\.3")
        << c.version << " without " << (c.missing ? c.missing : "nothing");
  }
}

TEST_F(GlOutputRequire, ACompleteLoadGoesOn) {
  g_version = "3.3 (Core Profile)";
  g_missing = "glAccum";  // compatibility commands are not needed
  const int loaded = gl_load_all();
  EXPECT_EQ(loaded, 2);
  gl_output_require_opengl(loaded);  // returns
}

}  // namespace

}  // namespace gl_output_test
