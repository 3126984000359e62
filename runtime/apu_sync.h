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
