#include "core/snes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/apu/apu.h"
#include "core/cart/cart.h"
#include "core/console_hooks.h"
#include "core/dma/dma.h"
#include "core/joypad/joypad.h"
#include "core/chips/msu1/msu1.h"
#include "core/ppu/ppu.h"
#include "core/ppu/replay.h"
#include "core/chips/sdd1/sdd1.h"

ConsoleHooks g_console_hooks;

extern "C" {
Snes* g_snes;
Ppu* g_ppu;
CpuRegs* g_cpu_regs;
}

SnesDmaTimeHook snes_dma_time_hook;
SnesWriteWatchHook snes_write_watch_hook;
SnesEventProbe snes_event_probe;

namespace {

constexpr uint32_t kWramMask = SNES_WRAM_BYTES - 1;
constexpr uint32_t kCpuRegisterTraceCap = 20;  // traced $4200 writes
constexpr uint32_t kDmaTraceCap = 30;          // traced nonzero $420B writes

bool g_irq_timing = true;        // timer IRQ matching
uint32_t g_state_version = SNES_STATE_VERSION;   // version the serializers read and write
uint8_t g_last_hdmaen;           // last $420C value
uint32_t g_nmitimen_traces;      // $4200 trace lines printed
uint32_t g_dma_traces;           // $420B writes traced

inline void event(Snes* s, SnesEvent e, uint16_t vpos) {
  if (snes_event_probe) snes_event_probe(s, e, vpos);
}

// The short line: non-interlaced frames with field bit 1. No PPU, no short line.
inline bool short_line_frame(const Snes* s, bool next_frame) {
  const Ppu* p = s->ppu;
  return p && !(p->regs.setini & 1) && ((p->interlace_field ^ (next_frame ? 1 : 0)) & 1);
}
inline uint32_t line_cycles(const Snes* s, uint32_t vpos, bool next_frame = false) {
  return vpos == SHORT_LINE && short_line_frame(s, next_frame) ? SHORT_LINE_CYCLES : MASTER_CYCLES_PER_LINE;
}

// Master cycles from the console's position to position `pos` of the line
// `lines` lines ahead (at most one frame), the short line counted where the
// way crosses its end.
uint64_t cycles_ahead(const Snes* s, uint32_t lines, uint32_t pos) {
  uint64_t c = uint64_t(lines) * MASTER_CYCLES_PER_LINE - s->hpos + pos;
  const uint32_t vpos = s->vpos;
  if (SHORT_LINE >= vpos && SHORT_LINE < vpos + lines)
    c -= MASTER_CYCLES_PER_LINE - line_cycles(s, SHORT_LINE);
  else if (SHORT_LINE + LINES_PER_FRAME < vpos + lines)
    c -= MASTER_CYCLES_PER_LINE - line_cycles(s, SHORT_LINE, true);
  return c;
}

// The first position from `from` on in line `vpos` (of the next frame when
// `next_frame`) where the timer IRQ fires, or kNoIrq. An H-IRQ fires
// H_IRQ_DELAY cycles after position 4 x HTIME on a line that
// matches VTIME (any line without V-IRQ), so a match in the last 3.5 dots
// of a line fires in the next; a V-IRQ alone fires V_IRQ_POSITION into line
// VTIME.
constexpr uint32_t kNoIrq = ~0u;
uint32_t irq_fire_pos(const Snes* s, uint32_t vpos, uint32_t from, bool next_frame) {
  const auto line_ok = [&](uint32_t v) { return !s->v_irq_enable || v == s->vtime; };
  if (!s->h_irq_enable) return from <= V_IRQ_POSITION && line_ok(vpos) ? V_IRQ_POSITION : kNoIrq;
  if (s->htime >= DOTS_PER_LINE) return kNoIrq;
  // A match on the line before, fired into this one. (Line 261 ends the
  // frame before line 0; it is never short.)
  const uint32_t prev = vpos ? vpos - 1 : LINES_PER_FRAME - 1;
  const uint32_t prev_len = line_cycles(s, prev, next_frame && vpos != 0);
  const uint32_t fire = snes_htime_position(s->htime);
  if (fire >= prev_len && fire - prev_len >= from && line_ok(prev)) return fire - prev_len;
  const uint32_t len = line_cycles(s, vpos, next_frame);
  if (fire < len && fire >= from && line_ok(vpos)) return fire;
  return kNoIrq;
}

inline void watch(uint32_t offset, uint8_t value, const char* tag) {
  if (snes_write_watch_hook) snes_write_watch_hook(offset, value, tag);
}

// Register reads the console can time: the interpreter bridge brings it to
// each access's own cycle, so they see the fine timing of the flags and the
// automatic joypad read. Translated code's reads find the console wherever
// its last catch-up left it and see the settled values.
inline bool access_timed(void) { return g_console_hooks.bridge_active && g_console_hooks.bridge_active(); }

// Position in line 225 where the automatic joypad read starts, for a line
// that began at console time `line_start` (master cycles).
inline uint32_t auto_joypad_start(uint64_t line_start) {
  const uint32_t phase = uint32_t((line_start + AUTO_JOYPAD_EARLIEST) % AUTO_JOYPAD_BIT_CYCLES);
  return AUTO_JOYPAD_EARLIEST + (phase ? AUTO_JOYPAD_BIT_CYCLES - phase : 0);
}

// Where a read's strobe sees the console: CPU_BUS_STROBE master cycles on.
inline void strobe_position(const Snes* s, uint32_t* vpos, uint32_t* hpos) {
  *vpos = s->vpos;
  *hpos = s->hpos + CPU_BUS_STROBE;
  if (*hpos >= line_cycles(s, *vpos)) [[unlikely]] {
    *hpos -= line_cycles(s, *vpos);
    *vpos = (*vpos + 1) % LINES_PER_FRAME;
  }
}

// Line 225 up to the end of RDNMI's flag's first cycles, and TIMEUP's first
// cycles.
inline bool nmi_flag_rising(uint32_t vpos, uint32_t hpos) {
  return vpos == VBLANK_START_LINE && hpos < NMI_FLAG_RISE_POSITION + FLAG_RISE_CYCLES;
}
inline bool timeup_rising(const Snes* s) {
  return s->timeup_line == uint32_t(s->vpos) + 1 && s->hpos >= s->timeup_pos &&
         uint32_t(s->hpos - s->timeup_pos) < FLAG_RISE_CYCLES;
}

// One HDMA line at HDMA_H_POSITION: inline, or the table walk for its time when the
// frame replay moves the bytes.
void hdma_line(Snes* s, uint16_t vpos) {
  if (!s->inline_hdma_off) event(s, SNES_EVENT_HDMA_LINE, vpos);
  if (!s->dma) return;
  const uint32_t cycles = s->inline_hdma_off ? dma_hdma_walk_line(s->dma) : dma_hdma_run_line(s->dma);
  if (s->hdma_timing) s->cpu_stall += cycles;
}

// HDMA's table walk happens at its times on the console's line: done inline,
// or, with the frame replay renderer doing the transfers, walked for timing.
inline bool hdma_in_time(const Snes* s) { return !s->inline_hdma_off || s->hdma_timing; }

// The console's clock advance, shared by the timing loop and the $4212 poll
// advance. The poll advance (kPoll) moves the position with the line logic
// only: auto-joypad start and busy countdown, the VBlank start and the frame
// wrap's NMI and IRQ-fired reset; no HDMA, no IRQ matching, no statistics.
// Returns the master cycles run.
template <bool kPoll>
uint32_t advance(Snes* s, uint32_t n) {
  uint32_t hpos = s->hpos;
  uint32_t vpos = s->vpos;
  uint32_t remaining = n;
  uint32_t ran = 0;
  const bool irq_matching = !kPoll && g_irq_timing && (s->h_irq_enable || s->v_irq_enable);
  uint32_t line_end = line_cycles(s, vpos);

  while (remaining > 0) {
    // 0. HDMA's line and frame start act in the master cycle that begins at
    //    their point, as the console moves on from it (a step that ends there
    //    leaves them to the next). The record holds the position before any
    //    chip runs: HDMA's PPU writes are logged against the console's line
    //    and position.
    if (!kPoll && vpos < VBLANK_START_LINE && hdma_in_time(s)) {
      if (hpos == HDMA_H_POSITION) {
        s->hpos = uint16_t(hpos);
        s->vpos = uint16_t(vpos);
        hdma_line(s, uint16_t(vpos));
      } else if (vpos == 0 && hpos - HDMA_INIT_H_EARLIEST < DMA_CLOCK_CYCLES) [[unlikely]] {
        if (hpos == snes_hdma_init_position(s->master_cycles + ran - hpos)) {
          s->hpos = uint16_t(hpos);
          s->vpos = 0;
          if (!s->inline_hdma_off) event(s, SNES_EVENT_HDMA_INIT, 0);
          if (s->dma) {
            const uint32_t cycles = dma_hdma_init_frame(s->dma);
            if (s->hdma_timing) s->cpu_stall += cycles;
          }
        }
      }
    }

    // 1. Steps end at the line end, at HDMA_H_POSITION on visible lines and at
    //    the frame's HDMA start in line 0.
    uint32_t step = line_end > hpos ? line_end - hpos : 1;
    if (!kPoll && vpos < VBLANK_START_LINE && (hdma_in_time(s) || s->auto_joypad_busy)) {
      uint32_t init = 0;
      if (vpos == 0 && hpos < HDMA_INIT_H_LATEST) [[unlikely]]
        init = snes_hdma_init_position(s->master_cycles + ran - hpos);
      if (hpos < init)
        step = init - hpos;
      else if (hpos < HDMA_H_POSITION)
        step = HDMA_H_POSITION - hpos;
    }

    // 2. The automatic joypad read starts as the console passes its start
    //    position early in line 225 (a step that would run past it ends
    //    there). The poll advance moves no clock: it starts the read at the
    //    earliest position.
    if (vpos == VBLANK_START_LINE && hpos < AUTO_JOYPAD_EARLIEST + AUTO_JOYPAD_BIT_CYCLES && s->auto_joypad_enable)
        [[unlikely]] {
      const uint32_t start = kPoll ? AUTO_JOYPAD_EARLIEST : auto_joypad_start(s->master_cycles + ran - hpos);
      if (hpos == start) {
        s->hpos = uint16_t(hpos);
        s->auto_joypad_busy = AUTO_JOYPAD_BUSY_CYCLES;
        joypad_auto_read(s);
        event(s, SNES_EVENT_AUTO_JOYPAD, uint16_t(vpos));
      } else if (hpos < start && start - hpos < step) {
        step = start - hpos;
      }
    }
    if (step > remaining) step = remaining;

    // 4. Timer IRQ matching (before the busy countdown so that the countdown
    //    only takes the time that actually passed when the IRQ ends the run).
    if (irq_matching) {
      const uint32_t irq_pos = irq_fire_pos(s, vpos, hpos, false);
      if (irq_pos != kNoIrq && irq_pos < hpos + step) {
        const uint32_t elapsed = irq_pos - hpos + 1;
        s->auto_joypad_busy = uint16_t(s->auto_joypad_busy > elapsed ? s->auto_joypad_busy - elapsed : 0);
        s->irq_count++;
        s->timeup = 1;
        s->timeup_line = uint16_t(vpos + 1);
        s->timeup_pos = uint16_t(irq_pos);
        s->irq_fired = 1;
        s->hpos = uint16_t(irq_pos + 1);
        s->vpos = uint16_t(vpos);
        s->in_vblank = vpos >= VBLANK_START_LINE;
        event(s, SNES_EVENT_TIMER_IRQ, uint16_t(vpos));
        return ran + elapsed;
      }
      // A step that begins past the line's IRQ position, which never fired.
      if (irq_pos == kNoIrq && !s->irq_fired) {
        const uint32_t own = irq_fire_pos(s, vpos, 0, false);
        const uint32_t key = (vpos << 16) | own;
        if (own < hpos && key != s->irq_late_key) {
          s->irq_late_count++;
          s->irq_late_key = key;
          s->irq_late_line = uint16_t(vpos);
          s->irq_late_by = uint16_t(hpos - own);
        }
      }
    }

    // 3. Auto-joypad busy countdown.
    s->auto_joypad_busy = uint16_t(s->auto_joypad_busy > step ? s->auto_joypad_busy - step : 0);

    // 5.
    hpos += step;
    remaining -= step;
    ran += step;


    // 6-7. The line end with VBlank start and the frame wrap.
    if (hpos >= line_end) {
      hpos = 0;
      vpos++;
      if (vpos == LINES_PER_FRAME) vpos = 0;
      s->hpos = 0;
      s->vpos = uint16_t(vpos);
      s->in_vblank = vpos >= VBLANK_START_LINE;
      if (vpos == VBLANK_START_LINE) {
        s->nmi_flag = 1;
        ppu_replay_vblank_swap();
        event(s, SNES_EVENT_VBLANK_START, uint16_t(vpos));
      } else if (vpos == 0) {
        s->nmi_flag = 0;
        if (s->ppu) ppu_frame_start(s->ppu);  // STAT77 flags, the field
        if (!kPoll) {
          if ((s->h_irq_enable || s->v_irq_enable) && !s->irq_fired) {
            s->irq_silent_frames++;
            s->irq_silent_vtime = s->vtime;
          }
        }
        s->irq_fired = 0;
      }
      line_end = line_cycles(s, vpos);
    }
  }
  s->hpos = uint16_t(hpos);
  s->vpos = uint16_t(vpos);
  s->in_vblank = vpos >= VBLANK_START_LINE;
  return ran;
}

// Runs an advance of up to 2^64 - 1 master cycles in chunks the timing loop
// takes, adding what ran to master_cycles; stops early at a timer IRQ.
void advance_clock(Snes* s, uint64_t cycles) {
  while (cycles > 0) {
    const uint32_t chunk = cycles > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(cycles);
    const uint32_t ran = snes_run_cycles(s, chunk);
    s->master_cycles += ran;
    if (ran < chunk) return;
    cycles -= chunk;
  }
}

uint8_t apu_port_read(Snes* s, uint8_t b_address) {
  if (g_console_hooks.apu_port_read) return g_console_hooks.apu_port_read(s, b_address);
  return s->apu ? s->apu->out_ports[b_address & 3] : 0;
}

// Master cycles of bus time a general DMA has from the console's position to
// the next HDMA point at which channel `c` (HDMA-enabled) is at work: the
// next visible line's HDMA_H_POSITION while its table runs (or a mid-frame start
// waits), else the frame's HDMA start in line 0, where every enabled channel
// starts its table again. A point the console stands on is still ahead
// (HDMA acts in the master cycle that begins there): 0 cycles. DRAM refresh
// takes its 40 cycles of each line on the way from the DMA too.
uint64_t dma_cycles_to_channel_hdma(const Snes* s, const DmaChannel& c, bool pending) {
  const uint32_t vpos = s->vpos, hpos = s->hpos;
  uint32_t lines = 0, pos = 0;
  if (vpos == 0 && hpos <= snes_hdma_init_position(s->master_cycles - hpos)) {
    pos = snes_hdma_init_position(s->master_cycles - hpos);
  } else if ((pending || !c.hdma_terminated) && vpos < VBLANK_START_LINE && hpos <= HDMA_H_POSITION) {
    pos = HDMA_H_POSITION;
  } else if ((pending || !c.hdma_terminated) && vpos + 1 < VBLANK_START_LINE) {
    lines = 1;
    pos = HDMA_H_POSITION;
  } else {
    lines = LINES_PER_FRAME - vpos;  // to the frame's HDMA start
    pos = snes_hdma_init_position(s->master_cycles + cycles_ahead(s, lines, 0));
  }
  const uint64_t span = cycles_ahead(s, lines, pos);
  const uint32_t refreshes = lines + (hpos <= DRAM_REFRESH_H_POSITION ? 1 : 0) - (pos <= DRAM_REFRESH_H_POSITION ? 1 : 0);
  const uint64_t refresh = uint64_t(refreshes) * DRAM_REFRESH_CYCLES;
  return span > refresh ? span - refresh : 0;
}

void write_mdmaen(Snes* s, uint8_t value) {
  Dma* dma = s->dma;
  if (snes_reg_trace_enabled() && value && g_dma_traces < kDmaTraceCap && dma) {
    for (int ch = 0; ch < 8; ++ch) {
      if (!(value & (1u << ch))) continue;
      const DmaChannel& c = dma->channels[ch];
      std::fprintf(stderr, "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", ch, c.b_address, c.a_bank,
                   c.a_address, c.size);
    }
    g_dma_traces++;
  }
  // No channel: no DMA, the CPU goes on.
  if (!value) return;
  // The DMA starts as the write cycle ends (the console stands at its
  // start): it waits for its clock's tick, spends its overhead, then takes
  // the channels in order, 8 cycles each and 8 per byte. Where HDMA runs at
  // its times, HDMA at work on a channel ends a general DMA on the same
  // channel at that HDMA point: the bytes that started before it moved, the
  // rest of the count stays in $43x5/6 (a channel whose turn comes after the
  // point never starts). A byte the point falls in the middle of is broken
  // off: its A address has moved on, its count stays and it reaches no B
  // address (the unit still spends its 8 cycles). `cost` counts from the
  // write's start.
  const uint64_t stopped = s->master_cycles + DMA_START_WRITE_CYCLES;
  const uint64_t begun = DMA_START_WRITE_CYCLES + (snes_dma_clock_tick(stopped) - stopped);
  uint64_t cost = begun + DMA_OVERHEAD_CYCLES;
  uint32_t counts[8] = {}, moved[8] = {};
  uint8_t cut = 0;     // channels HDMA ends early
  uint8_t broken = 0;  // ... in the middle of a byte
  if (dma) {
    const bool in_time = hdma_in_time(s);
    for (int ch = 0; ch < 8; ++ch) {
      if (!(value & (1u << ch))) continue;
      const DmaChannel& c = dma->channels[ch];
      const uint32_t size = c.size ? c.size : 65536;
      counts[ch] = size;
      uint64_t limit = ~uint64_t(0);
      if (in_time && c.hdma_enabled) limit = dma_cycles_to_channel_hdma(s, c, dma->hdma_pending >> ch & 1);
      if (cost >= limit) {
        cut |= uint8_t(1u << ch);
        continue;
      }
      cost += 8;
      moved[ch] = size;
      if (cost + 8ull * (size - 1) >= limit) {  // the last byte to start before the point
        moved[ch] = cost < limit ? uint32_t((limit - cost + 7) / 8) : 0;
        cut |= uint8_t(1u << ch);
        if (moved[ch] && cost + 8ull * moved[ch] > limit) broken |= uint8_t(1u << ch);
      }
      cost += 8ull * moved[ch];
    }
  }
  if (snes_dma_time_hook) snes_dma_time_hook(s, cost - DMA_START_WRITE_CYCLES);
  if (dma) {
    dma_enable_channels(dma, value, false);
    // Each cut channel moves its whole bytes as a shorter count, then keeps
    // the rest; a broken byte moves its A address alone.
    for (int ch = 0; ch < 8; ++ch) {
      if (!(cut & (1u << ch))) continue;
      if (broken & (1u << ch)) --moved[ch];
      DmaChannel& c = dma->channels[ch];
      if (moved[ch] == 0)
        c.dma_enabled = 0;
      else
        c.size = uint16_t(moved[ch]);
    }
    dma_run_general(dma);
    for (int ch = 0; ch < 8; ++ch) {
      if (!(cut & (1u << ch))) continue;
      DmaChannel& c = dma->channels[ch];
      if (moved[ch] || (broken & (1u << ch))) c.size = uint16_t(counts[ch] - moved[ch]);
      if ((broken & (1u << ch)) && !c.fixed) c.a_address = uint16_t(c.decrement ? c.a_address - 1 : c.a_address + 1);
    }
  }
  // Without a CPU to say its next cycle (a ROM fetch's 8) the console runs
  // the unit's time here, once the bytes have moved: an HDMA point it meets
  // on the way finds the addresses the DMA left.
  if (!snes_dma_time_hook) advance_clock(s, snes_dma_pause(stopped, cost - begun, 8));
}

}  // namespace

// ---------------------------------------------------------------------------
// Memory map.

uint8_t snes_read(Snes* s, uint32_t address) {
  const uint8_t bank = uint8_t(address >> 16);
  const uint16_t offset = uint16_t(address);
  if ((bank & 0xFE) == 0x7E) return s->wram[(uint32_t(bank & 1) << 16) | offset];
  if (bank & 0x40) return cart_read(s->cart, bank, offset);
  if (offset < 0x2000) return s->wram[offset];
  if (offset < 0x2008 && msu1_active()) return msu1_read_register(offset);  // the MSU-1's ports
  if ((offset & 0xFF00) == 0x2100) return snes_read_bbus(s, uint8_t(offset));
  if (offset == 0x4016 || offset == 0x4017 || (offset >= 0x4200 && offset <= 0x421F))
    return snes_read_cpu_register(s, offset);
  if (offset >= 0x4300 && offset <= 0x437F) return s->dma ? dma_read_register(s->dma, offset) : 0;
  return cart_read(s->cart, bank, offset);
}

void snes_write(Snes* s, uint32_t address, uint8_t value) {
  const uint8_t bank = uint8_t(address >> 16);
  const uint16_t offset = uint16_t(address);
  if ((bank & 0xFE) == 0x7E) {
    const uint32_t o = (uint32_t(bank & 1) << 16) | offset;
    s->wram[o] = value;
    watch(o, value, "snes_write");
  } else if (!(bank & 0x40)) {
    if (offset < 0x2000) {
      s->wram[offset] = value;
      watch(offset, value, "snes_write_mirror");
    } else if (offset < 0x2008) {
      if (msu1_active()) msu1_write_register(offset, value);
    } else if ((offset & 0xFF00) == 0x2100) {
      snes_write_bbus(s, uint8_t(offset), value);
    } else if (offset == 0x4016 || (offset >= 0x4200 && offset <= 0x421F)) {
      snes_write_cpu_register(s, offset, value);
    } else if (offset >= 0x4300 && offset <= 0x437F) {
      if (s->dma) dma_write_register(s->dma, offset, value);
      Cart* cart = s->cart;
      if (cart && cart->type == CART_SDD1 && cart->sdd1) sdd1_snoop_dma_register(cart->sdd1, offset, value);
    }
  }
  // Every write also reaches the cartridge, which ignores what it does not map.
  cart_write(s->cart, bank, offset, value);
}

uint8_t snes_read_bbus(Snes* s, uint8_t b) {
  if (b < 0x40) return s->ppu ? ppu_read_register(s->ppu, b) : 0;
  if (b < 0x80) return apu_port_read(s, b);
  if (b == 0x80) {
    const uint32_t o = s->wram_port & kWramMask;
    s->wram_port = (o + 1) & kWramMask;
    return s->wram[o];
  }
  return 0;  // $81-$FF read nothing
}

void snes_write_bbus(Snes* s, uint8_t b, uint8_t value) {
  if (b < 0x40) {
    if (s->ppu) ppu_write_register(s->ppu, b, value);
  } else if (b < 0x80) {
    if (g_console_hooks.apu_port_write) {
      g_console_hooks.apu_port_write(s, b, value);
    } else if (s->apu) {
      apu_write_port_now(s->apu, b & 3, value);
    }
  } else if (b == 0x80) {
    const uint32_t o = s->wram_port & kWramMask;
    s->wram[o] = value;
    watch(o, value, "wmdata");
    s->wram_port = (o + 1) & kWramMask;
  } else if (b == 0x81) {
    s->wram_port = (s->wram_port & 0x1FF00) | value;
  } else if (b == 0x82) {
    s->wram_port = (s->wram_port & 0x100FF) | (uint32_t(value) << 8);
  } else if (b == 0x83) {
    s->wram_port = (s->wram_port & 0x0FFFF) | (uint32_t(value & 1) << 16);
  }
}

// ---------------------------------------------------------------------------
// CPU I/O registers.

uint8_t snes_read_cpu_register(Snes* s, uint16_t address) {
  switch (address) {
    case 0x4016:
      return joypad_serial_read(s, 0);
    case 0x4017:
      return joypad_serial_read(s, 1);
    case 0x4210: {  // RDNMI; CPU version 2 in the low bits
      // Timed early in line 225: before the flag rises the read shows it
      // clear and leaves it to rise; in its first cycles it shows it and
      // leaves it set.
      // Only a timed read sees the early cycles, so the strobe's place
      // matters only there.
      uint32_t vpos = 0, hpos = 0;
      strobe_position(s, &vpos, &hpos);
      const bool early = nmi_flag_rising(vpos, hpos) && access_timed();
      const bool before_rise = early && hpos < NMI_FLAG_RISE_POSITION;
      // The strobe may see the flag risen where the console has yet to raise it.
      const uint8_t v = ((s->nmi_flag || early) && !before_rise) || s->nmi_taken ? 0x82 : 0x02;
      if (!early) s->nmi_flag = 0;
      if (!early || before_rise) s->nmi_taken = 0;
      return v;
    }
    case 0x4211: {  // TIMEUP
      const uint8_t v = uint8_t(s->timeup << 7);
      if (!(timeup_rising(s) && access_timed())) {
        s->timeup = 0;
        s->timeup_line = 0;
      }
      return v;
    }
    case 0x4212: {  // HVBJOY
      // A busy-wait on $4212 outside the interpreter must see time pass.
      const bool timed = access_timed();
      if (!timed) advance<true>(s, HVBJOY_POLL_CYCLES);
      uint32_t vpos = s->vpos, hpos = s->hpos;
      bool vblank = s->in_vblank;
      if (timed) {
        strobe_position(s, &vpos, &hpos);
        vblank = false;
      }
      return uint8_t(((vblank || vpos >= VBLANK_START_LINE) ? 0x80 : 0) |
                     (hpos >= HBLANK_BIT_SET || hpos < HBLANK_BIT_CLEAR ? 0x40 : 0) |
                     (s->auto_joypad_busy ? 0x01 : 0));
    }
    case 0x4213:
      return joypad_read_rdio();
    case 0x4214:
      return uint8_t(s->rddiv);
    case 0x4215:
      return uint8_t(s->rddiv >> 8);
    case 0x4216:
      return uint8_t(s->rdmpy);
    case 0x4217:
      return uint8_t(s->rdmpy >> 8);
    default:
      if (address < 0x4218 || address > 0x421F) return 0;
      if (!access_timed()) return joypad_read_auto_register(s, address);
      // The registers fill one bit every 256 master cycles while the read runs.
      return joypad_read_auto_register_at(
          address, s->auto_joypad_busy ? (AUTO_JOYPAD_BUSY_CYCLES - s->auto_joypad_busy) / AUTO_JOYPAD_BIT_CYCLES : 16);
  }
}

void snes_write_cpu_register(Snes* s, uint16_t address, uint8_t value) {
  switch (address) {
    case 0x4016:
      joypad_write_latch(s, value);
      break;
    case 0x4200:  // NMITIMEN
      s->auto_joypad_enable = value & 1;
      if (!s->auto_joypad_enable) s->auto_joypad_busy = 0;
      s->h_irq_enable = (value >> 4) & 1;
      s->v_irq_enable = (value >> 5) & 1;
      if (snes_reg_trace_enabled() && g_nmitimen_traces < kCpuRegisterTraceCap) {
        g_nmitimen_traces++;
        std::fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", value, (value >> 7) & 1,
                     (value >> 4) & 1, (value >> 5) & 1, value & 1);
      }
      s->nmi_enable = (value >> 7) & 1;
      if (!s->h_irq_enable && !s->v_irq_enable) {
        s->timeup = 0;
        s->timeup_line = 0;
      }
      break;
    case 0x4201: {  // WRIO: a 1 -> 0 edge on bit 7 latches the PPU's H/V counters
      const uint8_t bit7 = (value >> 7) & 1;
      if (s->wrio_bit7 && !bit7 && s->ppu) (void)ppu_read_register(s->ppu, 0x37);
      s->wrio_bit7 = bit7;
      joypad_write_wrio(s, value);
      break;
    }
    case 0x4202:
      s->wrmpya = value;
      break;
    case 0x4203:  // WRMPYB: the product is ready at once
      s->rdmpy = uint16_t(s->wrmpya * value);
      break;
    case 0x4204:
      s->wrdiv = uint16_t((s->wrdiv & 0xFF00) | value);
      break;
    case 0x4205:
      s->wrdiv = uint16_t((s->wrdiv & 0x00FF) | (value << 8));
      break;
    case 0x4206:  // WRDIVB: a zero divisor gives quotient $FFFF and the dividend as remainder
      if (value == 0) {
        s->rddiv = 0xFFFF;
        s->rdmpy = s->wrdiv;
      } else {
        s->rddiv = uint16_t(s->wrdiv / value);
        s->rdmpy = uint16_t(s->wrdiv % value);
      }
      break;
    case 0x4207:
      s->htime = uint16_t((s->htime & 0x100) | value);
      break;
    case 0x4208:
      s->htime = uint16_t((s->htime & 0x0FF) | ((value & 1) << 8));
      break;
    case 0x4209:
      s->vtime = uint16_t((s->vtime & 0x100) | value);
      if (s->v_irq_enable && s->vpos < VBLANK_START_LINE && s->vtime < s->vpos) {
        s->vtime_behind_count++;
        s->vtime_behind_value = s->vtime;
        s->vtime_behind_line = s->vpos;
      }
      break;
    case 0x420A:
      s->vtime = uint16_t((s->vtime & 0x0FF) | ((value & 1) << 8));
      break;
    case 0x420B:  // MDMAEN
      write_mdmaen(s, value);
      break;
    case 0x420C:  // HDMAEN
      g_last_hdmaen = value;
      ppu_journal_append(0x420C, value);
      ppu_replay_log_write(0x420C, s->vpos, value);
      if (s->dma) dma_enable_channels(s->dma, value, true);
      break;
    default:  // $420D-$421F: nothing here
      break;
  }
}

// ---------------------------------------------------------------------------
// Timing.

uint32_t snes_run_cycles(Snes* s, uint32_t n) {
  if (n == 0) {
    s->in_vblank = s->vpos >= VBLANK_START_LINE;
    return 0;
  }
  return advance<false>(s, n);
}

void snes_add_cpu_cycles(Snes* s, uint32_t n) { s->master_cycles += snes_run_cycles(s, n); }

void snes_catch_up(Snes* s, uint64_t target) {
  if (target < s->master_cycles) {
    s->master_cycles = target;  // the guest clock went back (a load or reset): re-base, run nothing
    return;
  }
  advance_clock(s, target - s->master_cycles);
}

void snes_run_apu_pending(Snes* s) {
  double owed = s->apu_cycles_owed;
  if (!std::isfinite(owed)) owed = 0;
  if (owed > APU_CATCH_UP_MAX) owed = APU_CATCH_UP_MAX;  // older debt is dropped
  const uint32_t n = owed > 0 ? uint32_t(owed) : 0;
  if (g_console_hooks.apu_context) g_console_hooks.apu_context(1);
  if (s->apu) apu_run(s->apu, n);
  if (g_console_hooks.apu_context) g_console_hooks.apu_context(0);
  owed -= n;
  s->apu_cycles_owed = owed > 0 ? owed : 0;
}

uint32_t snes_cycles_to_irq(const Snes* s) {
  if (!s || s->timeup || (!s->h_irq_enable && !s->v_irq_enable)) return 0;
  if (s->h_irq_enable && s->htime >= DOTS_PER_LINE) return 0;  // a dot no line shows never matches
  if (s->v_irq_enable && s->vtime >= LINES_PER_FRAME) return 0;
  // The IRQ fires on the cycle that starts at its position, so the count
  // includes that cycle: running exactly this many fires on the last one.
  // Lines that can hold it: without V-IRQ every line (one of the next three
  // has it), with V-IRQ line VTIME and the one after (a late match fires
  // there), this frame's or the next's.
  const uint32_t vpos = s->vpos;
  uint32_t lines[6] = {0, 1, 2, 3, 0, 0};
  uint32_t count = 4;
  if (s->v_irq_enable) {
    const uint32_t to_v = (s->vtime + LINES_PER_FRAME - vpos) % LINES_PER_FRAME;
    const uint32_t to_next = (to_v + 1) % LINES_PER_FRAME;
    const uint32_t sorted[2] = {to_v < to_next ? to_v : to_next, to_v < to_next ? to_next : to_v};
    count = 0;
    for (const uint32_t d : sorted) lines[count++] = d;
    for (const uint32_t d : sorted) lines[count++] = d + LINES_PER_FRAME;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t ahead = lines[i];
    const uint32_t line = (vpos + ahead) % LINES_PER_FRAME;
    const uint32_t pos = irq_fire_pos(s, line, ahead == 0 ? s->hpos : 0, vpos + ahead >= LINES_PER_FRAME);
    if (pos == kNoIrq || ahead > LINES_PER_FRAME) continue;
    const uint64_t cycles = cycles_ahead(s, ahead, pos) + 1;
    return cycles > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(cycles);
  }
  return 0;
}

uint32_t snes_cycles_to_line(const Snes* s, uint32_t line) {
  if (!s || line >= LINES_PER_FRAME) return 0;
  if (line == s->vpos && s->hpos == 0) return 0;
  const uint32_t lines = line > s->vpos ? line - s->vpos : line + LINES_PER_FRAME - s->vpos;
  return uint32_t(cycles_ahead(s, lines, 0));
}

uint32_t snes_line_cycles(const Snes* s, uint32_t vpos) { return line_cycles(s, vpos); }
void snes_strobe_position(const Snes* s, uint32_t* vpos, uint32_t* hpos) { strobe_position(s, vpos, hpos); }
uint32_t snes_next_frame_line_cycles(const Snes* s, uint32_t vpos) { return line_cycles(s, vpos, true); }

void snes_set_inline_hdma(Snes* s, bool on) { s->inline_hdma_off = on ? 0 : 1; }

uint32_t snes_cycles_to_hdma(const Snes* s) {
  if (!s || !s->hdma_timing || !s->dma) return 0;
  bool any = false;
  for (const DmaChannel& c : s->dma->channels) any = any || c.hdma_enabled;
  if (!any) return 0;
  // The point's own master cycle included: running exactly this many runs it on the last one.
  if (s->vpos == 0) {
    const uint32_t init = snes_hdma_init_position(s->master_cycles - s->hpos);
    if (s->hpos <= init) return init - s->hpos + 1;
  }
  if (s->vpos < VBLANK_START_LINE && s->hpos <= HDMA_H_POSITION) return HDMA_H_POSITION - s->hpos + 1;
  if (uint32_t(s->vpos) + 1 < VBLANK_START_LINE) return line_cycles(s, s->vpos) - s->hpos + HDMA_H_POSITION + 1;
  const uint32_t to_frame = snes_cycles_to_line(s, 0);
  return to_frame + snes_hdma_init_position(s->master_cycles + to_frame) + 1;
}

void snes_set_irq_timing(bool on) { g_irq_timing = on; }

// ---------------------------------------------------------------------------
// Reset and state.

void snes_reset(Snes* s, bool hard) {
  cart_reset(s->cart);
  if (s->cpu_regs) snes_cpu_reset(s->cpu_regs);
  if (s->apu) apu_reset(s->apu);
  if (s->dma) dma_reset(s->dma);
  if (s->ppu) ppu_reset(s->ppu);
  ppu_replay_reset();
  if (hard && s->wram) std::memset(s->wram, 0, kWramMask + 1);
  s->htime = s->vtime = 0x1FF;
  s->wram_port = 0;
  s->hpos = s->vpos = 0;
  s->timeup_line = s->timeup_pos = 0;
  s->apu_cycles_owed = 0;
  s->h_irq_enable = s->v_irq_enable = s->nmi_enable = 0;
  s->nmi_taken = s->timeup = s->nmi_flag = s->in_vblank = 0;
  s->auto_joypad_enable = 0;
  s->auto_joypad_busy = 0;
  s->pad_latch = 0;
  s->pad_bit_count[0] = s->pad_bit_count[1] = 0;
  s->pad_shift[0] = s->pad_shift[1] = 0;
  joypad_reset();
  s->wrio_bit7 = 0;
  s->wrmpya = 0xFF;
  s->rdmpy = 0xFE01;
  s->wrdiv = 0xFFFF;
  s->rddiv = 0x0101;
}

void snes_cpu_reset(CpuRegs* r) {
  r->a = r->x = r->y = r->pc = r->d = 0;
  r->pb = r->db = 0;
  r->s = 0x0100;
  r->flag_c = r->flag_z = r->flag_v = r->flag_n = r->flag_d = 0;
  r->flag_i = r->flag_x = r->flag_m = r->flag_e = 1;
}

void snes_sanitize_timing(Snes* s) {
  if (s->hpos >= MASTER_CYCLES_PER_LINE) s->hpos = MASTER_CYCLES_PER_LINE - 1;
  if (s->vpos >= LINES_PER_FRAME) s->vpos = LINES_PER_FRAME - 1;
  if (s->timeup_line > LINES_PER_FRAME || s->timeup_pos >= MASTER_CYCLES_PER_LINE) s->timeup_line = s->timeup_pos = 0;
  if (!std::isfinite(s->apu_cycles_owed) || s->apu_cycles_owed < 0) s->apu_cycles_owed = 0;
  s->wram_port &= kWramMask;
  s->in_vblank = s->vpos >= VBLANK_START_LINE;
}

uint32_t snes_state_version(void) { return g_state_version; }

void snes_set_state_version(uint32_t version) { g_state_version = version ? version : SNES_STATE_VERSION; }

uint8_t snes_last_hdmaen(void) { return g_last_hdmaen; }

void snes_set_last_hdmaen(uint8_t value) { g_last_hdmaen = value; }

bool snes_reg_trace_enabled(void) {
  static const bool on = [] {
    const char* v = std::getenv("CORVELQUIN_REG_TRACE");
    return v && v[0] && v[0] != '0';
  }();
  return on;
}
