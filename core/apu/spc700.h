// Spc: the SPC700, the APU's 8-bit processor. spc_step runs one whole
// instruction against the APU address space (apu_read / apu_write) and
// returns its cycle count; the APU holds the next instruction back until that
// many of its cycles have passed.
//
// Every memory access, including the discarded reads of the store
// instructions, goes through apu_read / apu_write, so the $F0-$FF register
// side effects (timer counters cleared on read, port telemetry) happen as the
// processor's bus traffic would cause them.
#pragma once
#include <cstdint>

struct Apu;
struct SaveStream;

struct Spc {
  Apu* apu;  // the owning APU
  uint8_t a, x, y, sp;
  uint16_t pc;
  uint8_t flag_c, flag_z, flag_v, flag_n, flag_i, flag_h, flag_p, flag_b;  // 0 or 1 each
  uint8_t halted;  // set by SLEEP / STOP; cleared only by spc_reset and a state load
  uint8_t cycles;  // cycle count of the instruction under way
};

constexpr uint32_t SPC_STATE_BYTES = 15;  // size of the block spc_serialize moves

// Runs one instruction and returns its cycles (a halted processor: 1).
uint8_t spc_step(Spc* spc);
// Carries out one opcode whose byte has already been fetched; adds the cycles
// of a taken branch to `cycles`.
void spc_execute(Spc* spc, uint8_t opcode);
// Registers and flags 0; PC from the reset vector at $FFFE (the boot ROM's
// while it is mapped).
void spc_reset(Spc* spc);
// Moves the 15-byte block: A, X, Y, SP, PC (little-endian), C, Z, V, N, I,
// H, P, B, halted. A load makes every flag 0 or 1.
void spc_serialize(Spc* spc, SaveStream* stream);

// Processor status byte: N V P B H I Z C from bit 7 down.
uint8_t spc_get_psw(const Spc* spc);
void spc_set_psw(Spc* spc, uint8_t psw);

// --- instruction-set operations, one per shape ------------------------------
// Addressing modes fetch their operand bytes at PC and return the effective
// address. Direct-page modes stay inside the page P selects.
uint16_t spc_addr_dp(Spc* spc);         // dp
uint16_t spc_addr_dp_x(Spc* spc);       // dp+X
uint16_t spc_addr_dp_y(Spc* spc);       // dp+Y
uint16_t spc_addr_dp_x_ind(Spc* spc);   // [dp+X]
uint16_t spc_addr_dp_ind_y(Spc* spc);   // [dp]+Y
uint16_t spc_addr_abs(Spc* spc);        // !abs
uint16_t spc_addr_abs_x(Spc* spc);      // !abs+X
uint16_t spc_addr_abs_y(Spc* spc);      // !abs+Y

// Accumulator and index operations with an operand already read.
void spc_or_a(Spc* spc, uint8_t operand);
void spc_and_a(Spc* spc, uint8_t operand);
void spc_eor_a(Spc* spc, uint8_t operand);
void spc_adc(Spc* spc, uint8_t operand);  // A = A + operand + C
void spc_sbc(Spc* spc, uint8_t operand);  // A = A - operand - !C
void spc_cmp_a(Spc* spc, uint8_t operand);
void spc_cmp_x(Spc* spc, uint8_t operand);
void spc_cmp_y(Spc* spc, uint8_t operand);
void spc_store_a(Spc* spc, uint16_t address);  // reads the destination once, then writes A

// Memory-to-memory operations: the byte at `address` is read, combined with
// `operand` and written back (CMP only reads).
void spc_or_mem(Spc* spc, uint16_t address, uint8_t operand);
void spc_and_mem(Spc* spc, uint16_t address, uint8_t operand);
void spc_eor_mem(Spc* spc, uint16_t address, uint8_t operand);
void spc_adc_mem(Spc* spc, uint16_t address, uint8_t operand);
void spc_sbc_mem(Spc* spc, uint16_t address, uint8_t operand);
void spc_cmp_mem(Spc* spc, uint16_t address, uint8_t operand);

// Read-modify-write on a memory byte.
void spc_asl_mem(Spc* spc, uint16_t address);
void spc_lsr_mem(Spc* spc, uint16_t address);
void spc_rol_mem(Spc* spc, uint16_t address);
void spc_ror_mem(Spc* spc, uint16_t address);
void spc_inc_mem(Spc* spc, uint16_t address);
void spc_dec_mem(Spc* spc, uint16_t address);

// Words: low byte at `low`, high byte at `high` (the caller decides the wrap).
uint16_t spc_read_word(Spc* spc, uint16_t low, uint16_t high);
void spc_write_word(Spc* spc, uint16_t low, uint16_t high, uint16_t value);  // low byte first
void spc_push16(Spc* spc, uint16_t value);  // high byte first
uint16_t spc_pop16(Spc* spc);               // low byte first
