// S-DD1. The memory controller's mapping is here because the cartridge maps
// through it; the registers and the decompressor are a placeholder until the
// S-DD1's own change (registers read 0, nothing decompresses).
#include "core/sdd1.h"

uint8_t sdd1_read_register(Sdd1* sdd1, uint16_t address) { return 0; }
void sdd1_write_register(Sdd1* sdd1, uint16_t address, uint8_t value) {}
void sdd1_snoop_dma_register(Sdd1* sdd1, uint16_t address, uint8_t value) {}
void sdd1_arm_channel(Sdd1* sdd1, uint32_t channel, uint32_t source_address, uint32_t size) {}
bool sdd1_channel_armed(const Sdd1* sdd1, uint32_t channel) { return false; }
uint8_t sdd1_dma_read(Sdd1* sdd1, uint32_t channel, uint8_t a_bank, uint8_t b_address) { return 0; }
bool sdd1_cpu_read(Sdd1* sdd1, uint32_t address, uint8_t* out) { return false; }

// Bits 20-21 pick the bank register and its low four bits become bits 20-23 of the ROM offset. For
// example, $E12345 uses bank_register[2]; if it holds 2, the result is $212345.
uint32_t sdd1_mmc_map(const Sdd1* sdd1, uint32_t address) {
  const uint8_t reg = sdd1->bank_register[(address >> 20) & 3];
  return (uint32_t(reg & 0x0F) << 20) | (address & 0xFFFFF);
}

// Returns -1 when there is no record or ROM, or when the mapped offset is at or past rom_size.
int32_t sdd1_mmc_rom_offset(const Sdd1* sdd1, uint32_t address) {
  if (!sdd1 || !sdd1->rom) return -1;
  const uint32_t off = sdd1_mmc_map(sdd1, address);
  return off < sdd1->rom_size ? int32_t(off) : -1;
}

// Only banks with bit 6 clear and offsets $8000-$FFFF count. Each bank is 32 KiB: $81:9234 gives
// offset $9234. A folded $A5 uses bank number 5 instead of $25.
int32_t sdd1_lorom_offset(const Sdd1* sdd1, uint8_t bank, uint16_t offset) {
  if (!sdd1 || !sdd1->rom || (bank & 0x40) || offset < 0x8000) return -1;
  uint32_t number = bank & 0x7F;
  // Bit 7 of $4805 / $4807 folds banks $20-$3F / $A0-$BF onto the first MiB.
  if (bank >= 0x20 && bank <= 0x3F && (sdd1->bank_register[1] & 0x80)) number = bank & 0x1F;
  if (bank >= 0xA0 && bank <= 0xBF && (sdd1->bank_register[3] & 0x80)) number = bank & 0x1F;
  const uint32_t off = (number << 15) | (offset & 0x7FFF);
  return off < sdd1->rom_size ? int32_t(off) : -1;
}

// Returns 0 instead of reading past the ROM.
uint8_t sdd1_read_rom(const Sdd1* sdd1, uint32_t address) {
  if (!sdd1 || !sdd1->rom) return 0;
  const uint32_t off = sdd1_mmc_map(sdd1, address);
  return off < sdd1->rom_size ? sdd1->rom[off] : 0;
}

uint8_t sdd1_read_rom_checked(const Sdd1* sdd1, uint32_t address) { return sdd1 ? sdd1_read_rom(sdd1, address) : 0; }

void sdd1_reset(Sdd1* sdd1) {
  if (!sdd1) return;
  sdd1->decomp_enable = sdd1->decomp_pending = 0;
  // Identity banks map $C0-$FF straight onto ROM offsets $000000-$3FFFFF.
  for (uint8_t i = 0; i < 4; ++i) sdd1->bank_register[i] = i;
}
void sdd1_serialize(Sdd1* sdd1, SaveStream* stream) {}
bool sdd1_debug_enabled(void) { return false; }
