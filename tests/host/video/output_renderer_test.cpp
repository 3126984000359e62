// Renderer choices and requests. SDL lists its render drivers without a
// display, so these need no window.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/video/output.h"

namespace output_renderer_test {

namespace {

// Settings and output state are reset both before and after each test, so a Renderer, OutputMethod
// or Shader set by one test never reaches the next.
class OutputRenderer : public ::testing::Test {
 protected:
  void SetUp() override {
    config_reset_state();
    host_output_reset();
  }
  void TearDown() override {
    config_reset_state();
    host_output_reset();
  }
  // Linear search over the choice ids; -1 when no choice has that id.
  static int index_of(const char* id) {
    for (int i = 0; i < host_renderer_choice_count(); i++)
      if (std::strcmp(host_renderer_choice_id(i), id) == 0) return i;
    return -1;
  }
  // Resolves with standard error captured.
  static int resolve(std::string* err) {
    testing::internal::CaptureStderr();
    const int index = host_resolve_renderer_request();
    *err = testing::internal::GetCapturedStderr();
    return index;
  }
};

TEST_F(OutputRenderer, ChoicesStartWithAutoAndOpenGlAndListOtherDriversOnce) {
  const int n = host_renderer_choice_count();
  ASSERT_GE(n, 2);
  ASSERT_LE(n, 12);
  EXPECT_STREQ(host_renderer_choice_id(0), "auto");
  EXPECT_STREQ(host_renderer_choice_labels()[0], "Auto");
  EXPECT_STREQ(host_renderer_choice_id(1), "opengl");
  EXPECT_STREQ(host_renderer_choice_labels()[1], "OpenGL");
  // Indexes outside 0..n-1 give nullptr rather than reading past the list.
  EXPECT_EQ(host_renderer_choice_id(n), nullptr);
  EXPECT_EQ(host_renderer_choice_id(-1), nullptr);
  // The OpenGL-family SDL drivers never appear after index 1; all of them are covered by the
  // single OpenGL choice.
  for (int i = 2; i < n; i++) {
    const char* id = host_renderer_choice_id(i);
    EXPECT_STRNE(id, "opengl");
    EXPECT_STRNE(id, "opengles2");
    EXPECT_STRNE(id, "opengles");
    if (std::strcmp(id, "software") == 0) {
      EXPECT_STREQ(host_renderer_choice_labels()[i], "Software");
    }
  }
  // Every SDL driver other than the OpenGL ones is offered.
  for (int d = 0; d < SDL_GetNumRenderDrivers(); d++) {
    SDL_RendererInfo info;
    ASSERT_EQ(SDL_GetRenderDriverInfo(d, &info), 0);
    const std::string name = info.name;
    if (name == "opengl" || name == "opengles2" || name == "opengles") continue;
    EXPECT_GE(index_of(name.c_str()), 2) << name;
  }
}

TEST_F(OutputRenderer, RequestFollowsTheSettings) {
  const int software = index_of("software");
  ASSERT_GE(software, 0) << "SDL's software renderer is always built in";
  const struct {
    const char* renderer;
    uint8_t method;
    int expect;
  } cases[] = {
      {"", kOutputMethodSdl, 0},
      {"", kOutputMethodOpenGl, 1},
      {"", kOutputMethodSdlSoftware, software},
      {"software", kOutputMethodOpenGl, software},  // the Renderer key wins
      {"opengl", kOutputMethodSdl, 1},
      {"auto", kOutputMethodOpenGl, 0},
  };
  for (const auto& t : cases) {
    std::snprintf(g_config.Renderer, sizeof g_config.Renderer, "%s", t.renderer);
    g_config.OutputMethod = t.method;
    std::string err;
    EXPECT_EQ(resolve(&err), t.expect) << "'" << t.renderer << "' method " << int(t.method);
    EXPECT_EQ(err, "");
  }
}

TEST_F(OutputRenderer, UnknownRendererFallsBackToAutoWithANote) {
  // No render driver of SDL 2 on Linux goes by this name.
  std::snprintf(g_config.Renderer, sizeof g_config.Renderer, "vulkan");
  ASSERT_LT(index_of("vulkan"), 0);
  std::string err;
  // An unknown name resolves to 0, Auto, with one line on standard error.
  EXPECT_EQ(resolve(&err), 0);
  EXPECT_EQ(err, "[video] Renderer 'vulkan' is not available in this build; using Auto\n");
}

TEST_F(OutputRenderer, AConfiguredShaderForcesOpenGlWhenTheTitleOffersShaders) {
  std::snprintf(g_config.Renderer, sizeof g_config.Renderer, "software");
  g_config.Shader = "shaders/crt.glslp";
  std::string err;
  // Without a title offering shaders, the Renderer setting wins. Once the title offers them, a
  // configured shader forces choice 1, and clearing the shader restores the software choice.
  EXPECT_EQ(resolve(&err), index_of("software"));  // the title does not offer shaders
  OutputTitle title{};
  title.offer_shaders = true;
  host_output_set_title(&title);
  EXPECT_EQ(resolve(&err), 1);
  g_config.Shader = nullptr;
  EXPECT_EQ(resolve(&err), index_of("software"));
}

TEST_F(OutputRenderer, ApplyingAChoiceStoresItInTheSettings) {
  const struct {
    int index;
    const char* renderer;
    uint8_t method;
  } cases[] = {
      {1, "opengl", kOutputMethodOpenGl},
      {0, "auto", kOutputMethodSdl},
      {-1, "auto", kOutputMethodSdl},  // out of range counts as 0
      {99, "auto", kOutputMethodSdl},
  };
  for (const auto& t : cases) {
    // 7 matches no method, so each case shows that applying a choice overwrites OutputMethod.
    g_config.OutputMethod = 7;
    host_apply_renderer_request(t.index);
    EXPECT_STREQ(g_config.Renderer, t.renderer) << t.index;
    EXPECT_EQ(g_config.OutputMethod, t.method) << t.index;
  }
  // The software choice stores its own id and the SDL software method.
  host_apply_renderer_request(index_of("software"));
  EXPECT_STREQ(g_config.Renderer, "software");
  EXPECT_EQ(g_config.OutputMethod, kOutputMethodSdlSoftware);
}

}  // namespace

}  // namespace output_renderer_test
