// Gsu: the SuperFX coprocessor of cartridge type 3, interpreted and charged
// in master cycles, caught up lazily before cartridge accesses. Recompiled
// GSU bodies from the game side replace interpretation at known addresses.
#pragma once
#include <cstdint>

struct Gsu;
struct SaveStream;

// A recompiled GSU body: called with the record, the program address, its
// context and the entry's index x 3.
typedef void (*GsuEntryFn)(Gsu* gsu, uint32_t address, void* context, uint32_t index3);
struct GsuEntry {
  uint32_t address;  // (pbr << 16) | address
  GsuEntryFn fn;
  void* context;
};

struct GsuRegister {
  uint16_t value;
  uint8_t written;  // written by the 65816 side or by an instruction (R14, R15)
  uint8_t unused;
};

struct GsuPixelCache {
  uint16_t tag;  // (y << 5) | (x >> 3), $FFFF empty
  uint8_t mask;
  uint8_t colours[8];
};

// GO-start log entry.
struct GsuGoEntry {
  uint64_t go_time;    // master time at GO
  uint64_t stop_time;  // master time at STOP, 0 while running
  uint32_t pc24;       // (pbr << 16) | R15 at GO
};

struct Gsu {
  uint8_t* rom;
  uint32_t rom_size, rom_mask;
  uint8_t* ram;
  uint32_t ram_size, ram_mask;
  GsuRegister r[16];
  uint16_t sfr;  // Z $0002, CY $0004, S $0008, OV $0010, GO $0020, R $0040, ALT1 $0100, ALT2 $0200, B $1000, IRQ $8000
  uint8_t pbr, rombr, rambr;
  uint16_t cbr;  // cache base, multiple of 16
  uint8_t scbr, scmr, colr, por, bramr, vcr, cfgr, clsr;
  uint8_t pipe;  // prefetched opcode
  uint16_t last_ram_addr;
  uint8_t sreg, dreg;
  int32_t rom_buf_wait;
  uint8_t rom_buf;
  int32_t ram_buf_wait;
  uint16_t ram_buf_addr;
  uint8_t ram_buf;
  uint8_t cache[512];
  uint8_t cache_valid[32];
  GsuPixelCache pixcache[2];  // primary, secondary
  uint64_t clock_cursor;  // master time the GSU has been caught up to
  int64_t owed;           // master cycles still to run
  uint8_t irq_line;       // GSU interrupt request to the 65816
  uint32_t next_pc;       // (pbr << 16) | R15 of the next instruction, or $FFFFFFFF
  const GsuEntry* entries;  // recompiled bodies (input)
  uint16_t entry_count;
  uint8_t entry_taken;
  uint16_t entry_resume;
  uint16_t go_r15;
};

void gsu_catch_up(Gsu* gsu, uint64_t master_time);
uint8_t gsu_read_register(Gsu* gsu, uint16_t address);  // $3000-$32FF
void gsu_write_register(Gsu* gsu, uint16_t address, uint8_t value);
uint8_t gsu_snes_read_ram(Gsu* gsu, uint32_t address, uint8_t open_bus);
uint8_t gsu_snes_read_rom(Gsu* gsu, uint32_t address);
void gsu_snes_write_ram(Gsu* gsu, uint32_t address, uint8_t value);
void gsu_reset(Gsu* gsu);
void gsu_serialize(Gsu* gsu, SaveStream* stream);
uint32_t gsu_trace_copy(GsuGoEntry* out, uint32_t n);
