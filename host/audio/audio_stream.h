// The audio stream: SDL's audio thread pulls signed 16-bit stereo from the
// console through fixed-size output blocks, and the main thread is held back
// (the audio throttle) while the S-DSP ring is far ahead of the device. This
// file's implementation holds every SDL audio call of the program.
//
// Blocks are (rate x 534 + 16,020) / 32,040 frames: one guest frame's worth
// of sound at the output rate. Playback starts ("primes") only once the ring
// holds more than 2,135 frames, so the device starts with about four blocks
// of backlog, and goes back to priming when a block leaves the ring almost
// dry (below 4 frames).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int AUDIO_CHANNELS = 2;
constexpr uint32_t AUDIO_PRIME_FILL = 2135;      // the ring must hold more than this to start playing
constexpr uint32_t AUDIO_DRY_FILL = 4;           // below this after a block: back to priming
constexpr uint32_t AUDIO_THROTTLE_FILL = 4097;   // the throttle holds the guest back from this fill on
constexpr uint32_t AUDIO_THROTTLE_GIVE_UP_MS = 249;  // waited longer than this: give up

// Output frames per block at an output rate in Hz.
int audio_frames_per_block(int rate_hz);

// ---- Device (main thread) --------------------------------------------------

// Starts SDL's audio subsystem (the driver SDL_AUDIODRIVER names, else the
// first one that works). False with SDL's reason in `error` when no driver
// starts: the game then plays without sound. Nothing when it runs already.
bool audio_subsystem_start(char* error, size_t error_size);

// The playback devices SDL lists now (starting the audio subsystem when it
// is not running; none when it cannot start): their count and names (null
// past the end).
int audio_output_device_count(void);
const char* audio_output_device_name(int index);

// Lists the playback devices in the log, opens the one named `device` (null
// or empty: the system default) with signed 16-bit little-endian stereo at
// `want_rate_hz` (SDL may give another rate) and a buffer of
// `buffer_frames`, starting paused; then sets up the blocks for the rate
// obtained, installs the throttle as the deferred hook and tells the runtime
// the output rate. A named device that is gone or does not open is logged in
// one line and the system default opens instead. On failure logs "audio
// device open FAILED", copies SDL's reason into `error` and returns false.
// Starts SDL's audio subsystem first when it is not running.
bool audio_stream_open(int want_rate_hz, int buffer_frames, const char* device, char* error, size_t error_size);
// Pauses and closes the device (its callback has returned when this does)
// and frees the blocks. Nothing when no device is open.
void audio_stream_close(void);
bool audio_stream_is_open(void);
void audio_stream_set_paused(bool paused);
int audio_stream_rate(void);  // output rate of the open device in Hz, 0 when none

// Block buffer and stream state for an output rate, without a device: what
// audio_stream_open does once the device is open. Tests drive the callback
// through it. Main thread, before the callback can run.
void audio_stream_setup(int rate_hz);
void audio_stream_teardown(void);
int audio_stream_frames_per_block(void);

// ---- Audio thread ----------------------------------------------------------

// SDL's callback: fills `len` bytes (any length) with output blocks, under
// the emulation mutex, at the current volume.
void audio_stream_callback(void* user, uint8_t* stream, int len);

// ---- Main thread -----------------------------------------------------------

// Clamps the configured Volume to 0..100 (written back) and sets the factor
// (Volume x 128 + 50) / 100 on SDL's 0..128 scale.
void audio_update_volume_factor(void);
int audio_volume_factor(void);
// After an overlay or a state change: back to priming and the rest of the
// current block dropped, so picture and sound restart together.
void host_audio_resync(void);

// The deferred hook: while this thread's throttle flag is set and the ring
// holds 4,097 frames or more, wait in 1 ms sleeps for the device to drain
// it, at most 250 ms; after giving up, wait no more until the ring's read
// position moves.
void audio_throttle_hook(void);
// The throttle's clock and sleep; SDL's unless a test installs its own
// (nulls restore SDL's).
void audio_throttle_set_clock(uint32_t (*ticks_ms)(void), void (*sleep_ms)(uint32_t));
