// The Mods page in a real window (CI runs these under Xvfb) over the real
// mod provider and a packages folder, driven by ZEP_SCRIPT: how the
// features view looks with a feature's options, with a feature whose file is
// missing, and the installed-packages view, each next to the package that
// did not load; and a feature and an option switched in the window being
// what PLAY commits. (launcher_gui.h says how the reference pictures are kept.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "mods/mod_launcher_provider.h"
#include "tests/launcher/dialog_double.h"
#include "tests/launcher/views/launcher_gui.h"
#include "tests/launcher/views/mods_folder.h"

namespace mods_gui_test {

namespace {

using namespace launcher_gui;

class ModsGui : public LauncherGuiTest {
 protected:
  void SetUp() override {
    LauncherGuiTest::SetUp();
    if (IsSkipped()) return;
    write_text(path("game.sfc"), mod_fixtures::target_rom());
    mods_folder::install_all(path("mods"));
    ASSERT_NO_FATAL_FAILURE(mods_folder::start(path("mods"), &config_));
    dialog_double::install();  // the file dialog answers what a test chose (nothing: cancelled)
  }
  void TearDown() override {
    dialog_double::remove();
    LauncherGuiTest::TearDown();
  }
  // The provider index of a feature (the script's "mod-select:").
  int feature_index(const char* id) {
    const ModLauncherProvider* p = config_.mods;
    for (int i = 0; i < p->provider_feature_count(p->context); ++i) {
      ModFeatureInfo f{};
      if (p->provider_feature_get(p->context, i, &f) && std::string(f.feature_id) == id) return i;
    }
    ADD_FAILURE() << id;
    return 0;
  }
  std::string select(const char* id) { return "mod-select:" + std::to_string(feature_index(id)) + ";wait:3;"; }
};

TEST_F(ModsGui, Explore) {
  const char* dir = std::getenv("MODS_SHOTS");
  if (!dir) GTEST_SKIP();
  const std::string d = dir;
  const char* extra = std::getenv("MODS_SCRIPT");
  ASSERT_EQ(run("size:1100x960;view:mods;wait:4;" + select("hud") + "shot:" + d + "/hud.png;" + (extra ? extra : "") +
                "quit"),
            kRunWindowQuit)
      << log_;
}

// Click positions in the 1100 x 960 window with the one load error above
// the lists: the features' switches, and the HUD's first option.
constexpr const char kClickMusicSwitch[] = "click:65,458;wait:3;";
constexpr const char kClickHudSwitch[] = "click:65,560;wait:3;";
constexpr const char kClickDropShadow[] = "click:410,620;wait:3;";
constexpr const char kClickPackagesView[] = "click:152,292;wait:4;";
// Start moves the focus to PLAY, Space presses it.
constexpr const char kPressPlay[] = "padbutton:6;wait:2;key:space;wait:5;";

// The music switched on asks for its folder; cancelled, the feature shows
// what is missing, and PLAY is refused with the mod system's sentence while
// the launcher stays on the page. The packages view shows which needs
// attention.
TEST_F(ModsGui, AMissingFileIsShownAndPlayIsRefusedUntilItIsChosen) {
  const std::string script = "size:1100x960;view:mods;wait:4;" + std::string(kClickMusicSwitch) + select("msu") +
                             kPressPlay + "shot:music.png;" + kClickPackagesView + "shot:packages.png;quit";
  ASSERT_EQ(run(script), kRunWindowQuit) << log_;
  EXPECT_EQ(dialog_double::titles, std::vector<std::string>{"Music tracks"});
  EXPECT_TRUE(has("launcher: Resolve the highlighted mod conflicts before Play.\n")) << log_;
  EXPECT_TRUE(has("[dbg] shot -> packages.png")) << log_;
  expect_like_reference("music.png", "mods_error.png");
}

// The HUD and its drop shadow switched on in the window are what PLAY
// writes into the mod state the game starts with.
TEST_F(ModsGui, WhatTheWindowSwitchedIsWhatPlayCommits) {
  const std::string script = "size:1100x960;view:mods;wait:4;" + std::string(kClickHudSwitch) + select("hud") +
                             kClickDropShadow + "shot:chosen.png;" + kPressPlay + "quit";
  ASSERT_EQ(run(script), kRunWindowPlay) << log_;
  const std::string state = read_text(path("mods/state.toml"));
  for (const char* part : {"package_id = \"hud.pack\"\nid = \"hud\"\nenabled = true\n", "shadow = \"true\""})
    EXPECT_NE(state.find(part), std::string::npos) << part << " in\n" << state;
  EXPECT_EQ(state.find("id = \"msu\"\nenabled = true"), std::string::npos) << state;
  expect_like_reference("chosen.png", "mods_options.png");
}

}  // namespace

}  // namespace mods_gui_test
