// APU clock synchronisation. Translated code runs far ahead of real time and
// touches the APU only through its four CPU ports, so the runtime decides how
// much APU time has passed at each port access and at each frame end: the
// guest's master clock maps onto the APU clock at 17,088 APU clock units per
// frame of 357,368 master cycles. Port writes are stamped with that guest
// time and queued; port reads pass through the game side's port-read hooks.
//
// Before the first frame anchors the clock (and after a reset) the untimed
// sync stands in: it charges APU time per port access and, when the audio
// device has stopped draining the output ring, per wall-clock millisecond.
#pragma once
#include <cstdint>

#include "core/apu/apu.h"

struct RecompFrameClock;
struct Snes;

// Timed mode: the frame's APU time follows the guest's master clock from the
// frame's anchor instead of whole frames. Turned on once by the host.
void recomp_apu_timed_mode_on(void);
bool recomp_apu_timed_mode(void);

// The APU clock the guest's master_clock corresponds to now.
uint64_t recomp_apu_target_clock(void);
// The same for a given mode, frame clock, frame count and guest clock. Timed:
// the frame's exact APU clock plus the guest time since the guest anchor, at
// least the APU anchor. Untimed: whole frames plus the position in the
// current one, at most its last cycle (a clock behind the frame's start
// counts as that last cycle).
uint64_t recomp_apu_target_clock_for(bool timed, const RecompFrameClock* clock, uint32_t frame_counter,
                                     uint64_t master_clock);
// APU clocks (17,088 a frame of 357,368 master cycles) for a stretch of
// guest time on top of a carried fraction, in 1/357,368 of an APU clock:
// whole clocks are returned and the new fraction replaces *fraction. Exact
// over any length.
uint64_t recomp_apu_clocks_for(uint64_t master_cycles, uint64_t* fraction);

// Runs the APU toward an APU-clock target in steps of at most one frame,
// releasing and retaking the emulation lock between steps so the audio
// thread can drain the S-DSP ring; at most 1,048,576 clocks a call. The
// caller holds the lock exactly once (asserted): a deeper hold would keep the
// audio thread out for the whole budget. True when the target was reached
// (or there is no APU).
bool recomp_apu_run_to(uint64_t target);

// Brings the APU up to the guest before a CPU port access. The caller holds
// the emulation lock.
void recomp_apu_sync_cpu_port(void);

// The untimed sync: APU time owed for port traffic since the last sync, and
// for wall-clock time while the audio consumer has not read the output ring
// for 250 ms. Nothing while the interpreter bridge runs.
void recomp_apu_clock_sync(void);

// A CPU write to an APU port ($2140-$217F; the port is address & 3) from the
// console (snes_write, DMA): dropped while io_ignored, then as below.
void recomp_apu_port_write(uint16_t address, uint8_t value);
// The same write once the caller has applied the io_ignored test (and the mod
// filter): the port-write hooks (any nonzero result swallows the write, after
// all have run), then under the emulation lock the stamped queue (anchored)
// or the immediate port write (not anchored).
void recomp_apu_port_write_admitted(uint16_t address, uint8_t value);

// A CPU read of an APU port ($2140-$217F, given as the B-bus address $40-$7F)
// from the console: under the emulation lock the APU is brought up to the
// guest, the port latch is read and passed through the port-read hooks.
uint8_t recomp_apu_port_read(Snes* s, uint8_t b_address);

// Passes a port byte through the game side's port-read hooks (slot order,
// until one returns nonzero); unchanged while io_ignored or without hooks.
uint8_t recomp_apu_port_read_hooks(uint16_t address, uint8_t byte);

// Last frame's APU clocks / 17,088 in timed mode; 1.0 otherwise. The frame
// pacer follows it.
double recomp_apu_frame_ratio(void);

// Console reset: the touch anchor becomes master_clock; counted accesses and
// the stall watch start over.
void recomp_apu_sync_reset(uint64_t master_clock);

// The untimed sync's port-access count at its last run and its touch anchor
// (master cycles), for snapshots.
void recomp_apu_touch_get(uint64_t* last_counted, uint64_t* touch_anchor);
void recomp_apu_touch_set(uint64_t last_counted, uint64_t touch_anchor);

// Milliseconds of a monotonic clock for the stall watch; null restores the
// system's monotonic clock. Tests drive the watch with a fake clock.
typedef uint64_t (*RecompTickSource)(void);
void recomp_apu_set_tick_source(RecompTickSource source);
