// 65816 interpreter core as a template over its bus, for an owner that wants
// its memory accesses compiled into the instruction bodies instead of called
// through the Cpu's callbacks (the interpreter bridge's page-table reads).
// cpu_step is this core over the callbacks; cpu_step_with<Bus> is the same
// core over Bus, whose static members answer what the callbacks would:
//   uint8_t read8(Cpu*, uint32_t address)
//   void write8(Cpu*, uint32_t address, uint8_t value)
//   bool read16(Cpu*, uint32_t low, uint32_t high, uint16_t* out)   (false: two read8)
//   bool write16(Cpu*, uint32_t low, uint32_t high, uint16_t value, bool read_modify_write)
// and optionally, for two operand bytes at PB:PC and the address after it,
//   bool fetch16(Cpu*, uint32_t address, uint16_t* out)   (false: two read8)
// One switch over the opcode byte, addressing and operation helpers forced
// inline so that each case compiles to straight-line code around the bus.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/cpu/cpu.h"

#define CPU_INLINE inline __attribute__((always_inline))

namespace cpu_core {

// PEA with this operand also clears Y before pushing. This is a patch for the
// one title this runtime plays (its code relies on Y being 0 after that PEA
// on the paths that run on the interpreter). It lives in the shared core, so
// it applies to every Cpu, the SA-1's included.
constexpr uint16_t kPeaOperandThatClearsY = 0xC2AE;

// Vectors in bank 0. Interrupts always take the native NMI and IRQ vectors,
// even in emulation mode; only BRK has an emulation-mode vector here.
constexpr uint32_t kVectorCop = 0xFFE4;
constexpr uint32_t kVectorBrkNative = 0xFFE6;
constexpr uint32_t kVectorNmi = 0xFFEA;
constexpr uint32_t kVectorIrq = 0xFFEE;
constexpr uint32_t kVectorReset = 0xFFFC;
constexpr uint32_t kVectorBrkEmulation = 0xFFFE;

// Base CPU cycles per opcode with 8-bit M and X, before the extra cycles the
// helpers add (16-bit data, direct page with DL != 0, index page crossing,
// taken branches, RTI, COP, native BRK).
constexpr uint8_t kCycleTable[256] = {
    //  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,  // 0x
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,  // 1x
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,  // 2x
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,  // 3x
    6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,  // 4x
    2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,  // 5x
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,  // 6x
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,  // 7x
    3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,  // 8x
    2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,  // 9x
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,  // Ax
    2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,  // Bx
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // Cx
    2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,  // Dx
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // Ex
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,  // Fx
};

// Counters and profiling tables shared by every instantiation (cpu.cpp).
extern uint64_t g_total_cycles;
extern uint64_t g_total_instructions;
extern int g_brk_reports;  // BRK report lines printed so far (at most 8)
constexpr int kBrkReportLimit = 8;

// Profiling switches: read once, on the first step after start-up or after
// cpu_profile_reset.
constexpr uint8_t kSwitchOpcodeHist = 1;
constexpr uint8_t kSwitchPhase = 2;
constexpr uint8_t kSwitchesUnread = 0x80;
extern uint8_t g_switches;
extern uint32_t g_phase_steps;
extern CpuProfile g_profile;

template <class Bus>
struct Core {
  // ---- bus primitives -------------------------------------------------------

  // Address of a 16-bit access: the low byte and the byte after it, which wraps
  // at 16 bits in bank 0 (direct page, stack relative, pointers there) or runs
  // on over 24 bits (everything addressed through a bank).
  struct CpuAddr {
    uint32_t lo;
    uint32_t hi;
  };
  static CPU_INLINE CpuAddr bank0_pair(uint32_t a) { return {a & 0xFFFF, (a + 1) & 0xFFFF}; }
  static CPU_INLINE CpuAddr long_pair(uint32_t a) { return {a & 0xFFFFFF, (a + 1) & 0xFFFFFF}; }

  static CPU_INLINE uint8_t bus_read8(Cpu* c, uint32_t a) { return Bus::read8(c, a); }
  static CPU_INLINE void bus_write8(Cpu* c, uint32_t a, uint8_t v) { Bus::write8(c, a, v); }

  // 16-bit data, pointer and vector reads: the fast path first, else low byte
  // then high byte.
  static CPU_INLINE uint16_t cpu_read16(Cpu* c, CpuAddr ad) {
    uint16_t v;
    if (Bus::read16(c, ad.lo, ad.hi, &v)) return v;
    const uint8_t lo = bus_read8(c, ad.lo);
    return uint16_t(lo | bus_read8(c, ad.hi) << 8);
  }
  // 16-bit store: low byte first.
  static CPU_INLINE void cpu_write16(Cpu* c, CpuAddr ad, uint16_t v) {
    if (Bus::write16(c, ad.lo, ad.hi, v, false)) return;
    bus_write8(c, ad.lo, uint8_t(v));
    bus_write8(c, ad.hi, uint8_t(v >> 8));
  }
  // Write-back of a 16-bit read-modify-write: high byte first, as the 65816
  // does it.
  static CPU_INLINE void cpu_write16_rmw(Cpu* c, CpuAddr ad, uint16_t v) {
    if (Bus::write16(c, ad.lo, ad.hi, v, true)) return;
    bus_write8(c, ad.hi, uint8_t(v >> 8));
    bus_write8(c, ad.lo, uint8_t(v));
  }

  // Operand fetches: byte by byte from PB:PC, PC wrapping within the bank.
  static CPU_INLINE uint8_t cpu_fetch8(Cpu* c) {
    const uint8_t v = bus_read8(c, uint32_t(c->pb) << 16 | c->pc);
    c->pc++;
    return v;
  }
  // Two operand bytes in one call where the bus offers it (Bus::fetch16,
  // optional: false sends the core to two one-byte fetches) and PC does not
  // wrap between them.
  static constexpr bool kBusFetch16 = requires(Cpu* x, uint16_t* out) { Bus::fetch16(x, 0u, out); };
  static CPU_INLINE uint16_t cpu_fetch16(Cpu* c) {
    if constexpr (kBusFetch16) {
      uint16_t v;
      if (c->pc != 0xFFFF && Bus::fetch16(c, uint32_t(c->pb) << 16 | c->pc, &v)) {
        c->pc = uint16_t(c->pc + 2);
        return v;
      }
    }
    const uint8_t lo = cpu_fetch8(c);
    return uint16_t(lo | cpu_fetch8(c) << 8);
  }
  static CPU_INLINE uint32_t cpu_fetch24(Cpu* c) {
    const uint16_t lo = cpu_fetch16(c);
    return lo | uint32_t(cpu_fetch8(c)) << 16;
  }

  // Stack: push writes at S then decrements, pull increments then reads. In
  // emulation mode every step keeps S in page 1.
  static CPU_INLINE void cpu_push8(Cpu* c, uint8_t v) {
    bus_write8(c, c->s, v);
    c->s--;
    if (c->flag_e) c->s = 0x100 | (c->s & 0xFF);
  }
  static CPU_INLINE uint8_t cpu_pull8(Cpu* c) {
    c->s++;
    if (c->flag_e) c->s = 0x100 | (c->s & 0xFF);
    return bus_read8(c, c->s);
  }
  static CPU_INLINE void cpu_push16(Cpu* c, uint16_t v) {
    cpu_push8(c, uint8_t(v >> 8));
    cpu_push8(c, uint8_t(v));
  }
  static CPU_INLINE uint16_t cpu_pull16(Cpu* c) {
    const uint8_t lo = cpu_pull8(c);
    return uint16_t(lo | cpu_pull8(c) << 8);
  }

  // ---- status register ------------------------------------------------------

  // Every load of P (PLP, RTI, REP, SEP, XCE) goes through here. In emulation
  // mode M and X stay 1 and S stays in page 1; 8-bit index registers lose
  // their high bytes.
  static void cpu_set_p(Cpu* c, uint8_t p) {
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
      c->s = 0x100 | (c->s & 0xFF);
      c->x &= 0xFF;
      c->y &= 0xFF;
    } else if (p & 0x10) {
      c->x &= 0xFF;
      c->y &= 0xFF;
    }
  }

  static CPU_INLINE void cpu_set_nz8(Cpu* c, uint8_t v) {
    c->flag_z = v == 0;
    c->flag_n = v >> 7;
  }
  static CPU_INLINE void cpu_set_nz16(Cpu* c, uint16_t v) {
    c->flag_z = v == 0;
    c->flag_n = v >> 15;
  }
  static CPU_INLINE void cpu_set_nz(Cpu* c, uint16_t v, bool wide) {
    if (wide)
      cpu_set_nz16(c, v);
    else
      cpu_set_nz8(c, uint8_t(v));
  }

  // ---- addressing modes -----------------------------------------------------
  // Each returns the data address and the address of its second byte. The
  // direct page is never wrapped within a page, not even in emulation mode:
  // D + offset wraps at 16 bits only.

  static CPU_INLINE void dp_penalty(Cpu* c) {
    if (c->d & 0xFF) c->cycles++;
  }
  // Word at a bank-0 address, high byte at the next address with 16-bit wrap.
  static CPU_INLINE uint16_t bank0_word(Cpu* c, uint32_t a) { return cpu_read16(c, bank0_pair(a)); }
  // Reads (not writes) cross into the next page at a cost, and always pay the
  // cycle with 16-bit index registers.
  static CPU_INLINE void index_penalty(Cpu* c, uint32_t base, uint16_t index, bool read) {
    if (read && (!c->flag_x || ((base ^ (base + index)) & 0xFF00))) c->cycles++;
  }

  static CPU_INLINE CpuAddr cpu_addr_dp(Cpu* c) {
    const uint8_t o = cpu_fetch8(c);
    dp_penalty(c);
    return bank0_pair(uint32_t(c->d) + o);
  }
  static CPU_INLINE CpuAddr cpu_addr_dp_x(Cpu* c) {
    const uint8_t o = cpu_fetch8(c);
    dp_penalty(c);
    return bank0_pair(uint32_t(c->d) + o + c->x);
  }
  static CPU_INLINE CpuAddr cpu_addr_dp_y(Cpu* c) {
    const uint8_t o = cpu_fetch8(c);
    dp_penalty(c);
    return bank0_pair(uint32_t(c->d) + o + c->y);
  }
  static CPU_INLINE CpuAddr cpu_addr_dp_ind(Cpu* c) {
    const uint8_t o = cpu_fetch8(c);
    dp_penalty(c);
    const uint16_t ptr = bank0_word(c, uint32_t(c->d) + o);
    return long_pair(uint32_t(c->db) << 16 | ptr);
  }
  static CPU_INLINE CpuAddr cpu_addr_dp_x_ind(Cpu* c) {
    const uint8_t o = cpu_fetch8(c);
    dp_penalty(c);
    const uint16_t ptr = bank0_word(c, uint32_t(c->d) + o + c->x);
    return long_pair(uint32_t(c->db) << 16 | ptr);
  }
  static CPU_INLINE CpuAddr cpu_addr_dp_ind_y(Cpu* c, bool read) {
    const uint8_t o = cpu_fetch8(c);
    dp_penalty(c);
    const uint16_t ptr = bank0_word(c, uint32_t(c->d) + o);
    index_penalty(c, ptr, c->y, read);
    return long_pair((uint32_t(c->db) << 16 | ptr) + c->y);
  }
  static CPU_INLINE uint32_t dp_long_pointer(Cpu* c) {
    const uint8_t o = cpu_fetch8(c);
    dp_penalty(c);
    const uint32_t at = uint32_t(c->d) + o;
    const uint16_t ptr = bank0_word(c, at);
    return uint32_t(bus_read8(c, (at + 2) & 0xFFFF)) << 16 | ptr;
  }
  static CPU_INLINE CpuAddr cpu_addr_dp_ind_long(Cpu* c) { return long_pair(dp_long_pointer(c)); }
  static CPU_INLINE CpuAddr cpu_addr_dp_ind_long_y(Cpu* c) { return long_pair(dp_long_pointer(c) + c->y); }
  static CPU_INLINE CpuAddr cpu_addr_abs(Cpu* c) { return long_pair(uint32_t(c->db) << 16 | cpu_fetch16(c)); }
  static CPU_INLINE CpuAddr cpu_addr_abs_x(Cpu* c, bool read) {
    const uint16_t o = cpu_fetch16(c);
    index_penalty(c, o, c->x, read);
    return long_pair((uint32_t(c->db) << 16 | o) + c->x);
  }
  static CPU_INLINE CpuAddr cpu_addr_abs_y(Cpu* c, bool read) {
    const uint16_t o = cpu_fetch16(c);
    index_penalty(c, o, c->y, read);
    return long_pair((uint32_t(c->db) << 16 | o) + c->y);
  }
  static CPU_INLINE CpuAddr cpu_addr_long(Cpu* c) { return long_pair(cpu_fetch24(c)); }
  static CPU_INLINE CpuAddr cpu_addr_long_x(Cpu* c) { return long_pair(cpu_fetch24(c) + c->x); }
  static CPU_INLINE CpuAddr cpu_addr_sr(Cpu* c) { return bank0_pair(uint32_t(c->s) + cpu_fetch8(c)); }
  static CPU_INLINE CpuAddr cpu_addr_sr_ind_y(Cpu* c) {
    const uint16_t ptr = bank0_word(c, uint32_t(c->s) + cpu_fetch8(c));
    return long_pair((uint32_t(c->db) << 16 | ptr) + c->y);
  }
  // JMP/JSR (abs,X): the pointer lies in the program bank, wrapping within it.
  static CPU_INLINE uint16_t cpu_addr_abs_x_ind(Cpu* c, uint16_t operand) {
    const uint32_t bank = uint32_t(c->pb) << 16;
    const uint16_t at = uint16_t(operand + c->x);
    return cpu_read16(c, {bank | at, bank | uint16_t(at + 1)});
  }

  // ---- operand widths -------------------------------------------------------
  // A 16-bit data read or store costs one cycle more, a 16-bit
  // read-modify-write two.

  // `narrow` is the width flag (M or X) that governs the access.
  static CPU_INLINE uint16_t load(Cpu* c, CpuAddr ad, bool narrow) {
    if (narrow) return bus_read8(c, ad.lo);
    c->cycles++;
    return cpu_read16(c, ad);
  }
  static CPU_INLINE uint16_t immediate(Cpu* c, bool narrow) {
    if (narrow) return cpu_fetch8(c);
    c->cycles++;
    return cpu_fetch16(c);
  }
  static CPU_INLINE void store(Cpu* c, CpuAddr ad, uint16_t v, bool narrow) {
    if (narrow) {
      bus_write8(c, ad.lo, uint8_t(v));
    } else {
      c->cycles++;
      cpu_write16(c, ad, v);
    }
  }
  static CPU_INLINE uint16_t load_m(Cpu* c, CpuAddr ad) { return load(c, ad, c->flag_m); }
  static CPU_INLINE uint16_t load_x(Cpu* c, CpuAddr ad) { return load(c, ad, c->flag_x); }
  static CPU_INLINE uint16_t imm_m(Cpu* c) { return immediate(c, c->flag_m); }
  static CPU_INLINE uint16_t imm_x(Cpu* c) { return immediate(c, c->flag_x); }

  // ---- operations -----------------------------------------------------------

  // Result into A: an 8-bit result keeps A's high byte.
  static CPU_INLINE void set_a(Cpu* c, uint16_t v) {
    if (c->flag_m) {
      c->a = (c->a & 0xFF00) | (v & 0xFF);
      cpu_set_nz8(c, uint8_t(v));
    } else {
      c->a = v;
      cpu_set_nz16(c, v);
    }
  }
  // Result into X or Y: 8-bit index registers have a zero high byte.
  static CPU_INLINE void set_index(Cpu* c, uint16_t* r, uint16_t v) {
    if (c->flag_x) {
      *r = v & 0xFF;
      cpu_set_nz8(c, uint8_t(v));
    } else {
      *r = v;
      cpu_set_nz16(c, v);
    }
  }

  static CPU_INLINE void cpu_lda(Cpu* c, uint16_t v) { set_a(c, v); }
  static CPU_INLINE void cpu_ora(Cpu* c, uint16_t v) { set_a(c, c->a | v); }
  static CPU_INLINE void cpu_and(Cpu* c, uint16_t v) { set_a(c, c->a & v); }
  static CPU_INLINE void cpu_eor(Cpu* c, uint16_t v) { set_a(c, c->a ^ v); }
  static CPU_INLINE void cpu_ldx(Cpu* c, uint16_t v) { set_index(c, &c->x, v); }
  static CPU_INLINE void cpu_ldy(Cpu* c, uint16_t v) { set_index(c, &c->y, v); }

  // A + operand + C, binary or BCD, 8 or 16 bits. SBC is the same sum with
  // the operand complemented; its decimal corrections run the other way.
  template <bool kSubtract>
  static CPU_INLINE void add_with_carry(Cpu* c, uint16_t operand) {
    const bool wide = !c->flag_m;
    const int32_t mask = wide ? 0xFFFF : 0xFF;
    const int top = wide ? 12 : 4;  // bit position of the top BCD digit
    const int32_t a = c->a & mask;
    const int32_t v = (kSubtract ? ~operand : operand) & mask;
    int32_t r;
    if (!c->flag_d) {
      r = a + v + c->flag_c;
    } else {
      // Digits below the top one, lowest first, each with its carry.
      int32_t carry = c->flag_c;
      int32_t low = 0;
      for (int shift = 0; shift < top; shift += 4) {
        int32_t digit = ((a >> shift) & 0xF) + ((v >> shift) & 0xF) + carry;
        if (kSubtract) {
          if (digit <= 0xF) digit -= 6;
        } else if (digit > 9) {
          digit += 6;
        }
        carry = digit > 0xF;
        low |= (digit & 0xF) << shift;
      }
      r = (a & (0xF << top)) + (v & (0xF << top)) + (carry << top) + low;
    }
    // Overflow: both inputs of one sign, the result of the other.
    c->flag_v = ((~(a ^ v) & (a ^ r)) >> (top + 3)) & 1;
    if (c->flag_d) {
      if (kSubtract) {
        if (r <= mask) r -= 6 << top;
      } else if (r >= (0xA << top)) {
        r += 6 << top;
      }
    }
    c->flag_c = r > mask;
    set_a(c, uint16_t(r & mask));
  }
  static CPU_INLINE void cpu_adc(Cpu* c, uint16_t v) { add_with_carry<false>(c, v); }
  static CPU_INLINE void cpu_sbc(Cpu* c, uint16_t v) { add_with_carry<true>(c, v); }

  static CPU_INLINE void compare(Cpu* c, uint16_t reg, uint16_t v, bool wide) {
    if (wide) {
      c->flag_c = reg >= v;
      cpu_set_nz16(c, uint16_t(reg - v));
    } else {
      c->flag_c = uint8_t(reg) >= uint8_t(v);
      cpu_set_nz8(c, uint8_t(reg - v));
    }
  }
  static CPU_INLINE void cpu_cmp(Cpu* c, uint16_t v) { compare(c, c->a, v, !c->flag_m); }
  static CPU_INLINE void cpu_cpx(Cpu* c, uint16_t v) { compare(c, c->x, v, !c->flag_x); }
  static CPU_INLINE void cpu_cpy(Cpu* c, uint16_t v) { compare(c, c->y, v, !c->flag_x); }

  static CPU_INLINE void cpu_bit(Cpu* c, uint16_t v) {
    if (c->flag_m) {
      c->flag_z = (c->a & v & 0xFF) == 0;
      c->flag_n = (v >> 7) & 1;
      c->flag_v = (v >> 6) & 1;
    } else {
      c->flag_z = (c->a & v) == 0;
      c->flag_n = v >> 15;
      c->flag_v = (v >> 14) & 1;
    }
  }
  static CPU_INLINE void cpu_bit_imm(Cpu* c, uint16_t v) {
    c->flag_z = (c->flag_m ? (c->a & v & 0xFF) : (c->a & v)) == 0;
  }

  // Read-modify-write bodies: take the old value (8 or 16 bits as `wide`
  // says), set flags, return the new value.
  static CPU_INLINE uint16_t op_asl(Cpu* c, uint16_t v, bool wide) {
    const int top = wide ? 15 : 7;
    c->flag_c = (v >> top) & 1;
    v = uint16_t(v << 1);
    if (!wide) v &= 0xFF;
    cpu_set_nz(c, v, wide);
    return v;
  }
  static CPU_INLINE uint16_t op_lsr(Cpu* c, uint16_t v, bool wide) {
    c->flag_c = v & 1;
    v >>= 1;
    cpu_set_nz(c, v, wide);
    return v;
  }
  static CPU_INLINE uint16_t op_rol(Cpu* c, uint16_t v, bool wide) {
    const int top = wide ? 15 : 7;
    const uint8_t carry_in = c->flag_c;
    c->flag_c = (v >> top) & 1;
    v = uint16_t(v << 1 | carry_in);
    if (!wide) v &= 0xFF;
    cpu_set_nz(c, v, wide);
    return v;
  }
  static CPU_INLINE uint16_t op_ror(Cpu* c, uint16_t v, bool wide) {
    const int top = wide ? 15 : 7;
    const uint8_t carry_in = c->flag_c;
    c->flag_c = v & 1;
    v = uint16_t(v >> 1 | carry_in << top);
    cpu_set_nz(c, v, wide);
    return v;
  }
  static CPU_INLINE uint16_t op_inc(Cpu* c, uint16_t v, bool wide) {
    v = uint16_t(v + 1);
    if (!wide) v &= 0xFF;
    cpu_set_nz(c, v, wide);
    return v;
  }
  static CPU_INLINE uint16_t op_dec(Cpu* c, uint16_t v, bool wide) {
    v = uint16_t(v - 1);
    if (!wide) v &= 0xFF;
    cpu_set_nz(c, v, wide);
    return v;
  }
  static CPU_INLINE uint16_t op_tsb(Cpu* c, uint16_t v, bool wide) {
    const uint16_t a = wide ? c->a : (c->a & 0xFF);
    c->flag_z = (a & v) == 0;
    return v | a;
  }
  static CPU_INLINE uint16_t op_trb(Cpu* c, uint16_t v, bool wide) {
    const uint16_t a = wide ? c->a : (c->a & 0xFF);
    c->flag_z = (a & v) == 0;
    return v & uint16_t(~a);
  }

  typedef uint16_t (*RmwOp)(Cpu*, uint16_t, bool);

  // Memory read-modify-write at the width M gives.
  template <RmwOp kOp>
  static CPU_INLINE void rmw_mem(Cpu* c, CpuAddr ad) {
    if (c->flag_m) {
      const uint8_t v = bus_read8(c, ad.lo);
      bus_write8(c, ad.lo, uint8_t(kOp(c, v, false)));
    } else {
      c->cycles += 2;
      const uint16_t v = cpu_read16(c, ad);
      cpu_write16_rmw(c, ad, kOp(c, v, true));
    }
  }
  // The accumulator form: 8-bit keeps A's high byte.
  template <RmwOp kOp>
  static CPU_INLINE void rmw_a(Cpu* c) {
    if (c->flag_m)
      c->a = (c->a & 0xFF00) | kOp(c, c->a & 0xFF, false);
    else
      c->a = kOp(c, c->a, true);
  }

  static CPU_INLINE void cpu_sta(Cpu* c, CpuAddr ad) { store(c, ad, c->a, c->flag_m); }
  static CPU_INLINE void cpu_stz(Cpu* c, CpuAddr ad) { store(c, ad, 0, c->flag_m); }
  static CPU_INLINE void cpu_stx(Cpu* c, CpuAddr ad) { store(c, ad, c->x, c->flag_x); }
  static CPU_INLINE void cpu_sty(Cpu* c, CpuAddr ad) { store(c, ad, c->y, c->flag_x); }

  static CPU_INLINE void index_step(Cpu* c, uint16_t* r, int delta) { set_index(c, r, uint16_t(*r + delta)); }

  static CPU_INLINE void branch(Cpu* c, bool taken) {
    const int8_t rel = int8_t(cpu_fetch8(c));
    if (taken) {
      c->cycles++;
      c->pc = uint16_t(c->pc + rel);
    }
  }

  // Pushes and pulls of A, X and Y follow their register's width.
  static CPU_INLINE void push_sized(Cpu* c, uint16_t v, bool narrow) {
    if (narrow) {
      cpu_push8(c, uint8_t(v));
    } else {
      c->cycles++;
      cpu_push16(c, v);
    }
  }
  static CPU_INLINE uint16_t pull_sized(Cpu* c, bool narrow) {
    if (narrow) return cpu_pull8(c);
    c->cycles++;
    return cpu_pull16(c);
  }

  // NMI and IRQ entry, in native and emulation mode alike: PB, PC and P are
  // pushed and the native vector is taken.
  static void cpu_interrupt(Cpu* c, uint32_t vector) {
    cpu_push8(c, c->pb);
    cpu_push16(c, c->pc);
    cpu_push8(c, cpu_get_p(c));
    c->cycles++;
    c->flag_i = 1;
    c->flag_d = 0;
    c->pb = 0;
    c->pc = bank0_word(c, vector);
  }

  static void cpu_brk(Cpu* c) {
    if (c->brk_report && g_brk_reports < kBrkReportLimit) {
      g_brk_reports++;
      std::fprintf(stderr,
                   "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest that "
                   "reaches BRK is off the rails\n",
                   c->pb, uint16_t(c->pc - 1), c->flag_m, c->flag_x, c->flag_e, c->s);
    }
    c->pc++;  // signature byte
    // Only native mode pushes PB here, while RTI always pulls one: a BRK taken
    // in emulation mode and left with RTI returns with one byte less on the
    // stack than it found. Kept as the runtime's guest code expects it.
    if (!c->flag_e) {
      cpu_push8(c, c->pb);
      c->cycles++;
    }
    cpu_push16(c, c->pc);
    cpu_push8(c, uint8_t(cpu_get_p(c) | (c->flag_e ? 0x10 : 0)));
    c->flag_i = 1;
    c->flag_d = 0;
    c->pb = 0;
    c->pc = bank0_word(c, c->flag_e ? kVectorBrkEmulation : kVectorBrkNative);
  }

  static void cpu_cop(Cpu* c) {
    c->pc++;  // signature byte
    cpu_push8(c, c->pb);
    cpu_push16(c, c->pc);
    cpu_push8(c, cpu_get_p(c));
    c->cycles++;
    c->flag_i = 1;
    c->flag_d = 0;
    c->pb = 0;
    c->pc = bank0_word(c, kVectorCop);
  }

  // MVN/MVP: one byte per execution; the instruction repeats itself (PC back
  // over its 3 bytes) until A, the count minus one, runs out.
  static CPU_INLINE void block_move(Cpu* c, int step) {
    const uint8_t dst = cpu_fetch8(c);
    const uint8_t src = cpu_fetch8(c);
    c->db = dst;
    bus_write8(c, uint32_t(dst) << 16 | c->y, bus_read8(c, uint32_t(src) << 16 | c->x));
    const bool more = c->a != 0;
    c->a--;
    c->x = uint16_t(c->x + step);
    c->y = uint16_t(c->y + step);
    if (c->flag_x) {
      c->x &= 0xFF;
      c->y &= 0xFF;
    }
    if (more) c->pc -= 3;
  }

  // The seven A-register families share one opcode layout: base + low bits
  // select the addressing mode.
  #define CPU_READ_GROUP(base, op)                                   \
    case base + 0x01: op(c, load_m(c, cpu_addr_dp_x_ind(c))); break;     \
    case base + 0x03: op(c, load_m(c, cpu_addr_sr(c))); break;           \
    case base + 0x05: op(c, load_m(c, cpu_addr_dp(c))); break;           \
    case base + 0x07: op(c, load_m(c, cpu_addr_dp_ind_long(c))); break;  \
    case base + 0x09: op(c, imm_m(c)); break;                            \
    case base + 0x0D: op(c, load_m(c, cpu_addr_abs(c))); break;          \
    case base + 0x0F: op(c, load_m(c, cpu_addr_long(c))); break;         \
    case base + 0x11: op(c, load_m(c, cpu_addr_dp_ind_y(c, true))); break; \
    case base + 0x12: op(c, load_m(c, cpu_addr_dp_ind(c))); break;       \
    case base + 0x13: op(c, load_m(c, cpu_addr_sr_ind_y(c))); break;     \
    case base + 0x15: op(c, load_m(c, cpu_addr_dp_x(c))); break;         \
    case base + 0x17: op(c, load_m(c, cpu_addr_dp_ind_long_y(c))); break; \
    case base + 0x19: op(c, load_m(c, cpu_addr_abs_y(c, true))); break;  \
    case base + 0x1D: op(c, load_m(c, cpu_addr_abs_x(c, true))); break;  \
    case base + 0x1F: op(c, load_m(c, cpu_addr_long_x(c))); break;

  // The shifts, INC and DEC: dp, abs, dp,X, abs,X at base + 6, E, 16, 1E.
  #define CPU_RMW_GROUP(base, fn)                                  \
    case base + 0x06: rmw_mem<fn>(c, cpu_addr_dp(c)); break;          \
    case base + 0x0E: rmw_mem<fn>(c, cpu_addr_abs(c)); break;         \
    case base + 0x16: rmw_mem<fn>(c, cpu_addr_dp_x(c)); break;        \
    case base + 0x1E: rmw_mem<fn>(c, cpu_addr_abs_x(c, false)); break;

  static CPU_INLINE void cpu_execute(Cpu* c, uint8_t opcode) {
    switch (opcode) {
      CPU_READ_GROUP(0x00, cpu_ora)
      CPU_READ_GROUP(0x20, cpu_and)
      CPU_READ_GROUP(0x40, cpu_eor)
      CPU_READ_GROUP(0x60, cpu_adc)
      CPU_READ_GROUP(0xA0, cpu_lda)
      CPU_READ_GROUP(0xC0, cpu_cmp)
      CPU_READ_GROUP(0xE0, cpu_sbc)

      // STA (no immediate form: $89 is BIT #).
      case 0x81: cpu_sta(c, cpu_addr_dp_x_ind(c)); break;
      case 0x83: cpu_sta(c, cpu_addr_sr(c)); break;
      case 0x85: cpu_sta(c, cpu_addr_dp(c)); break;
      case 0x87: cpu_sta(c, cpu_addr_dp_ind_long(c)); break;
      case 0x8D: cpu_sta(c, cpu_addr_abs(c)); break;
      case 0x8F: cpu_sta(c, cpu_addr_long(c)); break;
      case 0x91: cpu_sta(c, cpu_addr_dp_ind_y(c, false)); break;
      case 0x92: cpu_sta(c, cpu_addr_dp_ind(c)); break;
      case 0x93: cpu_sta(c, cpu_addr_sr_ind_y(c)); break;
      case 0x95: cpu_sta(c, cpu_addr_dp_x(c)); break;
      case 0x97: cpu_sta(c, cpu_addr_dp_ind_long_y(c)); break;
      case 0x99: cpu_sta(c, cpu_addr_abs_y(c, false)); break;
      case 0x9D: cpu_sta(c, cpu_addr_abs_x(c, false)); break;
      case 0x9F: cpu_sta(c, cpu_addr_long_x(c)); break;

      case 0x64: cpu_stz(c, cpu_addr_dp(c)); break;
      case 0x74: cpu_stz(c, cpu_addr_dp_x(c)); break;
      case 0x9C: cpu_stz(c, cpu_addr_abs(c)); break;
      case 0x9E: cpu_stz(c, cpu_addr_abs_x(c, false)); break;
      case 0x86: cpu_stx(c, cpu_addr_dp(c)); break;
      case 0x96: cpu_stx(c, cpu_addr_dp_y(c)); break;
      case 0x8E: cpu_stx(c, cpu_addr_abs(c)); break;
      case 0x84: cpu_sty(c, cpu_addr_dp(c)); break;
      case 0x94: cpu_sty(c, cpu_addr_dp_x(c)); break;
      case 0x8C: cpu_sty(c, cpu_addr_abs(c)); break;

      case 0xA2: cpu_ldx(c, imm_x(c)); break;
      case 0xA6: cpu_ldx(c, load_x(c, cpu_addr_dp(c))); break;
      case 0xB6: cpu_ldx(c, load_x(c, cpu_addr_dp_y(c))); break;
      case 0xAE: cpu_ldx(c, load_x(c, cpu_addr_abs(c))); break;
      case 0xBE: cpu_ldx(c, load_x(c, cpu_addr_abs_y(c, true))); break;
      case 0xA0: cpu_ldy(c, imm_x(c)); break;
      case 0xA4: cpu_ldy(c, load_x(c, cpu_addr_dp(c))); break;
      case 0xB4: cpu_ldy(c, load_x(c, cpu_addr_dp_x(c))); break;
      case 0xAC: cpu_ldy(c, load_x(c, cpu_addr_abs(c))); break;
      case 0xBC: cpu_ldy(c, load_x(c, cpu_addr_abs_x(c, true))); break;
      case 0xE0: cpu_cpx(c, imm_x(c)); break;
      case 0xE4: cpu_cpx(c, load_x(c, cpu_addr_dp(c))); break;
      case 0xEC: cpu_cpx(c, load_x(c, cpu_addr_abs(c))); break;
      case 0xC0: cpu_cpy(c, imm_x(c)); break;
      case 0xC4: cpu_cpy(c, load_x(c, cpu_addr_dp(c))); break;
      case 0xCC: cpu_cpy(c, load_x(c, cpu_addr_abs(c))); break;

      case 0x24: cpu_bit(c, load_m(c, cpu_addr_dp(c))); break;
      case 0x2C: cpu_bit(c, load_m(c, cpu_addr_abs(c))); break;
      case 0x34: cpu_bit(c, load_m(c, cpu_addr_dp_x(c))); break;
      case 0x3C: cpu_bit(c, load_m(c, cpu_addr_abs_x(c, true))); break;
      case 0x89: cpu_bit_imm(c, imm_m(c)); break;

      CPU_RMW_GROUP(0x00, op_asl)
      CPU_RMW_GROUP(0x20, op_rol)
      CPU_RMW_GROUP(0x40, op_lsr)
      CPU_RMW_GROUP(0x60, op_ror)
      CPU_RMW_GROUP(0xC0, op_dec)
      CPU_RMW_GROUP(0xE0, op_inc)
      case 0x0A: rmw_a<op_asl>(c); break;
      case 0x2A: rmw_a<op_rol>(c); break;
      case 0x4A: rmw_a<op_lsr>(c); break;
      case 0x6A: rmw_a<op_ror>(c); break;
      case 0x3A: rmw_a<op_dec>(c); break;
      case 0x1A: rmw_a<op_inc>(c); break;
      case 0x04: rmw_mem<op_tsb>(c, cpu_addr_dp(c)); break;
      case 0x0C: rmw_mem<op_tsb>(c, cpu_addr_abs(c)); break;
      case 0x14: rmw_mem<op_trb>(c, cpu_addr_dp(c)); break;
      case 0x1C: rmw_mem<op_trb>(c, cpu_addr_abs(c)); break;

      // Branches: a taken conditional branch costs one more cycle.
      case 0x10: branch(c, !c->flag_n); break;
      case 0x30: branch(c, c->flag_n); break;
      case 0x50: branch(c, !c->flag_v); break;
      case 0x70: branch(c, c->flag_v); break;
      case 0x90: branch(c, !c->flag_c); break;
      case 0xB0: branch(c, c->flag_c); break;
      case 0xD0: branch(c, !c->flag_z); break;
      case 0xF0: branch(c, c->flag_z); break;
      case 0x80: {  // BRA
        const int8_t rel = int8_t(cpu_fetch8(c));
        c->pc = uint16_t(c->pc + rel);
        break;
      }
      case 0x82: {  // BRL
        const uint16_t rel = cpu_fetch16(c);
        c->pc = uint16_t(c->pc + rel);
        break;
      }

      case 0x18: c->flag_c = 0; break;
      case 0x38: c->flag_c = 1; break;
      case 0x58: c->flag_i = 0; break;
      case 0x78: c->flag_i = 1; break;
      case 0xB8: c->flag_v = 0; break;
      case 0xD8: c->flag_d = 0; break;
      case 0xF8: c->flag_d = 1; break;
      case 0xC2: cpu_set_p(c, cpu_get_p(c) & ~cpu_fetch8(c)); break;  // REP
      case 0xE2: cpu_set_p(c, cpu_get_p(c) | cpu_fetch8(c)); break;   // SEP
      case 0xFB: {  // XCE
        const uint8_t carry = c->flag_c;
        c->flag_c = c->flag_e;
        c->flag_e = carry;
        cpu_set_p(c, cpu_get_p(c));
        break;
      }

      case 0xAA: set_index(c, &c->x, c->a); break;  // TAX
      case 0xA8: set_index(c, &c->y, c->a); break;  // TAY
      case 0xBA: set_index(c, &c->x, c->s); break;  // TSX
      case 0x9B: set_index(c, &c->y, c->x); break;  // TXY
      case 0xBB: set_index(c, &c->x, c->y); break;  // TYX
      case 0x8A: set_a(c, c->x); break;             // TXA
      case 0x98: set_a(c, c->y); break;             // TYA
      // TXS and TCS copy all 16 bits, in emulation mode too.
      case 0x9A: c->s = c->x; break;
      case 0x1B: c->s = c->a; break;
      case 0x3B: c->a = c->s; cpu_set_nz16(c, c->a); break;  // TSC
      case 0x5B: c->d = c->a; cpu_set_nz16(c, c->d); break;  // TCD
      case 0x7B: c->a = c->d; cpu_set_nz16(c, c->a); break;  // TDC
      case 0xEB:                                              // XBA
        c->a = uint16_t(c->a >> 8 | c->a << 8);
        cpu_set_nz8(c, uint8_t(c->a));
        break;

      case 0xE8: index_step(c, &c->x, 1); break;   // INX
      case 0xC8: index_step(c, &c->y, 1); break;   // INY
      case 0xCA: index_step(c, &c->x, -1); break;  // DEX
      case 0x88: index_step(c, &c->y, -1); break;  // DEY

      case 0x48: push_sized(c, c->a, c->flag_m); break;  // PHA
      case 0xDA: push_sized(c, c->x, c->flag_x); break;  // PHX
      case 0x5A: push_sized(c, c->y, c->flag_x); break;  // PHY
      case 0x68: set_a(c, pull_sized(c, c->flag_m)); break;
      case 0xFA: set_index(c, &c->x, pull_sized(c, c->flag_x)); break;
      case 0x7A: set_index(c, &c->y, pull_sized(c, c->flag_x)); break;
      case 0x08: cpu_push8(c, cpu_get_p(c)); break;  // PHP
      case 0x28: cpu_set_p(c, cpu_pull8(c)); break;  // PLP
      case 0x8B: cpu_push8(c, c->db); break;         // PHB
      case 0xAB:                                     // PLB
        c->db = cpu_pull8(c);
        cpu_set_nz8(c, c->db);
        break;
      case 0x0B: cpu_push16(c, c->d); break;  // PHD
      case 0x2B:                              // PLD
        c->d = cpu_pull16(c);
        cpu_set_nz16(c, c->d);
        break;
      case 0x4B: cpu_push8(c, c->pb); break;  // PHK
      case 0xF4: {                            // PEA
        const uint16_t v = cpu_fetch16(c);
        if (v == kPeaOperandThatClearsY) c->y = 0;
        cpu_push16(c, v);
        break;
      }
      case 0xD4: cpu_push16(c, cpu_read16(c, cpu_addr_dp(c))); break;  // PEI
      case 0x62: {                                                      // PER
        const uint16_t rel = cpu_fetch16(c);
        cpu_push16(c, uint16_t(c->pc + rel));
        break;
      }

      case 0x4C: c->pc = cpu_fetch16(c); break;  // JMP abs
      case 0x5C: {                               // JML long
        const uint32_t target = cpu_fetch24(c);
        c->pc = uint16_t(target);
        c->pb = uint8_t(target >> 16);
        break;
      }
      case 0x6C: c->pc = bank0_word(c, cpu_fetch16(c)); break;  // JMP (abs)
      case 0x7C: {                                              // JMP (abs,X)
        const uint16_t operand = cpu_fetch16(c);
        c->pc = cpu_addr_abs_x_ind(c, operand);
        break;
      }
      case 0xDC: {  // JML [abs]
        const uint16_t operand = cpu_fetch16(c);
        const uint16_t target = bank0_word(c, operand);
        c->pb = bus_read8(c, uint16_t(operand + 2));
        c->pc = target;
        break;
      }
      case 0x20: {  // JSR abs: pushes the address of its last operand byte
        const uint16_t target = cpu_fetch16(c);
        cpu_push16(c, uint16_t(c->pc - 1));
        c->pc = target;
        break;
      }
      case 0xFC: {  // JSR (abs,X)
        const uint16_t operand = cpu_fetch16(c);
        cpu_push16(c, uint16_t(c->pc - 1));
        c->pc = cpu_addr_abs_x_ind(c, operand);
        break;
      }
      case 0x22: {  // JSL
        const uint32_t target = cpu_fetch24(c);
        cpu_push8(c, c->pb);
        cpu_push16(c, uint16_t(c->pc - 1));
        c->pc = uint16_t(target);
        c->pb = uint8_t(target >> 16);
        break;
      }
      case 0x60: c->pc = uint16_t(cpu_pull16(c) + 1); break;  // RTS
      case 0x6B:                                              // RTL
        c->pc = uint16_t(cpu_pull16(c) + 1);
        c->pb = cpu_pull8(c);
        break;
      case 0x40:  // RTI: PB is pulled in emulation mode too
        cpu_set_p(c, cpu_pull8(c));
        c->pc = cpu_pull16(c);
        c->pb = cpu_pull8(c);
        c->cycles++;
        break;

      case 0x00: cpu_brk(c); break;
      case 0x02: cpu_cop(c); break;
      case 0x42: c->pc++; break;  // WDM: skips its operand byte
      case 0xEA: break;           // NOP
      case 0xCB: c->waiting = 1; break;
      case 0xDB: c->stopped = 1; break;
      case 0x44: block_move(c, -1); break;  // MVP
      case 0x54: block_move(c, 1); break;   // MVN
    }
  }

  #undef CPU_READ_GROUP
  #undef CPU_RMW_GROUP

  // Pending interrupt state: irq_wanted, nmi_wanted, waiting and stopped are
  // adjacent bytes, so "anything pending" is one 32-bit load.
  static_assert(offsetof(Cpu, stopped) - offsetof(Cpu, irq_wanted) == 3, "interrupt bytes are adjacent");
  static CPU_INLINE bool anything_pending(const Cpu* c) {
    uint32_t word;
    std::memcpy(&word, &c->irq_wanted, sizeof word);
    return word != 0;
  }

  template <bool kProfiled>
  static CPU_INLINE uint32_t cpu_step_impl(Cpu* c) {
    c->cycles = 0;
    if (__builtin_expect(anything_pending(c), 0)) {
      if (c->stopped) return 1;
      if (c->waiting) {
        if (!c->nmi_wanted && !c->irq_wanted) return 1;
        c->waiting = 0;
      }
      if (c->nmi_wanted) {
        c->nmi_wanted = 0;
        c->cycles = 7;
        cpu_interrupt(c, kVectorNmi);
        return c->cycles;
      }
      if (c->irq_wanted && !c->flag_i) {
        c->irq_wanted = 0;
        c->cycles = 7;
        cpu_interrupt(c, kVectorIrq);
        return c->cycles;
      }
    }

    const uint32_t address = uint32_t(c->pb) << 16 | c->pc;
    const uint8_t opcode = bus_read8(c, address);
    c->pc++;
    cpu_last_opcode_address = address;
    c->cycles = kCycleTable[opcode];
    c->opcode = opcode;

    // Every 64th instruction is timed when the opcode histogram is on.
    const bool timed = kProfiled && (g_switches & kSwitchOpcodeHist) && (g_total_instructions & 63) == 0;
    const uint64_t start = timed ? cpu_clock_ns() : 0;
    cpu_execute(c, opcode);
    if (timed) {
      uint64_t took = cpu_clock_ns() - start;
      if (took > 0xFFFFFFFFu) took = 0xFFFFFFFFu;
      g_profile.opcodes[opcode].samples++;
      g_profile.opcodes[opcode].nanoseconds += took;
    }

    const uint32_t cycles = c->cycles;
    g_total_instructions++;
    g_total_cycles += cycles;
    CpuPageProfile& page = g_profile.pages[address >> 8];
    page.cycles += cycles;
    page.instructions++;
    return cycles;
  }
};

// The Cpu's callbacks as a bus (cpu_step's).
struct CallbackBus {
  static CPU_INLINE uint8_t read8(Cpu* c, uint32_t a) { return c->read8(c->ctx, a); }
  static CPU_INLINE void write8(Cpu* c, uint32_t a, uint8_t v) { c->write8(c->ctx, a, v); }
  static CPU_INLINE bool read16(Cpu* c, uint32_t lo, uint32_t hi, uint16_t* out) {
    return c->read16 && c->read16(c->ctx, lo, hi, out);
  }
  static CPU_INLINE bool write16(Cpu* c, uint32_t lo, uint32_t hi, uint16_t v, bool read_modify_write) {
    return c->write16 && c->write16(c->ctx, lo, hi, v, read_modify_write);
  }
};

}  // namespace cpu_core

// cpu_step over Bus. With a profiling switch on the step goes to cpu_step,
// which times it; Bus must then answer as the Cpu's callbacks do.
template <class Bus>
inline uint32_t cpu_step_with(Cpu* c) {
  if (__builtin_expect(cpu_core::g_switches != 0, 0)) return cpu_step(c);
  return cpu_core::Core<Bus>::template cpu_step_impl<false>(c);
}

#undef CPU_INLINE
