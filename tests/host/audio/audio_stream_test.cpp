// The audio stream: block size and volume, the callback's priming, volume
// and request-length handling, resync, a long run against a drifting device
// clock, an S-DSP tone measured at the device rate, and the real SDL path
// through the disk audio driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/emu_lock.h"
#include "host/audio/audio_stream.h"
#include "host/config/config.h"
#include "tests/core/apu/dsp_rig.h"
#include "tests/host/audio/audio_rig.h"
#include "tests/support/wait_until.h"

namespace audio_stream_test {

namespace {

using audio_test::AudioRig;
using audio_test::rising_crossings;

// The stream's blocks set up for a rate, torn down at the end of the test.
struct StreamSetup {
  explicit StreamSetup(int rate_hz) { audio_stream_setup(rate_hz); }
  ~StreamSetup() { audio_stream_teardown(); }
};

std::vector<int16_t> pull(int bytes) {
  std::vector<int16_t> out(size_t(bytes + 1) / 2, 0x5555);
  audio_stream_callback(nullptr, reinterpret_cast<uint8_t*>(out.data()), bytes);
  return out;
}

uint64_t underflows(void) {
  ApuStatsCounters c;
  apustats_counters(&c);
  return c.underflows;
}

TEST(AudioStream, FramesPerBlockIsOneGuestFrameOfSound) {
  EXPECT_EQ(audio_frames_per_block(48000), 800);
  EXPECT_EQ(audio_frames_per_block(44100), 735);
  EXPECT_EQ(audio_frames_per_block(32040), 534);
}

TEST(AudioStream, VolumeIsClampedAndScaledTo128) {
  const int32_t saved = g_config.Volume;
  const struct {
    int32_t volume, clamped, factor;
  } cases[] = {{150, 100, 128}, {-3, 0, 0}, {50, 50, 64}, {100, 100, 128}, {1, 1, 1}};
  for (const auto& c : cases) {
    g_config.Volume = c.volume;
    audio_update_volume_factor();
    EXPECT_EQ(g_config.Volume, c.clamped) << c.volume;
    EXPECT_EQ(audio_volume_factor(), c.factor) << c.volume;
  }
  g_config.Volume = 100;
  audio_update_volume_factor();
  g_config.Volume = saved;
}

TEST(AudioStream, CallbackPlaysSilenceUntilTheRingHoldsMoreThan2135Frames) {
  AudioRig rig;
  StreamSetup setup(32040);
  const int block_bytes = 534 * 4;
  rig.push_constant(AUDIO_PRIME_FILL, 6400, 6400);
  std::vector<int16_t> out = pull(block_bytes);
  for (int16_t s : out) ASSERT_EQ(s, 0);
  EXPECT_EQ(underflows(), 1u) << "a silent block is an underflow";
  EXPECT_EQ(rig.fill(), AUDIO_PRIME_FILL);

  rig.push(6400, 6400);
  out = pull(block_bytes);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2 * 1], 100) << "the ramp's second frame";
  EXPECT_EQ(out[2 * 100], 6400);
  EXPECT_EQ(rig.fill(), AUDIO_PRIME_FILL + 1 - 534);
  EXPECT_EQ(underflows(), 1u);
}

TEST(AudioStream, VolumeBelowUnityGoesThroughSdlsMixer) {
  AudioRig rig;
  StreamSetup setup(32040);
  rig.push_constant(3000, 6400, -6400);
  const int32_t saved = g_config.Volume;
  g_config.Volume = 50;
  audio_update_volume_factor();
  const std::vector<int16_t> out = pull(534 * 4);
  g_config.Volume = 100;
  audio_update_volume_factor();
  g_config.Volume = saved;
  EXPECT_EQ(out[2 * 100], 3200);
  EXPECT_EQ(out[2 * 100 + 1], -3200);
}

// Fills the ring with a pattern, then pulls `total` bytes in the given
// chunks from a fresh stream.
std::vector<uint8_t> pull_in_chunks(const std::vector<int>& chunks) {
  AudioRig rig;
  StreamSetup setup(48000);
  for (uint32_t i = 0; i < 6000; ++i) rig.push(int16_t(i * 37), int16_t(-int32_t(i) * 11));
  std::vector<uint8_t> out;
  for (int n : chunks) {
    std::vector<uint8_t> part(static_cast<size_t>(n));
    audio_stream_callback(nullptr, part.data(), n);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

TEST(AudioStream, AnyRequestLengthGivesTheSameStream) {
  // 16 blocks: priming, playback, the ring running dry and the fade-out.
  const int total = 16 * 800 * 4;
  std::vector<int> odd;
  uint32_t seed = 12345;
  for (int left = total; left > 0;) {
    seed = seed * 1103515245u + 12345u;
    int n = 1 + int((seed >> 8) % 5000);
    if (n > left) n = left;
    odd.push_back(n);
    left -= n;
  }
  const std::vector<uint8_t> whole = pull_in_chunks({total});
  const std::vector<uint8_t> pieces = pull_in_chunks(odd);
  ASSERT_EQ(whole.size(), pieces.size());
  EXPECT_TRUE(whole == pieces) << "the chunking changed the sound";
  int nonzero = 0;
  for (uint8_t b : whole) nonzero += b != 0;
  EXPECT_GT(nonzero, total / 4) << "the ring's content was played";
}

TEST(AudioStream, ResyncDropsTheRestOfTheBlock) {
  AudioRig rig;
  StreamSetup setup(32040);
  rig.push_constant(4000, 100, 100);
  pull(100);
  const uint32_t after_one_block = rig.fill();
  EXPECT_NEAR(4000.0 - after_one_block, 534.0, 3.0);
  pull(100);
  EXPECT_EQ(rig.fill(), after_one_block) << "the block still had data";
  host_audio_resync();
  pull(100);
  EXPECT_NEAR(double(after_one_block) - rig.fill(), 534.0, 3.0) << "a new block after the resync";
}

// Five minutes of a device whose clock drifts up to 0.3 % either way, fed by
// the console in guest frames at exactly 32,040 Hz, on a simulated clock.
TEST(AudioStream, ResamplerHoldsTheRingNearItsTargetAgainstADriftingDevice) {
  AudioRig rig;
  StreamSetup setup(48000);
  constexpr int kRequestFrames = 1024;  // SDL's buffer
  constexpr double kGuestFramePeriod = 1.0 / 60.0988;
  constexpr double kSeconds = 300.0;
  constexpr double kSettle = 30.0;
  std::vector<uint8_t> buffer(kRequestFrames * 4);

  double device_time = 0.0;  // seconds of sound the device has asked for
  double guest_time = 0.0;   // end of the last guest frame run
  uint64_t written = 0;
  uint32_t max_fill = 0, min_fill_settled = DSP_RING_FRAMES;
  double max_error_settled = 0.0;
  uint64_t underflows_at_settle = 0;
  bool settled = false;
  while (device_time < kSeconds) {
    const double drift = 0.003 * std::sin(2.0 * M_PI * device_time / 100.0);
    device_time += kRequestFrames / (48000.0 * (1.0 + drift));
    // The console runs whole guest frames until it is ahead of the device.
    while (guest_time < device_time) {
      guest_time += kGuestFramePeriod;
      const uint64_t target = uint64_t(guest_time * AUDIO_DSP_RATE_HZ);
      for (; written < target; ++written) rig.push(int16_t(written * 7), int16_t(written * 5));
      if (HasFatalFailure()) return;
    }
    if (rig.fill() > max_fill) max_fill = rig.fill();
    audio_stream_callback(nullptr, buffer.data(), int(buffer.size()));
    if (!settled && device_time > kSettle) {
      settled = true;
      underflows_at_settle = underflows();
    }
    if (settled) {
      if (rig.fill() < min_fill_settled) min_fill_settled = rig.fill();
      const double error = std::fabs(audio_resampler_state()->smoothed_fill - AUDIO_TARGET_FILL);
      if (error > max_error_settled) max_error_settled = error;
    }
  }
  EXPECT_EQ(underflows(), underflows_at_settle) << "the ring ran dry";
  EXPECT_LT(max_fill, AUDIO_THROTTLE_FILL) << "the ring ran so far ahead the throttle would hold the guest";
  EXPECT_GT(min_fill_settled, 500u);
  EXPECT_LT(max_error_settled, 400.0) << "the smoothed fill wandered from the target";
}

// A square wave from the S-DSP: one 16-sample period of +7/-7 nibbles played
// at one sample a frame, 32,040 / 16 = 2,002.5 Hz.
class AudioStreamTone : public testing::TestWithParam<int> {};

TEST_P(AudioStreamTone, SDspToneComesOutAtTheDeviceRateWithItsPitch) {
  const int rate = GetParam();
  dsp_test::DspRig dsp;
  const uint8_t square[8] = {0x77, 0x77, 0x77, 0x77, 0x99, 0x99, 0x99, 0x99};
  dsp.brr_block(dsp_test::kSample, 0xB3, square);  // range 11, filter 0, loop + end
  dsp.dir_entry(0, dsp_test::kSample, dsp_test::kSample);
  dsp.w(dsp_test::DIR, dsp_test::kDirPage);
  dsp.wv(0, dsp_test::SRCN, 0);
  dsp.wv(0, dsp_test::PL, 0x00);
  dsp.wv(0, dsp_test::PH, 0x10);
  dsp.wv(0, dsp_test::ADSR1, 0x00);
  dsp.wv(0, dsp_test::GAIN, 0x7F);
  dsp.wv(0, dsp_test::VOLL, 100);
  dsp.wv(0, dsp_test::VOLR, 100);
  dsp.w(dsp_test::MVOLL, 100);
  dsp.w(dsp_test::MVOLR, 100);
  dsp.start();
  dsp.key_on(0);
  dsp.drain();

  AudioRig rig;
  rig.apu.dsp = dsp.dsp.get();
  StreamSetup setup(rate);
  const int block_frames = audio_frames_per_block(rate);
  dsp.run(int(AUDIO_TARGET_FILL));
  std::vector<int16_t> out;
  for (int b = 0; b < 120; ++b) {  // two seconds
    const std::vector<int16_t> part = pull(block_frames * 4);
    out.insert(out.end(), part.begin(), part.end());
    dsp.run(534);  // one guest frame of sound
  }
  const int64_t frames = int64_t(out.size() / 2);
  const audio_test::Crossings c = rising_crossings(out.data(), frames, 2 * block_frames);
  ASSERT_GT(c.count, 100);
  EXPECT_NEAR(c.frequency(rate), 32040.0 / 16.0, 32040.0 / 16.0 * 0.002);
  EXPECT_EQ(underflows(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rates, AudioStreamTone, testing::Values(32040, 44100, 48000));

// SDL's disk audio driver, which writes what the device plays into a file,
// for the length of a test.
struct DiskAudio {
  std::filesystem::path path;
  std::string saved_driver;
  bool had_driver = false, up = false, disk = false;
  DiskAudio() {
    path = std::filesystem::path(testing::TempDir()) / ("audio_stream_disk_" + std::to_string(getpid()) + ".raw");
    std::filesystem::remove(path);
    const char* old_driver = std::getenv("SDL_AUDIODRIVER");
    had_driver = old_driver != nullptr;
    saved_driver = old_driver ? old_driver : "";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    up = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    disk = up && SDL_GetCurrentAudioDriver() && std::string(SDL_GetCurrentAudioDriver()) == "disk";
  }
  // Stops the driver (the file is complete then) and puts the environment back.
  void stop() {
    if (up) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    up = false;
    if (had_driver) setenv("SDL_AUDIODRIVER", saved_driver.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
  }
  ~DiskAudio() {
    stop();
    std::filesystem::remove(path);
  }
};

// The whole SDL path: device, audio thread, callback, through the disk driver.
TEST(AudioStreamDevice, ToneReachesTheDiskDriverAtTheDeviceRate) {
  DiskAudio driver;
  if (!driver.disk) GTEST_SKIP() << "SDL has no disk audio driver here";
  const std::filesystem::path& path = driver.path;

  std::vector<int16_t> played;
  {
    AudioRig rig;
    for (uint32_t i = 0; i < 7000; ++i) {
      const int16_t s = int16_t(8000.0 * std::sin(2.0 * M_PI * 1000.0 * i / AUDIO_DSP_RATE_HZ));
      rig.push(s, s);
    }
    char error[256] = "";
    ASSERT_TRUE(audio_stream_open(48000, 512, nullptr, error, sizeof error)) << error;
    EXPECT_TRUE(audio_stream_is_open());
    EXPECT_EQ(audio_stream_rate(), 48000);
    EXPECT_EQ(audio_stream_frames_per_block(), 800);
    EXPECT_EQ(recomp_output_rate_get(), 48000.0);
    audio_stream_set_paused(false);
    uint32_t fill = DSP_RING_FRAMES;
    wait_until([&] {
      host_emulation_lock();
      fill = rig.fill();
      host_emulation_unlock();
      return fill < 100;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the fade-out
    audio_stream_close();
    EXPECT_FALSE(audio_stream_is_open());
    EXPECT_LT(fill, 100u) << "the device did not drain the ring";
  }
  driver.stop();

  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  played.resize(bytes.size() / 2);
  std::memcpy(played.data(), bytes.data(), played.size() * 2);
  const int64_t frames = int64_t(played.size() / 2);
  ASSERT_GT(frames, 7000 * 48000 / 32040 / 2);
  const audio_test::Crossings c = rising_crossings(played.data(), frames);
  ASSERT_GT(c.count, 100);
  // The full ring plays up to half a percent fast while it drains.
  EXPECT_NEAR(c.frequency(48000), 1002.5, 4.0);
  int peak = 0;
  for (int16_t s : played) peak = std::max(peak, std::abs(int(s)));
  EXPECT_NEAR(peak, 8000, 100);
}

// The chosen output device opens when SDL lists it; one that is gone is
// named in one line and the system default plays instead.
TEST(AudioStreamDevice, TheChosenDeviceOpensAndAGoneOneFallsBackToTheDefault) {
  DiskAudio driver;
  if (!driver.disk) GTEST_SKIP() << "SDL has no disk audio driver here";
  ASSERT_GE(audio_output_device_count(), 1);
  const std::string listed = audio_output_device_name(0);
  EXPECT_EQ(audio_output_device_name(audio_output_device_count()), nullptr);
  struct Case {
    std::string device;
    bool falls_back;
  } cases[] = {{listed, false}, {"", false}, {"USB headset that was unplugged", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    char error[256] = "";
    testing::internal::CaptureStderr();
    const bool opened = audio_stream_open(48000, 512, c.device.c_str(), error, sizeof error);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened) << error;
    EXPECT_TRUE(audio_stream_is_open());
    audio_stream_close();
    const std::string line = "audio output \"" + c.device + "\" is not there: using the system default";
    EXPECT_EQ(err.find(line) != std::string::npos, c.falls_back) << err;
    EXPECT_EQ(err.find("did not open"), std::string::npos) << err;
  }
}

}  // namespace

}  // namespace audio_stream_test
