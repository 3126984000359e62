// The guest bus's page table: which 8 KiB pages are plain memory, where they
// live in host memory and what one access to them costs.
#include "runtime/guest_pages.h"

#include "runtime/guest_bus.h"
#include "runtime/interp_bridge.h"
#include "runtime/io_dispatch.h"

GuestPageTable g_guest_pages = [] {
  GuestPageTable t{};
  t.enabled = true;
  t.fastrom = -1;
  return t;
}();

namespace {

constexpr uint16_t kPageMask = GUEST_PAGE_BYTES - 1;

inline bool system_bank(uint8_t bank) { return !(bank & 0x40); }

// Offsets inside a page, besides its first and last byte, whose mapping must
// agree with a linear page: both halves of each 4 KiB and the bytes around
// the middle.
constexpr uint16_t kProbes[] = {1, 0x0FFF, 0x1000, 0x1001, 0x1FFE};

// A page of work RAM: every byte has a WRAM offset, contiguous from the
// first. Bank $7E/$7F pages and the low-RAM mirror at $0000-$1FFF.
bool wram_page(uint8_t bank, uint16_t a0, uint32_t* offset) {
  if ((bank & 0xFE) == 0x7E) {
    *offset = uint32_t(bank & 1) << 16 | a0;
    return true;
  }
  if (system_bank(bank) && a0 == 0) {
    *offset = 0;
    return true;
  }
  return false;
}

// The page's cartridge memory when the whole page is ROM or battery RAM the
// guest bus would read through cart_map at consecutive offsets: its host
// pointer and kind. (Battery RAM smaller than a page repeats inside it and
// is left to the byte path.)
bool cart_page(const Cart* c, uint8_t bank, uint16_t a0, GuestPage* out) {
  switch (c->type) {
    case CART_LOROM:
    case CART_HIROM:
    case CART_CX4:
    case CART_DSP1_LOROM:
    case CART_DSP1_HIROM:
      break;
    default:
      return false;  // SuperFX and SA-1 own every access; S-DD1 banks move with its registers
  }
  const CartMapping first = cart_map(c, bank, a0);
  const CartMapping last = cart_map(c, bank, uint16_t(a0 + kPageMask));
  if (first.kind != last.kind || last.index != first.index + kPageMask ||
      guest_pages_through_cart(c, bank, a0, first) || guest_pages_through_cart(c, bank, uint16_t(a0 + kPageMask), last))
    return false;  // not one kind, or the image or battery RAM wraps inside the page
  uint8_t* base;
  if (first.kind == CART_MAP_ROM) {
    base = c->rom;
  } else if (first.kind == CART_MAP_SRAM) {
    base = c->sram;
  } else {
    return false;  // a coprocessor or nothing
  }
  for (const uint16_t o : kProbes) {
    const CartMapping m = cart_map(c, bank, uint16_t(a0 + o));
    if (m.kind != first.kind || m.index != first.index + o || guest_pages_through_cart(c, bank, uint16_t(a0 + o), m))
      return false;
  }
  out->host = base + first.index;
  out->flags = first.kind == CART_MAP_ROM ? GUEST_PAGE_READ : GUEST_PAGE_READ | GUEST_PAGE_WRITE | GUEST_PAGE_SRAM;
  return true;
}

GuestPage build_page(const Cart* c, uint8_t* wram, uint32_t index) {
  const uint8_t bank = uint8_t(index >> (16 - GUEST_PAGE_SHIFT));
  const uint16_t a0 = uint16_t(index << GUEST_PAGE_SHIFT);
  const uint32_t first = uint32_t(bank) << 16 | a0;
  GuestPage p{};
  uint32_t offset = 0;
  if (wram_page(bank, a0, &offset)) {
    if (!wram) return p;
    p.host = wram + offset;
    p.flags = GUEST_PAGE_READ | GUEST_PAGE_WRITE;
    if (offset <= GUEST_WATCH_LAST && offset + kPageMask >= GUEST_WATCH_FIRST) p.flags |= GUEST_PAGE_WATCHED;
  } else if (system_bank(bank) && a0 >= 0x2000 && a0 < 0x6000) {
    return p;  // the I/O window
  } else if (!c || !cart_page(c, bank, a0, &p)) {
    return GuestPage{};
  }
  // The bridge counts reads of polled addresses: a page is direct for it only
  // when all of its addresses are polled or none are.
  const bool polled = interp_is_polled_address(first);
  if (polled != interp_is_polled_address(first + kPageMask)) return GuestPage{};
  if (polled) p.flags |= GUEST_PAGE_POLLED;
  return p;
}

}  // namespace

void guest_pages_build(const CpuState* ctx) {
  GuestPageTable& t = g_guest_pages;
  const Snes* s = g_snes;
  Cart* c = s ? s->cart : nullptr;
  t.snes = s;
  t.cart = c;
  t.wram = ctx->wram;
  t.generation = g_cart_layout_generation;
  const bool sa1 = c && c->type == CART_SA1;
  t.access_note = sa1 ? &c->cpu_access_address : nullptr;
  // On the SA-1 board build_page gives work RAM only (its cart memory catches
  // the SA-1 up at each access): direct, but noted.
  for (uint32_t i = 0; i < GUEST_PAGES; ++i) {
    t.page[i] = t.enabled ? build_page(c, ctx->wram, i) : GuestPage{};
    if (sa1 && t.page[i].host) t.page[i].flags |= GUEST_PAGE_NOTED;
  }
  t.built = true;
  guest_pages_recost(recomp_io_fastrom());
}

void guest_pages_recost(bool fastrom) {
  GuestPageTable& t = g_guest_pages;
  for (uint32_t i = 0; i < GUEST_PAGES; ++i)
    t.page[i].cost = uint8_t(recomp_bus_access_cycles_at(i << GUEST_PAGE_SHIFT, fastrom));
  t.fastrom = fastrom ? 1 : 0;
}

void guest_pages_set_enabled(bool on) {
  g_guest_pages.enabled = on;
  g_guest_pages.built = false;
}

bool guest_pages_enabled(void) { return g_guest_pages.enabled; }

bool guest_pages_through_cart(const Cart* c, uint8_t bank, uint16_t a, const CartMapping& m) {
  if (m.kind == CART_MAP_CHIP) return true;
  switch (c->type) {
    case CART_SUPERFX:
    case CART_SA1:
      return true;
    case CART_CX4:
      return (bank & 0x7F) == 0 && a >= 0xFFC0;
    case CART_SDD1:
      return bank >= 0xC0 && a >= 0x8000;
    default:
      return false;
  }
}
