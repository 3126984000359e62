// The guest bus of translated code. Work RAM is served here; the I/O window
// goes to the I/O dispatch; everything else follows cart_map, the board's one
// description of its memory, so that translated code reads and writes the
// same ROM and battery RAM bytes as the console bus and DMA.
#include "runtime/guest_bus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cart/cart.h"
#include "core/cpu/cpu.h"
#include "core/chips/cx4/cx4.h"
#include "core/snes.h"
#include "runtime/call_stack.h"
#include "runtime/guest_pages.h"
#include "runtime/interp_bridge.h"
#include "runtime/io_dispatch.h"
#include "runtime/write_log.h"

namespace {

constexpr uint64_t kAccessUnit = 256;            // one access in the counters' 1/256 units
constexpr uint64_t kRefreshGapLimit = 4096;      // lines; a longer uncharged gap is dropped
constexpr uint32_t kWatchFirst = GUEST_WATCH_FIRST;
constexpr uint32_t kWatchLast = GUEST_WATCH_LAST;

uint64_t g_io_accesses;        // 1/256 accesses of the I/O window
uint64_t g_apu_port_accesses;  // 1/256 accesses of $2140-$217F
uint64_t g_refresh_remainder;  // master cycles not yet worth a refresh line
uint64_t g_refresh_anchor;     // master_clock at the last account or sync
bool g_off_rails_reported;     // the off-rails line prints once per process

const uint8_t kZeroRom[16] = {};  // fallback ROM when the game side gives none

inline bool system_bank(uint8_t bank) { return !(bank & 0x40); }
inline bool io_window(uint8_t bank, uint16_t a) { return system_bank(bank) && a >= 0x2000 && a < 0x6000; }
inline bool apu_port(uint16_t a) { return (a & 0xFFC0) == 0x2140; }
inline uint32_t addr24(uint8_t bank, uint16_t a) { return uint32_t(bank) << 16 | a; }

inline int wram_offset(uint8_t bank, uint16_t a) {
  if ((bank & 0xFE) == 0x7E) return int(uint32_t(bank & 1) << 16 | a);
  if (system_bank(bank) && a < 0x2000) return a;
  return -1;
}

inline Cart* console_cart(void) { return g_snes ? g_snes->cart : nullptr; }

// Tells an SA-1 board the CPU's address (cart_note_access; other boards
// have no reader for it); brings the table up to date first.
inline void note_access(const CpuState* ctx, uint8_t bank, uint16_t a) {
  if (!guest_pages_current(ctx)) guest_pages_build(ctx);
  if (uint32_t* note = g_guest_pages.access_note) *note = addr24(bank, a);
}

inline const GuestPage& page_of(uint8_t bank, uint16_t a) { return g_guest_pages.page[addr24(bank, a) >> GUEST_PAGE_SHIFT]; }

inline void count_io(uint16_t a) {
  g_io_accesses += kAccessUnit;
  if (apu_port(a)) g_apu_port_accesses += kAccessUnit;
}

bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] && v[0] != '0';
}

const uint8_t* fallback_rom(void) {
  const GameSideExports* e = recomp_game_side();
  return e && e->fallback_rom && e->fallback_rom_size >= 4 ? e->fallback_rom : kZeroRom;
}

void report_off_rails(uint32_t address) {
  static const bool on = env_on("CORVELQUIN_OFFRAILS_STDERR");
  if (!on || g_off_rails_reported) return;
  g_off_rails_reported = true;
  const char* func = recomp_stack_current();
  if (!func || std::strcmp(func, RECOMP_STACK_NONE) == 0) func = "<none>";
  const uint32_t interp_pc = interp_bridge_active() ? cpu_last_opcode_address : 0;
  std::fprintf(stderr, "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n", address,
               g_cpu_state.pb, g_cpu_state.db, g_cpu_state.s, func, interp_pc);
}

inline bool through_cart(const Cart* c, uint8_t bank, uint16_t a, const CartMapping& m) {
  return guest_pages_through_cart(c, bank, a, m);
}

uint8_t cart_byte(const CpuState* ctx, Cart* c, uint8_t bank, uint16_t a) {
  const CartMapping m = cart_map(c, bank, a);
  if (through_cart(c, bank, a, m)) return cart_read(c, bank, a);
  if (m.kind == CART_MAP_SRAM) return c->sram[m.index];
  if (m.kind == CART_MAP_ROM) return c->rom[m.index];
  // A LoROM board without battery RAM leaves $6000-$7FFF undriven.
  if (c->type == CART_LOROM && system_bank(bank) && (a & 0xE000) == 0x6000) return ctx->open_bus;
  return *recomp_rom_pointer(addr24(bank, a));
}

void cart_store(Cart* c, uint8_t bank, uint16_t a, uint8_t value) {
  const CartMapping m = cart_map(c, bank, a);
  if (through_cart(c, bank, a, m))
    cart_write(c, bank, a, value);
  else if (m.kind == CART_MAP_SRAM)
    c->sram[m.index] = value;
  // ROM and unmapped addresses keep nothing.
}

// One byte by the mapping rules, for the pages the table does not answer.
uint8_t read_byte_mapped(CpuState* ctx, uint8_t bank, uint16_t a) {
  const int w = wram_offset(bank, a);
  if (w >= 0) return ctx->wram[w];
  if (io_window(bank, a)) {
    count_io(a);
    return recomp_io_read(a, ctx->open_bus);
  }
  Cart* c = console_cart();
  return c ? cart_byte(ctx, c, bank, a) : *recomp_rom_pointer(addr24(bank, a));
}

inline void watch(uint32_t wram_offset_value) { guest_bus_watch(wram_offset_value); }

void write_byte(CpuState* ctx, uint8_t bank, uint16_t a, uint8_t value) {
  ctx->open_bus = value;
  const GuestPage& p = guest_page(ctx, addr24(bank, a));  // brings the table up to date
  if (p.flags & GUEST_PAGE_WRITE) {
    guest_page_store(p, a, value);
    return;
  }
  const int w = wram_offset(bank, a);
  if (w >= 0) {
    ctx->wram[w] = value;
    if (uint32_t(w) >= kWatchFirst && uint32_t(w) <= kWatchLast) watch(uint32_t(w));
    return;
  }
  if (io_window(bank, a)) {
    count_io(a);
    recomp_io_write(a, value);
    return;
  }
  if (Cart* c = console_cart()) cart_store(c, bank, a, value);
}

inline void report_write(uint8_t bank, uint16_t a, uint16_t value, int width) {
  guest_bus_report_write(bank, a, value, width);
}

// The two ROM offsets of a pair, when both bytes are plain ROM and the second
// is the image byte right after the first (never across the image's end or a
// bank's wrap).
bool rom_pair(const Cart* c, uint8_t bank, uint16_t a, uint32_t* index) {
  if (a == 0xFFFF) return false;
  const CartMapping lo = cart_map(c, bank, a);
  if (lo.kind != CART_MAP_ROM || through_cart(c, bank, a, lo)) return false;
  const CartMapping hi = cart_map(c, bank, uint16_t(a + 1));
  if (hi.kind != CART_MAP_ROM || hi.index != lo.index + 1 || through_cart(c, bank, uint16_t(a + 1), hi)) return false;
  *index = lo.index;
  return true;
}

}  // namespace

void guest_bus_watch(uint32_t wram_offset) {
  const GameSideExports* e = recomp_game_side();
  if (e && e->wram_watch_hook) e->wram_watch_hook(wram_offset, cpu_last_opcode_address);
}

extern "C" {

uint8_t recomp_bus_read8(CpuState* ctx, uint8_t bank, uint16_t address) {
  note_access(ctx, bank, address);
  const GuestPage& p = page_of(bank, address);
  const uint8_t v =
      (p.flags & GUEST_PAGE_READ) ? p.host[address & GUEST_PAGE_OFFSET] : read_byte_mapped(ctx, bank, address);
  ctx->open_bus = v;
  return v;
}

uint16_t recomp_bus_read16(CpuState* ctx, uint8_t bank, uint16_t address) {
  const uint16_t next = uint16_t(address + 1);  // the pair stays in its bank
  // Both bytes in one page of work RAM or ROM: contiguous in host memory.
  // (Battery RAM pairs are two accesses, below.)
  note_access(ctx, bank, address);
  const GuestPage& p = page_of(bank, address);
  if ((p.flags & (GUEST_PAGE_READ | GUEST_PAGE_SRAM)) == GUEST_PAGE_READ &&
      (address & GUEST_PAGE_OFFSET) != GUEST_PAGE_OFFSET) {
    const uint8_t* host = p.host + (address & GUEST_PAGE_OFFSET);
    ctx->open_bus = host[1];
    return uint16_t(host[0] | host[1] << 8);
  }
  const int w = wram_offset(bank, address);
  if (w >= 0 && wram_offset(bank, next) == w + 1) {
    ctx->open_bus = ctx->wram[w + 1];
    return uint16_t(ctx->wram[w] | ctx->wram[w + 1] << 8);
  }
  if (io_window(bank, address) && io_window(bank, next)) {
    count_io(address);
    const uint16_t v = recomp_io_read16(address);
    ctx->open_bus = uint8_t(v >> 8);
    return v;
  }
  uint32_t index;
  Cart* c = console_cart();
  if (w < 0 && c && !io_window(bank, address) && rom_pair(c, bank, address, &index)) {
    ctx->open_bus = c->rom[index + 1];
    return uint16_t(c->rom[index] | c->rom[index + 1] << 8);
  }
  // Everything else is two one-byte accesses: WRAM that wraps its bank or
  // runs into the I/O window, pairs leaving the I/O window, coprocessor
  // windows, battery RAM and ROM at an edge.
  const uint8_t lo = recomp_bus_read8(ctx, bank, address);
  const uint8_t hi = recomp_bus_read8(ctx, bank, next);
  return uint16_t(lo | hi << 8);
}

void recomp_bus_write8(CpuState* ctx, uint8_t bank, uint16_t address, uint8_t value) {
  note_access(ctx, bank, address);
  const GuestPage& p = page_of(bank, address);
  if (p.flags & GUEST_PAGE_WRITE) return guest_page_write8(ctx, p, addr24(bank, address), value);
  ctx->open_bus = value;
  report_write(bank, address, value, 1);
  write_byte(ctx, bank, address, value);
}

void recomp_bus_write16(CpuState* ctx, uint8_t bank, uint16_t address, uint16_t value) {
  const uint8_t lo = uint8_t(value), hi = uint8_t(value >> 8);
  const uint16_t next = uint16_t(address + 1);
  note_access(ctx, bank, address);
  report_write(bank, address, value, 2);
  const int w = wram_offset(bank, address);
  if (w >= 0 && wram_offset(bank, next) == w + 1) {
    ctx->wram[w] = lo;
    ctx->wram[w + 1] = hi;
    ctx->open_bus = hi;
    // The watch sees one offset per word: the odd byte of the $1E74 and
    // $1E78 words, the first byte otherwise.
    const uint32_t o = uint32_t(w);
    if (o >= kWatchFirst - 1 && o <= kWatchLast) watch(o == 0x1E74 || o == 0x1E78 ? o + 1 : o);
    return;
  }
  if (io_window(bank, address) && io_window(bank, next)) {
    count_io(address);
    recomp_io_write16(address, value);
    ctx->open_bus = hi;
    return;
  }
  write_byte(ctx, bank, address, lo);
  note_access(ctx, bank, next);
  write_byte(ctx, bank, next, hi);
}

uint32_t recomp_bus_access_cycles(uint32_t address24) {
  return recomp_bus_access_cycles_at(address24, recomp_io_fastrom());
}

uint32_t recomp_bus_access_cycles_at(uint32_t address24, bool fast) {
  const uint8_t bank = uint8_t(address24 >> 16);
  const uint16_t a = uint16_t(address24);
  if (bank >= 0x40 && bank < 0x80) return 8;
  if (bank >= 0xC0) return fast ? 6 : 8;
  if (a >= 0x8000) return bank >= 0x80 && fast ? 6 : 8;
  if (a < 0x2000) return 8;
  if (a < 0x4000) return 6;
  if (a < 0x4200) return 12;  // the serial joypad ports' slow window
  if (a < 0x6000) return 6;
  return 8;
}

int recomp_bus_wram_offset(uint8_t bank, uint16_t address) { return wram_offset(bank, address); }

int recomp_bus_sram_offset(uint8_t bank, uint16_t address) {
  const Cart* c = console_cart();
  if (!c) return -1;
  const CartMapping m = cart_map(c, bank, address);
  return m.kind == CART_MAP_SRAM ? int(m.index) : -1;
}

const uint8_t* recomp_rom_pointer(uint32_t address24) {
  const uint8_t bank = uint8_t(address24 >> 16);
  const uint16_t a = uint16_t(address24);
  const Cart* c = console_cart();
  const uint8_t* p = nullptr;
  if (c && (bank & 0xFE) != 0x7E) {
    if (c->type == CART_CX4 && c->cx4 && system_bank(bank) && (a & 0xE000) == 0x6000)
      p = cx4_data_ram_pointer(c->cx4, a);
    if (!p) p = cart_rom_pointer(c, bank, a);
  }
  if (p) return p;
  report_off_rails(address24 & 0xFFFFFF);
  return fallback_rom();
}

bool recomp_bus_hirom_mirror(uint32_t address24) {
  const Cart* c = console_cart();
  if (!c || c->type != CART_HIROM) return false;
  const uint8_t bank = uint8_t(address24 >> 16);
  const uint8_t low_bank = bank & 0x7F;
  if (low_bank < 0x40 || low_bank > 0x7D) return false;
  const uint16_t a = uint16_t(address24);
  const uint8_t* p = cart_rom_pointer(c, bank, a);
  return p && p == cart_rom_pointer(c, uint8_t(bank ^ 0x80), a);
}

bool recomp_bus_rom_mirror(uint32_t address24) {
  const uint8_t bank = uint8_t(address24 >> 16);
  const uint16_t a = uint16_t(address24);
  if (!system_bank(bank) || a < 0x8000) return recomp_bus_hirom_mirror(address24);
  const Cart* c = console_cart();
  if (!c) return true;
  const uint8_t* p = cart_rom_pointer(c, bank, a);
  return p && p == cart_rom_pointer(c, uint8_t(bank ^ 0x80), a);
}

void recomp_dram_refresh_account(void) {
  const uint64_t now = g_cpu_state.master_clock;
  if (g_refresh_anchor != 0 && now >= g_refresh_anchor) {
    g_refresh_remainder += now - g_refresh_anchor;
    const uint64_t lines = g_refresh_remainder / MASTER_CYCLES_PER_LINE;
    if (lines > kRefreshGapLimit) {
      g_refresh_remainder = 0;  // a stall (load, long pause), not guest time
    } else if (lines > 0) {
      g_refresh_remainder %= MASTER_CYCLES_PER_LINE;
      g_cpu_state.master_clock += uint64_t(DRAM_REFRESH_CYCLES) * lines;
    }
  }
  g_refresh_anchor = g_cpu_state.master_clock;
}

void recomp_dram_refresh_sync(void) { g_refresh_anchor = g_cpu_state.master_clock; }

void recomp_dram_refresh_get(uint64_t* remainder, uint64_t* anchor) {
  if (remainder) *remainder = g_refresh_remainder;
  if (anchor) *anchor = g_refresh_anchor;
}

void recomp_dram_refresh_set(uint64_t remainder, uint64_t anchor) {
  g_refresh_remainder = remainder;
  g_refresh_anchor = anchor;
}

uint64_t recomp_io_access_count(void) { return g_io_accesses; }
uint64_t recomp_apu_port_access_count(void) { return g_apu_port_accesses; }

void recomp_io_counters_set(uint64_t io_accesses, uint64_t apu_port_accesses) {
  g_io_accesses = io_accesses;
  g_apu_port_accesses = apu_port_accesses;
}

void recomp_io_counters_reset(void) {
  recomp_io_counters_set(0, 0);
  recomp_io_set_fastrom(false);
}

}  // extern "C"
