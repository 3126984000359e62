#include "core/chips/cx4/cx4.h"

#include <cstdio>
#include <cstring>

#include "base/save_stream.h"

namespace {

constexpr uint32_t kMask24 = 0xFFFFFF;
constexpr uint64_t kMask48 = 0xFFFFFFFFFFFFull;
constexpr uint64_t kMasterHz = 21477272;
constexpr uint32_t kNoTag = 0xFFFFFFFF;  // a cache slot holding no page

// Steps one catch-up may take: a few frames of one-cycle instructions. A
// larger gap drops the rest of the time instead of stalling the caller.
constexpr uint32_t kStepBudget = 1u << 20;
// Master cycles one catch-up converts at most (about 50 minutes); beyond it
// the step budget would drop the time anyway, and the product stays in 64 bits.
constexpr uint64_t kMaxGap = uint64_t(1) << 36;
// Loaded debt or credit beyond this is not something the chip can build up
// (the longest step is a 65,535-byte DMA at 16 cycles a byte).
constexpr int64_t kMaxOwed = int64_t(1) << 21;

bool g_budget_reported;  // the overrun line prints once per process
bool g_rdrom_reported;   // and so does the missing data ROM

constexpr uint32_t kConstants[15] = {0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0x800000, 0x7FFFFF, 0x008000,
                                     0x007FFF, 0xFF7FFF, 0xFFFF7F, 0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};

inline int64_t sign24(uint32_t v) { return int64_t(int32_t(v << 8) >> 8); }
inline uint32_t wrap(uint32_t index, uint32_t size) { return (size & (size - 1)) == 0 ? index & (size - 1) : index % size; }
inline void set_byte(uint32_t* v, uint32_t byte, uint8_t value) {
  *v = (*v & ~(0xFFu << (byte * 8))) | (uint32_t(value) << (byte * 8));
}

// ---------------------------------------------------------------------------
// The Cx4's own bus (24-bit addresses).

enum BusKind : uint8_t { kBusNone, kBusRom, kBusRam, kBusDataRam, kBusRegisters };
struct BusTarget {
  BusKind kind;
  uint32_t index;  // ROM / cartridge-RAM byte, data-RAM byte or window offset
};

BusTarget bus_target(const Cx4* c, uint32_t a) {
  a &= kMask24;
  const uint32_t bank = a >> 16, offset = a & 0xFFFF;
  const bool system = !(bank & 0x40);
  if (!c->hirom) {
    if (bank >= 0x70 && bank <= 0x77 && offset < 0x8000) return {kBusRam, ((a >> 1) & 0x38000) | (a & 0x7FFF)};
  } else if ((bank & 0x7F) >= 0x30 && (bank & 0x7F) <= 0x3F && (offset & 0xE000) == 0x6000) {
    return {kBusRam, ((a >> 3) & 0x1E000) | (a & 0x1FFF)};
  }
  if ((system && offset >= 0x8000) || bank >= 0xC0)
    return {kBusRom, c->hirom ? a & 0x3FFFFF : ((a >> 1) & 0x1F8000) | (a & 0x7FFF)};
  if (system && (offset & 0xE000) == 0x6000) {
    if ((offset & 0xFFF) < 0xC00) return {kBusDataRam, offset & 0xFFF};
    return {kBusRegisters, offset & 0x3FF};
  }
  return {kBusNone, 0};
}

uint8_t read_mmio(Cx4* c, uint32_t offset);
void write_mmio(Cx4* c, uint32_t offset, uint8_t value);

uint8_t bus_read(Cx4* c, uint32_t a) {
  const BusTarget t = bus_target(c, a);
  switch (t.kind) {
    case kBusRom:
      return c->rom && c->rom_size ? c->rom[wrap(t.index, c->rom_size)] : 0;
    case kBusRam:
      return c->sram && c->sram_size ? c->sram[wrap(t.index, c->sram_size)] : 0;
    case kBusDataRam:
      return c->data_ram[t.index];
    case kBusRegisters:
      return read_mmio(c, t.index);
    default:
      return 0;
  }
}

void bus_write(Cx4* c, uint32_t a, uint8_t value) {
  const BusTarget t = bus_target(c, a);
  switch (t.kind) {
    case kBusRam:
      if (c->sram && c->sram_size) c->sram[wrap(t.index, c->sram_size)] = value;
      break;
    case kBusDataRam:
      c->data_ram[t.index] = value;
      break;
    case kBusRegisters:
      write_mmio(c, t.index, value);
      break;
    default:  // ROM and nothing: dropped
      break;
  }
}

// Cycles one access costs: the wait states of ROM or cartridge RAM, else 1.
uint32_t access_cycles(const Cx4* c, uint32_t a) {
  switch (bus_target(c, a).kind) {
    case kBusRom:
      return c->rom_wait + 1u;
    case kBusRam:
      return c->ram_wait + 1u;
    default:
      return 1;
  }
}

// ---------------------------------------------------------------------------
// Sequencer.

// Spends n cycles; a bus access under way completes when its countdown runs out.
void tick(Cx4* c, uint64_t n) {
  c->owed -= int64_t(n);
  if (!c->bus_countdown) return;
  if (n < c->bus_countdown) {
    c->bus_countdown = uint8_t(c->bus_countdown - n);
    return;
  }
  c->bus_countdown = 0;
  if (c->bus_read) c->mdr = bus_read(c, c->bus_addr);
  if (c->bus_write) bus_write(c, c->bus_addr, uint8_t(c->mdr));
  c->bus_wait = c->bus_read = c->bus_write = 0;
}

void stop_program(Cx4* c) {
  c->stopped = 1;
  if (!c->irq_mask) c->irq_flag = c->irq_line = 1;
}

// Fills a cache slot with the 256 words at a ROM address.
void fill_slot(Cx4* c, uint32_t slot, uint32_t address) {
  c->slot_tag[slot] = address;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t a = (address + i * 2) & kMask24;
    c->cache[slot][i] = uint16_t(bus_read(c, a) | bus_read(c, (a + 1) & kMask24) << 8);
    tick(c, access_cycles(c, a));
  }
}

inline uint32_t page_address(const Cx4* c, uint32_t page) { return (page * 512 + c->rom_base) & kMask24; }

// Makes the page the active slot's: already there, in the other slot, or
// loaded into the other slot (the active one when the other is locked).
// False when both slots are locked.
bool load_cache_page(Cx4* c, uint32_t page) {
  c->cache_load = 0;
  const uint32_t want = page_address(c, page);
  const uint32_t active = c->cache_slot & 1, other = active ^ 1;
  if (c->slot_tag[active] == want) return true;
  c->cache_slot = uint8_t(other);
  if (c->slot_tag[other] == want) return true;
  uint32_t slot = other;
  if (c->slot_lock[other]) {
    if (c->slot_lock[active]) return false;
    slot = active;
  }
  c->cache_slot = uint8_t(slot);
  fill_slot(c, slot, want);
  return true;
}

// Past the last word of a page the program goes on in slot 1 with the page
// in p; past slot 1 it ends.
void advance_pc(Cx4* c) {
  if (++c->pc != 0) return;
  if (c->cache_slot == 1 || c->slot_lock[1]) return stop_program(c);
  c->cache_slot = 1;
  c->page = c->p;
  const uint32_t want = page_address(c, c->page);
  if (c->slot_tag[1] != want) fill_slot(c, 1, want);
}

void push(Cx4* c, uint32_t value) {
  // Eight entries; a ninth push drops the oldest.
  std::memmove(&c->stack[1], &c->stack[0], 7 * sizeof c->stack[0]);
  c->stack[0] = value & 0x7FFFFF;
}

uint32_t pop(Cx4* c) {
  const uint32_t value = c->stack[0];
  std::memmove(&c->stack[0], &c->stack[1], 7 * sizeof c->stack[0]);
  c->stack[7] = 0;
  return value;
}

void start_bus(Cx4* c, uint32_t reg, bool write) {
  c->bus_countdown = uint8_t((reg == 0x2E ? c->rom_wait : c->ram_wait) + 1);
  c->bus_addr = c->mar & kMask24;
  c->bus_wait = 1;
  c->bus_read = !write;
  c->bus_write = write;
}

uint32_t read_register(Cx4* c, uint32_t reg) {
  reg &= 0x7F;
  switch (reg) {
    case 0x01:
      return uint32_t(c->mul >> 24) & kMask24;
    case 0x02:
      return uint32_t(c->mul) & kMask24;
    case 0x03:
      return c->mdr;
    case 0x08:
      return c->rom_data;
    case 0x0C:
      return c->ram_data;
    case 0x13:
      return c->mar;
    case 0x1C:
      return c->dpr;
    case 0x20:
      return c->pc;
    case 0x28:
      return c->p;
    case 0x2E:  // bus read of mar at ROM speed
    case 0x2F:  // at RAM speed
      start_bus(c, reg, false);
      return 0;
    default:
      if (reg >= 0x51 && reg <= 0x5F) return kConstants[reg - 0x51];
      if (reg >= 0x60 && reg <= 0x6F) return c->gpr[reg & 0xF];
      return 0;
  }
}

void write_register(Cx4* c, uint32_t reg, uint32_t value) {
  value &= kMask24;
  reg &= 0x7F;
  switch (reg) {
    case 0x01:
      c->mul = (c->mul & kMask24) | uint64_t(value) << 24;
      break;
    case 0x02:
      c->mul = (c->mul & ~uint64_t(kMask24)) | value;
      break;
    case 0x03:
      c->mdr = value;
      break;
    case 0x08:
      c->rom_data = value;
      break;
    case 0x0C:
      c->ram_data = value;
      break;
    case 0x13:
      c->mar = value;
      break;
    case 0x1C:
      c->dpr = value;
      break;
    case 0x20:
      c->pc = uint8_t(value);
      break;
    case 0x28:
      c->p = uint16_t(value & 0x7FFF);
      break;
    case 0x2E:  // bus write of mdr
    case 0x2F:
      start_bus(c, reg, true);
      break;
    default:
      if (reg >= 0x60 && reg <= 0x6F) c->gpr[reg & 0xF] = value;
      break;
  }
}

// ---------------------------------------------------------------------------
// ALU.

void set_nz(Cx4* c, uint32_t r) {
  c->flag_n = (r >> 23) & 1;
  c->flag_z = (r & kMask24) == 0;
}

uint32_t add(Cx4* c, uint32_t a, uint32_t b) {
  const uint32_t r = a + b;
  c->flag_c = r > kMask24;
  c->flag_v = (((a ^ r) & ~(a ^ b)) >> 23) & 1;
  set_nz(c, r);
  return r & kMask24;
}

// a - b with C set when nothing is borrowed. V follows the chip's rule for
// subtraction, which tests the operands for equal signs.
uint32_t cx4_sub(Cx4* c, uint32_t a, uint32_t b) {
  const uint32_t r = (a - b) & kMask24;
  c->flag_c = a >= b;
  c->flag_v = ((~(a ^ b) & (a ^ r)) >> 23) & 1;
  set_nz(c, r);
  return r;
}

uint32_t cx4_asr(uint32_t a, uint32_t n) { return uint32_t(sign24(a) >> n) & kMask24; }

uint32_t cx4_ror(uint32_t a, uint32_t n) {
  if (n == 0 || n >= 24) return a & kMask24;
  return ((a >> n) | (a << (24 - n))) & kMask24;
}

uint64_t cx4_mul(uint32_t a, uint32_t b) { return uint64_t(sign24(a) * sign24(b)) & kMask48; }

// Data-RAM offset for instructions: 12 bits, with $C00-$FFF folded onto
// $800-$BFF.
inline uint32_t ram_offset(uint32_t a) {
  a &= 0xFFF;
  return a >= 0xC00 ? a - 0x400 : a;
}

void rdrom(Cx4* c, uint32_t index) {
  if (!c->data_rom_loaded && !g_rdrom_reported) {
    g_rdrom_reported = true;
    std::fprintf(stderr,
                 "[cx4] RDROM executed before the HG51B S169 data ROM was initialized \xE2\x80\x94\n"
                 "[cx4] every result derived from it will be wrong (reading zeros).\n"
                 "[cx4] Call cx4_load_firmware() during cartridge initialization.\n");
  }
  c->rom_data = c->data_rom[index & 0x3FF] & kMask24;
}

void call(Cx4* c, uint16_t op) {
  push(c, uint32_t(c->page) << 8 | c->pc);
  if (op & 0x200) c->page = c->p;
  c->pc = uint8_t(op);
  tick(c, 2);
}

void jump(Cx4* c, uint16_t op) {
  if (op & 0x200) c->page = c->p;
  c->pc = uint8_t(op);
  tick(c, 2);
}

bool condition(const Cx4* c, uint32_t which) {  // always, Z, C, N, V
  switch (which) {
    case 0:
      return true;
    case 1:
      return c->flag_z;
    case 2:
      return c->flag_c;
    case 3:
      return c->flag_n;
    default:
      return c->flag_v;
  }
}

// Runs a DMA of dma_len bytes; ROM to ROM and cartridge RAM to cartridge RAM
// lock the unit with the DMA left pending.
void run_dma(Cx4* c) {
  for (uint32_t i = 0; i < c->dma_len; ++i) {
    const uint32_t src = (c->dma_src + i) & kMask24, dst = (c->dma_dst + i) & kMask24;
    const BusKind from = bus_target(c, src).kind, to = bus_target(c, dst).kind;
    if ((from == kBusRom && to == kBusRom) || (from == kBusRam && to == kBusRam)) {
      c->locked = 1;
      return;
    }
    tick(c, access_cycles(c, src));
    const uint8_t v = bus_read(c, src);
    tick(c, access_cycles(c, dst));
    bus_write(c, dst, v);
  }
  c->dma_pending = 0;
}

// Nothing can happen until the 65816 writes a register.
inline bool idle(const Cx4* c) {
  return c->stopped && !c->cache_load && !c->dma_pending && !c->bus_wait && !c->locked && !c->suspended;
}

void step(Cx4* c) {
  // Locked, suspended until $7F5D, or stopped while a bus access runs out:
  // nothing changes cycle by cycle, so the owed time passes at once.
  if (c->locked) return tick(c, uint64_t(c->owed));
  if (c->suspended) {
    if (!c->suspend_cycles) return tick(c, uint64_t(c->owed));
    tick(c, c->suspend_cycles);
    c->suspended = c->suspend_cycles = 0;
    return;
  }
  if (c->cache_load) {
    load_cache_page(c, c->prog_page);
    return;
  }
  if (c->dma_pending) return run_dma(c);
  if (c->stopped) return tick(c, uint64_t(c->owed));
  if (!load_cache_page(c, c->page)) return stop_program(c);
  const uint16_t op = c->cache[c->cache_slot & 1][c->pc];
  advance_pc(c);
  tick(c, 1);
  cx4_execute(c, op);
}

// ---------------------------------------------------------------------------
// Register window ($7F40-$7FFF; offsets $340-$3FF).

uint8_t status(const Cx4* c) {
  uint32_t s;
  if (c->cache_load)
    s = 0x60;
  else if (c->stopped && !c->dma_pending && !c->bus_wait)
    s = 0;
  else
    s = c->dma_pending || c->bus_wait ? 0x60 : 0x20;
  // Bit 7 busy, bit 6 running, bit 1 the IRQ flag, bit 0 suspended.
  return uint8_t((((s | (c->irq_flag & 1)) * 2) & 0xFF) | (c->suspended & 1));
}

// R0-R15 as three bytes each at $7F80-$7FAF, again at $7FC0-$7FEF.
inline bool gpr_window(uint32_t offset) {
  return (offset >= 0x380 && offset <= 0x3AF) || (offset >= 0x3C0 && offset <= 0x3EF);
}

uint8_t read_mmio(Cx4* c, uint32_t offset) {
  offset &= 0x3FF;
  if (gpr_window(offset)) {
    const uint32_t i = offset & 0x3F;
    return uint8_t(c->gpr[i / 3] >> (8 * (i % 3)));
  }
  if (offset >= 0x360 && offset <= 0x37F) return c->vectors[offset - 0x360];
  switch (offset) {
    case 0x340:
    case 0x341:
    case 0x342:
      return uint8_t(c->dma_src >> (8 * (offset - 0x340)));
    case 0x343:
    case 0x344:
      return uint8_t(c->dma_len >> (8 * (offset - 0x343)));
    case 0x345:
    case 0x346:
    case 0x347:
      return uint8_t(c->dma_dst >> (8 * (offset - 0x345)));
    case 0x348:
      return c->cache_slot;
    case 0x349:
    case 0x34A:
    case 0x34B:
      return uint8_t(c->rom_base >> (8 * (offset - 0x349)));
    case 0x34C:
      return uint8_t(c->slot_lock[1] * 2 + c->slot_lock[0]);
    case 0x34D:
    case 0x34E:
      return uint8_t(c->prog_page >> (8 * (offset - 0x34D)));
    case 0x34F:
      return c->start_pc;
    case 0x350:
      return uint8_t(c->rom_wait * 16 + c->ram_wait);
    case 0x351:
      return c->irq_mask;
    case 0x352:
      return c->reg_7f52;
    case 0x353:
    case 0x354:
    case 0x355:
    case 0x356:
    case 0x357:
    case 0x359:
    case 0x35B:
    case 0x35C:
    case 0x35D:
    case 0x35E:
    case 0x35F:
      return status(c);
    default:
      return 0;
  }
}

void write_mmio(Cx4* c, uint32_t offset, uint8_t value) {
  offset &= 0x3FF;
  if (gpr_window(offset)) {
    const uint32_t i = offset & 0x3F;
    set_byte(&c->gpr[i / 3], i % 3, value);
    return;
  }
  if (offset >= 0x360 && offset <= 0x37F) {
    c->vectors[offset - 0x360] = value;
    return;
  }
  if (offset >= 0x355 && offset <= 0x35C) {
    // Suspend for 0, 32, ..., 224 cycles; 0 lasts until $7F5D.
    c->suspended = 1;
    c->suspend_cycles = uint8_t((offset - 0x355) * 32);
    return;
  }
  switch (offset) {
    case 0x340:
    case 0x341:
    case 0x342:
      set_byte(&c->dma_src, offset - 0x340, value);
      break;
    case 0x343:
      c->dma_len = uint16_t((c->dma_len & 0xFF00) | value);
      break;
    case 0x344:
      c->dma_len = uint16_t((c->dma_len & 0x00FF) | value << 8);
      break;
    case 0x345:
    case 0x346:
    case 0x347:
      set_byte(&c->dma_dst, offset - 0x345, value);
      if (offset == 0x347 && c->stopped) c->dma_pending = 1;
      break;
    case 0x348:
      c->cache_slot = value & 1;
      if (c->stopped) c->cache_load = 1;
      break;
    case 0x349:
    case 0x34A:
    case 0x34B:
      set_byte(&c->rom_base, offset - 0x349, value);
      break;
    case 0x34C:
      c->slot_lock[0] = value & 1;
      c->slot_lock[1] = (value >> 1) & 1;
      break;
    case 0x34D:
      c->prog_page = uint16_t((c->prog_page & 0x7F00) | value);
      break;
    case 0x34E:
      c->prog_page = uint16_t((c->prog_page & 0x00FF) | (value & 0x7F) << 8);
      break;
    case 0x34F:
      c->start_pc = value;
      if (c->stopped) {
        c->page = c->prog_page;
        c->pc = value;
        c->stopped = 0;
      }
      break;
    case 0x350:
      c->ram_wait = value & 7;
      c->rom_wait = (value >> 4) & 7;
      break;
    case 0x351:
      c->irq_mask = value & 1;
      if (c->irq_mask) c->irq_flag = c->irq_line = 0;
      break;
    case 0x352:
      c->reg_7f52 = value & 1;
      break;
    case 0x353:
      // Stop. A DMA that locked the unit is abandoned with the lock: left
      // pending it would lock the unit again at once, for good.
      if (c->locked) c->dma_pending = 0;
      c->locked = 0;
      c->stopped = 1;
      break;
    case 0x35D:
      c->suspended = 0;
      c->suspend_cycles = 0;
      break;
    case 0x35E:
      // The acknowledge drops the line too, or the 65816 would take the
      // same interrupt forever.
      c->irq_flag = 0;
      c->irq_line = 0;
      break;
    default:  // $7F54, $7F5F, the rest: nothing
      break;
  }
}

// Loaded values brought into the ranges the chip keeps them in.
void sanitize_loaded(Cx4* c) {
  uint8_t* bits[] = {&c->flag_n,     &c->flag_z,       &c->flag_c,       &c->flag_v,         &c->irq_flag,
                     &c->locked,     &c->stopped,      &c->irq_mask,     &c->reg_7f52,       &c->suspended,
                     &c->cache_load, &c->cache_slot,   &c->slot_lock[0], &c->slot_lock[1],   &c->dma_pending,
                     &c->bus_wait,   &c->bus_read,     &c->bus_write,    &c->irq_line};
  for (uint8_t* b : bits) *b = *b != 0;
  c->page &= 0x7FFF;
  c->p &= 0x7FFF;
  c->prog_page &= 0x7FFF;
  c->mul &= kMask48;
  uint32_t* words[] = {&c->acc, &c->mdr, &c->rom_data, &c->ram_data, &c->mar, &c->dpr,
                       &c->rom_base, &c->dma_src, &c->dma_dst, &c->bus_addr};
  for (uint32_t* w : words) *w &= kMask24;
  for (uint32_t& r : c->gpr) r &= kMask24;
  for (uint32_t& s : c->stack) s &= 0x7FFFFF;
  for (uint32_t& t : c->slot_tag)
    if (t > kMask24) t = kNoTag;
  c->rom_wait &= 7;
  c->ram_wait &= 7;
  if (!c->bus_countdown) c->bus_wait = c->bus_read = c->bus_write = 0;
  if (c->owed > kMaxOwed) c->owed = kMaxOwed;
  if (c->owed < -kMaxOwed) c->owed = -kMaxOwed;
  c->clock_rem %= uint32_t(kMasterHz);
  c->clock_cursor = CX4_CLOCK_UNSET;  // the console's clock after a load is not the one saved
  c->running = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Instructions.

void cx4_execute(Cx4* c, uint16_t op) {
  const uint32_t imm = op & 0xFF;
  const uint32_t sel = (op >> 8) & 3;  // bits 8-9
  static constexpr uint32_t kShift[4] = {0, 1, 8, 16};
  const uint32_t shifted = (c->acc << kShift[sel]) & kMask24;  // A<<s
  auto reg = [c, op] { return read_register(c, op & 0x7F); };
  const uint32_t group = op >> 10;
  switch (group) {
    case 2:  // JMP, JZ, JC, JN, JV
    case 3:
    case 4:
    case 5:
    case 6:
      if (condition(c, group - 2)) jump(c, op);
      break;
    case 7:  // WAIT for the bus
      if (c->bus_countdown) tick(c, c->bus_countdown);
      break;
    case 9: {  // SKIP next word when V, C, Z or N equals bit 0
      const uint8_t flags[4] = {c->flag_v, c->flag_c, c->flag_z, c->flag_n};
      if (flags[sel] == (op & 1)) {
        advance_pc(c);
        tick(c, 1);
      }
      break;
    }
    case 10:  // CALL, CALL on Z, C, N, V
    case 11:
    case 12:
    case 13:
    case 14:
      if (condition(c, group - 10)) call(c, op);
      break;
    case 15: {  // RET
      const uint32_t to = pop(c);
      c->page = uint16_t((to >> 8) & 0x7FFF);
      c->pc = uint8_t(to);
      tick(c, 2);
      break;
    }
    case 16:  // MAR + 1
      c->mar = (c->mar + 1) & kMask24;
      break;
    case 18:  // CMP reg - A<<s
      cx4_sub(c, reg(), shifted);
      break;
    case 19:  // CMP imm - A<<s
      cx4_sub(c, imm, shifted);
      break;
    case 20:  // CMP A<<s - reg
      cx4_sub(c, shifted, reg());
      break;
    case 21:  // CMP A<<s - imm
      cx4_sub(c, shifted, imm);
      break;
    case 22:  // sign-extend A from 8 ($59xx) or 16 bits ($5Axx)
      if (sel == 1 || sel == 2) {
        const uint32_t bits = sel == 1 ? 8 : 16;
        c->acc = uint32_t(int32_t(c->acc << (32 - bits)) >> (32 - bits)) & kMask24;
        set_nz(c, c->acc);
      }
      break;
    case 24:    // load reg into A, MDR, MAR or P
    case 25: {  // load imm
      if (sel == 3) {
        c->p = uint16_t(group == 24 ? c->gpr[op & 0xF] & 0x7FFF : imm);
        break;
      }
      const uint32_t v = group == 24 ? reg() : imm;
      if (sel == 0)
        c->acc = v & kMask24;
      else if (sel == 1)
        c->mdr = v & kMask24;
      else
        c->mar = v & kMask24;
      break;
    }
    case 26:    // read data RAM at A into a byte lane of ram_data
    case 27: {  // at DPR + imm
      if (sel == 3) break;
      const uint32_t at = ram_offset(group == 26 ? c->acc : c->dpr + imm);
      set_byte(&c->ram_data, sel, c->data_ram[at]);
      break;
    }
    case 28:  // RDROM at A (its low 10 bits)
      rdrom(c, c->acc);
      break;
    case 29:  // RDROM at a 10-bit immediate
      rdrom(c, op);
      break;
    case 31:  // P low byte ($7Cxx) or high byte ($7Dxx)
      if (sel == 0)
        c->p = uint16_t((c->p & 0x7F00) | imm);
      else if (sel == 1)
        c->p = uint16_t((c->p & 0x00FF) | (imm & 0x7F) << 8);
      break;
    case 32:
      c->acc = add(c, shifted, reg());
      break;
    case 33:
      c->acc = add(c, shifted, imm);
      break;
    case 34:
      c->acc = cx4_sub(c, reg(), shifted);
      break;
    case 35:
      c->acc = cx4_sub(c, imm, shifted);
      break;
    case 36:
      c->acc = cx4_sub(c, shifted, reg());
      break;
    case 37:
      c->acc = cx4_sub(c, shifted, imm);
      break;
    case 38:
      c->mul = cx4_mul(c->acc, reg());
      break;
    case 39:
      c->mul = cx4_mul(c->acc, imm);
      break;
    case 40:  // XNOR, XOR, AND, OR with reg or imm
    case 41:
    case 42:
    case 43:
    case 44:
    case 45:
    case 46:
    case 47: {
      const uint32_t b = (group & 1) ? imm : reg();
      uint32_t r;
      switch ((group - 40) >> 1) {
        case 0:
          r = ~(shifted ^ b);
          break;
        case 1:
          r = shifted ^ b;
          break;
        case 2:
          r = shifted & b;
          break;
        default:
          r = shifted | b;
          break;
      }
      c->acc = r & kMask24;
      set_nz(c, c->acc);
      break;
    }
    case 48:  // SHR, ASR, ROR, SHL by reg or imm
    case 49:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 55: {
      uint32_t n = ((group & 1) ? imm : reg()) & 0x1F;
      if (n > 24) n = 0;
      const uint32_t a = c->acc & kMask24;
      switch ((group - 48) >> 1) {
        case 0:
          c->acc = n >= 24 ? 0 : a >> n;
          break;
        case 1:
          c->acc = cx4_asr(a, n);
          break;
        case 2:
          c->acc = cx4_ror(a, n);
          break;
        default:
          c->acc = n >= 24 ? 0 : (a << n) & kMask24;
          break;
      }
      set_nz(c, c->acc);
      break;
    }
    case 56:  // store A ($E0xx) or MDR ($E1xx) into a register
      if (sel == 0)
        write_register(c, op & 0x7F, c->acc);
      else if (sel == 1)
        write_register(c, op & 0x7F, c->mdr);
      break;
    case 58:    // write a byte lane of ram_data to data RAM at A
    case 59: {  // at DPR + imm
      if (sel == 3) break;
      const uint32_t at = ram_offset(group == 58 ? c->acc : c->dpr + imm);
      c->data_ram[at] = uint8_t(c->ram_data >> (8 * sel));
      break;
    }
    case 60: {  // swap A with a general register
      const uint32_t t = c->acc;
      c->acc = c->gpr[op & 0xF];
      c->gpr[op & 0xF] = t & kMask24;
      break;
    }
    case 62:  // clear A, P, ram_data, DPR
      c->acc = 0;
      c->p = 0;
      c->ram_data = 0;
      c->dpr = 0;
      break;
    case 63:  // HALT
      stop_program(c);
      break;
    default:  // below $0800 and the unused groups: nothing
      break;
  }
}

// ---------------------------------------------------------------------------
// Console side.

void cx4_catch_up(Cx4* c, uint64_t t) {
  if (!c || c->running) return;
  if (t <= c->clock_cursor) {
    c->clock_cursor = t;  // an earlier time (or none yet) re-bases without running
    return;
  }
  uint64_t gap = t - c->clock_cursor;
  if (gap > kMaxGap) gap = kMaxGap;
  const uint64_t x = gap * CX4_CLOCK_HZ + c->clock_rem;
  c->owed += int64_t(x / kMasterHz);
  c->clock_rem = uint32_t(x % kMasterHz);
  c->clock_cursor = t;
  if (c->owed < 1) return;
  c->running = 1;
  for (uint32_t steps = 0; c->owed >= 1; ++steps) {
    if (idle(c)) {
      c->owed = 0;  // nothing to run until the 65816 starts something
      break;
    }
    if (steps == kStepBudget) {
      if (!g_budget_reported) {
        g_budget_reported = true;
        std::fprintf(stderr, "[cx4] sync guard tripped \xE2\x80\x94 DSP is not converging\n");
      }
      c->owed = 0;
      break;
    }
    step(c);
  }
  c->running = 0;
}

uint8_t cx4_snes_read(Cx4* c, uint16_t address) {
  if (!c || (address & 0xE000) != 0x6000) return 0;
  const uint32_t offset = address & 0xFFF;
  return offset < 0xC00 ? c->data_ram[offset] : read_mmio(c, address & 0x3FF);
}

void cx4_snes_write(Cx4* c, uint16_t address, uint8_t value) {
  if (!c || (address & 0xE000) != 0x6000) return;
  const uint32_t offset = address & 0xFFF;
  if (offset < 0xC00)
    c->data_ram[offset] = value;
  else
    write_mmio(c, address & 0x3FF, value);
}

uint8_t cx4_read_vector(Cx4* c, uint16_t address) { return c ? read_mmio(c, 0x340 + (address & 0x3F)) : 0; }

bool cx4_busy(const Cx4* c) { return c && (c->cache_load || c->dma_pending || c->bus_countdown); }

uint8_t cx4_irq_pending(const Cx4* c) { return c ? c->irq_line : 0; }

uint8_t* cx4_data_ram_pointer(Cx4* c, uint16_t address) {
  if (!c || (address & 0xE000) != 0x6000 || (address & 0xFFF) >= 0xC00) return nullptr;
  return &c->data_ram[address & 0xFFF];
}

void cx4_reset(Cx4* c) {
  if (!c) return;
  // The data ROM, the cartridge inputs and the loader's mark stay.
  const uint8_t* rom = c->rom;
  const uint32_t rom_size = c->rom_size, sram_size = c->sram_size;
  uint8_t* sram = c->sram;
  const uint8_t hirom = c->hirom, loaded = c->data_rom_loaded;
  uint32_t data_rom[1024];
  std::memcpy(data_rom, c->data_rom, sizeof data_rom);
  std::memset(c, 0, sizeof *c);
  std::memcpy(c->data_rom, data_rom, sizeof data_rom);
  c->rom = rom;
  c->rom_size = rom_size;
  c->sram = sram;
  c->sram_size = sram_size;
  c->hirom = hirom;
  c->data_rom_loaded = loaded;

  c->slot_tag[0] = c->slot_tag[1] = kNoTag;
  c->stopped = 1;
  c->reg_7f52 = 1;
  c->rom_wait = c->ram_wait = 3;
  c->clock_cursor = CX4_CLOCK_UNSET;  // the first catch-up after a reset starts from its time
}

// 4,337 bytes, little-endian: the cache, data RAM, the sequencer and ALU,
// the register window, the stack, the IRQ line and the clock's debt.
void cx4_serialize(Cx4* c, SaveStream* st) {
  if (!c || !st) return;
  uint8_t pad[4] = {};
  stream_bytes(st, c->cache, sizeof c->cache);        // 0
  stream_bytes(st, c->data_ram, sizeof c->data_ram);  // 1,024
  stream_field(st, &c->page);                         // 4,096: sequencer and ALU, 112 bytes
  stream_field(st, &c->pc);
  stream_field(st, &c->flag_n);
  stream_field(st, &c->flag_z);
  stream_field(st, &c->flag_c);
  stream_field(st, &c->flag_v);
  stream_field(st, &c->irq_flag);
  stream_field(st, &c->acc);
  stream_field(st, &c->p);
  stream_bytes(st, pad, 2);
  stream_field(st, &c->mul);
  stream_field(st, &c->mdr);
  stream_field(st, &c->rom_data);
  stream_field(st, &c->ram_data);
  stream_field(st, &c->mar);
  stream_field(st, &c->dpr);
  stream_bytes(st, c->gpr, sizeof c->gpr);
  stream_bytes(st, pad, 4);
  stream_field(st, &c->locked);  // 4,208: register window, 84 bytes
  stream_field(st, &c->stopped);
  stream_field(st, &c->irq_mask);
  stream_field(st, &c->reg_7f52);
  stream_bytes(st, c->vectors, sizeof c->vectors);
  stream_field(st, &c->rom_wait);
  stream_field(st, &c->ram_wait);
  stream_field(st, &c->suspended);
  stream_field(st, &c->suspend_cycles);
  stream_field(st, &c->cache_load);
  stream_field(st, &c->cache_slot);
  stream_bytes(st, c->slot_lock, sizeof c->slot_lock);
  stream_bytes(st, c->slot_tag, sizeof c->slot_tag);
  stream_field(st, &c->rom_base);
  stream_field(st, &c->prog_page);
  stream_field(st, &c->start_pc);
  stream_bytes(st, pad, 1);
  stream_field(st, &c->dma_pending);
  stream_bytes(st, pad, 3);
  stream_field(st, &c->dma_src);
  stream_field(st, &c->dma_dst);
  stream_field(st, &c->dma_len);
  stream_bytes(st, pad, 2);
  stream_field(st, &c->bus_wait);
  stream_field(st, &c->bus_read);
  stream_field(st, &c->bus_write);
  stream_field(st, &c->bus_countdown);
  stream_field(st, &c->bus_addr);
  stream_bytes(st, c->stack, sizeof c->stack);  // 4,292
  stream_field(st, &c->irq_line);               // 4,324
  stream_field(st, &c->owed);                   // 4,325
  stream_field(st, &c->clock_rem);              // 4,333
  if (save_stream_loading(st)) sanitize_loaded(c);
}

bool cx4_load_firmware(Cx4* c, const uint8_t* bytes, uint32_t size) {
  if (!c || !bytes || size != CX4_DATA_ROM_BYTES) return false;
  for (uint32_t i = 0; i < 1024; ++i)
    c->data_rom[i] = uint32_t(bytes[i * 3]) | uint32_t(bytes[i * 3 + 1]) << 8 | uint32_t(bytes[i * 3 + 2]) << 16;
  c->data_rom_loaded = 1;
  return true;
}
