// The MSU-1 on the floor game side, end to end through the headless runner:
// a track plays in the console's sound frames (its end seen by the game
// after its length in frames, its sound in the S-DSP's output at its pitch,
// the same with run-ahead, resumed at the same sample by a state, and first
// heard after a state file's load at its saved place), and DMA reads the
// data port as the CPU does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/apu/apu.h"
#include "core/apu/dsp.h"
#include "core/chips/msu1/msu1.h"
#include "core/snes.h"
#include "tests/support/msu1_pack.h"
#include "tests/support/scratch_folder.h"
#include "tests/title/gameside/floor/floor_run.h"

namespace floor_msu1_test {

namespace {

using floor_test::FloorRun;
using floor_test::FloorRunSetup;
using msu1_test::frame_at;

// 22,418 track frames last 22,418 x 534 / 735 = 16,287.4 console sound
// frames: 30.5 frames of 534. The NMIs 1 to 30 frames after the start see
// the track playing, the 31st sees it ended.
constexpr uint32_t kTrackFrames = 22418;
constexpr uint32_t kTrackSamples = 16288;  // console sound frames that carry it: ceil(16,287.4)
constexpr uint16_t kNmisPlaying = 30;

// msu1_track.s's work RAM.
constexpr uint32_t kPlaying = 0x0100, kDone = 0x0102, kStarted = 0x0103, kFirst = 0x0104;

// The fixture data file: byte i = 7i + 3.
uint8_t data_byte(uint32_t i) { return uint8_t(i * 7 + 3); }

class FloorMsu1 : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    unsetenv("CORVELQUIN_MSU1");
  }
  void TearDown() override {
    msu1_test::start(nullptr);  // closes the files before the folder goes
    ScratchFolderTest::TearDown();
  }
  // `fixture` as game.sfc with game.msu (which turns the MSU-1 on) and
  // track 1 beside it.
  std::unique_ptr<FloorRun> start(const char* fixture, int runahead = 0) {
    const std::vector<uint8_t> rom = floor_test::read_rom(fixture);
    write_text(path("game.sfc"), std::string(rom.begin(), rom.end()));
    std::string data(4096, '\0');
    for (uint32_t i = 0; i < data.size(); ++i) data[i] = char(data_byte(i));
    write_text(path("game.msu"), data);
    {
      msu1_test::Msu1Pack pack;  // for its track writer (it sets the MSU-1 up afresh when it goes)
      pack.write_track("game-1.pcm", msu1_test::frames(kTrackFrames), 0);
      write_text(path("game-1.pcm"), read_text(pack.path("game-1.pcm")));
    }
    return std::make_unique<FloorRun>(rom, std::vector<HeadlessPad>{}, FloorRunSetup{path("game.sfc"), runahead});
  }
};

// The index of the first sound frame whose right channel is not silent.
size_t first_sound(const std::vector<int16_t>& audio) {
  for (size_t i = 0; i + 1 < audio.size(); i += 2)
    if (audio[i + 1] != 0) return i / 2;
  return audio.size() / 2;
}

TEST_F(FloorMsu1, TheTrackEndsAfterItsLengthInFramesAndSoundsAtItsPitch) {
  auto run = start("msu1_track.sfc");
  ASSERT_TRUE(run->started);
  ASSERT_TRUE(msu1_active());
  run->run_to(40);
  EXPECT_EQ(WRAM[kStarted], 1);
  EXPECT_EQ(WRAM[kFirst], 0x11);  // revision 1, playing
  EXPECT_EQ(FloorRun::wram16(kPlaying), kNmisPlaying);
  EXPECT_EQ(WRAM[kDone], 0xA5);

  // The S-DSP is muted from reset: its output is the track alone. Every 534
  // sound frames the track is 735 frames on, exactly on a track frame.
  const std::vector<int16_t>& audio = run->audio;
  const size_t s0 = first_sound(audio);
  ASSERT_LT(s0 + kTrackSamples, audio.size() / 2);
  EXPECT_GT(s0, 0u);
  // Its first sound frames are the band-limited onset of the track's first
  // frame; from the first frames of 735 on the kernel's 64 frames lie in the
  // track's straight line (3i + 1, -5i - 2), given back exactly there.
  for (uint32_t k = 1; k <= 30; ++k) {
    const size_t at = 2 * (s0 + 534 * k);
    EXPECT_EQ(audio[at], frame_at(735 * k).left) << k;
    EXPECT_EQ(audio[at + 1], frame_at(735 * k).right) << k;
  }
  // Its last sound frame, then silence.
  EXPECT_NE(audio[2 * (s0 + kTrackSamples - 1) + 1], 0);
  for (size_t i = 2 * (s0 + kTrackSamples); i < audio.size(); ++i) ASSERT_EQ(audio[i], 0) << i;
}

// Run-ahead runs the frames ahead muted and puts the console back: the
// sound it plays is the plain run's, sample for sample.
TEST_F(FloorMsu1, RunAheadPlaysThePlainRunsSound) {
  std::vector<int16_t> plain;
  {
    auto run = start("msu1_track.sfc");
    ASSERT_TRUE(run->started);
    run->run_to(36);
    plain = run->audio;
    ASSERT_NE(first_sound(plain), plain.size() / 2);
  }
  auto ahead = start("msu1_track.sfc", 2);
  ASSERT_TRUE(ahead->started);
  ahead->run_to(36);
  EXPECT_EQ(FloorRun::wram16(kPlaying), kNmisPlaying);
  EXPECT_TRUE(ahead->audio == plain);
}

// A state taken mid-track and loaded, again and in another run (one where
// the track had not started yet), gives the same sound after it, byte for
// byte: the state holds the track's place to the fraction of a frame.
TEST_F(FloorMsu1, AStateSavedMidTrackResumesAtTheSameSample) {
  auto run = start("msu1_track.sfc");
  ASSERT_TRUE(run->started);
  run->run_to(13);
  const std::vector<uint8_t> image = floor_test::state_image();
  ASSERT_FALSE(image.empty());
  const size_t at = run->audio.size();
  run->run_to(25);
  const std::vector<int16_t> after(run->audio.begin() + long(at), run->audio.end());
  ASSERT_EQ(after.size(), 12u * 534 * 2);
  ASSERT_NE(first_sound(after), 0u + after.size() / 2) << "the track plays on after the state";

  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(savestate_load_memory(image.data(), image.size()));
    run->session.frame = 13;
    run->audio.resize(at);
    run->run_to(25);
    EXPECT_TRUE(std::vector<int16_t>(run->audio.begin() + long(at), run->audio.end()) == after);
  }
  run.reset();

  auto other = start("msu1_track.sfc");
  ASSERT_TRUE(other->started);
  ASSERT_FALSE(msu1_state()->playing);
  ASSERT_TRUE(savestate_load_memory(image.data(), image.size()));
  other->session.frame = 13;
  other->run_to(25);
  EXPECT_TRUE(other->audio == after);
  other->run_to(40);
  EXPECT_EQ(FloorRun::wram16(kPlaying), kNmisPlaying);
}

// A state file loaded plays the state's own sound first. The S-DSP's ring
// holds, at a save, the frames the sound device has not played yet (on a
// desktop 70 ms and more): sound from before the saved instant, which the
// player heard right after the save. The load drops them, so the first
// frame the device takes is the track at its saved place, not some 100 ms
// before it.
TEST_F(FloorMsu1, AStateFileLoadedFirstPlaysTheTrackAtItsSavedPlace) {
  auto run = start("msu1_track.sfc");
  ASSERT_TRUE(run->started);
  run->run_to(13);
  ASSERT_TRUE(msu1_state()->playing);
  // A device 2,400 frames (75 ms) behind: the ring's last frames unplayed.
  Dsp* dsp = g_snes->apu->dsp;
  dsp->ring_read = dsp->ring_write - 2400;
  const double place = double(msu1_state()->play_frame) + msu1_state()->play_phase / 534.0;
  // The track's frame i is (3i + 1, -5i - 2) in 16 bits: away from where
  // either side wraps, the sound at a place is the line's value there.
  const auto line = [](double slope, double offset, double at) {
    const double v = std::fmod(slope * at + offset + 32768.0, 65536.0);
    return (v < 0 ? v + 65536.0 : v) - 32768.0;
  };
  for (const double wrap : {32767.0 / 3, 98303.0 / 3, 32767.0 / 5, 98303.0 / 5})
    ASSERT_GT(std::fabs(place - wrap), 40.0) << "the place lies too near a wrap of the test track";
  const std::string file = path("state.sav");
  ASSERT_TRUE(savestate_save_file(file.c_str()));
  run->run_to(25);

  ASSERT_TRUE(savestate_load_file(file.c_str()));
  EXPECT_EQ(dsp_ring_available(dsp), 0u) << "the backlog of the save is not played";
  run->session.frame = 13;
  const size_t at = run->audio.size();
  run->run_to(14);
  ASSERT_GT(run->audio.size(), at + 1);
  EXPECT_NEAR(run->audio[at], line(3, 1, place), 1.0) << "track frame " << place;
  EXPECT_NEAR(run->audio[at + 1], line(-5, -2, place), 1.0) << "track frame " << place;
}

// DMA reads $2001 as the CPU does: the bytes it moves into work RAM are the
// data file's, equal to the CPU's own reads, and the data position moves
// with them.
TEST_F(FloorMsu1, DmaReadsTheDataPortAsTheCpuDoes) {
  auto run = start("msu1_dma.sfc");
  ASSERT_TRUE(run->started);
  run->run_to(2);
  ASSERT_EQ(WRAM[0x0100], 0xA5);
  EXPECT_EQ(WRAM[0x0101], 0) << "bytes where DMA and CPU differ";
  for (uint32_t i = 0; i < 64; ++i) {
    EXPECT_EQ(WRAM[0x0200 + i], data_byte(i)) << "DMA, byte " << i;
    EXPECT_EQ(WRAM[0x0300 + i], data_byte(i)) << "CPU, byte " << i;
  }
  EXPECT_EQ(WRAM[0x0102], data_byte(64));
}

}  // namespace

}  // namespace floor_msu1_test
