// Cx4: the HG51B169 coprocessor of cartridge type 4 with its two-page
// program cache, 3 KB of data RAM, 24-bit data ROM, DMA and register window,
// caught up lazily before cartridge accesses.
#pragma once
#include <cstdint>

struct SaveStream;

struct Cx4 {
  uint16_t cache[2][256];   // program cache pages (slot 0, slot 1)
  uint32_t data_rom[1024];  // 24 bits used; loaded by the game side
  uint8_t data_ram[3072];
  uint16_t page;
  uint8_t pc;
  uint8_t flag_n, flag_z, flag_c, flag_v;
  uint8_t irq_flag;
  uint32_t acc;   // 24 bits
  uint16_t p;     // 15 bits
  uint64_t mul;   // 48-bit product
  uint32_t mdr, rom_data, ram_data, mar, dpr;
  uint32_t gpr[16];  // 24 bits each
  uint8_t locked, stopped, irq_mask, reg_7f52;
  uint8_t vectors[32];  // $7F60-$7F7F
  uint8_t rom_wait, ram_wait;
  uint8_t suspended, suspend_cycles;
  uint8_t cache_load, cache_slot;
  uint8_t slot_lock[2];
  uint32_t slot_tag[2];
  uint32_t rom_base;    // $7F49-$7F4B
  uint16_t prog_page;   // $7F4D-$7F4E
  uint8_t start_pc;     // $7F4F
  uint8_t dma_pending;
  uint32_t dma_src, dma_dst;
  uint16_t dma_len;
  uint8_t bus_wait, bus_read, bus_write, bus_countdown;
  uint32_t bus_addr;
  uint32_t stack[8];
  const uint8_t* rom;  // inputs: cartridge ROM and RAM
  uint32_t rom_size;
  uint8_t* sram;
  uint32_t sram_size;
  uint8_t hirom;
  uint8_t irq_line;     // IRQ toward the 65816
  uint8_t data_rom_loaded;
  uint64_t clock_cursor;  // master time caught up to
  int64_t owed;           // Cx4 cycles owed
  uint32_t clock_rem;
  uint32_t running;       // re-entry guard of cx4_catch_up
};

void cx4_catch_up(Cx4* cx4, uint64_t master_time);
uint8_t cx4_snes_read(Cx4* cx4, uint16_t address);
void cx4_snes_write(Cx4* cx4, uint16_t address, uint8_t value);
uint8_t cx4_read_vector(Cx4* cx4, uint16_t address);  // $FFC0-$FFFF while busy
bool cx4_busy(const Cx4* cx4);
uint8_t cx4_irq_pending(const Cx4* cx4);
uint8_t* cx4_data_ram_pointer(Cx4* cx4, uint16_t address);
void cx4_reset(Cx4* cx4);
void cx4_serialize(Cx4* cx4, SaveStream* stream);
// Called by the game side while it builds the cartridge: fills data_rom
// from the data-ROM image it loaded and sets data_rom_loaded; false when the
// image cannot be used.
bool cx4_load_firmware(Cx4* cx4, const uint8_t* bytes, uint32_t size);
