// Cx4: the HG51B169 coprocessor of cartridge type 4 with its two-page
// program cache, 3 KB of data RAM, 24-bit data ROM, DMA and register window,
// caught up lazily before cartridge accesses.
//
// It runs at 20 MHz against the console's 21,477,272 Hz master clock. The
// 65816 side loads a program page address, starts the program through $7F4F
// and polls the status byte; while the Cx4 is busy the 65816 takes its
// interrupt vectors from the register window.
#pragma once
#include <cstdint>

struct SaveStream;

constexpr uint64_t CX4_CLOCK_HZ = 20000000;
constexpr uint32_t CX4_STATE_BYTES = 4337;       // cx4_serialize's block
constexpr uint32_t CX4_DATA_ROM_BYTES = 3072;    // the data ROM image: 1,024 little-endian 24-bit words
constexpr uint64_t CX4_CLOCK_UNSET = UINT64_MAX;  // clock_cursor after a reset or load: the next catch-up re-bases

struct Cx4 {
  uint16_t cache[2][256];   // program cache pages (slot 0, slot 1)
  uint32_t data_rom[1024];  // 24 bits used; loaded by the game side
  uint8_t data_ram[3072];
  uint16_t page;  // program page being executed (15 bits)
  uint8_t pc;     // instruction index within the page
  uint8_t flag_n, flag_z, flag_c, flag_v;
  uint8_t irq_flag;  // set when the Cx4 stops with interrupts unmasked
  uint32_t acc;      // A, 24 bits
  uint16_t p;        // page register (15 bits)
  uint64_t mul;      // 48-bit product
  uint32_t mdr, rom_data, ram_data, mar, dpr;  // bus data, last data ROM word, RAM byte lanes, bus address, RAM pointer
  uint32_t gpr[16];  // R0-R15, 24 bits each
  uint8_t locked;    // an invalid DMA locked the unit (cleared by $7F53)
  uint8_t stopped;   // not executing
  uint8_t irq_mask;  // $7F51 bit 0
  uint8_t reg_7f52;  // $7F52 bit 0
  uint8_t vectors[32];  // $7F60-$7F7F
  uint8_t rom_wait, ram_wait;        // extra cycles per ROM / cartridge-RAM access (0-7)
  uint8_t suspended, suspend_cycles;  // $7F55-$7F5C; 0 cycles: until $7F5D
  uint8_t cache_load;   // a cache page load is pending
  uint8_t cache_slot;   // active cache slot
  uint8_t slot_lock[2];
  uint32_t slot_tag[2];  // ROM address each slot holds; above $FFFFFF: none
  uint32_t rom_base;     // $7F49-$7F4B
  uint16_t prog_page;    // $7F4D-$7F4E
  uint8_t start_pc;      // $7F4F
  uint8_t dma_pending;
  uint32_t dma_src, dma_dst;  // 24 bits
  uint16_t dma_len;
  uint8_t bus_wait, bus_read, bus_write;  // a bus access is under way; it is a read; it is a write
  uint8_t bus_countdown;                  // cycles until it completes
  uint32_t bus_addr;
  uint32_t stack[8];  // return addresses (page << 8 | pc), newest first
  const uint8_t* rom;  // inputs: cartridge ROM and RAM (indexes taken modulo the sizes)
  uint32_t rom_size;
  uint8_t* sram;
  uint32_t sram_size;
  uint8_t hirom;     // cartridge mapping
  uint8_t irq_line;  // IRQ toward the 65816
  uint8_t data_rom_loaded;
  uint64_t clock_cursor;  // master time caught up to
  int64_t owed;           // Cx4 cycles owed (negative: ran ahead)
  uint32_t clock_rem;     // remainder of the clock conversion, below 21,477,272
  uint32_t running;       // re-entry guard of cx4_catch_up
};

// Runs the Cx4 up to a master-cycle time; an earlier time re-bases it.
void cx4_catch_up(Cx4* cx4, uint64_t master_time);
// $6000-$7FFF of the system banks: data RAM and the register window.
uint8_t cx4_snes_read(Cx4* cx4, uint16_t address);
void cx4_snes_write(Cx4* cx4, uint16_t address, uint8_t value);
uint8_t cx4_read_vector(Cx4* cx4, uint16_t address);  // $FFC0-$FFFF while busy
bool cx4_busy(const Cx4* cx4);                          // cache load, DMA or bus access under way
uint8_t cx4_irq_pending(const Cx4* cx4);
uint8_t* cx4_data_ram_pointer(Cx4* cx4, uint16_t address);  // null outside data RAM
void cx4_reset(Cx4* cx4);
void cx4_serialize(Cx4* cx4, SaveStream* stream);
// Called by the game side while it builds the cartridge: fills data_rom from
// the data-ROM image (CX4_DATA_ROM_BYTES) and sets data_rom_loaded; false,
// changing nothing, when the image has another size.
bool cx4_load_firmware(Cx4* cx4, const uint8_t* bytes, uint32_t size);

// One instruction word, as the sequencer runs it (the program counter has
// already moved past it). For tests and tools.
void cx4_execute(Cx4* cx4, uint16_t opcode);
