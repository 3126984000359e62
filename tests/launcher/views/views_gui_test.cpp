// The launcher's frame loop and main window in a real window (CI runs these
// under Xvfb), driven by ZEP_SCRIPT: smoke runs, screenshots against
// reference pictures at scale 1 and 2, PLAY by click and by the pad's Start
// button, and a PLAY or a close whose mod commit fails.
//
// The reference pictures are in tests/launcher/views/reference/. After a change
// that alters the launcher's look on purpose, look at the new screenshots
// and write them as the references with FW_UPDATE_REFERENCE=1.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/app/working_folder.h"
#include "launcher/jobs/settings_ops.h"
#include "launcher/launcher.h"
#include "launcher/launcher_front_end.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/platform_profile.h"
#include "launcher/model/theme.h"
#include "launcher/window/launcher_window.h"
#include "mods/mod_launcher_provider.h"
#include "tests/support/keep_loaded.h"
#include "tests/support/scratch_folder.h"

namespace {

constexpr const char kRefDir[] = FW_SOURCE_DIR "/tests/launcher/views/reference/";

// The real window, with the GL stack it loads kept loaded for the leak check.
bool open_pinned(LauncherWindow* window, const char* title, int width, int height) {
  const auto before = loaded_objects();
  const bool ok = platform_open(window, title, width, height);
  keep_loaded_since(before);
  return ok;
}

const LauncherFrontEnd kFrontEnd = {open_pinned, hux_platform_set_icon, hux_platform_close,
                                    hux_platform_set_quit_on_close, backend_run};

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

Image load(const std::string& path) {
  Image im;
  int n = 0;
  if (stbi_uc* px = stbi_load(path.c_str(), &im.w, &im.h, &n, 3)) {
    im.rgb.assign(px, px + size_t(im.w) * size_t(im.h) * 3);
    stbi_image_free(px);
  }
  return im;
}

// The picture at half size (each pixel the mean of a 2 x 2 block).
Image halve(const Image& in) {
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
Difference compare(const Image& a, const Image& b) {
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

void expect_like_reference(const std::string& shot, const char* reference) {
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

int g_commits = 0;
std::string g_committed;
int commit_fails(void*, const char* rom) {
  ++g_commits;
  g_committed = rom ? rom : "";
  return 0;
}
int commit_works(void*, const char* rom) {
  ++g_commits;
  g_committed = rom ? rom : "";
  return 1;
}
const char* commit_error(void*) { return "The mod \"demo-hud\" needs the 1.1 ROM; this is 1.0."; }

class ViewsGui : public ScratchFolderTest {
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
    config_.credits_text = "Fablewick for the desktop\n\nProgramming and testing by the Fablewick team. "
                           "Format marks stay as they are: %s %n %d%%.\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E "
                           "\xE3\x81\x8B\xE3\x82\x89 \xE2\x9A\xA1 Lato, Noto";
    write_text(path("game.sfc"), std::string(65536, '\0'));
    // Shown, not hidden: the script's clicks reach a window the pointer can enter.
    setenv("ZEP_FORCE_USABLE_BOUNDS", "1280x1024", 1);
    g_commits = 0;
    g_committed.clear();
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
  ModLauncherProvider provider_{};
  char out_[1024];
  std::string log_;
};

TEST_F(ViewsGui, SmokeFramesDrawExactlyThatManyFramesThenQuit) {
  setenv("ZEP_SMOKE_FRAMES", "3", 1);
  // The shot of "wait:1" comes on the third frame, that of "wait:2" on a fourth.
  EXPECT_EQ(run("wait:1;shot:third.png"), kRunWindowQuit) << log_;
  EXPECT_TRUE(has("[dbg] shot -> third.png")) << log_;
  EXPECT_EQ(run("wait:2;shot:fourth.png"), kRunWindowQuit) << log_;
  EXPECT_FALSE(has("shot -> fourth.png")) << log_;
  EXPECT_FALSE(std::filesystem::exists("fourth.png"));
}

TEST_F(ViewsGui, PagesLookAsTheyShouldAtScaleOneAndTwo) {
  const std::string pages = ";wait:3;shot:home.png;view:credits;wait:3;shot:credits.png;view:settings;wait:3;"
                            "shot:settings.png;quit";
  ASSERT_EQ(run("size:800x600" + pages), kRunWindowQuit);
  expect_like_reference("home.png", "home.png");
  expect_like_reference("credits.png", "credits.png");
  expect_like_reference("settings.png", "settings.png");
  // Twice the pixels for the same layout: halved, the same pictures.
  for (const char* name : {"home.png", "credits.png"}) std::rename(name, (std::string("s1_") + name).c_str());
  setenv("ZEP_FORCE_SCALE", "2", 1);
  ASSERT_EQ(run("size:1600x1200" + pages), kRunWindowQuit);
  for (const char* name : {"home.png", "credits.png"}) {
    const Image two = load(name);
    ASSERT_EQ(two.w, 1600) << name;
    const Difference d = compare(halve(two), load(std::string("s1_") + name));
    EXPECT_LT(d.mean, 4.0) << name;
    EXPECT_LT(d.far_share, 0.03) << name;
  }
}

// The PLAY button's centre in an 800 x 600 window at scale 1: right-aligned
// in the footer, the last 92 units above the window's bottom padding.
constexpr const char kClickPlay[] = "click:671,530";

TEST_F(ViewsGui, PlayByClickOrByStartCommitsAndReturnsTheRom) {
  provider_.provider_commit = commit_works;
  config_.mods = &provider_;
  EXPECT_EQ(run(std::string("size:800x600;wait:3;") + kClickPlay + ";wait:5;quit"), kRunWindowPlay) << log_;
  EXPECT_STREQ(out_, "game.sfc");
  EXPECT_EQ(g_commits, 1);
  EXPECT_EQ(g_committed, "game.sfc");
  // Start moves the focus to PLAY, Space presses it.
  EXPECT_EQ(run("size:800x600;wait:3;padbutton:6;wait:2;key:space;wait:5;quit"), kRunWindowPlay) << log_;
  EXPECT_EQ(g_commits, 2);
  // Without a ROM PLAY stays disabled: the click does nothing.
  for (const char* cfg : {"rom.cfg", "bin/rom.cfg"}) std::filesystem::remove(cfg);  // PLAY remembered the ROM
  EXPECT_EQ(run(std::string("size:800x600;wait:3;") + kClickPlay + ";wait:3;quit", nullptr), kRunWindowQuit);
  EXPECT_EQ(g_commits, 2);
}

TEST_F(ViewsGui, AFailedCommitKeepsTheLauncherOpenWithItsSentence) {
  provider_.provider_commit = commit_fails;
  provider_.provider_error = commit_error;
  config_.mods = &provider_;
  EXPECT_EQ(run(std::string("size:800x600;wait:3;") + kClickPlay + ";wait:3;shot:refused.png;quit"), kRunWindowQuit);
  EXPECT_EQ(g_commits, 1);
  EXPECT_TRUE(has("launcher: The mod \"demo-hud\" needs the 1.1 ROM; this is 1.0.\n")) << log_;
  EXPECT_TRUE(has("[dbg] shot -> refused.png")) << log_;  // the launcher was still open
  expect_like_reference("refused.png", "refused.png");
}

// Closing the window over a paused game resumes it after the commit; a
// failed commit keeps the window open, on the Mods page with the sentence.
TEST_F(ViewsGui, AClosedWindowOverThePausedGameWaitsForAGoodCommit) {
  provider_.provider_commit = commit_fails;
  provider_.provider_error = commit_error;
  config_.mods = &provider_;
  config_.over_paused_game = 1;
  LauncherWindow window{};
  ASSERT_TRUE(open_pinned(&window, "over the game", 800, 600));
  LauncherModel* model = new LauncherModel;
  hux_model_init(model, &settings_, &config_, "game.sfc");
  setenv("ZEP_SMOKE_FRAMES", "6", 1);
  unsetenv("ZEP_SCRIPT");
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  ::testing::internal::CaptureStderr();
  LauncherTheme theme;
  const int result = backend_run(&window, model, hux_theme_default(&theme));
  const std::string log = ::testing::internal::GetCapturedStderr();
  hux_platform_close(&window);
  // The close on the first frame did not end the loop: it ran to its smoke
  // limit, where the game resumes all the same.
  EXPECT_EQ(result, kLaunchPlay);
  EXPECT_EQ(g_commits, 2);
  EXPECT_EQ(model->page, kPageMods);
  EXPECT_STREQ(model->status_line, "The mod \"demo-hud\" needs the 1.1 ROM; this is 1.0.");
  EXPECT_NE(log.find("launcher: The mod \"demo-hud\""), std::string::npos) << log;
  delete model;
}

}  // namespace
