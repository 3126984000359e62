// APU clock synchronisation: the seams through which the console and the
// I/O dispatch reach the APU's CPU ports. Port writes are stamped with guest
// time and queued (timed mode) or applied at once; port reads pass through
// the game side's port-read hooks.
#pragma once
#include <cstdint>

// A CPU write to an APU port ($2140-$217F; the port is address & 3): dropped
// while io_ignored, offered to the port-write hooks, then applied.
void recomp_apu_port_write(uint16_t address, uint8_t value);
// Brings the APU up to the guest before a CPU port access. The caller holds
// the emulation lock.
void recomp_apu_sync_cpu_port(void);
// Passes a port byte through the game side's port-read hooks (slot order,
// until one returns nonzero); unchanged while io_ignored or without hooks.
uint8_t recomp_apu_port_read_hooks(uint16_t address, uint8_t byte);

// APU clock units per guest frame (357,368 master cycles).
constexpr uint32_t APU_CLOCKS_PER_FRAME = 17088;

// Timed mode: port writes are queued with their guest time and every frame
// end runs the APU to the guest clock. Turned on once by the host.
void recomp_apu_timed_mode_on(void);
bool recomp_apu_timed_mode(void);
// Runs the APU toward an APU-clock target in steps of at most one frame,
// releasing and retaking the emulation lock between steps so the audio
// thread can drain the S-DSP ring; at most 1,048,576 clocks a call. The
// caller holds the lock. True when the target was reached (or there is no
// APU).
bool recomp_apu_run_to(uint64_t target);
// Console reset: the untimed sync's touch anchor becomes master_clock and its
// counted accesses and stall watch start over.
void recomp_apu_sync_reset(uint64_t master_clock);
