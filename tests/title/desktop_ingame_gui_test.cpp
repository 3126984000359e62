// The in-game launcher over a running game, in real windows (CI runs these
// under Xvfb): Ctrl+L opens the launcher's own window and context while the
// game window hides; stand-in pages change one setting and close; the game
// comes back and goes on. A setting a running game can take applies at once;
// a different audio rate, renderer or ROM restarts the executable, which
// resumes the game where it stood (or starts the other ROM afresh). Where the
// launcher's window cannot open, the self-test switch's launcher gives up at
// once and the game simply goes on.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <string>

#include "tests/title/desktop_run.h"

namespace {

using namespace desktop_run;

constexpr const char kDriver[] = FW_BINARY_DIR "/fablewick_ingame_driver";

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// Processes the run started (the restarted game) become this test's own
// children, so it can wait for them to end.
void adopt_orphans(void) { prctl(PR_SET_CHILD_SUBREAPER, 1); }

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
  RunResult run(const std::string& change, const char* frames = "120") {
    RunOptions o;
    o.args = {"rom.sfc"};
    o.env = {{"CORVELQUIN_RUN_FRAMES", frames}, {"FW_LAUNCHER_AT", "30"}, {"FW_LAUNCHER_CHANGE", change},
             no_leak_check()};
    RunResult r = player_->run(o);
    EXPECT_TRUE(wait_for_orphans(kTimeoutSeconds)) << "the restarted game did not end";
    // The restarted game writes to the same output files.
    r.out = read_file(player_->path("stdout.txt"));
    r.err = read_file(player_->path("stderr.txt"));
    return r;
  }
  // What the launcher saw and what the game saw after it.
  void expect_launcher_over_the_game(const RunResult& r) {
    EXPECT_TRUE(contains(r.err, "in-game launcher OPEN - guest frozen until RESUME")) << r.err;
    EXPECT_TRUE(contains(r.out, "[pages] open 1: over_paused_game=1 game_hidden=1 own_context=1")) << r.out;
    EXPECT_TRUE(contains(r.out, "[driver] launcher opened 1 time(s)")) << "a plain L does not open it again\n"
                                                                        << r.out;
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
  EXPECT_EQ(sram_frames(player_->path("saves/save.srm")), 120u);
}

TEST_F(DesktopIngameGui, QuitGameEndsTheRun) {
  const RunResult r = run("quit");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "in-game launcher: action=1")) << r.err;
  EXPECT_TRUE(contains(r.err, "exit: player quit from the in-game launcher after 30 frames")) << r.err;
  EXPECT_EQ(sram_frames(player_->path("saves/save.srm")), 30u);
}

TEST_F(DesktopIngameGui, ASettingARunningGameCannotTakeRestartsWhereTheGameStood) {
  write_file(player_->path("other.sfc"), std::string(131072, '\x01'));
  struct Case {
    std::string change;
    const char* reason;
    bool resumed;
    const char* restarted_says;  // on standard error of the restarted game
  } cases[] = {
      {"audio_freq=32000", "the audio rate", true, "audio device opened: freq=32000"},
      {"renderer=software", "the renderer", true, "renderer initialized: sdl-software"},
      {"rom=" + player_->path("other.sfc").string(), "a different ROM", false, "rom loaded: 131072 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    write_file(player_->path("config.ini"), "[General]\nDisableFrameDelay = 1\n");
    std::error_code ec;
    fs::remove(player_->path("saves/save.srm"), ec);
    const RunResult r = run(c.change, "60");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expect_launcher_over_the_game(r);
    const std::string tail = c.resumed ? " from this moment" : "";
    EXPECT_TRUE(contains(r.err, std::string("in-game launcher: ") + c.reason +
                                    " changed, which a running game cannot take; restarting" + tail + "\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "exit: in-game launcher: restarting to apply a setting after 30 frames")) << r.err;
    EXPECT_TRUE(contains(r.err, "in-game launcher: restarted")) << r.err;
    EXPECT_TRUE(contains(r.err, c.restarted_says)) << r.err;
    EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 60 frames")) << "the restarted game ran\n" << r.err;
    EXPECT_FALSE(fs::exists(player_->path("saves/resume.sav"))) << "the resume state is used up";
    if (c.resumed) {
      EXPECT_TRUE(contains(r.err, "resume state loaded: " + player_->path("saves/resume.sav").string())) << r.err;
      // The game's own count goes on from frame 30 in the new process.
      EXPECT_TRUE(contains(r.out, "f=1 w=31\n")) << r.out;
      EXPECT_TRUE(contains(r.out, "f=60 w=90\n")) << r.out;
    } else {
      EXPECT_FALSE(contains(r.err, "resume state")) << r.err;
      EXPECT_EQ(count(r.out, "f=1 w=1\n"), 2u) << "the other ROM starts afresh\n" << r.out;
    }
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
  EXPECT_EQ(sram_frames(player.path("saves/save.srm")), 40u);
  EXPECT_TRUE(contains(read_file(player.path("config.ini")), "Volume = 70"));
}

}  // namespace
