// The host's sample mixer: up to 8 voices playing host-registered 16-bit
// samples (sound effects of host features and mods) on top of the console's
// audio, on the audio thread inside each output block.
//
// Samples live in slots 1..64. A slot borrows its data: the caller keeps the
// frames alive until the slot is cleared or replaced. Clearing or replacing
// a slot takes the emulation lock and stops every voice that plays it, so the
// data may be freed as soon as the call returns.
#pragma once
#include <cstdint>

constexpr int MIXER_SLOTS = 64;  // sample ids 1..64
constexpr int MIXER_VOICES = 8;
constexpr int32_t MIXER_UNITY_RATE = 1024;  // rate factor of normal speed (1/1024 units)
constexpr uint32_t MIXER_MIN_RATE_HZ = 8000;
constexpr uint32_t MIXER_MAX_RATE_HZ = 192000;

struct MixerSample {
  const int16_t* data;  // interleaved when stereo; null: empty slot
  uint32_t frames;
  uint32_t rate_hz;
  uint32_t channels;  // 1 or 2
};

struct MixerVoice {
  int32_t sample_id;     // 0: idle
  uint64_t position;     // 32.32 fixed point: frame index high, fraction low
  int32_t volume;        // percent
  int32_t rate_factor;   // 1/1024 units; 1,024 when below 1
  int32_t loop;          // nonzero: loop between loop_start and loop_end
  uint32_t loop_start;   // frame
  uint32_t loop_end;     // frame, exclusive
  uint32_t handle;       // the handle mixer_play returned for this start; 0 when idle
};

// What a voice starts with.
struct MixerPlay {
  int32_t sample_id;
  uint32_t start_frame;  // inside the sample
  int32_t volume;        // percent, 100 = as recorded
  int32_t rate_factor;   // 1/1024 units; below 1 means 1,024
  bool loop;
  uint32_t loop_start;   // loop_start < loop_end <= frames when looping
  uint32_t loop_end;
};

// ---- Audio thread (the caller holds the emulation lock) -------------------

// Adds the active voices to a block of `frames` frames of `channels` (1 or 2)
// interleaved samples in place; the output rate is in Hz (8,000..192,000).
// Anything else does nothing.
void mixer_mix(int16_t* block, int frames, uint32_t output_rate_hz, int channels);
// One sample of a channel (0 for a mono sample), interpolated towards the next
// frame by fraction / 2^32; the last frame is not interpolated.
int32_t mixer_sample_at(const MixerSample* slot, uint32_t frame, uint32_t fraction, uint32_t channel);

// ---- Any thread (each call takes the emulation lock) ----------------------

// Puts a sample into slot id (1..64), stopping the voices that played the
// slot's previous sample. False, changing nothing, for a bad id, null data,
// no frames, channels other than 1 or 2, or a rate outside 8,000..192,000 Hz.
bool mixer_set_sample(int id, const int16_t* data, uint32_t frames, uint32_t rate_hz, uint32_t channels);
// Empties slot id and stops the voices that play it.
void mixer_clear_sample(int id);
// Starts a voice on the first idle one. Returns its handle, or 0 when the
// request is bad (empty slot, start outside the sample, loop fields outside
// it or empty) or all voices are busy.
uint32_t mixer_play(const MixerPlay* play);
// Stops the voice started with this handle; nothing when it has ended.
void mixer_stop(uint32_t handle);
// The voice of this handle still plays.
bool mixer_playing(uint32_t handle);
// Sets the volume (percent) of a playing voice.
void mixer_set_volume(uint32_t handle, int32_t volume);
// Every voice idle; handles issued before stay dead.
void mixer_stop_all(void);

// Read-only views for tests and diagnostics (caller holds the lock).
const MixerVoice* mixer_voice(int index);
const MixerSample* mixer_slot(int id);
