// The launcher in a real window for tests (CI runs them under Xvfb): the
// front end with the GL stack kept loaded for the leak check, a fixture that
// runs run_window driven by ZEP_SCRIPT over a SNES config in a scratch
// folder, and screenshots compared with reference pictures.
//
// The reference pictures are in tests/launcher/views/reference/. After a
// change that alters the launcher's look on purpose, look at the new
// screenshots and write them as the references with FW_UPDATE_REFERENCE=1.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/app/working_folder.h"
#include "launcher/launcher.h"
#include "launcher/launcher_front_end.h"
#include "launcher/model/platform_profile.h"
#include "launcher/window/launcher_window.h"
#include "tests/support/keep_loaded.h"
#include "tests/support/reference_picture.h"
#include "tests/support/scratch_folder.h"

namespace launcher_gui {

inline constexpr const char kRefDir[] = FW_SOURCE_DIR "/tests/launcher/views/reference/";

// The real window, with the GL stack it loads kept loaded for the leak check.
inline bool open_pinned(LauncherWindow* window, const char* title, int width, int height) {
  const auto before = loaded_objects();
  const bool ok = platform_open(window, title, width, height);
  keep_loaded_since(before);
  return ok;
}

inline const LauncherFrontEnd kFrontEnd = {open_pinned, hux_platform_set_icon, hux_platform_close,
                                    hux_platform_set_quit_on_close, backend_run};

// The screenshot `shot` against the reference picture `reference` of the
// launcher's reference folder.
inline void expect_like_reference(const std::string& shot, const char* reference) {
  ::expect_like_reference(shot, std::string(kRefDir) + reference);
}

// run_window over a SNES config for "Fablewick" with a 64 KiB "game.sfc",
// in a scratch folder whose "bin/game" stands in for the executable.
class LauncherGuiTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    ScratchFolderTest::SetUp();
    // Files the launcher writes beside the executable stay in the folder.
    std::filesystem::create_directories(path("bin"));
    exe_set_module_path_override(path("bin/game").c_str());
    hux_set_front_end(&kFrontEnd);
    hux_config_apply_platform("snes", &config_);
    config_.title = "Fablewick";
    config_.console_name = "SUPER NINTENDO";
    write_text(path("game.sfc"), std::string(65536, '\0'));
    // Shown, not hidden: the script's clicks reach a window the pointer can enter.
    setenv("ZEP_FORCE_USABLE_BOUNDS", "1280x1024", 1);
  }
  void TearDown() override {
    exe_set_module_path_override(nullptr);
    hux_set_front_end(nullptr);
    for (const char* name : {"ZEP_SCRIPT", "ZEP_TEST_HIDDEN", "ZEP_FORCE_USABLE_BOUNDS", "ZEP_FORCE_SCALE",
                             "ZEP_SMOKE_FRAMES"})
      unsetenv(name);
    ScratchFolderTest::TearDown();
  }
  int run(const std::string& script, const char* rom = "game.sfc") {
    setenv("ZEP_SCRIPT", script.c_str(), 1);
    out_[0] = '\0';
    ::testing::internal::CaptureStderr();
    const int r = run_window("Fablewick \xE2\x80\x94 Launcher", &settings_, &config_, ".", rom, out_, sizeof out_);
    log_ = ::testing::internal::GetCapturedStderr();
    return r;
  }
  bool has(const std::string& s) const { return log_.find(s) != std::string::npos; }

  LauncherConfig config_{};
  LauncherSettings settings_{};
  char out_[1024];
  std::string log_;
};

}  // namespace launcher_gui
