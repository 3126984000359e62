// run_window without a display: a stand-in window and frame loop play the
// player's part, and the tests check what each answer leaves behind (result,
// settings, launch path, config.ini, the window size file, the rebuild
// request), then the whole hand-off from the desktop start-up through the
// real run_window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "host/app/desktop_main.h"
#include "host/app/launcher_handoff.h"
#include "host/app/working_folder.h"
#include "host/config/config.h"
#include "launcher/launcher.h"
#include "launcher/launcher_front_end.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/platform_profile.h"
#include "launcher/model/theme.h"
#include "tests/support/scratch_folder.h"

namespace launcher_entry_test {

namespace {

// ---- The stand-in window and pages ------------------------------------------------------

struct FakePages {
  // Each field up to `icon` is set by the test before a run, and each field after it records what
  // the fake front end saw. `open_ok` is what `fake_open` returns; false is the "window does not
  // open" case, where `run_window` answers `kRunWindowUnavailable`.
  bool open_ok = true;
  // `answer` is the frame loop's final answer that `fake_run` returns to `run_window`. It defaults
  // to `kLaunchPlay`, so a test that sets nothing plays.
  int answer = kLaunchPlay;
  // `play` stands in for the player. It is called inside `fake_run` with the live model, after
  // `seen` is copied, so whatever it changes is what `run_window` has to store or hand back.
  std::function<void(LauncherModel&)> play;
  // Zero keeps the logical size `fake_open` set. Nonzero overwrites both width and height just
  // before `fake_run` returns, as a resize would, so the size-file test can watch what gets saved.
  int close_width = 0, close_height = 0;  // the window's size when the player closes it
  // What happened.
  int opened = 0, ran = 0, closed = 0;
  std::string title;
  int open_width = 0, open_height = 0;
  // -1 means `fake_quit_on_close` was never called; otherwise it holds the last value passed.
  int quit_on_close = -1;
  // The red channel of the theme's accent colour, on a 0–255 scale.
  uint32_t accent = 0;
  // `seen` is copied at the start of `fake_run`, before `play` edits anything. It therefore shows
  // what `run_window` loaded: 80 from config.ini rather than the host's 50.
  LauncherSettings seen{};  // the model's settings when the pages started
  const char* icon = nullptr;
};
// The front-end callbacks get no context pointer, so they reach the test's record through this
// global. `SetUp` points it at `pages_` and `TearDown` clears it.
FakePages* g_pages = nullptr;

// Like a real window, this sets the window's logical size to the one requested, so a run that is
// not resized closes at the size it opened with.
bool fake_open(LauncherWindow* w, const char* title, int width, int height) {
  g_pages->opened++;
  g_pages->title = title;
  g_pages->open_width = width;
  g_pages->open_height = height;
  w->logical_width = width;
  w->logical_height = height;
  return g_pages->open_ok;
}
void fake_icon(LauncherWindow*, const char* path) { g_pages->icon = path; }
void fake_close(LauncherWindow*) { g_pages->closed++; }
void fake_quit_on_close(int quit) { g_pages->quit_on_close = quit; }
// This replaces the pages' frame loop: it records the model's settings and the theme, lets `play`
// act, applies any close size, and returns the scripted answer.
int fake_run(LauncherWindow* w, LauncherModel* m, const LauncherTheme* theme) {
  FakePages& p = *g_pages;
  p.ran++;
  p.seen = m->settings;
  // Adding 0.5 before the conversion truncates rounds the scaled float to the nearest integer; the
  // SNES theme is expected to give 0x9A.
  p.accent = uint32_t(theme->colors[kThemeAccent].r * 255.0f + 0.5f);
  if (p.play) p.play(*m);
  if (p.close_width) {
    w->logical_width = p.close_width;
    w->logical_height = p.close_height;
  }
  return p.answer;
}
// Positional initialisation. The last slot is the frame loop that `hux_front_end()->backend_run`
// names.
const LauncherFrontEnd kFakeFrontEnd = {fake_open, fake_icon, fake_close, fake_quit_on_close, fake_run};
// A build whose launcher has a window but no pages.
const LauncherFrontEnd kNoPages = {fake_open, fake_icon, fake_close, fake_quit_on_close, nullptr};

// Each test gets a scratch folder holding config.ini and bin/, and the fake front end is installed
// for it.
class RunWindow : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    // The launcher remembers the chosen file beside the executable too: a
    // stand-in in the scratch folder keeps that copy from the test
    // program's folder, where the program's other shards would read it.
    std::filesystem::create_directories(path("bin"));
    exe_set_module_path_override(path("bin/game").c_str());
    g_pages = &pages_;
    hux_set_front_end(&kFakeFrontEnd);
    hux_config_apply_platform("snes", &config_);
    ini_ = path("config.ini");
    config_.config_ini_path = ini_.c_str();
    config_.icon_path = "icon.png";
    settings_.volume = 50;
    settings_.match_session.valid = 1;
    settings_.match_session.session_id = 77;
    // The file says 80 while `settings_` says 50, so a test can tell whether `run_window` read
    // config.ini (the pages see 80) or kept the host's values.
    write_text(ini_, "[Sound]\nVolume = 80\n");
  }
  void TearDown() override {
    hux_set_front_end(nullptr);
    g_pages = nullptr;
    exe_set_module_path_override(nullptr);
    ScratchFolderTest::TearDown();
  }
  // `out_` is reset to "untouched" first, so a test can tell whether `run_window` wrote a launch
  // path at all. Stderr is captured into `err_` for message checks.
  int run(const char* rom = "game.sfc") {
    std::snprintf(out_, sizeof out_, "untouched");
    testing::internal::CaptureStderr();
    const int r = run_window("Fablewick \u2014 Launcher", &settings_, &config_, ".", rom, out_, sizeof out_);
    err_ = testing::internal::GetCapturedStderr();
    return r;
  }

  FakePages pages_;
  LauncherConfig config_{};
  LauncherSettings settings_{};
  std::string ini_;
  char out_[1024];
  std::string err_;
};

TEST_F(RunWindow, EachAnswerOfThePagesLeavesItsResult) {
  struct Case {
    const char* what;
    int answer;
    bool disc_check;
    const char* script;  // the model's rebuild script path
    int result;
    bool stored;      // the player's volume reached the caller and config.ini
    bool match_kept;  // the match the pages settled reached the caller
    const char* out;
    const char* rebuild_request;  // null: none kept
    bool refused = false;         // the chosen file is one the game refuses
  } cases[] = {
      {"PLAY", kLaunchPlay, false, "", kRunWindowPlay, true, true, "game.sfc", nullptr},
      {"quit", kLaunchQuit, false, "", kRunWindowQuit, true, false, "untouched", nullptr},
      // The frame loop never answers 0 at its end; should it, the player has
      // not chosen to play, so it counts as a quit.
      {"no decision", kLaunchRunning, false, "", kRunWindowQuit, true, false, "untouched", nullptr},
      {"an unknown answer", 7, false, "", kRunWindowQuit, true, false, "untouched", nullptr},
      {"rebuild", kLaunchRebuild, false, "build/rebuild.sh", kRunWindowRebuild, true, true, "game.sfc",
       "build/rebuild.sh"},
      {"rebuild without a script", kLaunchRebuild, false, "", kRunWindowRebuild, true, true, "game.sfc", nullptr},
      // The rebuild's exit writes the path into rom.cfg: a file PLAY would
      // not start is not handed out.
      {"rebuild of a file the game refuses", kLaunchRebuild, false, "build/rebuild.sh", kRunWindowRebuild, true, true,
       "", "build/rebuild.sh", true},
      {"closed by a disc check", kLaunchQuit, true, "", kRunWindowDiscCheck, false, true, "untouched", nullptr},
  };
  // The file is created once, outside the loop, and the refused case marks the model instead of
  // changing the file.
  write_text(path("game.sfc"), std::string(0x8000, '\0'));  // a file the game plays
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case restores config.ini, the caller's settings and the pages record, so nothing one
    // case stores can leak into the next.
    write_text(ini_, "[Sound]\nVolume = 80\n");
    settings_ = LauncherSettings{};
    settings_.volume = 50;
    settings_.match_session.valid = 1;
    pages_ = FakePages{};
    pages_.answer = c.answer;
    // Capturing `c` by reference works because it refers to an element of `cases`, which outlives
    // the `run()` call.
    pages_.play = [&c](LauncherModel& m) {
      m.settings.volume = 33;
      m.settings.match_session.valid = 1;  // as a settled netplay match leaves it
      m.settings.match_session.session_id = 5;
      m.disc_check_close = c.disc_check;
      std::snprintf(m.rebuild_script_path, sizeof m.rebuild_script_path, "%s", c.script);
      if (c.refused) m.content_selected = m.content_refused = 1;
    };
    EXPECT_EQ(run(), c.result);
    EXPECT_EQ(pages_.ran, 1);
    EXPECT_EQ(pages_.closed, 1);
    EXPECT_EQ(pages_.seen.volume, 80) << "config.ini was read into the settings first";
    // config.ini is read into the caller's record before the window runs.
    EXPECT_EQ(settings_.volume, c.stored ? 33 : 80);
    EXPECT_EQ(read_text(ini_), c.stored ? "[Sound]\nVolume = 33\n" : "[Sound]\nVolume = 80\n");
    EXPECT_EQ(settings_.match_session.valid, c.match_kept ? 1u : 0u);
    EXPECT_EQ(settings_.match_session.session_id, c.match_kept && c.stored ? 5u : 0u);
    EXPECT_STREQ(out_, c.out);
    char request[512];
    // When a rebuild request is kept, `hux_rebuild_request` returns 1 and copies its path. It
    // returns 0 when none is kept, for example when a rebuild has no script.
    EXPECT_EQ(hux_rebuild_request(request, sizeof request), c.rebuild_request ? 1 : 0);
    if (c.rebuild_request) {
      EXPECT_STREQ(request, c.rebuild_request);
    }
  }
}

TEST_F(RunWindow, WithoutAWindowNothingIsStored) {
  struct Case {
    const char* what;
    const LauncherFrontEnd* front_end;
    bool open_ok;
  } cases[] = {
      {"this build has no launcher pages", &kNoPages, true},
      {"the window does not open", &kFakeFrontEnd, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hux_set_front_end(c.front_end);
    pages_ = FakePages{};
    pages_.open_ok = c.open_ok;
    // Only the volume is reset here. `session_id` keeps the 77 from `SetUp`, and it must still be
    // 77 afterwards.
    settings_.volume = 50;
    EXPECT_EQ(run(), kRunWindowUnavailable);
    EXPECT_EQ(pages_.ran, 0);
    EXPECT_EQ(settings_.volume, 50) << "the settings stay as the host gave them";
    EXPECT_EQ(settings_.match_session.session_id, 77u);
    EXPECT_STREQ(out_, "untouched");
    EXPECT_EQ(read_text(ini_), "[Sound]\nVolume = 80\n");
    if (c.front_end == &kNoPages) {
      EXPECT_NE(err_.find("the launcher window is not part of this build"), std::string::npos) << err_;
    }
  }
  // Passing null restores the built-in front end, whose frame loop is `backend_run`.
  hux_set_front_end(nullptr);
  EXPECT_EQ(hux_front_end()->backend_run, &backend_run) << "the pages' frame loop is built in";
}

// Closing the window over the paused game goes back to it: the path handed
// back is the game's own, whatever the pages chose; PLAY (RESTART) hands
// back the chosen one.
TEST_F(RunWindow, AWindowClosedOverThePausedGameHandsBackItsRom) {
  // With the flag set, the model's `resumes_paused_game`, set by `play`, decides between the
  // host's ROM and the model's chosen content.
  config_.over_paused_game = 1;
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "RESTART");
    pages_.play = [closed](LauncherModel& m) {
      std::snprintf(m.content_path, sizeof m.content_path, "other.sfc");
      m.resumes_paused_game = closed;
    };
    EXPECT_EQ(run("game.sfc"), kRunWindowPlay);
    EXPECT_STREQ(out_, closed ? "game.sfc" : "other.sfc");
  }
}

TEST_F(RunWindow, LaunchPathFallsBackToTheHostsRom) {
  pages_.play = [](LauncherModel& m) { m.content_path[0] = '\0'; };
  EXPECT_EQ(run("host.sfc"), kRunWindowPlay);
  EXPECT_STREQ(out_, "host.sfc");
  pages_.play = [](LauncherModel& m) { std::snprintf(m.patched_rom_path, sizeof m.patched_rom_path, "cache/p.sfc"); };
  EXPECT_EQ(run("host.sfc"), kRunWindowPlay);
  EXPECT_STREQ(out_, "cache/p.sfc") << "a prepared patched ROM is what plays";
  pages_.play = [](LauncherModel& m) { m.content_path[0] = '\0'; };
  EXPECT_EQ(run(nullptr), kRunWindowPlay);
  EXPECT_STREQ(out_, "");
  // A five-byte buffer holds "long" plus its terminator, so the copy is cut rather than overrun. A
  // null title falls back to "Launcher".
  char small[5];
  pages_.play = nullptr;
  EXPECT_EQ(run_window(nullptr, &settings_, &config_, ".", "long/path.sfc", small, sizeof small), kRunWindowPlay);
  EXPECT_STREQ(small, "long") << "truncated to the capacity";
  EXPECT_EQ(pages_.title, "Launcher");
}

TEST_F(RunWindow, ThePagesGetTheModelAndTheTheme) {
  config_.title = "Fablewick";
  pages_.play = [](LauncherModel& m) {
    EXPECT_STREQ(m.title, "Fablewick");
    EXPECT_EQ(m.is_snes_profile, 1);
    EXPECT_STREQ(m.content_path, "game.sfc");
  };
  EXPECT_EQ(run(), kRunWindowPlay);
  EXPECT_EQ(pages_.accent, 0x9Au) << "the SNES keeps the default violet";
  EXPECT_STREQ(pages_.icon, "icon.png");
  EXPECT_EQ(pages_.title, "Fablewick \u2014 Launcher");
  EXPECT_EQ(pages_.quit_on_close, 1);

  // Switching in-game mode is passed straight to the front end's quit-on-close callback: 0 while
  // in game, 1 after.
  hux_set_ingame_mode(1);
  EXPECT_EQ(pages_.quit_on_close, 0) << "over a paused game SDL stays up";
  config_.over_paused_game = 1;
  settings_.volume = 64;
  pages_.play = nullptr;
  run();
  EXPECT_EQ(pages_.seen.volume, 64) << "over a paused game the host's running values are kept";
  hux_set_ingame_mode(0);
  EXPECT_EQ(pages_.quit_on_close, 1);
}

// ---- launcher-window.ini -----------------------------------------------------------------

TEST(LauncherWindowSize, PathBesideConfigIni) {
  // The file name after the last separator of either kind ('/' or '\\') is replaced; a bare name
  // gets no folder. An empty or null path gives no result.
  struct Case {
    const char* config;
    const char* want;  // null: no path
  } cases[] = {
      {"config.ini", "launcher-window.ini"},
      {"/home/p/game/config.ini", "/home/p/game/launcher-window.ini"},
      {"C:\\game\\config.ini", "C:\\game\\launcher-window.ini"},
      {"a\\b/c/config.ini", "a\\b/c/launcher-window.ini"},
      {"a/b\\config.ini", "a/b\\launcher-window.ini"},
      {"", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    char out[1024];
    EXPECT_EQ(hux_window_size_path(c.config, out, sizeof out), c.want ? 1 : 0);
    if (c.want) {
      EXPECT_STREQ(out, c.want);
    }
  }
  // The result must fit 1,024 bytes including the terminator. 1003 d's plus "/" plus
  // "launcher-window.ini" (19) is 1023 characters, which fits; 1004 d's makes 1024 characters and
  // is refused, even though `out` holds 2048.
  const std::string deep = std::string(1003, 'd') + "/config.ini";
  char out[2048];
  EXPECT_EQ(hux_window_size_path(deep.c_str(), out, sizeof out), 1);
  const std::string deeper = std::string(1004, 'd') + "/config.ini";
  EXPECT_EQ(hux_window_size_path(deeper.c_str(), out, sizeof out), 0) << "more than 1,024 bytes";
}

class LauncherWindowFile : public ScratchFolderTest {};

// A rejected file leaves both outputs at their defaults, even when one of the values was fine. A
// size of 150, trailing text, a missing height, an empty value, an overflowing number and 16385
// are all rejected. A repeated key counts by its last value, so 150 followed later by 1300 gives
// 1300.
TEST_F(LauncherWindowFile, ReadsOnlyValidSizes) {
  struct Case {
    const char* text;
    int width, height;  // 0: the defaults stay
  } cases[] = {
      {"logical_width=1200\nlogical_height=900\n", 1200, 900},
      {"# note\r\nlogical_width=1200\r\nlogical_height=900\r\n", 1200, 900},
      {"logical_width=150\nlogical_height=900\n", 0, 0},
      {"logical_width=1200 px\nlogical_height=900\n", 0, 0},
      {"logical_width=1200\n", 0, 0},
      {"logical_width=\nlogical_height=900\n", 0, 0},
      {"logical_width=99999999999999999999\nlogical_height=900\n", 0, 0},
      {"logical_width=150\nlogical_height=900\nlogical_width=1300\n", 1300, 900},
      {"logical_width=1300\nlogical_height=900\nlogical_width=16385\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_text(path("launcher-window.ini"), c.text);
    int w = 1100, h = 880;
    EXPECT_EQ(hux_window_size_read(path("launcher-window.ini").c_str(), &w, &h), c.width ? 1 : 0);
    EXPECT_EQ(w, c.width ? c.width : 1100);
    EXPECT_EQ(h, c.height ? c.height : 880);
  }
}

// The first run opens at 1100×880 and writes that size. A close at 1280×720 is stored and reopened
// with. A close narrower than the smallest allowed size leaves the stored file as it was.
TEST_F(RunWindow, WindowSizeIsRememberedWhenValid) {
  const std::string size_file = path("launcher-window.ini");
  run();
  EXPECT_EQ(pages_.open_width, 1100);
  EXPECT_EQ(pages_.open_height, 880);
  EXPECT_EQ(read_text(size_file),
            "# Launcher dimensions in logical UI units.\nlogical_width=1100\nlogical_height=880\n");

  pages_.close_width = 1280;
  pages_.close_height = 720;
  run();
  EXPECT_EQ(read_text(size_file),
            "# Launcher dimensions in logical UI units.\nlogical_width=1280\nlogical_height=720\n");
  run();
  EXPECT_EQ(pages_.open_width, 1280);
  EXPECT_EQ(pages_.open_height, 720);

  pages_.close_width = 150;  // shrunk below the smallest size: the file stays
  run();
  EXPECT_EQ(read_text(size_file),
            "# Launcher dimensions in logical UI units.\nlogical_width=1280\nlogical_height=720\n");
}

// ---- Small helpers -------------------------------------------------------------------------

TEST(LauncherHelpers, TextTrimAndEquality) {
  EXPECT_STREQ(hux_text(nullptr), "");
  EXPECT_STREQ(hux_text("x"), "x");
  char text[] = " \t hello world \r\n";
  EXPECT_STREQ(hux_str_trim(text), "hello world");
  EXPECT_EQ(hux_str_equal_nocase("SuperNintendo", "supernintendo"), 1);
  EXPECT_EQ(hux_str_equal_nocase("snes", "snes2"), 0);
  // A null buffer or a zero capacity makes `hux_rebuild_request` answer 0.
  char request[8] = "x";
  EXPECT_EQ(hux_rebuild_request(nullptr, 8), 0);
  EXPECT_EQ(hux_rebuild_request(request, 0), 0);
}

TEST(LauncherHelpers, BootTiming) {
  // The switch is read once per process: each case runs in a fresh one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With the switch set to "0", marks print nothing, so stderr holds only "done".
  EXPECT_EXIT(
      {
        unsetenv("PSX_LAUNCHER_BOOT_TIMING");
        setenv("ZEP_BOOT_TIMING", "0", 1);
        hux_boot_mark("hux:run_window:enter");
        std::fprintf(stderr, "done");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^done$");
  // With the switch set to "1", each mark prints one line with the time since the previous mark
  // and the running total; a null mark is labelled "?".
  EXPECT_EXIT(
      {
        unsetenv("PSX_LAUNCHER_BOOT_TIMING");
        setenv("ZEP_BOOT_TIMING", "1", 1);
        hux_boot_mark("hux:run_window:enter");
        hux_boot_mark(nullptr);
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "^\\[boot-timing\\] \\+    0\\.0 ms  total     0\\.0 ms  hux:run_window:enter\n"
      "\\[boot-timing\\] \\+ *[0-9]+\\.[0-9] ms  total *[0-9]+\\.[0-9] ms  \\?\n$");
}

// ---- The whole hand-off: desktop start-up, host records, run_window ------------------------

class DesktopLauncher : public RunWindow {
 protected:
  // config.ini gets a comment line and an unknown key before it is loaded into the host's global
  // config. `PlayHandsTheRomAndTheSettingsToTheGame` then checks that rewriting the file keeps
  // both.
  void SetUp() override {
    RunWindow::SetUp();
    config_reset_state();
    write_text(ini_, "# mine\n[Sound]\nVolume = 80\nMySetting = keep\n");
    LoadConfigFile(ini_.c_str(), false);
    // Installs the launcher entry point that `desktop_run_launcher` calls through.
    host_install_launcher(launcher_host_entry());
    descriptor_.display_name = "Fablewick";
    descriptor_.region = "USA";
    descriptor_.max_players = 2;
    descriptor_.offer_shaders = 1;
    inputs_.descriptor = &descriptor_;
  }
  void TearDown() override {
    host_install_launcher(nullptr);
    config_reset_state();
    RunWindow::TearDown();
  }
  // This runs the desktop start-up path, which ends in `run_window`. It returns the desktop's
  // action, writes the exit code through `code`, puts the ROM path in `rom_`, and captures stderr
  // into `err_`.
  DesktopLauncherAction start(int* code) {
    testing::internal::CaptureStderr();
    const DesktopLauncherAction a =
        desktop_run_launcher(&inputs_, "Fablewick \u2014 Launcher", ini_.c_str(), "game.sfc", rom_, sizeof rom_, code);
    err_ = testing::internal::GetCapturedStderr();
    return a;
  }

  DesktopDescriptor descriptor_{};
  LauncherHostInputs inputs_{};
  char rom_[kDesktopRomPathSize];
};

TEST_F(DesktopLauncher, PlayHandsTheRomAndTheSettingsToTheGame) {
  pages_.play = [](LauncherModel& m) {
    EXPECT_STREQ(m.title, "Fablewick");
    EXPECT_STREQ(m.region_label, "") << "the region comes from the ROM's header, and this one has none";
    EXPECT_EQ(m.settings.volume, 80);
    m.settings.volume = 35;
    m.settings.vsync_mode = 3;
    std::snprintf(m.settings.shader_path, sizeof m.settings.shader_path, "crt.glslp");
  };
  int code = -1;
  EXPECT_EQ(start(&code), kLauncherActionPlay);
  EXPECT_EQ(code, 0);
  EXPECT_STREQ(rom_, "game.sfc");
  EXPECT_FALSE(std::filesystem::exists(path("bin/rom.cfg"))) << "remembered by the desktop once the ROM has loaded";
  EXPECT_EQ(g_config.Volume, 35);
  // The pages' `vsync_mode` of 3 is expected to reach the host config as 2.
  EXPECT_EQ(g_config.VSync, 2);
  EXPECT_STREQ(g_config.Shader, "crt.glslp");
  const std::string ini = read_text(ini_);
  // `rfind` starting at position 0 only matches at the start, so this checks that the file still
  // begins with the user's lines, with only the volume changed.
  EXPECT_EQ(ini.rfind("# mine\n[Sound]\nVolume = 35\nMySetting = keep\n", 0), 0u) << ini;
  EXPECT_NE(ini.find("Shader = crt.glslp"), std::string::npos) << ini;
  EXPECT_NE(err_.find("launcher: action=0 rom=game.sfc"), std::string::npos) << err_;
}

TEST_F(DesktopLauncher, QuitEndsTheRunWithTheSettingsKept) {
  pages_.answer = kLaunchQuit;
  pages_.play = [](LauncherModel& m) { m.settings.volume = 20; };
  int code = -1;
  EXPECT_EQ(start(&code), kLauncherActionExit);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(g_config.Volume, 20);
  EXPECT_FALSE(std::filesystem::exists(path("bin/rom.cfg")));
}

// Without pages, the desktop falls back, and neither the host config nor config.ini is changed.
TEST_F(DesktopLauncher, NoLauncherWindowFallsBackToTheRomChoice) {
  hux_set_front_end(&kNoPages);
  int code = -1;
  EXPECT_EQ(start(&code), kLauncherActionFallBack);
  EXPECT_EQ(g_config.Volume, 80);
  EXPECT_EQ(read_text(ini_), "# mine\n[Sound]\nVolume = 80\nMySetting = keep\n");
  EXPECT_NE(err_.find("the launcher window is not part of this build"), std::string::npos) << err_;
}

}  // namespace

}  // namespace launcher_entry_test
