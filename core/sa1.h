// Sa1: the SA-1 board as the console's CPU sees it through the cartridge:
// a second 65816 with 2 KiB of I-RAM, BW-RAM, a super-MMC that maps up to
// 8 MiB of ROM in 1 MiB banks, DMA with character conversion, an H/V timer
// and interrupt lines both ways. The SA-1 CPU's own bus (its Cpu callbacks,
// which also serve the SA-1-side registers $2209-$225F) comes from the game
// side with the record.
#pragma once
#include <cstdint>

struct Cpu;
struct SaveStream;

// Given to entry_hook before a step at one of the entry PCs.
struct Sa1EntryInfo {
  uint32_t pc24;            // PB:PC of the entry
  uint64_t master_cursor;   // master time the SA-1 has reached
  uint8_t* iram;
  uint8_t* bwram;
  uint64_t iram_size;       // 2048
  uint64_t bwram_size;
  uint16_t x;               // X register of the SA-1's CPU
};
typedef void (*Sa1EntryHook)(void* context, const Sa1EntryInfo* info);

constexpr uint32_t SA1_IRAM_SIZE = 2048;
constexpr uint32_t SA1_REGISTER_BLOCK_SIZE = 128;

struct Sa1 {
  uint8_t* rom;
  uint32_t rom_size;
  uint8_t* bwram;       // null when absent
  uint32_t bwram_size;
  uint8_t iram[SA1_IRAM_SIZE];
  Cpu* cpu;             // the SA-1's own 65816
  // Register block in save-state order, one byte per flag (see the SNES-side
  // register writes in sa1.cpp for the byte assignments).
  uint8_t regs[SA1_REGISTER_BLOCK_SIZE];
  uint64_t master_cursor;      // master time the SA-1 has reached
  uint64_t instruction_count;  // SA-1 instructions stepped
  uint32_t timer_h;            // timer H counter
  uint16_t timer_v;            // timer V counter
  uint8_t saved_byte;          // saved with the block; nothing reads it
  uint8_t char_conv_active;    // SNES reads of BW-RAM are served by character conversion
  uint8_t open_bus;            // last byte moved on the SNES side of the board
  uint8_t interrupt_source;    // 0 none, 1 NMI, 2 IRQ raised for the current step
  uint32_t extra_cycles;       // SA-1 cycles added by DMA during the current step
  uint32_t snes_access_address;  // 24-bit address of the SNES access that caused the catch-up
  Sa1EntryHook entry_hook;     // game side; null = none
  void* entry_context;
  uint32_t entry_pcs[4];       // (PB << 16) + PC
  uint64_t entry_count;        // entries in use, 0-4
};

uint8_t sa1_snes_read(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t open_bus);
void sa1_snes_write(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t value);
const uint8_t* sa1_snes_pointer(Sa1* sa1, uint8_t bank, uint16_t offset);
void sa1_write_register(Sa1* sa1, uint16_t address, uint8_t value);      // $2200-$2237
void sa1_write_dma_register(Sa1* sa1, uint16_t address, uint8_t value);  // $2231-$2237
uint8_t sa1_read_rom(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t open_bus);
const uint8_t* sa1_rom_pointer(Sa1* sa1, uint8_t bank, uint16_t offset);
void sa1_dma(Sa1* sa1);
uint8_t sa1_char_conversion(Sa1* sa1, uint32_t bwram_offset);
bool sa1_irq_pending(const Sa1* sa1);  // the SA-1's IRQ line toward the SNES CPU; false for null
void sa1_note_snes_address(Sa1* sa1, uint32_t address);
void sa1_run_to(Sa1* sa1, uint64_t master_time);
void sa1_tick_hv(Sa1* sa1, uint32_t master_cycles);
void sa1_reset(Sa1* sa1);
void sa1_serialize(Sa1* sa1, SaveStream* stream);
