// The MSU-1 track in the host's output blocks: level and volume, looping
// (loop regions shorter than a block included) and the end of a track,
// seamless resampling across blocks, and set-up racing the audio thread.
#include "host/audio/msu1_mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/emu_lock.h"
#include "core/chips/msu1/msu1.h"
#include "runtime/frame_driver.h"
#include "tests/host/audio/audio_rig.h"
#include "tests/support/msu1_pack.h"

namespace {

using namespace msu1_test;

// The output rate for a test, put back afterwards.
struct OutputRate {
  explicit OutputRate(uint32_t hz) { recomp_output_rate_set(hz); }
  ~OutputRate() { recomp_output_rate_set(AUDIO_DSP_RATE_HZ); }
};

// Mixes `total` frames over a block of `fill` in calls of `block` frames.
std::vector<int16_t> mix(int total, int block, int16_t fill = 0) {
  std::vector<int16_t> out(size_t(total) * 2, fill);
  for (int at = 0; at < total; at += block) msu1_mix(out.data() + 2 * at, std::min(block, total - at));
  return out;
}

// The track frames a stretch of output at the track's own rate must hold:
// `sequence` of frame indices, -1 for silence.
std::vector<int16_t> expected(const std::vector<int>& sequence) {
  std::vector<int16_t> out;
  for (int i : sequence) {
    out.push_back(i < 0 ? 0 : frame_at(uint32_t(i)).left);
    out.push_back(i < 0 ? 0 : frame_at(uint32_t(i)).right);
  }
  return out;
}

TEST(Msu1Mix, AddsTheTrackAtItsVolumeAndAdvancesEvenWhenSilent) {
  OutputRate rate(MSU1_RATE_HZ);  // one track frame per output frame
  Msu1Pack pack;
  pack.write_track("g-1.pcm", frames(100), 0);
  start(pack.path("g").c_str());
  play(1, 0x01);
  msu1_write_register(0x2006, 128);
  std::vector<int16_t> out = mix(10, 10, 1000);
  for (int j = 0; j < 10; ++j) {
    EXPECT_EQ(out[2 * j], 1000 + frame_at(j).left * 128 / 255) << j;
    EXPECT_EQ(out[2 * j + 1], 1000 + frame_at(j).right * 128 / 255) << j;
  }
  msu1_write_register(0x2006, 0);
  EXPECT_EQ(mix(10, 10, 1000), std::vector<int16_t>(20, 1000));  // untouched ...
  msu1_write_register(0x2006, 255);
  out = mix(2, 2);
  EXPECT_EQ(out[0], frame_at(20).left);  // ... while the track went on
  // Saturation at both ends.
  pack.write_track("g-2.pcm", {{30000, -30000}, {30000, -30000}}, 0);
  play(2, 0x01);
  out = mix(1, 1, 10000);
  EXPECT_EQ(out[0], 32767);
  out = mix(1, 1, -10000);
  EXPECT_EQ(out[1], -32768);
}

TEST(Msu1Mix, TheAudioBlockCarriesTheTrack) {
  audio_test::AudioRig rig;  // an empty ring: the console's part is silence
  OutputRate rate(MSU1_RATE_HZ);
  Msu1Pack pack;
  pack.write_track("g-1.pcm", frames(100), 0);
  start(pack.path("g").c_str());
  play(1, 0x01);
  std::vector<int16_t> block(2 * 16, 0x5555);
  audio_produce_block(block.data(), 16, 2);
  EXPECT_EQ(block, expected({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
}

TEST(Msu1Mix, LoopsAndEndsAsTheTrackSays) {
  OutputRate rate(MSU1_RATE_HZ);
  struct Case {
    const char* name;
    uint32_t frames;
    int64_t loop;        // loop point; -1: a file without a header
    uint8_t control;     // $2007
    int total;
    std::vector<int> want;  // frame indices, -1 silence
    bool playing_after;
  };
  const std::vector<Case> cases = {
      {"loop point 4 of 10", 10, 4, 0x03, 24, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 4, 5, 6, 7, 8, 9, 4, 5, 6, 7, 8, 9, 4, 5}, true},
      {"a one-frame loop shorter than any block", 6, 5, 0x03, 14, {0, 1, 2, 3, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5}, true},
      {"a two-frame loop", 5, 3, 0x03, 11, {0, 1, 2, 3, 4, 3, 4, 3, 4, 3, 4}, true},
      {"no header loops to byte 0", 4, -1, 0x03, 10, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1}, true},
      {"no repeat ends", 6, 2, 0x01, 10, {0, 1, 2, 3, 4, 5, -1, -1, -1, -1}, false},
      {"loop point at the end", 6, 6, 0x03, 10, {0, 1, 2, 3, 4, 5, -1, -1, -1, -1}, false},
      {"loop point past the end", 6, 1000, 0x03, 10, {0, 1, 2, 3, 4, 5, -1, -1, -1, -1}, false},
      {"an empty track", 0, 0, 0x03, 4, {-1, -1, -1, -1}, false},
  };
  for (const Case& c : cases) {
    for (int block : {c.total, 1, 3, 7}) {
      Msu1Pack pack;
      if (c.loop < 0)
        pack.write_bare_track("t-1.pcm", frames(c.frames));
      else
        pack.write_track("t-1.pcm", frames(c.frames), uint32_t(c.loop));
      start(pack.path("t").c_str());
      play(1, c.control);
      ASSERT_TRUE(msu1_state()->playing) << c.name;
      EXPECT_EQ(mix(c.total, block), expected(c.want)) << c.name << ", blocks of " << block;
      EXPECT_EQ(bool(msu1_state()->playing), c.playing_after) << c.name << ", blocks of " << block;
      EXPECT_EQ((msu1_read_register(0x2000) & 0x10) != 0, c.playing_after) << c.name;
    }
  }
}

TEST(Msu1Mix, ResamplesWithoutSeamsBetweenBlocks) {
  // Frame i is (3i + 1, -5i - 2): a line, so every interpolated value is
  // known exactly.
  for (uint32_t hz : {48000u, 32040u, 22050u, 96000u}) {
    OutputRate rate(hz);
    Msu1Pack pack;
    pack.write_track("r-1.pcm", frames(5000), 0);
    start(pack.path("r").c_str());
    play(1, 0x01);
    const double step = double(MSU1_RATE_HZ) / hz;
    for (int block : {2000, 1, 5, 534, 800}) {
      play(1, 0x01);
      const std::vector<int16_t> out = mix(2000, block);
      // Within the rounding of the carried position: a lost or repeated
      // source frame would be off by 3 and 5.
      int worst = 0;
      for (int j = 0; j < 2000; ++j) {
        const double p = j * step;
        worst = std::max(worst, std::abs(out[2 * j] - int(1 + 3 * p)));
        worst = std::max(worst, std::abs(out[2 * j + 1] - int(-2 - 5 * p)));
      }
      EXPECT_LE(worst, 1) << hz << " Hz in blocks of " << block;
    }
  }
}

TEST(Msu1Mix, NothingWhenStoppedOrOff) {
  OutputRate rate(MSU1_RATE_HZ);
  Msu1Pack pack;
  pack.write_track("s-1.pcm", frames(50), 0);
  start(pack.path("s").c_str());
  play(1, 0x01);
  msu1_write_register(0x2007, 0x00);
  EXPECT_EQ(mix(8, 8, 7), std::vector<int16_t>(16, 7));
  play(2, 0x01);  // missing: refused
  EXPECT_EQ(mix(8, 8, 7), std::vector<int16_t>(16, 7));
  play(1, 0x01);
  start(nullptr);  // a new set-up closes the track
  EXPECT_EQ(msu1_state()->track_file, nullptr);
  EXPECT_EQ(mix(8, 8, 7), std::vector<int16_t>(16, 7));
}

// A new set-up closes the track while the audio thread may be reading it:
// it waits for the lock the audio thread holds around each block.
TEST(Msu1Mix, SetUpWaitsForTheAudioThreadBeforeClosingTheTrack) {
  OutputRate rate(48000);
  Msu1Pack pack;
  pack.write_track("c-1.pcm", frames(20000), 100);
  const std::string base = pack.path("c");
  testing::internal::CaptureStdout();
  start(base.c_str());
  play(1, 0x03);
  ASSERT_TRUE(msu1_state()->playing);

  host_emulation_mutex_lock();  // the audio thread inside a block
  std::vector<int16_t> block(2 * 256);
  msu1_mix(block.data(), 256);
  std::atomic<bool> set_up{false};
  std::thread main_thread([&] {
    start(base.c_str());
    set_up = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(set_up);
  EXPECT_NE(msu1_state()->track_file, nullptr);
  msu1_mix(block.data(), 256);  // still readable
  host_emulation_mutex_unlock();
  main_thread.join();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(set_up);
  EXPECT_EQ(msu1_state()->track_file, nullptr);
}

}  // namespace
