// The executable in a real window (CI runs these under Xvfb): the first start
// of a player with no configuration plays on OpenGL and writes its files
// beside the executable however it was started, and closing the window (SDL
// turns SIGTERM into a quit event) shuts down cleanly with the battery save
// written.
//
// SDL_Quit unloads the X11 and OpenGL libraries SDL opened, so at exit
// LeakSanitizer cannot tell their leftovers from ours ("unknown module") and
// no suppression matches them: these runs leave leak checking to the
// dummy-driver runs of the same start-up and shut-down in
// desktop_start_test.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/title/desktop_run.h"

namespace desktop_gui_test {

namespace {

using namespace desktop_run;

class DesktopGui : public WindowRun {};

TEST_F(DesktopGui, FirstStartMakesConfigAndPlaysOnOpenGl) {
  Player player(kTestSide);
  write_rom(player.path("rom.sfc"));
  RunOptions o;
  o.args = {"rom.sfc"};
  o.env = {{"CORVELQUIN_RUN_FRAMES", "10"}, no_leak_check()};
  const RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(read_file(player.path("config.ini")), "[Graphics]"));
  EXPECT_TRUE(contains(r.err, "SDL init ok: video=x11 audio=dummy")) << r.err;
  EXPECT_TRUE(contains(r.err, "renderer initialized: opengl")) << r.err;
  EXPECT_TRUE(contains(r.err, "entering main loop"));
  EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 10 frames"));
  EXPECT_EQ(sram_frames(rom_saves(player.dir(), "rom.sfc") / "save.srm"), 10u);
}

// However the executable is started (the way scripts/run starts it, by a
// path relative to the folder above it; from another folder; through a
// symbolic link elsewhere), the files of the first start go beside the
// executable, and the folder the run started from gets none of them.
TEST_F(DesktopGui, FirstStartWritesItsFilesBesideTheExecutableHoweverItIsStarted) {
  enum Way { kLikeScriptsRun, kFromAnotherFolder, kThroughASymlink };
  for (const Way way : {kLikeScriptsRun, kFromAnotherFolder, kThroughASymlink}) {
    SCOPED_TRACE(way);
    Player player(kTestSide);
    write_rom(player.path("rom.sfc"));
    RunOptions o;
    o.env = {{"CORVELQUIN_RUN_FRAMES", "2"}, no_leak_check()};
    const fs::path elsewhere = player.path("elsewhere");
    fs::create_directory(elsewhere);
    switch (way) {
      case kLikeScriptsRun:  // cd repository && exec build/fablewick build/roms/demo.sfc
        o.cwd = player.dir().parent_path();
        o.program = (player.dir().filename() / "fablewick").string();
        o.args = {(player.dir().filename() / "rom.sfc").string()};
        break;
      case kFromAnotherFolder:
        o.cwd = elsewhere;
        o.program = "../fablewick";
        o.args = {"../rom.sfc"};
        break;
      case kThroughASymlink:
        fs::create_symlink(player.exe(), elsewhere / "game");
        o.cwd = elsewhere;
        o.program = "./game";
        o.args = {player.path("rom.sfc").string()};
        break;
    }
    // The folder above the player's is shared: only what this run adds counts.
    const char* const kFiles[] = {"keybinds.ini", "config.ini", "rom.cfg", "saves", "last_run_report.json"};
    std::vector<bool> there_before;
    for (const char* name : kFiles) there_before.push_back(fs::exists(o.cwd / name));
    const RunResult r = player.run(o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "[Keybinds] Wrote " + player.path("keybinds.ini").string() + "\n")) << r.out;
    EXPECT_TRUE(contains(read_file(player.path("keybinds.ini")), "[player1]\na       = X\n"));
    EXPECT_TRUE(contains(read_file(player.path("config.ini")), "[KeyMap]"));
    EXPECT_EQ(read_file(player.path("rom.cfg")), player.path("rom.sfc").string() + "\n");
    EXPECT_TRUE(fs::is_directory(player.path("saves")));
    EXPECT_TRUE(fs::exists(player.path("last_run_report.json")));
    EXPECT_TRUE(contains(r.err, "renderer initialized: opengl")) << r.err;
    EXPECT_FALSE(contains(r.err, "Warning")) << r.err;
    for (size_t i = 0; i < std::size(kFiles); ++i)
      EXPECT_EQ(fs::exists(o.cwd / kFiles[i]), there_before[i]) << kFiles[i] << " in the starting folder";
  }
}

// A machine without a sound device plays the game silent: one line says so,
// the picture carries a short note, and the run ends as any other.
TEST_F(DesktopGui, NoSoundDeviceIsNoReasonToStop) {
  Player player(kTestSide);
  write_rom(player.path("rom.sfc"));
  RunOptions o;
  o.args = {"rom.sfc"};
  o.env = {{"CORVELQUIN_RUN_FRAMES", "30"},
           {"SDL_AUDIODRIVER", "no-such-driver"},
           {"CORVELQUIN_SCREENSHOT", "shot.ppm"},
           {"CORVELQUIN_SCREENSHOT_FRAME", "5"},
           no_leak_check()};
  const RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string line = "No sound device could be opened (";
  ASSERT_TRUE(contains(r.err, line)) << r.err;
  EXPECT_EQ(r.err.find(line), r.err.rfind(line)) << "said once";
  EXPECT_TRUE(contains(r.err, "): the game plays without sound.\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 30 frames")) << r.err;
  EXPECT_FALSE(contains(r.err, "Failed to")) << r.err;
  EXPECT_EQ(sram_frames(rom_saves(player.dir(), "rom.sfc") / "save.srm"), 30u);

  // The note: white text on the dark grey box in the picture's top left.
  const std::string ppm = read_file(player.path("shot.ppm"));
  int w = 0, h = 0, max = 0, header = 0;
  ASSERT_EQ(std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &header), 3) << ppm.substr(0, 20);
  ASSERT_EQ(ppm.size(), size_t(header) + 1 + size_t(w) * size_t(h) * 3);
  const auto pixel = [&](int x, int y) {
    const size_t at = size_t(header) + 1 + (size_t(y) * size_t(w) + size_t(x)) * 3;
    return uint32_t(uint8_t(ppm[at])) << 16 | uint32_t(uint8_t(ppm[at + 1])) << 8 | uint8_t(ppm[at + 2]);
  };
  int box = 0, text = 0;
  for (int y = 2; y < 14; ++y)
    for (int x = 2; x < 150; ++x) {
      box += pixel(x, y) == 0x202020;
      text += pixel(x, y) == 0xFFFFFF;
    }
  EXPECT_GT(box, 500);
  EXPECT_GT(text, 100);
}

TEST_F(DesktopGui, ClosingTheWindowShutsDownWithTheBatterySaveWritten) {
  Player player(kTestSide);
  write_rom(player.path("rom.sfc"));
  write_file(player.path("config.ini"), "[Graphics]\nRenderer = software\n");
  RunOptions o;
  o.args = {"rom.sfc"};
  o.env = {no_leak_check()};
  // The saves folder appears once SDL runs (and turns SIGTERM into a quit
  // event); the window is closed once the game has had half a second of CPU
  // time more, time enough for frames on a loaded machine too.
  double cpu_at_saves = -1;
  o.while_running = [&](pid_t pid) {
    if (!fs::exists(player.path("saves"))) return false;
    if (cpu_at_saves < 0) cpu_at_saves = process_cpu_seconds(pid);
    if (process_cpu_seconds(pid) < cpu_at_saves + 0.5) return false;
    kill(pid, SIGTERM);
    return true;
  };
  const RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "window created: 640x480"));
  EXPECT_TRUE(contains(r.err, "exit: SDL_QUIT event after ")) << r.err;
  EXPECT_TRUE(contains(r.err, "frame service: implementation=HLE"));
  EXPECT_GT(sram_frames(rom_saves(player.dir(), "rom.sfc") / "save.srm"), 0u);
}

// The launcher as the front door: with no ROM named it opens (on the ROM
// remembered in rom.cfg, else on the one `--launcher` names, as scripts/run
// starts the demo ROM), the script presses PLAY, and the game plays its
// frames in its own window. ZEP_SCRIPT's clicks are in window units: PLAY's
// centre in the launcher's 800 x 600 window.
TEST_F(DesktopGui, TheLauncherOpensAndPlayStartsTheGame) {
  enum Way { kRemembered, kNamedWithLauncher };
  for (const Way way : {kRemembered, kNamedWithLauncher}) {
    SCOPED_TRACE(way);
    Player player(kTestSide);
    write_rom(player.path("rom.sfc"));
    RunOptions o;
    if (way == kRemembered) write_file(player.path("rom.cfg"), player.path("rom.sfc").string() + "\n");
    else o.args = {"--launcher", "rom.sfc"};
    o.env = {{"CORVELQUIN_RUN_FRAMES", "10"},
             {"ZEP_SCRIPT", "size:800x600;wait:3;click:671,530;wait:30;quit"},
             {"ZEP_FORCE_USABLE_BOUNDS", "1280x1024"},
             no_leak_check()};
    const RunResult r = player.run(o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "launcher: opening GUI")) << r.err;
    EXPECT_TRUE(contains(r.err, "launcher: action=0 rom=")) << r.err;
    EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 10 frames")) << r.err;
    EXPECT_EQ(sram_frames(rom_saves(player.dir(), "rom.sfc") / "save.srm"), 10u);
    EXPECT_EQ(read_file(player.path("rom.cfg")), player.path("rom.sfc").string() + "\n");
  }
}

// Quitting the launcher ends the run without a game; a ROM on the command
// line, or SkipLauncher with a remembered ROM, never opens it.
TEST_F(DesktopGui, QuitEndsTheRunAndTheLauncherCanBeSkipped) {
  {
    Player player(kTestSide);
    write_rom(player.path("rom.sfc"));
    RunOptions o;
    o.args = {"--launcher", "rom.sfc"};
    o.env = {{"ZEP_SMOKE_FRAMES", "5"}, no_leak_check()};
    const RunResult r = player.run(o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "exit: player quit from the launcher")) << r.err;
    EXPECT_FALSE(contains(r.err, "entering main loop")) << r.err;
  }
  Player player(kTestSide);
  write_rom(player.path("rom.sfc"));
  write_file(player.path("rom.cfg"), player.path("rom.sfc").string() + "\n");
  write_file(player.path("config.ini"), "[General]\nSkipLauncher = 1\n");
  RunOptions o;
  o.env = {{"CORVELQUIN_RUN_FRAMES", "4"}, {"ZEP_SMOKE_FRAMES", "1"}, no_leak_check()};
  RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "launcher skipped (SkipLauncher=1, cached rom)")) << r.err;
  EXPECT_FALSE(contains(r.err, "launcher: opening GUI")) << r.err;
  EXPECT_EQ(sram_frames(rom_saves(player.dir(), "rom.sfc") / "save.srm"), 4u);
  o.args = {"rom.sfc"};
  write_file(player.path("config.ini"), "");
  r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(contains(r.err, "launcher: opening GUI")) << r.err;
}

}  // namespace

}  // namespace desktop_gui_test
