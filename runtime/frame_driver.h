// The frame driver: runs one guest frame per recomp_run_frame, resets the
// console for the runtime, and keeps the small per-frame settings the host
// uses around a frame (pad words, hidden frames, audio output rate, state
// generation, snapshot size hook).
//
// Input word of a frame: bits 0-11 are port 1's pad word, bits 12-23 port
// 2's, each in the joypad's bit order (B, Y, Select, Start, Up, Down, Left,
// Right, A, X, L, R from bit 0).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/game_side.h"

// Where the current frame sits on the guest clock and on the APU clock (17,088
// APU clock units a frame). Snapshots save and restore it.
//
// Timed APU time is the guest time that passed since the reset, mapped
// exactly (its fraction of an APU clock carried from frame to frame), so a
// frame that a DMA pushes past its VBlank and the short one after it add up
// to what the console clock gives. It never falls behind one frame's 17,088
// for every frame since the reset, so a guest clock that runs slow still
// feeds the sound a frame's worth a frame.
struct RecompFrameClock {
  uint64_t frame_start_clock;  // master_clock at the start of the frame
  uint64_t guest_anchor;       // master_clock from which timed APU time counts
  uint64_t apu_anchor;         // APU clock at the start of the frame: the previous target
  uint64_t apu_target;         // APU clock the frame ends at (timed mode)
  uint64_t last_frame_clocks;  // target - anchor at the last frame end (timed mode)
  uint64_t apu_exact;          // timed: APU clock of the guest time up to the guest anchor, whole clocks
  uint64_t apu_fraction;       // and its fraction, in 1/357,368 of an APU clock
  uint64_t apu_min_clock;      // timed: 17,088 for every frame ended since the reset
};
RecompFrameClock* recomp_frame_clock(void);

// The APU clock a frame ends at, `elapsed` master cycles after the guest
// anchor. Timed: the greater of the exact clock and the frames' minimum;
// `clock`'s exact clock, fraction and minimum move on to the frame's end.
// Untimed: frame_counter frames from 0 (nothing moves).
uint64_t recomp_apu_frame_end_target(bool timed, RecompFrameClock* clock, uint64_t elapsed, uint32_t frame_counter);

// Runs one guest frame. The GameInfo must be installed.
void recomp_run_frame(int32_t input);

constexpr uint32_t RECOMP_RESET_KEEP_SRAM = 1u;  // recomp_reset flag: battery RAM survives
// Console reset for the runtime (a hard reset of the console; WRAM cleared).
void recomp_reset(uint32_t flags);
// The console's register record: native mode, 16-bit registers, S = $01FF,
// D = 0, decimal off, IRQs masked; nothing else changes.
void recomp_cpu_reset_registers(void);

// Name of the installed game; "unknown" when there is none.
const char* recomp_game_name(void);

// A pad word set outside a frame: opposite directions cancel, cut to 12 bits.
void recomp_set_pad(int port, int word);
// Controller seats: 2, 5 with one multitap, 8 with two.
int recomp_multitap_seats(void);
// The multitap setting of SNES_MULTITAP ("off", "none", "0", "port1", "1",
// "port2", "2", "both", "8"). False for any other text.
bool recomp_multitap_parse(const char* value, bool* port1, bool* port2);
// Applies a SNES_MULTITAP value and reports it on standard error; a value
// not understood is reported and changes nothing; null or empty does nothing.
void recomp_multitap_apply(const char* value);

// Hidden run-ahead frames: no frame-end APU catch-up, no mod tick, S-DSP muted.
void recomp_set_hidden_frame(bool hidden);

// The console catches up to the guest clock, but never past the limit: the
// floor sets it to the frame's VBlank, so a DMA that carries the guest clock
// across further VBlanks leaves them to the frames they belong to. No limit
// (~0) outside the floor's frames.
void recomp_console_catch_up(uint64_t clock);
void recomp_set_console_limit(uint64_t limit);
bool recomp_frame_hidden(void);

// Host audio output rate in Hz (the MSU-1 resampler reads it). Rates outside
// 8,000-192,000 are ignored; 32,040 until set.
void recomp_output_rate_set(uint32_t hz);
double recomp_output_rate_get(void);

// Extra bytes a snapshot reserves for the host; cleared by the GameInfo install.
typedef size_t (*RecompExtraStateHook)(void);
void recomp_set_extra_state_hook(RecompExtraStateHook hook);
RecompExtraStateHook recomp_extra_state_hook(void);

// +1 at every reset and every successful state load; the host compares it to
// notice discontinuities.
uint64_t recomp_state_generation(void);
void recomp_state_generation_bump(void);
// Puts a remembered generation back: a run-ahead rollback is no
// discontinuity for the host.
void recomp_state_generation_set(uint64_t generation);

// Frames run since the last reset; snapshots put it back.
uint32_t recomp_frame_counter(void);
void recomp_set_frame_counter(uint32_t frames);
// A frame has anchored the APU clock to the guest clock since the last reset.
bool recomp_in_frame(void);
void recomp_set_in_frame(bool anchored);

// Told of every frame after its entry, with the frame counter and WRAM.
typedef void (*RecompFrameObserver)(uint32_t frame, uint8_t* wram);
void recomp_set_frame_observer(RecompFrameObserver observer);

// Points the crash reporter at the guest registers, WRAM, the frame counter
// and the master clock.
void recomp_frame_wire_crash_sources(void);
