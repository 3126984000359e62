// Audio output: turns S-DSP ring frames (32,040 Hz stereo) into the device's
// output blocks. An adaptive linear resampler steers the ring's fill towards
// 2,136 frames (about four blocks) by playing up to half a percent faster or
// slower, ramps in over 64 frames after every restart and fades out over 64
// frames whenever the ring runs dry; the host's sample voices are mixed on
// top. (The MSU-1 track is in the ring already: the S-DSP mixes it.)
#pragma once
#include <cstdint>

struct Dsp;

constexpr uint32_t AUDIO_DSP_RATE_HZ = 32040;   // S-DSP output frames a second
constexpr uint32_t AUDIO_TARGET_FILL = 2136;    // ring fill the resampler steers towards
constexpr int AUDIO_RAMP_FRAMES = 64;           // fade-in and fade-out length in output frames

// The resampler's state (one set; the emulation lock guards it).
struct ResamplerState {
  bool priming;          // waiting for the ring to fill before producing
  double smoothed_fill;  // low-pass filtered ring fill in frames; negative: not yet measured
  double phase;          // fractional ring position of the next output frame, 0..1
  int16_t last_left, last_right;  // the last frame produced; a fade-out starts from it
  bool fade_in_active;   // the next output frames ramp up
  int fade_in_pos;       // output frames of the ramp done, 0..64
  int fade_out_left;     // frames of fade-out still to go, 0..64
};

// Under the emulation lock: resample the console's S-DSP ring into `frames`
// stereo frames, then mix the sample voices over them.
// Any frame count works. `channels` must be 2 (the block is interleaved
// stereo); any other count gets a silent block.
void audio_produce_block(int16_t* block, int frames, int channels);
// Writes every frame of the stereo block: resampled audio, ramp or silence.
// A null S-DSP counts as an empty ring. The caller holds the lock.
void audio_resample(Dsp* dsp, int16_t* block, int frames);
// Writes the fade-out from the last frame produced (silence once it is over).
void audio_fade_out(int16_t* block, int frames);

// Back to the restart values after a console reset or a state load: priming,
// phase 0, fade-in armed, a full fade-out pending, the measured ring fill
// forgotten. The caller holds the emulation lock.
void audio_output_restart(void);
// The state itself, for tests and diagnostics (caller holds the lock).
ResamplerState* audio_resampler_state(void);
