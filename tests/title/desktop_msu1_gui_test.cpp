// The MSU-1 track in the desktop program (the floor game side in a real
// window): the game sees the track end after its length in guest frames
// whether a sound device is open or not, and in turbo, which runs frames
// as fast as it can, it still plays at the console's speed. The fixture
// (tests/roms/msu1_track.s) counts the NMIs that see the track playing;
// the input driver prints that count every frame as "x=".
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "tests/support/msu1_pack.h"
#include "tests/title/desktop_run.h"

namespace desktop_msu1_gui_test {

namespace {

using namespace desktop_run;

constexpr const char kInputDriver[] = FW_BINARY_DIR "/fablewick_input_driver";

// 22,418 track frames: 16,287.4 console sound frames, 30.5 guest frames of
// 534; the NMIs 1-30 frames after the start see it playing.
constexpr uint32_t kTrackFrames = 22418;
constexpr unsigned kNmisPlaying = 30;
constexpr unsigned kDoneAndStarted = 0x01A5;  // $0102 DONE, $0103 STARTED

// The last "f=<frame> x=<x> y=<y>" line's numbers.
bool last_line(const std::string& out, unsigned* frame, unsigned* x, unsigned* y) {
  std::istringstream in(out);
  std::string line;
  bool found = false;
  while (std::getline(in, line))
    if (std::sscanf(line.c_str(), "f=%u x=%u y=%u", frame, x, y) == 3) found = true;
  return found;
}

class Msu1DesktopGui : public WindowRun {};

TEST_F(Msu1DesktopGui, TheTrackEndsAfterItsLengthInFramesWithOrWithoutSoundAndInTurbo) {
  std::string track;
  {
    msu1_test::Msu1Pack pack;
    pack.write_track("t-1.pcm", msu1_test::frames(kTrackFrames), 0);
    track = read_file(pack.path("t-1.pcm"));
  }
  struct Case {
    const char* name;
    int enable_audio;
    bool turbo;
  };
  for (const Case& c : {Case{"with a sound device", 1, false}, Case{"without one", 0, false},
                        Case{"in turbo with a sound device", 1, true}}) {
    SCOPED_TRACE(c.name);
    Player player(kInputDriver);
    write_file(player.path("game.sfc"), read_file(FW_ROM_DIR "/msu1_track.sfc"));
    write_file(player.path("game.msu"), std::string(16, '\0'));  // its data file turns the MSU-1 on
    write_file(player.path("game-1.pcm"), track);
    write_file(player.path("config.ini"), "[Sound]\nEnableAudio = " + std::to_string(c.enable_audio) + "\n");
    // Until the game has seen the end, at most 100 frames, then 3 more.
    write_file(player.path("run.txt"), std::string(c.turbo ? "turbo on\n" : "") + "until 102 == A5 100\nwait 3\nquit\n");
    RunOptions o;
    o.args = {"--script", "run.txt", "game.sfc"};
    o.env = {no_leak_check()};
    const RunResult r = player.run(o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "[MSU-1] enabled")) << r.out;
    EXPECT_EQ(contains(r.err, "No sound device could be opened"), false) << r.err;
    unsigned frame = 0, x = 0, y = 0;
    ASSERT_TRUE(last_line(r.out, &frame, &x, &y)) << r.out;
    EXPECT_EQ(x, kNmisPlaying);
    EXPECT_EQ(y, kDoneAndStarted);
    // Started in the first frame's NMI, seen ended 31 NMIs later.
    EXPECT_GE(frame, 32u);
    EXPECT_LE(frame, 36u);
  }
}

}  // namespace

}  // namespace desktop_msu1_gui_test
