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

// Byte offsets into Sa1::regs. Flags are one byte each, 0 or 1; multi-byte
// fields are little-endian. "SA-1 side" bytes are written only by the SA-1
// CPU's own bus; the board reads them here.
enum Sa1Reg : uint8_t {
  SA1_CCNT_IRQ = 0,          // CCNT ($2200) bit 7: IRQ to the SA-1
  SA1_CCNT_WAIT = 1,         // CCNT bit 6: the SA-1 is halted
  SA1_CCNT_RESET = 2,        // CCNT bit 5: the SA-1 is held in reset
  SA1_CCNT_NMI = 3,          // CCNT bit 4: NMI to the SA-1
  SA1_CCNT_MESSAGE = 4,      // CCNT bits 0-3: message to the SA-1
  SA1_SIE_IRQ = 5,           // SIE ($2201) bit 7: SA-1 IRQ toward the SNES enabled
  SA1_SIE_DMA = 6,           // SIE bit 5: DMA IRQ toward the SNES enabled
  SA1_CRV = 8,               // CRV ($2203/4): SA-1 reset vector
  SA1_CNV = 10,              // CNV ($2205/6): SA-1 NMI vector
  SA1_CIV = 12,              // CIV ($2207/8): SA-1 IRQ vector
  SA1_SCNT_IRQ_VECTOR = 15,  // SA-1 side SCNT bit 6: SNES IRQ vector replaced by SIV
  SA1_SCNT_NMI_VECTOR = 16,  // SA-1 side SCNT bit 4: SNES NMI vector replaced by SNV
  SA1_SCNT_MESSAGE = 17,     // SA-1 side SCNT bits 0-3: message to the SNES
  SA1_CIE_IRQ = 18,          // SA-1 side CIE bit 7: IRQ from the SNES enabled
  SA1_CIE_TIMER = 19,        // CIE bit 6: timer IRQ enabled
  SA1_CIE_DMA = 20,          // CIE bit 5: DMA-end IRQ enabled
  SA1_CIE_NMI = 21,          // CIE bit 4: NMI from the SNES enabled
  SA1_SNV = 22,              // SA-1 side SNV: NMI vector handed to the SNES
  SA1_SIV = 24,              // SA-1 side SIV: IRQ vector handed to the SNES
  SA1_TMC_LINEAR = 26,       // SA-1 side TMC bit 7: timer counts linearly
  SA1_TMC_VEN = 27,          // TMC bit 1: V match enabled
  SA1_TMC_HEN = 28,          // TMC bit 0: H match enabled
  SA1_HCNT = 30,             // SA-1 side HCNT: H match position in dots
  SA1_VCNT = 32,             // SA-1 side VCNT: V match line
  SA1_CXB_MAPPED = 34,       // CXB-FXB ($2220-$2223) bit 7, one byte per bank group 0-3
  SA1_CXB_BANK = 38,         // CXB-FXB bits 0-2: 1 MiB bank, one byte per group 0-3
  SA1_BMAPS = 42,            // BMAPS ($2224) bits 0-4: BW-RAM block at SNES $6000-$7FFF
  SA1_BMAP = 43,             // SA-1 side BMAP (two bytes kept for that side)
  SA1_SBWE = 45,             // SBWE ($2226) bit 7: SNES BW-RAM writes enabled
  SA1_CBWE = 46,             // SA-1 side CBWE bit 7
  SA1_BWPA = 47,             // BWPA ($2228) bits 0-3: protected area is 256 << BWPA bytes
  SA1_SIWP = 48,             // SIWP ($2229): I-RAM write enable per 256-byte page
  SA1_RESET_SEEN = 49,       // SA-1 side byte, cleared when the SA-1 leaves reset
  SA1_DCNT_ENABLE = 50,      // SA-1 side DCNT bit 7: DMA enabled
  SA1_DCNT_PRIORITY = 51,    // DCNT bit 6, kept for the SA-1 side
  SA1_DCNT_CHAR = 52,        // DCNT bit 5: character conversion
  SA1_DCNT_CHAR_SNES = 53,   // DCNT bit 4: conversion read by the SNES
  SA1_DCNT_DEST = 54,        // DCNT bit 2: destination (0 I-RAM, 1 BW-RAM)
  SA1_DCNT_SOURCE = 55,      // DCNT bits 0-1: source (0 ROM, 1 BW-RAM, 2 I-RAM, 3 none)
  SA1_CDMA_END = 56,         // CDMA ($2231) bit 7
  SA1_CDMA_WIDTH = 57,       // CDMA bits 2-4: bitmap width code, 0-5 (1 << code characters)
  SA1_CDMA_DEPTH = 58,       // CDMA bits 0-1: 0 = 8, 1 = 4, 2 = 2 bits per pixel
  SA1_SDA = 60,              // SDA ($2232-$2234): DMA source, 24 bits (4 bytes kept)
  SA1_DDA = 64,              // DDA ($2235-$2237): DMA destination, 24 bits (4 bytes kept)
  SA1_DTC = 68,              // SA-1 side DTC: DMA byte count, 0 = 65536
  SA1_SIDE_FIRST = 70,       // bytes 70-111 belong to the SA-1 side's own registers
  SA1_SIDE_VARLEN_WIDTH = 106,  // SA-1 side: variable-length read width in bits, 16 after reset
  SA1_SIDE_END = 112,
  SA1_SFR_IRQ = 112,         // SFR bit 7: SA-1 IRQ toward the SNES pending
  SA1_SFR_DMA = 113,         // SFR bit 5: DMA IRQ toward the SNES pending
  SA1_PENDING_IRQ = 114,     // IRQ from the SNES pending (toward the SA-1)
  SA1_PENDING_TIMER = 115,   // timer IRQ pending
  SA1_PENDING_DMA = 116,     // DMA-end IRQ pending
  SA1_PENDING_NMI = 117,     // NMI from the SNES pending
  SA1_NMI_LINE = 118,        // CIE NMI enable AND NMI pending, as the last catch-up pass saw it
};

// Bytes sa1_serialize moves: the CPU block, the registers, I-RAM and the
// counters after them.
constexpr uint32_t SA1_STATE_BYTES = 2238;

struct Sa1 {
  uint8_t* rom;
  uint32_t rom_size;
  uint8_t* bwram;       // null when absent
  uint32_t bwram_size;
  uint8_t iram[SA1_IRAM_SIZE];
  Cpu* cpu;             // the SA-1's own 65816
  // Register block in save-state order (Sa1Reg gives the byte assignments).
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

// SNES side of the board: registers $2200-$23FF, I-RAM at $3000-$37FF,
// BW-RAM at $6000-$7FFF (BMAPS) and banks $40-$4F, ROM through the super-MMC.
// Reads and writes record the byte in open_bus; a null record reads the
// given open-bus value and drops writes.
uint8_t sa1_snes_read(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t open_bus);
void sa1_snes_write(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t value);
// Host pointer behind an SNES address (I-RAM, BW-RAM without character
// conversion, ROM), or null; no side effects.
const uint8_t* sa1_snes_pointer(Sa1* sa1, uint8_t bank, uint16_t offset);
void sa1_write_register(Sa1* sa1, uint16_t address, uint8_t value);      // SNES writes to $2200-$2237
void sa1_write_dma_register(Sa1* sa1, uint16_t address, uint8_t value);  // $2231-$2237, either side
// ROM through the super-MMC (with the SNV/SIV vector replacement); the
// pointer is null wherever the read would not be a ROM byte.
uint8_t sa1_read_rom(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t open_bus);
const uint8_t* sa1_rom_pointer(Sa1* sa1, uint8_t bank, uint16_t offset);
// Runs the programmed transfer (DCNT, SDA, DDA, DTC) at once; its cost goes
// to extra_cycles and the DMA-end IRQ toward the SA-1 is raised.
void sa1_dma(Sa1* sa1);
// The byte an SNES read of BW-RAM offset gets while character conversion is
// active: the first byte of each character converts it into I-RAM at DDA.
uint8_t sa1_char_conversion(Sa1* sa1, uint32_t bwram_offset);
bool sa1_irq_pending(const Sa1* sa1);  // the SA-1's IRQ line toward the SNES CPU; false for null
void sa1_note_snes_address(Sa1* sa1, uint32_t address);
// Steps the SA-1's CPU until it has reached the master time. An earlier time
// re-bases the cursor without running; one call takes at most a fixed step
// budget and skips the rest of the time beyond it (reported once).
void sa1_run_to(Sa1* sa1, uint64_t master_time);
// Advances the SA-1 timer by master cycles, raising the timer IRQ on a match.
void sa1_tick_hv(Sa1* sa1, uint32_t master_cycles);
// Power-on state: held in reset until the SNES clears CCNT bit 5.
void sa1_reset(Sa1* sa1);
// The SA-1 save block (SA1_STATE_BYTES), either direction; nothing when
// either argument is null. A load clamps the codes that index tables.
void sa1_serialize(Sa1* sa1, SaveStream* stream);
