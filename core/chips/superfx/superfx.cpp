#include "core/chips/superfx/superfx.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/save_stream.h"

namespace {

constexpr uint16_t kPrefixBits = GSU_SFR_ALT1 | GSU_SFR_ALT2 | GSU_SFR_B;
constexpr uint32_t kNoPc = 0xFFFFFFFF;
constexpr uint16_t kEmptyTag = 0xFFFF;
constexpr uint8_t kNop = 0x01;
// Owed time is capped at this (about three hours of master time), so it
// never overflows however far the console's clock jumps.
constexpr uint64_t kMaxAdvance = uint64_t(1) << 38;

// Filter states.
constexpr uint8_t kFilterStale = 0, kFilterUnsorted = 1, kFilterSorted = 2;

// Stand-in memories of a record set up without ROM or RAM: every masked
// index stays inside them.
uint8_t g_no_rom[1];
uint8_t g_no_ram[2];

bool g_overrun_reported = false;  // the catch-up budget line prints once per process

// What the 65816 reads from ROM while the GSU owns it (RON), by address & 15:
// the vectors point at $0100-$010C.
constexpr uint8_t kRonBytes[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};

// Process-wide GO-start log.
struct GoLog {
  GsuGoEntry ring[GSU_GO_LOG_SIZE];
  uint64_t count;        // entries ever added
  const Gsu* current;    // the record that last started
  uint64_t current_seq;  // its entry's sequence number
};
GoLog g_go_log;

// ---- Clock --------------------------------------------------------------

// Master cycles of one ROM or RAM access (CLSR b0: 21 MHz), and of one cache hit.
constexpr int32_t kSlowMemoryCycle = 6;
inline int32_t memory_cycle(const Gsu* g) { return (g->clsr & 1) ? 5 : kSlowMemoryCycle; }
inline int32_t hit_cycle(const Gsu* g) { return 2 - (g->clsr & 1); }

inline uint32_t ram_index(const Gsu* g, uint16_t address) {
  return ((0x700000u | (uint32_t(g->rambr) << 16)) | address) & g->ram_mask;
}

uint8_t bus_read(const Gsu* g, uint32_t a) {
  const uint8_t bank = uint8_t(a >> 16);
  if (bank < 0x40) return g->rom[(((a >> 1) & 0x1F8000) | (a & 0x7FFF)) & g->rom_mask];  // LoROM-style
  if (bank < 0x60) return g->rom[a & g->rom_mask];
  if (bank == 0x70 || bank == 0x71) return g->ram[a & g->ram_mask];
  return 0;
}

// Runs the ROM and RAM buffers on by n master cycles.
[[gnu::noinline]] void run_buffers(Gsu* g, int32_t n) {
  if (g->rom_buf_wait > 0 && (g->rom_buf_wait -= n) <= 0) {
    g->rom_buf_wait = 0;
    g->sfr &= uint16_t(~GSU_SFR_R);
    g->rom_buf = bus_read(g, (uint32_t(g->rombr) << 16) | g->r[14].value);
  }
  if (g->ram_buf_wait > 0 && (g->ram_buf_wait -= n) <= 0) {
    g->ram_buf_wait = 0;
    if (g->rambr < 2) g->ram[ram_index(g, g->ram_buf_addr)] = g->ram_buf;
  }
}

inline void add_cycles(Gsu* g, int32_t n) {
  if ((g->rom_buf_wait | g->ram_buf_wait) > 0) run_buffers(g, n);  // both waits are never negative
  g->owed -= n;
}

// Spends the rest of a buffer's wait (finishing its transfer).
inline void wait_rom_buffer(Gsu* g) {
  if (g->rom_buf_wait > 0) add_cycles(g, g->rom_buf_wait);
}
inline void wait_ram_buffer(Gsu* g) {
  if (g->ram_buf_wait > 0) add_cycles(g, g->ram_buf_wait);
}

// ---- Memories -----------------------------------------------------------

void attach_memories(Gsu* g) {
  if (!g->rom || !g->rom_size) {
    g->rom = g_no_rom;
    g->rom_size = sizeof g_no_rom;
  }
  if (!g->ram || !g->ram_size) {
    g->ram = g_no_ram;
    g->ram_size = sizeof g_no_ram;
  }
  // size - 1 keeps every masked index below the size, also for sizes that
  // are not powers of two.
  g->rom_mask = g->rom_size - 1;
  g->ram_mask = g->ram_size - 1;
}

inline void ensure_memories(Gsu* g) {
  if (!g->rom || !g->ram || !g->rom_size || !g->ram_size || g->rom_mask != g->rom_size - 1 ||
      g->ram_mask != g->ram_size - 1)
    attach_memories(g);
}

// ---- Cache and program fetch ---------------------------------------------

constexpr uint16_t kNoLine = 1;  // odd: no line base matches it

inline void invalidate_cache(Gsu* g) {
  std::memset(g->cache_valid, 0, sizeof g->cache_valid);
  g->fetch_line = kNoLine;
}

[[gnu::noinline]] uint8_t fill_line(Gsu* g, uint16_t a) {
  const uint16_t base = a & 0xFFF0;
  const uint32_t bank = uint32_t(g->pbr) << 16;
  const int32_t mem = memory_cycle(g);
  for (uint16_t i = 0; i < 16; ++i) {
    const uint16_t at = uint16_t(base + i);
    g->cache[at & 0x1FF] = bus_read(g, bank | at);
    add_cycles(g, mem);
  }
  g->cache_valid[(a & 0x1FF) >> 4] = 1;
  g->fetch_line = base;
  return g->cache[a & 0x1FF];
}

[[gnu::noinline]] uint8_t fetch_uncached(Gsu* g, uint16_t a) {
  if (g->pbr >= 0x60)
    wait_ram_buffer(g);
  else
    wait_rom_buffer(g);
  add_cycles(g, memory_cycle(g));
  return bus_read(g, (uint32_t(g->pbr) << 16) | a);
}

inline uint8_t cache_hit(Gsu* g, uint16_t a) {
  if ((g->rom_buf_wait | g->ram_buf_wait) > 0) [[unlikely]] run_buffers(g, g->hit_cycles);
  g->owed -= g->hit_cycles;
  return g->cache[a & 0x1FF];
}

// A fetch outside the line last found valid: the full cache lookup.
[[gnu::noinline]] uint8_t fetch_other_line(Gsu* g, uint16_t a) {
  if (uint16_t(a - g->cbr) < 512) {
    if (g->cache_valid[(a & 0x1FF) >> 4]) {
      g->fetch_line = a & 0xFFF0;
      return cache_hit(g, a);
    }
    return fill_line(g, a);
  }
  return fetch_uncached(g, a);
}

// One program byte at a in bank pbr. The cache covers cbr .. cbr + 511; its
// bytes sit at address & $1FF, which is where the 65816 sees them too.
// Programs run on within a line, so a hit there needs no lookup.
inline uint8_t fetch(Gsu* g, uint16_t a) {
  if ((a & 0xFFF0) == g->fetch_line) [[likely]] return cache_hit(g, a);
  return fetch_other_line(g, a);
}

// The byte in the pipe as an operand; the pipe refills from the next address.
inline uint8_t operand8(Gsu* g) {
  const uint8_t v = g->pipe;
  const uint16_t a = ++g->r[15].value;
  g->next_pc = (uint32_t(g->pbr) << 16) | a;
  g->pipe = fetch(g, a);
  return v;
}

// ---- Registers and flags --------------------------------------------------

inline uint16_t reg(const Gsu* g, unsigned n) { return g->r[n].value; }
inline uint16_t src(const Gsu* g) { return g->r[g->sreg].value; }
inline void set_reg(Gsu* g, unsigned n, uint16_t v) {
  g->r[n].value = v;
  g->r[n].written = 1;
}
inline void set_dst(Gsu* g, uint16_t v) { set_reg(g, g->dreg, v); }
inline unsigned carry(const Gsu* g) { return (g->sfr >> 2) & 1; }

// ---- RAM ------------------------------------------------------------------

uint8_t ram_read(Gsu* g, uint16_t a) {
  wait_ram_buffer(g);
  add_cycles(g, memory_cycle(g));
  return g->ram[ram_index(g, a)];
}

uint16_t ram_read_word(Gsu* g, uint16_t a) {
  const uint8_t lo = ram_read(g, a);
  return uint16_t(lo | ram_read(g, a ^ 1) << 8);
}

// Stores go through the one-byte RAM buffer: a pending write finishes first.
void ram_write_buffered(Gsu* g, uint16_t a, uint8_t v) {
  wait_ram_buffer(g);
  g->ram_buf_addr = a;
  g->ram_buf = v;
  g->ram_buf_wait = memory_cycle(g);
}

void ram_write_word(Gsu* g, uint16_t a, uint16_t v) {
  ram_write_buffered(g, a, uint8_t(v));
  ram_write_buffered(g, a ^ 1, uint8_t(v >> 8));
}

// ---- Plotting -------------------------------------------------------------

inline unsigned bits_per_pixel(const Gsu* g) {
  static constexpr uint8_t kBpp[4] = {2, 4, 4, 8};
  return kBpp[g->scmr & 3];
}
inline bool eight_bpp(const Gsu* g) { return (g->scmr & 3) == 3; }

// COLOR and GETC: POR b2 puts the byte's high nibble into the low nibble,
// else POR b3 keeps the high nibble and takes the byte's low one.
inline uint8_t merged_colour(const Gsu* g, uint8_t v) {
  if (g->por & 0x04) return uint8_t((g->colr & 0xF0) | (v >> 4));
  if (g->por & 0x08) return uint8_t((g->colr & 0xF0) | (v & 0x0F));
  return v;
}

// The colour PLOT draws at a pixel whose parity is odd_pixel: dithering
// (POR b1, not in 8 bpp) picks the high nibble on odd pixels.
inline uint8_t plot_colour(const Gsu* g, bool odd_pixel) {
  uint8_t c = g->colr;
  if ((g->por & 0x02) && !eight_bpp(g)) c = odd_pixel ? uint8_t(c >> 4) : uint8_t(c & 0x0F);
  return c;
}
// POR b0 draws colour 0 too; otherwise the low nibble decides, except in
// 8 bpp without POR b3 (freeze high), where the whole byte does.
inline bool plot_drawn(const Gsu* g, uint8_t c) {
  if (g->por & 0x01) return true;
  if (eight_bpp(g) && !(g->por & 0x08)) return c != 0;
  return (c & 0x0F) != 0;
}

inline uint32_t plot_address(const Gsu* g, uint8_t x, uint8_t y) {
  const unsigned bpp = bits_per_pixel(g);
  const unsigned height = ((g->scmr >> 4) & 2) | ((g->scmr >> 2) & 1);  // b5, b2: 128, 160, 192 lines, OBJ
  uint32_t tile;
  if ((g->por & 0x10) || height == 3) {
    tile = ((y & 0x80u) << 2) | (((x & 0x80u) | (y & 0x78u)) << 1) | ((x >> 3) & 15u);
  } else {
    static constexpr uint8_t kColumnTiles[3] = {16, 20, 24};
    tile = ((y >> 3) & 31u) + (x >> 3) * uint32_t(kColumnTiles[height]);
  }
  return 0x700000u + uint32_t(g->scbr) * 1024 + tile * bpp * 8 + (y & 7u) * 2;
}

inline uint32_t plane_index(const Gsu* g, uint32_t base, unsigned plane) {
  return (base + (plane >> 1) * 16 + (plane & 1)) & g->ram_mask;
}

// Bit k of plane byte i is bit i of colours[k]: with a pixel cache's eight
// colours as one little-endian word, the multiply gathers bit i of every byte.
inline uint8_t plane_byte(uint64_t colours, unsigned i) {
  return uint8_t((((colours >> i) & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56);
}

// A pixel cache row written out with no buffer transfer pending: nothing
// happens between its accesses, so their time is one sum. A row not fully
// plotted reads each plane byte first to keep the pixels it did not plot.
template <unsigned kPlanes>
void store_row(Gsu* g, uint32_t base, uint64_t colours, uint8_t mask) {
  uint8_t* ram = g->ram;
  const uint32_t ram_mask = g->ram_mask;
  const int64_t mem = memory_cycle(g);
  if (mask == 0xFF) {
    g->owed -= mem * kPlanes;
#pragma GCC unroll 8
    for (unsigned i = 0; i < kPlanes; ++i) ram[(base + (i >> 1) * 16 + (i & 1)) & ram_mask] = plane_byte(colours, i);
  } else {
    g->owed -= 2 * mem * kPlanes;
#pragma GCC unroll 8
    for (unsigned i = 0; i < kPlanes; ++i) {
      uint8_t& at = ram[(base + (i >> 1) * 16 + (i & 1)) & ram_mask];
      at = uint8_t((plane_byte(colours, i) & mask) | (at & ~mask));
    }
  }
}

// The colour stored in RAM at (x, y), without clock.
uint8_t read_pixel(const Gsu* g, uint8_t x, uint8_t y) {
  const uint32_t base = plot_address(g, x, y);
  const unsigned bpp = bits_per_pixel(g), bit = 7 - (x & 7);
  uint8_t v = 0;
  for (unsigned i = 0; i < bpp; ++i) v |= uint8_t(((g->ram[plane_index(g, base, i)] >> bit) & 1) << i);
  return v;
}

// The secondary cache goes out, the primary becomes the secondary.
[[gnu::noinline]] void move_primary(Gsu* g) {
  if (g->pixcache[1].mask) gsu_flush_pixel_cache(g, 1);
  g->pixcache[1] = g->pixcache[0];
  g->pixcache[0].mask = 0;
}

// A pixel of another 8-pixel row than the primary cache holds: the primary
// moves on first and takes the new row.
[[gnu::noinline]] void plot_new_row(Gsu* g, uint16_t tag, unsigned bit, uint8_t c) {
  move_primary(g);
  GsuPixelCache* p = &g->pixcache[0];
  p->tag = tag;
  p->colours[bit] = c;
  p->mask = uint8_t(1u << bit);
}

void plot_wide(Gsu* g) {
  const uint16_t x = reg(g, 1), y = reg(g, 2);
  uint8_t c = plot_colour(g, ((x + g->ws_margin) ^ y) & 1);
  if (plot_drawn(g, c) && x < g->ws_width && y < g->ws_height) {
    c &= uint8_t((1u << bits_per_pixel(g)) - 1);  // what the bitplanes would hold
    const uint32_t at = uint32_t(y) * g->ws_width + x;  // below GSU_WIDE_BYTES: checked when armed
    g->ws_pixels[at] = c;
    g->ws_cover[at] = c != 0;
  }
}

[[gnu::always_inline]] inline void plot(Gsu* g) {
  const uint16_t r1 = reg(g, 1);
  if (g->ws_plot_wide) [[unlikely]] {
    plot_wide(g);
  } else {
    const uint8_t x = uint8_t(r1), y = uint8_t(reg(g, 2));
    uint8_t c = g->colr;
    bool drawn;
    if (g->por & 0x0B) [[unlikely]] {  // dither, colour 0 drawn or freeze high
      c = plot_colour(g, (x ^ y) & 1);
      drawn = plot_drawn(g, c);
    } else {
      drawn = (c & g->drawn_bits) != 0;
    }
    if (drawn) {
      const uint16_t tag = uint16_t((y << 5) | (x >> 3));
      const unsigned bit = 7 - (x & 7);
      GsuPixelCache* p = &g->pixcache[0];
      if (p->tag == tag) [[likely]] {
        p->colours[bit] = c;
        const uint8_t mask = uint8_t(p->mask | (1u << bit));
        p->mask = mask;
        if (mask == 0xFF) [[unlikely]] move_primary(g);
      } else {
        plot_new_row(g, tag, bit, c);
      }
    }
  }
  set_reg(g, 1, uint16_t(r1 + 1));
}

// The colour at (R1, R2) into the destination register; returned for the flags.
uint8_t rpix(Gsu* g) {
  uint8_t v = 0;
  if (g->ws_plot_wide) {
    const uint16_t x = reg(g, 1), y = reg(g, 2);
    if (x < g->ws_width && y < g->ws_height) v = g->ws_pixels[uint32_t(y) * g->ws_width + x];
  } else {
    gsu_flush_pixel_cache(g, 1);
    gsu_flush_pixel_cache(g, 0);
    const uint8_t x = uint8_t(reg(g, 1)), y = uint8_t(reg(g, 2));
    const int32_t mem = memory_cycle(g);
    for (unsigned i = 0, n = bits_per_pixel(g); i < n; ++i) add_cycles(g, mem);
    v = read_pixel(g, x, y);
  }
  set_dst(g, v);
  return v;
}

// ---- Start, stop and the game-side features --------------------------------

void copy_register_block(Gsu* dst, const Gsu* src) {
  if (dst != src) std::memcpy(static_cast<void*>(dst), src, GSU_REGISTER_BLOCK_BYTES);
}

// A little-endian word at a RAM offset, when both bytes lie inside RAM.
bool ram_word_at(const Gsu* g, uint32_t offset, uint16_t* out) {
  if (g->ram_size < 2 || offset > g->ram_size - 2) return false;
  *out = uint16_t(g->ram[offset] | g->ram[offset + 1] << 8);
  return true;
}
void put_word(uint8_t* ram, uint32_t ram_size, uint32_t offset, uint16_t v) {
  if (ram_size < 2 || offset > ram_size - 2) return;
  ram[offset] = uint8_t(v);
  ram[offset + 1] = uint8_t(v >> 8);
}

// Linked run: a start at the linked record's address hands it a copy of this
// register block and RAM; its hook decides whether the copy runs.
void feed_linked(Gsu* g) {
  Gsu* l = g->linked;
  if (!l || l == g || !l->link_start) return;
  if (g->pbr != l->link_match_bank || g->r[15].value != l->link_match_pc) return;
  if (!l->link_ram || l->link_ram_size < g->ram_size) return;  // its copy would not fit
  copy_register_block(l, g);
  std::memcpy(l->link_ram, g->ram, g->ram_size);
  l->ram = l->link_ram;
  l->linked = nullptr;
  l->ws_mode = 0;
  l->ws_armed = l->ws_trigger = l->ws_plot_wide = 0;
  l->entry_count = 0;  // a copy never takes recompiled bodies
  l->link_armed = l->link_start(l->link_context, g, l->link_ram);
  l->link_run_pending = 0;
}

// Widescreen replay: a start at the chosen address saves the register block
// and RAM, and reads the game's viewport for the wide bitmap's size.
void arm_widescreen(Gsu* g) {
  if (!g->ws_margin || g->pbr != g->ws_match_bank || g->r[15].value != g->ws_match_pc) return;
  if (!g->ws_pixels || !g->ws_cover || !g->ws_saved_regs || !g->ws_saved_ram || g->ws_saved_regs == g) return;
  uint16_t left, right;
  if (!ram_word_at(g, g->ws_var_left, &left) || !ram_word_at(g, g->ws_var_right, &right)) return;
  g->ws_left = left;
  g->ws_right = right;
  const uint32_t width = 2u * g->ws_margin + right + 1;
  if (width > GSU_WIDE_MAX_WIDTH || right < left) return;
  if (width * g->ws_height > GSU_WIDE_BYTES) return;  // the bitmap would not hold the lines
  g->ws_width = uint16_t(width);
  copy_register_block(g->ws_saved_regs, g);
  std::memcpy(g->ws_saved_ram, g->ram, g->ram_size);
  g->ws_armed = 1;
}

// A GSU started from idle runs from the time of the start: what was left
// owed (or overshot) while it stood still is not program time.
inline void begin_running(Gsu* g) {
  if (!(g->sfr & GSU_SFR_GO)) g->owed = 0;
  g->sfr |= GSU_SFR_GO;
  g->r[15].written = 0;  // the 65816's write set the start, it is no branch
}

void on_start(Gsu* g) {
  begin_running(g);
  g->go_r15 = g->r[15].value;
  const uint32_t pc24 = (uint32_t(g->pbr) << 16) | g->r[15].value;
  g_go_log.ring[g_go_log.count % GSU_GO_LOG_SIZE] = GsuGoEntry{g->clock_cursor, 0, pc24};
  g_go_log.current = g;
  g_go_log.current_seq = g_go_log.count++;
  if (g->ws_mode == 2) feed_linked(g);
  if (g->ws_mode == 1) arm_widescreen(g);
}

void on_stop(Gsu* g) {
  if (g_go_log.current == g && g_go_log.count - g_go_log.current_seq <= GSU_GO_LOG_SIZE) {
    GsuGoEntry& e = g_go_log.ring[g_go_log.current_seq % GSU_GO_LOG_SIZE];
    if (e.stop_time == 0) e.stop_time = g->owed > 0 ? g->clock_cursor - uint64_t(g->owed) : g->clock_cursor;
  }
  if (Gsu* l = g->linked; l && l->link_armed) {
    l->link_armed = 0;
    l->link_run_pending = 1;
  }
  if (g->ws_armed) {
    g->ws_armed = 0;
    if (g->ws_mode == 1) g->ws_trigger = 1;
  }
}

// ---- Instructions -----------------------------------------------------------

#define CASE4(b) case (b): case (b) + 1: case (b) + 2: case (b) + 3
#define CASE16(b) CASE4(b): CASE4((b) + 4): CASE4((b) + 8): CASE4((b) + 12)

inline bool branch_taken(uint16_t sfr, uint8_t op) {
  const bool z = sfr & GSU_SFR_Z, cy = sfr & GSU_SFR_CY, s = sfr & GSU_SFR_S, ov = sfr & GSU_SFR_OV;
  switch (op) {
    case 0x05: return true;      // BRA
    case 0x06: return s == ov;   // BGE
    case 0x07: return s != ov;   // BLT
    case 0x08: return !z;        // BNE
    case 0x09: return z;         // BEQ
    case 0x0A: return !s;        // BPL
    case 0x0B: return s;         // BMI
    case 0x0C: return !cy;       // BCC
    case 0x0D: return cy;        // BCS
    case 0x0E: return !ov;       // BVC
    default: return ov;          // BVS
  }
}

// Bcc, LOOP, JMP and LJMP: R15 is left one short of the target, so the
// increment that ends every step lands on it (nothing reads R15 after the
// jump within the instruction).
inline void jump(Gsu* g, uint16_t target) { g->r[15].value = uint16_t(target - 1); }

// The memory forms of IBT and IWT: ALT2 stores Rn at the address (SMS, SM),
// ALT1 (and ALT3) loads it (LMS, LM).
inline void move_word(Gsu* g, unsigned alt, unsigned n, uint16_t a) {
  g->last_ram_addr = a;
  if (alt == 2)
    ram_write_word(g, a, reg(g, n));
  else
    set_reg(g, n, ram_read_word(g, a));
}

constexpr uint16_t kSZ = GSU_SFR_S | GSU_SFR_Z;
constexpr uint16_t kSZC = kSZ | GSU_SFR_CY;
constexpr uint16_t kArith = kSZC | GSU_SFR_OV;

inline uint16_t bit_if(bool on, uint16_t bit) { return on ? bit : 0; }
inline uint16_t sz_bits(uint16_t v) { return bit_if(v & 0x8000, GSU_SFR_S) | bit_if(!v, GSU_SFR_Z); }

// Ends an instruction: the prefixes and the register selection clear, and
// the flags in `changed` take the values in `flags` (one store of SFR).
inline bool finish(Gsu* g, uint16_t changed = 0, uint16_t flags = 0) {
  g->sfr = uint16_t((g->sfr & ~(changed | kPrefixBits)) | flags);
  g->sreg = g->dreg = 0;
  return false;
}

// Executes one opcode; true when it was STOP. Prefixes (ALT1-3, TO/WITH/FROM
// without B) leave the prefix state for the next one; every other instruction
// ends through finish.
[[gnu::always_inline]] inline bool execute(Gsu* g, uint8_t op) {
  // ALT1-3 from SFR (0 none, 1 ALT1, 2 ALT2, 3 ALT3), read where a case needs it.
  const auto alt = [g] { return unsigned(g->sfr >> 8) & 3; };
  const auto n = [op] { return op & 15u; };  // the register or constant in the opcode
  switch (op) {
    case 0x00:  // STOP
      if (!(g->cfgr & 0x80)) {
        g->irq_line = 1;
        g->sfr |= GSU_SFR_IRQ;
      }
      g->sfr &= uint16_t(~GSU_SFR_GO);
      g->pipe = kNop;
      g->next_pc = kNoPc;
      finish(g);
      on_stop(g);
      return true;
    case 0x01:  // NOP
      return finish(g);
    case 0x02: {  // CACHE
      const uint16_t base = reg(g, 15) & 0xFFF0;
      if (base != g->cbr) {
        g->cbr = base;
        invalidate_cache(g);
      }
      return finish(g);
    }
    case 0x03: {  // LSR
      const uint16_t s = src(g), v = uint16_t(s >> 1);
      set_dst(g, v);
      return finish(g, kSZC, sz_bits(v) | bit_if(s & 1, GSU_SFR_CY));
    }
    case 0x04: {  // ROL
      const uint16_t s = src(g), v = uint16_t((s << 1) | carry(g));
      set_dst(g, v);
      return finish(g, kSZC, sz_bits(v) | bit_if(s & 0x8000, GSU_SFR_CY));
    }
    case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0A:
    case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F: {  // Bcc e: relative to the delay slot
      const int8_t e = int8_t(operand8(g));
      if (branch_taken(g->sfr, op)) jump(g, uint16_t(reg(g, 15) + e));
      return finish(g);
    }
    CASE16(0x10):  // TO Rn / MOVE Rn, Rs
      if (!(g->sfr & GSU_SFR_B)) {
        g->dreg = uint8_t(n());
        return false;
      }
      set_reg(g, n(), src(g));
      return finish(g);
    CASE16(0x20):  // WITH Rn
      g->sreg = g->dreg = uint8_t(n());
      g->sfr |= GSU_SFR_B;
      return false;
    CASE4(0x30): CASE4(0x34): CASE4(0x38): {  // STW (Rn) / STB (Rn)
      const uint16_t a = reg(g, n());
      g->last_ram_addr = a;
      if (alt() & 1)
        ram_write_buffered(g, a, uint8_t(src(g)));
      else
        ram_write_word(g, a, src(g));
      return finish(g);
    }
    case 0x3C: {  // LOOP
      const uint16_t v = uint16_t(reg(g, 12) - 1);
      set_reg(g, 12, v);
      if (v) jump(g, reg(g, 13));
      return finish(g, kSZ, sz_bits(v));
    }
    case 0x3D:  // ALT1; like ALT2 and ALT3 it ends a WITH (B), so a TO after it only selects
      g->sfr = uint16_t((g->sfr & ~GSU_SFR_B) | GSU_SFR_ALT1);
      return false;
    case 0x3E:  // ALT2
      g->sfr = uint16_t((g->sfr & ~GSU_SFR_B) | GSU_SFR_ALT2);
      return false;
    case 0x3F:  // ALT3
      g->sfr = uint16_t((g->sfr & ~GSU_SFR_B) | GSU_SFR_ALT1 | GSU_SFR_ALT2);
      return false;
    CASE4(0x40): CASE4(0x44): CASE4(0x48): {  // LDW (Rn) / LDB (Rn)
      const uint16_t a = reg(g, n());
      g->last_ram_addr = a;
      set_dst(g, (alt() & 1) ? ram_read(g, a) : ram_read_word(g, a));
      return finish(g);
    }
    case 0x4C:  // PLOT / RPIX
      if (alt() & 1) return finish(g, kSZ, bit_if(!rpix(g), GSU_SFR_Z));
      plot(g);
      return finish(g);
    case 0x4D: {  // SWAP
      const uint16_t s = src(g), v = uint16_t((s >> 8) | (s << 8));
      set_dst(g, v);
      return finish(g, kSZ, sz_bits(v));
    }
    case 0x4E:  // COLOR / CMODE
      if (alt() & 1)
        g->por = src(g) & 0x1F;
      else
        g->colr = merged_colour(g, uint8_t(src(g)));
      return finish(g);
    case 0x4F: {  // NOT
      const uint16_t v = uint16_t(~src(g));
      set_dst(g, v);
      return finish(g, kSZ, sz_bits(v));
    }
    CASE16(0x50): {  // ADD Rn / ADC Rn / ADD #n / ADC #n
      const uint32_t s = src(g), o = (alt() & 2) ? n() : reg(g, n());
      const uint32_t v = s + o + ((alt() & 1) ? carry(g) : 0);
      set_dst(g, uint16_t(v));
      return finish(g, kArith,
                    sz_bits(uint16_t(v)) | bit_if(v > 0xFFFF, GSU_SFR_CY) |
                        bit_if(~(s ^ o) & (s ^ v) & 0x8000, GSU_SFR_OV));
    }
    CASE16(0x60): {  // SUB Rn / SBC Rn / SUB #n / CMP Rn
      const int32_t s = src(g), o = (alt() == 2) ? int32_t(n()) : reg(g, n());
      const int32_t v = s - o - ((alt() == 1) ? int32_t(carry(g) ^ 1) : 0);
      if (alt() != 3) set_dst(g, uint16_t(v));
      return finish(g, kArith,
                    sz_bits(uint16_t(v)) | bit_if(v >= 0, GSU_SFR_CY) | bit_if((s ^ o) & (s ^ v) & 0x8000, GSU_SFR_OV));
    }
    case 0x70: {  // MERGE (every ALT form): high bytes of R7 and R8
      // The flags test the top 1, 2, 3 and 4 bits of both bytes (texture
      // coordinates running out of range): S b15/b7, OV b15-14/b7-6,
      // CY b15-13/b7-5, and Z is SET when any of b15-12/b7-4 is.
      const uint16_t v = uint16_t((reg(g, 7) & 0xFF00) | (reg(g, 8) >> 8));
      set_dst(g, v);
      return finish(g, kArith,
                    bit_if(v & 0x8080, GSU_SFR_S) | bit_if(v & 0xC0C0, GSU_SFR_OV) | bit_if(v & 0xE0E0, GSU_SFR_CY) |
                        bit_if(v & 0xF0F0, GSU_SFR_Z));
    }
    case 0x71: case 0x72: case 0x73: CASE4(0x74): CASE4(0x78): CASE4(0x7C): {  // AND / BIC / AND #n / BIC #n
      uint16_t o = (alt() & 2) ? uint16_t(n()) : reg(g, n());
      if (alt() & 1) o = uint16_t(~o);
      const uint16_t v = src(g) & o;
      set_dst(g, v);
      return finish(g, kSZ, sz_bits(v));
    }
    CASE16(0x80): {  // MULT / UMULT / MULT #n / UMULT #n (8 x 8)
      const uint16_t s = src(g), o = (alt() & 2) ? uint16_t(n()) : reg(g, n());
      const uint16_t v = (alt() & 1) ? uint16_t((s & 0xFF) * (o & 0xFF)) : uint16_t(int8_t(s) * int8_t(o));
      set_dst(g, v);
      if (!(g->cfgr & 0x20)) add_cycles(g, hit_cycle(g));  // the slow multiplier takes a cycle more
      return finish(g, kSZ, sz_bits(v));
    }
    case 0x90:  // SBK
      ram_write_word(g, g->last_ram_addr, src(g));
      return finish(g);
    case 0x91: case 0x92: case 0x93: case 0x94:  // LINK #n
      set_reg(g, 11, uint16_t(reg(g, 15) + n()));
      return finish(g);
    case 0x95: {  // SEX
      const uint16_t v = uint16_t(int8_t(src(g)));
      set_dst(g, v);
      return finish(g, kSZ, sz_bits(v));
    }
    case 0x96: {  // ASR / DIV2 (DIV2 rounds -1 to 0)
      const uint16_t s = src(g);
      const uint16_t v = ((alt() & 1) && s == 0xFFFF) ? 0 : uint16_t(int16_t(s) >> 1);
      set_dst(g, v);
      return finish(g, kSZC, sz_bits(v) | bit_if(s & 1, GSU_SFR_CY));
    }
    case 0x97: {  // ROR
      const uint16_t s = src(g), v = uint16_t((s >> 1) | (carry(g) << 15));
      set_dst(g, v);
      return finish(g, kSZC, sz_bits(v) | bit_if(s & 1, GSU_SFR_CY));
    }
    case 0x98: case 0x99: case 0x9A: case 0x9B: case 0x9C: case 0x9D:  // JMP Rn / LJMP Rn
      if (alt() & 1) {
        g->pbr = reg(g, n()) & 0x7F;
        const uint16_t target = src(g);
        jump(g, target);
        g->cbr = target & 0xFFF0;
        invalidate_cache(g);
      } else {
        jump(g, reg(g, n()));
      }
      return finish(g);
    case 0x9E: {  // LOB
      const uint16_t v = src(g) & 0xFF;
      set_dst(g, v);
      return finish(g, kSZ, bit_if(v & 0x80, GSU_SFR_S) | bit_if(!v, GSU_SFR_Z));
    }
    case 0x9F: {  // FMULT / LMULT: 16 x 16 with R6
      const int32_t p = int32_t(int16_t(src(g))) * int16_t(reg(g, 6));
      if (alt() & 1) set_reg(g, 4, uint16_t(p));
      const uint16_t v = uint16_t(uint32_t(p) >> 16);
      set_dst(g, v);
      add_cycles(g, ((g->cfgr & 0x20) ? 3 : 7) * ((g->clsr & 1) ? 1 : 2));
      return finish(g, kSZC, sz_bits(v) | bit_if((uint32_t(p) >> 15) & 1, GSU_SFR_CY));
    }
    CASE16(0xA0): {  // IBT Rn, #pp / LMS Rn, (yy) / SMS (yy), Rn
      const uint8_t imm = operand8(g);
      if (alt() == 0)
        set_reg(g, n(), uint16_t(int8_t(imm)));
      else
        move_word(g, alt(), n(), uint16_t(imm << 1));
      return finish(g);
    }
    CASE16(0xB0): {  // FROM Rn / MOVES Rd, Rn
      if (!(g->sfr & GSU_SFR_B)) {
        g->sreg = uint8_t(n());
        return false;
      }
      const uint16_t v = reg(g, n());
      set_dst(g, v);
      return finish(g, kSZ | GSU_SFR_OV, sz_bits(v) | bit_if(v & 0x80, GSU_SFR_OV));
    }
    case 0xC0: {  // HIB
      const uint16_t v = src(g) >> 8;
      set_dst(g, v);
      return finish(g, kSZ, bit_if(v & 0x80, GSU_SFR_S) | bit_if(!v, GSU_SFR_Z));
    }
    case 0xC1: case 0xC2: case 0xC3: CASE4(0xC4): CASE4(0xC8): CASE4(0xCC): {  // OR / XOR / OR #n / XOR #n
      const uint16_t o = (alt() & 2) ? uint16_t(n()) : reg(g, n());
      const uint16_t v = (alt() & 1) ? uint16_t(src(g) ^ o) : uint16_t(src(g) | o);
      set_dst(g, v);
      return finish(g, kSZ, sz_bits(v));
    }
    CASE4(0xD0): CASE4(0xD4): CASE4(0xD8): case 0xDC: case 0xDD: case 0xDE: {  // INC Rn
      const uint16_t v = uint16_t(reg(g, n()) + 1);
      set_reg(g, n(), v);
      return finish(g, kSZ, sz_bits(v));
    }
    case 0xDF:  // GETC / RAMB / ROMB
      if (alt() == 2) {
        wait_ram_buffer(g);
        g->rambr = src(g) & 1;
      } else if (alt() == 3) {
        wait_rom_buffer(g);
        g->rombr = src(g) & 0x7F;
      } else {
        wait_rom_buffer(g);
        g->colr = merged_colour(g, g->rom_buf);
      }
      return finish(g);
    CASE4(0xE0): CASE4(0xE4): CASE4(0xE8): case 0xEC: case 0xED: case 0xEE: {  // DEC Rn
      const uint16_t v = uint16_t(reg(g, n()) - 1);
      set_reg(g, n(), v);
      return finish(g, kSZ, sz_bits(v));
    }
    case 0xEF: {  // GETB / GETBH / GETBL / GETBS
      wait_rom_buffer(g);
      const uint8_t b = g->rom_buf;
      const uint16_t s = src(g);
      uint16_t v;
      switch (alt()) {
        case 0: v = b; break;
        case 1: v = uint16_t((s & 0xFF) | (b << 8)); break;
        case 2: v = uint16_t((s & 0xFF00) | b); break;
        default: v = uint16_t(int8_t(b)); break;
      }
      set_dst(g, v);
      return finish(g);
    }
    CASE16(0xF0): {  // IWT Rn, #xx / LM Rn, (xx) / SM (xx), Rn
      const uint8_t lo = operand8(g);
      const uint16_t x = uint16_t(lo | operand8(g) << 8);
      if (alt() == 0)
        set_reg(g, n(), x);
      else
        move_word(g, alt(), n(), x);
      return finish(g);
    }
  }
  return false;
}

#undef CASE16
#undef CASE4

// What a run of steps keeps for itself: nothing outside it changes the clock
// speed or the cache while it runs.
inline void begin_burst(Gsu* g) {
  g->fetch_line = kNoLine;
  g->hit_cycles = uint8_t(hit_cycle(g));
  g->drawn_bits = eight_bpp(g) ? 0xFF : 0x0F;
}

// ---- Recompiled entries -------------------------------------------------------

inline uint32_t filter_bit(uint32_t address) { return (address ^ (address >> 13)) & (GSU_ENTRY_FILTER_BITS - 1); }

void build_filter(Gsu* g) {
  std::memset(g->entry_filter, 0, sizeof g->entry_filter);
  bool sorted = true;
  for (uint32_t i = 0; i < g->entry_count; ++i) {
    const uint32_t b = filter_bit(g->entries[i].address);
    g->entry_filter[b >> 3] = uint8_t(g->entry_filter[b >> 3] | (1u << (b & 7)));
    if (i && g->entries[i].address < g->entries[i - 1].address) sorted = false;
  }
  g->filter_entries = g->entries;
  g->filter_count = g->entry_count;
  g->filter_state = sorted ? kFilterSorted : kFilterUnsorted;
}

// Index of the first entry (in table order) at the address, or -1.
int32_t find_entry(Gsu* g, uint32_t pc) {
  if (g->filter_state == kFilterStale || g->filter_entries != g->entries || g->filter_count != g->entry_count)
    build_filter(g);
  const uint32_t b = filter_bit(pc);
  if (!(g->entry_filter[b >> 3] & (1u << (b & 7)))) return -1;
  const GsuEntry* first = g->entries;
  const GsuEntry* last = g->entries + g->entry_count;
  if (g->filter_state == kFilterSorted) {
    const GsuEntry* it =
        std::lower_bound(first, last, pc, [](const GsuEntry& e, uint32_t a) { return e.address < a; });
    return it != last && it->address == pc ? int32_t(it - first) : -1;
  }
  for (const GsuEntry* it = first; it != last; ++it)
    if (it->address == pc) return int32_t(it - first);
  return -1;
}

// A recompiled body at next_pc runs in place of the interpreter when it says
// so; true when it did.
bool run_entry(Gsu* g) {
  const uint32_t pc = g->next_pc;
  if (pc == kNoPc || !g->entries) return false;
  const int32_t i = find_entry(g, pc);
  if (i < 0 || !g->entries[i].fn) return false;
  g->entry_taken = 0;
  g->entries[i].fn(g, pc, g->entries[i].context, uint32_t(i) * 3);
  begin_burst(g);  // the body may have moved the cache
  if (!g->entry_taken) return false;
  g->entry_taken = 0;
  const uint16_t resume = g->entry_resume;
  g->next_pc = (uint32_t(g->pbr) << 16) | resume;
  g->pipe = fetch(g, resume);
  g->r[15].value = uint16_t(resume + 1);
  g->r[15].written = 0;
  return true;
}

// ---- Stepping -------------------------------------------------------------------

static_assert(sizeof(GsuRegister) == 4 && offsetof(GsuRegister, written) == 2);
static_assert(std::endian::native == std::endian::little);
// The written bytes of R14 and R15 in a little-endian load of both records.
constexpr uint64_t kWrittenR14 = uint64_t(0xFF) << 16, kWrittenR15 = uint64_t(0xFF) << 48;
constexpr uint64_t kWrittenR14R15 = kWrittenR14 | kWrittenR15;

// One instruction of a running GSU; true when it stopped. kPlain: the
// record has no recompiled bodies.
template <bool kPlain>
[[gnu::always_inline]] inline bool step_running(Gsu* g) {
  if (!kPlain && g->entry_count && run_entry(g)) return !(g->sfr & GSU_SFR_GO);
  const uint8_t op = g->pipe;
  const uint16_t pc = g->r[15].value;
  g->next_pc = (uint32_t(g->pbr) << 16) | pc;
  g->pipe = fetch(g, pc);
  const bool stopped = execute(g, op);
  // R14 and R15 sit side by side: one load tells whether either was written.
  uint64_t pair;
  std::memcpy(&pair, &g->r[14], sizeof pair);
  if (!(pair & kWrittenR14R15)) [[likely]] {
    g->r[15].value++;
    return stopped;
  }
  if (pair & kWrittenR14) {  // a new ROM address: the ROM buffer reloads
    g->r[14].written = 0;
    g->sfr |= GSU_SFR_R;
    g->rom_buf_wait = memory_cycle(g);
  }
  if (pair & kWrittenR15)
    g->r[15].written = 0;
  else
    g->r[15].value++;
  return stopped;
}

// Steps the running GSU until it stops, max_steps are taken or (timed) the
// owed time is spent; returns the steps taken. One loop with the step inlined
// keeps the per-instruction cost down.
template <bool kTimed>
uint32_t run_burst(Gsu* g, uint32_t max_steps) {
  begin_burst(g);
  uint32_t steps = 0;
  if (!(g->sfr & GSU_SFR_GO) || (kTimed && g->owed < GSU_MIN_OWED_CYCLES)) return 0;
  while (steps < max_steps) {
    ++steps;
    if (step_running<false>(g)) break;
    if (kTimed && g->owed < GSU_MIN_OWED_CYCLES) break;
  }
  return steps;
}

// Runs the GSU until it stops or the owed time is spent, for a record without
// recompiled bodies that owes fewer master cycles than steps are left to it:
// every step spends at least one cycle (its fetch), so the run ends long
// before the step budget and need not count its steps.
void run_owed_plain(Gsu* g) {
  begin_burst(g);
  if (!(g->sfr & GSU_SFR_GO)) return;
  while (g->owed >= GSU_MIN_OWED_CYCLES)
    if (step_running<true>(g)) break;
}

// GO clear: nothing runs until the 65816 starts it, so all owed time passes
// at once (the buffers still finish).
void step_idle(Gsu* g) {
  int64_t n = g->owed > GSU_MIN_OWED_CYCLES ? g->owed : GSU_MIN_OWED_CYCLES;
  if ((g->rom_buf_wait | g->ram_buf_wait) > 0) run_buffers(g, int32_t(std::min<int64_t>(n, INT32_MAX)));
  g->owed -= n;
}

// The linked run and the widescreen replay, when a STOP made them due.
void run_features(Gsu* g) {
  if (Gsu* l = g->linked; l && l != g && l->link_run_pending) gsu_run_until_stop(l);
  if (g->ws_trigger) {
    g->ws_trigger = 0;
    if (g->ws_pixels) std::memset(g->ws_pixels, 0, GSU_WIDE_BYTES);
    if (g->ws_cover) std::memset(g->ws_cover, 0, GSU_WIDE_BYTES);
    g->ws_ok = gsu_widescreen_replay(g);
  }
}

// The replay's private RAM: allocated once, grown to the largest RAM seen.
uint8_t* replay_ram(uint32_t size) {
  static uint8_t* buffer = nullptr;
  static uint32_t capacity = 0;
  if (size > capacity) {
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(buffer, size));
    if (!grown) return nullptr;
    buffer = grown;
    capacity = size;
  }
  return buffer;
}

// Save-block helpers, little-endian.
template <typename T>
void put(uint8_t* b, uint32_t at, T v) {
  for (uint32_t i = 0; i < sizeof(T); ++i) b[at + i] = uint8_t(uint64_t(v) >> (8 * i));
}
template <typename T>
T get(const uint8_t* b, uint32_t at) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < sizeof(T); ++i) v |= uint64_t(b[at + i]) << (8 * i);
  return T(v);
}

void put_pixel_cache(uint8_t* b, uint32_t at, const GsuPixelCache& c) {
  put(b, at, c.tag);
  b[at + 2] = c.mask;
  std::memcpy(b + at + 3, c.colours, 8);
}
void get_pixel_cache(const uint8_t* b, uint32_t at, GsuPixelCache* c) {
  c->tag = get<uint16_t>(b, at);
  c->mask = b[at + 2];
  std::memcpy(c->colours, b + at + 3, 8);
}

// Loaded values brought into the ranges their register writes allow; the
// register selectors index r[16].
void sanitize_loaded(Gsu* g) {
  g->sreg &= 15;
  g->dreg &= 15;
  g->pbr &= 0x7F;
  g->rombr &= 0x7F;
  g->rambr &= 1;
  g->cbr &= 0xFFF0;
  g->scmr &= 0x3F;
  g->por &= 0x1F;
  g->bramr &= 1;
  g->cfgr &= 0xA0;
  g->clsr &= 1;
  for (uint8_t& v : g->cache_valid) v = v != 0;
  for (GsuPixelCache& c : g->pixcache)
    if (c.tag != kEmptyTag) c.tag &= 0x1FFF;
  // A buffer waits at most one memory access; R tells whether the ROM one runs.
  g->rom_buf_wait = std::clamp<int32_t>(g->rom_buf_wait, 0, kSlowMemoryCycle);
  g->ram_buf_wait = std::clamp<int32_t>(g->ram_buf_wait, 0, kSlowMemoryCycle);
  if (g->rom_buf_wait)
    g->sfr |= GSU_SFR_R;
  else
    g->sfr &= uint16_t(~GSU_SFR_R);
  g->irq_line = g->irq_line != 0;
  // Owed time is added to and spent from: keep it far from overflowing.
  g->owed = std::clamp<int64_t>(g->owed, -int64_t(kMaxAdvance), int64_t(kMaxAdvance));
  g->next_pc = (g->sfr & GSU_SFR_GO) ? (uint32_t(g->pbr) << 16) | uint16_t(g->r[15].value - 1) : kNoPc;
  g->entry_taken = 0;
}

}  // namespace

// ---- Public -----------------------------------------------------------------------

uint32_t gsu_plot_address(const Gsu* g, uint8_t x, uint8_t y) { return plot_address(g, x, y); }

void gsu_flush_pixel_cache(Gsu* g, int which) {
  GsuPixelCache* c = &g->pixcache[which & 1];
  const uint8_t mask = c->mask;
  if (!mask) return;
  const uint8_t x = uint8_t((c->tag & 31) << 3), y = uint8_t(c->tag >> 5);
  const uint32_t base = plot_address(g, x, y);
  uint64_t colours;
  std::memcpy(&colours, c->colours, sizeof colours);
  c->mask = 0;
  if (!((g->rom_buf_wait | g->ram_buf_wait) > 0)) [[likely]] {
    switch (g->scmr & 3) {
      case 0: return store_row<2>(g, base, colours, mask);
      case 3: return store_row<8>(g, base, colours, mask);
      default: return store_row<4>(g, base, colours, mask);
    }
  }
  // A buffer transfer is pending: it runs on between the accesses.
  const int32_t mem = memory_cycle(g);
  for (unsigned i = 0, n = bits_per_pixel(g); i < n; ++i) {
    uint8_t byte = plane_byte(colours, i);
    const uint32_t at = plane_index(g, base, i);
    if (mask != 0xFF) {  // keep the pixels this row did not plot
      add_cycles(g, mem);
      byte = uint8_t((byte & mask) | (g->ram[at] & ~mask));
    }
    add_cycles(g, mem);
    g->ram[at] = byte;
  }
}

void gsu_step(Gsu* g) {
  if (g->sfr & GSU_SFR_GO)
    run_burst<false>(g, 1);
  else
    step_idle(g);
}

void gsu_catch_up(Gsu* g, uint64_t t) {
  if (!g) return;
  if (t < g->clock_cursor) {  // the clock went back (a load): re-base, run nothing
    g->clock_cursor = t;
    g->owed = 0;
    return;
  }
  g->owed = std::min(g->owed + int64_t(std::min(t - g->clock_cursor, kMaxAdvance)), int64_t(kMaxAdvance));
  g->clock_cursor = t;
  if (g->owed < GSU_MIN_OWED_CYCLES) return;
  ensure_memories(g);
  uint32_t steps = 0;
  while (g->owed >= GSU_MIN_OWED_CYCLES) {
    if (!(g->sfr & GSU_SFR_GO)) {
      step_idle(g);
      ++steps;
    } else if (!g->entry_count && g->owed < int64_t(GSU_CATCH_UP_GUARD - steps)) {
      run_owed_plain(g);  // it takes fewer steps than owed cycles, so the budget holds
    } else {
      steps += run_burst<true>(g, GSU_CATCH_UP_GUARD - steps);
    }
    run_features(g);
    if (steps >= GSU_CATCH_UP_GUARD) {
      if (g->owed >= GSU_MIN_OWED_CYCLES && !g_overrun_reported) {
        g_overrun_reported = true;
        std::fprintf(stderr, "[superfx] catch-up step budget of %u steps spent; %lld master cycles stay owed\n",
                     GSU_CATCH_UP_GUARD, (long long)g->owed);
      }
      break;
    }
  }
}

void gsu_run_until_stop(Gsu* l) {
  if (!l) return;
  l->link_run_pending = 0;
  ensure_memories(l);
  run_burst<false>(l, GSU_RUN_GUARD);
  wait_ram_buffer(l);  // the hook sees every store of the run in its RAM
  if (l->link_done) l->link_done(l->link_context, (l->sfr & GSU_SFR_GO) ? nullptr : l);
}

bool gsu_widescreen_replay(Gsu* g) {
  if (!g || g->ws_mode != 1 || !g->ws_saved_regs || !g->ws_saved_ram || !g->ws_pixels || !g->ws_cover) return false;
  static Gsu copy;  // the private register block (outside the stack: it carries the cache)
  copy_register_block(&copy, g->ws_saved_regs);
  const uint32_t size = copy.ram_size;
  if (!size || copy.ws_width > GSU_WIDE_MAX_WIDTH || uint32_t(copy.ws_width) * copy.ws_height > GSU_WIDE_BYTES ||
      uint32_t(copy.ws_right) + copy.ws_margin >= copy.ws_width)
    return false;
  uint8_t* ram = replay_ram(size);
  if (!ram) return false;
  std::memcpy(ram, g->ws_saved_ram, size);
  // The copy works on its own RAM, draws into the bitmap just cleared and
  // feeds nothing.
  copy.ram = ram;
  copy.ws_pixels = g->ws_pixels;
  copy.ws_cover = g->ws_cover;
  copy.ram_mask = size - 1;
  copy.ws_plot_wide = 1;
  copy.ws_armed = copy.ws_trigger = 0;
  copy.entry_count = 0;
  copy.linked = nullptr;
  copy.link_ram = nullptr;
  copy.filter_state = kFilterStale;
  for (uint32_t i = 0; copy.ws_patches && i < copy.ws_patch_count; ++i) put_word(ram, size, copy.ws_patches[i], 0);
  gsu_flush_pixel_cache(&copy, 1);
  gsu_flush_pixel_cache(&copy, 0);

  // The screen as it stood at the start, shifted right by the margin.
  uint8_t* wide = copy.ws_pixels;
  for (uint32_t y = 0; y < copy.ws_height; ++y)
    for (uint32_t x = 0; x <= copy.ws_right; ++x)
      wide[y * copy.ws_width + x + copy.ws_margin] = read_pixel(&copy, uint8_t(x), uint8_t(y));

  put_word(ram, size, copy.ws_var_left, uint16_t(copy.ws_margin + copy.ws_left));
  put_word(ram, size, copy.ws_var_right, uint16_t(2 * copy.ws_margin + copy.ws_right));
  run_burst<false>(&copy, GSU_RUN_GUARD);
  if (copy.sfr & GSU_SFR_GO) {
    // A program that never stops in the copy would do so every frame: the
    // line prints at power-of-two counts.
    static uint64_t overruns = 0;
    if (std::has_single_bit(++overruns)) std::fprintf(stderr, "[superfx] widescreen replay exceeded guard\n");
    return false;
  }
  return true;
}

uint8_t gsu_read_register(Gsu* g, uint16_t address) {
  if (!g) return 0;
  const uint16_t a = address & 0x3FF;
  if (a < 0x20) {
    const uint16_t v = g->r[a >> 1].value;
    return uint8_t((a & 1) ? v >> 8 : v);
  }
  if (a >= 0x100 && a < 0x300) return g->cache[(a - 0x100 + g->cbr) & 0x1FF];
  switch (a) {
    case 0x30:
      return uint8_t(g->sfr);
    case 0x31: {  // reading SFR's high byte acknowledges the interrupt
      const uint8_t v = uint8_t(g->sfr >> 8);
      g->irq_line = 0;
      g->sfr &= uint16_t(~GSU_SFR_IRQ);
      return v;
    }
    case 0x34:
      return g->pbr;
    case 0x36:
      return g->rombr;
    case 0x3B:
      return g->vcr;
    case 0x3C:
      return g->rambr;
    case 0x3E:
      return uint8_t(g->cbr);
    case 0x3F:
      return uint8_t(g->cbr >> 8);
    default:
      return 0;
  }
}

void gsu_write_register(Gsu* g, uint16_t address, uint8_t v) {
  if (!g) return;
  ensure_memories(g);
  const uint16_t a = address & 0x3FF;
  if (a < 0x20) {
    GsuRegister& r = g->r[a >> 1];
    r.value = (a & 1) ? uint16_t((r.value & 0x00FF) | v << 8) : uint16_t((r.value & 0xFF00) | v);
    r.written = 1;
    if ((a >> 1) == 14) {  // a new ROM address: the ROM buffer loads now
      r.written = 0;
      g->sfr |= GSU_SFR_R;
      g->rom_buf_wait = memory_cycle(g);
    }
    if (a == 0x1F) on_start(g);
    return;
  }
  if (a >= 0x100 && a < 0x300) {
    const unsigned i = (a - 0x100 + g->cbr) & 0x1FF;
    g->cache[i] = v;
    if ((i & 15) == 15) g->cache_valid[i >> 4] = 1;  // the line's last byte completes it
    return;
  }
  switch (a) {
    case 0x30: {
      const uint16_t was = g->sfr;
      g->sfr = uint16_t((g->sfr & 0xFF00) | (v & ~GSU_SFR_GO));
      if (v & GSU_SFR_GO) {
        if (!(was & GSU_SFR_GO)) begin_running(g);
        g->sfr |= GSU_SFR_GO;
      } else if (was & GSU_SFR_GO) {  // the 65816 stopped it
        g->cbr = 0;
        invalidate_cache(g);
      }
      break;
    }
    case 0x31:
      g->sfr = uint16_t((g->sfr & 0x00FF) | v << 8);
      break;
    case 0x33:
      g->bramr = v & 1;
      break;
    case 0x34:
      g->pbr = v & 0x7F;
      invalidate_cache(g);
      break;
    case 0x37:
      g->cfgr = v & 0xA0;
      break;
    case 0x38:
      g->scbr = v;
      break;
    case 0x39:
      g->clsr = v & 1;
      break;
    case 0x3A:
      g->scmr = v & 0x3F;
      break;
    default:
      break;
  }
}

uint8_t gsu_snes_read_ram(Gsu* g, uint32_t address, uint8_t open_bus) {
  if (!g) return open_bus;
  ensure_memories(g);
  if ((g->sfr & GSU_SFR_GO) && (g->scmr & 0x08)) return open_bus;  // RAN: the GSU owns RAM
  return g->ram[address & g->ram_mask];
}

uint8_t gsu_snes_read_rom(Gsu* g, uint32_t address) {
  if (!g) return 0;
  ensure_memories(g);
  if ((g->sfr & GSU_SFR_GO) && (g->scmr & 0x10)) return kRonBytes[address & 15];  // RON: the GSU owns ROM
  return g->rom[address & g->rom_mask];
}

void gsu_snes_write_ram(Gsu* g, uint32_t address, uint8_t v) {
  if (!g) return;
  ensure_memories(g);
  g->ram[address & g->ram_mask] = v;
}

void gsu_reset(Gsu* g) {
  if (!g) return;
  // Set-up and memories survive; so does the clock, since the console's
  // clock runs on through a reset.
  const Gsu keep = *g;
  std::memset(static_cast<void*>(g), 0, GSU_REGISTER_BLOCK_BYTES);
  g->rom = keep.rom;
  g->rom_size = keep.rom_size;
  g->ram = keep.ram;
  g->ram_size = keep.ram_size;
  g->entries = keep.entries;
  g->entry_count = keep.entry_count;
  g->ws_mode = keep.ws_mode;
  g->ws_pixels = keep.ws_pixels;
  g->ws_cover = keep.ws_cover;
  g->ws_saved_regs = keep.ws_saved_regs;
  g->ws_saved_ram = keep.ws_saved_ram;
  g->ws_margin = keep.ws_margin;
  g->linked = keep.linked;
  g->clock_cursor = keep.clock_cursor;
  if (g->linked) g->linked->link_armed = 0;
  attach_memories(g);
  g->vcr = 4;
  g->pixcache[0].tag = g->pixcache[1].tag = kEmptyTag;
  g->pipe = kNop;
  g->next_pc = kNoPc;
  g->filter_state = kFilterStale;
}

void gsu_serialize(Gsu* g, SaveStream* s) {
  if (!g || !s) return;
  uint8_t b[GSU_STATE_BYTES] = {};
  for (int i = 0; i < 16; ++i) {
    put(b, i * 4, g->r[i].value);
    b[i * 4 + 2] = g->r[i].written;
  }
  put(b, 64, g->sfr);
  b[66] = g->pbr;
  b[67] = g->rombr;
  b[68] = g->rambr;
  put(b, 70, g->cbr);
  const uint8_t bytes72[8] = {g->scbr, g->scmr, g->colr, g->por, g->bramr, g->vcr, g->cfgr, g->clsr};
  std::memcpy(b + 72, bytes72, 8);
  b[80] = g->pipe;
  put(b, 82, g->last_ram_addr);
  b[84] = g->sreg;
  b[85] = g->dreg;
  put(b, 88, g->rom_buf_wait);
  b[92] = g->rom_buf;
  put(b, 96, g->ram_buf_wait);
  put(b, 100, g->ram_buf_addr);
  b[102] = g->ram_buf;
  std::memcpy(b + 103, g->cache, 512);
  std::memcpy(b + 615, g->cache_valid, 32);
  put_pixel_cache(b, 648, g->pixcache[0]);
  put_pixel_cache(b, 660, g->pixcache[1]);
  put(b, 672, g->clock_cursor);
  put(b, 680, g->owed);
  b[688] = g->irq_line;

  stream_bytes(s, b, sizeof b);
  if (!save_stream_loading(s) || s->failed) return;

  for (int i = 0; i < 16; ++i) {
    g->r[i].value = get<uint16_t>(b, i * 4);
    g->r[i].written = b[i * 4 + 2];
  }
  g->sfr = get<uint16_t>(b, 64);
  g->pbr = b[66];
  g->rombr = b[67];
  g->rambr = b[68];
  g->cbr = get<uint16_t>(b, 70);
  uint8_t* fields72[8] = {&g->scbr, &g->scmr, &g->colr, &g->por, &g->bramr, &g->vcr, &g->cfgr, &g->clsr};
  for (int i = 0; i < 8; ++i) *fields72[i] = b[72 + i];
  g->pipe = b[80];
  g->last_ram_addr = get<uint16_t>(b, 82);
  g->sreg = b[84];
  g->dreg = b[85];
  g->rom_buf_wait = get<int32_t>(b, 88);
  g->rom_buf = b[92];
  g->ram_buf_wait = get<int32_t>(b, 96);
  g->ram_buf_addr = get<uint16_t>(b, 100);
  g->ram_buf = b[102];
  std::memcpy(g->cache, b + 103, 512);
  std::memcpy(g->cache_valid, b + 615, 32);
  get_pixel_cache(b, 648, &g->pixcache[0]);
  get_pixel_cache(b, 660, &g->pixcache[1]);
  g->clock_cursor = get<uint64_t>(b, 672);
  g->owed = get<int64_t>(b, 680);
  g->irq_line = b[688];
  ensure_memories(g);
  sanitize_loaded(g);
}

uint32_t gsu_trace_copy(GsuGoEntry* out, uint32_t n) {
  if (!out) return 0;
  const uint64_t kept = std::min<uint64_t>(g_go_log.count, GSU_GO_LOG_SIZE);
  const uint32_t take = uint32_t(std::min<uint64_t>(n, kept));
  const uint64_t first = g_go_log.count - take;
  for (uint32_t i = 0; i < take; ++i) out[i] = g_go_log.ring[(first + i) % GSU_GO_LOG_SIZE];
  return take;
}
