/* The guest bus of translated code: every guest memory access that
 * translated code and the interpreter bridge make. Work RAM is served here;
 * the I/O window ($2000-$5FFF of the system banks) goes to the I/O dispatch
 * (runtime/io_dispatch.h); everything else follows the cartridge's own
 * mapping (cart_map), so translated code, the interpreter and DMA see one
 * memory. The bus also keeps the open-bus byte, counts I/O traffic for the
 * APU clock, feeds the write log, gives the interpreter the cost of an
 * access and charges DRAM-refresh time.
 *
 * Pages of plain memory (work RAM, linearly mapped ROM, battery RAM) are
 * answered through a page table of host pointers built from the same
 * mapping (runtime/guest_pages.h), with the same bytes and open bus as the
 * byte-by-byte path that answers everything else. The cartridge is told the
 * CPU's address (cart_note_access) on SA-1 boards, the one board that reads
 * it.
 *
 * Battery RAM is the cartridge's own (Cart.sram, through cart_map): the game
 * side points g_sram at that same buffer for the battery saves.
 *
 * System banks are $00-$3F and $80-$BF (bit 6 clear). Two-byte accesses
 * stay in their bank: the high byte of $xx:FFFF is $xx:0000.
 *
 * C-compatible: generated code may be C. */
#ifndef FABLEWICK_RUNTIME_GUEST_BUS_H
#define FABLEWICK_RUNTIME_GUEST_BUS_H

#include <stdbool.h>
#include <stdint.h>

#include "runtime/game_side.h"

#ifdef __cplusplus
extern "C" {
#endif

uint8_t recomp_bus_read8(CpuState* ctx, uint8_t bank, uint16_t address);
uint16_t recomp_bus_read16(CpuState* ctx, uint8_t bank, uint16_t address); /* little-endian */
void recomp_bus_write8(CpuState* ctx, uint8_t bank, uint16_t address, uint8_t value);
void recomp_bus_write16(CpuState* ctx, uint8_t bank, uint16_t address, uint16_t value);

/* Master cycles of one access at a 24-bit address (the interpreter's cost
 * model): 6 for fast I/O and, with FastROM, for banks $80-$FF ROM; 12 for
 * $4000-$41FF; 8 otherwise. */
uint32_t recomp_bus_access_cycles(uint32_t address24);
/* The same cost under a given FastROM setting. */
uint32_t recomp_bus_access_cycles_at(uint32_t address24, bool fastrom);

/* WRAM offset: bank $7E -> address, $7F -> $10000 + address, a system bank
 * below $2000 -> address; -1 otherwise. */
int recomp_bus_wram_offset(uint8_t bank, uint16_t address);
/* Offset into the cartridge's battery RAM, or -1. */
int recomp_bus_sram_offset(uint8_t bank, uint16_t address);
/* Host pointer to the ROM byte at a 24-bit address (the Cx4 data RAM at
 * $6000-$7FFF of a system bank on a Cx4 board). Never null: an address that
 * maps nothing gives the fallback ROM buffer (the game side's, else a zeroed
 * one of at least 4 bytes) and, with CORVELQUIN_OFFRAILS_STDERR on, one
 * "[off-rails-romptr]" line per process. */
const uint8_t* recomp_rom_pointer(uint32_t address24);
/* Dispatch mirror tests: the address and the address with bank bit 7
 * flipped reach the same ROM byte. */
bool recomp_bus_rom_mirror(uint32_t address24);
bool recomp_bus_hirom_mirror(uint32_t address24);

/* DRAM refresh: 40 master cycles per 1,364 of guest time, charged to
 * master_clock by account; sync re-anchors without charging. */
void recomp_dram_refresh_account(void);
void recomp_dram_refresh_sync(void);
void recomp_dram_refresh_get(uint64_t* remainder, uint64_t* anchor); /* either may be null */
void recomp_dram_refresh_set(uint64_t remainder, uint64_t anchor);

/* I/O counters in 1/256 accesses: +256 per access of the I/O window (8- or
 * 16-bit alike), and +256 more on the APU-port counter for $2140-$217F. */
uint64_t recomp_io_access_count(void);
uint64_t recomp_apu_port_access_count(void);
void recomp_io_counters_set(uint64_t io_accesses, uint64_t apu_port_accesses);
/* Console reset: both counters and the FastROM flag back to 0. */
void recomp_io_counters_reset(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* FABLEWICK_RUNTIME_GUEST_BUS_H */
