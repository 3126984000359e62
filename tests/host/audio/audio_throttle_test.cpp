// The audio throttle at the outermost release of the emulation lock, with a
// fake clock whose sleeps advance it and may drain the ring.
#include <gtest/gtest.h>

#include "base/emu_lock.h"
#include "host/audio/audio_stream.h"
#include "runtime/frame_driver.h"
#include "tests/host/audio/audio_rig.h"

namespace audio_throttle_test {

namespace {

using audio_test::AudioRig;

uint32_t g_now_ms;
int g_sleeps;
int g_drain_after;       // sleeps after which the device drains the ring (0: never)
uint32_t g_drain_frames;  // frames it drains then
bool g_slept_with_lock;  // a sleep happened while the lock was held
Dsp* g_dsp;

uint32_t fake_ticks(void) { return g_now_ms; }
void fake_sleep(uint32_t ms) {
  g_now_ms += ms;
  ++g_sleeps;
  if (host_emulation_lock_depth() != 0) g_slept_with_lock = true;
  if (g_drain_after && g_sleeps == g_drain_after) dsp_ring_consume(g_dsp, g_drain_frames);
}

struct AudioThrottle : testing::Test {
  AudioRig rig;

  void SetUp() override {
    g_now_ms = 1000;
    g_sleeps = 0;
    g_drain_after = 0;
    g_drain_frames = 0;
    g_slept_with_lock = false;
    g_dsp = rig.dsp.get();
    *host_thread_state() = HostThreadState{};
    audio_throttle_set_clock(fake_ticks, fake_sleep);
    recomp_set_deferred_hook(audio_throttle_hook);
    host_set_throttle_enabled(true);
  }
  void TearDown() override {
    *host_thread_state() = HostThreadState{};
    recomp_set_deferred_hook(nullptr);
    recomp_set_hidden_frame(false);
    audio_throttle_set_clock(nullptr, nullptr);
  }
  void set_fill(uint32_t frames) {
    rig.dsp->ring_read = 0;
    rig.dsp->ring_write = frames;
  }
  // One guest frame's outermost release; returns the sleeps it took.
  int release(void) {
    const int before = g_sleeps;
    host_emulation_lock();
    host_emulation_unlock();
    return g_sleeps - before;
  }
};

struct WaitCase {
  const char* name;
  uint32_t fill;
  int drain_after;
  uint32_t drain_frames;
  int sleeps;
  bool gave_up;
};

class AudioThrottleWait : public AudioThrottle, public testing::WithParamInterface<WaitCase> {};

TEST_P(AudioThrottleWait, HoldsTheGuestWhileTheRingIsFarAhead) {
  const WaitCase& c = GetParam();
  set_fill(c.fill);
  g_drain_after = c.drain_after;
  g_drain_frames = c.drain_frames;
  EXPECT_EQ(release(), c.sleeps);
  EXPECT_EQ(host_thread_state()->throttle_gave_up, c.gave_up ? 1 : 0);
  EXPECT_FALSE(g_slept_with_lock) << "the throttle sleeps outside the lock";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioThrottleWait,
    testing::Values(WaitCase{"fill_4096_passes", 4096, 0, 0, 0, false},
                    WaitCase{"fill_4097_waits_until_drained", 4097, 5, 1, 5, false},
                    WaitCase{"full_ring_waits_until_below_4097", 8192, 30, 4096, 30, false},
                    WaitCase{"stalled_device_gives_up_after_250_ms", 4097, 0, 0, 250, true}),
    [](const testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

TEST_F(AudioThrottle, AfterGivingUpWaitsAgainOnlyOnceTheDeviceMoves) {
  set_fill(6000);
  EXPECT_EQ(release(), 250);
  EXPECT_EQ(host_thread_state()->ring_pos_at_give_up, 0u);
  EXPECT_EQ(release(), 0) << "the device has not drained: no second wait";
  EXPECT_EQ(release(), 0);

  dsp_ring_consume(rig.dsp.get(), 10);  // the device drained a little
  EXPECT_EQ(release(), 250);
  EXPECT_EQ(host_thread_state()->ring_pos_at_give_up, 10u);

  set_fill(100);  // drained for real: the give-up is forgotten
  EXPECT_EQ(release(), 0);
  EXPECT_EQ(host_thread_state()->throttle_gave_up, 0);
}

TEST_F(AudioThrottle, SkippedWhenUnpacedHiddenOrWithoutAConsole) {
  set_fill(8192);
  host_set_throttle_enabled(false);  // turbo, DisableFrameDelay, no device, outside a frame
  EXPECT_EQ(release(), 0);
  host_set_throttle_enabled(true);

  recomp_set_hidden_frame(true);  // a hidden run-ahead frame
  EXPECT_EQ(release(), 0);
  host_set_throttle_enabled(false);
  recomp_set_hidden_frame(false);
  host_set_throttle_enabled(true);

  rig.apu.dsp = nullptr;
  EXPECT_EQ(release(), 0);
  rig.apu.dsp = rig.dsp.get();
}

TEST_F(AudioThrottle, NestedLocksThrottleOnlyAtTheOutermostRelease) {
  set_fill(4097);
  g_drain_after = 3;
  g_drain_frames = 1;
  host_emulation_lock();
  host_emulation_lock();
  host_emulation_unlock();
  EXPECT_EQ(g_sleeps, 0);
  host_emulation_unlock();
  EXPECT_EQ(g_sleeps, 3);
}

TEST_F(AudioThrottle, ResyncReleaseRunsTheThrottleToo) {
  audio_stream_setup(48000);
  set_fill(5000);
  g_drain_after = 7;
  g_drain_frames = 1000;
  host_audio_resync();
  EXPECT_EQ(g_sleeps, 7);
  audio_stream_teardown();
}

}  // namespace

}  // namespace audio_throttle_test
