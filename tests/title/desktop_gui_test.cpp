// The executable in a real window (CI runs these under Xvfb): the first start
// of a player with no configuration plays on OpenGL, the software renderer
// plays and presents every frame, and closing the window (SDL turns SIGTERM
// into a quit event) shuts down cleanly with the battery save written.
//
// SDL_Quit unloads the X11 and OpenGL libraries SDL opened, so at exit
// LeakSanitizer cannot tell their leftovers from ours ("unknown module") and
// no suppression matches them: these runs leave leak checking to the
// dummy-driver runs of the same start-up and shut-down in
// desktop_start_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/title/desktop_run.h"

namespace {

using namespace desktop_run;

class DesktopGui : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
  }
  // The child's sanitizer options without the leak check.
  static std::pair<std::string, std::string> no_leak_check() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {"ASAN_OPTIONS", std::string(asan && *asan ? asan : "") + ":detect_leaks=0"};
  }
};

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
  EXPECT_EQ(sram_frames(player.path("saves/save.srm")), 10u);
}

TEST_F(DesktopGui, ClosingTheWindowShutsDownWithTheBatterySaveWritten) {
  Player player(kTestSide);
  write_rom(player.path("rom.sfc"));
  write_file(player.path("config.ini"), "[Graphics]\nRenderer = software\n");
  RunOptions o;
  o.args = {"rom.sfc"};
  o.env = {no_leak_check()};
  // The saves folder appears once SDL runs (and turns SIGTERM into a quit
  // event); a few frames later the window is closed.
  int polls_since_saves = 0;
  o.while_running = [&](pid_t pid) {
    if (!fs::exists(player.path("saves"))) return false;
    if (++polls_since_saves < 10) return false;
    kill(pid, SIGTERM);
    return true;
  };
  const RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "window created: 640x480"));
  EXPECT_TRUE(contains(r.err, "exit: SDL_QUIT event after ")) << r.err;
  EXPECT_TRUE(contains(r.err, "frame service: implementation=HLE"));
  EXPECT_GT(sram_frames(player.path("saves/save.srm")), 0u);
}

}  // namespace
