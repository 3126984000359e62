// S-DSP: the APU's sound generator, and the output ring the host drains.
//
// Eight voices play BRR-compressed samples out of APU RAM with pitch, ADSR or
// GAIN envelopes, noise and pitch modulation; their stereo mix passes the main
// volumes and an echo unit whose delay line lives in APU RAM behind an 8-tap
// FIR filter. The APU calls dsp_produce_sample once every 32 APU cycles; each
// call makes one stereo frame (32,040 frames a second) and appends it to an
// 8,192-frame ring that the audio thread reads.
//
// Samples are kept at half scale throughout the voice path: decoded BRR
// samples are 15-bit values, the interpolated sample is shifted right once,
// and the voice mix scales by >> 6 instead of the chip's >> 7.
#pragma once
#include <cstdint>

struct SaveStream;
struct DspShadow;  // float shadow synthesiser (core/apu/dsp_shadow.h); null when absent
struct DspMirror;  // voice-masked mirror; allocated only when a mask is set

constexpr uint32_t DSP_RING_FRAMES = 8192;  // output ring length, a power of two

// Envelope phases (DspVoice::env_state).
enum : uint8_t { DSP_ENV_ATTACK = 0, DSP_ENV_DECAY = 1, DSP_ENV_SUSTAIN = 2, DSP_ENV_RELEASE = 4 };
// Indices of DspVoice::period.
enum : uint8_t { DSP_PERIOD_ATTACK = 0, DSP_PERIOD_DECAY = 1, DSP_PERIOD_SUSTAIN = 2, DSP_PERIOD_GAIN = 3 };

struct DspVoice {
  uint16_t pitch;          // VxPITCH, 14 bits: pitch_counter step per frame ($1000 = one sample)
  uint16_t pitch_counter;  // bits 12-15 index buf, bits 4-11 are the interpolation phase
  uint8_t pmon;            // PMON bit: pitch modulated by the previous voice's output
  int16_t buf[19];         // decoded samples: 0-2 the tail of the previous block, 3-18 the current one
  uint8_t srcn;            // VxSRCN: sample directory entry
  uint16_t brr_addr;       // APU RAM address of the next BRR byte
  uint8_t brr_flags;       // header bits of the block being played: bit 0 end, bit 1 loop
  int16_t prev1, prev2;    // BRR filter history (last two decoded samples)
  uint8_t noise_on;        // NON bit: the voice plays the noise generator
  uint16_t period[4];      // frames per envelope step: attack, decay, sustain, GAIN (0 = never)
  uint16_t rate_counter;   // frames since the last envelope step
  uint8_t env_state;       // DSP_ENV_*
  uint16_t sustain_level;  // (SL + 1) x 256: decay ends below this level
  uint8_t gain_mode;       // 1: GAIN drives the envelope (ADSR1 bit 7 clear)
  uint8_t gain_type;       // GAIN bits 5-6: 0 linear down, 1 exponential down, 2 linear up, 3 bent up
  uint8_t direct_gain;     // 1: GAIN bit 7 clear, the envelope is set directly
  uint16_t direct_level;   // (GAIN AND $7F) x 16
  uint16_t env;            // envelope level, 0-$7FF
  uint8_t key_on;          // KON pending, acted on at the next odd frame
  uint8_t key_off;         // KOFF bit as written (level, not edge)
  int16_t out;             // last output: envelope x Gaussian sample, half scale
  int8_t vol_l, vol_r;     // VxVOLL, VxVOLR
  uint8_t echo_on;         // EON bit
};

struct DspFrame {
  int16_t left, right;
};

struct Dsp {
  uint8_t* apu_ram;   // the 65,536 bytes of APU RAM, owned by the APU
  uint8_t muted;      // nonzero: frames are made but kept out of the ring (hidden run-ahead frames)
  DspShadow* shadow;  // float shadow synthesiser or null
  DspMirror* mirror;  // voice-masked mirror or null
  uint8_t regs[128];  // the register file as the SPC700 reads it through $F3
  DspVoice voices[8];
  uint16_t dir_base;   // DIR x 256: sample directory
  uint8_t odd_sample;  // toggles every frame; key events are acted on when it is 1
  uint8_t flg_mute;    // FLG bit 6: output silenced
  uint8_t flg_reset;   // FLG bit 7: every voice held released at level 0
  int8_t main_vol_l, main_vol_r;  // MVOLL, MVOLR
  int16_t noise;                  // noise generator: a 15-bit value kept sign-extended
  uint16_t noise_period;          // frames per noise step (FLG bits 0-4 through the rate table)
  uint16_t noise_counter;         // frames since the last noise step
  uint8_t echo_write;             // FLG bit 5 clear: the echo unit writes its buffer
  int8_t echo_vol_l, echo_vol_r;  // EVOLL, EVOLR
  int8_t echo_feedback;           // EFB
  uint16_t echo_start;            // ESA x 256
  uint16_t echo_length;           // EDL in 4-byte frames (EDL x 512, or 1 for EDL 0)
  uint16_t echo_countdown;        // frames left in the current pass through the buffer
  uint16_t echo_offset;           // frame of the buffer being read and written
  uint8_t fir_pos;                // FIR history slot written this frame, 0-7
  int8_t fir_coef[8];             // C0 (oldest sample) .. C7 (newest)
  int16_t fir_hist_l[8], fir_hist_r[8];  // echo buffer samples read, halved
  DspFrame ring[DSP_RING_FRAMES];
  uint32_t ring_write;  // free-running frame counters: slot = counter AND 8191,
  uint32_t ring_read;   // fill = write - read, never above DSP_RING_FRAMES
};

// The ring and its counters, kept aside across a state load. Byte image:
// frame i at 4i (left, right), then ring_write, then ring_read, little-endian.
struct DspRingSnapshot {
  DspFrame ring[DSP_RING_FRAMES];
  uint32_t ring_write;
  uint32_t ring_read;
};
static_assert(sizeof(DspRingSnapshot) == 32776, "DspRingSnapshot is a 32,776-byte image");

// Voice-masked mirror: a copy of the voices mixed with some of them silenced,
// echoed through a RAM copy of its own, so the emulated state is untouched.
struct DspMirror {
  uint8_t* ram;   // the echo RAM the copy uses: ram_copy
  Dsp dsp;        // copy of the register file, voices and globals; its own FIR history
  uint8_t ram_copy[65536];
  uint8_t mask;    // bit v set: voice v audible; $FF: no mask (the mirror is idle)
  uint8_t paused;  // nonzero: the mirror is idle
};

// --- emulation thread -------------------------------------------------------

void dsp_reset(Dsp* dsp);
// One stereo frame: voices, mix, echo, noise clock, ring.
void dsp_produce_sample(Dsp* dsp);
// reg 0-127; higher addresses mirror the low ones.
uint8_t dsp_read_register(const Dsp* dsp, uint8_t reg);
// reg 0-127; writes to $80-$FF do nothing, as on the chip.
void dsp_write_register(Dsp* dsp, uint8_t reg, uint8_t value);
// Moves the 33,664-byte S-DSP block in either direction; a load sanitizes it.
void dsp_serialize(Dsp* dsp, SaveStream* s);
void dsp_set_muted(Dsp* dsp, uint8_t muted);  // dsp may be null

// --- output ring (reader side: audio thread; callers hold the emulation lock) --

uint32_t dsp_ring_available(const Dsp* dsp);
// Frame at read + offset; the caller keeps offset below dsp_ring_available.
void dsp_ring_peek(const Dsp* dsp, uint32_t offset, int16_t* left, int16_t* right);
// read += min(n, fill).
void dsp_ring_consume(Dsp* dsp, uint32_t n);
// read = write: the frames waiting are thrown away unplayed (a state file's
// load: they are the host's backlog at the save, not the console's sound);
// nothing is reported as consumed. Null does nothing.
void dsp_ring_drop_unplayed(Dsp* dsp);
uint32_t dsp_ring_write_pos(const Dsp* dsp);  // 0 for null
// Winds the write counter to pos, kept within [read, read + DSP_RING_FRAMES].
void dsp_ring_set_write_pos(Dsp* dsp, uint32_t pos);
void dsp_ring_capture(const Dsp* dsp, DspRingSnapshot* out);  // nulls do nothing
void dsp_ring_restore(Dsp* dsp, const DspRingSnapshot* in);   // nulls do nothing

// --- interpolation (process-wide, emulation thread) -------------------------

enum : int { DSP_INTERP_GAUSSIAN = 0, DSP_INTERP_CUBIC = 1, DSP_INTERP_SINC = 2 };
// Cubic and sinc replace the Gaussian result in the main mix only; echo input
// and pitch modulation always hear the Gaussian one. Out-of-range modes give 0.
void dsp_set_interpolation_mode(int mode);
int dsp_interpolation_mode(void);
const char* dsp_interpolation_mode_name(int mode);

// --- attachments -------------------------------------------------------------
// dsp_reset attaches the float shadow when CORVELQUIN_DSP_SHADOW is "1".

// Hears only the voices whose bits are set, without changing the emulation.
// The first mask other than $FF allocates the mirror; $FF makes it idle.
// dsp_reset applies CORVELQUIN_DSP_VOICE_MASK (a number, e.g. "0x05") once
// per process when that switch is set.
void dsp_set_voice_mask(Dsp* dsp, uint8_t mask);
// Frees an attached mirror and float shadow; the owner of the record calls
// it before freeing or clearing the record.
void dsp_free_attachments(Dsp* dsp);
