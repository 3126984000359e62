/*
 * Maps the main CPU's cartridge bus per board type. cart_map turns a bank and address into a ROM
 * index, a battery-RAM index, a chip register or nothing. cart_read and cart_write first run the
 * coprocessors up to the sync clock; SuperFX and SA-1 boards then take every access themselves,
 * while other boards act on the mapping after Cx4 vectors and S-DD1 decompressed data get a first
 * chance at reads. cart_setup zeroes the whole Cart, so chip pointers must be attached after it.
 * cart_serialize moves battery RAM and then each present chip in a fixed order, so saving and
 * loading must see the same chips.
 */
#include "core/cart/cart.h"

#include <cassert>
#include <cstring>

#include "base/save_stream.h"
#include "core/chips/cx4/cx4.h"
#include "core/chips/dsp1/dsp1.h"
#include "core/chips/sa1/sa1.h"
#include "core/chips/sdd1/sdd1.h"
#include "core/snes.h"
#include "core/chips/superfx/superfx.h"

namespace {

// Bit 6 clear means banks $00-$3F and $80-$BF, whose lower half is system area rather than
// cartridge ROM.
inline bool system_bank(uint8_t bank) { return !(bank & 0x40); }  // $00-$3F, $80-$BF
// True for $6000-$7FFF, where the top three address bits are 011.
inline bool in_6000_7fff(uint16_t a) { return (a & 0xE000) == 0x6000; }

// Battery-RAM windows.
inline bool lorom_ram_window(uint8_t bank, uint16_t a) {
  return ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0) && a < 0x8000;
}
// Each bank contributes 32 KiB chosen by its low nibble, masked to sram_size. For example, bank
// $71, address $0010 and 8 KiB of RAM give (0x8000|0x10)&0x1FFF = $0010.
inline uint32_t lorom_ram_index(const Cart* c, uint8_t bank, uint16_t a) {
  return ((uint32_t(bank & 0x0F) << 15) | a) & (c->sram_size - 1);
}
inline bool hirom_ram_window(uint8_t bank, uint16_t a) { return system_bank(bank) && in_6000_7fff(a); }
// Each bank gives 8 KiB from $6000-$7FFF. For example, bank $21, address $6005 and 32 KiB of RAM
// give (0x42000|0x5)&0x7FFF = $2005.
inline uint32_t hirom_ram_index(const Cart* c, uint8_t bank, uint16_t a) {
  return ((uint32_t(bank & 0x3F) << 13) | (a & 0x1FFF)) & (c->sram_size - 1);
}
// DSP-1 boards: registers at $00-$1F/$80-$9F, battery RAM at $20-$3F/$A0-$BF.
inline bool dsp1_window(uint8_t bank, uint16_t a) { return (bank & 0x7F) < 0x20 && in_6000_7fff(a); }
inline bool dsp1_ram_window(uint8_t bank, uint16_t a) {
  return (bank & 0x7F) >= 0x20 && (bank & 0x7F) < 0x40 && in_6000_7fff(a);
}
// The bank plays no part, so every bank of the window mirrors the same 8 KiB or less.
inline uint32_t dsp1_ram_index(const Cart* c, uint16_t a) { return a & (c->sram_size - 1) & 0x1FFF; }
// LoROM DSP-1 cartridges decode the chip in the ROM area as well: at
// $20-$3F/$A0-$BF:$8000-$FFFF on images of up to 1 MiB (their ROM ends below
// bank $20), at $60-$6F/$E0-$EF:$0000-$7FFF on larger ones. Address bit 14
// picks the status register there.
constexpr uint32_t kDsp1SmallLoRom = 0x100000;
inline bool dsp1_lorom_window(const Cart* c, uint8_t bank, uint16_t a) {
  const uint8_t b = bank & 0x7F;
  if (c->rom_size <= kDsp1SmallLoRom) return b >= 0x20 && b < 0x40 && a >= 0x8000;
  return b >= 0x60 && b < 0x70 && a < 0x8000;
}
// 0 data register, 1 status register.
inline uint8_t dsp1_selector(uint8_t bank, uint16_t a) {
  // In the $6000-$7FFF window bit 12 splits $6000 (data) from $7000 (status). In the ROM-area
  // windows bit 14 does it, e.g. $8000 data and $C000 status.
  return dsp1_window(bank, a) ? uint8_t((a >> 12) & 1) : uint8_t((a >> 14) & 1);
}

// A null pointer or a zero size both count as absent; cart_setup also forces the size to 0 when
// the pointer is null.
inline bool has_rom(const Cart* c) { return c->rom && c->rom_size; }
inline bool has_sram(const Cart* c) { return c->sram && c->sram_size; }

constexpr CartMapping kUnmapped{CART_MAP_UNMAPPED, 0};
constexpr CartMapping kChip{CART_MAP_CHIP, 0};
inline CartMapping sram_at(uint32_t index) { return {CART_MAP_SRAM, index}; }
// Power-of-two sizes wrap with a mask, and others with a modulo. For example, a 3 MiB image maps
// linear $300010 to $10.
inline CartMapping rom_at(const Cart* c, uint32_t linear) {
  const uint32_t size = c->rom_size;  // nonzero here
  return {CART_MAP_ROM, (size & (size - 1)) == 0 ? linear & (size - 1) : linear % size};
}
// An offset the S-DD1's memory controller produced, or -1; its record may
// describe a different image size, so the cartridge's own size bounds it.
inline CartMapping sdd1_rom_at(const Cart* c, int32_t offset) {
  return offset >= 0 && has_rom(c) && uint32_t(offset) < c->rom_size ? CartMapping{CART_MAP_ROM, uint32_t(offset)}
                                                                     : kUnmapped;
}

// Plain ROM of a LoROM or HiROM board: $8000-$FFFF of every bank and all of
// the banks with bit 6 set, except the work-RAM banks.
CartMapping plain_rom(const Cart* c, uint8_t bank, uint16_t a, bool hirom) {
  // Banks $7E-$7F are never ROM, nor is $0000-$7FFF of a system bank.
  if (!has_rom(c) || (bank & 0xFE) == 0x7E || (a < 0x8000 && system_bank(bank))) return kUnmapped;
  // HiROM takes 64 KiB per bank from bank bits 0-5. LoROM takes 32 KiB per bank from bits 0-6 and
  // drops A15, so bank $81, address $8000 gives linear $8000.
  const uint32_t linear = hirom ? (uint32_t(bank & 0x3F) << 16) | a : (uint32_t(bank & 0x7F) << 15) | (a & 0x7FFF);
  return rom_at(c, linear);
}

CartMapping lorom_board(const Cart* c, uint8_t bank, uint16_t a) {
  // Checking the RAM window before ROM lets battery RAM win where the two overlap.
  if (has_sram(c) && lorom_ram_window(bank, a)) return sram_at(lorom_ram_index(c, bank, a));
  return plain_rom(c, bank, a, false);
}

CartMapping hirom_board(const Cart* c, uint8_t bank, uint16_t a) {
  if (has_sram(c) && hirom_ram_window(bank, a)) return sram_at(hirom_ram_index(c, bank, a));
  return plain_rom(c, bank, a, true);
}

// Reached only for CART_MAP_CHIP mappings; other types read 0.
uint8_t chip_read(Cart* c, uint8_t bank, uint16_t a) {
  switch (c->type) {
    case CART_CX4:
      return cx4_snes_read(c->cx4, a);
    case CART_DSP1_LOROM:
    case CART_DSP1_HIROM:
      return dsp1_read(c->dsp1, dsp1_selector(bank, a));
    case CART_SDD1:
      return sdd1_read_register(c->sdd1, a);
    default:
      return 0;
  }
}

void chip_write(Cart* c, uint8_t bank, uint16_t a, uint8_t value) {
  switch (c->type) {
    case CART_CX4:
      cx4_snes_write(c->cx4, a, value);
      break;
    case CART_DSP1_LOROM:
    case CART_DSP1_HIROM:
      dsp1_write(c->dsp1, dsp1_selector(bank, a), value);
      break;
    case CART_SDD1:
      sdd1_write_register(c->sdd1, a, value);
      break;
    default:
      break;
  }
}

// SuperFX boards: the GSU owns every access (no catch-up here).
uint8_t gsu_board_read(Cart* c, uint8_t bank, uint16_t a) {
  Gsu* gsu = c->gsu;
  if (!gsu) return 0;
  // The GSU registers sit at $3000-$32FF in system banks.
  if (system_bank(bank) && a >= 0x3000 && a < 0x3300) return gsu_read_register(gsu, a);
  // Banks $70-$71 reach 128 KiB of GSU RAM, with bank bit 0 as address bit 16.
  if ((bank & 0x7E) == 0x70) return gsu_snes_read_ram(gsu, (uint32_t(bank & 1) << 16) | a, 0);
  if (system_bank(bank)) {
    if (in_6000_7fff(a)) return gsu_snes_read_ram(gsu, a & 0x1FFF, 0);
    if (a >= 0x8000) return gsu_snes_read_rom(gsu, (uint32_t(bank & 0x7F) << 15) | (a & 0x7FFF));
    return 0;
  }
  // Banks with bit 6 set take 64 KiB each, counted from bank $40 (or $C0).
  return gsu_snes_read_rom(gsu, (uint32_t((bank & 0x7F) - 0x40) << 16) | a);
}

void gsu_board_write(Cart* c, uint8_t bank, uint16_t a, uint8_t value) {
  Gsu* gsu = c->gsu;
  if (!gsu) return;
  // Writes anywhere else, including ROM, are dropped.
  if (system_bank(bank) && a >= 0x3000 && a < 0x3300)
    gsu_write_register(gsu, a, value);
  else if ((bank & 0x7E) == 0x70)
    gsu_snes_write_ram(gsu, (uint32_t(bank & 1) << 16) | a, value);
  else if (system_bank(bank) && in_6000_7fff(a))
    gsu_snes_write_ram(gsu, a & 0x1FFF, value);
}

inline void sync_before_access(Cart* c) {
  // Only types numbered from CART_CX4 to CART_SDD1 are run forward before an access. With no
  // sync_clock the target time is 0.
  if (c->type >= CART_CX4 && c->type <= CART_SDD1) cart_sync_coprocessors(c, c->sync_clock ? *c->sync_clock : 0);
}

}  // namespace

// Incremented by every cart_setup; a changed value means earlier mappings and ROM pointers belong
// to a previous layout.
uint32_t g_cart_layout_generation = 0;

void cart_setup(Cart* cart, uint8_t type, uint8_t* rom, uint32_t rom_size, uint8_t* sram, uint32_t sram_size) {
  // The power-of-two rule is what lets the index helpers wrap with sram_size - 1; a size of 0 also
  // passes.
  assert((sram_size & (sram_size - 1)) == 0 && "battery RAM size must be a power of two");
  ++g_cart_layout_generation;
  // Clears chip pointers, sync_clock and cpu_access_address too; the caller sets them afterwards.
  std::memset(cart, 0, sizeof *cart);
  cart->type = type;
  cart->rom = rom;
  cart->rom_size = rom ? rom_size : 0;
  cart->sram = sram;
  cart->sram_size = sram ? sram_size : 0;
}

CartMapping cart_map(const Cart* c, uint8_t bank, uint16_t a) {
  if (!c) return kUnmapped;
  switch (c->type) {
    case CART_LOROM:
      return lorom_board(c, bank, a);
    case CART_HIROM:
      return hirom_board(c, bank, a);
    case CART_SUPERFX:
      // Below $6000 in system banks only the GSU registers answer; every other address goes to the
      // chip, which gsu_board_read and gsu_board_write decode.
      if (system_bank(bank) && a < 0x6000 && !(a >= 0x3000 && a < 0x3300)) return kUnmapped;
      return kChip;
    case CART_CX4:
      if (system_bank(bank) && in_6000_7fff(a)) return kChip;
      return lorom_board(c, bank, a);
    case CART_DSP1_LOROM:
    case CART_DSP1_HIROM:
      if (dsp1_window(bank, a)) return kChip;
      // The ROM-area chip window exists only on LoROM DSP-1 boards.
      if (c->type == CART_DSP1_LOROM && dsp1_lorom_window(c, bank, a)) return kChip;
      if (has_sram(c) && dsp1_ram_window(bank, a)) return sram_at(dsp1_ram_index(c, a));
      return c->type == CART_DSP1_LOROM ? lorom_board(c, bank, a) : hirom_board(c, bank, a);
    case CART_SA1:
      return kChip;
    case CART_SDD1: {
      // The S-DD1 registers occupy $4800-$4807 of system banks.
      if (system_bank(bank) && a >= 0x4800 && a <= 0x4807) return kChip;
      if (c->sdd1) {
        if (bank >= 0xC0) {
          // Banks $C0-$FF go through the memory controller's bank registers.
          return sdd1_rom_at(c, sdd1_mmc_rom_offset(c->sdd1, (uint32_t(bank) << 16) | a));
        }
        if (has_sram(c) && lorom_ram_window(bank, a)) return sram_at(lorom_ram_index(c, bank, a));
        // A -1 or out-of-range offset falls through to the plain LoROM layout.
        const CartMapping folded = sdd1_rom_at(c, sdd1_lorom_offset(c->sdd1, bank, a));
        if (folded.kind == CART_MAP_ROM) return folded;
      }
      // Without an attached S-DD1 the board behaves as plain LoROM.
      return lorom_board(c, bank, a);
    }
    default:
      return kUnmapped;
  }
}

uint8_t cart_read(Cart* c, uint8_t bank, uint16_t a) {
  if (!c) return 0;
  sync_before_access(c);
  switch (c->type) {
    case CART_SUPERFX:
      return gsu_board_read(c, bank, a);
    case CART_SA1:
      return sa1_snes_read(c->sa1, bank, a, 0xFF);
    case CART_CX4:
      // While the Cx4 is busy it supplies the CPU's vectors itself.
      if ((bank & 0x7F) == 0 && a >= 0xFFC0 && c->cx4 && cx4_busy(c->cx4)) return cx4_read_vector(c->cx4, a);
      break;
    case CART_SDD1:
      // A decompressed block armed for the CPU answers reads of its source address.
      if (bank >= 0xC0 && a >= 0x8000 && c->sdd1) {
        uint8_t v;
        // When sdd1_cpu_read reports no armed block, the read goes through the normal mapping
        // below.
        if (sdd1_cpu_read(c->sdd1, (uint32_t(bank) << 16) | a, &v)) return v;
      }
      break;
    default:
      break;
  }
  // ROM indices from rom_at and sdd1_rom_at are already bounded by rom_size, so the array reads
  // stay in range.
  const CartMapping m = cart_map(c, bank, a);
  switch (m.kind) {
    case CART_MAP_ROM:
      return c->rom[m.index];
    case CART_MAP_SRAM:
      return c->sram[m.index];
    case CART_MAP_CHIP:
      return chip_read(c, bank, a);
    default:
      return 0;
  }
}

void cart_write(Cart* c, uint8_t bank, uint16_t a, uint8_t value) {
  if (!c) return;
  sync_before_access(c);
  if (c->type == CART_SUPERFX) return gsu_board_write(c, bank, a, value);
  if (c->type == CART_SA1) return sa1_snes_write(c->sa1, bank, a, value);
  // ROM mappings fall through both branches, so ROM is never written.
  const CartMapping m = cart_map(c, bank, a);
  if (m.kind == CART_MAP_SRAM)
    c->sram[m.index] = value;
  else if (m.kind == CART_MAP_CHIP)
    chip_write(c, bank, a, value);
}

const uint8_t* cart_rom_pointer(const Cart* c, uint8_t bank, uint16_t a) {
  // Work-RAM banks and carts without ROM give no pointer before any mapping is tried.
  if (!c || !has_rom(c) || (bank & 0xFE) == 0x7E) return nullptr;
  if (c->type == CART_SA1) return sa1_snes_pointer(c->sa1, bank, a);
  const CartMapping m = cart_map(c, bank, a);
  return m.kind == CART_MAP_ROM ? c->rom + m.index : nullptr;
}

void cart_note_access(Cart* c, uint8_t bank, uint16_t a) {
  // The bank fills bits 16-23. Only SA-1 boards use this, passing it to the SA-1 at each sync.
  if (c) c->cpu_access_address = (uint32_t(bank) << 16) + a;
}

// Each present chip runs up to time t in turn: GSU, Cx4, DSP-1, then SA-1. The SA-1 first learns
// the latest CPU address.
void cart_sync_coprocessors(Cart* c, uint64_t t) {
  if (!c) return;
  if (c->gsu) gsu_catch_up(c->gsu, t);
  if (c->cx4) cx4_catch_up(c->cx4, t);
  if (c->dsp1) dsp1_run_to_clock(c->dsp1, t);
  if (c->sa1) {
    sa1_note_snes_address(c->sa1, c->cpu_access_address);
    sa1_run_to(c->sa1, t);
  }
}

void cart_reset(Cart* c) {
  if (!c) return;
  if (c->gsu) gsu_reset(c->gsu);
  if (c->cx4) cx4_reset(c->cx4);
  if (c->dsp1) dsp1_reset(c->dsp1);
  if (c->sa1) sa1_reset(c->sa1);
  if (c->sdd1) sdd1_reset(c->sdd1);
}

void cart_serialize(Cart* c, SaveStream* s) {
  // Battery RAM always comes first, then the chips in a fixed order, so the stream layout depends
  // on which chips are attached.
  if (has_sram(c)) stream_bytes(s, c->sram, c->sram_size);
  if (c->gsu) {
    if (snes_state_version() >= 9)
      gsu_serialize(c->gsu, s);
    else if (save_stream_loading(s))
      gsu_reset(c->gsu);  // older states carry no GSU: it starts idle rather than running on from another moment
  }
  if (c->cx4) cx4_serialize(c->cx4, s);
  if (c->dsp1) dsp1_serialize(c->dsp1, s);
  if (c->sdd1) sdd1_serialize(c->sdd1, s);
  if (c->sa1) {
    // cpu_access_address is part of the stream only on SA-1 boards.
    stream_field(s, &c->cpu_access_address);
    sa1_serialize(c->sa1, s);
  }
}

// The battery window is decided by LoROM rules whatever the board type; other addresses read ROM
// through cart_rom_pointer, or 0 when it gives none.
uint8_t cart_read_lorom_sram(Cart* c, uint8_t bank, uint16_t a) {
  if (has_sram(c) && lorom_ram_window(bank, a)) return c->sram[lorom_ram_index(c, bank, a)];
  const uint8_t* p = cart_rom_pointer(c, bank, a);
  return p ? *p : 0;
}

uint8_t cart_read_hirom_sram(Cart* c, uint8_t bank, uint16_t a) {
  if (has_sram(c) && hirom_ram_window(bank, a)) return c->sram[hirom_ram_index(c, bank, a)];
  const uint8_t* p = cart_rom_pointer(c, bank, a);
  return p ? *p : 0;
}

void cart_write_lorom_sram(Cart* c, uint8_t bank, uint16_t a, uint8_t value) {
  // Writes outside the battery window are dropped.
  if (has_sram(c) && lorom_ram_window(bank, a)) c->sram[lorom_ram_index(c, bank, a)] = value;
}

void cart_write_hirom_sram(Cart* c, uint8_t bank, uint16_t a, uint8_t value) {
  if (has_sram(c) && hirom_ram_window(bank, a)) c->sram[hirom_ram_index(c, bank, a)] = value;
}
