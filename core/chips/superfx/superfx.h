// Gsu: the SuperFX coprocessor of cartridge type 3, a 16-register RISC chip
// with a 512-byte instruction cache, ROM and RAM buffers and a pixel plotter
// that writes SNES bitplane characters into cartridge RAM. Interpreted and
// charged in master cycles, caught up lazily before cartridge accesses.
// Recompiled GSU bodies from the game side replace interpretation at known
// program addresses.
//
// Two optional game-side features ride on it (configured through fields of
// the record): a widescreen replay that re-runs a chosen program on a private
// copy with the game's viewport widened, drawing into a wide bitmap, and a
// linked record that runs a copy of a chosen program to its STOP after the
// real one stopped.
#pragma once
#include <cstddef>
#include <cstdint>

struct Gsu;
struct SaveStream;

// A recompiled GSU body: called with the record, the program address, its
// context and the entry's index x 3. It sets entry_taken and entry_resume
// when it ran; otherwise the GSU interprets the address as usual.
typedef void (*GsuEntryFn)(Gsu* gsu, uint32_t address, void* context, uint32_t index3);
struct GsuEntry {
  uint32_t address;  // (pbr << 16) | address
  GsuEntryFn fn;
  void* context;
};

// Linked-run hooks: link_start decides (nonzero) whether a captured start is
// run; link_done gets the record after its run, or null when it did not stop.
typedef uint8_t (*GsuLinkStartFn)(void* context, Gsu* source, uint8_t* ram_copy);
typedef void (*GsuLinkDoneFn)(void* context, Gsu* record);

struct GsuRegister {
  uint16_t value;
  uint8_t written;  // written by the 65816 side or by an instruction (R14 and R15 act on it)
  uint8_t unused;
};

struct GsuPixelCache {
  uint16_t tag;        // (y << 5) | (x >> 3), 13 bits; $FFFF empty
  uint8_t mask;        // bit 7 - (x & 7) per pixel present
  uint8_t colours[8];  // colour of pixel x at index 7 - (x & 7)
};

// GO-start log entry.
struct GsuGoEntry {
  uint64_t go_time;    // master time at GO
  uint64_t stop_time;  // master time at STOP, 0 while running
  uint32_t pc24;       // (pbr << 16) | R15 at GO
};

// SFR bits.
constexpr uint16_t GSU_SFR_Z = 0x0002;
constexpr uint16_t GSU_SFR_CY = 0x0004;
constexpr uint16_t GSU_SFR_S = 0x0008;
constexpr uint16_t GSU_SFR_OV = 0x0010;
constexpr uint16_t GSU_SFR_GO = 0x0020;
constexpr uint16_t GSU_SFR_R = 0x0040;  // ROM buffer loading
constexpr uint16_t GSU_SFR_ALT1 = 0x0100;
constexpr uint16_t GSU_SFR_ALT2 = 0x0200;
constexpr uint16_t GSU_SFR_B = 0x1000;
constexpr uint16_t GSU_SFR_IRQ = 0x8000;

constexpr uint32_t GSU_CATCH_UP_GUARD = 2000000;  // steps one gsu_catch_up may take
constexpr int64_t GSU_MIN_OWED_CYCLES = 6;         // below this a catch-up runs nothing
constexpr uint32_t GSU_RUN_GUARD = 20000000;       // steps of a linked run or a widescreen replay
constexpr uint32_t GSU_STATE_BYTES = 696;          // gsu_serialize's block
constexpr uint32_t GSU_GO_LOG_SIZE = 4096;         // GO-start log entries kept
constexpr uint32_t GSU_WIDE_BYTES = 153600;        // ws_pixels and ws_cover, bytes each (800 x 192)
constexpr uint16_t GSU_WIDE_MAX_WIDTH = 800;
constexpr uint32_t GSU_ENTRY_FILTER_BITS = 16384;  // hashed presence bits over the entry addresses

struct Gsu {
  // ---- Register block: reset clears it (keeping the set-up fields named at
  // gsu_reset), the replays copy it, and r .. irq_line go to the save state.
  uint8_t* rom;
  uint32_t rom_size, rom_mask;  // mask = size - 1
  uint8_t* ram;
  uint32_t ram_size, ram_mask;  // mask = size - 1; every RAM and plot address goes through it
  GsuRegister r[16];            // R0-R15 (R15 is the program counter)
  uint16_t sfr;                 // GSU_SFR_* bits
  uint8_t pbr, rombr, rambr;    // program, ROM and RAM banks
  uint16_t cbr;                 // cache base, multiple of 16
  uint8_t scbr;                 // screen base in 1 KiB units
  uint8_t scmr;                 // screen mode: b0-1 colour depth, b2/b5 height, b3 RAN, b4 RON
  uint8_t colr;                 // plot colour
  uint8_t por;                  // plot options: b0 transparent, b1 dither, b2 high nibble, b3 freeze high, b4 OBJ
  uint8_t bramr;                // backup-RAM enable
  uint8_t vcr;                  // version (4)
  uint8_t cfgr;                 // b7 IRQ mask, b5 fast multiplier
  uint8_t clsr;                 // b0: 21 MHz
  uint8_t pipe;                 // prefetched opcode
  uint16_t last_ram_addr;       // address of the last RAM load or store (SBK)
  uint8_t sreg, dreg;           // source and destination register of the next instruction
  int32_t rom_buf_wait;         // master cycles until the ROM buffer is loaded
  uint8_t rom_buf;
  int32_t ram_buf_wait;         // master cycles until the RAM buffer is written
  uint16_t ram_buf_addr;
  uint8_t ram_buf;
  uint8_t cache[512];           // instruction cache, indexed by program address & $1FF
  uint8_t cache_valid[32];      // one per 16-byte line
  GsuPixelCache pixcache[2];    // primary, secondary
  uint64_t clock_cursor;        // master time the GSU has been caught up to
  int64_t owed;                 // master cycles still to run
  uint8_t irq_line;             // GSU interrupt request to the 65816
  uint32_t next_pc;             // (pbr << 16) | R15 of the instruction about to execute, or $FFFFFFFF
  const GsuEntry* entries;      // recompiled bodies (input); replace the table rather than edit it in place
  uint16_t entry_count;
  uint8_t entry_taken;          // set by a recompiled body: it ran ...
  uint16_t entry_resume;        // ... and R15 continues here
  uint16_t go_r15;              // R15 at the last GO

  // Widescreen replay (ws_mode 1) and linked run (ws_mode 2), set up by the
  // game side.
  int32_t ws_mode;              // 0 off, 1 widescreen replay, 2 linked run (input)
  uint8_t* ws_pixels;           // wide bitmap, one colour byte per pixel, GSU_WIDE_BYTES (input)
  uint8_t* ws_cover;            // 1 where the replay plotted a nonzero colour, GSU_WIDE_BYTES (input)
  Gsu* ws_saved_regs;           // register block at the armed start (input buffer)
  uint8_t* ws_saved_ram;        // RAM at the armed start, ram_size bytes (input buffer)
  uint16_t ws_width;            // wide bitmap width: 2 x margin + right + 1
  uint16_t ws_margin;           // pixels added per side (input)
  uint8_t ws_height;            // lines (input)
  uint8_t ws_armed;             // a start was captured
  uint8_t ws_trigger;           // the captured program stopped: replay due
  uint8_t ws_plot_wide;         // PLOT and RPIX use the wide bitmap (replay copy only)
  uint8_t ws_ok;                // the last replay reached its STOP
  uint16_t ws_left, ws_right;   // the game's viewport words read at the start
  uint16_t ws_match_pc;         // program start that arms a replay (input)
  uint8_t ws_match_bank;
  uint16_t ws_var_left, ws_var_right;  // RAM offsets of the viewport words (input)
  const uint32_t* ws_patches;   // RAM offsets of words cleared in the replay's copy (input)
  uint8_t ws_patch_count;
  Gsu* linked;                  // linked record, or null (input)

  // ---- A linked record's own set-up: never part of a copied register block.
  uint8_t* link_ram;            // its RAM copy (input)
  uint32_t link_ram_size;       // bytes at link_ram; a source RAM larger than this is not copied
  uint16_t link_match_pc;       // start that feeds it (input)
  uint8_t link_match_bank;
  uint8_t link_armed;           // a captured start waits for the source's STOP
  uint8_t link_run_pending;     // the source stopped: run this record
  GsuLinkStartFn link_start;
  GsuLinkDoneFn link_done;
  void* link_context;

  // ---- Derived lookups, rebuilt on demand; never copied or saved.
  const GsuEntry* filter_entries;  // the table the filter was built for
  uint16_t filter_count;
  uint8_t filter_state;            // 0 stale, 1 built, 2 built for a table sorted by address
  uint8_t entry_filter[GSU_ENTRY_FILTER_BITS / 8];
  // Set at the start of every run of steps (the 65816 cannot change the
  // clock, the screen mode or the cache while the GSU runs) and kept by the
  // run itself.
  uint16_t fetch_line;             // a 16-byte program line known cached and valid, or an odd value for none
  uint8_t hit_cycles;              // master cycles of a cache hit at the run's clock (CLSR)
  uint8_t drawn_bits;              // colour bits that make a plain PLOT draw: $FF in 8 bpp, else $0F (SCMR)
};

// Bytes a replay or linked run copies: the register block.
constexpr size_t GSU_REGISTER_BLOCK_BYTES = offsetof(Gsu, link_ram);
static_assert(offsetof(Gsu, linked) < GSU_REGISTER_BLOCK_BYTES, "the linked pointer belongs to the copied block");
static_assert(offsetof(Gsu, r) < offsetof(Gsu, irq_line), "saved fields run from r to irq_line");

// Runs the GSU up to the master time. An earlier time re-bases it without
// running. While GO is clear everything owed is spent at once. One call takes
// at most GSU_CATCH_UP_GUARD steps; what is left stays owed (reported once).
void gsu_catch_up(Gsu* gsu, uint64_t master_time);
uint8_t gsu_read_register(Gsu* gsu, uint16_t address);  // $3000-$32FF
void gsu_write_register(Gsu* gsu, uint16_t address, uint8_t value);
uint8_t gsu_snes_read_ram(Gsu* gsu, uint32_t address, uint8_t open_bus);
uint8_t gsu_snes_read_rom(Gsu* gsu, uint32_t address);
void gsu_snes_write_ram(Gsu* gsu, uint32_t address, uint8_t value);
// Clears the register block, keeping the memories, the recompiled entries and
// the widescreen/linked set-up; the clock stays where it is (the console's
// clock does not go back at a reset). A record without ROM or RAM gets a
// small private stand-in so no access can leave its buffer.
void gsu_reset(Gsu* gsu);
// The GSU_STATE_BYTES block, either direction. A load masks the register
// indexes and recomputes next_pc.
void gsu_serialize(Gsu* gsu, SaveStream* stream);
// The newest min(n, logged, GSU_GO_LOG_SIZE) GO-start entries, oldest first.
uint32_t gsu_trace_copy(GsuGoEntry* out, uint32_t n);

// One instruction (or, with GO clear, every owed cycle).
void gsu_step(Gsu* gsu);
// Runs the linked record to its STOP (at most GSU_RUN_GUARD steps), then
// calls its link_done.
void gsu_run_until_stop(Gsu* gsu);
// Re-runs the armed program on a private copy into the wide bitmap; true when
// it reached its STOP.
bool gsu_widescreen_replay(Gsu* gsu);
// Writes a pixel cache out to RAM (index 0 primary, 1 secondary).
void gsu_flush_pixel_cache(Gsu* gsu, int which);
// RAM address of bitplane 0 of the character row holding pixel (x, y).
uint32_t gsu_plot_address(const Gsu* gsu, uint8_t x, uint8_t y);
