// The adaptive resampler and the block producer.
#include "host/audio/audio_output.h"

#include <cstring>

#include "base/apustats.h"
#include "base/emu_lock.h"
#include "core/apu/apu.h"
#include "core/apu/dsp.h"
#include "core/snes.h"
#include "host/audio/mixer.h"
#include "host/audio/msu1_mix.h"
#include "runtime/frame_driver.h"

namespace {

// A new measurement moves the smoothed fill by a twentieth of the gap: a smoothed 2136 and a
// measured 2236 give 2141.
constexpr double kSmoothing = 0.05;     // low-pass weight of a new fill measurement
// The relative error times 0.05 becomes the rate change, so a fill 10% above target asks for 0.5%
// faster, which is exactly the clamp.
constexpr double kSteerGain = 0.05;     // rate change per target-fill of error
constexpr double kMinRatio = 0.995;     // at most half a percent slower ...
constexpr double kMaxRatio = 1.005;     // ... or faster than nominal

ResamplerState g_rs = {true, -1.0, 0.0, 0, 0, false, 0, 0};

// Underflow (and the start of a restart): wait for the ring, ramp in again,
// fade out what was playing.
void restart_playback(void) {
  g_rs.priming = true;
  g_rs.phase = 0.0;
  g_rs.fade_in_active = true;
  g_rs.fade_in_pos = 0;
  g_rs.fade_out_left = AUDIO_RAMP_FRAMES;
}

// Output frames that can be made from `available` ring frames: every frame
// needs the ring frame it starts in and the next one.
int frames_possible(uint32_t available, int wanted, double step, double phase) {
  // Output frame i reads ring frame floor(i*step+phase) and the next one, so all wanted frames fit
  // when the last one's index plus 2 is within available; 534 wanted at step 1.0 and phase 0.3
  // need 535.
  if (double(available) >= double(int64_t(double(wanted - 1) * step + phase)) + 2.0) return wanted;
  const double room = double(available) - 2.0 - phase;
  if (available < 2 || room <= 0.0) return 0;
  // Frames with i*step <= room fit: available 100, step 1 and phase 0.5 give room 97.5 and 98
  // frames, the last reading ring frames 97 and 98.
  const int64_t f = int64_t(room / step) + 1;
  return f < wanted ? int(f) : wanted;
}

}  // namespace

ResamplerState* audio_resampler_state(void) { return &g_rs; }

void audio_output_restart(void) {
  restart_playback();
  g_rs.smoothed_fill = -1.0;
}

void audio_fade_out(int16_t* block, int frames) {
  for (int i = 0; i < frames; ++i) {
    int k = 0;
    // k counts down from fade_out_left-1, so a full fade starts at 63/64 of the last frame, and
    // every frame after the ramp is silent.
    if (g_rs.fade_out_left >= 1) k = --g_rs.fade_out_left;
    block[2 * i] = int16_t(g_rs.last_left * k / AUDIO_RAMP_FRAMES);
    block[2 * i + 1] = int16_t(g_rs.last_right * k / AUDIO_RAMP_FRAMES);
  }
  if (g_rs.fade_out_left == 0) g_rs.last_left = g_rs.last_right = 0;
}

void audio_resample(Dsp* dsp, int16_t* block, int frames) {
  if (frames < 1) return;
  const uint32_t available = dsp ? dsp_ring_available(dsp) : 0;

  double previous = g_rs.smoothed_fill;
  if (g_rs.priming) {
    // Stays silent until the ring reaches the target and any pending fade-out has finished
    // playing.
    if (available < AUDIO_TARGET_FILL || g_rs.fade_out_left != 0) {
      audio_fade_out(block, frames);
      apustats_note_priming(available);
      return;
    }
    g_rs.priming = false;
    g_rs.fade_in_active = true;
    g_rs.fade_in_pos = 0;
    previous = double(available);
  }

  const double smoothed = previous < 0.0 ? double(available) : previous + kSmoothing * (double(available) - previous);
  g_rs.smoothed_fill = smoothed;

  // With a smoothed fill of 2243, the ratio is about 1.0025 and, at 48,000 Hz, the step is about
  // 0.669 ring frames; a fuller ring is read faster and so drains towards the target.
  double ratio = 1.0 + kSteerGain * (smoothed - AUDIO_TARGET_FILL) / AUDIO_TARGET_FILL;
  if (ratio < kMinRatio) ratio = kMinRatio;
  if (ratio > kMaxRatio) ratio = kMaxRatio;
  const double step = ratio * AUDIO_DSP_RATE_HZ / recomp_output_rate_get();  // ring frames per output frame

  const int made = frames_possible(available, frames, step, g_rs.phase);
  for (int i = 0; i < made; ++i) {
    const double x = double(i) * step + g_rs.phase;
    const uint32_t k = uint32_t(x);
    const double t = x - double(k);
    int16_t l0, r0, l1, r1;
    dsp_ring_peek(dsp, k, &l0, &r0);
    dsp_ring_peek(dsp, k + 1, &l1, &r1);
    int32_t left = int32_t(double(l0) + double(l1 - l0) * t);
    int32_t right = int32_t(double(r0) + double(r1 - r0) * t);
    // Gain runs 0/64, 1/64 ... 63/64 over the first 64 frames, then the ramp switches off.
    if (g_rs.fade_in_active) {
      const int gain = g_rs.fade_in_pos < AUDIO_RAMP_FRAMES ? g_rs.fade_in_pos : AUDIO_RAMP_FRAMES;
      left = left * gain / AUDIO_RAMP_FRAMES;
      right = right * gain / AUDIO_RAMP_FRAMES;
      if (++g_rs.fade_in_pos >= AUDIO_RAMP_FRAMES) g_rs.fade_in_active = false;
    }
    block[2 * i] = int16_t(left);
    block[2 * i + 1] = int16_t(right);
  }

  if (made > 0) {
    g_rs.last_left = block[2 * (made - 1)];
    g_rs.last_right = block[2 * (made - 1) + 1];
    const double end = double(made) * step + g_rs.phase;
    const double whole = double(int64_t(end));
    // Only whole ring frames are consumed and the fraction carries in phase: 534 frames at step
    // 0.669 from phase 0.2 end near 357.45, consuming 357 and keeping about 0.45.
    dsp_ring_consume(dsp, uint32_t(whole));
    g_rs.phase = end - whole;
  }

  if (made < frames) {
    // A short block restarts playback: its remaining frames become the fade-out from the frame
    // just produced, and the carried phase is dropped.
    restart_playback();
    apustats_note_underflow(available, uint32_t(frames - made));
    audio_fade_out(block + 2 * made, frames - made);
  }
}

void audio_produce_block(int16_t* block, int frames, int channels) {
  if (!block || frames < 1) return;
  if (channels != 2) {
    std::memset(block, 0, sizeof(int16_t) * size_t(frames) * size_t(channels > 0 ? channels : 0));
    return;
  }
  host_emulation_lock();
  Dsp* dsp = g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr;
  audio_resample(dsp, block, frames);
  msu1_mix(block, frames);
  mixer_mix(block, frames, uint32_t(recomp_output_rate_get() + 0.5), channels);
  host_emulation_unlock();
}
