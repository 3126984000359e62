// Whole start-ups and shut-downs of the executable, run as a player would
// but on SDL's dummy video and audio drivers: command lines it refuses, ROMs
// it cannot play, the setup build, and runs of the test game side that
// check the battery save, the resume state, run-ahead and the log file of a start
// without standard error. Runs in a real window are in desktop_gui_test.cpp.
#include <gtest/gtest.h>

#include "tests/title/desktop_run.h"

namespace desktop_start_test {

namespace {

using namespace desktop_run;

const std::pair<std::string, std::string> kDummyVideo{"SDL_VIDEODRIVER", "dummy"};
const char kSoftwareConfig[] = "[Graphics]\nRenderer = software\n";

// The player's folder ready for a game: rom.sfc and a config.ini on the
// software renderer (the dummy video driver has no OpenGL).
void ready_to_play(const Player& player, const std::string& config = kSoftwareConfig) {
  write_rom(player.path("rom.sfc"));
  write_file(player.path("config.ini"), config);
}

// A run of rom.sfc for `frames` frames on the dummy drivers.
RunOptions play_frames(const char* frames) {
  RunOptions o;
  o.args = {"rom.sfc"};
  o.env = {kDummyVideo, {"CORVELQUIN_RUN_FRAMES", frames}};
  return o;
}

TEST(DesktopStart, EndsBeforeTheGameWithTheRightWordsAndCode) {
  struct Case {
    const char* what;
    const char* exe;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    int want_code;
    std::vector<std::string> want_err;
    bool want_files;  // config.ini and last_run_report.json made (else nothing at all is written)
    std::string want_out_start;  // the beginning of standard output
  } cases[] = {
      {"unknown option", kTestSide, {"--bogus"}, {}, 2, {"unknown option: --bogus", "usage: "}, false, ""},
      {"both launcher flags", kTestSide, {"--launcher", "--no-launcher"}, {}, 2, {"mutually exclusive"}, false, ""},
      {"path option without its path", kTestSide, {"--rom"}, {}, 2, {"--rom requires a path"}, false, ""},
      // Asked for: the usage first and alone, on standard output.
      {"help", kTestSide, {"--help", "rom.sfc"}, {}, 0, {}, false, "usage: "},
      {"short help", kTestSide, {"-h", "--launcher", "--no-launcher"}, {}, 0, {}, false, "usage: "},
      {"no ROM and no file chooser",
       kTestSide,
       {},
       {{"PATH", "/nonexistent"}},
       1,
       {"[Launcher] No ROM selected - exiting.", "usage: ", "\nYou must legally own a copy of Fablewick.\n"},
       true,
       ""},
      {"setup build",
       kSetupSide,
       {"rom.sfc"},
       {},
       1,
       {"rom loaded: 65536 bytes", "This is a setup build: it has no game code of its own and cannot play a ROM.\n",
        "scripts/sample-project"},
       true,
       ""},
      {"a script that cannot be opened",
       kTestSide,
       {"--script", "missing.txt", "rom.sfc"},
       {},
       1,
       {"script: cannot open '"},
       true,
       ""},
      {"hotkey dump",
       kTestSide,
       {"missing.sfc"},
       {{"CORVELQUIN_KEYMAP_DUMP", "1"}},
       1,
       {"[keymap] Pause = Shift+P\n", "[keymap] Reset = Ctrl+R\n", "[keymap] VolumeUp = Keypad +\n",
        "[keymap] Screenshot = (unbound among the probed keys)\n",
        "[keymap] OpenLauncher = Ctrl+L\n"},
       true,
       ""},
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
    if (!c.want_out_start.empty()) {
      EXPECT_EQ(r.out.rfind(c.want_out_start, 0), 0u) << r.out;
      EXPECT_TRUE(contains(r.out, "  --resume-state <path> load this save state")) << r.out;
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(fs::exists(player.path("config.ini")), c.want_files);
    EXPECT_EQ(fs::exists(player.path("last_run_report.json")), c.want_files);
    if (c.want_files) {
      EXPECT_TRUE(contains(read_file(player.path("config.ini")), "[General]"));
    } else {
      const std::vector<std::string> untouched = {"fablewick", "rom.sfc", "stderr.txt", "stdout.txt"};
      EXPECT_EQ(names_in(player.dir()), untouched);
    }
    EXPECT_FALSE(contains(r.err, "entering main loop"));
    // Ending before the game is never a crash.
    EXPECT_FALSE(contains(r.err, "Error:")) << r.err;
    EXPECT_TRUE(names_starting(player.dir(), "crash_report_").empty());
  }
}

// A ROM that cannot be played is the player's input, not a fault: one line
// naming the file and the reason, exit code 1, no crash report, and rom.cfg
// still names the last ROM that played, so the next start without a ROM
// plays that one.
TEST(DesktopStart, RefusedRomsSayWhyOnceAndAreNeverRemembered) {
  Player player(kTestSide);
  ready_to_play(player);
  RunOptions o = play_frames("2");
  RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string remembered = player.path("rom.sfc").string() + "\n";
  ASSERT_EQ(read_file(player.path("rom.cfg")), remembered);

  write_file(player.path("garbage.sfc"), "this is not a ROM\n");
  write_file(player.path("empty.sfc"), "");
  fs::create_directory(player.path("folder.sfc"));
  struct Case {
    const char* arg;
    const char* reason;
  } cases[] = {
      {"missing.sfc", "there is no such file"},
      {"garbage.sfc", "the ROM image is smaller than 32 KiB"},  // the game side's own reason
      {"empty.sfc", "the file is empty"},
      {"folder.sfc", "it is a folder, not a file"},
      {"/dev/null", "it could not be read"},  // there, but no regular file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    o.args = {c.arg};
    r = player.run(o);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::string line = "Cannot play " + player.path(c.arg).string() + ": " + c.reason + ".\n";
    EXPECT_TRUE(contains(r.err, line)) << r.err;
    EXPECT_EQ(r.err.find("Cannot play"), r.err.rfind("Cannot play")) << "said once\n" << r.err;
    for (const char* noise : {"FATAL", "Error:", "Warning:", "crash report", "usage:", "[Launcher] ROM"})
      EXPECT_FALSE(contains(r.err, noise)) << noise << "\n" << r.err;
    EXPECT_TRUE(names_starting(player.dir(), "crash_report_").empty());
    EXPECT_EQ(read_file(player.path("rom.cfg")), remembered);
  }

  // The next start without a ROM plays the one rom.cfg remembers.
  o.args = {};
  r = player.run(o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "rom resolved: " + player.path("rom.sfc").string())) << r.err;
}

// The floor game side (which plays any LoROM or HiROM image) names what is
// wrong with an image that is no cartridge: noise, or text, whose printable
// title place is no header.
TEST(DesktopStart, TheFloorSaysWhyAFileIsNoCartridge) {
  Player player(FW_BINARY_DIR "/fablewick_input_driver");
  write_file(player.path("config.ini"), kSoftwareConfig);
  std::string noise(65536, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = char(i * 7 + (i >> 8) * 13);
  write_file(player.path("noise.sfc"), noise);
  std::string text;
  while (text.size() < 0x8000) text += "Close the window to quit; the battery save is written on the way out.\n";
  write_file(player.path("notes.txt"), text);
  for (const char* file : {"noise.sfc", "notes.txt"}) {
    SCOPED_TRACE(file);
    RunOptions o;
    o.args = {file};
    o.env = {kDummyVideo};
    const RunResult r = player.run(o);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "Cannot play " + player.path(file).string() +
                                    ": no SNES cartridge header found (this is not a LoROM or HiROM image).\n"))
        << r.err;
    EXPECT_FALSE(contains(r.err, "FATAL")) << r.err;
    EXPECT_TRUE(names_starting(player.dir(), "crash_report_").empty());
    EXPECT_FALSE(fs::exists(player.path("rom.cfg")));
  }
}

// A real fault still leaves its crash report, and the path printed for it is
// where the file is, whatever folder the run was started from.
TEST(DesktopStart, ARealFaultStillWritesItsCrashReport) {
  Player player(kTestSide);
  ready_to_play(player);
  const fs::path elsewhere = player.path("elsewhere");
  fs::create_directory(elsewhere);
  RunOptions o;
  o.cwd = elsewhere;
  o.args = {"../rom.sfc"};
  o.env = {kDummyVideo, {"CORVELQUIN_CRASH_TEST", "segv"}};
  const RunResult r = player.run(o);
  EXPECT_EQ(r.exit_code, 128 + SIGSEGV) << r.err;
  const std::vector<std::string> copies = names_starting(player.dir(), "crash_report_");
  ASSERT_EQ(copies.size(), 1u) << r.err;
  EXPECT_TRUE(contains(r.err, "[post_mortem] crash report preserved: " + player.path(copies[0]).string() + "\n"))
      << r.err;
  EXPECT_TRUE(contains(read_file(player.path("last_run_report.json")), "\"reason\": \"signal\""));
  EXPECT_TRUE(names_in(elsewhere).empty());
}

// A display named that does not answer: no X server listens on it.
const std::pair<std::string, std::string> kDeadDisplay{"DISPLAY", ":4093"};

// The launcher opens (no ROM named, a real video driver asked for) but the
// display does not answer: its window cannot open, the launcher answers
// "unavailable" and the ROM is chosen without it.
TEST(DesktopStart, LauncherWithoutADisplayFallsBackToTheRomChoice) {
  Player player(kTestSide);
  RunOptions o;
  o.env = {{"PATH", "/nonexistent"}, {"SDL_VIDEODRIVER", ""}, kDeadDisplay, {"WAYLAND_DISPLAY", ""}};
  const RunResult r = player.run(o);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  for (const char* w : {"launcher: opening GUI", "[launcher] no display to show the launcher on\n",
                        "launcher: action=2 rom=(none)", "[Launcher] No ROM selected - exiting."})
    EXPECT_TRUE(contains(r.err, w)) << "missing: " << w << "\n" << r.err;
}

// With no display to show the game on, a game that plays would run unseen
// until killed: the program says so in one sentence, its last line and in
// the run's report, and ends with status 1 before the game starts (no
// RUN_FRAMES here: a run that went on would only end at the harness's
// timeout). With nothing named it ends before SDL starts and writes no save
// folder; a named display that does not answer ends it as soon as SDL fell
// back to its offscreen driver. A driver asked for by name is the player's
// choice: the game plays on it (the dummy driver here, which loads no GL
// library whose leaks the sanitizer build would report).
TEST(DesktopStart, WithoutADisplayItSaysSoAndEndsBeforeTheGame) {
  const std::string advice = "; start it from a desktop session, or name a video driver in SDL_VIDEODRIVER.\n";
  const struct {
    const char* what;
    std::pair<std::string, std::string> display;
    const char* why;
    bool sdl_started;
  } cases[] = {
      {"none named", {"DISPLAY", ""}, "neither DISPLAY nor WAYLAND_DISPLAY is set", false},
      {"named, not answering", kDeadDisplay, "the display that DISPLAY or WAYLAND_DISPLAY names does not answer",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Player player(kTestSide);
    ready_to_play(player);
    RunOptions o;
    o.args = {"rom.sfc"};
    o.env = {c.display, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}};
    const RunResult r = player.run(o);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::string sentence = std::string("No display to show the game on: ") + c.why + advice;
    ASSERT_GE(r.err.size(), sentence.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - sentence.size()), sentence) << r.err;
    EXPECT_EQ(count(r.err, sentence), 1u) << "said once\n" << r.err;
    EXPECT_TRUE(contains(read_file(player.path("last_run_report.json")), c.why));
    EXPECT_EQ(contains(r.err, "SDL init ok: video=offscreen"), c.sdl_started) << r.err;
    EXPECT_FALSE(contains(r.err, "rom loaded")) << r.err;
    EXPECT_FALSE(fs::exists(player.path("saves")));
  }

  Player player(kTestSide);
  ready_to_play(player);
  RunOptions o;
  o.args = {"rom.sfc"};
  o.env = {kDummyVideo, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"CORVELQUIN_RUN_FRAMES", "3"}};
  const RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "SDL init ok: video=dummy")) << r.err;
  EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 3 frames")) << r.err;
  EXPECT_FALSE(contains(r.err, "No display")) << r.err;
}

// A video driver without OpenGL (SDL's dummy driver, named on purpose) and
// the OpenGL output asked for, by the renderer or by a shader preset: the
// game plays on the software renderer and says so in one line, which names
// the setting that asks for it; config.ini keeps the player's choice.
TEST(DesktopStart, ADriverWithoutOpenGlPlaysOnTheSoftwareRenderer) {
  const std::string line =
      "SDL's video driver \"dummy\" has no OpenGL: the game plays on the software renderer (Renderer = software)";
  const struct {
    const char* config;
    std::string says;
  } cases[] = {
      {"[Graphics]\nRenderer = opengl\n", line + ".\n"},
      {"[Graphics]\nRenderer = software\nShader = crt.glsl\n", line + ", without the shader preset.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    Player player(kTestSide);
    ready_to_play(player, c.config);
    const RunResult r = player.run(play_frames("3"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(count(r.err, "has no OpenGL"), 1u) << r.err;
    EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    EXPECT_TRUE(contains(r.err, "renderer initialized: sdl-software")) << r.err;
    EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 3 frames")) << r.err;
    EXPECT_EQ(read_file(player.path("config.ini")), c.config);
  }
}

TEST(DesktopStart, PlaysFramesAndKeepsTheBatterySaveAcrossRuns) {
  Player player(kTestSide);
  ready_to_play(player);
  RunOptions o = play_frames("12");
  RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "renderer initialized: sdl-software"));
  EXPECT_TRUE(contains(r.err, "entering main loop"));
  EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 12 frames"));
  EXPECT_TRUE(contains(r.err, "video totals: simulations=12 presentations=12"));
  EXPECT_EQ(sram_frames(rom_saves(player.dir(), "rom.sfc") / "save.srm"), 12u);
  EXPECT_EQ(read_file(player.path("rom.cfg")), player.path("rom.sfc").string() + "\n");

  o.env = {kDummyVideo, {"CORVELQUIN_RUN_FRAMES", "5"}};
  r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(sram_frames(rom_saves(player.dir(), "rom.sfc") / "save.srm"), 17u) << "read at start, written at exit";
}

// Run-ahead from the setting, the environment over it: every frame shown
// is one real frame, and the battery RAM the frames count in holds the real
// frames only (the frames ahead are rolled back).
TEST(DesktopStart, RunAheadFromTheSettingOrTheEnvironmentShowsEachRealFrameOnce) {
  Player player(kTestSide);
  ready_to_play(player, std::string(kSoftwareConfig) + "[General]\nRunAhead = 1\n");
  struct Case {
    const char* env;  // CORVELQUIN_RUNAHEAD; null: unset
    std::vector<std::string> want_err;
  } cases[] = {
      {nullptr, {"[runahead] 1 frame(s)\n"}},
      {"3", {"[runahead] 1 frame(s)\n[runahead] 3 frame(s)\n"}},
      {"two", {"[runahead] 1 frame(s)\n", "[runahead] CORVELQUIN_RUNAHEAD=two is not a number of frames; ignored\n"}},
  };
  uint32_t frames = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "(unset)");
    RunOptions o = play_frames("12");
    if (c.env) o.env.push_back({"CORVELQUIN_RUNAHEAD", c.env});
    const RunResult r = player.run(o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const std::string& w : c.want_err) EXPECT_TRUE(contains(r.err, w)) << "missing: " << w << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, "[runahead] snapshot buffer is ")) << r.err;
    EXPECT_FALSE(contains(r.err, "disabling run-ahead")) << r.err;
    EXPECT_TRUE(contains(r.err, "video totals: simulations=12 presentations=12")) << r.err;
    frames += 12;
    EXPECT_EQ(sram_frames(rom_saves(player.dir(), "rom.sfc") / "save.srm"), frames);
  }
}

TEST(DesktopStart, ResumeStateIsUsedUpOnlyWhenItIsTheHostsOwn) {
  Player player(kTestSide);
  ready_to_play(player, std::string(kSoftwareConfig) + "[General]\nAutosave = 1\n");
  RunOptions o = play_frames("3");
  RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fs::path slot0 = rom_saves(player.dir(), "rom.sfc") / "save1.sav";
  ASSERT_TRUE(fs::exists(slot0)) << "Autosave writes slot 1 at exit\n" << r.err;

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

// Two ROMs, each with its own states and battery save: each loads its own,
// and a state of the other is refused in one line with nothing loaded.
TEST(DesktopStart, TwoRomsKeepTheirSavesApart) {
  Player player(kTestSide);
  write_file(player.path("config.ini"), std::string(kSoftwareConfig) + "[General]\nAutosave = 1\n");
  std::string other(65536, '\0');
  other[100] = 1;
  write_rom(player.path("a.sfc"));
  write_file(player.path("b.sfc"), other);
  const fs::path saves_a = rom_saves(player.dir(), "a.sfc"), saves_b = rom_saves(player.dir(), "b.sfc");
  ASSERT_NE(saves_a, saves_b);
  RunOptions o;
  o.env = {kDummyVideo, {"CORVELQUIN_RUN_FRAMES", "3"}};
  o.args = {"a.sfc"};
  RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  o.env = {kDummyVideo, {"CORVELQUIN_RUN_FRAMES", "5"}};
  o.args = {"b.sfc"};
  r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(sram_frames(saves_a / "save.srm"), 3u);
  EXPECT_EQ(sram_frames(saves_b / "save.srm"), 5u) << "b started from a battery save of its own";
  for (const fs::path& f : {saves_a / "save1.sav", saves_b / "save1.sav"}) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_FALSE(fs::exists(player.path("saves/save.srm")));

  // Each loads its own (Autosave's slot 1 at the start).
  o.env = {kDummyVideo, {"CORVELQUIN_RUN_FRAMES", "2"}};
  o.args = {"a.sfc"};
  r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "saves: saves/" + saves_a.filename().string())) << r.err;
  EXPECT_TRUE(contains(r.out, "*** Loading slot 1: " + (fs::path("saves") / saves_a.filename() / "save1.sav").string()))
      << r.out;
  EXPECT_FALSE(contains(r.err, "Not loading")) << r.err;
  EXPECT_EQ(sram_frames(saves_a / "save.srm"), 5u);

  // The other's is refused, in one line, and nothing is loaded.
  const std::string b_state = (saves_b / "save1.sav").string();
  o.args = {"a.sfc", "--resume-state", b_state};
  r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string line = "Not loading " + b_state + ": it was saved from another game (\"b\", CRC-32 ";
  EXPECT_TRUE(contains(r.err, line)) << r.err;
  EXPECT_EQ(r.err.find("Not loading"), r.err.rfind("Not loading")) << r.err;
  EXPECT_TRUE(contains(r.err, "resume state FAILED to load (kept): " + b_state)) << r.err;
  EXPECT_TRUE(fs::exists(b_state));
  EXPECT_EQ(sram_frames(saves_a / "save.srm"), 7u) << "a's own state and battery save went on";
  EXPECT_EQ(sram_frames(saves_b / "save.srm"), 5u);
}

// A self-test that fails (here the rewind it waits for is switched off)
// never ends the run as a success.
TEST(DesktopStart, AFailedSelfTestEndsTheRunWithExitCode1) {
  Player player(kTestSide);
  ready_to_play(player, std::string(kSoftwareConfig) + "[General]\nDisableFrameDelay = 1\n");
  RunOptions o = play_frames("160");
  o.env.push_back({"CORVELQUIN_OVERLAY_SELFTEST_PAD", "5"});
  o.env.push_back({"CORVELQUIN_REWIND", "0"});
  const RunResult r = player.run(o);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(contains(r.out, "[overlay_selftest_pad] FAIL")) << r.out;
  EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 160 frames")) << r.err;
}

// Coverage capture writes its last checkpoint when the game ends normally,
// however short the session.
TEST(DesktopStart, CoverageGetsAFinalCheckpointAtANormalExit) {
  Player player(FW_BINARY_DIR "/fablewick_input_driver");
  write_file(player.path("config.ini"), kSoftwareConfig);
  RunOptions o;
  o.args = {FW_ROM_DIR "/smoke.sfc", "--coverage-capture=on"};
  o.env = {kDummyVideo, {"CORVELQUIN_RUN_FRAMES", "2"}, {"CORVELQUIN_TIER2_MANIFEST", "cov.json"}};
  const RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string checkpoint = read_file(player.path("cov.json"));
  EXPECT_TRUE(contains(checkpoint, "\"checkpoint_complete\":true}")) << checkpoint.substr(0, 200);
}

TEST(DesktopStart, WithoutStandardErrorTheLogGoesBesideTheExecutable) {
  Player player(kTestSide);
  ready_to_play(player);
  RunOptions o = play_frames("2");
  o.close_stderr = true;
  const RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0);
  const std::string log = read_file(player.path("fablewick.log"));
  EXPECT_TRUE(contains(log, "entering main loop")) << log;
  EXPECT_TRUE(contains(log, "[Launcher] ROM: ")) << "standard output goes to the same file";
  EXPECT_EQ(r.out, "");
}

}  // namespace

}  // namespace desktop_start_test
