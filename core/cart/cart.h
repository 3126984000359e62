// Cart: the inserted cartridge. Maps the parts of the 65816 address space
// that the console bus hands to the cartridge onto ROM, battery RAM and the
// board's coprocessor, catches the coprocessors up to the CPU's time before
// they are touched, and gives the runtime a side-effect-free ROM pointer.
//
// cart_map is the one description of each board's memory. cart_read,
// cart_write and cart_rom_pointer are built on it, and the runtime's guest
// bus uses it too, so translated code, the interpreter and DMA see one memory.
#pragma once
#include <cstdint>

struct Cx4;
struct Dsp1;
struct Gsu;
struct Sa1;
struct Sdd1;
struct SaveStream;

enum CartType : uint8_t {
  CART_NONE = 0,  // maps nothing (any value outside 1-8 behaves the same)
  CART_LOROM = 1,
  CART_HIROM = 2,
  CART_SUPERFX = 3,
  CART_CX4 = 4,
  CART_DSP1_LOROM = 5,
  CART_DSP1_HIROM = 6,
  CART_SA1 = 7,
  CART_SDD1 = 8,
};

struct Cart {
  uint8_t type;        // CartType
  uint8_t* rom;        // ROM image
  uint32_t rom_size;   // ROM bytes; linear ROM offsets are taken modulo this size
  uint8_t* sram;       // battery RAM
  uint32_t sram_size;  // battery RAM bytes, a power of two; 0 = none
  const uint64_t* sync_clock;   // master-cycle time coprocessors are caught up to; null = time 0
  uint32_t cpu_access_address;  // 24-bit address of the CPU access in progress (for the SA-1)
  Gsu* gsu;    // SuperFX, or null
  Cx4* cx4;    // Cx4, or null
  Dsp1* dsp1;  // DSP-1, or null
  Sa1* sa1;    // SA-1, or null
  Sdd1* sdd1;  // S-DD1, or null
};

// Fills a record for a board without coprocessor records (attach those
// afterwards). sram_size must be a power of two or 0 (asserted).
void cart_setup(Cart* cart, uint8_t type, uint8_t* rom, uint32_t rom_size, uint8_t* sram, uint32_t sram_size);
// Bumped by every cart_setup: a view cached from a board's memory map (the
// guest bus's page table) is stale once this moved.
extern uint32_t g_cart_layout_generation;

// What one cartridge address is on this board.
enum CartMapKind : uint8_t {
  CART_MAP_UNMAPPED = 0,  // reads 0 (SA-1 boards: the open-bus value), writes dropped
  CART_MAP_ROM = 1,       // index: byte offset into rom (below rom_size)
  CART_MAP_SRAM = 2,      // index: byte offset into sram (below sram_size)
  CART_MAP_CHIP = 3,      // the board's coprocessor answers: go through cart_read / cart_write
};
struct CartMapping {
  uint8_t kind;    // CartMapKind
  uint32_t index;  // ROM or SRAM byte offset
};
// Side-effect free. A few answers depend on coprocessor state that changes at
// run time and are decided inside cart_read: the Cx4 vector window at
// $00/$80:FFC0-FFFF while the Cx4 is busy, and S-DD1 CPU decompression at
// $C0-$FF:8000-FFFF; cart_map reports the plain ROM there.
CartMapping cart_map(const Cart* cart, uint8_t bank, uint16_t offset);

uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t offset);
void cart_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value);
// Host pointer to the ROM byte, or null when the address is not plain ROM
// (also for a null record, an empty ROM and banks $7E/$7F). No side effects.
const uint8_t* cart_rom_pointer(const Cart* cart, uint8_t bank, uint16_t offset);
// cpu_access_address = (bank << 16) + offset; null is ignored.
void cart_note_access(Cart* cart, uint8_t bank, uint16_t offset);
// Brings every coprocessor on the board up to the master-cycle time.
void cart_sync_coprocessors(Cart* cart, uint64_t master_time);
void cart_reset(Cart* cart);
void cart_serialize(Cart* cart, SaveStream* stream);

// The LoROM / HiROM battery-RAM window, else the byte behind cart_rom_pointer, else 0.
uint8_t cart_read_lorom_sram(Cart* cart, uint8_t bank, uint16_t offset);
uint8_t cart_read_hirom_sram(Cart* cart, uint8_t bank, uint16_t offset);
// The LoROM / HiROM battery-RAM window; anything else is dropped.
void cart_write_lorom_sram(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value);
void cart_write_hirom_sram(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value);
