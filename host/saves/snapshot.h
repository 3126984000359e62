// Snapshots: a save state in memory plus what a state image leaves out
// because it lives in the runtime rather than in the console (the translated
// code's registers and clocks, the timed APU port queue and the APU clock
// anchors, the interpreter bridge, the PPU's render state). Run-ahead rolls
// back to them. A snapshot holds raw pointers of the running process (the
// CpuState bytes carry the work-RAM pointer), so it is valid only within one
// run: nothing here reads or writes a file, and nothing else may.
//
// Snapshot image (little-endian):
//   0        S       state image, exactly as savestate_build_image makes it
//   S        G       the game side's snapshot block (GameInfo.snapshot_write;
//                    G = 0 without one)
//   S+G      4       u32 G
//   S+G+4    18,568  trailer "RBRS" (SnapshotTrailer)
//
// Main thread only; capture and restore hold the emulation lock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/apu/apu.h"
#include "core/ppu/ppu.h"
#include "runtime/interp_bridge.h"

constexpr uint32_t SNAPSHOT_TRAILER_MAGIC = 0x53524252;  // "RBRS"
constexpr uint32_t SNAPSHOT_TRAILER_VERSION = 7;
constexpr uint64_t SNAPSHOT_TRAILER_BYTES = 18568;
constexpr uint64_t SNAPSHOT_EXTRA_BYTES = SNAPSHOT_TRAILER_BYTES + 4;  // the trailer and the u32 G
constexpr uint64_t SNAPSHOT_IMAGE_BUDGET = 1048576;  // state image bytes the size bound allows for
constexpr size_t SNAPSHOT_CPU_STATE_BYTES = 56;      // CpuState (48 bytes) and 8 zero bytes

// The host trailer. Every byte not named is zero.
struct SnapshotTrailer {
  uint32_t magic;                             // "RBRS"
  uint32_t version;                           // 7
  uint8_t cpu_state[SNAPSHOT_CPU_STATE_BYTES];  // CpuState; its wram pointer is not restored
  ApuPortQueueSnapshot apu_queue;             // queue, APU cycles and anchors
  uint8_t reserved0[7];
  uint64_t master_cycles;          // the console record's clock
  uint64_t apu_port_access_count;  // 1/256 accesses of $2140-$217F
  uint64_t last_counted;           // port accesses the untimed APU sync counted last
  uint64_t touch_anchor;           // master_clock at the untimed sync's last run
  uint64_t frame_start_clock;
  uint64_t io_access_count;  // 1/256 accesses of the I/O window
  uint32_t frame_counter;
  uint8_t frame_clock_anchored;  // 0 or 1
  uint8_t reserved1[3];
  uint8_t bridge[INTERP_BRIDGE_STATE_BYTES];  // the "SRBI" record
  uint64_t apu_exact, apu_fraction, apu_min_clock;  // the timed APU clock's running values
  uint8_t reserved2[416];
  uint8_t fastrom;        // MEMSEL bit 0
  uint8_t last_hdmaen;    // last $420C value
  uint8_t bridge_active;  // 0 or 1
  uint8_t reserved3[5];
  uint64_t refresh_remainder, refresh_anchor;  // DRAM refresh accounting
  uint8_t hdma_pending;  // HDMA channels waiting to start
  uint8_t reserved4[7];
  PpuRenderState render;
  uint64_t guest_anchor, apu_anchor;
  uint64_t apu_target, last_frame_clocks;
};
static_assert(sizeof(SnapshotTrailer) == SNAPSHOT_TRAILER_BYTES, "the trailer is 18,568 bytes");
static_assert(offsetof(SnapshotTrailer, cpu_state) == 8 && offsetof(SnapshotTrailer, apu_queue) == 64 &&
                  offsetof(SnapshotTrailer, master_cycles) == 16504 &&
                  offsetof(SnapshotTrailer, apu_port_access_count) == 16512 &&
                  offsetof(SnapshotTrailer, last_counted) == 16520 && offsetof(SnapshotTrailer, touch_anchor) == 16528 &&
                  offsetof(SnapshotTrailer, frame_start_clock) == 16536 &&
                  offsetof(SnapshotTrailer, io_access_count) == 16544 &&
                  offsetof(SnapshotTrailer, frame_counter) == 16552 &&
                  offsetof(SnapshotTrailer, frame_clock_anchored) == 16556 && offsetof(SnapshotTrailer, bridge) == 16560,
              "trailer layout up to the bridge record");
static_assert(offsetof(SnapshotTrailer, apu_exact) == 17144 && offsetof(SnapshotTrailer, apu_fraction) == 17152 &&
                  offsetof(SnapshotTrailer, apu_min_clock) == 17160,
              "the timed APU clock's running values follow the bridge record");
static_assert(offsetof(SnapshotTrailer, fastrom) == 17584 && offsetof(SnapshotTrailer, last_hdmaen) == 17585 &&
                  offsetof(SnapshotTrailer, bridge_active) == 17586 &&
                  offsetof(SnapshotTrailer, refresh_remainder) == 17592 &&
                  offsetof(SnapshotTrailer, refresh_anchor) == 17600 && offsetof(SnapshotTrailer, hdma_pending) == 17608 &&
                  offsetof(SnapshotTrailer, render) == 17616 && offsetof(SnapshotTrailer, guest_anchor) == 18536 &&
                  offsetof(SnapshotTrailer, apu_anchor) == 18544 && offsetof(SnapshotTrailer, apu_target) == 18552 &&
                  offsetof(SnapshotTrailer, last_frame_clocks) == 18560,
              "trailer layout from the FastROM flag on");

// Builds a snapshot into `buffer` and returns its size; 0 when there is no
// buffer or console, the state image cannot be built (the game side's gate,
// an unusable guard id) or does not fit with the trailer, the game side's
// snapshot_write fails, or the PPU's replay is in a state a snapshot cannot
// carry (host_state_capture).
uint64_t snapshot_save(uint8_t* buffer, uint64_t capacity);

enum SnapshotLoad : int {
  SNAPSHOT_LOADED = 0,
  SNAPSHOT_REFUSED = 1,            // nothing changed: wrong trailer, impossible sizes, image refused
  SNAPSHOT_GAME_BLOCK_REFUSED = 2, // the console and runtime are back, the game side's own block was refused
};
// Puts the machine back to a snapshot. The state image is loaded keeping the
// S-DSP output ring and the host's sample voices (preserve-audio) and does
// not count as a state change (the state generation stays). Then the game
// side's block (refused without GameInfo.snapshot_read) and the trailer.
SnapshotLoad snapshot_load_result(const uint8_t* buffer, uint64_t size);
bool snapshot_load(const uint8_t* buffer, uint64_t size);  // result == SNAPSHOT_LOADED

// The largest snapshot: the image budget plus SNAPSHOT_EXTRA_BYTES plus what
// GameInfo.snapshot_size and the runtime's extra snapshot hook report; the
// largest u64 when the sum would pass it.
uint64_t snapshot_size_bound(void);

// The trailer of the machine now (zeroed first). False when the PPU's
// register-write replay is part way through a frame's log, which a snapshot
// cannot carry; the trailer is still filled.
bool host_state_capture(SnapshotTrailer* out);
// Puts the runtime back from a trailer, keeping the live work-RAM pointer.
void host_state_restore(const SnapshotTrailer* in);
