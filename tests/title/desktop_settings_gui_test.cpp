// Settings chosen on the launcher's settings page are what the game started
// by PLAY runs with: the whole executable in a real window (CI runs these
// under Xvfb), the launcher driven by ZEP_SCRIPT in its 1100 x 880 window
// (two columns), the game stopped after a few frames, its log and
// config.ini read afterwards.
#include <gtest/gtest.h>

#include <string>

#include "tests/title/desktop_run.h"

namespace desktop_settings_gui_test {

namespace {

using namespace desktop_run;

constexpr const char kRewindDriver[] = FW_BINARY_DIR "/fablewick_rewind_driver";

// Clicks in the launcher's window: a combo's rows open 50 units below its
// centre, 26 apart; PLAY sits at the footer's right end.
std::string click(int x, int y) { return "click:" + std::to_string(x) + "," + std::to_string(y) + ";wait:2;"; }
std::string pick(int x, int combo_y, int row) { return click(x, combo_y) + click(x, combo_y + 50 + 26 * row); }
// The page as it stood is kept as settings.png (the folder stays when a test fails).
constexpr const char kPlay[] = "shot:settings.png;click:971,810;wait:30;quit";

class DesktopSettingsGui : public WindowRun {
 protected:
  RunResult play(Player& player, const std::string& choices) {
    write_rom(player.path("rom.sfc"));
    RunOptions o;
    o.args = {"--launcher", "rom.sfc"};
    o.env = {{"CORVELQUIN_RUN_FRAMES", "10"},
             {"ZEP_SCRIPT", "size:1100x880;view:settings;wait:4;" + choices + kPlay},
             {"ZEP_FORCE_USABLE_BOUNDS", "1280x1024"},
             no_leak_check()};
    return player.run(o);
  }
};

TEST_F(DesktopSettingsGui, WindowScaleRendererAndRunAheadChosenInTheLauncherAreWhatTheGameUses) {
  Player player(kTestSide);
  const RunResult r = play(player, pick(435, 206, 1) +   // Window scale: 2x (3x by default)
                                       pick(435, 248, 2) +  // Renderer: Software
                                       pick(435, 552, 2));  // Run-ahead: 2 frames
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "launcher: action=0 rom=")) << r.err;
  EXPECT_TRUE(contains(r.err, "window created: 640x480")) << r.err;  // 320 x 240 at 2x
  EXPECT_TRUE(contains(r.err, "renderer initialized: sdl-software")) << r.err;
  EXPECT_TRUE(contains(r.err, "[runahead] 2 frame(s)\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 10 frames")) << r.err;
  const std::string ini = read_file(player.path("config.ini"));
  for (const char* line : {"WindowScale = 2\n", "Renderer = software\n", "RunAhead = 2\n"})
    EXPECT_TRUE(contains(ini, line)) << line << "in\n" << ini;
}

// A shader preset from the shader folder beside the executable: stored as
// "assets/shaders/..." and drawn by the game's OpenGL output, even with the
// software renderer chosen afterwards. The rewind rows of a title that keeps
// rewind settings set up the game's rewind ring.
TEST_F(DesktopSettingsGui, AShaderPresetAndTheRewindRowsChosenInTheLauncherAreWhatTheGameUses) {
  Player player(kRewindDriver);
  fs::create_directories(player.path("assets/shaders/crt"));
  write_file(player.path("assets/shaders/crt/warm-tint.glsl"),
             "#version 330\n"
             "#if defined(VERTEX)\n"
             "in vec2 VertexCoord;\nin vec2 TexCoord;\nout vec2 uv;\nuniform mat4 MVPMatrix;\n"
             "void main() { gl_Position = MVPMatrix * vec4(VertexCoord, 0.0, 1.0); uv = TexCoord; }\n"
             "#elif defined(FRAGMENT)\n"
             "in vec2 uv;\nout vec4 FragColor;\nuniform sampler2D Texture;\n"
             "void main() { FragColor = texture(Texture, uv) * vec4(1.0, 0.9, 0.8, 1.0); }\n"
             "#endif\n");
  // Rewind is on by default here, keeping 50 snapshots 15 frames apart. The
  // renderer starts on OpenGL, so the note that shaders need it is not shown
  // until Software is chosen (it then moves the rows below 52 units down).
  const RunResult r = play(player, pick(190, 416, 1) +      // Shader: Crt Warm Tint
                                       pick(435, 248, 2) +  // Renderer: Software
                                       click(435, 594) +    // Rewind buffer: 50 -> 100
                                       click(435, 636));    // Rewind interval: 15 -> 1
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "renderer 'software' -> opengl: shader 'assets/shaders/crt/warm-tint.glsl' needs "
                              "OpenGL"))
      << r.err;
  EXPECT_TRUE(contains(r.err, "renderer initialized: opengl")) << r.err;
  for (const char* fault : {"Unable to read file", "Error compiling", "dropped; drawing without it"})
    EXPECT_FALSE(contains(r.err, fault)) << r.err;
  EXPECT_TRUE(contains(r.err, "[snes_rewind] 100 snapshots every 1 frames")) << r.err;
  EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 10 frames")) << r.err;
  const std::string ini = read_file(player.path("config.ini"));
  EXPECT_TRUE(contains(ini, "Shader = assets/shaders/crt/warm-tint.glsl\n")) << ini;
  const size_t rewind = ini.find("[Rewind]\n");
  ASSERT_NE(rewind, std::string::npos) << ini;
  const std::string section = ini.substr(rewind, ini.find("\n[", rewind) - rewind);
  for (const char* line : {"Enabled = 1\n", "Depth = 100\n", "Interval = 1\n"})
    EXPECT_TRUE(contains(section, line)) << line << "in\n" << section;
}

// A config.ini the player made read-only: the page says so, the file keeps
// every byte, and the game still runs with the choice.
TEST_F(DesktopSettingsGui, AReadOnlyConfigIniLosesNothingAndTheGameStillGetsTheChoice) {
  Player player(kTestSide);
  const std::string before = "# mine, read-only on purpose\n[General]\nRunAhead = 0\n";
  write_file(player.path("config.ini"), before);
  fs::permissions(player.path("config.ini"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The sentence above the cards moves the rows 38 units down; on OpenGL the
  // renderer's note is not shown (52 units up).
  const RunResult r = play(player, pick(435, 538, 2));  // Run-ahead: 2 frames
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "[launcher] config.ini: [General] RunAhead not written: the file is read-only\n"))
      << r.err;
  EXPECT_TRUE(contains(r.err, "[runahead] 2 frame(s)\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 10 frames")) << r.err;
  EXPECT_EQ(read_file(player.path("config.ini")), before);
}

}  // namespace

}  // namespace desktop_settings_gui_test
