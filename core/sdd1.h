// Sdd1: the S-DD1 board: a memory controller that maps the ROM into banks
// $C0-$FF through four 1 MiB bank registers ($4804-$4807) and can fold parts
// of the LoROM area, and a decompressor that serves compressed graphics to
// DMA and to CPU reads of the DMA source address.
#pragma once
#include <cstdint>

struct SaveStream;

struct Sdd1DmaChannel {
  uint8_t armed;
  uint32_t source;        // 24-bit address of the compressed data
  uint32_t input_cursor;  // next compressed byte
  uint32_t bytes_left;
  uint8_t decompressed;
  uint8_t* buffer;        // owned heap block or null
  uint32_t buffer_length;
  uint32_t read_position;
};

struct Sdd1CpuChannel {
  uint32_t source;  // 24-bit, snooped from the channel's $43x2-$43x4
  uint16_t size;    // snooped from $43x5/$43x6
  uint8_t active;
  uint8_t* buffer;  // owned heap block or null
  uint32_t buffer_length;
  uint32_t read_position;
};

struct Sdd1 {
  uint8_t decomp_enable;     // $4800: channels whose DMA may decompress
  uint8_t decomp_pending;    // $4801: channels armed for decompression
  uint8_t bank_register[4];  // $4804-$4807, stored as value & $8F
  uint8_t* rom;
  uint32_t rom_size;
  Sdd1DmaChannel dma[8];
  Sdd1CpuChannel cpu[8];
};

uint8_t sdd1_read_register(Sdd1* sdd1, uint16_t address);
void sdd1_write_register(Sdd1* sdd1, uint16_t address, uint8_t value);
void sdd1_snoop_dma_register(Sdd1* sdd1, uint16_t address, uint8_t value);  // every CPU write to $43xx
void sdd1_arm_channel(Sdd1* sdd1, uint32_t channel, uint32_t source_address, uint32_t size);
bool sdd1_channel_armed(const Sdd1* sdd1, uint32_t channel);
uint8_t sdd1_dma_read(Sdd1* sdd1, uint32_t channel, uint8_t a_bank, uint8_t b_address);
// CPU read of banks $C0-$FF at $8000-$FFFF: true and *out when a decompressed
// block armed for the CPU answers.
bool sdd1_cpu_read(Sdd1* sdd1, uint32_t address, uint8_t* out);
// Memory controller. Bits 20-21 of the address pick the bank register.
uint32_t sdd1_mmc_map(const Sdd1* sdd1, uint32_t address);
int32_t sdd1_mmc_rom_offset(const Sdd1* sdd1, uint32_t address);  // -1 beyond the ROM or without one
int32_t sdd1_lorom_offset(const Sdd1* sdd1, uint8_t bank, uint16_t offset);  // -1 when not folded ROM
uint8_t sdd1_read_rom(const Sdd1* sdd1, uint32_t address);
uint8_t sdd1_read_rom_checked(const Sdd1* sdd1, uint32_t address);  // 0 for null
void sdd1_reset(Sdd1* sdd1);
void sdd1_serialize(Sdd1* sdd1, SaveStream* stream);
bool sdd1_debug_enabled(void);  // CORVELQUIN_SDD1_DEBUG, read once
