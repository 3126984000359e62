// Whole start-ups and shut-downs of the executable, run as a player would
// but on SDL's dummy video and audio drivers: command lines it refuses, ROMs
// it cannot play, the setup build, and runs of the test game side that
// check the battery save, the resume state and the log file of a start
// without standard error. Runs in a real window are in desktop_gui_test.cpp.
#include <gtest/gtest.h>

#include "tests/title/desktop_run.h"

namespace {

using namespace desktop_run;

const std::pair<std::string, std::string> kDummyVideo{"SDL_VIDEODRIVER", "dummy"};
const char kSoftwareConfig[] = "[Graphics]\nRenderer = software\n";

TEST(DesktopStart, EndsBeforeTheGameWithTheRightWordsAndCode) {
  struct Case {
    const char* what;
    const char* exe;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    int want_code;
    std::vector<std::string> want_err;
    bool want_config;  // config.ini made on this first start
  } cases[] = {
      {"unknown option", kTestSide, {"--bogus"}, {}, 2, {"unknown option: --bogus", "usage: "}, false},
      {"both launcher flags", kTestSide, {"--launcher", "--no-launcher"}, {}, 2, {"mutually exclusive"}, false},
      {"path option without its path", kTestSide, {"--rom"}, {}, 2, {"--rom requires a path"}, false},
      {"help", kTestSide, {"--help"}, {}, 0, {"usage: ", "--resume-state <path>"}, false},
      {"missing ROM file",
       kTestSide,
       {"missing.sfc"},
       {},
       1,
       {"[Launcher] ROM unreadable: '", "missing.sfc'", "Error: unable to load rom"},
       true},
      {"no ROM and no file chooser",
       kTestSide,
       {},
       {{"PATH", "/nonexistent"}},
       1,
       {"[Launcher] No ROM selected - exiting.", "usage: ", "\nYou must legally own a copy of Fablewick.\n"},
       true},
      {"setup build",
       kSetupSide,
       {"rom.sfc"},
       {},
       1,
       {"rom loaded: 65536 bytes", "Error: This is a setup build with no recompiled game code.\n"},
       true},
      {"hotkey dump",
       kTestSide,
       {"missing.sfc"},
       {{"CORVELQUIN_KEYMAP_DUMP", "1"}},
       1,
       {"[keymap] Pause = Shift+P\n", "[keymap] Reset = Ctrl+R\n", "[keymap] VolumeUp = Keypad +\n",
        "[keymap] Screenshot = (unbound among the probed keys)\n",
        "[keymap] OpenLauncher = Ctrl+L\n"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player player(c.exe);
    write_rom(player.path("rom.sfc"));
    RunOptions o;
    o.args = c.args;
    o.env = c.env;
    o.env.push_back(kDummyVideo);
    const RunResult r = player.run(o);
    EXPECT_EQ(r.exit_code, c.want_code) << r.err;
    for (const std::string& w : c.want_err) EXPECT_TRUE(contains(r.err, w)) << "missing: " << w << "\n" << r.err;
    EXPECT_EQ(fs::exists(player.path("config.ini")), c.want_config);
    if (c.want_config) {
      EXPECT_TRUE(contains(read_file(player.path("config.ini")), "[General]"));
    }
    EXPECT_FALSE(contains(r.err, "entering main loop"));
  }
}

// The launcher opens (no ROM named, a real video driver asked for) but this
// build has no launcher window: the launcher answers "unavailable" and the
// ROM is chosen without it, as before.
TEST(DesktopStart, LauncherWithoutAWindowFallsBackToTheRomChoice) {
  Player player(kTestSide);
  RunOptions o;
  o.env = {{"PATH", "/nonexistent"}, {"SDL_VIDEODRIVER", ""}};
  const RunResult r = player.run(o);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  for (const char* w : {"launcher: opening GUI", "[launcher] the launcher window is not part of this build\n",
                        "launcher: action=2 rom=(none)", "[Launcher] No ROM selected - exiting."})
    EXPECT_TRUE(contains(r.err, w)) << "missing: " << w << "\n" << r.err;
}

TEST(DesktopStart, PlaysFramesAndKeepsTheBatterySaveAcrossRuns) {
  Player player(kTestSide);
  write_rom(player.path("rom.sfc"));
  write_file(player.path("config.ini"), kSoftwareConfig);
  RunOptions o;
  o.args = {"rom.sfc"};
  o.env = {kDummyVideo, {"CORVELQUIN_RUN_FRAMES", "12"}};
  RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "renderer initialized: sdl-software"));
  EXPECT_TRUE(contains(r.err, "entering main loop"));
  EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 12 frames"));
  EXPECT_TRUE(contains(r.err, "video totals: simulations=12 presentations=12"));
  EXPECT_EQ(sram_frames(player.path("saves/save.srm")), 12u);
  EXPECT_EQ(read_file(player.path("rom.cfg")), player.path("rom.sfc").string() + "\n");

  o.env = {kDummyVideo, {"CORVELQUIN_RUN_FRAMES", "5"}};
  r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(sram_frames(player.path("saves/save.srm")), 17u) << "read at start, written at exit";
}

TEST(DesktopStart, ResumeStateIsUsedUpOnlyWhenItIsTheHostsOwn) {
  Player player(kTestSide);
  write_rom(player.path("rom.sfc"));
  write_file(player.path("config.ini"), std::string(kSoftwareConfig) + "[General]\nAutosave = 1\n");
  RunOptions o;
  o.env = {kDummyVideo, {"CORVELQUIN_RUN_FRAMES", "3"}};
  o.args = {"rom.sfc"};
  RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fs::path slot0 = player.path("saves/save0.sav");
  ASSERT_TRUE(fs::exists(slot0)) << "Autosave writes slot 0 at exit\n" << r.err;

  const fs::path own = player.path("saves/resume.sav"), keep = player.path("keep.sav"),
                 broken = player.path("broken.sav");
  fs::copy_file(slot0, own);
  fs::copy_file(slot0, keep);
  write_file(broken, "not a state");
  struct Case {
    std::string arg;
    fs::path file;
    std::string want_log;
    bool want_kept;
  } cases[] = {
      {"saves/resume.sav", own, "resume state loaded: " + own.string(), false},
      {"keep.sav", keep, "resume state loaded: " + keep.string(), true},
      {"broken.sav", broken, "resume state FAILED to load (kept): " + broken.string(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    o.args = {"--resume-state", c.arg, "rom.sfc"};
    r = player.run(o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, c.want_log)) << r.err;
    EXPECT_EQ(fs::exists(c.file), c.want_kept);
  }
}

TEST(DesktopStart, WithoutStandardErrorTheLogGoesBesideTheExecutable) {
  Player player(kTestSide);
  write_rom(player.path("rom.sfc"));
  write_file(player.path("config.ini"), kSoftwareConfig);
  RunOptions o;
  o.args = {"rom.sfc"};
  o.env = {kDummyVideo, {"CORVELQUIN_RUN_FRAMES", "2"}};
  o.close_stderr = true;
  const RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0);
  const std::string log = read_file(player.path("fablewick.log"));
  EXPECT_TRUE(contains(log, "entering main loop")) << log;
  EXPECT_TRUE(contains(log, "[Launcher] ROM: ")) << "standard output goes to the same file";
  EXPECT_EQ(r.out, "");
}

}  // namespace
