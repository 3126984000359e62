// Apu: the sound unit: 64 KiB of RAM shared by the SPC700 and the S-DSP,
// the SPC700's I/O registers at $F0-$FF, three timers, the four CPU ports in
// each direction and the boot ROM. Port writes from the 65816 side can be
// queued with the APU cycle at which they apply (timed mode).
#pragma once
#include <cstdint>

struct Dsp;
struct Spc;
struct SaveStream;

// APU clock units per guest frame (357,368 master cycles).
constexpr uint32_t APU_CLOCKS_PER_FRAME = 17088;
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
// Little-endian: 1,024 slots of 16 bytes (u64 time, port, value, 6 zero
// bytes), then queue_head, queue_tail (u32), apu_cycles, anchor_guest,
// anchor_apu, last_guest, last_scheduled (u64) and anchored (u8).
struct ApuPortQueueSnapshot {
  uint8_t bytes[APU_PORT_QUEUE_SNAPSHOT_BYTES];
};
static_assert(sizeof(ApuPortQueueSnapshot) == 16433, "ApuPortQueueSnapshot is a 16,433-byte image");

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

// SPC700 bus: $F0-$FF registers, the boot ROM at $FFC0-$FFFF while mapped,
// RAM elsewhere. Every write also stores into RAM.
uint8_t apu_read(Apu* apu, uint16_t address);
// The boot ROM at $FFC0-$FFFF (reads see it while ipl_enabled is set).
constexpr uint16_t APU_BOOT_ROM_BASE = 0xFFC0;
extern const uint8_t apu_boot_rom[64];
// apu_read of an address outside the register page $00F0-$00FF: RAM, or the
// boot ROM where it shows.
inline uint8_t apu_read_memory(const Apu* apu, uint16_t address) {
  return address >= APU_BOOT_ROM_BASE && apu->ipl_enabled ? apu_boot_rom[address - APU_BOOT_ROM_BASE] : apu->ram[address];
}
void apu_write(Apu* apu, uint16_t address, uint8_t value);
// One APU cycle: due port writes, the next SPC700 instruction when the last
// one's cycles are spent, an S-DSP frame every 32 cycles, the timers.
void apu_cycle(Apu* apu);
void apu_run(Apu* apu, uint32_t cycles);  // = apu_run_cycles
// `cycles` cycles in batches; the same result as that many apu_cycle calls.
void apu_run_cycles(Apu* apu, uint32_t cycles);
// Runs toward a guest-side APU-clock time, and at least through the last
// queued write; true when reached or nothing is to be done, false when the
// budget (APU cycles) ran out first. Unanchored, a time beyond
// APU_FIRST_SYNC_LIMIT is answered true without running.
bool apu_run_to_clock(Apu* apu, uint64_t guest_time, uint32_t budget);
// Queues a port write for the APU cycle matching the guest time (never before
// the APU's present or an earlier queued write); false, changing nothing, when
// APU_PORT_QUEUE_SIZE writes are pending.
bool apu_queue_port_write(Apu* apu, uint8_t port, uint8_t value, uint64_t guest_time);
void apu_write_port_now(Apu* apu, uint8_t port, uint8_t value);  // untimed mode: in_ports[port & 3] at once
void apu_apply_due_port_writes(Apu* apu);  // every queued write whose cycle has come
// Copy the queue, the clock and its anchors to / from the snapshot image;
// a null pointer does nothing.
void apu_port_queue_capture(const Apu* apu, ApuPortQueueSnapshot* snapshot);
void apu_port_queue_restore(Apu* apu, const ApuPortQueueSnapshot* snapshot);
// Power-on state: boot ROM mapped, RAM and registers 0, the SPC700 at the
// boot ROM's reset vector, the S-DSP reset and pointed at `ram`.
void apu_reset(Apu* apu);
// Moves the 65,576-byte APU block, then the S-DSP and SPC700 blocks. The
// queue, apu_cycles and the anchors are not in the block; a load drops the
// writes still queued (they belong to the timeline that was left) and lets
// new ones apply from the current cycle.
void apu_serialize(Apu* apu, SaveStream* stream);
