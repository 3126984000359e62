// A console reduced to what the audio path reads: g_snes -> apu -> dsp, with
// the S-DSP ring filled directly by the test. The resampler, the telemetry
// and the output rate start from their process-start values and are put
// back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "base/apustats.h"
#include "core/apu/apu.h"
#include "core/apu/dsp.h"
#include "core/snes.h"
#include "host/audio/audio_output.h"
#include "host/audio/mixer.h"
#include "runtime/frame_driver.h"

namespace audio_test {

inline void reset_audio_globals(void) {
  *audio_resampler_state() = ResamplerState{true, -1.0, 0.0, 0, 0, false, 0, 0};
  recomp_output_rate_set(AUDIO_DSP_RATE_HZ);
  apustats_reset();
  mixer_stop_all();
}

struct AudioRig {
  Snes snes{};
  Apu apu{};
  std::unique_ptr<Dsp> dsp = std::make_unique<Dsp>();
  Snes* saved_snes = g_snes;

  AudioRig() {
    apu.dsp = dsp.get();
    snes.apu = &apu;
    g_snes = &snes;
    reset_audio_globals();
  }
  ~AudioRig() {
    g_snes = saved_snes;
    reset_audio_globals();
  }
  AudioRig(const AudioRig&) = delete;
  AudioRig& operator=(const AudioRig&) = delete;

  uint32_t fill(void) const { return dsp_ring_available(dsp.get()); }
  // Appends a frame as the S-DSP would; the ring must have room.
  void push(int16_t left, int16_t right) {
    ASSERT_LT(fill(), DSP_RING_FRAMES) << "the ring overflowed";
    dsp->ring[dsp->ring_write & (DSP_RING_FRAMES - 1)] = DspFrame{left, right};
    ++dsp->ring_write;
  }
  void push_constant(uint32_t frames, int16_t left, int16_t right) {
    for (uint32_t i = 0; i < frames; ++i) push(left, right);
  }
};

// Rising zero crossings of one channel of an interleaved stereo buffer,
// from frame `from` on: the number of them and the first and last frame.
struct Crossings {
  int count = 0;
  int64_t first = -1, last = -1;
  // Cycles per second between the first and last crossing at `rate_hz`.
  double frequency(double rate_hz) const {
    return count > 1 ? double(count - 1) * rate_hz / double(last - first) : 0.0;
  }
};
inline Crossings rising_crossings(const int16_t* stereo, int64_t frames, int64_t from = 0, int channel = 0) {
  Crossings c;
  for (int64_t i = from + 1; i < frames; ++i) {
    if (stereo[2 * (i - 1) + channel] < 0 && stereo[2 * i + channel] >= 0) {
      if (c.first < 0) c.first = i;
      c.last = i;
      ++c.count;
    }
  }
  return c;
}

}  // namespace audio_test
