// The settings page in a real window (CI runs these under Xvfb), driven by
// ZEP_SCRIPT: its look in one column and in two, each option row changing
// its setting with the change in config.ini once the launcher has closed,
// and a config.ini that cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "launcher/launcher.h"
#include "launcher/model/launcher_model.h"
#include "launcher/views/settings/settings_sections.h"
#include "tests/launcher/views/launcher_gui.h"

namespace settings_gui_test {

namespace {

using namespace launcher_gui;

const char* const kRendererLabels[] = {"Auto", "OpenGL", "Software", nullptr};
const char* const kRendererIds[] = {"auto", "opengl", "software", nullptr};

// The launcher as this game's desktop host configures it: renderer, VSync,
// frame blending, run-ahead and shaders offered, config.ini in the folder.
class SettingsGui : public LauncherGuiTest {
 protected:
  void SetUp() override {
    LauncherGuiTest::SetUp();
    if (IsSkipped()) return;
    config_.config_ini_path = "config.ini";
    config_.renderer_offered = 1;
    config_.renderer_labels = kRendererLabels;
    config_.renderer_ids = kRendererIds;
    config_.renderer_count = 3;
    config_.renderer_hint = "Shaders need OpenGL: choosing one switches the renderer to OpenGL.";
    config_.vsync_offered = 1;
    config_.frame_blend_offered = 1;
    config_.run_ahead_offered = 1;
    config_.shader_offered = 1;
    settings_.window_scale = 2;
    settings_.volume = 80;
    settings_.audio_freq = 32040;
    settings_.vsync_mode = 1;
    hux_view_shader_set_folder(path("bin/assets/shaders").c_str());
  }
  void add_presets() {
    std::filesystem::create_directories(path("bin/assets/shaders/crt"));
    write_text(path("bin/assets/shaders/crt/crt-royale.glslp"), "shaders = 0\n");
    write_text(path("bin/assets/shaders/retro-scan_lines.glsl"), "void main() {}\n");
  }
  void TearDown() override {
    hux_view_shader_set_folder(nullptr);
    LauncherGuiTest::TearDown();
  }
};

TEST_F(SettingsGui, Explore) {
  const char* dir = std::getenv("SETTINGS_SHOTS");
  if (!dir) GTEST_SKIP();
  add_presets();
  const std::string d = dir;
  const char* extra = std::getenv("SETTINGS_SCRIPT");
  ASSERT_EQ(run("size:800x600;view:settings;wait:4;shot:" + d + "/one.png;size:1100x880;wait:4;shot:" + d +
                "/two.png;" + (extra ? extra : "") + "quit"),
            kRunWindowQuit)
      << log_;
}

// Click positions in the 1100 x 880 window (two columns): a combo's rows
// open 50 units below its centre, 26 apart.
std::string pick(int x, int combo_y, int row) {
  return "click:" + std::to_string(x) + "," + std::to_string(combo_y) + ";wait:2;click:" + std::to_string(x) + "," +
         std::to_string(combo_y + 50 + 26 * row) + ";wait:2;";
}
std::string click(int x, int y) { return "click:" + std::to_string(x) + "," + std::to_string(y) + ";wait:2;"; }

TEST_F(SettingsGui, EveryRowChangesItsSettingAndConfigIniHasItAfterTheLauncherCloses) {
  add_presets();
  const std::string before = "# the player's own note\n[Graphics]\nWindowScale = 2\nCustomKey = keep\n\n[Other]\n"
                             "Foo = bar\n";
  write_text("config.ini", before);
  const std::string script = "size:1100x880;view:settings;wait:4;" + pick(190, 468, 1) +  // Shader: Crt Crt Royale
                             pick(435, 206, 2) +                                          // Window scale: 3x
                             pick(435, 248, 2) +                                          // Renderer: Software
                             pick(435, 342, 1) +                                          // Fullscreen: Borderless
                             click(493, 384) +                                            // Linear filtering
                             click(493, 426) +                                            // Frame blending
                             pick(435, 510, 2) +                                          // VSync: Adaptive
                             pick(435, 552, 2) +                                          // Run-ahead: 2 frames
                             click(962, 206) +                                            // Sample rate
                             click(1022, 248) + click(1022, 248) +                        // Volume + twice
                             "shot:changed.png;quit";
  ASSERT_EQ(run(script), kRunWindowQuit) << log_;
  const std::string ini = read_text("config.ini");
  for (const char* line : {"WindowScale = 3\n", "Fullscreen = 1\n", "LinearFiltering = 1\n", "FrameBlend = 1\n",
                           "VSync = adaptive\n", "Shader = assets/shaders/crt/crt-royale.glslp\n",
                           "Renderer = software\n", "RunAhead = 2\n", "AudioFreq = 32000\n", "Volume = 90\n"})
    EXPECT_NE(ini.find(line), std::string::npos) << line << "in\n" << ini;
  // Every line of the player's stays.
  for (const char* line : {"# the player's own note\n", "CustomKey = keep\n", "[Other]\nFoo = bar\n"})
    EXPECT_NE(ini.find(line), std::string::npos) << line << "in\n" << ini;
  EXPECT_EQ(ini.find("WindowScale = 2"), std::string::npos) << ini;
  // The caller's settings (what the host hands the game) say the same.
  EXPECT_EQ(settings_.window_scale, 3);
  EXPECT_EQ(settings_.run_ahead, 2);
  EXPECT_EQ(settings_.renderer_index, 2);
  EXPECT_STREQ(settings_.shader_path, "assets/shaders/crt/crt-royale.glslp");
}

// A host that offers the rewind rows, the display aspect and MSU-1 music too.
class SettingsGuiMore : public SettingsGui {
 protected:
  void SetUp() override {
    SettingsGui::SetUp();
    if (IsSkipped()) return;
    config_.rewind_offered = 1;
    config_.aspect_offered = 1;
    config_.aspect_choices = kAspects;
    config_.aspect_choice_count = 3;
    config_.aspect_label = "Display aspect";
    config_.msu1_offered = 1;
    settings_.rewind_enabled = 0;
    settings_.rewind_depth = 100;
    settings_.rewind_interval = 15;
  }
  static constexpr const char* kAspects[3] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};
};

TEST_F(SettingsGuiMore, Explore) {
  const char* dir = std::getenv("SETTINGS_SHOTS");
  if (!dir) GTEST_SKIP();
  const std::string d = dir;
  const char* extra = std::getenv("SETTINGS_SCRIPT");
  ASSERT_EQ(run("size:1100x880;view:settings;wait:4;shot:" + d + "/more.png;" + (extra ? extra : "") + "quit"),
            kRunWindowQuit)
      << log_;
}

TEST_F(SettingsGuiMore, AspectRewindAndMsu1RowsReachConfigIni) {
  const std::string script = "size:1100x880;view:settings;wait:4;" + click(435, 384) +  // Display aspect: 8:7
                             click(493, 594) +                                          // Rewind on
                             click(435, 636) +                                          // Rewind buffer: 150
                             click(435, 678) +                                          // Rewind interval: 1
                             click(591, 290) +                                          // MSU-1 music on
                             "quit";
  ASSERT_EQ(run(script), kRunWindowQuit) << log_;
  const std::string ini = read_text("config.ini");
  for (const char* line : {"[Graphics]\nDisplayAspect = 8:7\n", "[Rewind]\nEnabled = 1\nDepth = 150\nInterval = 1\n",
                           "[Sound]\nMsu1Enabled = 1\n"})
    EXPECT_NE(ini.find(line), std::string::npos) << line << "in\n" << ini;
}

// While config.ini cannot be replaced the page says why; the file keeps
// every byte, and the settings handed back still carry the change.
TEST_F(SettingsGui, AConfigIniThatCannotBeWrittenSaysWhyAndLosesNothing) {
  const std::string before = "[Graphics]\nWindowScale = 2\n# keep me\n";
  write_text("config.ini", before);
  ASSERT_EQ(chmod("config.ini", 0444), 0);
  ASSERT_EQ(run("size:1100x880;view:settings;wait:4;" + pick(435, 244, 2) + "shot:readonly.png;quit"), kRunWindowQuit)
      << log_;
  EXPECT_EQ(read_text("config.ini"), before);
  EXPECT_EQ(settings_.window_scale, 3);
  EXPECT_TRUE(has("[launcher] config.ini: [Graphics] WindowScale not written: the file is read-only\n")) << log_;
  expect_like_reference("readonly.png", "settings_readonly.png");
}

}  // namespace

}  // namespace settings_gui_test
