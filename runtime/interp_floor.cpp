// Interpreter floor: one guest frame from VBlank to VBlank on the bridge,
// and the frame's picture from the PPU log.
#include "runtime/interp_floor.h"

#include <cstdio>

#include "core/cart/cart.h"
#include "core/dma/dma.h"
#include "core/ppu/ppu.h"
#include "core/ppu/render.h"
#include "core/ppu/replay.h"
#include "core/snes.h"
#include "runtime/frame_driver.h"
#include "runtime/guest_bus.h"
#include "runtime/interp_bridge.h"
#include "runtime/wait_gates.h"

namespace {

constexpr uint32_t kPc24 = 0xFFFFFF;
constexpr uint32_t kVblankLine = VBLANK_START_LINE;
constexpr int kLastDisplayLine = 224;
constexpr int kLastLine = LINES_PER_FRAME - 1;  // 261: the replay's VBlank writes
constexpr uint64_t kMaxAdvance = 0xFFFFFFFFull;  // one snes_add_cpu_cycles call at most
constexpr uint64_t kMaxConsoleLag = 16ull * MASTER_CYCLES_PER_FRAME;

uint32_t g_resume_pc;  // where the main line continues; 0 = not started
uint8_t g_waiting;     // the main line executed WAI and waits for an interrupt
bool g_hdma_target_warned;

uint16_t read_vector(Snes* s, uint16_t address) {
  return uint16_t(snes_read(s, address) | snes_read(s, uint16_t(address + 1)) << 8);
}

// Brings the console and the coprocessors up to the guest clock.
void console_to_guest(Snes* s, uint64_t clock) {
  recomp_console_catch_up(clock);
  cart_sync_coprocessors(s->cart, clock);
}

constexpr uint32_t kIoCycle = 6;  // master cycles of a CPU cycle without a bus access

// The bank-$00 stack; in emulation mode S stays in page 1. A push the CPU
// makes is a bus write the interrupt sequence pays for.
void push8(CpuState* c, uint8_t value, bool timed = true) {
  if (timed) c->master_clock += recomp_bus_access_cycles(c->s);
  recomp_bus_write8(c, 0x00, c->s, value);
  c->s = c->flag_e ? uint16_t(0x0100 | uint8_t(c->s - 1)) : uint16_t(c->s - 1);
}

// A slice or handler that moved the main line's resume point.
void take_bridge_resume_pc(void) {
  const uint32_t pc = interp_resume_pc();
  if (pc) g_resume_pc = pc;
}

// Sets the floor's resume PC and tells the bridge, so both agree whatever
// runs first.
void set_resume_pc(uint32_t pc) {
  g_resume_pc = pc & kPc24;
  interp_set_resume_pc(g_resume_pc, INTERP_REASON_EXTERNAL, g_cpu_state.s);
}

// Idle time while the guest has IRQs masked: up to the next timer IRQ
// position, at most one line, never past the deadline. A console still
// behind the guest clock (stopped at an IRQ) only catches up.
void idle_step(Snes* s, CpuState* c, uint64_t deadline) {
  if (s->master_cycles >= c->master_clock) {
    uint32_t step = snes_cycles_to_irq(s);  // includes the cycle the IRQ fires on
    if (step == 0 || step > INTERP_FLOOR_IDLE_STEP) step = INTERP_FLOOR_IDLE_STEP;
    const uint64_t to = c->master_clock + step;
    c->master_clock = to < deadline ? to : deadline;
    recomp_dram_refresh_sync();  // idle time is not charged for refresh
  }
  console_to_guest(s, c->master_clock);
  s->cpu_stall = 0;  // nor for HDMA
}

// ---- the CPU in WAI ----
//
// A CPU in WAI runs internal cycles (kIoCycle each) and samples its
// interrupt lines as each begins; a line is sampled kLineSeenAfter master
// cycles after it rose at the earliest (the CPU polls it every 4). DRAM
// refresh holds the CPU at the first boundary of its cycles at or after the
// refresh point, HDMA at the first one after its point (for the DMA unit's
// clock, the transfers and a whole number of its cycles): both move the
// boundaries on. A request seen at a boundary ends the wait after that
// cycle and one more (kWaitTail); then the interrupt sequence begins, or
// with IRQs masked the next instruction. While the floor's CPU waits, the
// guest clock stands kWaitTail past its next boundary: where it goes on if
// it sees a request there.
constexpr uint64_t kWaitTail = 2 * kIoCycle;
constexpr uint64_t kLineSeenAfter = 4;
constexpr uint64_t kNever = ~uint64_t(0);
constexpr int kWaitRounds = 4096;  // events a walk meets at most: a frame has some 800

// The waiting CPU's first boundary at or after `t`, on the grid from boundary `at`.
uint64_t boundary_from(uint64_t at, uint64_t t) {
  if (t <= at || t == kNever) return t <= at ? at : kNever;
  return at + (t - at + kIoCycle - 1) / kIoCycle * kIoCycle;
}

// Where a pending IRQ can first be seen: the timer's kLineSeenAfter after
// TIMEUP rose, a coprocessor's at once; kNever for none.
uint64_t irq_seen_from(const Snes* s) {
  if (!interp_irq_pending()) return kNever;
  if (!s->timeup) return s->master_cycles;
  // TIMEUP's rise, from its line and position: this line or the one before
  // (a request older than that is seen at once).
  const uint64_t line_start = s->master_cycles - s->hpos;
  const uint32_t prev = s->vpos ? s->vpos - 1u : LINES_PER_FRAME - 1u;
  if (s->timeup_line == s->vpos + 1u) return line_start + s->timeup_pos + kLineSeenAfter;
  if (s->timeup_line == prev + 1u && line_start >= snes_line_cycles(s, prev))
    return line_start - snes_line_cycles(s, prev) + s->timeup_pos + kLineSeenAfter;
  return 0;
}

// The DRAM refresh points a waiting CPU meets, line by line from the
// console's: the console itself stays behind while nothing needs it.
struct RefreshWalk {
  uint64_t line_start = 0;  // master cycle where `line` begins
  uint32_t line = 0;
  bool next_frame = false;  // `line` belongs to the frame after the console's
  bool known = false;

  uint32_t length(const Snes* s) const {
    return next_frame ? snes_next_frame_line_cycles(s, line) : snes_line_cycles(s, line);
  }
  // From the console's line (or the one before, for a console a few cycles
  // ahead of `at`).
  void from_console(const Snes* s, uint64_t at) {
    line_start = s->master_cycles - s->hpos;
    line = s->vpos;
    next_frame = false;
    if (line_start > at && line) {
      --line;
      line_start -= snes_line_cycles(s, line);
    }
    known = true;
  }
  // The first refresh point after `at`.
  uint64_t after(const Snes* s, uint64_t at) {
    uint64_t r = snes_refresh_point(line_start);
    for (uint32_t lines = 0; r <= at && lines <= LINES_PER_FRAME; ++lines) {
      line_start += length(s);
      if (++line == LINES_PER_FRAME) {
        line = 0;
        next_frame = true;
      }
      r = snes_refresh_point(line_start);
    }
    return r > at ? r : interp_bridge_refresh_point(at + 1);
  }
};

// Runs the waiting CPU from boundary `at` to its first boundary at or after
// `until` or, earlier, the one where it sees `seen` or (with `irqs`) a
// pending IRQ; returns that boundary. The console goes along only as far as
// the CPU needs it: to HDMA's points and to where a timer IRQ may rise.
uint64_t wait_walk(Snes* s, uint64_t at, uint64_t until, uint64_t seen, bool irqs) {
  const bool hdma = snes_cycles_to_hdma(s) != 0;  // a channel enabled (the guest changes none meanwhile)
  RefreshWalk walk;
  uint64_t refresh = 0;
  for (int round = 0; round < kWaitRounds; ++round) {
    // The first event's boundary: every event at or before it falls there.
    uint64_t first = until;
    if (irqs) {
      const uint64_t irq = irq_seen_from(s);
      if (irq < first) first = irq;
    }
    if (seen < first) first = seen;
    if (!walk.known) {
      walk.from_console(s, at);
      refresh = 0;
    }
    if (refresh <= at) refresh = walk.after(s, at);
    if (refresh < first) first = refresh;
    const uint32_t to_hdma = hdma ? snes_cycles_to_hdma(s) : 0;  // includes the point's own cycle
    const uint64_t hdma_end = to_hdma ? s->master_cycles + to_hdma : kNever;
    if (hdma_end < first) first = hdma_end;
    const uint64_t b = boundary_from(at, first);
    // The console through HDMA's point when that comes first, else up to the
    // boundary when a timer IRQ may rise on the way (it stops there: then
    // look again).
    const bool at_hdma = hdma_end <= b;
    uint64_t to = at_hdma ? hdma_end : 0;
    if (!at_hdma && irqs && !s->timeup) {
      const uint32_t to_irq = snes_cycles_to_irq(s);
      if (to_irq && s->master_cycles + to_irq <= b) to = b;
    }
    cart_sync_coprocessors(s->cart, b);
    if (s->master_cycles < to) {
      const uint64_t before = s->master_cycles;
      recomp_console_catch_up(to);
      walk.known = false;
      if (s->master_cycles < to && s->master_cycles != before) continue;
    }
    if (refresh <= b) {
      at = b + DRAM_REFRESH_CYCLES;
      continue;
    }
    if (at_hdma) {
      at = b + (s->cpu_stall ? snes_dma_pause(b, s->cpu_stall, kIoCycle) : 0);
      s->cpu_stall = 0;
      continue;
    }
    return b;
  }
  return at;
}

// The waiting CPU from boundary `at` that sees a request there: where it
// goes on, after the cycle it saw it in and one more.
uint64_t wait_wake(Snes* s, uint64_t at) {
  for (uint64_t n = 0; n < kWaitTail / kIoCycle; ++n) at = wait_walk(s, at, at + kIoCycle, kNever, false);
  return at;
}

// The waiting CPU's next boundary; a console ahead of the guest clock (the
// first frame's) is put back on it first.
uint64_t wait_boundary(Snes* s, const CpuState* c) {
  if (s->master_cycles > c->master_clock) console_to_guest(s, c->master_clock);
  return c->master_clock - kWaitTail;
}

// A waiting CPU up to the deadline or the request it sees first; when it
// sees one it wakes, its clock where it goes on.
void wait_step(Snes* s, CpuState* c, uint64_t deadline) {
  const uint64_t at = wait_walk(s, wait_boundary(s, c), deadline - kWaitTail, kNever, true);
  if (at >= irq_seen_from(s)) {
    c->master_clock = wait_wake(s, at);
    g_waiting = 0;
  } else {
    c->master_clock = at + kWaitTail;
  }
  recomp_dram_refresh_sync();  // the walk charged the refresh
  s->cpu_stall = 0;
}

// Where the next VBlank begins, in console master cycles: a console standing
// exactly at VBlank start has a whole frame to go.
uint64_t next_vblank(const Snes* s) {
  const uint32_t to_vblank = snes_cycles_to_line(s, kVblankLine);
  const uint32_t frame = MASTER_CYCLES_PER_FRAME - (MASTER_CYCLES_PER_LINE - snes_line_cycles(s, SHORT_LINE));
  return s->master_cycles + (to_vblank ? to_vblank : frame);
}

// Runs the console up to `end`, through the timer IRQs that stop it early.
void console_advance_to(Snes* s, uint64_t end) {
  for (int round = 0; round < INTERP_FLOOR_MAX_CATCH_UP && s->master_cycles < end; ++round) {
    const uint64_t before = s->master_cycles;
    const uint64_t gap = end - before;
    snes_add_cpu_cycles(s, uint32_t(gap < kMaxAdvance ? gap : kMaxAdvance));
    if (s->master_cycles == before) break;
  }
}

// The channel's B-bus targets that are not PPU registers: the APU ports
// ($2140-$217F) and the WRAM port ($2180-$2183).
bool hdma_reaches_cpu_side(const DmaChannel& ch) {
  static const uint8_t kUnitBytes[8] = {1, 2, 2, 4, 4, 4, 2, 4};
  static const uint8_t kOffsets[8][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
                                         {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}};
  const uint8_t mode = ch.mode & 7;
  for (int j = 0; j < kUnitBytes[mode]; ++j) {
    const uint8_t b = uint8_t(ch.b_address + kOffsets[mode][j]);
    if (b >= 0x40 && b <= 0x83) return true;
  }
  return false;
}

// HDMA runs while the frame is rendered, after the CPU frame and not at all
// in hidden run-ahead frames: a channel that feeds the APU or work RAM has
// its effect late, and hidden and shown runs differ. Said once.
void warn_cpu_side_hdma(const Dma* dma) {
  if (g_hdma_target_warned) return;
  for (int i = 0; i < 8; ++i) {
    const DmaChannel& ch = dma->channels[i];
    if (!ch.hdma_enabled || !hdma_reaches_cpu_side(ch)) continue;
    g_hdma_target_warned = true;
    std::fprintf(stderr,
                 "[floor] HDMA channel %d writes $21%02X, which is not a PPU register: HDMA runs when the frame is "
                 "rendered, so these writes land after the frame's CPU work and not at all in hidden frames\n",
                 i, unsigned(ch.b_address));
    return;
  }
}

// The $420C value the replay hands out at this point, if any.
void replay_hdmaen(Dma* dma) {
  uint8_t value;
  if (ppu_replay_take_hdmaen(&value)) dma_enable_channels(dma, value, true);
}

}  // namespace

bool interp_irq_pending(void) { return interp_bridge_irq_due(); }

void interp_enter_interrupt(uint16_t vector_target, uint64_t deadline) {
  CpuState* c = &g_cpu_state;
  // The interrupt sequence takes its time before the handler's first fetch:
  // the read of the next instruction's opcode byte (dropped), an internal
  // cycle, the pushes, and the vector's two bytes read from bank $00 (native
  // $FFEA NMI / $FFEE IRQ; the cost is the same).
  c->master_clock += recomp_bus_access_cycles(g_resume_pc) + kIoCycle;
  // PB is pushed in emulation mode too: the interpreter core's RTI pulls it
  // in every mode, and the frame must come off the stack as it went on. The
  // 65816 pushes it, and spends the cycle, in native mode only.
  push8(c, uint8_t(g_resume_pc >> 16), !c->flag_e);
  push8(c, uint8_t(g_resume_pc >> 8));
  push8(c, uint8_t(g_resume_pc));
  push8(c, recomp_cpu_state_packed_p(c));
  c->master_clock += 2 * recomp_bus_access_cycles(INTERP_VECTOR_IRQ);
  // The handler runs with IRQs masked and binary arithmetic; RTI restores both.
  c->flag_i = 1;
  c->flag_d = 0;
  c->p = recomp_cpu_state_packed_p(c);

  interp_bridge_set_deadline(deadline);
  interp_bridge_enter_interrupt(c, vector_target);
  interp_bridge_set_deadline(0);
  take_bridge_resume_pc();
  if (interp_take_yield()) g_waiting = 1;  // the handler left its frame through WAI
}

void interp_run_frame(void) {
  Snes* const s = g_snes;
  if (!s) return;
  CpuState* const c = &g_cpu_state;

  // 1. The deadline: where the next VBlank begins.
  const uint64_t deadline = next_vblank(s);

  // 2. The first frame starts at the reset vector; later ones with the NMI.
  // A frame whose VBlank the guest clock has already passed is held by a DMA:
  // its NMI waits for the first frame in which the CPU is free. A stopped CPU
  // runs nothing at all.
  const bool first = g_resume_pc == 0;
  const bool held = !first && c->master_clock >= deadline;
  const bool runs = !held && !interp_bridge_stopped();
  recomp_set_console_limit(deadline + INTERP_FLOOR_OVERRUN);
  if (first) {
    set_resume_pc(read_vector(s, INTERP_VECTOR_RESET));
    g_waiting = 0;
  } else if (g_ppu) {
    ppu_latch_overscan(g_ppu);
    ppu_begin_vblank(g_ppu);
  }
  // The frame replay moves HDMA's bytes when it draws the frame; the console
  // walks the tables at their times for the bus time they take from the CPU.
  snes_set_inline_hdma(s, false);
  s->hdma_timing = 1;
  s->cpu_stall = 0;
  snes_set_irq_timing(true);
  ppu_replay_arm(g_ppu);
  if (runs && !first && s->nmi_enable) {
    // The NMI line rises with RDNMI's flag; a waiting CPU sees it at its
    // first boundary from kLineSeenAfter later.
    // No value the reference recorded tells where this falls (no fixture latches the counters in an NMI).
    if (g_waiting) {
      const uint64_t vblank = s->vpos == kVblankLine ? s->master_cycles - s->hpos : 0;
      const uint64_t seen = vblank + NMI_FLAG_RISE_POSITION + kLineSeenAfter;
      c->master_clock = wait_wake(s, wait_walk(s, wait_boundary(s, c), seen, seen, false));
      recomp_dram_refresh_sync();
      s->cpu_stall = 0;
    }
    s->nmi_taken = 1;
    g_waiting = 0;
    interp_enter_interrupt(read_vector(s, INTERP_VECTOR_NMI), deadline);
    s->nmi_taken = 0;
  }

  // 3. The main line, IRQs and idle time up to the deadline.
  for (int slice = 0; runs && slice < INTERP_FLOOR_MAX_SLICES && c->master_clock < deadline; ++slice) {
    if (interp_bridge_stopped()) break;  // STP: the rest of the frame is idle
    if (g_waiting) {
      wait_step(s, c, deadline);  // an interrupt source ends WAI, even masked
      continue;
    }
    if (c->flag_i || !interp_irq_pending()) {
      interp_bridge_set_deadline(deadline);
      interp_bridge_resume(c, g_resume_pc);
      interp_bridge_set_deadline(0);
      take_bridge_resume_pc();
      if (interp_take_yield()) g_waiting = 1;
      if (g_waiting || c->master_clock >= deadline) continue;
    }
    if (c->flag_i || !interp_irq_pending()) {
      idle_step(s, c, deadline);
    } else {
      interp_enter_interrupt(read_vector(s, INTERP_VECTOR_IRQ), deadline);
    }
  }

  // 4. A frame that never reached the deadline (slice limit) is cut there.
  if (c->master_clock < deadline) {
    c->master_clock = deadline;
    recomp_dram_refresh_sync();
    console_to_guest(s, deadline);
    s->cpu_stall = 0;
  }

  // 5. The console reaches the deadline even through timer IRQs that stop
  // it, then the guest clock when the last instruction ran past the deadline,
  // so a frame ends with both clocks together. Only a guest clock beyond the
  // next VBlank (a DMA still holding the CPU) leaves the console at this
  // frame's VBlank: the next frame is that held VBlank's own.
  recomp_set_console_limit(~uint64_t(0));
  console_advance_to(s, deadline);
  if (c->master_clock > deadline && c->master_clock < next_vblank(s)) console_advance_to(s, c->master_clock);
  s->cpu_stall = 0;  // the frame's CPU time is over

  // 6. Coprocessors to the guest clock.
  cart_sync_coprocessors(s->cart, c->master_clock);
}

void interp_render_frame(void) {
  Snes* const s = g_snes;
  Ppu* const ppu = g_ppu;
  if (!s || !ppu || !s->dma) return;
  Dma* const dma = s->dma;
  snes_set_inline_hdma(s, false);
  ppu_replay_begin(ppu);
  ppu_replay_until_line(ppu, kLastLine);  // the VBlank part of the frame
  replay_hdmaen(dma);
  warn_cpu_side_hdma(dma);
  dma_hdma_init_frame(dma);
  for (int line = 1; line <= kLastDisplayLine; ++line) {
    dma_hdma_run_line(dma);
    ppu_replay_until_line(ppu, line - 1);
    replay_hdmaen(dma);
    ppu_render_line(ppu, line);
  }
  dma_hdma_run_line(dma);
  ppu_replay_end(ppu);
}

void interp_frame_state_reset(void) {
  g_resume_pc = 0;
  g_waiting = 0;
  interp_bridge_clear_stopped();  // a reset starts a stopped CPU again
  g_hdma_target_warned = false;  // a new run may say it again
  wait_gates_reset();            // loops recorded in the last run are not this one's
}

InterpFloorState interp_floor_state_get(void) { return InterpFloorState{g_resume_pc, g_waiting}; }

void interp_floor_state_set(const InterpFloorState* state) {
  if (!state) return;
  g_waiting = state->waiting ? 1 : 0;
  if (state->resume_pc & kPc24)
    set_resume_pc(state->resume_pc);
  else
    g_resume_pc = 0;
}

uint64_t interp_floor_console_lag(void) {
  const Snes* s = g_snes;
  if (!s || g_cpu_state.master_clock <= s->master_cycles) return 0;
  return g_cpu_state.master_clock - s->master_cycles;
}

void interp_floor_restore_console_lag(uint64_t lag) {
  Snes* s = g_snes;
  if (!s) return;
  // One $420B write moves at most 8 x 64 KiB at 8 master cycles a byte
  // (about 12 frames); a lag beyond what DMA can cause is not from a run.
  const uint64_t g = g_cpu_state.master_clock;
  if (lag > g || lag > kMaxConsoleLag) lag = 0;
  s->master_cycles = g - lag;
}
