// I/O register dispatch: routes every access that translated code makes to
// the I/O window ($2000-$5FFF of the system banks) to the console unit that
// answers it (MSU-1, PPU, APU ports, WRAM port, CPU registers, DMA, and the
// SA-1, SuperFX and S-DD1 register windows), after catching the console or
// the coprocessors up to the guest clock. It also holds the S-DSP
// ring-position accessors run-ahead uses. (The deferred hook that the
// outermost release of the emulation lock runs lives with the lock, in
// host/emu_lock.h.)
#pragma once
#include <cstdint>

uint8_t recomp_io_read(uint16_t address, uint8_t open_bus);
// Two reads (the second sees the first byte as open bus), or one APU-port
// pair read synchronised once for $2140-$217E.
uint16_t recomp_io_read16(uint16_t address);
void recomp_io_write(uint16_t address, uint8_t value);
// $2118: one direct VRAM word write; $2140-$217E: high port first; else two
// writes, low byte first.
void recomp_io_write16(uint16_t address, uint16_t value);

// Diagnostics to standard error, switched by the environment (read once;
// any value, even empty, turns one on):
//   CORVELQUIN_APU_PORT_DIAG  "[apu_port] read $2140=..." when a 16-bit read
//       of $2140 returns another word than the last (at most 256 lines);
//       "[apu_port] write $21xx=.." and "writew $21xx=...." for the guest's
//       port writes (at most 131,072 lines each).
//   CORVELQUIN_REGWRITE_DIAG  "[regwrite] -> $xxxx = xx" before and
//       "[regwrite]    $xxxx done" after every byte written to $2100-$42FF,
//       so a write that hangs or crashes is the last one named.
// Reads the switches again and restarts the line counts (tests).
void recomp_io_diag_reload(void);

// The console's CPU registers ($4016/$4017, $4200-$421F); 0 / nothing
// without a console.
uint8_t host_read_cpu_register_fwd(uint16_t address);
void host_write_cpu_register_fwd(uint16_t address, uint8_t value);

// FastROM: bit 0 of the last $420D (MEMSEL) write. Snapshots move it.
bool recomp_io_fastrom(void);
void recomp_io_set_fastrom(bool on);

// The S-DSP output ring's write position, under the emulation lock; 0 and
// nothing without a console.
uint32_t recomp_dsp_ring_pos_get(void);
void recomp_dsp_ring_pos_set(uint32_t position);
