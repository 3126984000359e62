// The adaptive resampler: unit ratio, the steering clamp, priming with its
// ramp, underflow with its fade-out, and the restart after a state load.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/audio/audio_output.h"
#include "tests/host/audio/audio_rig.h"

namespace audio_output_test {

namespace {

using audio_test::AudioRig;

// Playing steadily: priming over, the fill measured, no ramp pending.
void set_playing(double smoothed_fill) {
  // Writes the resampler globals directly, so a test can skip priming and pick the measured fill.
  ResamplerState* rs = audio_resampler_state();
  rs->priming = false;
  rs->smoothed_fill = smoothed_fill;
  rs->fade_in_active = false;
  rs->fade_in_pos = 0;
  rs->fade_out_left = 0;
  rs->phase = 0.0;
}

std::vector<int16_t> resample(AudioRig& rig, int frames) {
  // The 0x5555 fill makes any frame the resampler leaves unwritten stand out from silence.
  std::vector<int16_t> block(size_t(frames) * 2, 0x5555);
  audio_resample(rig.dsp.get(), block.data(), frames);
  return block;
}

// The fill is at target and the rate is the DSP rate the rig resets to, so the step is exactly 1.
// The 534 output frames take 534 ring frames, the phase stays 0 and the samples come out
// unchanged.
TEST(AudioResample, UnitRatioConsumesExactlyTheBlock) {
  AudioRig rig;
  for (uint32_t i = 0; i < AUDIO_TARGET_FILL; ++i) rig.push(int16_t(i), int16_t(-int32_t(i)));
  set_playing(AUDIO_TARGET_FILL);
  const std::vector<int16_t> out = resample(rig, 534);
  EXPECT_EQ(rig.fill(), AUDIO_TARGET_FILL - 534);
  EXPECT_EQ(audio_resampler_state()->phase, 0.0);
  for (int i = 0; i < 534; ++i) {
    ASSERT_EQ(out[2 * i], i) << "frame " << i;
    ASSERT_EQ(out[2 * i + 1], -i) << "frame " << i;
  }
}

// The previous smoothed fill and the ring's fill steer the step. frame99 is the expected left
// sample at output frame 99.
struct SteerCase {
  const char* name;
  double previous_smoothed;
  uint32_t fill;
  int16_t frame99;  // 4 x index ramp, frame 99 at ring position 99 x step
};

class AudioSteer : public testing::TestWithParam<SteerCase> {};

TEST_P(AudioSteer, RatioIsClampedToHalfAPercent) {
  AudioRig rig;
  for (uint32_t i = 0; i < GetParam().fill; ++i) rig.push(int16_t(4 * i), 0);
  set_playing(GetParam().previous_smoothed);
  const std::vector<int16_t> out = resample(rig, 100);
  EXPECT_EQ(out[2 * 99], GetParam().frame99);
}

// The first and last cases sit far beyond the target in each direction, and both stop at the same
// half-percent limit.
INSTANTIATE_TEST_SUITE_P(Cases, AudioSteer,
                         testing::Values(SteerCase{"full_ring_plays_0_5_percent_fast", 10000.0, 8000, 397},
                                         SteerCase{"at_target", 2136.0, 2136, 396},
                                         SteerCase{"empty_ring_plays_0_5_percent_slow", 0.0, 300, 394}),
                         [](const testing::TestParamInfo<SteerCase>& info) { return info.param.name; });

// At 48 kHz the step is 32040 / 48000 = 0.6675. Frame 3 sits at 2.0025, which reads 6.0075 and
// gives 6, and 800 frames take 800 × 0.6675 = 534 ring frames.
TEST(AudioResample, OutputRateSetsTheStep) {
  AudioRig rig;
  recomp_output_rate_set(48000);
  for (uint32_t i = 0; i < AUDIO_TARGET_FILL; ++i) rig.push(int16_t(3 * i), 0);
  set_playing(AUDIO_TARGET_FILL);
  const std::vector<int16_t> out = resample(rig, 800);
  EXPECT_EQ(out[2 * 3], 6);  // frame 3 at ring position 2.0025
  EXPECT_EQ(AUDIO_TARGET_FILL - rig.fill(), 534u) << "800 frames at 48 kHz take 534 ring frames";
}

// One frame short of the target gives silence, counts one priming block and consumes nothing. One
// more frame ends priming, and the ramp then climbs 6400 / 64 = 100 per frame over 64 frames.
TEST(AudioResample, PrimingWaitsFor2136FramesThenRampsIn) {
  AudioRig rig;
  rig.push_constant(AUDIO_TARGET_FILL - 1, 6400, -6400);
  std::vector<int16_t> out = resample(rig, 200);
  for (int16_t s : out) ASSERT_EQ(s, 0);
  EXPECT_TRUE(audio_resampler_state()->priming);
  EXPECT_EQ(rig.fill(), AUDIO_TARGET_FILL - 1) << "nothing consumed while priming";
  ApuStatsCounters c;
  apustats_counters(&c);
  EXPECT_EQ(c.priming, 1u);

  rig.push(6400, -6400);
  out = resample(rig, 100);
  EXPECT_FALSE(audio_resampler_state()->priming);
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(out[2 * i], 100 * i) << "ramp frame " << i;
    ASSERT_EQ(out[2 * i + 1], -100 * i) << "ramp frame " << i;
  }
  for (int i = 64; i < 100; ++i) ASSERT_EQ(out[2 * i], 6400) << "frame " << i;
  EXPECT_FALSE(audio_resampler_state()->fade_in_active);
}

TEST(AudioResample, UnderflowKeepsWhatWasMadeAndFadesTheRest) {
  AudioRig rig;
  rig.push_constant(300, 6400, -3200);
  set_playing(AUDIO_TARGET_FILL);
  // Smoothed 2,044.2 gives a step of 0.99785: 299 frames fit in 300.
  const std::vector<int16_t> out = resample(rig, 534);
  // With 299 frames played, the last one is faded out over 64 frames as value × (63 - j) / 64. The
  // remaining 534 - 299 - 64 = 171 frames are zero, and the 235 frames not made count as missing.
  for (int i = 0; i < 299; ++i) ASSERT_EQ(out[2 * i], 6400) << "frame " << i;
  for (int j = 0; j < 64; ++j) {
    ASSERT_EQ(out[2 * (299 + j)], 6400 * (63 - j) / 64) << "fade frame " << j;
    ASSERT_EQ(out[2 * (299 + j) + 1], -3200 * (63 - j) / 64) << "fade frame " << j;
  }
  for (int i = 299 + 64; i < 534; ++i) ASSERT_EQ(out[2 * i], 0) << "frame " << i;

  ApuStatsCounters c;
  apustats_counters(&c);
  EXPECT_EQ(c.underflows, 1u);
  EXPECT_EQ(c.missing_frames, 235u);
  const ResamplerState* rs = audio_resampler_state();
  // The underflow restarts priming with a fade-in pending, so playback resumes through the ramp.
  EXPECT_TRUE(rs->priming);
  EXPECT_TRUE(rs->fade_in_active);
  EXPECT_EQ(rs->phase, 0.0);
  EXPECT_EQ(rs->last_left, 0) << "the fade-out ran out";
}

// The restart fades out from the last frame played without reading the ring, and it sets the
// smoothed fill below zero. The next block measures the ring afresh, and because the ring is above
// target the ramp starts at once: frame 32 is 1280 × 32 / 64 = 640.
TEST(AudioResample, RestartFadesOutFromTheLastFrameThenWaitsForTheRing) {
  AudioRig rig;
  rig.push_constant(5000, 1280, 640);
  set_playing(AUDIO_TARGET_FILL);
  resample(rig, 100);
  const uint32_t fill_before = rig.fill();

  audio_output_restart();  // a state load
  std::vector<int16_t> out = resample(rig, 100);
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(out[2 * i], 1280 * (63 - i) / 64) << "fade frame " << i;
    ASSERT_EQ(out[2 * i + 1], 640 * (63 - i) / 64) << "fade frame " << i;
  }
  for (int i = 64; i < 100; ++i) ASSERT_EQ(out[2 * i], 0);
  EXPECT_EQ(rig.fill(), fill_before) << "the fade-out consumes nothing";
  EXPECT_LT(audio_resampler_state()->smoothed_fill, 0.0) << "the old measurement is forgotten";

  out = resample(rig, 100);  // the ring holds enough: the ramp starts at once
  EXPECT_EQ(audio_resampler_state()->smoothed_fill, double(fill_before)) << "measured afresh";
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2 * 32], 1280 * 32 / 64);
  EXPECT_EQ(out[2 * 99], 1280);
}

// A null Dsp zeroes the whole block.
TEST(AudioResample, WithoutAConsoleItIsSilent) {
  AudioRig rig;
  std::vector<int16_t> block(64, 0x1234);
  audio_resample(nullptr, block.data(), 32);
  for (int16_t s : block) EXPECT_EQ(s, 0);
}

// The ring's 1000 plus the tone's 500 at the DSP rate gives 1500 on both channels. A mono request
// is zeroed instead.
TEST(AudioProduceBlock, MixesTheVoicesOverTheResampledAudio) {
  AudioRig rig;
  rig.push_constant(3000, 1000, 1000);
  set_playing(AUDIO_TARGET_FILL);
  static const int16_t tone[4] = {500, 500, 500, 500};
  ASSERT_TRUE(mixer_set_sample(1, tone, 4, AUDIO_DSP_RATE_HZ, 1));
  // A factor of 0 is taken as unity, as in the mixer's start checks.
  const MixerPlay play{1, 0, 100, 0, true, 0, 4};
  ASSERT_NE(mixer_play(&play), 0u);
  std::vector<int16_t> block(200);
  audio_produce_block(block.data(), 100, 2);
  // The rig's reset only stops voices, so the slot holding the static tone is cleared here.
  mixer_clear_sample(1);
  EXPECT_EQ(block[0], 1500);
  EXPECT_EQ(block[199], 1500);

  std::vector<int16_t> mono(10, 7);
  audio_produce_block(mono.data(), 10, 1);
  for (int16_t s : mono) EXPECT_EQ(s, 0) << "only stereo blocks are produced";
}

// The console makes 534 frames a guest frame (17,088 APU clocks over 32) at
// 60.0988 frames a second: 32,093 a second against the ring's nominal
// 32,040. Minutes of that against a real device rate neither drop nor
// repeat a frame: the resampler settles 0.17 % fast with the ring a little
// above its target, far from the throttle and from empty.
TEST(AudioResample, TheConsolesOwnRateIsAbsorbedOverMinutes) {
  constexpr double kFramesPerSecond = 21477272.7 / 357368;  // 60.0988
  constexpr uint32_t kGuestFrame = 534;
  constexpr int kBlock = 1024;
  constexpr double kSeconds = 180;
  for (const uint32_t rate : {48000u, 44100u}) {
    SCOPED_TRACE(rate);
    AudioRig rig;
    recomp_output_rate_set(rate);
    std::vector<int16_t> block(size_t(kBlock) * 2);
    uint64_t frames = 0, blocks = 0;
    uint32_t highest = 0, lowest_playing = DSP_RING_FRAMES;
    bool playing = false;
    // On a simulated clock, whichever comes first runs next: the next guest frame of 534 frames or
    // the next 1024-frame device block. The loop ends when both have passed 180 seconds.
    while (true) {
      const double next_frame = double(frames) / kFramesPerSecond;
      const double next_block = double(blocks) * kBlock / rate;
      if (next_frame > kSeconds && next_block > kSeconds) break;
      if (next_frame <= next_block) {
        rig.push_constant(kGuestFrame, 1000, -1000);
        ++frames;
        highest = std::max(highest, rig.fill());
      } else {
        audio_resample(rig.dsp.get(), block.data(), kBlock);
        ++blocks;
        // The lowest fill is tracked only after priming first ends, because the ring starts empty.
        playing = playing || !audio_resampler_state()->priming;
        if (playing) lowest_playing = std::min(lowest_playing, rig.fill());
      }
    }
    ASSERT_TRUE(playing);
    ApuStatsCounters counters;
    apustats_counters(&counters);
    EXPECT_EQ(counters.underflows, 0u) << "a repeated or missing frame";
    EXPECT_LT(highest, 4097u) << "the throttle would hold the guest back";
    EXPECT_GT(lowest_playing, 1000u);
    // Steady state: 1 + 0.05 x (fill - 2136) / 2136 = 32,093 / 32,040.
    EXPECT_NEAR(audio_resampler_state()->smoothed_fill, 2206.0, 40.0);
  }
}

}  // namespace

}  // namespace audio_output_test
