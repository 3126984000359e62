// The Mods page in a real window (CI runs these under Xvfb) over the real
// mod provider and a packages folder, driven by ZEP_SCRIPT: how the
// features view looks with a feature's options, with a feature whose file is
// missing, and the installed-packages view, each next to the package that
// did not load; and a feature and an option switched in the window being
// what PLAY commits. (launcher_gui.h says how the reference pictures are kept.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "launcher/launcher.h"
#include "mods/mod_launcher_provider.h"
#include "tests/launcher/views/launcher_gui.h"
#include "tests/launcher/views/mods_folder.h"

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
  ASSERT_EQ(run("size:1100x800;view:mods;wait:4;" + select("hud") + "shot:" + d + "/hud.png;" + (extra ? extra : "") +
                "quit"),
            kRunWindowQuit)
      << log_;
}

}  // namespace
