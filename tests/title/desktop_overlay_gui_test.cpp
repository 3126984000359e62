// The overlays in a real window (CI runs these under Xvfb): the self-test
// pad opens the save-state browser and then the rewind filmstrip with their
// pad chords, walks each and closes it with B; both overlays draw (the dump
// switches write one picture of each), and the game resumes where it was and
// runs every frame it was asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/title/desktop_run.h"

namespace desktop_overlay_gui_test {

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

// The browser self-tests: a save and a load through the browser's pad
// buttons pass on a good slot; a slot that cannot be loaded fails the run
// with a non-zero exit.
TEST_F(DesktopOverlayGui, BrowserSelfTestsSaveAndLoadAndAFailedLoadFailsTheRun) {
  Player player(kTestSide);
  write_rom(player.path("rom.sfc"));
  write_file(player.path("config.ini"), "[General]\nDisableFrameDelay = 1\n");
  RunOptions o;
  o.args = {"rom.sfc"};
  o.env = {{"CORVELQUIN_RUN_FRAMES", "40"}, {"CORVELQUIN_OVERLAY_SELFTEST", "10"},
           {"CORVELQUIN_OVERLAY_SELFTEST_SAVELOAD", "1"}, no_leak_check()};
  RunResult r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const char* line : {"[overlay_selftest] opening save-state browser at frame 10", "[overlay_selftest] pad X (save)...",
                           "[overlay_selftest] pad A (load)...", "[overlay_selftest] after load, menu is closed",
                           "[overlay_selftest] pumped 30 present passes, closed: ok"})
    EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
  EXPECT_FALSE(contains(r.out, "FAILED")) << r.out;

  // Saved at frame 10 by one switch, loaded at frame 25 by the other.
  o.env = {{"CORVELQUIN_RUN_FRAMES", "40"}, {"CORVELQUIN_OVERLAY_SELFTEST", "10"},
           {"CORVELQUIN_OVERLAY_SELFTEST_SAVEONLY", "1"}, {"CORVELQUIN_OVERLAY_SELFTEST_LOADAT", "25"},
           no_leak_check()};
  r = player.run(o);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "[overlay_selftest] pad X (save) only")) << r.out;
  EXPECT_TRUE(contains(r.out, "[overlay_selftest] loading the state saved earlier, at frame 25")) << r.out;
  EXPECT_TRUE(contains(r.out, "[overlay_selftest] load issued")) << r.out;
  EXPECT_FALSE(contains(r.out, "FAILED")) << r.out;

  // The slot broken: the load fails and so does the run.
  std::vector<std::filesystem::path> slots;
  for (const auto& e : std::filesystem::recursive_directory_iterator(player.dir()))
    if (e.path().extension() == ".sav") slots.push_back(e.path());
  ASSERT_FALSE(slots.empty());
  for (const auto& slot : slots) write_file(slot, "not a save state");
  o.env = {{"CORVELQUIN_RUN_FRAMES", "40"}, {"CORVELQUIN_OVERLAY_SELFTEST_LOADAT", "10"}, no_leak_check()};
  r = player.run(o);
  EXPECT_NE(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "[overlay_selftest] FAILED: the load did not happen (LOAD FAILED: SLOT 01)")) << r.out;
}

}  // namespace

}  // namespace desktop_overlay_gui_test
