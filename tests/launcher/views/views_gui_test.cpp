// The launcher's frame loop and main window in a real window (CI runs these
// under Xvfb), driven by ZEP_SCRIPT: smoke runs, screenshots against
// reference pictures at scale 1 and 2, PLAY by click and by the pad's Start
// button, and a PLAY or a close whose mod commit fails.
// (launcher_gui.h says how the reference pictures are kept).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/jobs/settings_ops.h"
#include "launcher/launcher.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/theme.h"
#include "launcher/window/launcher_window.h"
#include "mods/mod_launcher_provider.h"
#include "tests/launcher/views/launcher_gui.h"

namespace views_gui_test {

namespace {

using namespace launcher_gui;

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

class ViewsGui : public LauncherGuiTest {
 protected:
  void SetUp() override {
    LauncherGuiTest::SetUp();
    if (IsSkipped()) return;
    config_.credits_text = "Fablewick for the desktop\n\nProgramming and testing by the Fablewick team. "
                           "Format marks stay as they are: %s %n %d%%.\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E "
                           "\xE3\x81\x8B\xE3\x82\x89 \xE2\x9A\xA1 Lato, Noto";
    g_commits = 0;
    g_committed.clear();
  }

  ModLauncherProvider provider_{};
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
    const Image two = load_picture(name);
    ASSERT_EQ(two.w, 1600) << name;
    const PictureDifference d = compare_pictures(halve_picture(two), load_picture(std::string("s1_") + name));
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
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = SDL_GetWindowID(window.window);
  SDL_PushEvent(&close);
  ::testing::internal::CaptureStderr();
  LauncherTheme theme;
  const int result = backend_run(&window, model, hux_theme_default(&theme));
  const std::string log = ::testing::internal::GetCapturedStderr();
  hux_platform_close(&window);
  // The close on the first frame did not end the loop: it ran to its smoke
  // limit, where the game resumes all the same.
  EXPECT_EQ(result, kLaunchPlay);
  EXPECT_EQ(model->resumes_paused_game, 1) << "the paused game's ROM goes on";
  EXPECT_EQ(g_commits, 2);
  EXPECT_EQ(model->page, kPageMods);
  EXPECT_STREQ(model->status_line, "The mod \"demo-hud\" needs the 1.1 ROM; this is 1.0.");
  EXPECT_NE(log.find("launcher: The mod \"demo-hud\""), std::string::npos) << log;
  delete model;
}

// A quit request (SIGINT or SIGTERM, which SDL turns into SDL_QUIT) is no
// close of the window: over a paused game it ends the launcher with quit at
// once, commits nothing, and leaves the request on SDL's queue for the game.
// Alone, the launcher quits as it does on a close.
TEST_F(ViewsGui, AQuitRequestEndsTheLauncherAlsoOverThePausedGame) {
  provider_.provider_commit = commit_works;
  config_.mods = &provider_;
  for (const bool paused : {true, false}) {
    SCOPED_TRACE(paused ? "over the paused game" : "alone");
    config_.over_paused_game = paused;
    g_commits = 0;
    LauncherWindow window{};
    ASSERT_TRUE(open_pinned(&window, "over the game", 800, 600));
    LauncherModel* model = new LauncherModel;
    hux_model_init(model, &settings_, &config_, "game.sfc");
    setenv("ZEP_SMOKE_FRAMES", "60", 1);
    unsetenv("ZEP_SCRIPT");
    SDL_FlushEvent(SDL_QUIT);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    LauncherTheme theme;
    const int result = backend_run(&window, model, hux_theme_default(&theme));
    SDL_PumpEvents();
    const bool queued = SDL_HasEvent(SDL_QUIT) == SDL_TRUE;
    SDL_FlushEvent(SDL_QUIT);
    hux_platform_close(&window);
    EXPECT_EQ(result, kLaunchQuit);
    EXPECT_EQ(model->resumes_paused_game, 0);
    EXPECT_EQ(g_commits, 0);
    EXPECT_EQ(queued, paused) << "the game takes the request from the queue";
    delete model;
  }
}


// A virtual gamepad the test plugs in, presses and pulls out from inside
// the launcher's frames: the script's F-keys reach it through an event watch
// (the watch sees each key event as the script pushes it).
struct WatchedPad {
  int device = -1;
  SDL_Joystick* stick = nullptr;
  void plug() {
    device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                       SDL_CONTROLLER_BUTTON_MAX, 0);
    stick = device >= 0 ? SDL_JoystickOpen(device) : nullptr;
  }
  void unplug() {
    if (!stick) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(stick);
    SDL_JoystickClose(stick);
    stick = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  }
  void set(int button, bool down) {
    if (stick) SDL_JoystickSetVirtualButton(stick, button, down ? SDL_PRESSED : SDL_RELEASED);
  }
};

int pad_keys(void* data, SDL_Event* e) {
  auto* pad = static_cast<WatchedPad*>(data);
  if (e->type != SDL_KEYDOWN) return 1;
  switch (e->key.keysym.sym) {
    case SDLK_F7: pad->set(SDL_CONTROLLER_BUTTON_X, true); break;
    case SDLK_F8: pad->set(SDL_CONTROLLER_BUTTON_X, false); break;
    case SDLK_F9: pad->set(SDL_CONTROLLER_BUTTON_Y, true); break;
    case SDLK_F10: pad->set(SDL_CONTROLLER_BUTTON_Y, false); break;
    case SDLK_F11: pad->unplug(); break;
    case SDLK_F12: pad->plug(); break;
    default: break;
  }
  return 1;
}

// The cells of the SNES binding grid in a 1024 x 768 window at scale 1:
// Right ends the first column, A heads the second.
constexpr const char kClickRight[] = "click:197,480";
constexpr const char kClickA[] = "click:451,366";

// Player 1 on the gamepad the launcher finds: a cell clicked on the
// controller page and a button pressed on the pad binds it in config.ini's
// [GamepadMap], the map the game reads; pulled out and plugged in again,
// the pad keeps its seat and binds again.
TEST_F(ViewsGui, AVirtualPadIsBoundOnTheControllerPageAndKeepsItsSeatAcrossAReplug) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  WatchedPad pad;
  pad.plug();
  ASSERT_NE(pad.stick, nullptr) << SDL_GetError();
  SDL_AddEventWatch(pad_keys, &pad);
  const std::string ini = path("config.ini");
  config_.config_ini_path = ini.c_str();
  settings_.seat_source[0] = 2;
  const int r = run(std::string("size:1024x768;view:controller;wait:5;shot:controller.png;") + kClickRight +
                    ";wait:2;key:f9;wait:3;key:f10;wait:3;key:f11;wait:3;key:f12;wait:5;" + kClickA +
                    ";wait:2;key:f7;wait:3;key:f8;wait:3;shot:controller_bound.png;quit");
  SDL_DelEventWatch(pad_keys, &pad);
  pad.unplug();
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  EXPECT_EQ(r, kRunWindowQuit) << log_;
  const std::string text = read_text(ini);
  // Each button moved from the action that had it (the game gives a button one action).
  EXPECT_NE(text.find("Controls = DpadUp, DpadDown, DpadLeft, Y, Back, Start, X, A, , , Lb, Rb\n"), std::string::npos)
      << text;
  expect_like_reference("controller.png", "controller.png");
  expect_like_reference("controller_bound.png", "controller_bound.png");
}


// The assist tools page of a console whose host gives shortcuts: the switch,
// the explanation and the shortcut table, a key captured into the settings
// by a click and a key press; and the PlayStation's two-key bindings table.
TEST_F(ViewsGui, AssistToolsBindAShortcutKeyAndThePlayStationPageShowsItsTables) {
  config_ = LauncherConfig{};
  hux_config_apply_platform("nds", &config_);
  config_.title = "Fablewick";
  ASSERT_GE(config_.shortcut_count, 1);
  // A click into the window's margin first, so no tooltip from an earlier
  // pointer position is in the picture.
  EXPECT_EQ(run("size:1024x768;click:1012,760;view:assist_tools;wait:5;shot:assist.png;click:290,380;wait:2;"
                "shot:assist_listening.png;key:f6;wait:3;quit"),
            kRunWindowQuit)
      << log_;
  EXPECT_EQ(settings_.shortcut_keys[0], SDL_SCANCODE_F6);
  expect_like_reference("assist.png", "assist.png");
  expect_like_reference("assist_listening.png", "assist_listening.png");

  config_ = LauncherConfig{};
  hux_config_apply_platform("psx", &config_);
  config_.title = "Fablewick";
  settings_ = LauncherSettings{};
  settings_.seat_source[0] = 1;
  EXPECT_EQ(run("size:1024x768;click:1012,760;view:controller;wait:5;shot:psx_keys.png;quit"), kRunWindowQuit) << log_;
  expect_like_reference("psx_keys.png", "psx_keys.png");
}

}  // namespace

}  // namespace views_gui_test
