// The overlays in a real window (CI runs these under Xvfb): the self-test
// pad opens the save-state browser and then the rewind filmstrip with their
// pad chords, walks each and closes it with B; both overlays draw (the dump
// switches write one picture of each), and the game resumes where it was and
// runs every frame it was asked for.
#include <gtest/gtest.h>

#include <string>

#include "tests/title/desktop_run.h"

namespace {

using namespace desktop_run;

class DesktopOverlayGui : public WindowRun {};

TEST_F(DesktopOverlayGui, BrowserAndFilmstripOpenActCloseAndTheGameResumes) {
  Player player(kTestSide);
  write_rom(player.path("rom.sfc"));
  // Frames back to back: every pass runs a frame, so the pass after the
  // self-test pad's one-frame chord always reads it (with pacing, a late
  // frame on a busy machine can skip the only pass that would).
  write_file(player.path("config.ini"), "[General]\nDisableFrameDelay = 1\n");
  RunOptions o;
  o.args = {"rom.sfc"};
  o.env = {{"CORVELQUIN_RUN_FRAMES", "200"},
           {"CORVELQUIN_OVERLAY_SELFTEST_PAD", "30"},
           {"CORVELQUIN_OVERLAY_DUMP", "browser.ppm"},
           {"CORVELQUIN_REWIND_DUMP", "rewind.ppm"},
           no_leak_check()};
  const RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "ok: browser and rewind both opened and closed from the pad")) << r.out;
  EXPECT_TRUE(contains(r.err, "save-state browser OPEN")) << r.err;
  EXPECT_TRUE(contains(r.err, "save-state browser CLOSED after")) << r.err;
  EXPECT_TRUE(contains(r.err, "rewind filmstrip CLOSED after")) << r.err;
  EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 200 frames")) << r.err;
  // Nothing was loaded: the game's own frame count went on from where the
  // overlays froze it.
  EXPECT_EQ(sram_frames(rom_saves(player.dir(), "rom.sfc") / "save.srm"), 200u);
  for (const char* dump : {"browser.ppm", "rewind.ppm"}) {
    const std::string ppm = read_file(player.path(dump));
    EXPECT_EQ(ppm.rfind("P6\n", 0), 0u) << dump;
    EXPECT_GT(ppm.size(), 1000u) << dump;
  }
}

}  // namespace
