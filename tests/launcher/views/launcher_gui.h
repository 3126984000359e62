// What the launcher's window tests share: the real window through the
// launcher's own front end (with the GL stack kept loaded for the leak
// check), reference pictures compared with a tolerance, and a fixture that
// runs run_window in a scratch folder with a SUPER NINTENDO config, driven
// by ZEP_SCRIPT. CI runs these under Xvfb; without a display they skip.
//
// The reference pictures are in tests/launcher/views/reference/. After a
// change that alters the launcher's look on purpose, look at the new
// screenshots and write them as the references with FW_UPDATE_REFERENCE=1.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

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
#include "tests/support/scratch_folder.h"

namespace launcher_gui {

inline constexpr char kRefDir[] = FW_SOURCE_DIR "/tests/launcher/views/reference/";

// The real window, with the GL stack it loads kept loaded for the leak check.
inline bool open_pinned(LauncherWindow* window, const char* title, int width, int height) {
  const auto before = loaded_objects();
  const bool ok = platform_open(window, title, width, height);
  keep_loaded_since(before);
  return ok;
}

inline const LauncherFrontEnd kFrontEnd = {open_pinned, hux_platform_set_icon, hux_platform_close,
                                           hux_platform_set_quit_on_close, backend_run};

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

inline Image load(const std::string& path) {
  Image im;
  int n = 0;
  if (stbi_uc* px = stbi_load(path.c_str(), &im.w, &im.h, &n, 3)) {
    im.rgb.assign(px, px + size_t(im.w) * size_t(im.h) * 3);
    stbi_image_free(px);
  }
  return im;
}

// The picture at half size (each pixel the mean of a 2 x 2 block).
inline Image halve(const Image& in) {
  Image out;
  out.w = in.w / 2;
  out.h = in.h / 2;
  out.rgb.resize(size_t(out.w) * size_t(out.h) * 3);
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            sum += in.rgb[(size_t(2 * y + dy) * size_t(in.w) + size_t(2 * x + dx)) * 3 + size_t(c)];
        out.rgb[(size_t(y) * size_t(out.w) + size_t(x)) * 3 + c] = uint8_t(sum / 4);
      }
  return out;
}

// How far two pictures of one size are apart: the mean absolute difference
// per channel, and the share of pixels that differ by more than 64 in some
// channel.
struct Difference {
  double mean = 1e9;
  double far_share = 1;
};
inline Difference compare(const Image& a, const Image& b) {
  Difference d;
  if (a.w != b.w || a.h != b.h || a.rgb.empty()) return d;
  double sum = 0;
  size_t far = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      const int diff = std::abs(int(a.rgb[i + size_t(c)]) - int(b.rgb[i + size_t(c)]));
      sum += diff;
      worst = std::max(worst, diff);
    }
    far += worst > 64;
  }
  d.mean = sum / double(a.rgb.size());
  d.far_share = double(far) / double(a.rgb.size() / 3);
  return d;
}

inline void expect_like_reference(const std::string& shot, const char* reference) {
  const Image got = load(shot);
  ASSERT_FALSE(got.rgb.empty()) << shot;
  const std::string ref_path = std::string(kRefDir) + reference;
  const char* update = std::getenv("FW_UPDATE_REFERENCE");
  if (update && *update == '1') {
    stbi_write_png(ref_path.c_str(), got.w, got.h, 3, got.rgb.data(), got.w * 3);
    return;
  }
  const Difference d = compare(got, load(ref_path));
  EXPECT_LT(d.mean, 1.5) << shot << " against " << reference;
  EXPECT_LT(d.far_share, 0.005) << shot << " against " << reference;
}

}  // namespace launcher_gui

class LauncherGuiTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    ScratchFolderTest::SetUp();
    // Files the launcher writes beside the executable stay in the folder.
    std::filesystem::create_directories(path("bin"));
    exe_set_module_path_override(path("bin/game").c_str());
    hux_set_front_end(&launcher_gui::kFrontEnd);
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
