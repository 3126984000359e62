#include "core/chips/sa1/sa1.h"

#include <cstdio>
#include <cstring>

#include "base/save_stream.h"
#include "core/console_hooks.h"
#include "core/cpu/cpu.h"

namespace {

// Steps one sa1_run_to call may take: about a dozen frames of the densest
// SA-1 code (two-cycle instructions, 4 master cycles each). A larger jump
// drops the rest of the time instead of stalling the caller.
constexpr uint32_t kRunStepBudget = 1u << 20;
bool g_budget_reported = false;  // the overrun line prints once per process

// SA-1 timer periods in master cycles per line and lines per frame.
constexpr uint32_t kLinearWidth = 2048;  // linear mode: H runs 0-2047, V 0-511
constexpr uint32_t kHvWidth = 1364;      // H/V mode: H runs 0-1363 like the console's dot clock
constexpr uint16_t kHvLines = 262;       // H/V mode: V runs 0-261

inline bool system_bank(uint8_t bank) { return !(bank & 0x40); }  // $00-$3F, $80-$BF

inline uint16_t reg16(const Sa1* s, int at) { return uint16_t(s->regs[at] | s->regs[at + 1] << 8); }
inline uint32_t reg24(const Sa1* s, int at) {
  return uint32_t(s->regs[at]) | uint32_t(s->regs[at + 1]) << 8 | uint32_t(s->regs[at + 2]) << 16;
}
inline void set_reg24(Sa1* s, int at, uint32_t v) {
  s->regs[at] = uint8_t(v);
  s->regs[at + 1] = uint8_t(v >> 8);
  s->regs[at + 2] = uint8_t(v >> 16);
}

// Offsets into ROM and BW-RAM wrap with a mask for power-of-two sizes, else
// modulo. `size` is nonzero.
inline uint32_t wrap(uint32_t offset, uint32_t size) {
  return (size & (size - 1)) == 0 ? offset & (size - 1) : offset % size;
}

inline bool has_bwram(const Sa1* s) { return s->bwram && s->bwram_size; }

// Linear ROM offset through the super-MMC, or -1 where no ROM is mapped.
int64_t rom_offset(const Sa1* s, uint8_t bank, uint16_t offset) {
  uint32_t mapped;
  if (system_bank(bank) && offset >= 0x8000) {
    const uint32_t linear = uint32_t(bank & 0x80) << 14 | uint32_t(bank & 0x7F) << 15 | (offset & 0x7FFF);
    const uint32_t group = linear >> 20;  // $00-$1F: 0, $20-$3F: 1, $80-$9F: 2, $A0-$BF: 3
    mapped = s->regs[SA1_CXB_MAPPED + group]
                 ? (uint32_t(s->regs[SA1_CXB_BANK + group]) << 20 | (linear & 0xFFFFF)) & 0x7FFFFF
                 : linear;
  } else if (bank >= 0xC0) {
    const uint32_t group = (bank >> 4) & 3;
    mapped = (uint32_t(s->regs[SA1_CXB_BANK + group]) << 20 | ((uint32_t(bank) << 16 | offset) & 0xFFFFF)) & 0x7FFFFF;
  } else {
    return -1;
  }
  return wrap(mapped, s->rom_size);
}

// The SNES's NMI and IRQ vectors may be replaced by SNV / SIV: the register
// byte offset serving this address, or -1.
int vector_override(const Sa1* s, uint8_t bank, uint16_t offset) {
  if ((bank & 0x7F) != 0) return -1;
  if ((offset == 0xFFEA || offset == 0xFFEB) && s->regs[SA1_SCNT_NMI_VECTOR]) return SA1_SNV + (offset & 1);
  if ((offset == 0xFFEE || offset == 0xFFEF) && s->regs[SA1_SCNT_IRQ_VECTOR]) return SA1_SIV + (offset & 1);
  return -1;
}

// BW-RAM window offset of an SNES address, or -1: $6000-$7FFF of the system
// banks through BMAPS, and banks $40-$4F.
int64_t snes_bwram_offset(const Sa1* s, uint8_t bank, uint16_t offset) {
  if (system_bank(bank) && (offset & 0xE000) == 0x6000)
    return (uint32_t(s->regs[SA1_BMAPS]) << 13 | (offset & 0x1FFF)) & 0x1FFFFF;
  if ((bank & 0xF0) == 0x40) return uint32_t(bank & 0x0F) << 16 | offset;
  return -1;
}

inline bool snes_iram_window(uint8_t bank, uint16_t offset) {
  return system_bank(bank) && offset >= 0x3000 && offset < 0x3800;
}
inline bool snes_register_window(uint8_t bank, uint16_t offset) {
  return system_bank(bank) && offset >= 0x2200 && offset < 0x2400;
}

uint8_t read_bwram(const Sa1* s, uint32_t offset, uint8_t open_bus) {
  return has_bwram(s) ? s->bwram[wrap(offset, s->bwram_size)] : open_bus;
}

// BW-RAM writes below the protected area's end (256 << BWPA bytes, judged on
// the low 18 bits) need SBWE or CBWE.
void write_bwram(Sa1* s, uint32_t offset, uint8_t value) {
  if (!has_bwram(s)) return;
  const bool enabled = s->regs[SA1_SBWE] || s->regs[SA1_CBWE];
  if (!enabled && (offset & 0x3FFFF) < (256u << (s->regs[SA1_BWPA] & 0x0F))) return;
  s->bwram[wrap(offset, s->bwram_size)] = value;
}

uint8_t sfr(const Sa1* s) {
  const uint8_t* r = s->regs;
  return uint8_t(r[SA1_SFR_IRQ] << 7 | r[SA1_SCNT_IRQ_VECTOR] << 6 | r[SA1_SFR_DMA] << 5 |
                 r[SA1_SCNT_NMI_VECTOR] << 4 | (r[SA1_SCNT_MESSAGE] & 0x0F));
}

// One timer tick in either mode. Counters left out of range by a mode switch
// wrap at their next tick.
inline void tick_counters(Sa1* s) {
  if (s->regs[SA1_TMC_LINEAR]) {
    if (++s->timer_h >= kLinearWidth) {
      s->timer_h = 0;
      s->timer_v = (s->timer_v + 1) & 0x1FF;
    }
  } else if (++s->timer_h >= kHvWidth) {
    s->timer_h = 0;
    s->timer_v = s->timer_v >= kHvLines - 1 ? 0 : uint16_t(s->timer_v + 1);
  }
}

// The counters after n ticks, without looking for matches.
void advance_counters(Sa1* s, uint64_t n) {
  const bool linear = s->regs[SA1_TMC_LINEAR];
  const uint32_t width = linear ? kLinearWidth : kHvWidth;
  if (n && s->timer_h >= width) {  // out of range: the first tick wraps it
    tick_counters(s);
    n--;
  }
  const uint64_t h = s->timer_h + n;
  uint64_t lines = h / width;
  s->timer_h = uint32_t(h % width);
  if (linear) {
    s->timer_v = uint16_t((s->timer_v + lines) & 0x1FF);
    return;
  }
  if (lines && s->timer_v >= kHvLines) {
    s->timer_v = 0;
    lines--;
  }
  s->timer_v = uint16_t((s->timer_v + lines) % kHvLines);
}

inline bool timer_match(const Sa1* s) {
  if (s->regs[SA1_TMC_HEN])
    return s->timer_h == uint32_t(reg16(s, SA1_HCNT)) * 4 && (!s->regs[SA1_TMC_VEN] || s->timer_v == reg16(s, SA1_VCNT));
  return s->timer_h == 0 && s->timer_v == reg16(s, SA1_VCNT);  // V match alone
}

// Advances the clock of a held SA-1 (reset or CCNT wait) to t in 2-master-
// cycle steps.
void run_held(Sa1* s, uint64_t t) {
  uint64_t m = (t - s->master_cursor + 1) & ~uint64_t(1);
  s->master_cursor += m;
  while (m) {
    const uint32_t chunk = m > 0x80000000u ? 0x80000000u : uint32_t(m);
    sa1_tick_hv(s, chunk);
    m -= chunk;
  }
}

// Raises the CPU's interrupt requests for this step. NMI is taken on the
// rising edge of (CIE NMI enable AND NMI pending): the pending byte stays set
// until the handler clears it through CIC, and the CPU takes NMI before it
// fetches, so a level would re-enter the handler before its first
// instruction. IRQ follows its level; the CPU's I flag masks it.
void raise_interrupts(Sa1* s, Cpu* cpu) {
  uint8_t* r = s->regs;
  s->interrupt_source = 0;
  const uint8_t nmi_line = r[SA1_CIE_NMI] && r[SA1_PENDING_NMI];
  if (nmi_line && !r[SA1_NMI_LINE]) {
    s->interrupt_source = 1;
    cpu->nmi_wanted = 1;
  }
  r[SA1_NMI_LINE] = nmi_line;
  const bool irq_line = (r[SA1_CIE_TIMER] && r[SA1_PENDING_TIMER]) || (r[SA1_CIE_DMA] && r[SA1_PENDING_DMA]) ||
                        (r[SA1_CIE_IRQ] && r[SA1_PENDING_IRQ]);
  if (irq_line && s->interrupt_source == 0) s->interrupt_source = 2;
  cpu->irq_wanted = irq_line;
}

// The game side's entry hook, when the next cpu_step executes an instruction
// at one of the entry PCs.
void call_entry_hook(Sa1* s, const Cpu* cpu) {
  const bool executes = !cpu->stopped && !cpu->nmi_wanted && (!cpu->waiting || cpu->irq_wanted) &&
                        (cpu->flag_i || !cpu->irq_wanted);
  if (!executes) return;
  const uint32_t pc24 = uint32_t(cpu->pb) << 16 | cpu->pc;
  const uint64_t count = s->entry_count < 4 ? s->entry_count : 4;
  for (uint64_t i = 0; i < count; ++i) {
    if (s->entry_pcs[i] != pc24) continue;
    const Sa1EntryInfo info{pc24, s->master_cursor, s->iram, s->bwram, SA1_IRAM_SIZE, s->bwram_size, cpu->x};
    s->entry_hook(s->entry_context, &info);
    return;
  }
}

}  // namespace

uint8_t sa1_read_rom(Sa1* s, uint8_t bank, uint16_t offset, uint8_t open_bus) {
  const int vector = vector_override(s, bank, offset);
  if (vector >= 0) return s->regs[vector];
  if (!s->rom || !s->rom_size) return open_bus;
  const int64_t at = rom_offset(s, bank, offset);
  return at >= 0 ? s->rom[at] : open_bus;
}

const uint8_t* sa1_rom_pointer(Sa1* s, uint8_t bank, uint16_t offset) {
  if (vector_override(s, bank, offset) >= 0 || !s->rom || !s->rom_size) return nullptr;
  const int64_t at = rom_offset(s, bank, offset);
  return at >= 0 ? s->rom + at : nullptr;
}

uint8_t sa1_snes_read(Sa1* s, uint8_t bank, uint16_t offset, uint8_t open_bus) {
  if (!s) return open_bus;
  s->open_bus = open_bus;
  uint8_t v;
  int64_t bw;
  if (snes_register_window(bank, offset)) {
    v = offset == 0x2300 ? sfr(s) : open_bus;
  } else if (snes_iram_window(bank, offset)) {
    v = s->iram[offset & 0x7FF];
  } else if ((bw = snes_bwram_offset(s, bank, offset)) >= 0) {
    if (!has_bwram(s))
      v = open_bus;
    else if (s->char_conv_active)
      v = sa1_char_conversion(s, uint32_t(bw));
    else
      v = s->bwram[wrap(uint32_t(bw), s->bwram_size)];
  } else {
    v = sa1_read_rom(s, bank, offset, open_bus);
  }
  s->open_bus = v;
  return v;
}

void sa1_snes_write(Sa1* s, uint8_t bank, uint16_t offset, uint8_t value) {
  if (!s) return;
  s->open_bus = value;
  if (snes_register_window(bank, offset)) {
    sa1_write_register(s, offset, value);
  } else if (snes_iram_window(bank, offset)) {
    if (s->regs[SA1_SIWP] >> ((offset >> 8) & 7) & 1) s->iram[offset & 0x7FF] = value;
  } else {
    const int64_t bw = snes_bwram_offset(s, bank, offset);
    if (bw >= 0) write_bwram(s, uint32_t(bw), value);
  }
}

const uint8_t* sa1_snes_pointer(Sa1* s, uint8_t bank, uint16_t offset) {
  if (!s) return nullptr;
  if (snes_iram_window(bank, offset)) return s->iram + (offset & 0x7FF);
  const int64_t bw = snes_bwram_offset(s, bank, offset);
  if (bw >= 0) return has_bwram(s) ? s->bwram + wrap(uint32_t(bw), s->bwram_size) : nullptr;
  if (system_bank(bank) && offset < 0x8000) return nullptr;  // registers, work RAM, I/O
  return sa1_rom_pointer(s, bank, offset);
}

void sa1_write_register(Sa1* s, uint16_t address, uint8_t v) {
  uint8_t* r = s->regs;
  switch (address) {
    case 0x2200:  // CCNT
      if (r[SA1_CCNT_RESET] && !(v & 0x20)) {
        // Leaving reset: the SA-1 starts at CRV in bank 0.
        if (Cpu* cpu = s->cpu) {
          cpu_reset(cpu);
          cpu->pc = reg16(s, SA1_CRV);
          cpu->pb = cpu->db = 0;
          cpu->stopped = cpu->waiting = 0;
        }
        r[SA1_RESET_SEEN] = 0;
      }
      r[SA1_CCNT_RESET] = (v >> 5) & 1;
      r[SA1_CCNT_MESSAGE] = v & 0x0F;
      r[SA1_CCNT_NMI] = (v >> 4) & 1;
      r[SA1_CCNT_WAIT] = (v >> 6) & 1;
      r[SA1_CCNT_IRQ] = v >> 7;
      if (v & 0x80) r[SA1_PENDING_IRQ] = 1;
      if (v & 0x10) r[SA1_PENDING_NMI] = 1;
      break;
    case 0x2201:  // SIE
      r[SA1_SIE_IRQ] = v >> 7;
      r[SA1_SIE_DMA] = (v >> 5) & 1;
      break;
    case 0x2202:  // SIC
      if (v & 0x20) r[SA1_SFR_DMA] = 0;
      if (v & 0x80) r[SA1_SFR_IRQ] = 0;
      break;
    case 0x2203:
    case 0x2204:
    case 0x2205:
    case 0x2206:
    case 0x2207:
    case 0x2208:  // CRV, CNV, CIV
      r[SA1_CRV + (address - 0x2203)] = v;
      break;
    case 0x2220:
    case 0x2221:
    case 0x2222:
    case 0x2223:  // CXB-FXB
      r[SA1_CXB_MAPPED + (address - 0x2220)] = v >> 7;
      r[SA1_CXB_BANK + (address - 0x2220)] = v & 7;
      break;
    case 0x2224:
      r[SA1_BMAPS] = v & 0x1F;
      break;
    case 0x2226:
      r[SA1_SBWE] = v >> 7;
      break;
    case 0x2228:
      r[SA1_BWPA] = v & 0x0F;
      break;
    case 0x2229:
      r[SA1_SIWP] = v;
      break;
    default:
      if (address >= 0x2231 && address <= 0x2237) sa1_write_dma_register(s, address, v);
      break;
  }
}

void sa1_write_dma_register(Sa1* s, uint16_t address, uint8_t v) {
  uint8_t* r = s->regs;
  if (address == 0x2231) {  // CDMA
    const uint8_t depth = v & 3, width = (v >> 2) & 7;
    r[SA1_CDMA_DEPTH] = depth > 2 ? 2 : depth;
    r[SA1_CDMA_WIDTH] = width > 5 ? 5 : width;
    r[SA1_CDMA_END] = v >> 7;
    if (v & 0x80) s->char_conv_active = 0;
    return;
  }
  if (address >= 0x2232 && address <= 0x2234) {
    r[SA1_SDA + (address - 0x2232)] = v;
    return;
  }
  if (address < 0x2235 || address > 0x2237) return;
  r[SA1_DDA + (address - 0x2235)] = v;
  if (!r[SA1_DCNT_ENABLE]) return;
  if (r[SA1_DCNT_CHAR]) {
    if (address == 0x2236 && r[SA1_DCNT_CHAR_SNES]) {
      s->char_conv_active = 1;  // the SNES may now read the conversion
      r[SA1_SFR_DMA] = 1;
    }
    return;
  }
  // A normal transfer starts on the destination's top byte: $2236 for
  // I-RAM, $2237 for BW-RAM.
  if ((address == 0x2236 && !r[SA1_DCNT_DEST]) || (address == 0x2237 && r[SA1_DCNT_DEST])) sa1_dma(s);
}

void sa1_dma(Sa1* s) {
  uint8_t* r = s->regs;
  const uint32_t count = reg16(s, SA1_DTC) ? reg16(s, SA1_DTC) : 65536;
  const uint8_t source = r[SA1_DCNT_SOURCE] & 3;
  const bool to_bwram = r[SA1_DCNT_DEST];
  const uint32_t cost = source == 0 && !to_bwram ? 1 : 2;  // SA-1 cycles per byte
  uint32_t sda = reg24(s, SA1_SDA), dda = reg24(s, SA1_DDA);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t v;
    switch (source) {
      case 0:
        v = sa1_read_rom(s, uint8_t(sda >> 16), uint16_t(sda), s->open_bus);
        break;
      case 1:
        v = read_bwram(s, sda, s->open_bus);
        break;
      case 2:
        v = s->iram[sda & 0x7FF];
        break;
      default:
        v = s->open_bus;
        break;
    }
    sda = (sda + 1) & 0xFFFFFF;
    if (to_bwram)
      write_bwram(s, dda, v);
    else
      s->iram[dda & 0x7FF] = v;
    s->extra_cycles += cost;
    dda = (dda + 1) & 0xFFFFFF;
  }
  set_reg24(s, SA1_SDA, sda);
  set_reg24(s, SA1_DDA, dda);
  r[SA1_DTC] = r[SA1_DTC + 1] = 0;
  r[SA1_PENDING_DMA] = 1;
}

uint8_t sa1_char_conversion(Sa1* s, uint32_t offset) {
  const uint32_t depth = s->regs[SA1_CDMA_DEPTH];  // 0-2 (CDMA writes and loads clamp it)
  const uint32_t width = s->regs[SA1_CDMA_WIDTH];  // 0-5
  const uint32_t char_shift = 6 - depth;  // 64, 32 or 16 bytes per character
  const uint32_t within = offset & ((1u << char_shift) - 1);
  const uint32_t dda = reg24(s, SA1_DDA);
  if (within == 0) {
    const uint32_t sda = reg24(s, SA1_SDA);
    const uint32_t bpp = 8 >> depth;                   // bits per pixel = bytes per character pixel row
    const uint32_t row_bytes = (8u << width) >> depth;  // bytes per bitmap row
    const uint32_t per_row = 1u << width;              // characters per bitmap row
    uint32_t distance = offset - sda;
    if (has_bwram(s))
      distance = (s->bwram_size & (s->bwram_size - 1)) == 0
                     ? distance & (s->bwram_size - 1)
                     : (offset % s->bwram_size + s->bwram_size - sda % s->bwram_size) % s->bwram_size;
    const uint32_t n = distance >> char_shift;
    uint32_t row = sda + (n % per_row) * bpp + (n / per_row) * 8 * row_bytes;
    const uint32_t pixel_mask = (1u << bpp) - 1;
    for (uint32_t y = 0; y < 8; ++y, row += row_bytes) {
      uint64_t pixels = 0;  // pixel 0 in the low bits
      for (uint32_t i = 0; i < bpp; ++i) pixels |= uint64_t(read_bwram(s, row + i, s->open_bus)) << (8 * i);
      uint8_t planes[8] = {};
      for (uint32_t x = 0; x < 8; ++x) {
        const uint32_t pixel = uint32_t(pixels >> (x * bpp)) & pixel_mask;
        for (uint32_t p = 0; p < bpp; ++p) planes[p] |= uint8_t(((pixel >> p) & 1) << (7 - x));
      }
      // SNES planar layout: planes 0/1 interleaved per row, then 2/3, ...
      for (uint32_t p = 0; p < bpp; ++p) s->iram[(dda + (p >> 1) * 16 + y * 2 + (p & 1)) & 0x7FF] = planes[p];
    }
  }
  return s->iram[(dda + within) & 0x7FF];
}

bool sa1_irq_pending(const Sa1* s) {
  if (!s) return false;
  const uint8_t* r = s->regs;
  return (r[SA1_SIE_IRQ] && r[SA1_SFR_IRQ]) || (r[SA1_SIE_DMA] && r[SA1_SFR_DMA]);
}

void sa1_note_snes_address(Sa1* s, uint32_t address) {
  if (s) s->snes_access_address = address & 0xFFFFFF;
}

void sa1_run_to(Sa1* s, uint64_t t) {
  if (!s) return;
  if (t <= s->master_cursor) {
    s->master_cursor = t;  // an earlier time re-bases without running
    return;
  }
  Cpu* cpu = s->cpu;
  uint32_t budget = kRunStepBudget;
  while (s->master_cursor < t) {
    if (budget-- == 0) {
      if (!g_budget_reported) {
        g_budget_reported = true;
        std::fprintf(stderr, "[sa1] catch-up step budget of %u steps spent; skipping %llu master cycles\n",
                     kRunStepBudget, (unsigned long long)(t - s->master_cursor));
      }
      s->master_cursor = t;
      break;
    }
    if (!cpu || s->regs[SA1_CCNT_RESET] || s->regs[SA1_CCNT_WAIT]) {
      run_held(s, t);  // nothing can release it before t
      continue;
    }
    raise_interrupts(s, cpu);
    s->extra_cycles = 0;
    if (s->entry_hook) call_entry_hook(s, cpu);
    const uint32_t pc = uint32_t(cpu->pb) << 16 | cpu->pc;
    const uint8_t mx = uint8_t(cpu->flag_m << 1 | cpu->flag_x), e = cpu->flag_e;
    uint32_t cycles = cpu_step(cpu);
    if (cycles == 0) cycles = 1;
    if (g_console_hooks.coproc_cost) g_console_hooks.coproc_cost(1, pc, mx, e, cycles);
    const uint32_t m = (cycles + s->extra_cycles) * 2;  // the SA-1 runs at half the master clock
    s->master_cursor += m;
    sa1_tick_hv(s, m);
    s->instruction_count++;
    s->interrupt_source = 0;
  }
}

void sa1_tick_hv(Sa1* s, uint32_t n) {
  const uint8_t* r = s->regs;
  // Only an unset timer IRQ with a match enabled needs the counters tick by
  // tick; afterwards a match changes nothing.
  while (n && (r[SA1_TMC_HEN] || r[SA1_TMC_VEN]) && !r[SA1_PENDING_TIMER]) {
    tick_counters(s);
    n--;
    if (timer_match(s)) s->regs[SA1_PENDING_TIMER] = 1;
  }
  advance_counters(s, n);
}

void sa1_reset(Sa1* s) {
  if (!s) return;
  std::memset(s->regs, 0, sizeof s->regs);
  std::memset(s->iram, 0, sizeof s->iram);
  if (s->cpu) {
    cpu_reset(s->cpu);
    cpu_set_brk_report(s->cpu, false);
  }
  s->regs[SA1_CCNT_RESET] = 1;  // held until the SNES clears CCNT bit 5
  s->master_cursor = s->instruction_count = 0;
  s->timer_h = 0;
  s->timer_v = 0;
  s->char_conv_active = 0;
  s->extra_cycles = 0;
  s->snes_access_address = 0;
  for (int g = 0; g < 4; ++g) s->regs[SA1_CXB_BANK + g] = uint8_t(g);
  s->regs[SA1_BWPA] = 15;
  s->regs[SA1_SIDE_VARLEN_WIDTH] = 16;
  s->open_bus = 0xFF;
  s->interrupt_source = 0;
}

void sa1_serialize(Sa1* s, SaveStream* st) {
  if (!s || !st) return;
  if (s->cpu) {
    cpu_serialize(s->cpu, st);
  } else {
    uint8_t no_cpu[kCpuStateBytes] = {};  // keeps the block's layout without a CPU record
    stream_bytes(st, no_cpu, sizeof no_cpu);
  }
  stream_bytes(st, s->regs, sizeof s->regs);
  stream_bytes(st, s->iram, sizeof s->iram);
  stream_field(st, &s->master_cursor);
  stream_field(st, &s->instruction_count);
  stream_field(st, &s->timer_h);
  stream_field(st, &s->timer_v);
  stream_field(st, &s->saved_byte);
  stream_field(st, &s->char_conv_active);
  stream_field(st, &s->open_bus);
  stream_field(st, &s->interrupt_source);
  stream_field(st, &s->extra_cycles);
  stream_field(st, &s->snes_access_address);
  if (!save_stream_loading(st)) return;
  // Codes that index tables or size shifts, brought into the ranges their
  // register writes allow.
  uint8_t* r = s->regs;
  if (r[SA1_CDMA_DEPTH] > 2) r[SA1_CDMA_DEPTH] = 2;
  if (r[SA1_CDMA_WIDTH] > 5) r[SA1_CDMA_WIDTH] = 5;
  for (int g = 0; g < 4; ++g) r[SA1_CXB_BANK + g] &= 7;
  r[SA1_BMAPS] &= 0x1F;
  r[SA1_BWPA] &= 0x0F;
  r[SA1_DCNT_SOURCE] &= 3;
  r[SA1_NMI_LINE] = r[SA1_NMI_LINE] != 0;
  if (s->timer_h >= kLinearWidth) s->timer_h = 0;
  s->timer_v &= 0x1FF;
  s->snes_access_address &= 0xFFFFFF;
}
