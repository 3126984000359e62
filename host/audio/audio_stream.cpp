// The audio stream on SDL2's callback device, the block buffer the callback
// drains, the volume, and the audio throttle. Every SDL audio call of the
// program is in this file.
#include "host/audio/audio_stream.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/apustats.h"
#include "base/emu_lock.h"
#include "base/host_log.h"
#include "core/apu/apu.h"
#include "core/apu/dsp.h"
#include "core/snes.h"
#include "host/audio/audio_output.h"
#include "host/config/config.h"
#include "runtime/frame_driver.h"

namespace {

constexpr int kBytesPerSample = 2;  // signed 16-bit
constexpr int kUnityVolume = SDL_MIX_MAXVOLUME;  // 128
constexpr int kMaxListedDevices = 8;

// The output blocks (guarded by the emulation mutex once the device runs).
struct Stream {
  SDL_AudioDeviceID device;  // 0: no device open
  int rate_hz;
  int frames_per_block;
  int16_t* block;    // AUDIO_CHANNELS x frames_per_block samples
  int block_bytes;
  int read_byte;     // next byte of the block to hand out
  int end_byte;      // bytes of the block that hold data
  bool primed;       // playing; clear: waiting for the ring to fill
};

Stream g_stream;
std::atomic<int> g_volume_factor{kUnityVolume};  // 0..128, read by the audio thread
std::atomic<bool> g_first_callback{false};

uint32_t sdl_ticks_ms(void) { return SDL_GetTicks(); }
void sdl_sleep_ms(uint32_t ms) { SDL_Delay(ms); }
uint32_t (*g_ticks_ms)(void) = sdl_ticks_ms;
void (*g_sleep_ms)(uint32_t) = sdl_sleep_ms;

Dsp* console_dsp(void) { return g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr; }

uint32_t ring_fill(void) {
  const Dsp* dsp = console_dsp();
  return dsp ? dsp_ring_available(dsp) : 0;
}

// The next block, with the mutex held: sound once the ring has filled enough,
// silence (an underflow report) while priming.
void make_block(Stream& s) {
  const uint32_t fill = ring_fill();
  if (s.primed || fill > AUDIO_PRIME_FILL) {
    s.primed = true;
    audio_produce_block(s.block, s.frames_per_block, AUDIO_CHANNELS);
    if (ring_fill() < AUDIO_DRY_FILL) s.primed = false;
  } else {
    std::memset(s.block, 0, size_t(s.block_bytes));
    apustats_note_underflow(fill, uint32_t(s.frames_per_block));
  }
  s.read_byte = 0;
  s.end_byte = s.block_bytes;
}

}  // namespace

int audio_frames_per_block(int rate_hz) {
  return int((int64_t(rate_hz) * 534 + 16020) / int64_t(AUDIO_DSP_RATE_HZ));
}

void audio_stream_setup(int rate_hz) {
  audio_stream_teardown();
  Stream& s = g_stream;
  s.rate_hz = rate_hz;
  s.frames_per_block = audio_frames_per_block(rate_hz);
  if (s.frames_per_block < 1) s.frames_per_block = 1;
  s.block_bytes = s.frames_per_block * AUDIO_CHANNELS * kBytesPerSample;
  s.block = static_cast<int16_t*>(std::calloc(size_t(s.frames_per_block) * AUDIO_CHANNELS, kBytesPerSample));
  if (!s.block) {
    host_say(stderr, "[audio] out of memory for the output block\n");
    s.block_bytes = 0;
  }
  s.read_byte = s.end_byte = 0;
  s.primed = false;
  recomp_set_deferred_hook(audio_throttle_hook);
  recomp_output_rate_set(uint32_t(rate_hz > 0 ? rate_hz : 0));
}

void audio_stream_teardown(void) {
  host_emulation_mutex_lock();
  std::free(g_stream.block);
  const SDL_AudioDeviceID device = g_stream.device;
  g_stream = Stream{};
  g_stream.device = device;
  host_emulation_mutex_unlock();
}

int audio_stream_frames_per_block(void) { return g_stream.frames_per_block; }

namespace {

// ALSA's library prints each failed probe of a machine without a sound card
// on standard error (eight lines and more, "ALSA lib confmisc.c: ... cannot
// find card '0'"); the one line that matters is ours (no sound device). Its
// handler is swapped for a silent one in the copy SDL will load.
void alsa_quiet(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa_messages(void) {
  static bool done = false;
  if (done) return;
  done = true;
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!alsa) return;  // SDL will not find it either; the handle stays open for SDL
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(alsa_quiet);
}

}  // namespace

bool audio_subsystem_start(char* error, size_t error_size) {
  if (!SDL_WasInit(SDL_INIT_AUDIO)) quiet_alsa_messages();
  if (SDL_WasInit(SDL_INIT_AUDIO) || SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
  if (error && error_size) std::snprintf(error, error_size, "%s", SDL_GetError());
  return false;
}

int audio_output_device_count(void) {
  if (!audio_subsystem_start(nullptr, 0)) return 0;
  const int count = SDL_GetNumAudioDevices(0);
  return count > 0 ? count : 0;
}

const char* audio_output_device_name(int index) {
  // SDL answers null past the last device; counting them again may make it
  // look for the hardware anew, once per name asked.
  return index >= 0 && audio_subsystem_start(nullptr, 0) ? SDL_GetAudioDeviceName(index, 0) : nullptr;
}

bool audio_stream_open(int want_rate_hz, int buffer_frames, const char* wanted, char* error, size_t error_size) {
  if (g_stream.device) audio_stream_close();
  if (!audio_subsystem_start(error, error_size)) {
    host_log("audio device open FAILED: %s", error && error_size ? error : "no audio driver");
    return false;
  }
  const int count = SDL_GetNumAudioDevices(0);
  host_log("audio outputs: %d device(s)", count);
  bool listed = false;
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    if (i < kMaxListedDevices) host_log("audio output[%d]: %s", i, name ? name : "(unnamed)");
    if (wanted && name && std::strcmp(name, wanted) == 0) listed = true;
  }
  const char* device = wanted && *wanted ? wanted : nullptr;
  if (device && !listed) {
    host_log("audio output \"%s\" is not there: using the system default", device);
    device = nullptr;
  }

  SDL_AudioSpec want{}, have{};
  want.freq = want_rate_hz;
  want.format = AUDIO_S16LSB;
  want.channels = AUDIO_CHANNELS;
  want.samples = uint16_t(buffer_frames > 0 && buffer_frames <= 32768 ? buffer_frames : 2048);
  want.callback = audio_stream_callback;
  // The format and channel count are fixed (SDL converts when the device
  // differs); the rate and buffer length are whatever the device prefers.
  const int changes = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE;
  SDL_AudioDeviceID opened = SDL_OpenAudioDevice(device, 0, &want, &have, changes);
  if (!opened && device) {
    host_log("audio output \"%s\" did not open (%s): using the system default", device, SDL_GetError());
    opened = SDL_OpenAudioDevice(nullptr, 0, &want, &have, changes);
  }
  if (!opened) {
    const char* why = SDL_GetError();
    host_log("audio device open FAILED: %s", why);
    if (error && error_size) std::snprintf(error, error_size, "%s", why);
    return false;
  }
  audio_stream_setup(have.freq);
  g_stream.device = opened;
  host_log("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d", have.freq, want_rate_hz,
           AUDIO_CHANNELS, int(have.samples), g_stream.frames_per_block);
  return true;
}

void audio_stream_close(void) {
  if (!g_stream.device) return;
  SDL_PauseAudioDevice(g_stream.device, 1);
  SDL_CloseAudioDevice(g_stream.device);  // returns once the callback has finished
  g_stream.device = 0;
  audio_stream_teardown();
}

bool audio_stream_is_open(void) { return g_stream.device != 0; }

void audio_stream_set_paused(bool paused) {
  if (g_stream.device) SDL_PauseAudioDevice(g_stream.device, paused ? 1 : 0);
}

int audio_stream_rate(void) { return g_stream.device ? g_stream.rate_hz : 0; }

void audio_stream_callback(void*, uint8_t* stream, int len) {
  if (len < 1 || !stream) return;
  bool first = false;
  if (g_first_callback.compare_exchange_strong(first, true)) host_log("first audio callback (len=%d)", len);

  host_emulation_mutex_lock();
  Stream& s = g_stream;
  if (!s.block) {
    std::memset(stream, 0, size_t(len));
    host_emulation_mutex_unlock();
    return;
  }
  const int factor = g_volume_factor.load(std::memory_order_relaxed);
  int filled = 0;
  while (filled < len) {
    if (s.read_byte >= s.end_byte) make_block(s);
    const int take = len - filled < s.end_byte - s.read_byte ? len - filled : s.end_byte - s.read_byte;
    const uint8_t* from = reinterpret_cast<const uint8_t*>(s.block) + s.read_byte;
    if (factor == kUnityVolume) {
      std::memcpy(stream + filled, from, size_t(take));
    } else {
      std::memset(stream + filled, 0, size_t(take));
      SDL_MixAudioFormat(stream + filled, from, AUDIO_S16LSB, uint32_t(take), factor);
    }
    s.read_byte += take;
    filled += take;
  }
  host_emulation_mutex_unlock();
}

void audio_update_volume_factor(void) {
  int32_t volume = g_config.Volume;
  if (volume < 0) volume = 0;
  if (volume > 100) volume = 100;
  g_config.Volume = volume;
  g_volume_factor.store((volume * kUnityVolume + 50) / 100, std::memory_order_relaxed);
}

int audio_volume_factor(void) { return g_volume_factor.load(std::memory_order_relaxed); }

void host_audio_resync(void) {
  host_emulation_lock();
  g_stream.primed = false;
  g_stream.read_byte = g_stream.end_byte;
  host_emulation_unlock();  // runs the deferred hook as any outermost release would
  // A callback device keeps no queue beyond the period SDL is playing, so
  // there is nothing more to drop.
}

void audio_throttle_hook(void) {
  HostThreadState* t = host_thread_state();
  if (!t->throttle_enabled || !console_dsp()) return;
  const uint32_t start = g_ticks_ms();
  for (;;) {
    host_emulation_lock();
    const Dsp* dsp = console_dsp();
    const uint32_t fill = dsp ? dsp_ring_available(dsp) : 0;
    const uint32_t read_pos = dsp ? dsp->ring_read : 0;
    host_emulation_unlock();
    if (fill < AUDIO_THROTTLE_FILL) {
      t->throttle_gave_up = 0;
      return;
    }
    // The device did not drain since the last give-up: it is stalled (or
    // paused); do not hold the game back again.
    if (t->throttle_gave_up && read_pos == t->ring_pos_at_give_up) return;
    t->throttle_gave_up = 0;
    if (g_ticks_ms() - start > AUDIO_THROTTLE_GIVE_UP_MS) {
      t->throttle_gave_up = 1;
      t->ring_pos_at_give_up = read_pos;
      return;
    }
    g_sleep_ms(1);
  }
}

void audio_throttle_set_clock(uint32_t (*ticks_ms)(void), void (*sleep_ms)(uint32_t)) {
  g_ticks_ms = ticks_ms ? ticks_ms : sdl_ticks_ms;
  g_sleep_ms = sleep_ms ? sleep_ms : sdl_sleep_ms;
}
