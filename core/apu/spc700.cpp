// SPC700 interpreter: one switch over the 256 opcodes; every opcode is
// defined. Whole instructions execute at once and report their cycle count.
#include "core/apu/spc700.h"

#include <cstdio>
#include <cstdlib>

#include "base/save_stream.h"
#include "core/apu/apu.h"

namespace {

// Cycles per opcode (row = high nibble). A taken conditional branch adds 2.
// EI and DI are charged 2 cycles: the APU's timing rests on this table.
constexpr uint8_t kCycles[256] = {
    // 0 1  2  3  4  5  6  7  8  9  A  B  C  D  E   F
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,   // 0
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,   // 1
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,   // 2
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,   // 3
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,   // 4
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,   // 5
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,   // 6
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,   // 7
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,   // 8
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,  // 9
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,   // A
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,   // B
    2, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,   // C
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6, 3,   // D
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,   // E
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,   // F
};

constexpr uint8_t kBranchTakenCycles = 2;

// --- trace (CORVELQUIN_SPC_TRACE) -------------------------------------------
// The last 65,536 (pc, opcode) pairs, printed when the processor halts. The
// switch is on whenever the variable exists, even with an empty value.

constexpr uint32_t kTraceEntries = 65536;
struct TraceEntry {
  uint16_t pc;
  uint8_t opcode;
};
TraceEntry g_trace[kTraceEntries];
uint32_t g_trace_next;   // free-running write position
uint32_t g_trace_count;  // entries stored since the last dump, at most kTraceEntries
int g_trace_state = -1;  // -1 not read yet, 0 off, 1 on

bool trace_on() {
  if (g_trace_state < 0) g_trace_state = std::getenv("CORVELQUIN_SPC_TRACE") != nullptr;
  return g_trace_state != 0;
}

void trace_record(uint16_t pc, uint8_t opcode) {
  g_trace[g_trace_next & (kTraceEntries - 1)] = {pc, opcode};
  g_trace_next++;
  if (g_trace_count < kTraceEntries) g_trace_count++;
}

void trace_dump_halt(uint16_t pc, uint8_t opcode) {
  const char* name = opcode == 0xEF ? "SLEEP" : opcode == 0xFF ? "STOP" : "other";
  std::fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n", pc, opcode, name,
               g_trace_count);
  for (uint32_t i = g_trace_count; i > 0; --i) {
    const TraceEntry& e = g_trace[(g_trace_next - i) & (kTraceEntries - 1)];
    std::fprintf(stderr, "[spc] %04x: %02x\n", e.pc, e.opcode);
  }
  g_trace_count = 0;
}

// --- bus and flag helpers ---------------------------------------------------

inline uint8_t rd(Spc* s, uint16_t address) { return apu_read(s->apu, address); }
inline void wr(Spc* s, uint16_t address, uint8_t v) { apu_write(s->apu, address, v); }
// Opcode and operand bytes: RAM and the boot ROM in place, the register
// page $00F0-$00FF through apu_read.
inline uint8_t fetch(Spc* s) {
  const uint16_t at = s->pc++;
  return (at & 0xFFF0) == 0x00F0 ? apu_read(s->apu, at) : apu_read_memory(s->apu, at);
}
inline uint16_t fetch16(Spc* s) {
  const uint8_t lo = fetch(s);
  return uint16_t(lo | fetch(s) << 8);
}
inline uint16_t dp_base(const Spc* s) { return uint16_t(s->flag_p << 8); }
// The byte after `address` inside the same direct page.
inline uint16_t dp_next(uint16_t address) { return uint16_t((address & 0xFF00) | ((address + 1) & 0xFF)); }

inline void set_nz(Spc* s, uint8_t v) {
  s->flag_n = v >> 7;
  s->flag_z = v == 0;
}
inline void set_nz16(Spc* s, uint16_t v) {
  s->flag_n = v >> 15;
  s->flag_z = v == 0;
}

// Stores read their destination once before writing it.
inline void store(Spc* s, uint16_t address, uint8_t v) {
  rd(s, address);
  wr(s, address, v);
}

inline void push(Spc* s, uint8_t v) { wr(s, uint16_t(0x0100 | s->sp--), v); }
inline uint8_t pop(Spc* s) { return rd(s, uint16_t(0x0100 | ++s->sp)); }

// Adds with carry and sets N V H Z C; used by ADC, SBC (operand complemented)
// and the two halves of ADDW / SUBW.
inline uint8_t add8(Spc* s, uint8_t a, uint8_t b, uint8_t carry) {
  const uint32_t r = uint32_t(a) + b + carry;
  s->flag_c = r > 0xFF;
  s->flag_h = ((a ^ b ^ r) & 0x10) != 0;
  s->flag_v = (~(a ^ b) & (a ^ r) & 0x80) != 0;
  set_nz(s, uint8_t(r));
  return uint8_t(r);
}

inline void compare(Spc* s, uint8_t reg, uint8_t v) {
  const uint32_t r = uint32_t(reg) - v;
  s->flag_c = reg >= v;
  set_nz(s, uint8_t(r));
}

inline uint8_t asl8(Spc* s, uint8_t v) {
  s->flag_c = v >> 7;
  v = uint8_t(v << 1);
  set_nz(s, v);
  return v;
}
inline uint8_t lsr8(Spc* s, uint8_t v) {
  s->flag_c = v & 1;
  v >>= 1;
  set_nz(s, v);
  return v;
}
inline uint8_t rol8(Spc* s, uint8_t v) {
  const uint8_t c = s->flag_c;
  s->flag_c = v >> 7;
  v = uint8_t(v << 1 | c);
  set_nz(s, v);
  return v;
}
inline uint8_t ror8(Spc* s, uint8_t v) {
  const uint8_t c = s->flag_c;
  s->flag_c = v & 1;
  v = uint8_t(v >> 1 | c << 7);
  set_nz(s, v);
  return v;
}
inline uint8_t inc8(Spc* s, uint8_t v) {
  set_nz(s, ++v);
  return v;
}
inline uint8_t dec8(Spc* s, uint8_t v) {
  set_nz(s, --v);
  return v;
}

inline void branch(Spc* s, bool taken) {
  const int8_t rel = int8_t(fetch(s));
  if (!taken) return;
  s->pc = uint16_t(s->pc + rel);
  s->cycles += kBranchTakenCycles;
}

// mem.bit operand: 13-bit address, bit number in the top three bits.
inline uint16_t mem_bit(Spc* s, uint8_t* bit) {
  const uint16_t operand = fetch16(s);
  *bit = uint8_t(operand >> 13);
  return operand & 0x1FFF;
}

// YA as one 16-bit register.
inline uint16_t ya(const Spc* s) { return uint16_t(s->y << 8 | s->a); }
inline void set_ya(Spc* s, uint16_t v) {
  s->a = uint8_t(v);
  s->y = uint8_t(v >> 8);
}
// The word at a direct-page address, high byte wrapping inside the page.
inline uint16_t read_dp_word(Spc* s, uint16_t address) { return spc_read_word(s, address, dp_next(address)); }

// YA + w, or YA - w as YA + ~w + 1: C out of bit 15, H out of bit 11, V from
// the signs, N and Z of the 16-bit result.
inline uint16_t add16(Spc* s, uint16_t a, uint16_t b, uint8_t carry) {
  const uint32_t r = uint32_t(a) + b + carry;
  s->flag_c = r > 0xFFFF;
  s->flag_h = ((a ^ b ^ r) & 0x1000) != 0;
  s->flag_v = (~(a ^ b) & (a ^ r) & 0x8000) != 0;
  set_nz16(s, uint16_t(r));
  return uint16_t(r);
}

// DIV YA,X. A gets the quotient's low byte, Y the remainder; V marks a
// quotient above 255. X = 0 gives A = $FF and Y = the old A.
void divide(Spc* s) {
  const uint16_t dividend = ya(s);
  s->flag_h = (s->x & 15) <= (s->y & 15);
  if (s->x == 0) {
    s->y = s->a;
    s->a = 0xFF;
    s->flag_v = 1;
  } else {
    const uint32_t q = dividend / s->x;
    s->y = uint8_t(dividend % s->x);
    s->a = uint8_t(q);
    s->flag_v = q > 0xFF;
  }
  set_nz(s, s->a);
}

void daa(Spc* s) {
  if (s->flag_c || s->a > 0x99) {
    s->a = uint8_t(s->a + 0x60);
    s->flag_c = 1;
  }
  if (s->flag_h || (s->a & 0x0F) > 9) s->a = uint8_t(s->a + 6);
  set_nz(s, s->a);
}

void das(Spc* s) {
  if (!s->flag_c || s->a > 0x99) {
    s->a = uint8_t(s->a - 0x60);
    s->flag_c = 0;
  }
  if (!s->flag_h || (s->a & 0x0F) > 9) s->a = uint8_t(s->a - 6);
  set_nz(s, s->a);
}

void call(Spc* s, uint16_t target) {
  spc_push16(s, s->pc);
  s->pc = target;
}

}  // namespace

// --- status byte --------------------------------------------------------------

uint8_t spc_get_psw(const Spc* s) {
  return uint8_t(s->flag_n << 7 | s->flag_v << 6 | s->flag_p << 5 | s->flag_b << 4 | s->flag_h << 3 |
                 s->flag_i << 2 | s->flag_z << 1 | s->flag_c);
}

void spc_set_psw(Spc* s, uint8_t psw) {
  s->flag_n = psw >> 7 & 1;
  s->flag_v = psw >> 6 & 1;
  s->flag_p = psw >> 5 & 1;
  s->flag_b = psw >> 4 & 1;
  s->flag_h = psw >> 3 & 1;
  s->flag_i = psw >> 2 & 1;
  s->flag_z = psw >> 1 & 1;
  s->flag_c = psw & 1;
}

// --- addressing modes -------------------------------------------------------

uint16_t spc_addr_dp(Spc* s) { return uint16_t(dp_base(s) | fetch(s)); }
uint16_t spc_addr_dp_x(Spc* s) { return uint16_t(dp_base(s) | uint8_t(fetch(s) + s->x)); }
uint16_t spc_addr_dp_y(Spc* s) { return uint16_t(dp_base(s) | uint8_t(fetch(s) + s->y)); }
uint16_t spc_addr_dp_x_ind(Spc* s) { return read_dp_word(s, spc_addr_dp_x(s)); }
uint16_t spc_addr_dp_ind_y(Spc* s) { return uint16_t(read_dp_word(s, spc_addr_dp(s)) + s->y); }
uint16_t spc_addr_abs(Spc* s) { return fetch16(s); }
uint16_t spc_addr_abs_x(Spc* s) { return uint16_t(fetch16(s) + s->x); }
uint16_t spc_addr_abs_y(Spc* s) { return uint16_t(fetch16(s) + s->y); }

// --- accumulator and index operations ------------------------------------------

void spc_or_a(Spc* s, uint8_t v) { set_nz(s, s->a |= v); }
void spc_and_a(Spc* s, uint8_t v) { set_nz(s, s->a &= v); }
void spc_eor_a(Spc* s, uint8_t v) { set_nz(s, s->a ^= v); }
void spc_adc(Spc* s, uint8_t v) { s->a = add8(s, s->a, v, s->flag_c); }
void spc_sbc(Spc* s, uint8_t v) { s->a = add8(s, s->a, uint8_t(~v), s->flag_c); }
void spc_cmp_a(Spc* s, uint8_t v) { compare(s, s->a, v); }
void spc_cmp_x(Spc* s, uint8_t v) { compare(s, s->x, v); }
void spc_cmp_y(Spc* s, uint8_t v) { compare(s, s->y, v); }
void spc_store_a(Spc* s, uint16_t address) { store(s, address, s->a); }

// --- memory-to-memory operations ---------------------------------------------------

void spc_or_mem(Spc* s, uint16_t address, uint8_t v) {
  const uint8_t r = uint8_t(rd(s, address) | v);
  set_nz(s, r);
  wr(s, address, r);
}
void spc_and_mem(Spc* s, uint16_t address, uint8_t v) {
  const uint8_t r = uint8_t(rd(s, address) & v);
  set_nz(s, r);
  wr(s, address, r);
}
void spc_eor_mem(Spc* s, uint16_t address, uint8_t v) {
  const uint8_t r = uint8_t(rd(s, address) ^ v);
  set_nz(s, r);
  wr(s, address, r);
}
void spc_adc_mem(Spc* s, uint16_t address, uint8_t v) { wr(s, address, add8(s, rd(s, address), v, s->flag_c)); }
void spc_sbc_mem(Spc* s, uint16_t address, uint8_t v) {
  wr(s, address, add8(s, rd(s, address), uint8_t(~v), s->flag_c));
}
void spc_cmp_mem(Spc* s, uint16_t address, uint8_t v) { compare(s, rd(s, address), v); }

// --- read-modify-write ----------------------------------------------------------

void spc_asl_mem(Spc* s, uint16_t address) { wr(s, address, asl8(s, rd(s, address))); }
void spc_lsr_mem(Spc* s, uint16_t address) { wr(s, address, lsr8(s, rd(s, address))); }
void spc_rol_mem(Spc* s, uint16_t address) { wr(s, address, rol8(s, rd(s, address))); }
void spc_ror_mem(Spc* s, uint16_t address) { wr(s, address, ror8(s, rd(s, address))); }
void spc_inc_mem(Spc* s, uint16_t address) { wr(s, address, inc8(s, rd(s, address))); }
void spc_dec_mem(Spc* s, uint16_t address) { wr(s, address, dec8(s, rd(s, address))); }

// --- words and stack ---------------------------------------------------------------

uint16_t spc_read_word(Spc* s, uint16_t low, uint16_t high) {
  const uint8_t lo = rd(s, low);
  return uint16_t(lo | rd(s, high) << 8);
}
void spc_write_word(Spc* s, uint16_t low, uint16_t high, uint16_t value) {
  wr(s, low, uint8_t(value));
  wr(s, high, uint8_t(value >> 8));
}
void spc_push16(Spc* s, uint16_t value) {
  push(s, uint8_t(value >> 8));
  push(s, uint8_t(value));
}
uint16_t spc_pop16(Spc* s) {
  const uint8_t lo = pop(s);
  return uint16_t(lo | pop(s) << 8);
}

// --- execution ---------------------------------------------------------------------

// The six ALU operations share one layout across two opcode rows: the even
// row holds dp, abs, (X), [dp+X], #imm and dp,dp in columns 4-9, the odd row
// dp+X, abs+X, abs+Y, [dp]+Y, dp,#imm and (X),(Y).
#define SPC_ALU_ROWS(base, op_a, op_mem)                           \
  case base + 0x04: op_a(s, rd(s, spc_addr_dp(s))); break;         \
  case base + 0x05: op_a(s, rd(s, spc_addr_abs(s))); break;        \
  case base + 0x06: op_a(s, rd(s, uint16_t(dp_base(s) | s->x))); break; \
  case base + 0x07: op_a(s, rd(s, spc_addr_dp_x_ind(s))); break;   \
  case base + 0x08: op_a(s, fetch(s)); break;                      \
  case base + 0x09: {                                              \
    const uint8_t src = rd(s, spc_addr_dp(s));                     \
    op_mem(s, spc_addr_dp(s), src);                                \
    break;                                                         \
  }                                                                \
  case base + 0x14: op_a(s, rd(s, spc_addr_dp_x(s))); break;       \
  case base + 0x15: op_a(s, rd(s, spc_addr_abs_x(s))); break;      \
  case base + 0x16: op_a(s, rd(s, spc_addr_abs_y(s))); break;      \
  case base + 0x17: op_a(s, rd(s, spc_addr_dp_ind_y(s))); break;   \
  case base + 0x18: {                                              \
    const uint8_t imm = fetch(s);                                  \
    op_mem(s, spc_addr_dp(s), imm);                                \
    break;                                                         \
  }                                                                \
  case base + 0x19: {                                              \
    const uint8_t src = rd(s, uint16_t(dp_base(s) | s->y));        \
    op_mem(s, uint16_t(dp_base(s) | s->x), src);                   \
    break;                                                         \
  }

// Shifts, rotates and INC/DEC: dp and abs in the even row, dp+X and the
// accumulator in the odd row.
#define SPC_RMW_ROWS(base, op_mem, op8)                          \
  case base + 0x0B: op_mem(s, spc_addr_dp(s)); break;           \
  case base + 0x0C: op_mem(s, spc_addr_abs(s)); break;          \
  case base + 0x1B: op_mem(s, spc_addr_dp_x(s)); break;         \
  case base + 0x1C: s->a = op8(s, s->a); break;

// TCALL n: vector at $FFDE - 2n.
#define SPC_TCALL(n)                                                   \
  case (n) << 4 | 0x01: {                                              \
    const uint16_t vector = uint16_t(0xFFDE - 2 * (n));                \
    call(s, spc_read_word(s, vector, uint16_t(vector + 1)));           \
    break;                                                             \
  }
// SET1 / CLR1 dp.n and BBS / BBC dp.n,rel.
#define SPC_BIT_OPS(n)                                                         \
  case (n) << 5 | 0x02: {                                                      \
    const uint16_t at = spc_addr_dp(s);                                        \
    wr(s, at, uint8_t(rd(s, at) | 1 << (n)));                                  \
    break;                                                                     \
  }                                                                            \
  case (n) << 5 | 0x12: {                                                      \
    const uint16_t at = spc_addr_dp(s);                                        \
    wr(s, at, uint8_t(rd(s, at) & ~(1 << (n))));                               \
    break;                                                                     \
  }                                                                            \
  case (n) << 5 | 0x03: branch(s, (rd(s, spc_addr_dp(s)) >> (n) & 1) != 0); break; \
  case (n) << 5 | 0x13: branch(s, (rd(s, spc_addr_dp(s)) >> (n) & 1) == 0); break;

void spc_execute(Spc* s, uint8_t op) {
  switch (op) {
    SPC_ALU_ROWS(0x00, spc_or_a, spc_or_mem)
    SPC_ALU_ROWS(0x20, spc_and_a, spc_and_mem)
    SPC_ALU_ROWS(0x40, spc_eor_a, spc_eor_mem)
    SPC_ALU_ROWS(0x60, spc_cmp_a, spc_cmp_mem)
    SPC_ALU_ROWS(0x80, spc_adc, spc_adc_mem)
    SPC_ALU_ROWS(0xA0, spc_sbc, spc_sbc_mem)

    SPC_RMW_ROWS(0x00, spc_asl_mem, asl8)
    SPC_RMW_ROWS(0x20, spc_rol_mem, rol8)
    SPC_RMW_ROWS(0x40, spc_lsr_mem, lsr8)
    SPC_RMW_ROWS(0x60, spc_ror_mem, ror8)
    SPC_RMW_ROWS(0x80, spc_dec_mem, dec8)
    SPC_RMW_ROWS(0xA0, spc_inc_mem, inc8)

    SPC_TCALL(0) SPC_TCALL(1) SPC_TCALL(2) SPC_TCALL(3)
    SPC_TCALL(4) SPC_TCALL(5) SPC_TCALL(6) SPC_TCALL(7)
    SPC_TCALL(8) SPC_TCALL(9) SPC_TCALL(10) SPC_TCALL(11)
    SPC_TCALL(12) SPC_TCALL(13) SPC_TCALL(14) SPC_TCALL(15)

    SPC_BIT_OPS(0) SPC_BIT_OPS(1) SPC_BIT_OPS(2) SPC_BIT_OPS(3)
    SPC_BIT_OPS(4) SPC_BIT_OPS(5) SPC_BIT_OPS(6) SPC_BIT_OPS(7)

    // --- control ---
    case 0x00: break;  // NOP
    case 0xEF:         // SLEEP
    case 0xFF:         // STOP
      s->halted = 1;
      break;

    // --- flags ---
    case 0x20: s->flag_p = 0; break;  // CLRP
    case 0x40: s->flag_p = 1; break;  // SETP
    case 0x60: s->flag_c = 0; break;  // CLRC
    case 0x80: s->flag_c = 1; break;  // SETC
    case 0xED: s->flag_c ^= 1; break; // NOTC
    case 0xE0: s->flag_v = s->flag_h = 0; break;  // CLRV
    case 0xA0: s->flag_i = 1; break;  // EI
    case 0xC0: s->flag_i = 0; break;  // DI

    // --- branches ---
    case 0x10: branch(s, !s->flag_n); break;  // BPL
    case 0x30: branch(s, s->flag_n); break;   // BMI
    case 0x50: branch(s, !s->flag_v); break;  // BVC
    case 0x70: branch(s, s->flag_v); break;   // BVS
    case 0x90: branch(s, !s->flag_c); break;  // BCC
    case 0xB0: branch(s, s->flag_c); break;   // BCS
    case 0xD0: branch(s, !s->flag_z); break;  // BNE
    case 0xF0: branch(s, s->flag_z); break;   // BEQ
    case 0x2F: {  // BRA: its 4 cycles already include the jump
      const int8_t rel = int8_t(fetch(s));
      s->pc = uint16_t(s->pc + rel);
      break;
    }
    case 0x2E: {  // CBNE dp,rel
      const uint8_t m = rd(s, spc_addr_dp(s));
      branch(s, s->a != m);
      break;
    }
    case 0xDE: {  // CBNE dp+X,rel
      const uint8_t m = rd(s, spc_addr_dp_x(s));
      branch(s, s->a != m);
      break;
    }
    case 0x6E: {  // DBNZ dp,rel: the decrement is written back before the test
      const uint16_t at = spc_addr_dp(s);
      const uint8_t m = uint8_t(rd(s, at) - 1);
      wr(s, at, m);
      branch(s, m != 0);
      break;
    }
    case 0xFE:  // DBNZ Y,rel
      s->y--;
      branch(s, s->y != 0);
      break;

    // --- jumps, calls, returns ---
    case 0x5F: s->pc = spc_addr_abs(s); break;  // JMP !abs
    case 0x1F: {                                // JMP [!abs+X]
      const uint16_t ptr = spc_addr_abs_x(s);
      s->pc = spc_read_word(s, ptr, uint16_t(ptr + 1));
      break;
    }
    case 0x3F: {  // CALL !abs
      const uint16_t target = spc_addr_abs(s);
      call(s, target);
      break;
    }
    case 0x4F: {  // PCALL up
      const uint8_t n = fetch(s);
      call(s, uint16_t(0xFF00 | n));
      break;
    }
    case 0x0F:  // BRK
      spc_push16(s, s->pc);
      push(s, spc_get_psw(s));
      s->flag_b = 1;
      s->flag_i = 0;
      s->pc = spc_read_word(s, 0xFFDE, 0xFFDF);
      break;
    case 0x6F: s->pc = spc_pop16(s); break;  // RET
    case 0x7F:                               // RETI
      spc_set_psw(s, pop(s));
      s->pc = spc_pop16(s);
      break;

    // --- stack ---
    case 0x0D: push(s, spc_get_psw(s)); break;  // PUSH PSW
    case 0x2D: push(s, s->a); break;             // PUSH A
    case 0x4D: push(s, s->x); break;             // PUSH X
    case 0x6D: push(s, s->y); break;             // PUSH Y
    case 0x8E: spc_set_psw(s, pop(s)); break;    // POP PSW
    case 0xAE: s->a = pop(s); break;             // POP A
    case 0xCE: s->x = pop(s); break;             // POP X
    case 0xEE: s->y = pop(s); break;             // POP Y

    // --- loads ---
    case 0xE8: set_nz(s, s->a = fetch(s)); break;                               // MOV A,#imm
    case 0xE6: set_nz(s, s->a = rd(s, uint16_t(dp_base(s) | s->x))); break;     // MOV A,(X)
    case 0xBF:                                                                  // MOV A,(X)+
      set_nz(s, s->a = rd(s, uint16_t(dp_base(s) | s->x)));
      s->x++;
      break;
    case 0xE4: set_nz(s, s->a = rd(s, spc_addr_dp(s))); break;        // MOV A,dp
    case 0xF4: set_nz(s, s->a = rd(s, spc_addr_dp_x(s))); break;      // MOV A,dp+X
    case 0xE5: set_nz(s, s->a = rd(s, spc_addr_abs(s))); break;       // MOV A,!abs
    case 0xF5: set_nz(s, s->a = rd(s, spc_addr_abs_x(s))); break;     // MOV A,!abs+X
    case 0xF6: set_nz(s, s->a = rd(s, spc_addr_abs_y(s))); break;     // MOV A,!abs+Y
    case 0xE7: set_nz(s, s->a = rd(s, spc_addr_dp_x_ind(s))); break;  // MOV A,[dp+X]
    case 0xF7: set_nz(s, s->a = rd(s, spc_addr_dp_ind_y(s))); break;  // MOV A,[dp]+Y
    case 0xCD: set_nz(s, s->x = fetch(s)); break;                     // MOV X,#imm
    case 0xF8: set_nz(s, s->x = rd(s, spc_addr_dp(s))); break;        // MOV X,dp
    case 0xF9: set_nz(s, s->x = rd(s, spc_addr_dp_y(s))); break;      // MOV X,dp+Y
    case 0xE9: set_nz(s, s->x = rd(s, spc_addr_abs(s))); break;       // MOV X,!abs
    case 0x8D: set_nz(s, s->y = fetch(s)); break;                     // MOV Y,#imm
    case 0xEB: set_nz(s, s->y = rd(s, spc_addr_dp(s))); break;        // MOV Y,dp
    case 0xFB: set_nz(s, s->y = rd(s, spc_addr_dp_x(s))); break;      // MOV Y,dp+X
    case 0xEC: set_nz(s, s->y = rd(s, spc_addr_abs(s))); break;       // MOV Y,!abs

    // --- stores: each reads its destination once before writing, except
    // MOV (X)+,A and MOV dp,dp ---
    case 0xC6: spc_store_a(s, uint16_t(dp_base(s) | s->x)); break;  // MOV (X),A
    case 0xAF:                                                     // MOV (X)+,A
      wr(s, uint16_t(dp_base(s) | s->x), s->a);
      s->x++;
      break;
    case 0xC4: spc_store_a(s, spc_addr_dp(s)); break;        // MOV dp,A
    case 0xD4: spc_store_a(s, spc_addr_dp_x(s)); break;      // MOV dp+X,A
    case 0xC5: spc_store_a(s, spc_addr_abs(s)); break;       // MOV !abs,A
    case 0xD5: spc_store_a(s, spc_addr_abs_x(s)); break;     // MOV !abs+X,A
    case 0xD6: spc_store_a(s, spc_addr_abs_y(s)); break;     // MOV !abs+Y,A
    case 0xC7: spc_store_a(s, spc_addr_dp_x_ind(s)); break;  // MOV [dp+X],A
    case 0xD7: spc_store_a(s, spc_addr_dp_ind_y(s)); break;  // MOV [dp]+Y,A
    case 0xD8: store(s, spc_addr_dp(s), s->x); break;  // MOV dp,X
    case 0xD9: store(s, spc_addr_dp_y(s), s->x); break;  // MOV dp+Y,X
    case 0xC9: store(s, spc_addr_abs(s), s->x); break;  // MOV !abs,X
    case 0xCB: store(s, spc_addr_dp(s), s->y); break;  // MOV dp,Y
    case 0xDB: store(s, spc_addr_dp_x(s), s->y); break;  // MOV dp+X,Y
    case 0xCC: store(s, spc_addr_abs(s), s->y); break;  // MOV !abs,Y
    case 0x8F: {  // MOV dp,#imm
      const uint8_t imm = fetch(s);
      store(s, spc_addr_dp(s), imm);
      break;
    }
    case 0xFA: {  // MOV dp,dp (source first in the code stream)
      const uint8_t v = rd(s, spc_addr_dp(s));
      wr(s, spc_addr_dp(s), v);
      break;
    }

    // --- register moves ---
    case 0x7D: set_nz(s, s->a = s->x); break;   // MOV A,X
    case 0xDD: set_nz(s, s->a = s->y); break;   // MOV A,Y
    case 0x5D: set_nz(s, s->x = s->a); break;   // MOV X,A
    case 0xFD: set_nz(s, s->y = s->a); break;   // MOV Y,A
    case 0x9D: set_nz(s, s->x = s->sp); break;  // MOV X,SP
    case 0xBD: s->sp = s->x; break;             // MOV SP,X (no flags)

    // --- index compares and steps ---
    case 0xC8: spc_cmp_x(s, fetch(s)); break;                   // CMP X,#imm
    case 0x3E: spc_cmp_x(s, rd(s, spc_addr_dp(s))); break;      // CMP X,dp
    case 0x1E: spc_cmp_x(s, rd(s, spc_addr_abs(s))); break;     // CMP X,!abs
    case 0xAD: spc_cmp_y(s, fetch(s)); break;                   // CMP Y,#imm
    case 0x7E: spc_cmp_y(s, rd(s, spc_addr_dp(s))); break;      // CMP Y,dp
    case 0x5E: spc_cmp_y(s, rd(s, spc_addr_abs(s))); break;     // CMP Y,!abs
    case 0x3D: s->x = inc8(s, s->x); break;                     // INC X
    case 0x1D: s->x = dec8(s, s->x); break;                     // DEC X
    case 0xFC: s->y = inc8(s, s->y); break;                     // INC Y
    case 0xDC: s->y = dec8(s, s->y); break;                     // DEC Y

    // --- 16-bit ---
    case 0xBA: {  // MOVW YA,dp
      const uint16_t v = read_dp_word(s, spc_addr_dp(s));
      set_ya(s, v);
      set_nz16(s, v);
      break;
    }
    case 0xDA: {  // MOVW dp,YA: one read of the low byte, then both writes
      const uint16_t at = spc_addr_dp(s);
      rd(s, at);
      spc_write_word(s, at, dp_next(at), ya(s));
      break;
    }
    case 0x3A:    // INCW dp
    case 0x1A: {  // DECW dp
      const uint16_t at = spc_addr_dp(s);
      const uint16_t v = uint16_t(read_dp_word(s, at) + (op == 0x3A ? 1 : -1));
      spc_write_word(s, at, dp_next(at), v);
      set_nz16(s, v);
      break;
    }
    case 0x7A:  // ADDW YA,dp
      set_ya(s, add16(s, ya(s), read_dp_word(s, spc_addr_dp(s)), 0));
      break;
    case 0x9A:  // SUBW YA,dp
      set_ya(s, add16(s, ya(s), uint16_t(~read_dp_word(s, spc_addr_dp(s))), 1));
      break;
    case 0x5A: {  // CMPW YA,dp
      const uint16_t w = read_dp_word(s, spc_addr_dp(s));
      s->flag_c = ya(s) >= w;
      set_nz16(s, uint16_t(ya(s) - w));
      break;
    }

    // --- multiply, divide, decimal ---
    case 0xCF: {  // MUL YA
      set_ya(s, uint16_t(s->y * s->a));
      set_nz(s, s->y);
      break;
    }
    case 0x9E: divide(s); break;  // DIV YA,X
    case 0xDF: daa(s); break;     // DAA A
    case 0xBE: das(s); break;     // DAS A
    case 0x9F:                    // XCN A
      s->a = uint8_t(s->a >> 4 | s->a << 4);
      set_nz(s, s->a);
      break;

    // --- bit operations ---
    case 0x0E:    // TSET1 !abs
    case 0x4E: {  // TCLR1 !abs
      const uint16_t at = spc_addr_abs(s);
      const uint8_t m = rd(s, at);
      set_nz(s, uint8_t(s->a - m));
      wr(s, at, op == 0x0E ? uint8_t(m | s->a) : uint8_t(m & ~s->a));
      break;
    }
    case 0x0A:    // OR1 C,m.b
    case 0x2A:    // OR1 C,/m.b
    case 0x4A:    // AND1 C,m.b
    case 0x6A:    // AND1 C,/m.b
    case 0x8A:    // EOR1 C,m.b
    case 0xAA: {  // MOV1 C,m.b
      uint8_t bit;
      const uint16_t at = mem_bit(s, &bit);
      const uint8_t m = rd(s, at) >> bit & 1;
      switch (op) {
        case 0x0A: s->flag_c |= m; break;
        case 0x2A: s->flag_c |= m ^ 1; break;
        case 0x4A: s->flag_c &= m; break;
        case 0x6A: s->flag_c &= m ^ 1; break;
        case 0x8A: s->flag_c ^= m; break;
        default: s->flag_c = m; break;
      }
      break;
    }
    case 0xCA: {  // MOV1 m.b,C
      uint8_t bit;
      const uint16_t at = mem_bit(s, &bit);
      const uint8_t m = rd(s, at);
      wr(s, at, uint8_t((m & ~(1 << bit)) | s->flag_c << bit));
      break;
    }
    case 0xEA: {  // NOT1 m.b
      uint8_t bit;
      const uint16_t at = mem_bit(s, &bit);
      wr(s, at, uint8_t(rd(s, at) ^ 1 << bit));
      break;
    }
  }
}

#undef SPC_ALU_ROWS
#undef SPC_RMW_ROWS
#undef SPC_TCALL
#undef SPC_BIT_OPS

uint8_t spc_step(Spc* s) {
  s->cycles = 0;
  if (s->halted) return 1;
  const uint16_t at = s->pc;
  const uint8_t op = fetch(s);
  const bool tracing = trace_on();
  if (tracing) trace_record(at, op);
  s->cycles = kCycles[op];
  spc_execute(s, op);
  if (s->halted && tracing) trace_dump_halt(at, op);
  return s->cycles;
}

void spc_reset(Spc* s) {
  Apu* apu = s->apu;
  *s = Spc{};
  s->apu = apu;
  s->pc = spc_read_word(s, 0xFFFE, 0xFFFF);
}

void spc_serialize(Spc* s, SaveStream* st) {
  stream_field(st, &s->a);
  stream_field(st, &s->x);
  stream_field(st, &s->y);
  stream_field(st, &s->sp);
  stream_field(st, &s->pc);
  uint8_t* flags[] = {&s->flag_c, &s->flag_z, &s->flag_v, &s->flag_n, &s->flag_i,
                      &s->flag_h, &s->flag_p, &s->flag_b, &s->halted};
  for (uint8_t* f : flags) stream_field(st, f);
  if (save_stream_loading(st)) {
    for (uint8_t* f : flags) *f = *f != 0;
  }
}
