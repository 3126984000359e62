// I/O register dispatch for translated code. The routing follows the
// console's own bus, with the catch-ups translated code needs because its
// clock runs ahead of the console's: every write first brings the console to
// master_clock, $2137 does so before the PPU latches its counters, and the
// coprocessor windows bring their chips up to the guest's time.
#include "runtime/io_dispatch.h"

#include "base/emu_lock.h"
#include "core/apu/apu.h"
#include "core/cart/cart.h"
#include "core/dma/dma.h"
#include "core/apu/dsp.h"
#include "core/chips/msu1/msu1.h"
#include "core/ppu/ppu.h"
#include "core/ppu/tile_source.h"
#include "core/chips/sa1/sa1.h"
#include "core/chips/sdd1/sdd1.h"
#include "core/snes.h"
#include "runtime/apu_sync.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "runtime/host_link.h"

namespace {

bool g_fastrom;  // MEMSEL ($420D) bit 0

inline bool in(uint16_t a, uint16_t first, uint16_t last) { return a >= first && a <= last; }
inline bool apu_port(uint16_t a) { return (a & 0xFFC0) == 0x2140; }
// Both bytes of a pair are APU ports: $217F's partner is the WRAM port.
inline bool apu_pair(uint16_t a) { return apu_port(a) && apu_port(uint16_t(a + 1)); }

inline Cart* board(void) { return g_snes ? g_snes->cart : nullptr; }
inline bool board_is(const Cart* c, uint8_t type) { return c && c->type == type; }
inline bool sa1_board(const Cart* c) { return board_is(c, CART_SA1) && c->sa1; }
inline bool sa1_window(uint16_t a) { return in(a, 0x2200, 0x23FF) || in(a, 0x3000, 0x37FF); }

// The coprocessors run up to the guest's time before their window answers.
inline void sync_board(Cart* c) { cart_sync_coprocessors(c, g_cpu_state.master_clock); }

// $4000-$5FFF: controller ports, CPU registers, DMA, the S-DD1's registers.
uint8_t read_cpu_window(Snes* s, Cart* c, uint16_t a, uint8_t open_bus) {
  if (!s) return open_bus;
  if (in(a, 0x4016, 0x4017)) return snes_read_cpu_register(s, a);
  if (in(a, 0x4210, 0x4212)) {
    // RDNMI, TIMEUP and HVBJOY drive only some of their bits; the others
    // read as whatever the bus last carried.
    static const uint8_t kDriven[3] = {0x8F, 0x80, 0xC1};
    const uint8_t driven = kDriven[a - 0x4210];
    return uint8_t((host_read_cpu_register_fwd(a) & driven) | (open_bus & ~driven));
  }
  if (in(a, 0x4200, 0x421F)) return host_read_cpu_register_fwd(a);
  if (in(a, 0x4300, 0x437F)) return s->dma ? dma_read_register(s->dma, a) : open_bus;
  if (in(a, 0x4800, 0x4807) && board_is(c, CART_SDD1)) {
    sync_board(c);
    return cart_read(c, 0x00, a);
  }
  return open_bus;
}

void write_cpu_window(Snes* s, Cart* c, uint16_t a, uint8_t value) {
  if (in(a, 0x4200, 0x421F)) {
    if (a == 0x420D) g_fastrom = value & 1;
    host_write_cpu_register_fwd(a, value);  // the console keeps the last HDMAEN itself
  } else if (a == 0x4016) {
    // The joypad latch: serial pad reads and the multitap need the strobe.
    host_write_cpu_register_fwd(a, value);
  } else if (in(a, 0x4300, 0x437F)) {
    if (s && s->dma) dma_write_register(s->dma, a, value);
    // The S-DD1 snoops every CPU write to the DMA registers, as on the console bus.
    if (board_is(c, CART_SDD1) && c->sdd1) sdd1_snoop_dma_register(c->sdd1, a, value);
  } else if (in(a, 0x4800, 0x4807) && board_is(c, CART_SDD1)) {
    sync_board(c);
    cart_write(c, 0x00, a, value);
  }
}

// A CPU write to an APU port from translated code: the mod filter sees it
// first and may drop it; the I/O-ignored mode drops it before and after.
void write_apu_port(uint16_t a, uint8_t value) {
  if (io_ignored) return;
  if (g_recomp_host_hooks.mods_filter_apu_write && g_recomp_host_hooks.mods_filter_apu_write(a, value)) return;
  if (io_ignored) return;
  recomp_apu_port_write_admitted(a, value);
}

// VMDATA as one word: the address and increment the PPU holds now. Address
// remapping and the low/high increment choice of VMAIN are not applied on
// this path; translated code uses it for plain word uploads.
void write_vram_word(Ppu* ppu, uint16_t value) {
  const uint16_t word = ppu->vram_address & (PPU_VRAM_WORDS - 1);
  ppu->vram[word] = value;
  ppu->vram_write_count++;
  ppu_ws_learn_vram_write(word, value);
  const uint32_t byte_address = uint32_t(word) * 2;
  if (ppu_vram_write_observer) {
    ppu_vram_write_observer(byte_address, uint8_t(value));
    ppu_vram_write_observer(byte_address + 1, uint8_t(value >> 8));
  }
  recomp_note_vram_write(word);  // once per byte written
  recomp_note_vram_write(word);
  ppu->vram_address = uint16_t(ppu->vram_address + ppu->vmain_step);
}

}  // namespace

uint8_t recomp_io_read(uint16_t a, uint8_t open_bus) {
  Snes* s = g_snes;
  Cart* c = board();
  if (sa1_board(c)) {
    if (sa1_window(a)) {
      sync_board(c);
      return sa1_snes_read(c->sa1, 0x00, a, open_bus);
    }
    if (in(a, 0x2400, 0x2FFF)) return open_bus;
    if (a >= 0x3800) return read_cpu_window(s, c, a, open_bus);
  }
  if (a < 0x2000) return open_bus;
  if (a < 0x2008) return !io_ignored && msu1_active() ? msu1_read_register(a) : open_bus;
  if (!s) return open_bus;
  if (a == 0x2137) {
    // SLHV latches the counters: the console must stand where the guest is.
    recomp_console_catch_up(g_cpu_state.master_clock);
    return s->ppu ? ppu_read_register(s->ppu, 0x37) : open_bus;
  }
  if (a < 0x3000) {
    if (in(a, 0x2100, 0x213F)) return s->ppu ? ppu_read_register(s->ppu, uint8_t(a)) : open_bus;
    if (apu_port(a)) return snes_read(s, a);  // synchronises the APU, then the port-read hooks
    if (a == 0x2180) return snes_read_bbus(s, 0x80);
    return open_bus;
  }
  if (a < 0x3300) {
    if (!board_is(c, CART_SUPERFX)) return open_bus;
    sync_board(c);
    return cart_read(c, 0x00, a);
  }
  return read_cpu_window(s, c, a, open_bus);
}

uint16_t recomp_io_read16(uint16_t a) {
  const uint16_t next = uint16_t(a + 1);
  if (!apu_pair(a)) {
    const uint8_t lo = recomp_io_read(a, g_cpu_state.open_bus);
    g_cpu_state.open_bus = lo;
    const uint8_t hi = recomp_io_read(next, lo);
    g_cpu_state.open_bus = hi;
    return uint16_t(lo | hi << 8);
  }
  // One synchronisation for both ports, so they come from the same APU time.
  host_emulation_lock();
  recomp_apu_sync_cpu_port();
  const Apu* apu = g_snes ? g_snes->apu : nullptr;
  uint8_t lo = apu ? apu->out_ports[a & 3] : 0;
  uint8_t hi = apu ? apu->out_ports[next & 3] : 0;
  host_emulation_unlock();
  lo = recomp_apu_port_read_hooks(a, lo);
  hi = recomp_apu_port_read_hooks(next, hi);
  g_cpu_state.open_bus = hi;
  return uint16_t(lo | hi << 8);
}

void recomp_io_write(uint16_t a, uint8_t value) {
  Snes* s = g_snes;
  recomp_console_catch_up(g_cpu_state.master_clock);
  Cart* c = board();
  if (sa1_board(c)) {
    if (sa1_window(a)) {
      sync_board(c);
      cart_write(c, 0x00, a, value);
      return;
    }
    if (in(a, 0x2400, 0x2FFF)) return;
    if (a >= 0x3800) return write_cpu_window(s, c, a, value);
  }
  if (a < 0x2000) return;
  if (a < 0x2008) {
    if (!io_ignored && msu1_active()) msu1_write_register(a, value);
    return;
  }
  if (a < 0x3000) {
    if (apu_port(a)) return write_apu_port(a, value);
    if (!s) return;
    if (in(a, 0x2100, 0x213F)) {
      if (s->ppu) ppu_write_register(s->ppu, uint8_t(a), value);
    } else if (in(a, 0x2180, 0x2183)) {
      snes_write_bbus(s, uint8_t(a), value);  // the WRAM port
    }
    return;
  }
  if (a < 0x3300) {
    if (!board_is(c, CART_SUPERFX)) return;
    sync_board(c);
    cart_write(c, 0x00, a, value);
    return;
  }
  write_cpu_window(s, c, a, value);
}

void recomp_io_write16(uint16_t a, uint16_t value) {
  const uint8_t lo = uint8_t(value), hi = uint8_t(value >> 8);
  const uint16_t next = uint16_t(a + 1);
  if (a == 0x2118 && g_snes && g_snes->ppu) return write_vram_word(g_snes->ppu, value);
  if (apu_pair(a)) {
    // The SPC700 side polls the low port: it must see the high byte already.
    recomp_io_write(next, hi);
    recomp_io_write(a, lo);
    return;
  }
  recomp_io_write(a, lo);
  recomp_io_write(next, hi);
}

uint8_t host_read_cpu_register_fwd(uint16_t address) {
  return g_snes ? snes_read_cpu_register(g_snes, address) : 0;
}

void host_write_cpu_register_fwd(uint16_t address, uint8_t value) {
  if (g_snes) snes_write_cpu_register(g_snes, address, value);
}

bool recomp_io_fastrom(void) { return g_fastrom; }
void recomp_io_set_fastrom(bool on) { g_fastrom = on; }

uint32_t recomp_dsp_ring_pos_get(void) {
  if (!g_snes || !g_snes->apu) return 0;
  host_emulation_lock();
  const uint32_t pos = dsp_ring_write_pos(g_snes->apu->dsp);
  host_emulation_unlock();
  return pos;
}

void recomp_dsp_ring_pos_set(uint32_t position) {
  if (!g_snes || !g_snes->apu) return;
  host_emulation_lock();
  dsp_ring_set_write_pos(g_snes->apu->dsp, position);
  host_emulation_unlock();
}
