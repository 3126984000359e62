/* Support of the bodies the corvelquin stand-in writes: the 65816
 * instruction steps its bodies are made of, on the runtime's guest bus and
 * time line. Each step costs what the interpreter core counts for the same
 * instruction (CPU cycles from its table plus the same extra cycles, one bus
 * access per byte moved), so a body keeps the interpreter's time exactly.
 * Bodies run in native mode only (E = 0): a body entered in emulation mode
 * hands the routine back at once. Copied into the generator's output. */
#ifndef CORVELQUIN_STANDIN_RT_H
#define CORVELQUIN_STANDIN_RT_H

#include <stdint.h>

#include "runtime/game_side.h"
#include "runtime/guest_bus.h"

/* The instruction in progress: its CPU cycles so far, the master cycles and
 * count of its bus accesses, and its table cycles (the idle-cycle rule
 * compares against them); whether it reports each access before making it
 * (it may cross an HDMA point), and the internal cycles its accesses so far
 * came after. */
typedef struct FwK {
  uint32_t cyc, bus, n, base;
  uint32_t traced, idle;
  const uint8_t* cost;  /* the runtime's access-cost table (interp_body_cost_table) */
  const uint8_t* trace; /* the runtime's trace flag (interp_body_trace_flag) */
} FwK;

#define FW_INTERNAL 6u /* master cycles of a CPU cycle without a bus access */

/* The steps every instruction takes stay inline whatever the body's size;
 * what only a traced instruction does stays out of line. */
#if defined(__GNUC__)
#define FW_STEP static inline __attribute__((always_inline))
#define FW_COLD static __attribute__((noinline, cold))
#else
#define FW_STEP static inline
#define FW_COLD static
#endif

static inline uint32_t fw_cost(const FwK* k, uint32_t address) {
  return k->cost[((address >> 22) & 3) << 7 | ((address >> 9) & 127)];
}

/* A traced instruction's access after `bus` master cycles of accesses and
 * `idle` internal cycles (at least the `seen` ones its accesses so far came
 * after); returns the internal cycles seen now. Takes no FwK, which stays in
 * registers. */
FW_COLD uint32_t fw_trace(CpuState* c, uint32_t address, uint32_t bus, uint32_t seen, uint32_t idle,
                          uint32_t bytes) {
  if (idle > seen) seen = idle;
  interp_body_access(c, address, bus + FW_INTERNAL * seen, bytes);
  return seen;
}

FW_STEP void fw_code(CpuState* c, FwK* k, uint32_t address, uint8_t byte) {
  if (k->traced) k->idle = fw_trace(c, address, k->bus, k->idle, 0, 1);
  k->bus += fw_cost(k, address);
  k->n++;
  c->open_bus = byte;
}

/* Opcode fetch: starts the instruction. */
FW_STEP void fw_begin(CpuState* c, FwK* k, uint32_t pc, uint8_t opcode, uint32_t table_cycles) {
  k->cyc = table_cycles;
  k->base = table_cycles;
  k->bus = 0;
  k->n = 0;
  k->traced = *k->trace;
  k->idle = 0;
  fw_code(c, k, pc, opcode);
}

/* Charges the instruction; true when the next one must not run here. */
static inline int fw_end(CpuState* c, FwK* k) { return interp_body_charge(c, k->cyc, k->bus, k->n); }

/* Internal cycles ahead of a data access that the core counted as the
 * address was formed (DL != 0, an index cycle), beyond the width's own. */
static inline uint32_t fw_extra(const FwK* k, uint32_t wide) {
  const int32_t extra = (int32_t)k->cyc - (int32_t)k->base - (int32_t)wide;
  return extra > 0 ? (uint32_t)extra : 0u;
}

static inline int fw_io_pair(uint32_t lo, uint32_t hi) {
  const uint16_t a = (uint16_t)lo;
  return !(lo & 0x400000) && a >= 0x2000 && a <= 0x5FFE && hi == lo + 1;
}

static inline uint8_t fw_rd8(CpuState* c, FwK* k, uint32_t address, uint32_t idle) {
  address &= 0xFFFFFF;
  if (k->traced) k->idle = fw_trace(c, address, k->bus, k->idle, idle, 1);
  const uint8_t v = interp_body_read8(c, address, k->bus + FW_INTERNAL * idle);
  k->bus += fw_cost(k, address);
  k->n++;
  return v;
}

static inline uint16_t fw_rd16(CpuState* c, FwK* k, uint32_t lo, uint32_t hi, uint32_t idle) {
  lo &= 0xFFFFFF;
  hi &= 0xFFFFFF;
  if (fw_io_pair(lo, hi)) {
    if (k->traced) k->idle = fw_trace(c, lo, k->bus, k->idle, idle, 2);
    const uint16_t v = interp_body_read16(c, lo, k->bus + FW_INTERNAL * idle);
    k->bus += fw_cost(k, lo) + fw_cost(k, hi);
    k->n += 2;
    return v;
  }
  const uint8_t l = fw_rd8(c, k, lo, idle);
  return (uint16_t)(l | fw_rd8(c, k, hi, idle) << 8);
}

static inline void fw_wr8(CpuState* c, FwK* k, uint32_t address, uint8_t v, uint32_t idle) {
  address &= 0xFFFFFF;
  if (k->traced) k->idle = fw_trace(c, address, k->bus, k->idle, idle, 1);
  interp_body_write8(c, address, v, k->bus + FW_INTERNAL * idle);
  k->bus += fw_cost(k, address);
  k->n++;
}

/* A store: low byte first (an I/O-window pair in one access). */
static inline void fw_wr16(CpuState* c, FwK* k, uint32_t lo, uint32_t hi, uint16_t v, uint32_t idle) {
  lo &= 0xFFFFFF;
  hi &= 0xFFFFFF;
  if (fw_io_pair(lo, hi)) {
    if (k->traced) k->idle = fw_trace(c, lo, k->bus, k->idle, idle, 2);
    interp_body_write16(c, lo, v, k->bus + FW_INTERNAL * idle);
    k->bus += fw_cost(k, lo) + fw_cost(k, hi);
    k->n += 2;
    return;
  }
  fw_wr8(c, k, lo, (uint8_t)v, idle);
  fw_wr8(c, k, hi, (uint8_t)(v >> 8), idle);
}

/* A read-modify-write's write-back: high byte first. */
static inline void fw_wr16_rmw(CpuState* c, FwK* k, uint32_t lo, uint32_t hi, uint16_t v, uint32_t idle) {
  fw_wr8(c, k, hi, (uint8_t)(v >> 8), idle);
  fw_wr8(c, k, lo, (uint8_t)v, idle);
}

/* Bank-0 pairs wrap at 16 bits; long pairs run on over 24. */
#define FW_B0(a) ((uint32_t)(a) & 0xFFFF)
#define FW_B0H(a) (((uint32_t)(a) + 1) & 0xFFFF)
#define FW_L(a) ((uint32_t)(a) & 0xFFFFFF)
#define FW_LH(a) (((uint32_t)(a) + 1) & 0xFFFFFF)

/* ---- stack (native mode: S runs over 16 bits) ---- */
static inline void fw_push8(CpuState* c, FwK* k, uint8_t v, uint32_t idle) {
  fw_wr8(c, k, c->s, v, idle);
  c->s--;
}
static inline uint8_t fw_pull8(CpuState* c, FwK* k, uint32_t idle) {
  c->s++;
  return fw_rd8(c, k, c->s, idle);
}
static inline void fw_push16(CpuState* c, FwK* k, uint16_t v, uint32_t idle) {
  fw_push8(c, k, (uint8_t)(v >> 8), idle);
  fw_push8(c, k, (uint8_t)v, idle);
}
static inline uint16_t fw_pull16(CpuState* c, FwK* k, uint32_t idle) {
  const uint8_t lo = fw_pull8(c, k, idle);
  return (uint16_t)(lo | fw_pull8(c, k, idle) << 8);
}

/* ---- flags and results ---- */
static inline void fw_nz8(CpuState* c, uint8_t v) {
  c->flag_z = v == 0;
  c->flag_n = v >> 7;
}
static inline void fw_nz16(CpuState* c, uint16_t v) {
  c->flag_z = v == 0;
  c->flag_n = (uint8_t)(v >> 15);
}
static inline void fw_nz(CpuState* c, uint16_t v, int wide) {
  if (wide)
    fw_nz16(c, v);
  else
    fw_nz8(c, (uint8_t)v);
}
static inline uint8_t fw_get_p(const CpuState* c) { return recomp_cpu_state_packed_p(c); }
static inline void fw_set_p(CpuState* c, uint8_t p) {
  c->flag_n = p >> 7;
  c->flag_v = (p >> 6) & 1;
  c->flag_m = (p >> 5) & 1;
  c->flag_x = (p >> 4) & 1;
  c->flag_d = (p >> 3) & 1;
  c->flag_i = (p >> 2) & 1;
  c->flag_z = (p >> 1) & 1;
  c->flag_c = p & 1;
  if (c->flag_e) {
    c->flag_m = c->flag_x = 1;
    c->s = (uint16_t)(0x100 | (c->s & 0xFF));
    c->x &= 0xFF;
    c->y &= 0xFF;
  } else if (p & 0x10) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
}
static inline void fw_set_a(CpuState* c, uint16_t v, int wide) {
  if (!wide) {
    c->a = (uint16_t)((c->a & 0xFF00) | (v & 0xFF));
    fw_nz8(c, (uint8_t)v);
  } else {
    c->a = v;
    fw_nz16(c, v);
  }
}
static inline void fw_set_index(CpuState* c, uint16_t* r, uint16_t v, int wide) {
  if (!wide) {
    *r = v & 0xFF;
    fw_nz8(c, (uint8_t)v);
  } else {
    *r = v;
    fw_nz16(c, v);
  }
}

/* A + operand + C, binary or BCD (SBC: the operand complemented). */
static inline void fw_adc(CpuState* c, uint16_t operand, int wide, int subtract) {
  const int32_t mask = wide ? 0xFFFF : 0xFF;
  const int top = wide ? 12 : 4;
  const int32_t a = c->a & mask;
  const int32_t v = (subtract ? ~operand : operand) & mask;
  int32_t r;
  if (!c->flag_d) {
    r = a + v + c->flag_c;
  } else {
    int32_t carry = c->flag_c;
    int32_t low = 0;
    for (int shift = 0; shift < top; shift += 4) {
      int32_t digit = ((a >> shift) & 0xF) + ((v >> shift) & 0xF) + carry;
      if (subtract) {
        if (digit <= 0xF) digit -= 6;
      } else if (digit > 9) {
        digit += 6;
      }
      carry = digit > 0xF;
      low |= (digit & 0xF) << shift;
    }
    r = (a & (0xF << top)) + (v & (0xF << top)) + (carry << top) + low;
  }
  c->flag_v = (uint8_t)(((~(a ^ v) & (a ^ r)) >> (top + 3)) & 1);
  if (c->flag_d) {
    if (subtract) {
      if (r <= mask) r -= 6 << top;
    } else if (r >= (0xA << top)) {
      r += 6 << top;
    }
  }
  c->flag_c = r > mask;
  fw_set_a(c, (uint16_t)(r & mask), wide);
}

static inline void fw_cmp(CpuState* c, uint16_t reg, uint16_t v, int wide) {
  if (wide) {
    c->flag_c = reg >= v;
    fw_nz16(c, (uint16_t)(reg - v));
  } else {
    c->flag_c = (uint8_t)reg >= (uint8_t)v;
    fw_nz8(c, (uint8_t)(reg - v));
  }
}

static inline void fw_bit(CpuState* c, uint16_t v, int wide) {
  if (!wide) {
    c->flag_z = (c->a & v & 0xFF) == 0;
    c->flag_n = (v >> 7) & 1;
    c->flag_v = (v >> 6) & 1;
  } else {
    c->flag_z = (c->a & v) == 0;
    c->flag_n = (uint8_t)(v >> 15);
    c->flag_v = (v >> 14) & 1;
  }
}

/* Read-modify-write operations: old value in, new value out, flags set. */
static inline uint16_t fw_asl(CpuState* c, uint16_t v, int wide) {
  c->flag_c = (v >> (wide ? 15 : 7)) & 1;
  v = (uint16_t)(v << 1);
  if (!wide) v &= 0xFF;
  fw_nz(c, v, wide);
  return v;
}
static inline uint16_t fw_lsr(CpuState* c, uint16_t v, int wide) {
  c->flag_c = v & 1;
  v >>= 1;
  fw_nz(c, v, wide);
  return v;
}
static inline uint16_t fw_rol(CpuState* c, uint16_t v, int wide) {
  const uint8_t carry_in = c->flag_c;
  c->flag_c = (v >> (wide ? 15 : 7)) & 1;
  v = (uint16_t)(v << 1 | carry_in);
  if (!wide) v &= 0xFF;
  fw_nz(c, v, wide);
  return v;
}
static inline uint16_t fw_ror(CpuState* c, uint16_t v, int wide) {
  const uint8_t carry_in = c->flag_c;
  c->flag_c = v & 1;
  v = (uint16_t)(v >> 1 | carry_in << (wide ? 15 : 7));
  fw_nz(c, v, wide);
  return v;
}
static inline uint16_t fw_inc(CpuState* c, uint16_t v, int wide) {
  v = (uint16_t)(v + 1);
  if (!wide) v &= 0xFF;
  fw_nz(c, v, wide);
  return v;
}
static inline uint16_t fw_dec(CpuState* c, uint16_t v, int wide) {
  v = (uint16_t)(v - 1);
  if (!wide) v &= 0xFF;
  fw_nz(c, v, wide);
  return v;
}
static inline uint16_t fw_tsb(CpuState* c, uint16_t v, int wide) {
  const uint16_t a = wide ? c->a : (uint16_t)(c->a & 0xFF);
  c->flag_z = (a & v) == 0;
  return (uint16_t)(v | a);
}
static inline uint16_t fw_trb(CpuState* c, uint16_t v, int wide) {
  const uint16_t a = wide ? c->a : (uint16_t)(c->a & 0xFF);
  c->flag_z = (a & v) == 0;
  return (uint16_t)(v & (uint16_t)~a);
}

/* The routine's return address as the caller left it (bank-0 stack in work
 * RAM), read without a bus access; -1 when the stack is not there. */
static inline int32_t fw_peek_return(const CpuState* c, uint16_t s, int bytes) {
  if ((uint32_t)s + (uint32_t)bytes > 0x1FFF) return -1;
  int32_t v = 0;
  for (int i = bytes; i >= 1; --i) v = v << 8 | c->wram[s + i];
  return v;
}

#endif
