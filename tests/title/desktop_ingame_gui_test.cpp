// The in-game launcher over a running game, in real windows (CI runs these
// under Xvfb): Ctrl+L opens the launcher's own window and context while the
// game window hides; stand-in pages change one setting and close; the game
// comes back and goes on. A setting a running game can take applies at once;
// a different audio rate, output device, renderer or ROM restarts the
// executable, which resumes the game where it stood (or starts the other ROM
// afresh). Closing the launcher's window goes back to the game, whatever ROM
// was chosen, and a file the game would refuse is never restarted into.
// Where the launcher's window cannot open, the self-test switch's launcher
// gives up at once and the game simply goes on.
//
// With the launcher's own pages, ZEP_SCRIPT plays the player: two footer
// settings changed, screenshots of the launcher over the paused game at two
// widths against the reference pictures in tests/title/reference/ (see
// tests/support/reference_picture.h to renew them), RESUME; the game then
// takes a screenshot of its own window with its hotkey. "Check for updates
// on start" is there only in a copy that can update: a released one, not
// these test folders beside the build unless a test makes one a release.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cstdio>
#include <string>

#include "tests/support/reference_picture.h"
#include "tests/title/desktop_run.h"

namespace desktop_ingame_gui_test {

namespace {

using namespace desktop_run;

constexpr const char kDriver[] = FW_BINARY_DIR "/fablewick_ingame_driver";
constexpr const char kRefDir[] = FW_SOURCE_DIR "/tests/title/reference/";

// Processes the run started and left behind become this test's own
// children, so it can tell that there are none and end them if there are.
void adopt_orphans(void) { prctl(PR_SET_CHILD_SUBREAPER, 1); }

bool no_child_left(void) { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

// Waits for every child left behind; false when one had to be killed.
bool wait_for_orphans(int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(-1, &status, WNOHANG);
    if (done < 0) return true;  // no children left
    if (done == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

class DesktopIngameGui : public WindowRun {
 protected:
  void SetUp() override {
    WindowRun::SetUp();
    if (IsSkipped()) return;
    adopt_orphans();
    player_ = std::make_unique<Player>(kDriver);
    write_rom(player_->path("rom.sfc"));
    // Frames back to back, so the frame the hotkey goes down in is exact.
    write_file(player_->path("config.ini"), "[General]\nDisableFrameDelay = 1\n");
  }
  // `change` for the stand-in pages; empty: the launcher's own pages, which
  // the script in `extra` drives.
  RunResult run(const std::string& change, const char* frames = "120",
                std::vector<std::pair<std::string, std::string>> extra = {}) {
    RunOptions o;
    o.args = {"rom.sfc"};
    o.env = {{"CORVELQUIN_RUN_FRAMES", frames}, {"FW_LAUNCHER_AT", "30"}, {"FW_LAUNCHER_CHANGE", change},
             no_leak_check()};
    o.env.insert(o.env.end(), extra.begin(), extra.end());
    // The output as it stood when the wait for the run ended: a restarted
    // game is the same process, so it had ended by then too.
    const RunResult r = player_->run(o);
    EXPECT_TRUE(no_child_left()) << "the run left a process behind";
    EXPECT_TRUE(wait_for_orphans(kTimeoutSeconds));
    return r;
  }
  // What the launcher saw and what the game saw after it. `opens_told` is
  // the count the driver tells at the end: a restart replaced the process
  // that opened the launcher, and the restarted game is not driven again.
  void expect_launcher_over_the_game(const RunResult& r, int opens_told = 1) {
    EXPECT_TRUE(contains(r.err, "in-game launcher OPEN - guest frozen until RESUME")) << r.err;
    EXPECT_TRUE(contains(r.out, "[pages] open 1: over_paused_game=1 game_hidden=1 own_context=1")) << r.out;
    // A folder beside the build never updates: no box says it checks.
    EXPECT_TRUE(contains(r.out, " update_row=0\n")) << r.out;
    EXPECT_EQ(count(r.out, "[driver] launcher opened "), 1u) << r.out;
    EXPECT_TRUE(contains(r.out, "[driver] launcher opened " + std::to_string(opens_told) + " time(s)"))
        << "a plain L does not open it again\n" << r.out;
  }

  // The launcher resumed the paused game on its own ROM, which went on to
  // frame 120 in this process.
  void expect_resumed_in_one_process(const RunResult& r) {
    EXPECT_FALSE(contains(r.err, "player quit")) << r.err;
    EXPECT_TRUE(contains(r.err, "in-game launcher: action=0 rom=" + player_->path("rom.sfc").string() + "\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "in-game launcher CLOSED - settings applied, guest resuming")) << r.err;
    EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 120 frames")) << r.err;
    EXPECT_TRUE(contains(r.out, "f=120 w=120\n")) << "the game ran every frame, in one process\n" << r.out;
    EXPECT_EQ(sram_frames(rom_saves(player_->dir(), "rom.sfc") / "save.srm"), 120u);
  }

  std::unique_ptr<Player> player_;
};

TEST_F(DesktopIngameGui, ASettingTheGameCanTakeAppliesAtOnceAndTheGameGoesOn) {
  const RunResult r = run("volume=35");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  expect_launcher_over_the_game(r);
  EXPECT_TRUE(contains(r.out, "[driver] after the launcher: game_shown=1 game_context=1")) << r.out;
  EXPECT_TRUE(contains(r.err, "in-game launcher: action=0 rom=" + player_->path("rom.sfc").string())) << r.err;
  EXPECT_TRUE(contains(r.err, "in-game launcher CLOSED - settings applied, guest resuming")) << r.err;
  EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 120 frames")) << r.err;
  EXPECT_TRUE(contains(r.out, "f=120 w=120\n")) << "the game ran every frame, in one process\n" << r.out;
  EXPECT_FALSE(contains(r.err, "restart")) << r.err;
  EXPECT_TRUE(contains(read_file(player_->path("config.ini")), "Volume = 35"));
  // keybinds.ini, which the launcher edits, is read again once it closed.
  const size_t closed = r.out.find("[pages] close with volume=35\n");
  ASSERT_NE(closed, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[Keybinds] Loaded " + player_->path("keybinds.ini").string(), closed), std::string::npos)
      << r.out;
  EXPECT_EQ(sram_frames(rom_saves(player_->dir(), "rom.sfc") / "save.srm"), 120u);
}

// The player uses the keyboard, as the launcher's navigation allows:
// Backspace puts the focus on RESUME, the arrows move it, Space presses.
// Left passes QUIT GAME and reaches the two footer boxes; the skip box's
// question is answered "Skip on Boot" (right of "Cancel"). Backspace goes
// back to RESUME. The window then narrows to 800 units, where the boxes
// stand one above the other left of the buttons, none over another.
constexpr const char kFooterScript[] =
    "size:1100x880;wait:5;"
    "key:backspace;wait:2;key:left;wait:2;key:left;wait:2;key:space;wait:2;"  // "Check for updates on start" on
    "key:left;wait:2;key:space;wait:5;key:right;wait:2;key:space;wait:5;"  // "Skip launcher on boot" on
    "key:backspace;wait:5;shot:%s.png;"
    "size:800x600;wait:5;shot:%s_800.png;key:space;wait:30;quit";  // RESUME

TEST_F(DesktopIngameGui, TheLaunchersOwnPagesChangeSettingsOverThePausedGameAndItResumes) {
  write_file(player_->path("config.ini"), "[General]\nDisableFrameDelay = 1\n[KeyMap]\nScreenshot = F9\n");
  // A released copy, which offers the update check; it starts turned off, so
  // nothing is asked of a release service.
  write_file(player_->path("rom_identity.txt"), "expected dump\n");
  write_file(player_->path("corvelquin"), "");
  write_file(player_->path("update.ini"), "[Update]\nCheckOnStart = 0\n");
  const std::string shot = player_->path("ingame_launcher").string();
  char script[2048];
  std::snprintf(script, sizeof script, kFooterScript, shot.c_str(), shot.c_str());
  const RunResult r = run("", "120",
                          {{"FW_SHOT_AT", "100"}, {"ZEP_FORCE_USABLE_BOUNDS", "1280x1024"}, {"ZEP_SCRIPT", script}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "in-game launcher OPEN - guest frozen until RESUME")) << r.err;
  EXPECT_TRUE(contains(r.err, "in-game launcher: action=0 rom=" + player_->path("rom.sfc").string())) << r.err;
  EXPECT_TRUE(contains(r.err, "in-game launcher CLOSED - settings applied, guest resuming")) << r.err;
  EXPECT_TRUE(contains(r.out, "[driver] after the launcher: game_shown=1 game_context=1")) << r.out;
  EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 120 frames")) << r.err;
  EXPECT_TRUE(contains(r.out, "f=120 w=120\n")) << r.out;
  EXPECT_EQ(sram_frames(rom_saves(player_->dir(), "rom.sfc") / "save.srm"), 120u);
  // Both settings reached their files.
  EXPECT_TRUE(contains(read_file(player_->path("config.ini")), "SkipLauncher = 1"));
  EXPECT_EQ(read_file(player_->path("update.ini")), "[Update]\nCheckOnStart = 1\n");
  EXPECT_FALSE(contains(r.out, "[update]")) << "no check was begun\n" << r.out;
  // The launcher as the player saw it: QUIT GAME, RESUME in focus, both boxes
  // ticked; at 800 units wide the same, the boxes one above the other.
  expect_like_reference(shot + ".png", std::string(kRefDir) + "ingame_launcher.png");
  expect_like_reference(shot + "_800.png", std::string(kRefDir) + "ingame_launcher_800.png");
  // The game window back at its size, showing the game's teal picture.
  std::vector<fs::path> shots;
  for (const auto& e : fs::directory_iterator(player_->path("screenshots"))) shots.push_back(e.path());
  ASSERT_EQ(shots.size(), 1u) << r.out;
  const PictureDifference d = compare_pictures(load_picture(shots[0].string()), plain_picture(640, 480, 0x10, 0xA0, 0xA0));
  EXPECT_LT(d.mean, 1.0) << shots[0];
}

// Ctrl+L over the running game, then Backspace and Return, as on the start
// launcher where they play: here they resume, and the game goes on to its
// last frame. QUIT GAME beside RESUME is not what Backspace reaches.
TEST_F(DesktopIngameGui, BackspaceThenReturnResumesTheGame) {
  const std::string shot = player_->path("backspace").string();
  const std::string script = "wait:5;key:backspace;wait:5;shot:" + shot + ".png;key:return;wait:30;quit";
  const RunResult r = run("", "120", {{"ZEP_SCRIPT", script}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "in-game launcher OPEN - guest frozen until RESUME")) << r.err;
  EXPECT_TRUE(fs::exists(shot + ".png"));
  expect_resumed_in_one_process(r);
}

TEST_F(DesktopIngameGui, QuitGameEndsTheRun) {
  const RunResult r = run("quit");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "in-game launcher: action=1")) << r.err;
  EXPECT_TRUE(contains(r.err, "exit: player quit from the in-game launcher after 30 frames")) << r.err;
  EXPECT_EQ(sram_frames(rom_saves(player_->dir(), "rom.sfc") / "save.srm"), 30u);
}

// Ctrl+C in the terminal (SIGINT), or SIGTERM, while the launcher's own
// pages are open over the paused game: one signal ends the game, by the
// shut-down the game window's close takes (the battery save of the 30
// frames played, last_run_report.json), and nothing resumes. (Left alone,
// the run would end at its script's end, as a quit from the launcher.)
TEST_F(DesktopIngameGui, ASignalOverTheLauncherEndsTheGameWithItsSaveWritten) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    std::error_code ec;
    fs::remove_all(rom_saves(player_->dir(), "rom.sfc"), ec);
    fs::remove(player_->path("last_run_report.json"), ec);
    const std::string shown = player_->path("shown.png").string();
    fs::remove(shown, ec);
    RunOptions o;
    o.args = {"rom.sfc"};
    o.env = {{"CORVELQUIN_RUN_FRAMES", "120"}, {"FW_LAUNCHER_AT", "30"}, {"ZEP_SCRIPT", "wait:3;shot:" + shown + ";wait:6000"},
             no_leak_check()};
    // The signal goes once the launcher has drawn its pages.
    o.while_running = [&](pid_t pid) {
      if (!fs::exists(shown)) return false;
      kill(pid, sig);
      return true;
    };
    const RunResult r = player_->run(o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "in-game launcher OPEN - guest frozen until RESUME")) << r.err;
    EXPECT_TRUE(contains(r.err, "exit: SDL_QUIT event after 30 frames")) << r.err;
    EXPECT_FALSE(contains(r.err, "guest resuming")) << r.err;
    EXPECT_EQ(sram_frames(rom_saves(player_->dir(), "rom.sfc") / "save.srm"), 30u);
    EXPECT_TRUE(fs::exists(player_->path("last_run_report.json")));
  }
}

// The restart replaces the process in place: the game after it has the
// process id the test started (the driver tells it at the first frame), and
// the test's wait for that process ends only when the restarted game ends.
// The shut-down ran before it: config.ini, the resume state and the battery
// save of the ROM left are written.
TEST_F(DesktopIngameGui, ASettingARunningGameCannotTakeRestartsWhereTheGameStood) {
  const std::string other = player_->path("other.sfc").string();
  write_file(other, std::string(131072, '\x01'));
  const auto setting = [](const std::string& what) {
    return "in-game launcher: " + what + " changed, which a running game cannot take; restarting from this moment\n";
  };
  constexpr const char kApplies[] = "exit: in-game launcher: restarting to apply a setting after 30 frames\n";
  struct Case {
    std::string change;
    std::string says, stops;  // why the game restarts, and its exit line
    bool resumed;
    const char* restarted_says;  // on standard error of the restarted game
  } cases[] = {
      {"audio_freq=32000", setting("the audio rate"), kApplies, true, "audio device opened: freq=32000"},
      {"renderer=software", setting("the renderer"), kApplies, true, "renderer initialized: sdl-software"},
      // A device gone by the time the game opens it: the restarted game read
      // the name from config.ini, says so in one line and plays on the default.
      {"audio_device=USB headset that was unplugged", setting("audio output"), kApplies, true,
       "audio output \"USB headset that was unplugged\" is not there: using the system default"},
      // Another ROM is named: it is no setting.
      {"rom=" + other, "in-game launcher: another ROM was chosen, " + other + "; restarting to play it\n",
       "exit: in-game launcher: restarting to play " + other + " after 30 frames\n", false,
       "rom loaded: 131072 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    write_file(player_->path("config.ini"), "[General]\nDisableFrameDelay = 1\n");
    std::error_code ec;
    fs::remove_all(rom_saves(player_->dir(), "rom.sfc"), ec);  // the battery save and its backup
    const RunResult r = run(c.change, "60");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expect_launcher_over_the_game(r, 0);
    EXPECT_EQ(count(r.out, "[driver] pid=" + std::to_string(r.pid) + "\n"), 2u) << r.out;
    // SDL's dummy driver lists its one device, which the row offers.
    EXPECT_TRUE(contains(r.out, "[pages] output devices: 1 \"")) << r.out;
    EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    EXPECT_TRUE(contains(r.err, c.stops)) << r.err;
    EXPECT_TRUE(contains(r.err, "in-game launcher: restarting in place")) << r.err;
    EXPECT_TRUE(contains(r.err, c.restarted_says)) << r.err;
    EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 60 frames")) << "the restarted game ran\n" << r.err;
    EXPECT_EQ(count(r.err, "exit: "), 2u) << r.err;
    EXPECT_FALSE(fs::exists(player_->path("saves/resume.sav"))) << "the resume state is used up";
    if (c.resumed) {
      EXPECT_TRUE(contains(r.err, "resume state loaded: " + player_->path("saves/resume.sav").string())) << r.err;
      // The game's own count goes on from frame 30 in the new process.
      EXPECT_TRUE(contains(r.out, "f=1 w=31\n")) << r.out;
      EXPECT_TRUE(contains(r.out, "f=60 w=90\n")) << r.out;
    } else {
      EXPECT_FALSE(contains(r.err, "resume state")) << r.err;
      EXPECT_EQ(count(r.out, "f=1 w=1\n"), 2u) << "the other ROM starts afresh\n" << r.out;
      EXPECT_EQ(sram_frames(rom_saves(player_->dir(), "rom.sfc") / "save.srm"), 30u) << "the ROM left was saved";
    }
  }
}

// The program's file replaced while the game runs (a rebuild renames its new
// game over it): the restart starts the program now at that path, in the
// same process. Removed: the running program starts again from its own file.
// Nothing to start at all: the run says so and ends with status 1, the
// battery save written and the resume state removed, so the next start
// begins from the battery save.
TEST_F(DesktopIngameGui, ARestartAfterTheProgramsFileWasReplacedStartsWhatIsAtItsPath) {
  const std::string exe = player_->exe().string();
  // The new program says so, then runs the game (under another name in the
  // same folder, which stays the game's folder).
  const std::string game = player_->path("fablewick.game").string();
  fs::copy_file(kDriver, game);
  const std::string replacement = player_->path("replacement").string();
  struct Case {
    const char* what;
    std::string with;   // renamed over the executable; empty: it is removed
    const char* image;  // the running program's own file; null: /proc/self/exe
    int exit_code;
    bool new_program, restarted;
  } cases[] = {
      {"renamed over", replacement, nullptr, 0, true, true},
      {"removed", "", nullptr, 0, false, true},
      {"removed, nothing to start", "", "/nonexistent/running-image", 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove(exe, ec);
    fs::copy_file(kDriver, exe);
    write_file(replacement, "#!/bin/sh\necho \"[new program] pid=$$\"\nexec '" + game + "' \"$@\"\n");
    fs::permissions(replacement, fs::perms::owner_all);
    write_file(player_->path("config.ini"), "[General]\nDisableFrameDelay = 1\n");
    fs::remove_all(rom_saves(player_->dir(), "rom.sfc"), ec);
    const RunResult r = run("audio_freq=32000", "60",
                            {{"FW_REPLACE_EXE", exe},
                             {"FW_REPLACE_WITH", c.with},
                             {"FW_RELAUNCH_IMAGE", c.image ? c.image : ""}});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    const std::string replaced = c.with.empty() ? "[pages] removed " : "[pages] renamed over ";
    EXPECT_TRUE(contains(r.out, replaced + exe + ": ok\n")) << r.out;
    EXPECT_TRUE(contains(r.err, "in-game launcher: restarting in place")) << r.err;
    const std::string pid = std::to_string(r.pid);
    EXPECT_EQ(count(r.out, "[new program] pid=" + pid + "\n"), c.new_program ? 1u : 0u) << r.out;
    EXPECT_EQ(count(r.out, "[driver] pid=" + pid + "\n"), c.restarted ? 2u : 1u) << r.out;
    EXPECT_FALSE(fs::exists(player_->path("saves/resume.sav"))) << "used up, or removed";
    EXPECT_EQ(sram_frames(rom_saves(player_->dir(), "rom.sfc") / "save.srm"), c.restarted ? 90u : 30u);
    if (c.restarted) {
      EXPECT_TRUE(contains(r.err, "resume state loaded: " + player_->path("saves/resume.sav").string())) << r.err;
      EXPECT_TRUE(contains(r.out, "f=60 w=90\n")) << r.out;
      EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 60 frames")) << r.err;
    } else {
      EXPECT_TRUE(contains(r.err, "[relaunch] the running program cannot be started: No such file or directory\n"))
          << r.err;
      EXPECT_TRUE(contains(r.err, "in-game launcher: restart FAILED; start the game again (it goes on from its "
                                  "battery save; the resume state is removed)"))
          << r.err;
    }
  }
}

// Closing the launcher's window (F12 in it makes the driver close it as the
// close button or Alt+F4 would) goes back to the paused game, whatever ROM
// the player chose with Browse For ROM (a stand-in zenity answers): a file
// the game refuses, or one it would play, where the button says RESTART. The
// game goes on in the same process with its own ROM.
TEST_F(DesktopIngameGui, ClosingTheLauncherWindowGoesOnWithTheGameWhateverROMIsChosen) {
  write_file(player_->path("notes.sfc"), "These are my notes, not a ROM.\n");
  write_file(player_->path("empty.sfc"), "");
  write_file(player_->path("other.sfc"), std::string(131072, '\x01'));
  const fs::path bin = player_->path("bin");
  fs::create_directories(bin);
  const char* path = std::getenv("PATH");
  // Browse For ROM's centre in the 800 x 600 window.
  constexpr const char kBrowse[] = "size:800x600;wait:5;click:392,348;wait:10;";
  struct Case {
    const char* file;
    const char* refusal;  // the launcher's sentence on the card; null: it plays
  } cases[] = {
      {"notes.sfc", "The game cannot play this file: the ROM image is smaller than 32 KiB."},
      {"empty.sfc", nullptr},
      {"other.sfc", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    write_file(player_->path("config.ini"), "[General]\nDisableFrameDelay = 1\n");
    std::error_code ec;
    fs::remove(rom_saves(player_->dir(), "rom.sfc") / "save.srm", ec);
    fs::remove(player_->path("asked.txt"), ec);
    write_file(bin / "zenity", "#!/bin/sh\necho asked >> '" + player_->path("asked.txt").string() + "'\necho '" +
                                   player_->path(c.file).string() + "'\n");
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    const std::string script = std::string(kBrowse) + "key:f12;wait:600";
    const RunResult r = run("", "120", {{"ZEP_SCRIPT", script}, {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(player_->path("asked.txt")), "asked\n") << "Browse For ROM asked for the file";
    if (c.refusal) {
      EXPECT_TRUE(contains(r.err, std::string("launcher: ") + c.file + ": " + c.refusal)) << r.err;
    }
    EXPECT_TRUE(contains(r.err, "in-game launcher: action=0 rom=" + player_->path("rom.sfc").string() + "\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "in-game launcher CLOSED - settings applied, guest resuming")) << r.err;
    EXPECT_FALSE(contains(r.err, "restart")) << r.err;
    EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 120 frames")) << r.err;
    EXPECT_TRUE(contains(r.out, "[driver] after the launcher: game_shown=1 game_context=1")) << r.out;
    EXPECT_TRUE(contains(r.out, "f=120 w=120\n")) << "the game ran every frame, in one process\n" << r.out;
    EXPECT_EQ(sram_frames(rom_saves(player_->dir(), "rom.sfc") / "save.srm"), 120u);
  }
}

// Ctrl+L, Browse For ROM (the launcher's own browser: no desktop chooser
// here) and the path of a file the game will not restart on typed into its
// file field with Return: a zip, a text file, or a copy of the running ROM.
// The card takes the file (a refused one with the reason the command line
// gives for it, its "Cannot play <path>: <reason>."), the footer's main
// button stays RESUME, and Backspace then Return, or Escape, go on with the
// paused game in the same process, rom.cfg still naming its ROM.
TEST_F(DesktopIngameGui, AFileTheGameWillNotRestartOnLeavesResumeForTheKeys) {
  write_file(player_->path("demo.zip"), std::string("PK\x03\x04", 4) + std::string(60, '\0'));
  write_file(player_->path("notes.txt"), "These are my notes, not a ROM.\n");
  write_file(player_->path("copy.sfc"), read_file(player_->path("rom.sfc")));
  const fs::path bin = player_->path("bin");  // no desktop file chooser on this PATH
  fs::create_directories(bin);
  constexpr const char kBrowse[] = "size:800x600;wait:5;click:392,348;wait:10;";  // Browse For ROM's centre
  struct Case {
    const char* file;
    bool refused;
    const char* keys;
  } cases[] = {
      {"demo.zip", true, "key:backspace;wait:5;shot:%s;key:return"},
      {"notes.txt", true, "wait:2;key:escape"},
      {"copy.sfc", false, "key:backspace;wait:2;key:return"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::error_code ec;
    fs::remove(rom_saves(player_->dir(), "rom.sfc") / "save.srm", ec);
    fs::remove(player_->path("rom.cfg"), ec);
    // What the command line says of the file.
    std::string told;
    if (c.refused) {
      RunOptions o;
      o.args = {c.file};
      o.env = {{"SDL_VIDEODRIVER", "dummy"}, {"CORVELQUIN_RUN_FRAMES", "5"}};
      const RunResult cli = player_->run(o);
      EXPECT_EQ(cli.exit_code, 1) << cli.err;
      const std::string head = "Cannot play " + player_->path(c.file).string() + ": ";
      const size_t at = cli.err.find(head), end = cli.err.find(".\n", at);
      ASSERT_NE(end, std::string::npos) << cli.err;
      told = cli.err.substr(at + head.size(), end - at - head.size());
    }
    const std::string shot = player_->path(std::string("resume_over_") + c.file + ".png").string();
    char keys[512];
    std::snprintf(keys, sizeof keys, c.keys, shot.c_str());
    const std::string script = std::string(kBrowse) + "text:" + player_->path(c.file).string() +
                               ";wait:2;key:return;wait:5;" + keys + ";wait:600";
    const RunResult r = run("", "120", {{"ZEP_SCRIPT", script}, {"PATH", bin.string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    if (c.refused) {
      EXPECT_TRUE(contains(r.err, std::string("launcher: ") + c.file + ": The game cannot play this file: " + told +
                                      ".\n"))
          << "the card's reason is the command line's: " << told << "\n"
          << r.err;
    }
    expect_resumed_in_one_process(r);
    EXPECT_FALSE(contains(r.err, "restart")) << r.err;
    EXPECT_EQ(read_file(player_->path("rom.cfg")), player_->path("rom.sfc").string() + "\n");
  }
}

// A launcher that hands back a file the game refuses (here the stand-in
// pages, as PLAY) does not end the game: the ROM stays and the game goes on.
TEST_F(DesktopIngameGui, AFileTheGameRefusesIsNeverRestartedInto) {
  write_file(player_->path("notes.sfc"), "These are my notes, not a ROM.\n");
  write_file(player_->path("empty.sfc"), "");
  struct Case {
    const char* file;
    const char* why;
  } cases[] = {
      {"notes.sfc", "the ROM image is smaller than 32 KiB"},
      {"empty.sfc", "the file is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string chosen = player_->path(c.file).string();
    const RunResult r = run("rom=" + chosen);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expect_launcher_over_the_game(r);
    EXPECT_TRUE(contains(r.err, "in-game launcher: action=0 rom=" + chosen + "\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "in-game launcher: the game cannot play " + chosen + " (" + c.why +
                                    "); the ROM stays\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "in-game launcher CLOSED - settings applied, guest resuming")) << r.err;
    EXPECT_FALSE(contains(r.err, "restart")) << r.err;
    EXPECT_TRUE(contains(r.out, "f=120 w=120\n")) << r.out;
  }
}

// The title's self-test switch opens the in-game launcher, whose window
// cannot open on SDL's dummy video driver: the launcher is unavailable,
// nothing is applied and the game goes on.
TEST(DesktopIngame, SelfTestWithoutALauncherWindowLeavesTheGameRunning) {
  Player player(kTestSide);
  write_rom(player.path("rom.sfc"));
  write_file(player.path("config.ini"), "[Graphics]\nRenderer = software\n[Sound]\nVolume = 70\n");
  RunOptions o;
  o.args = {"rom.sfc"};
  o.env = {{"SDL_VIDEODRIVER", "dummy"}, {"CORVELQUIN_RUN_FRAMES", "40"}, {"CORVELQUIN_INGAME_LAUNCHER_SELFTEST", "10"}};
  const RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "[ingame_launcher_selftest] opening the launcher at frame 10\n")) << r.out;
  EXPECT_EQ(count(r.out, "[ingame_launcher_selftest]"), 1u);
  EXPECT_TRUE(contains(r.err, "in-game launcher: action=2 rom=(unchanged)")) << r.err;
  EXPECT_FALSE(contains(r.err, "settings applied")) << r.err;
  EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 40 frames")) << r.err;
  EXPECT_EQ(sram_frames(rom_saves(player.dir(), "rom.sfc") / "save.srm"), 40u);
  EXPECT_TRUE(contains(read_file(player.path("config.ini")), "Volume = 70"));
}

}  // namespace

}  // namespace desktop_ingame_gui_test
