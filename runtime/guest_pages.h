// The guest bus's page table: one entry per 8 KiB page of the 24-bit bus.
// A page whose every byte is plain memory, read (and perhaps written) by the
// guest bus with no side effect beyond the bus's own bookkeeping, carries a
// host pointer: work RAM, ROM the cartridge maps linearly, battery RAM. Every
// other page (the I/O window, coprocessor windows, open bus, boards whose
// mapping changes at run time, ROM that wraps inside a page) has no pointer
// and the guest bus answers it byte by byte as before; so does every page
// while the table is switched off.
//
// The table is built from cart_map for the published console (g_snes), its
// cartridge and the given work RAM, and rebuilt when any of them changes
// (cart_setup bumps g_cart_layout_generation). Access costs follow the
// FastROM setting the table was last costed for (guest_pages_recost).
//
// The address the bus notes for the cartridge (cpu_access_address) has one
// reader, the SA-1, which is told where the CPU is at each catch-up and
// whose save block carries it. On an SA-1 board every access notes its
// address. Its only direct pages are work RAM's, which the SA-1 never sees
// and whose accesses never catch it up (cart memory, whose accesses do, stays
// on the byte path); they carry GUEST_PAGE_NOTED, and the interpreter bridge
// keeps the byte path's bookkeeping for them (the note, a non-ROM read). On
// every other board the note has no reader and is left out.
//
// Frame thread only.
#pragma once
#include <cstdint>

#include "core/cart/cart.h"
#include "core/snes.h"
#include "runtime/game_side.h"
#include "runtime/write_log.h"

constexpr uint32_t GUEST_PAGE_SHIFT = 13;
constexpr uint32_t GUEST_PAGE_BYTES = 1u << GUEST_PAGE_SHIFT;  // 8 KiB: $0000, $2000, ... $E000 of a bank
constexpr uint32_t GUEST_PAGES = 1u << (24 - GUEST_PAGE_SHIFT);
// WRAM offsets whose writes the game side's watch hook sees.
constexpr uint32_t GUEST_WATCH_FIRST = 0x1E72;
constexpr uint32_t GUEST_WATCH_LAST = 0x1E79;

enum GuestPageFlag : uint8_t {
  GUEST_PAGE_READ = 1,     // reads come from host[address & GUEST_PAGE_OFFSET]
  GUEST_PAGE_WRITE = 2,    // writes land in host[address & GUEST_PAGE_OFFSET]
  GUEST_PAGE_SRAM = 4,     // battery RAM: a pair is two one-byte accesses, as the byte path makes it
  GUEST_PAGE_POLLED = 8,   // every address is one the interpreter bridge counts as polled
  GUEST_PAGE_WATCHED = 16, // work RAM holding the offsets the game side's WRAM watch hook sees
  GUEST_PAGE_NOTED = 32,   // SA-1 board: each access still notes its address and counts as a non-ROM read
};

constexpr uint32_t GUEST_PAGE_OFFSET = GUEST_PAGE_BYTES - 1;  // address bits within a page

struct GuestPage {
  uint8_t* host;  // the byte behind the page's first address, or null
  uint8_t cost;   // master cycles of one access, as recomp_bus_access_cycles gives them
  uint8_t flags;  // GuestPageFlag
};

struct GuestPageTable {
  GuestPage page[GUEST_PAGES];
  // What the table was built for.
  const Snes* snes;
  const Cart* cart;
  const uint8_t* wram;
  uint32_t generation;  // g_cart_layout_generation at the build
  bool built;
  bool enabled;         // false: no page carries a pointer (the byte path answers everything)
  int8_t fastrom;       // FastROM setting of the costs
  uint32_t* access_note;  // the SA-1 board's cpu_access_address; null on other boards
};
extern GuestPageTable g_guest_pages;

// True when the table describes the console, cartridge and work RAM the bus
// serves now.
inline bool guest_pages_current(const CpuState* ctx) {
  const GuestPageTable& t = g_guest_pages;
  const Snes* s = g_snes;
  return t.built && t.snes == s && t.wram == ctx->wram && t.generation == g_cart_layout_generation &&
         t.cart == (s ? s->cart : nullptr);
}
// Rebuilds the table for the current console, cartridge, FastROM setting and
// ctx's work RAM.
void guest_pages_build(const CpuState* ctx);
// The entry of a 24-bit address, the table brought up to date first.
inline const GuestPage& guest_page(const CpuState* ctx, uint32_t address24) {
  if (!guest_pages_current(ctx)) guest_pages_build(ctx);
  return g_guest_pages.page[(address24 & 0xFFFFFF) >> GUEST_PAGE_SHIFT];
}
// A byte read without side effects, for diagnostics and the gates: work RAM,
// and the ROM and battery RAM the page table answers; -1 for anything else
// (I/O, coprocessor windows, open bus), which is never touched.
inline int guest_page_peek(const CpuState* ctx, uint32_t address24) {
  const uint8_t bank = uint8_t(address24 >> 16);
  const uint16_t a = uint16_t(address24);
  if (ctx->wram && (bank == 0x7E || bank == 0x7F || (!(bank & 0x40) && a < 0x2000)))
    return ctx->wram[(bank == 0x7F ? 0x10000u : 0u) + a];
  const GuestPage& pg = guest_page(ctx, address24);
  if (!(pg.flags & GUEST_PAGE_READ)) return -1;
  return pg.host[address24 & GUEST_PAGE_OFFSET];
}
// Sets the costs for a FastROM setting (only the pages' costs change).
void guest_pages_recost(bool fastrom);

// Switches the direct pages on (the default) or off; tests compare both.
void guest_pages_set_enabled(bool on);
bool guest_pages_enabled(void);

// ---- the bus's bookkeeping around a write (runtime/guest_bus.cpp) ----

// The write log and call trace see every write before it lands.
inline void guest_bus_report_write(uint8_t bank, uint16_t address, uint16_t value, int width) {
  if (wlog_call_trace_active()) wlog_call_trace_write(bank, address, value, width);
  if (wlog_addr_log_on()) wlog_addr_log_write(bank, address, value, width, nullptr);
}
// Tells the game side's WRAM watch hook of a write at a WRAM offset.
void guest_bus_watch(uint32_t wram_offset);

// A write to a work-RAM page the game side's watch hook sees.
inline bool guest_page_watched(const GuestPage& p, uint16_t address) {
  return (p.flags & GUEST_PAGE_WATCHED) && address >= GUEST_WATCH_FIRST && address <= GUEST_WATCH_LAST;
}
// A byte into a page with GUEST_PAGE_WRITE (on a watched page, the WRAM
// offset is the address).
inline void guest_page_store(const GuestPage& p, uint16_t address, uint8_t value) {
  p.host[address & GUEST_PAGE_OFFSET] = value;
  if (guest_page_watched(p, address)) guest_bus_watch(address);
}
// recomp_bus_write8 on such a page (the table current): open bus, the
// write-log report and the store. kPlain leaves out the report and the
// watch, for a caller that knows the write log and the call trace are off
// and the address is not watched.
template <bool kPlain = false>
inline void guest_page_write8(CpuState* ctx, const GuestPage& p, uint32_t address24, uint8_t value) {
  ctx->open_bus = value;
  if constexpr (kPlain) {
    p.host[address24 & GUEST_PAGE_OFFSET] = value;
  } else {
    guest_bus_report_write(uint8_t(address24 >> 16), uint16_t(address24), value, 1);
    guest_page_store(p, uint16_t(address24), value);
  }
}

// Addresses the board answers itself, or whose byte depends on chip state
// cart_map cannot see (the Cx4's vectors while it runs, S-DD1 decompression
// for the CPU): only cart_read / cart_write give the right byte there.
bool guest_pages_through_cart(const Cart* c, uint8_t bank, uint16_t address, const CartMapping& m);
