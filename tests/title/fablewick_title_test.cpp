// The title's configuration hook: a configuration that names no renderer
// starts on OpenGL; a named one is kept.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/app/desktop_main.h"
#include "host/app/launcher_records.h"
#include "host/app/working_folder.h"
#include "host/config/config.h"
#include "host/video/output.h"
#include "runtime/game_side.h"
#include "title/fablewick_title.h"

namespace fablewick_title_test {

namespace {

TEST(FablewickTitle, ConfigWithoutRendererStartsOnOpenGl) {
  struct Case {
    const char* text;
    const char* want_renderer;
    uint8_t want_method;
  } cases[] = {
      {"[Graphics]\nOutputMethod = SDL\n", "opengl", kOutputMethodOpenGl},
      {"[Graphics]\nRenderer = software\nOutputMethod = SDL-Software\n", "software", kOutputMethodSdlSoftware},
      {"[Graphics]\nRenderer = auto\n", "auto", kOutputMethodSdl},
  };
  char tmpl[] = "/tmp/fw_title_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/config.ini";
  FILE* messages = std::tmpfile();
  config_set_message_stream(messages);
  for (const Case& c : cases) {
    std::ofstream(path) << c.text;
    config_reset_state();
    LoadConfigFile(path.c_str(), false);
    title_on_config_loaded();
    EXPECT_STREQ(g_config.Renderer, c.want_renderer) << c.text;
    EXPECT_EQ(g_config.OutputMethod, c.want_method) << c.text;
  }
  config_reset_state();
  config_set_message_stream(nullptr);
  if (messages) std::fclose(messages);
  std::filesystem::remove_all(tmpl);
}

TEST(FablewickTitle, DescriptorPassesTheDesktopChecksWithTheGameSidesRecord) {
  GameInfo info{};
  const DesktopDescriptor* d = fablewick_descriptor(&info);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->game_info, &info);
  EXPECT_STREQ(d->display_name, "Fablewick");
  EXPECT_EQ(d->on_config_loaded, title_on_config_loaded);
  char title[kDesktopWindowTitleSize];
  desktop_window_title(d, title, sizeof title);
  EXPECT_STREQ(title, "Fablewick");
}

// The launcher's Credits page has the title's text: what it is, and the
// libraries it is built with and their licences. "Check for updates on
// start" shows only in a release folder, never in a checkout or a build
// folder, which never check.
TEST(FablewickTitle, LauncherGetsTheCreditsTextAndTheUpdateRowOnlyWhereUpdatesHappen) {
  char tmpl[] = "/tmp/fw_title_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path root = tmpl;
  struct Case {
    const char* what;
    bool release, checkout, want_row;
  } cases[] = {{"build folder", false, false, false},
               {"release", true, false, true},
               {"checkout", true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path dir = root / c.what;
    std::filesystem::create_directories(dir);
    if (c.release) {
      std::ofstream(dir / "rom_identity.txt") << "x\n";
      std::ofstream(dir / "corvelquin") << "x\n";
    }
    if (c.checkout) std::filesystem::create_directories(dir / ".git");
    exe_set_module_path_override((dir / "fablewick").c_str());
    LauncherConfig config{};
    title_extend_launcher_config(&config);
    exe_set_module_path_override(nullptr);
    ASSERT_NE(config.credits_text, nullptr);
    for (const char* library : {"SDL2", "Dear ImGui", "stb", "Mesa", "GoogleTest", "Google Benchmark", "cc65"})
      EXPECT_NE(std::string(config.credits_text).find(library), std::string::npos) << library;
    EXPECT_EQ(config.extra_setting_label != nullptr, c.want_row);
    EXPECT_EQ(config.extra_setting_get_fn != nullptr && config.extra_setting_set_fn != nullptr, c.want_row);
  }
  std::filesystem::remove_all(root);
}

// The Credits page says what this build's game side is: translated code
// only where the generator's code is compiled in, the interpreter on the
// floor, the setup where there is no game code yet.
TEST(FablewickTitle, TheCreditsSayWhatThisBuildsGameSideIs) {
  struct Case {
    const char* side;
    const char* says;
    bool translated;  // claims code translated ahead of time
  } cases[] = {{"generated", "translated ahead of time, is compiled into this program", true},
               {"floor", "every routine of the game runs on the runtime's 65816 interpreter", false},
               {"setup", "This build holds no game code yet", false},
               {"test", "on the runtime of its static recompilation", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    fablewick_set_game_side(c.side);
    LauncherConfig config{};
    title_extend_launcher_config(&config);
    ASSERT_NE(config.credits_text, nullptr);
    const std::string text = config.credits_text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(text.find("translated ahead of time") != std::string::npos, c.translated) << text;
    EXPECT_NE(text.find("Dear ImGui (MIT licence)"), std::string::npos) << text;
  }
  fablewick_set_game_side(nullptr);
}

}  // namespace

}  // namespace fablewick_title_test
