// Host sample mixer: interpolation, saturation, looping and ending voices,
// wide rate factors, start validation, handles, and slots cleared while the
// audio thread mixes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/emu_lock.h"
#include "host/audio/mixer.h"

namespace audio_mixer_test {

namespace {

// Each test starts and ends with every voice stopped and every slot empty. This matters because
// slots here point at static arrays and at heap buffers, and those must not outlive the test that
// set them.
struct Mixer : testing::Test {
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // Voices are stopped before their slots are cleared. Slot ids run from 1 to MIXER_SLOTS
  // inclusive, and id 0 is refused.
  static void reset(void) {
    mixer_stop_all();
    for (int id = 1; id <= MIXER_SLOTS; ++id) mixer_clear_sample(id);
  }
  // Defaults are full volume, unity rate, no loop and start at frame 0. The result is the voice
  // handle, or 0 when the start is refused.
  static uint32_t play(int id, int32_t volume = 100, int32_t factor = MIXER_UNITY_RATE, bool loop = false,
                       uint32_t loop_start = 0, uint32_t loop_end = 0, uint32_t start = 0) {
    // Aggregate initialisation follows MixerPlay's field order: id, start, volume, factor, loop,
    // loop_start, loop_end.
    const MixerPlay p{id, start, volume, factor, loop, loop_start, loop_end};
    return mixer_play(&p);
  }
};

// The third argument is a 32-bit fraction between the frame and the next, so 0x80000000 is one
// half: frames 0 and 1 give (0 + 1000) / 2 = 500.
TEST_F(Mixer, SampleAtInterpolatesTowardsZeroAndHoldsTheLastFrame) {
  const int16_t data[] = {0, 1000, 0, -1001, 7};
  const MixerSample s{data, 5, 32000, 1};
  EXPECT_EQ(mixer_sample_at(&s, 0, 0x80000000u, 0), 500);
  EXPECT_EQ(mixer_sample_at(&s, 2, 0x80000000u, 0), -500);  // -500.5 goes towards zero
  EXPECT_EQ(mixer_sample_at(&s, 4, 0xFFFFFFFFu, 0), 7);     // no next frame
  EXPECT_EQ(mixer_sample_at(&s, 4, 0, 1), 7);               // mono: channel 1 is channel 0
  EXPECT_EQ(mixer_sample_at(&s, 5, 0, 0), 0);               // past the end: nothing read

  const int16_t stereo[] = {100, -100, 300, -300};
  const MixerSample st{stereo, 2, 32000, 2};
  // Channel 1 goes from -100 to -300 at a quarter of the way: -100 + (-200) / 4 = -150.
  EXPECT_EQ(mixer_sample_at(&st, 0, 0x40000000u, 1), -150);
}

// With no voice playing, even full-scale samples already in the block come back untouched.
TEST_F(Mixer, IdleVoicesLeaveTheBlockUnchanged) {
  std::vector<int16_t> block = {1, -2, 32767, -32768, 5, 6};
  const std::vector<int16_t> before = block;
  mixer_mix(block.data(), 3, 48000, 2);
  EXPECT_EQ(block, before);
}

// The voice is added to what the block holds, and each sum is clamped to the int16 range: 32767 +
// 32767 stays 32767 and -32768 - 32768 stays -32768.
TEST_F(Mixer, FullScaleVoiceOverFullScaleBlockSaturates) {
  static const int16_t data[] = {32767, -32768};
  ASSERT_TRUE(mixer_set_sample(1, data, 2, 48000, 1));
  ASSERT_NE(play(1), 0u);
  std::vector<int16_t> block = {32767, 32767, -32768, -32768};
  mixer_mix(block.data(), 2, 48000, 2);
  EXPECT_EQ(block, (std::vector<int16_t>{32767, 32767, -32768, -32768}));
}

// A stereo sample mixed into mono output averages its two channels. A mono sample mixed into
// stereo output goes to both channels.
TEST_F(Mixer, ChannelLayouts) {
  static const int16_t stereo[] = {1000, 3000, 1000, 3000};
  static const int16_t mono[] = {800, 800};
  ASSERT_TRUE(mixer_set_sample(1, stereo, 2, 8000, 2));
  ASSERT_TRUE(mixer_set_sample(2, mono, 2, 8000, 1));

  int16_t out_mono[1] = {0};
  play(1, 50);
  mixer_mix(out_mono, 1, 8000, 1);
  EXPECT_EQ(out_mono[0], 1000);  // (3000 + 1000) / 2 at 50 %
  // Stops the first voice so that it adds nothing to the stereo case.
  mixer_stop_all();

  int16_t out_stereo[2] = {0, 0};
  play(2);
  mixer_mix(out_stereo, 1, 8000, 2);
  EXPECT_EQ(out_stereo[0], 800);
  EXPECT_EQ(out_stereo[1], 800);
}

// Each call has one bad argument: a rate below 8000 or above 192000, three channels, zero frames,
// or a null block. Each one returns without writing the block or advancing the voice.
TEST_F(Mixer, BadArgumentsMixNothing) {
  static const int16_t data[] = {1000, 1000};
  ASSERT_TRUE(mixer_set_sample(1, data, 2, 8000, 1));
  ASSERT_NE(play(1), 0u);
  int16_t block[4] = {};
  mixer_mix(block, 2, 7999, 2);
  mixer_mix(block, 2, 192001, 2);
  mixer_mix(block, 2, 8000, 3);
  mixer_mix(block, 0, 8000, 2);
  mixer_mix(nullptr, 2, 8000, 2);
  for (int16_t s : block) EXPECT_EQ(s, 0);
  EXPECT_EQ(mixer_voice(0)->sample_id, 1) << "the voice did not move";
}

// Sample rate equals output rate at unity factor, so each output frame advances one sample frame.
// After frame 2 the voice ends, and the later output frames get nothing.
TEST_F(Mixer, NonLoopingVoiceStopsAfterItsLastFrame) {
  static const int16_t data[] = {10, 20, 30};
  ASSERT_TRUE(mixer_set_sample(1, data, 3, 8000, 1));
  const uint32_t h = play(1);
  int16_t block[5] = {};
  mixer_mix(block, 5, 8000, 1);
  EXPECT_EQ(block[0], 10);
  EXPECT_EQ(block[1], 20);
  EXPECT_EQ(block[2], 30);
  EXPECT_EQ(block[3], 0);
  EXPECT_EQ(block[4], 0);
  EXPECT_FALSE(mixer_playing(h));
}

TEST_F(Mixer, LoopingVoiceThatStepsPastTheLoopEndLandsInsideTheLoop) {
  static int16_t data[16];
  for (int i = 0; i < 16; ++i) data[i] = int16_t(i * 100);
  ASSERT_TRUE(mixer_set_sample(1, data, 16, 8000, 1));
  // Loop 4..7 (end 8); five frames per output frame: 0, 5, 10 -> 6, 11 -> 7, 12 -> 8 -> 4 ...
  const uint32_t h = play(1, 100, 5 * MIXER_UNITY_RATE, true, 4, 8);
  int16_t block[6] = {};
  mixer_mix(block, 6, 8000, 1);
  // Each expected value is the sample position times 100: positions 0, 5, 6, 7, 4, then 4 + 5 = 9,
  // which wraps back to 5.
  const int16_t expect[6] = {0, 500, 600, 700, 400, 500};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(block[i], expect[i]) << "frame " << i;
  EXPECT_TRUE(mixer_playing(h));

  // A step longer than twice the loop lands on the loop start.
  mixer_stop_all();
  // The last argument starts the voice at frame 5. The step of 9 is more than twice the four-frame
  // loop.
  const uint32_t h2 = play(1, 100, 9 * MIXER_UNITY_RATE, true, 4, 8, 5);
  int16_t block2[3] = {};
  mixer_mix(block2, 3, 8000, 1);
  EXPECT_EQ(block2[0], 500);
  EXPECT_EQ(block2[1], 400);  // 14, back by 4 to 10: still outside 4..7, so the loop start
  EXPECT_EQ(block2[2], 400);  // 13, back to 9: the loop start again
  EXPECT_TRUE(mixer_playing(h2));
}

TEST_F(Mixer, HugeRateFactorEndsTheVoiceInsteadOfWrappingTheStep) {
  // 32,000 Hz into 8,000 Hz is 4 frames a step (2^34); a factor of 2^30 / 1024
  // makes 2^54. A 64-bit product would wrap to 0 and hold the voice on frame 0.
  static int16_t data[100];
  for (int16_t& s : data) s = 1000;
  ASSERT_TRUE(mixer_set_sample(1, data, 100, 32000, 1));
  const uint32_t h = play(1, 100, int32_t(1) << 30);
  int16_t block[4] = {};
  mixer_mix(block, 4, 8000, 1);
  // Frame 0 plays, and then the single huge step passes all 100 frames, so the voice ends instead
  // of repeating frame 0.
  EXPECT_EQ(block[0], 1000);
  EXPECT_EQ(block[1], 0);
  EXPECT_FALSE(mixer_playing(h));
}

// One start attempt. starts says whether a nonzero handle is expected.
struct StartCase {
  const char* name;
  int id;
  uint32_t start;
  bool loop;
  uint32_t loop_start, loop_end;
  bool starts;
};

class MixerStart : public Mixer, public testing::WithParamInterface<StartCase> {};

TEST_P(MixerStart, ValidatesTheVoiceFields) {
  static const int16_t data[10] = {};
  // Slot 3 has 10 frames. That allows starts 0 to 9 and loops with loop_start < loop_end <= 10, as
  // the cases below show.
  ASSERT_TRUE(mixer_set_sample(3, data, 10, 22050, 1));
  const StartCase& c = GetParam();
  const MixerPlay p{c.id, c.start, 100, 0, c.loop, c.loop_start, c.loop_end};
  const uint32_t h = mixer_play(&p);
  EXPECT_EQ(h != 0, c.starts);
  // Voice 0 is checked because the fixture left every voice idle, and this start took the first
  // one.
  if (h) {
    EXPECT_EQ(mixer_voice(0)->rate_factor, MIXER_UNITY_RATE) << "a factor below 1 means unity";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MixerStart,
                         testing::Values(StartCase{"plain", 3, 0, false, 0, 0, true},
                                         StartCase{"last_frame", 3, 9, false, 0, 0, true},
                                         StartCase{"start_past_end", 3, 10, false, 0, 0, false},
                                         StartCase{"empty_slot", 4, 0, false, 0, 0, false},
                                         StartCase{"id_zero", 0, 0, false, 0, 0, false},
                                         StartCase{"id_65", 65, 0, false, 0, 0, false},
                                         StartCase{"loop_whole", 3, 0, true, 0, 10, true},
                                         StartCase{"loop_empty", 3, 0, true, 4, 4, false},
                                         StartCase{"loop_reversed", 3, 0, true, 6, 2, false},
                                         StartCase{"loop_past_end", 3, 0, true, 2, 11, false}),
                         [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

// Ids 1 to 64, non-null data, a nonzero length, one or two channels and a rate of at least 8000
// are accepted. The last line shows the upper limits together.
TEST_F(Mixer, SlotArgumentsAreChecked) {
  static const int16_t data[2] = {};
  EXPECT_FALSE(mixer_set_sample(0, data, 2, 8000, 1));
  EXPECT_FALSE(mixer_set_sample(65, data, 2, 8000, 1));
  EXPECT_FALSE(mixer_set_sample(1, nullptr, 2, 8000, 1));
  EXPECT_FALSE(mixer_set_sample(1, data, 0, 8000, 1));
  EXPECT_FALSE(mixer_set_sample(1, data, 2, 8000, 3));
  EXPECT_FALSE(mixer_set_sample(1, data, 2, 7999, 1));
  EXPECT_TRUE(mixer_set_sample(64, data, 2, 192000, 2));
}

TEST_F(Mixer, AllVoicesBusyAndHandles) {
  static const int16_t data[8] = {};
  ASSERT_TRUE(mixer_set_sample(1, data, 8, 8000, 1));
  std::vector<uint32_t> handles;
  // Fills all MIXER_VOICES voices with the same slot.
  for (int i = 0; i < MIXER_VOICES; ++i) handles.push_back(play(1));
  EXPECT_EQ(play(1), 0u) << "eight voices busy";

  // The replacement play lands in the voice just freed: voice 2, as the volume check below shows.
  mixer_stop(handles[2]);
  EXPECT_FALSE(mixer_playing(handles[2]));
  const uint32_t again = play(1);
  ASSERT_NE(again, 0u);
  mixer_stop(handles[2]);  // a stale handle for the same voice does nothing
  EXPECT_TRUE(mixer_playing(again));

  mixer_set_volume(again, 40);
  EXPECT_EQ(mixer_voice(2)->volume, 40);

  // After stop_all no old handle reports playing, and a fresh play gets a handle different from
  // the first old one.
  mixer_stop_all();
  for (uint32_t h : handles) EXPECT_FALSE(mixer_playing(h));
  const uint32_t after = play(1);
  EXPECT_NE(after, handles[0]) << "handles from before stop-all never come back";
}

// Clearing slot 1 stops only the voice on slot 1. Registering new data in slot 2 stops the voice
// already playing slot 2.
TEST_F(Mixer, ClearingOrReplacingASlotStopsItsVoices) {
  static const int16_t a[4] = {5, 5, 5, 5}, b[4] = {6, 6, 6, 6};
  ASSERT_TRUE(mixer_set_sample(1, a, 4, 8000, 1));
  ASSERT_TRUE(mixer_set_sample(2, b, 4, 8000, 1));
  const uint32_t h1 = play(1, 100, MIXER_UNITY_RATE, true, 0, 4);
  const uint32_t h2 = play(2, 100, MIXER_UNITY_RATE, true, 0, 4);
  mixer_clear_sample(1);
  EXPECT_FALSE(mixer_playing(h1));
  EXPECT_TRUE(mixer_playing(h2));
  ASSERT_TRUE(mixer_set_sample(2, a, 4, 8000, 1));
  EXPECT_FALSE(mixer_playing(h2));
}

// The audio thread mixes while the main thread registers, plays, clears and
// frees sample buffers. A clear that does not wait for the mix in progress
// lets the audio thread read a freed buffer, which AddressSanitizer reports.
TEST_F(Mixer, ClearedSlotIsNeverReadAfterItsBufferIsFreed) {
  std::atomic<bool> stop{false};
  // Mixes under the emulation lock, like the audio callback. The 256 samples are 128 stereo
  // frames.
  std::thread audio([&] {
    int16_t block[256];
    while (!stop) {
      host_emulation_lock();
      mixer_mix(block, 128, 48000, 2);
      host_emulation_unlock();
    }
  });
  // Each round takes one of slots 1 to 4, registers a fresh heap buffer of 2048 stereo frames and
  // starts a looping voice over all of it. It then clears the slot, and the unique_ptr frees the
  // buffer at the end of the round.
  for (int i = 0; i < 300; ++i) {
    auto buffer = std::make_unique<int16_t[]>(4096);
    for (int k = 0; k < 4096; ++k) buffer[k] = int16_t(k);
    ASSERT_TRUE(mixer_set_sample(1 + i % 4, buffer.get(), 2048, 44100, 2));
    play(1 + i % 4, 100, MIXER_UNITY_RATE, true, 0, 2048);
    mixer_clear_sample(1 + i % 4);
  }
  // The audio thread is joined before TearDown clears the slots.
  stop = true;
  audio.join();
}

}  // namespace

}  // namespace audio_mixer_test
