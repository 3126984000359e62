// Apu: the sound unit: 64 KiB of RAM shared by the SPC700 and the S-DSP,
// the SPC700's I/O registers at $F0-$FF, three timers, the four CPU ports in
// each direction and the boot ROM. Port writes from the 65816 side can be
// queued with the APU cycle at which they apply (timed mode).
#pragma once
#include <cstdint>

struct Dsp;
struct Spc;
struct SaveStream;

constexpr uint32_t APU_PORT_QUEUE_SIZE = 1024;
constexpr uint64_t APU_FIRST_SYNC_LIMIT = 34175;  // an unanchored first run beyond this is answered at once

struct ApuTimer {
  uint8_t divider;  // APU cycles until the next stage tick
  uint8_t stage;    // stage ticks counted toward the target
  uint8_t target;   // 0 means 256
  uint8_t counter;  // 4-bit output counter ($FD-$FF)
  uint8_t enabled;
};

struct ApuPortWrite {
  uint64_t time;  // APU cycle at which it applies
  uint8_t port;   // 0-3
  uint8_t value;
};

// Byte image of the port queue, the APU clock and its anchors, kept by
// run-ahead and rewind snapshots.
constexpr uint32_t APU_PORT_QUEUE_SNAPSHOT_BYTES = 16433;
struct ApuPortQueueSnapshot {
  uint8_t bytes[APU_PORT_QUEUE_SNAPSHOT_BYTES];
};

struct Apu {
  Spc* spc;              // SPC700 register record
  Dsp* dsp;              // S-DSP record
  uint8_t ram[65536];    // APU RAM
  uint8_t ipl_enabled;   // boot ROM visible at $FFC0-$FFFF for reads
  uint8_t dsp_addr;      // $F2
  uint32_t cycle_phase;  // an S-DSP frame is produced at each cycle whose low 5 bits are 0
  uint8_t in_ports[4];   // 65816 -> SPC700, read at $F4-$F7
  uint8_t reg_f8, reg_f9;
  uint8_t out_ports[4];  // SPC700 -> 65816, written at $F4-$F7
  ApuTimer timers[3];
  uint8_t spc_cycles_left;  // cycles left in the SPC700 instruction under way
  ApuPortWrite port_queue[APU_PORT_QUEUE_SIZE];
  uint32_t queue_head, queue_tail;  // free-running; slot = counter & 1023
  uint64_t apu_cycles;              // the APU's own cycle counter
  uint64_t anchor_guest, anchor_apu;  // guest-side APU-clock time and APU cycle that correspond
  uint64_t last_guest;              // guest time of the last queued write
  uint64_t last_scheduled;          // APU cycle stamped on the last queued write
  uint8_t anchored;                 // the anchor pair is valid
};

uint8_t apu_read(Apu* apu, uint16_t address);  // SPC700 read
void apu_write(Apu* apu, uint16_t address, uint8_t value);
void apu_cycle(Apu* apu);  // one APU cycle
void apu_run(Apu* apu, uint32_t cycles);         // = apu_run_cycles
void apu_run_cycles(Apu* apu, uint32_t cycles);
// Runs toward a guest-side APU-clock time; true when reached or nothing is to
// be done, false when the budget ran out first.
bool apu_run_to_clock(Apu* apu, uint64_t guest_time, uint32_t budget);
bool apu_queue_port_write(Apu* apu, uint8_t port, uint8_t value, uint64_t guest_time);  // false when full
void apu_write_port_now(Apu* apu, uint8_t port, uint8_t value);  // untimed mode
void apu_apply_due_port_writes(Apu* apu);
void apu_port_queue_capture(const Apu* apu, ApuPortQueueSnapshot* snapshot);
void apu_port_queue_restore(Apu* apu, const ApuPortQueueSnapshot* snapshot);
void apu_reset(Apu* apu);
void apu_serialize(Apu* apu, SaveStream* stream);
