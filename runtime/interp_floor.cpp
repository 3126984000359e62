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

// The bank-$00 stack; in emulation mode S stays in page 1.
void push8(CpuState* c, uint8_t value) {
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

// Idle time while the guest waits or has IRQs masked: up to the next timer
// IRQ position, at most one line, never past the deadline. A console still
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
}

// Where the next VBlank begins, in console master cycles: a console standing
// exactly at VBlank start has a whole frame to go.
uint64_t next_vblank(const Snes* s) {
  const uint32_t to_vblank = snes_cycles_to_line(s, kVblankLine);
  return s->master_cycles + (to_vblank ? to_vblank : MASTER_CYCLES_PER_FRAME);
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
  // PB is pushed in emulation mode too: the interpreter core's RTI pulls it
  // in every mode, and the frame must come off the stack as it went on.
  push8(c, uint8_t(g_resume_pc >> 16));
  push8(c, uint8_t(g_resume_pc >> 8));
  push8(c, uint8_t(g_resume_pc));
  push8(c, recomp_cpu_state_packed_p(c));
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
  snes_set_inline_hdma(s, false);
  snes_set_irq_timing(true);
  ppu_replay_arm(g_ppu);
  if (runs && !first && s->nmi_enable) {
    s->nmi_taken = 1;
    g_waiting = 0;
    interp_enter_interrupt(read_vector(s, INTERP_VECTOR_NMI), deadline);
    s->nmi_taken = 0;
  }

  // 3. The main line, IRQs and idle time up to the deadline.
  for (int slice = 0; runs && slice < INTERP_FLOOR_MAX_SLICES && c->master_clock < deadline; ++slice) {
    if (interp_bridge_stopped()) break;  // STP: the rest of the frame is idle
    if (g_waiting && interp_irq_pending()) g_waiting = 0;  // an interrupt source ends WAI, even masked
    if (!g_waiting && (c->flag_i || !interp_irq_pending())) {
      interp_bridge_set_deadline(deadline);
      interp_bridge_resume(c, g_resume_pc);
      interp_bridge_set_deadline(0);
      take_bridge_resume_pc();
      if (interp_take_yield()) g_waiting = 1;
    }
    if (c->master_clock >= deadline) break;
    if (c->flag_i || !interp_irq_pending()) {
      idle_step(s, c, deadline);
    } else {
      g_waiting = 0;
      interp_enter_interrupt(read_vector(s, INTERP_VECTOR_IRQ), deadline);
    }
  }

  // 4. A frame that never reached the deadline (slice limit) is cut there.
  if (c->master_clock < deadline) {
    c->master_clock = deadline;
    recomp_dram_refresh_sync();
    console_to_guest(s, deadline);
  }

  // 5. The console reaches the deadline even through timer IRQs that stop
  // it, then the guest clock when the last instruction ran past the deadline,
  // so a frame ends with both clocks together. Only a guest clock beyond the
  // next VBlank (a DMA still holding the CPU) leaves the console at this
  // frame's VBlank: the next frame is that held VBlank's own.
  recomp_set_console_limit(~uint64_t(0));
  console_advance_to(s, deadline);
  if (c->master_clock > deadline && c->master_clock < next_vblank(s)) console_advance_to(s, c->master_clock);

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
