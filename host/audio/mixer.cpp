// Host sample mixer: linear-interpolating voices over borrowed 16-bit
// samples, stepped in 32.32 fixed point and summed into the output block with
// saturation.
#include "host/audio/mixer.h"

#include <cstring>

#include "base/emu_lock.h"

namespace {

// Handle layout: bits 0-3 hold the voice index + 1, bits 4-19 the serial and the rest the
// generation; generation 2, serial 5 and voice index 3 give 0x200054.
constexpr uint32_t kHandleVoiceBits = 4;    // voice index + 1, never 0
constexpr uint32_t kHandleSerialBits = 16;  // starts since the last stop-all
constexpr uint32_t kHandleSerialMask = (1u << kHandleSerialBits) - 1;

MixerSample g_slots[MIXER_SLOTS + 1];  // [0] unused: ids are 1..64
MixerVoice g_voices[MIXER_VOICES];
uint32_t g_generation;  // +1 per mixer_stop_all: handles from before it never match again
uint32_t g_serial;      // voices started since the last mixer_stop_all

bool valid_id(int32_t id) { return id >= 1 && id <= MIXER_SLOTS; }

// Steps a voice moves per output frame, 32.32 fixed point; false when the
// step does not fit 64 bits (the voice could never advance sensibly).
bool voice_step(const MixerVoice& v, const MixerSample& s, uint32_t output_rate_hz, uint64_t* step) {
  // The sample rate over the output rate in 32.32: a 22,050 Hz sample at 44,100 Hz steps
  // 0x80000000, which is half a frame.
  const uint64_t base = (uint64_t(s.rate_hz) << 32) / output_rate_hz;
  const uint64_t factor = uint64_t(v.rate_factor < 1 ? MIXER_UNITY_RATE : v.rate_factor);
  // A rate factor below 1 counts as unity; the 128-bit product keeps base times factor from
  // overflowing before the division.
  const unsigned __int128 wide = (unsigned __int128)base * factor / uint64_t(MIXER_UNITY_RATE);
  if (wide > (unsigned __int128)UINT64_MAX) return false;
  *step = uint64_t(wide);
  return true;
}

// The voice of a handle, or null when that start has ended.
MixerVoice* voice_of(uint32_t handle) {
  // Voice bits of 0 wrap the index past every voice; a voice reused by a later start carries a new
  // serial or generation, so an older handle stops matching until the serial wraps.
  const uint32_t index = (handle & ((1u << kHandleVoiceBits) - 1)) - 1;
  if (!handle || index >= uint32_t(MIXER_VOICES)) return nullptr;
  MixerVoice* v = &g_voices[index];
  return v->sample_id && v->handle == handle ? v : nullptr;
}

// Runs before a slot changes so that no voice keeps reading the old data.
void stop_voices_of_slot(int id) {
  for (MixerVoice& v : g_voices)
    if (v.sample_id == id) v = MixerVoice{};
}

int16_t clamp16(int64_t x) { return int16_t(x < -32768 ? -32768 : x > 32767 ? 32767 : x); }

}  // namespace

int32_t mixer_sample_at(const MixerSample* slot, uint32_t frame, uint32_t fraction, uint32_t channel) {
  if (!slot || !slot->data || frame >= slot->frames) return 0;
  const uint32_t channels = slot->channels == 2 ? 2 : 1;
  // A channel the sample lacks reads channel 0, so a mono sample feeds both output channels.
  if (channel >= channels) channel = 0;
  const uint64_t index = uint64_t(frame) * channels + channel;
  const int64_t s0 = slot->data[index];
  // The last frame has no successor and holds its value; s0 100 and s1 200 at fraction 0x80000000
  // give 150.
  const int64_t s1 = frame + 1 < slot->frames ? slot->data[index + channels] : s0;
  return int32_t(s0 + ((s1 - s0) * int64_t(fraction)) / (int64_t(1) << 32));
}

void mixer_mix(int16_t* block, int frames, uint32_t output_rate_hz, int channels) {
  if (!block || frames < 1 || output_rate_hz < MIXER_MIN_RATE_HZ || output_rate_hz > MIXER_MAX_RATE_HZ) return;
  if (channels != 1 && channels != 2) return;

  // Steps are worked out once per call; a voice whose step does not fit plays one frame and is
  // then freed at the overflow check.
  uint64_t steps[MIXER_VOICES];
  bool step_fits[MIXER_VOICES];
  for (int i = 0; i < MIXER_VOICES; ++i) {
    const MixerVoice& v = g_voices[i];
    step_fits[i] = false;
    steps[i] = 0;
    if (v.sample_id && valid_id(v.sample_id) && g_slots[v.sample_id].data)
      step_fits[i] = voice_step(v, g_slots[v.sample_id], output_rate_hz, &steps[i]);
  }

  for (int f = 0; f < frames; ++f) {
    int16_t* out = block + size_t(f) * size_t(channels);
    // The accumulator starts from the block's existing samples, so voices add onto what is already
    // there.
    int64_t acc[2] = {out[0], channels == 2 ? out[1] : 0};
    for (int i = 0; i < MIXER_VOICES; ++i) {
      MixerVoice& v = g_voices[i];
      if (!v.sample_id) continue;
      // A voice whose slot was emptied or whose position is past the end is freed.
      if (!valid_id(v.sample_id) || !g_slots[v.sample_id].data || (v.position >> 32) >= g_slots[v.sample_id].frames) {
        v = MixerVoice{};
        continue;
      }
      const MixerSample& s = g_slots[v.sample_id];
      const uint32_t frame = uint32_t(v.position >> 32);
      const uint32_t fraction = uint32_t(v.position);
      for (int c = 0; c < channels; ++c) {
        int64_t value;
        if (channels == 1 && s.channels == 2)
          value = (int64_t(mixer_sample_at(&s, frame, fraction, 1)) + mixer_sample_at(&s, frame, fraction, 0)) / 2;
        else
          value = mixer_sample_at(&s, frame, fraction, uint32_t(c));
        // Volume is a percentage with no upper clamp; sums beyond 16 bits saturate when written
        // back.
        acc[c] += value * v.volume / 100;
      }

      // A step that would wrap the 64-bit position ends the voice instead.
      if (!step_fits[i] || v.position > UINT64_MAX - steps[i]) {
        v = MixerVoice{};
        continue;
      }
      v.position += steps[i];
      const uint32_t index = uint32_t(v.position >> 32);
      if (v.loop) {
        // Past loop_end the position moves back one loop length and keeps its fraction: loop
        // 100..200 at frame 205 goes to 105, but a step landing at 400 first reaches 300, still
        // outside, so it restarts at 100.
        if (index >= v.loop_end) {
          v.position -= uint64_t(v.loop_end - v.loop_start) << 32;
          const uint32_t back = uint32_t(v.position >> 32);
          if (back < v.loop_start || back >= v.loop_end) v.position = uint64_t(v.loop_start) << 32;
        }
      } else if (index >= s.frames) {
        v = MixerVoice{};
      }
    }
    out[0] = clamp16(acc[0]);
    if (channels == 2) out[1] = clamp16(acc[1]);
  }
}

bool mixer_set_sample(int id, const int16_t* data, uint32_t frames, uint32_t rate_hz, uint32_t channels) {
  // Only the pointer is stored, so data must stay valid until the slot is replaced or cleared.
  if (!valid_id(id) || !data || !frames || (channels != 1 && channels != 2)) return false;
  if (rate_hz < MIXER_MIN_RATE_HZ || rate_hz > MIXER_MAX_RATE_HZ) return false;
  host_emulation_lock();
  stop_voices_of_slot(id);
  g_slots[id] = MixerSample{data, frames, rate_hz, channels};
  host_emulation_unlock();
  return true;
}

void mixer_clear_sample(int id) {
  if (!valid_id(id)) return;
  host_emulation_lock();
  stop_voices_of_slot(id);
  g_slots[id] = MixerSample{};
  host_emulation_unlock();
}

uint32_t mixer_play(const MixerPlay* play) {
  // Returns 0, never a real handle since the voice bits are at least 1, for a bad id, an empty
  // slot, a start past the end, a bad loop or no free voice.
  if (!play || !valid_id(play->sample_id)) return 0;
  uint32_t handle = 0;
  host_emulation_lock();
  const MixerSample& s = g_slots[play->sample_id];
  // A loop must be non-empty and end within the sample.
  const bool loop_ok = !play->loop || (play->loop_start < play->loop_end && play->loop_end <= s.frames);
  if (s.data && play->start_frame < s.frames && loop_ok) {
    for (int i = 0; i < MIXER_VOICES; ++i) {
      MixerVoice& v = g_voices[i];
      if (v.sample_id) continue;
      g_serial = (g_serial + 1) & kHandleSerialMask;
      handle = (g_generation << (kHandleSerialBits + kHandleVoiceBits)) | (g_serial << kHandleVoiceBits) |
               uint32_t(i + 1);
      v.sample_id = play->sample_id;
      v.position = uint64_t(play->start_frame) << 32;
      v.volume = play->volume;
      v.rate_factor = play->rate_factor < 1 ? MIXER_UNITY_RATE : play->rate_factor;
      v.loop = play->loop ? 1 : 0;
      v.loop_start = play->loop ? play->loop_start : 0;
      v.loop_end = play->loop ? play->loop_end : 0;
      v.handle = handle;
      break;
    }
  }
  host_emulation_unlock();
  return handle;
}

void mixer_stop(uint32_t handle) {
  host_emulation_lock();
  if (MixerVoice* v = voice_of(handle)) *v = MixerVoice{};
  host_emulation_unlock();
}

bool mixer_playing(uint32_t handle) {
  host_emulation_lock();
  const bool playing = voice_of(handle) != nullptr;
  host_emulation_unlock();
  return playing;
}

void mixer_set_volume(uint32_t handle, int32_t volume) {
  host_emulation_lock();
  if (MixerVoice* v = voice_of(handle)) v->volume = volume;
  host_emulation_unlock();
}

void mixer_stop_all(void) {
  host_emulation_lock();
  std::memset(g_voices, 0, sizeof g_voices);
  // Bumping the generation invalidates every outstanding handle even though serials restart from
  // 0.
  ++g_generation;
  g_serial = 0;
  host_emulation_unlock();
}

// Returns the raw voice without taking the lock; null outside 0..MIXER_VOICES-1.
const MixerVoice* mixer_voice(int index) { return index >= 0 && index < MIXER_VOICES ? &g_voices[index] : nullptr; }

const MixerSample* mixer_slot(int id) { return valid_id(id) ? &g_slots[id] : nullptr; }
