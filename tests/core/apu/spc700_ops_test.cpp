// SPC700 instructions as tables: each case runs one instruction from $0200
// on a reset APU and checks registers, flags and the memory it touched.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/core/apu/apu_rig.h"

namespace spc700_ops_test {

namespace {

using apu_test::ApuRig;
using apu_test::kCode;

// PSW bits.
constexpr uint8_t N = 0x80, V = 0x40, P = 0x20, B = 0x10, H = 0x08, I = 0x04, Z = 0x02, C = 0x01;

// One RAM byte given as address and value. Cases use it both to seed memory before the instruction
// and to check memory after it.
struct Mem {
  uint16_t at;
  uint8_t value;
};

// One table row. The registers and memory before the step come first, then the expected registers,
// PSW and bytes after it. Only bytes listed in emem are checked, so any other write goes unseen.
struct OpCase {
  const char* name;
  // Instruction bytes poked at kCode. They are poked after mem is applied, so code wins if a mem
  // entry falls on $0200.
  std::vector<uint8_t> code;
  uint8_t a, x, y, psw;     // before
  std::vector<Mem> mem;     // before
  uint8_t ea, ex, ey, epsw; // after
  std::vector<Mem> emem;    // after
};

// Each case gets a fresh ApuRig so no state leaks between rows. It seeds RAM, pokes the code,
// loads registers and PSW, executes exactly one instruction, then compares all three registers,
// the packed PSW and every listed byte.
void run_cases(const std::vector<OpCase>& cases) {
  for (const OpCase& c : cases) {
    SCOPED_TRACE(c.name);
    ApuRig r;
    for (const Mem& m : c.mem) r.apu.ram[m.at] = m.value;
    r.poke(kCode, c.code);
    r.spc.pc = kCode;
    r.spc.a = c.a;
    r.spc.x = c.x;
    r.spc.y = c.y;
    // A fixed SP of $EF puts any push at $01EF and below, so rows that touch the stack see known
    // addresses.
    r.spc.sp = 0xEF;
    // The whole PSW is set, P included, so rows that set P run their direct-page accesses in page
    // 1.
    spc_set_psw(&r.spc, c.psw);
    r.step();
    EXPECT_EQ(r.spc.a, c.ea);
    EXPECT_EQ(r.spc.x, c.ex);
    EXPECT_EQ(r.spc.y, c.ey);
    EXPECT_EQ(spc_get_psw(&r.spc), c.epsw);
    for (const Mem& m : c.emem) EXPECT_EQ(r.apu.ram[m.at], m.value) << "at $" << std::hex << m.at;
  }
}

// Bytes per instruction, opcode included (row = high nibble).
constexpr uint8_t kLength[256] = {
    1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 3, 1,  // 0
    2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 3, 3,  // 1
    1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 3, 2,  // 2
    2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 2, 3,  // 3
    1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 3, 2,  // 4
    2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 3, 3,  // 5
    1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 3, 1,  // 6
    2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 2, 1,  // 7
    1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 2, 1, 3,  // 8
    2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 1, 1,  // 9
    1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 2, 1, 1,  // A
    2, 1, 2, 3, 2, 3, 3, 2, 3, 1, 2, 2, 1, 1, 1, 1,  // B
    1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 2, 1, 1,  // C
    2, 1, 2, 3, 2, 3, 3, 2, 2, 2, 2, 2, 1, 1, 3, 1,  // D
    1, 1, 2, 3, 2, 3, 1, 2, 2, 3, 3, 2, 3, 1, 1, 1,  // E
    2, 1, 2, 3, 2, 3, 3, 2, 2, 2, 3, 2, 1, 1, 2, 1,  // F
};

// Lists opcodes whose PC after one step is not kCode plus their length even with all-zero
// operands, because they jump to a vector, an operand address or a popped address. The file names
// them as BRK, JMP [!abs+X], CALL, PCALL, RET and RETI, plus $5F.
bool transfers_control(uint8_t op) {
  // Every opcode with low nibble 1 is a TCALL whose vector comes from the high nibble, e.g. $11 is
  // TCALL 1.
  if ((op & 0x0F) == 0x01) return true;  // TCALL
  switch (op) {
    case 0x0F: case 0x1F: case 0x3F: case 0x4F: case 0x5F: case 0x6F: case 0x7F: return true;
    default: return false;
  }
}

// With every operand byte 0 (a branch offset of 0 lands on the next
// instruction either way), each opcode must consume exactly its length.
TEST(Spc700Ops, EveryOpcodeConsumesItsOperands) {
  // Covers all 256 opcodes except those transfers_control skips. SLEEP and STOP stay in the loop
  // because they halt with PC just past the opcode.
  for (int op = 0; op < 256; ++op) {
    if (transfers_control(uint8_t(op))) continue;
    ApuRig r;
    // Three bytes cover the longest instruction. A zero operand also gives relative branches an
    // offset of 0, so taken and not taken end at the same PC.
    r.code({uint8_t(op), 0, 0});
    // Keeps PUSH, POP and other stack users inside the stack page at known addresses.
    r.spc.sp = 0xEF;
    r.step();
    // Example: $E5 has length 3, so PC must reach $0203; $E8 has length 2, giving $0202.
    EXPECT_EQ(r.spc.pc, kCode + kLength[op]) << "opcode $" << std::hex << op;
  }
}

// A cycle-count row. A is not set here, so rows that depend on A rely on its value after ApuRig is
// built.
struct CycleCase {
  const char* name;
  std::vector<uint8_t> code;
  uint8_t psw, x, y;
  std::vector<Mem> mem;
  // The count that step() must return for this one instruction.
  uint8_t cycles;
};

// Documented counts per shape; taken conditional branches add 2, BRA does not.
TEST(Spc700Ops, CyclesPerShapeAndBranchOutcome) {
  // Taken conditional branches cost 2 more than not taken. BNE is 4 when Z is clear and 2 when Z
  // is set. DBNZ Y with Y = 2 decrements to 1 and branches (6); with Y = 1 it reaches 0 and falls
  // through (4). The CBNE rows need A = 0: with $10 = 1 the values differ and the branch is taken
  // (7), with $10 left at 0 they match (5).
  const std::vector<CycleCase> cases = {
      {"MOV A,#imm", {0xE8, 1}, 0, 0, 0, {}, 2},
      {"MOV A,dp", {0xE4, 0x10}, 0, 0, 0, {}, 3},
      {"MOV A,dp+X", {0xF4, 0x10}, 0, 0, 0, {}, 4},
      {"MOV A,!abs+Y", {0xF6, 0, 0x10}, 0, 0, 0, {}, 5},
      {"MOV A,[dp+X]", {0xE7, 0x10}, 0, 0, 0, {}, 6},
      {"MOV [dp+X],A", {0xC7, 0x10}, 0, 0, 0, {}, 7},
      {"ADC dp,dp", {0x89, 0x10, 0x11}, 0, 0, 0, {}, 6},
      {"ADC dp,#imm", {0x98, 1, 0x10}, 0, 0, 0, {}, 5},
      {"CALL", {0x3F, 0, 3}, 0, 0, 0, {}, 8},
      {"PCALL", {0x4F, 0}, 0, 0, 0, {}, 6},
      {"TCALL", {0x11}, 0, 0, 0, {}, 8},
      {"BRK", {0x0F}, 0, 0, 0, {}, 8},
      {"RETI", {0x7F}, 0, 0, 0, {}, 6},
      {"INCW", {0x3A, 0x10}, 0, 0, 0, {}, 6},
      {"MUL", {0xCF}, 0, 0, 0, {}, 9},
      {"DIV", {0x9E}, 0, 1, 0, {}, 12},
      {"XCN", {0x9F}, 0, 0, 0, {}, 5},
      // This core charges EI and DI 2 cycles; the chip is documented at 3.
      {"EI", {0xA0}, 0, 0, 0, {}, 2},
      {"DI", {0xC0}, 0, 0, 0, {}, 2},
      {"BRA", {0x2F, 4}, 0, 0, 0, {}, 4},
      {"BNE taken", {0xD0, 4}, 0, 0, 0, {}, 4},
      {"BNE not taken", {0xD0, 4}, Z, 0, 0, {}, 2},
      {"BCS taken", {0xB0, 4}, C, 0, 0, {}, 4},
      {"BMI not taken", {0x30, 4}, 0, 0, 0, {}, 2},
      {"DBNZ Y taken", {0xFE, 4}, 0, 0, 2, {}, 6},
      {"DBNZ Y not taken", {0xFE, 4}, 0, 0, 1, {}, 4},
      {"DBNZ dp taken", {0x6E, 0x10, 4}, 0, 0, 0, {{0x10, 2}}, 7},
      {"DBNZ dp not taken", {0x6E, 0x10, 4}, 0, 0, 0, {{0x10, 1}}, 5},
      {"CBNE dp taken", {0x2E, 0x10, 4}, 0, 0, 0, {{0x10, 1}}, 7},
      {"CBNE dp not taken", {0x2E, 0x10, 4}, 0, 0, 0, {}, 5},
      {"CBNE dp+X taken", {0xDE, 0x10, 4}, 0, 0, 0, {{0x10, 1}}, 8},
      {"BBS taken", {0x03, 0x10, 4}, 0, 0, 0, {{0x10, 1}}, 7},
      {"BBC not taken", {0x13, 0x10, 4}, 0, 0, 0, {{0x10, 1}}, 5},
  };
  // Same setup order as run_cases, but it checks only the returned cycle count.
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    ApuRig r;
    for (const Mem& m : c.mem) r.apu.ram[m.at] = m.value;
    // An empty code() call restarts at kCode; the case's bytes are then poked in place.
    r.code({});
    r.poke(kCode, c.code);
    r.spc.x = c.x;
    r.spc.y = c.y;
    r.spc.sp = 0xEF;
    spc_set_psw(&r.spc, c.psw);
    // step() returns the cycles charged for the single instruction it ran.
    EXPECT_EQ(r.step(), c.cycles);
  }
}

// Flag rules for 8-bit arithmetic and logic. ADC $7F+$01 = $80 sets N, V (two positives give a
// negative) and H (low nibble $F+$1 carries). SBC computes A - m - !C: "SBC borrow in" is
// $05-$03-1 = $01 with C still set because nothing borrowed. CMP changes only N, Z and C, so V and
// H pass through.
TEST(Spc700Ops, AdcSbcCmpAndLogicFlags) {
  run_cases({
      {"ADC zero", {0x88, 0x00}, 0x00, 0, 0, 0, {}, 0x00, 0, 0, Z, {}},
      {"ADC half carry", {0x88, 0x01}, 0x0F, 0, 0, 0, {}, 0x10, 0, 0, H, {}},
      {"ADC signed overflow", {0x88, 0x01}, 0x7F, 0, 0, 0, {}, 0x80, 0, 0, N | V | H, {}},
      {"ADC carry out", {0x88, 0x01}, 0xFF, 0, 0, 0, {}, 0x00, 0, 0, H | Z | C, {}},
      {"ADC negative overflow", {0x88, 0x80}, 0x80, 0, 0, 0, {}, 0x00, 0, 0, V | Z | C, {}},
      {"ADC carry in", {0x88, 0x01}, 0x0E, 0, 0, C, {}, 0x10, 0, 0, H, {}},
      {"ADC carry in to overflow", {0x88, 0x3F}, 0x40, 0, 0, C, {}, 0x80, 0, 0, N | V | H, {}},
      {"SBC half borrow clears H", {0xA8, 0x01}, 0x10, 0, 0, C, {}, 0x0F, 0, 0, C, {}},
      {"SBC borrow out", {0xA8, 0x01}, 0x00, 0, 0, C, {}, 0xFF, 0, 0, N, {}},
      {"SBC signed overflow", {0xA8, 0x01}, 0x80, 0, 0, C, {}, 0x7F, 0, 0, V | C, {}},
      {"SBC borrow in", {0xA8, 0x03}, 0x05, 0, 0, 0, {}, 0x01, 0, 0, H | C, {}},
      {"SBC to zero", {0xA8, 0x05}, 0x05, 0, 0, C, {}, 0x00, 0, 0, H | Z | C, {}},
      {"SBC !abs", {0xA5, 0x34, 0x12}, 0x50, 0, 0, C, {{0x1234, 0x10}}, 0x40, 0, 0, H | C, {}},
      {"CMP equal keeps V H", {0x68, 0x40}, 0x40, 0, 0, V | H, {}, 0x40, 0, 0, V | H | Z | C, {}},
      {"CMP below", {0x68, 0x41}, 0x40, 0, 0, 0, {}, 0x40, 0, 0, N, {}},
      {"CMP above", {0x68, 0x3F}, 0x40, 0, 0, 0, {}, 0x40, 0, 0, C, {}},
      {"CMP X,#imm", {0xC8, 0x80}, 0, 0x7F, 0, 0, {}, 0, 0x7F, 0, N, {}},
      {"CMP X,dp", {0x3E, 0x10}, 0, 0x05, 0, 0, {{0x10, 0x05}}, 0, 0x05, 0, Z | C, {}},
      {"CMP Y,!abs", {0x5E, 0x00, 0x12}, 0, 0, 0x20, 0, {{0x1200, 0x10}}, 0, 0, 0x20, C, {}},
      {"CMP Y,dp", {0x7E, 0x10}, 0, 0, 0x00, 0, {{0x10, 0x01}}, 0, 0, 0x00, N, {}},
      {"OR keeps C", {0x08, 0xF0}, 0x0F, 0, 0, C, {}, 0xFF, 0, 0, N | C, {}},
      {"AND to zero", {0x28, 0xF0}, 0x0F, 0, 0, 0, {}, 0x00, 0, 0, Z, {}},
      {"EOR", {0x48, 0x7F}, 0xFF, 0, 0, 0, {}, 0x80, 0, 0, N, {}},
  });
}

// Each mode finds $5A at the one address it should reach; RAM elsewhere is 0.
TEST(Spc700Ops, AddressingModes) {
  // Index math stays inside the direct page: dp+X with $F0+$20 reads $0010 (or $0110 with P), not
  // $0110. Absolute and [dp]+Y sums wrap at 16 bits instead, e.g. pointer $FFF8 + Y $10 reaches
  // $0008. (X)+ increments X after the access.
  run_cases({
      {"dp page 0", {0xE4, 0x40}, 0, 0, 0, 0, {{0x0040, 0x5A}}, 0x5A, 0, 0, 0, {}},
      {"dp page 1", {0xE4, 0x40}, 0, 0, 0, P, {{0x0140, 0x5A}}, 0x5A, 0, 0, P, {}},
      {"dp+X wraps in page", {0xF4, 0xF0}, 0, 0x20, 0, 0, {{0x0010, 0x5A}}, 0x5A, 0x20, 0, 0, {}},
      {"dp+X wraps in page 1", {0xF4, 0xF0}, 0, 0x20, 0, P, {{0x0110, 0x5A}}, 0x5A, 0x20, 0, P, {}},
      {"dp+Y (MOV X)", {0xF9, 0xF0}, 0, 0, 0x20, 0, {{0x0010, 0x5A}}, 0, 0x5A, 0x20, 0, {}},
      {"dp+X (MOV Y)", {0xFB, 0x08}, 0, 0x02, 0, 0, {{0x000A, 0x5A}}, 0, 0x02, 0x5A, 0, {}},
      {"(X)", {0xE6}, 0, 0x33, 0, 0, {{0x0033, 0x5A}}, 0x5A, 0x33, 0, 0, {}},
      {"(X) page 1", {0xE6}, 0, 0x33, 0, P, {{0x0133, 0x5A}}, 0x5A, 0x33, 0, P, {}},
      {"(X)+", {0xBF}, 0, 0x10, 0, 0, {{0x0010, 0x5A}}, 0x5A, 0x11, 0, 0, {}},
      {"abs", {0xE5, 0x34, 0x12}, 0, 0, 0, 0, {{0x1234, 0x5A}}, 0x5A, 0, 0, 0, {}},
      {"abs+X wraps 16 bits", {0xF5, 0xF0, 0xFF}, 0, 0x20, 0, 0, {{0x0010, 0x5A}}, 0x5A, 0x20, 0, 0, {}},
      {"abs+Y", {0xF6, 0x00, 0x12}, 0, 0, 0x05, 0, {{0x1205, 0x5A}}, 0x5A, 0, 0x05, 0, {}},
      {"[dp+X]", {0xE7, 0x10}, 0, 0x02, 0, 0, {{0x12, 0x34}, {0x13, 0x12}, {0x1234, 0x5A}}, 0x5A, 0x02, 0, 0, {}},
      // Page-wrap cases run in page 1: $00F0-$00FF are the I/O registers.
      {"[dp+X] pointer wraps in page",
       {0xE7, 0xFF},
       0, 0x00, 0, P,
       {{0x01FF, 0x34}, {0x0100, 0x12}, {0x1234, 0x5A}},
       0x5A, 0, 0, P, {}},
      {"[dp]+Y wraps 16 bits", {0xF7, 0x20}, 0, 0, 0x10, 0, {{0x20, 0xF8}, {0x21, 0xFF}, {0x0008, 0x5A}}, 0x5A, 0, 0x10,
       0, {}},
      {"[dp]+Y pointer wraps in page",
       {0xF7, 0xFF},
       0, 0, 0x01, P,
       {{0x01FF, 0x10}, {0x0100, 0x30}, {0x3011, 0x5A}},
       0x5A, 0, 0x01, P, {}},
      {"MOV X,!abs", {0xE9, 0x34, 0x12}, 0, 0, 0, 0, {{0x1234, 0x5A}}, 0, 0x5A, 0, 0, {}},
      {"MOV Y,!abs", {0xEC, 0x34, 0x12}, 0, 0, 0, 0, {{0x1234, 0x80}}, 0, 0, 0x80, N, {}},
      {"MOV A,#0 sets Z", {0xE8, 0x00}, 0x44, 0, 0, N, {}, 0, 0, 0, Z, {}},
      {"MOV [dp]+Y,A", {0xD7, 0xFF}, 0x5A, 0, 0x02, P, {{0x01FF, 0x10}, {0x0100, 0x30}}, 0x5A, 0, 0x02, P,
       {{0x3012, 0x5A}}},
      {"MOV (X)+,A", {0xAF}, 0x5A, 0x10, 0, 0, {}, 0x5A, 0x11, 0, 0, {{0x0010, 0x5A}}},
      {"MOV dp+Y,X", {0xD9, 0xF0}, 0, 0x5A, 0x20, 0, {}, 0, 0x5A, 0x20, 0, {{0x0010, 0x5A}}},
      {"MOV !abs+Y,A", {0xD6, 0xFF, 0xFF}, 0x5A, 0, 0x02, 0, {}, 0x5A, 0, 0x02, 0, {{0x0001, 0x5A}}},
      {"MOV dp,dp", {0xFA, 0x10, 0x20}, 0, 0, 0, 0, {{0x10, 0x5A}}, 0, 0, 0, 0, {{0x20, 0x5A}}},
      {"MOV dp,#imm", {0x8F, 0x5A, 0x20}, 0, 0, 0, 0, {}, 0, 0, 0, 0, {{0x20, 0x5A}}},
  });
}

// Two-operand forms name the source first in the code bytes and write the second. ADC dp,dp with C
// set gives $03+$05+1 = $09 at $20 and leaves $10 unchanged. CMP forms set flags but store
// nothing. (X),(Y) forms use the P page for both addresses.
TEST(Spc700Ops, MemoryToMemory) {
  run_cases({
      {"ADC dp,dp", {0x89, 0x10, 0x20}, 0, 0, 0, C, {{0x10, 0x05}, {0x20, 0x03}}, 0, 0, 0, 0,
       {{0x10, 0x05}, {0x20, 0x09}}},
      {"SBC dp,#imm", {0xB8, 0x01, 0x20}, 0, 0, 0, C, {{0x20, 0x00}}, 0, 0, 0, N, {{0x20, 0xFF}}},
      {"CMP (X),(Y) writes nothing", {0x79}, 0, 0x10, 0x11, 0, {{0x10, 0x05}, {0x11, 0x05}}, 0, 0x10, 0x11, Z | C,
       {{0x10, 0x05}}},
      {"OR (X),(Y)", {0x19}, 0, 0x10, 0x11, 0, {{0x10, 0xF0}, {0x11, 0x0F}}, 0, 0x10, 0x11, N,
       {{0x10, 0xFF}, {0x11, 0x0F}}},
      {"AND dp,#imm", {0x38, 0x0F, 0x20}, 0, 0, 0, 0, {{0x20, 0xF0}}, 0, 0, 0, Z, {{0x20, 0x00}}},
      {"EOR dp,dp", {0x49, 0x10, 0x20}, 0, 0, 0, 0, {{0x10, 0xFF}, {0x20, 0x0F}}, 0, 0, 0, N, {{0x20, 0xF0}}},
      {"CMP dp,#imm", {0x78, 0x05, 0x20}, 0, 0, 0, 0, {{0x20, 0x04}}, 0, 0, 0, N, {{0x20, 0x04}}},
      {"ADC (X),(Y) page 1", {0x99}, 0, 0x10, 0x11, P, {{0x110, 0x7F}, {0x111, 0x01}}, 0, 0x10, 0x11,
       P | N | V | H, {{0x110, 0x80}}},
  });
}

// Single-operand rows. ROL with C in shifts $80 to $01 and moves bit 7 into C. INC and DEC set
// only N and Z, so C passes through. MOV X,SP copies $EF and sets N from it, while MOV SP,X
// changes no flag.
TEST(Spc700Ops, ShiftsRotatesIncrements) {
  run_cases({
      {"ASL A", {0x1C}, 0x81, 0, 0, 0, {}, 0x02, 0, 0, C, {}},
      {"LSR A", {0x5C}, 0x01, 0, 0, 0, {}, 0x00, 0, 0, Z | C, {}},
      {"ROL A carry in", {0x3C}, 0x80, 0, 0, C, {}, 0x01, 0, 0, C, {}},
      {"ROR A carry in", {0x7C}, 0x01, 0, 0, C, {}, 0x80, 0, 0, N | C, {}},
      {"INC A keeps C", {0xBC}, 0xFF, 0, 0, C, {}, 0x00, 0, 0, Z | C, {}},
      {"DEC A", {0x9C}, 0x00, 0, 0, 0, {}, 0xFF, 0, 0, N, {}},
      {"INC X", {0x3D}, 0, 0x7F, 0, 0, {}, 0, 0x80, 0, N, {}},
      {"DEC X", {0x1D}, 0, 0x01, 0, 0, {}, 0, 0x00, 0, Z, {}},
      {"INC Y", {0xFC}, 0, 0, 0xFF, 0, {}, 0, 0, 0x00, Z, {}},
      {"DEC Y", {0xDC}, 0, 0, 0x00, 0, {}, 0, 0, 0xFF, N, {}},
      {"ASL dp", {0x0B, 0x20}, 0, 0, 0, 0, {{0x20, 0x40}}, 0, 0, 0, N, {{0x20, 0x80}}},
      {"ROL dp", {0x2B, 0x20}, 0, 0, 0, C, {{0x20, 0x00}}, 0, 0, 0, 0, {{0x20, 0x01}}},
      {"LSR dp+X", {0x5B, 0x1F}, 0, 1, 0, 0, {{0x20, 0x03}}, 0, 1, 0, C, {{0x20, 0x01}}},
      {"ROR !abs", {0x6C, 0x00, 0x12}, 0, 0, 0, 0, {{0x1200, 0x02}}, 0, 0, 0, 0, {{0x1200, 0x01}}},
      {"DEC dp+X", {0x9B, 0x1F}, 0, 1, 0, 0, {{0x20, 0x01}}, 0, 1, 0, Z, {{0x20, 0x00}}},
      {"INC !abs", {0xAC, 0x00, 0x12}, 0, 0, 0, 0, {{0x1200, 0xFF}}, 0, 0, 0, Z, {{0x1200, 0x00}}},
      {"XCN", {0x9F}, 0x9C, 0, 0, 0, {}, 0xC9, 0, 0, N, {}},
      {"MOV X,A", {0x5D}, 0x00, 0x55, 0, 0, {}, 0, 0x00, 0, Z, {}},
      {"MOV X,SP sets flags", {0x9D}, 0, 0, 0, 0, {}, 0, 0xEF, 0, N, {}},
      {"MOV SP,X sets none", {0xBD}, 0, 0x00, 0, N | C, {}, 0, 0x00, 0, N | C, {}},
  });
}

// DIV follows the simplified rule of this core: A = quotient low byte,
// Y = remainder, and X = 0 gives A = $FF, Y = old A. The chip's divider
// agrees while Y < 2X and X != 0; the last two rows show where it does not.
TEST(Spc700Ops, MultiplyDivide) {
  // MUL puts Y*A into YA and sets N and Z from Y alone: $34*$12 = $03A8, and $02*$80 = $0100
  // leaves A = 0 but Z clear. DIV: $1234 / $56 gives quotient $36, remainder $10. The V row
  // divides $1100 by $10 = $110: A keeps the low byte $10 and V is set.
  run_cases({
      {"MUL", {0xCF}, 0x34, 0, 0x12, 0, {}, 0xA8, 0, 0x03, 0, {}},
      {"MUL N from Y", {0xCF}, 0xFF, 0, 0xFF, 0, {}, 0x01, 0, 0xFE, N, {}},
      {"MUL zero", {0xCF}, 0x55, 0, 0x00, 0, {}, 0x00, 0, 0x00, Z, {}},
      {"MUL Z from Y only", {0xCF}, 0x02, 0, 0x80, Z, {}, 0x00, 0, 0x01, 0, {}},
      {"DIV", {0x9E}, 0x34, 0x56, 0x12, 0, {}, 0x36, 0x56, 0x10, 0, {}},
      {"DIV zero", {0x9E}, 0x00, 0x01, 0x00, 0, {}, 0x00, 0x01, 0x00, Z, {}},
      {"DIV H from low nibbles", {0x9E}, 0x00, 0x10, 0x0F, 0, {}, 0xF0, 0x10, 0x00, N | H, {}},
      {"DIV quotient above 255, Y < 2X", {0x9E}, 0x00, 0x10, 0x11, 0, {}, 0x10, 0x10, 0x00, V | H, {}},
      // Hardware: A = $DD, Y = $30.
      {"DIV Y >= 2X", {0x9E}, 0x00, 0x10, 0x40, 0, {}, 0x00, 0x10, 0x00, V | H | Z, {}},
      // Hardware: A = $ED, Y = $34.
      {"DIV by zero", {0x9E}, 0x34, 0x00, 0x12, 0, {}, 0xFF, 0x00, 0x34, N | V | H, {}},
  });
}

// DAA adds 6 when H is set or the low digit is above 9, and $60 with C when C is set or A is above
// $99: $9A becomes $00 with C. DAS subtracts instead and clears C when it subtracts $60. $FF with
// C|H becomes $9F then $99, and C ends clear.
TEST(Spc700Ops, DecimalAdjust) {
  run_cases({
      {"DAA low digit", {0xDF}, 0x0A, 0, 0, 0, {}, 0x10, 0, 0, 0, {}},
      {"DAA both digits", {0xDF}, 0x9A, 0, 0, 0, {}, 0x00, 0, 0, Z | C, {}},
      {"DAA from H", {0xDF}, 0x15, 0, 0, H, {}, 0x1B, 0, 0, H, {}},
      {"DAA from C", {0xDF}, 0x00, 0, 0, C, {}, 0x60, 0, 0, C, {}},
      {"DAS low digit", {0xBE}, 0x10, 0, 0, C, {}, 0x0A, 0, 0, C, {}},
      {"DAS nibble above 9", {0xBE}, 0x0F, 0, 0, C | H, {}, 0x09, 0, 0, C | H, {}},
      {"DAS from borrow", {0xBE}, 0x99, 0, 0, H, {}, 0x39, 0, 0, H, {}},
      {"DAS both digits", {0xBE}, 0xFF, 0, 0, C | H, {}, 0x99, 0, 0, N | H, {}},
  });
}

// mem.bit operands: $1234 bit 5 is $B234; $FFFF is $1FFF bit 7.
TEST(Spc700Ops, BitOperations) {
  // Examples: OR1 reads bit 5 of $1234 ($20 has it set) into C. AND1 not ANDs C with the inverted
  // bit, which is 0 in $DF, so C stays set. TSET1 sets flags from A minus memory (0 - 1 gives N)
  // and ORs A into memory. TCLR1 clears A's bits from memory.
  run_cases({
      {"SET1 dp.3", {0x62, 0x20}, 0, 0, 0, 0, {{0x20, 0x00}}, 0, 0, 0, 0, {{0x20, 0x08}}},
      {"CLR1 dp.7", {0xF2, 0x20}, 0, 0, 0, 0, {{0x20, 0xFF}}, 0, 0, 0, 0, {{0x20, 0x7F}}},
      {"TSET1", {0x0E, 0x34, 0x12}, 0x0F, 0, 0, 0, {{0x1234, 0xF0}}, 0x0F, 0, 0, 0, {{0x1234, 0xFF}}},
      {"TSET1 flags from A - m", {0x0E, 0x34, 0x12}, 0x00, 0, 0, 0, {{0x1234, 0x01}}, 0x00, 0, 0, N,
       {{0x1234, 0x01}}},
      {"TCLR1", {0x4E, 0x34, 0x12}, 0x0F, 0, 0, 0, {{0x1234, 0x0F}}, 0x0F, 0, 0, Z, {{0x1234, 0x00}}},
      {"OR1", {0x0A, 0x34, 0xB2}, 0, 0, 0, 0, {{0x1234, 0x20}}, 0, 0, 0, C, {}},
      {"OR1 not", {0x2A, 0x34, 0xB2}, 0, 0, 0, 0, {{0x1234, 0x20}}, 0, 0, 0, 0, {}},
      {"AND1", {0x4A, 0x34, 0xB2}, 0, 0, 0, C, {{0x1234, 0xDF}}, 0, 0, 0, 0, {}},
      {"AND1 not", {0x6A, 0x34, 0xB2}, 0, 0, 0, C, {{0x1234, 0xDF}}, 0, 0, 0, C, {}},
      {"EOR1", {0x8A, 0x34, 0xB2}, 0, 0, 0, C, {{0x1234, 0x20}}, 0, 0, 0, 0, {}},
      {"MOV1 C,m.b", {0xAA, 0x34, 0xB2}, 0, 0, 0, 0, {{0x1234, 0x20}}, 0, 0, 0, C, {}},
      {"MOV1 C,m.b 13-bit address", {0xAA, 0xFF, 0xFF}, 0, 0, 0, 0, {{0x1FFF, 0x80}, {0xFFFF, 0x00}}, 0, 0, 0, C,
       {}},
      {"MOV1 m.b,C set", {0xCA, 0x34, 0xB2}, 0, 0, 0, C, {{0x1234, 0x00}}, 0, 0, 0, C, {{0x1234, 0x20}}},
      {"MOV1 m.b,C clear", {0xCA, 0x34, 0xB2}, 0, 0, 0, 0, {{0x1234, 0xFF}}, 0, 0, 0, 0, {{0x1234, 0xDF}}},
      {"NOT1", {0xEA, 0x34, 0xB2}, 0, 0, 0, 0, {{0x1234, 0x21}}, 0, 0, 0, 0, {{0x1234, 0x01}}},
      {"CLRV clears V and H", {0xE0}, 0, 0, 0, N | V | H | C, {}, 0, 0, 0, N | C, {}},
      {"NOTC", {0xED}, 0, 0, 0, C, {}, 0, 0, 0, 0, {}},
      {"SETP", {0x40}, 0, 0, 0, 0, {}, 0, 0, 0, P, {}},
      {"EI", {0xA0}, 0, 0, 0, 0, {}, 0, 0, 0, I, {}},
      {"DI", {0xC0}, 0, 0, 0, I | C, {}, 0, 0, 0, C, {}},
  });
}

// Words: the high byte of a direct-page word wraps inside the page.
TEST(Spc700Ops, WordOperations) {
  // 16-bit ops on YA, with N and Z from the whole word. ADDW ignores the incoming C and sets H on
  // a carry out of bit 11: $0FFF+$0001 = $1000. SUBW sets H when bit 12 does not borrow:
  // $1000-$0001 = $0FFF clears H and sets C.
  run_cases({
      {"MOVW YA,dp", {0xBA, 0x20}, 0, 0, 0, 0, {{0x20, 0x34}, {0x21, 0x92}}, 0x34, 0, 0x92, N, {}},
      {"MOVW YA,dp wraps in page", {0xBA, 0xFF}, 0, 0, 0, P, {{0x1FF, 0x01}, {0x100, 0x00}}, 0x01,
       0, 0x00, P, {}},
      {"MOVW dp,YA sets no flags", {0xDA, 0x20}, 0x34, 0, 0x12, Z, {}, 0x34, 0, 0x12, Z,
       {{0x20, 0x34}, {0x21, 0x12}}},
      {"INCW $FFFF", {0x3A, 0x20}, 0, 0, 0, N, {{0x20, 0xFF}, {0x21, 0xFF}}, 0, 0, 0, Z, {{0x20, 0}, {0x21, 0}}},
      {"INCW $7FFF", {0x3A, 0x20}, 0, 0, 0, 0, {{0x20, 0xFF}, {0x21, 0x7F}}, 0, 0, 0, N, {{0x20, 0}, {0x21, 0x80}}},
      {"INCW wraps in page", {0x3A, 0xFF}, 0, 0, 0, P, {{0x1FF, 0xFF}, {0x100, 0x00}}, 0, 0, 0, P,
       {{0x1FF, 0x00}, {0x100, 0x01}}},
      {"DECW $0001", {0x1A, 0x20}, 0, 0, 0, 0, {{0x20, 0x01}, {0x21, 0x00}}, 0, 0, 0, Z, {{0x20, 0}, {0x21, 0}}},
      {"DECW $0000", {0x1A, 0x20}, 0, 0, 0, 0, {}, 0, 0, 0, N, {{0x20, 0xFF}, {0x21, 0xFF}}},
      {"ADDW half carry", {0x7A, 0x20}, 0xFF, 0, 0x0F, 0, {{0x20, 0x01}}, 0x00, 0, 0x10, H, {}},
      {"ADDW no half carry, carry in ignored", {0x7A, 0x20}, 0xFE, 0, 0x0F, C, {{0x20, 0x01}}, 0xFF, 0, 0x0F, 0,
       {}},
      {"ADDW overflow", {0x7A, 0x20}, 0xFF, 0, 0x7F, 0, {{0x20, 0x01}}, 0x00, 0, 0x80, N | V | H, {}},
      {"ADDW carry out", {0x7A, 0x20}, 0xFF, 0, 0xFF, 0, {{0x20, 0x01}}, 0x00, 0, 0x00, H | Z | C, {}},
      {"SUBW borrow from bit 12", {0x9A, 0x20}, 0x00, 0, 0x10, 0, {{0x20, 0x01}}, 0xFF, 0, 0x0F, C, {}},
      {"SUBW no half borrow", {0x9A, 0x20}, 0x34, 0, 0x12, 0, {{0x20, 0x34}, {0x21, 0x02}}, 0x00, 0, 0x10, H | C,
       {}},
      {"SUBW below zero", {0x9A, 0x20}, 0x00, 0, 0x00, C, {{0x20, 0x01}}, 0xFF, 0, 0xFF, N, {}},
      {"SUBW overflow", {0x9A, 0x20}, 0x00, 0, 0x80, 0, {{0x20, 0x01}}, 0xFF, 0, 0x7F, V | C, {}},
      {"CMPW equal keeps V H", {0x5A, 0x20}, 0x34, 0, 0x12, V | H, {{0x20, 0x34}, {0x21, 0x12}}, 0x34, 0, 0x12,
       V | H | Z | C, {}},
      {"CMPW below", {0x5A, 0x20}, 0x00, 0, 0x00, 0, {{0x20, 0x01}}, 0x00, 0, 0x00, N, {}},
  });
}

TEST(Spc700Ops, CallsReturnsAndStack) {
  // One rig is reused through the whole test, so SP and memory carry from step to step. code()
  // restarts each section at kCode.
  ApuRig r;
  r.code({0x3F, 0x00, 0x03});  // CALL $0300
  r.poke(0x0300, {0x6F});      // RET
  r.spc.sp = 0xEF;
  r.step();
  EXPECT_EQ(r.spc.pc, 0x0300);
  // CALL pushed two bytes: SP went from $EF to $ED, and the return address is $0203, just past the
  // 3-byte CALL.
  EXPECT_EQ(r.spc.sp, 0xED);
  EXPECT_EQ(r.apu.ram[0x01EF], 0x02);  // high byte pushed first
  EXPECT_EQ(r.apu.ram[0x01EE], 0x03);
  r.step();
  // RET pops $0203 and restores SP to $EF.
  EXPECT_EQ(r.spc.pc, 0x0203);
  EXPECT_EQ(r.spc.sp, 0xEF);

  r.code({0x4F, 0x10});  // PCALL $10
  r.step();
  // PCALL jumps to page $FF plus its one operand byte.
  EXPECT_EQ(r.spc.pc, 0xFF10);
  // Popping the return address checks what PCALL pushed and also restores SP for the sections
  // after it.
  EXPECT_EQ(spc_pop16(&r.spc), 0x0202);

  // BRK pushes PC and PSW, sets B, clears I; RETI pulls both back.
  r.apu.ipl_enabled = 0;
  // With the boot ROM disabled, the $FFDE vector reads from RAM, so BRK lands at $0400.
  r.poke(0xFFDE, {0x00, 0x04});
  r.poke(0x0400, {0x7F});
  r.code({0x0F});
  spc_set_psw(&r.spc, I | C);
  r.step();
  EXPECT_EQ(r.spc.pc, 0x0400);
  EXPECT_EQ(spc_get_psw(&r.spc), B | C);
  // PSW is pushed last and sits just above SP. It holds I|C as it was before BRK changed the
  // flags.
  EXPECT_EQ(r.apu.ram[0x0100 + r.spc.sp + 1], I | C);
  r.step();
  // RETI returns past the one-byte BRK and restores I|C.
  EXPECT_EQ(r.spc.pc, 0x0201);
  EXPECT_EQ(spc_get_psw(&r.spc), I | C);
  EXPECT_EQ(r.spc.sp, 0xEF);

  // PUSH / POP of every register, PSW included (POP PSW can switch pages).
  r.code({0x2D, 0x4D, 0x6D, 0x0D, 0xAE, 0xCE, 0xEE, 0x8E});
  // Values pushed in the order A, X, Y, PSW; the four pops then run in the order A, X, Y, PSW.
  r.spc.a = 1;
  r.spc.x = 2;
  r.spc.y = 3;
  spc_set_psw(&r.spc, P | Z);
  for (int i = 0; i < 4; ++i) r.step();
  // Clearing PSW before the pops makes the final value of 1 come only from the stack; that 1 is
  // the pushed A, read as C.
  spc_set_psw(&r.spc, 0);
  for (int i = 0; i < 4; ++i) r.step();
  EXPECT_EQ(r.spc.a, P | Z);  // popped in reverse: PSW into A, Y into X, X into Y
  EXPECT_EQ(r.spc.x, 3);
  EXPECT_EQ(r.spc.y, 2);
  EXPECT_EQ(spc_get_psw(&r.spc), 1);
  EXPECT_EQ(r.spc.sp, 0xEF);
}

TEST(Spc700Ops, TcallVectors) {
  // TCALL n reads its vector at $FFDE - 2n: $FFDE for n = 0 down to $FFC0 for n = 15.
  for (int n = 0; n < 16; ++n) {
    SCOPED_TRACE(n);
    ApuRig r;
    // Vectors sit in $FFC0-$FFFF, which must read RAM rather than the boot ROM.
    r.apu.ipl_enabled = 0;
    const uint16_t vector = uint16_t(0xFFDE - 2 * n);
    // Each vector points at $3000+n, so a wrong vector index lands on a different target.
    r.poke(vector, {uint8_t(n), 0x30});
    r.code({uint8_t(n << 4 | 0x01)});
    r.spc.sp = 0xEF;
    r.step();
    EXPECT_EQ(r.spc.pc, 0x3000 + n);
    // The return address is $0201, just past the one-byte TCALL.
    EXPECT_EQ(spc_pop16(&r.spc), 0x0201);
  }
}

TEST(Spc700Ops, IndirectJumpAndBranchTargets) {
  ApuRig r;
  r.apu.ipl_enabled = 0;
  r.poke(0x0304, {0x78, 0x56});
  // The pointer is read from $0300+X = $0304, giving little-endian $5678.
  r.code({0x1F, 0x00, 0x03});  // JMP [$0300+X]
  r.spc.x = 4;
  r.step();
  EXPECT_EQ(r.spc.pc, 0x5678);

  r.poke(0xFFFF, {0x34});
  r.poke(0x0000, {0x12});
  // The pointer's low byte comes from $FFFF and its high byte from $0000, hence $1234.
  r.code({0x1F, 0xFF, 0xFF});  // pointer at $FFFF, high byte wraps to $0000
  r.spc.x = 0;
  r.step();
  EXPECT_EQ(r.spc.pc, 0x1234);

  // Offset $FE is -2 from $0202, the address after the branch, which lands back on $0200.
  r.code({0xD0, 0xFE});  // BNE $ (backwards)
  spc_set_psw(&r.spc, 0);
  r.step();
  EXPECT_EQ(r.spc.pc, kCode);

  // Offset $FD is -3 from $0203. The first step turns 2 into 1 and loops; the second turns 1 into
  // 0 and falls through to $0203.
  r.code({0x6E, 0x10, 0xFD});  // DBNZ $10,$ : decrements, then branches
  r.apu.ram[0x10] = 2;
  r.step();
  EXPECT_EQ(r.apu.ram[0x10], 1);
  EXPECT_EQ(r.spc.pc, kCode);
  r.step();
  EXPECT_EQ(r.apu.ram[0x10], 0);
  EXPECT_EQ(r.spc.pc, kCode + 3);
}

struct DummyReadCase {
  const char* name;
  std::vector<uint8_t> code;
  uint8_t x;
  // Each counter starts at 5, so 0 means the instruction read that counter's address and 5 means
  // it never touched it.
  uint8_t counter0, counter1;  // timer counters after the instruction
};

// Stores read their destination first, so storing to a timer counter
// address clears the counter; MOV (X)+,A and MOV dp,dp do not read.
TEST(Spc700Ops, StoresReadTheirDestinationFirst) {
  // Storing to $FD clears counter 0 and storing to $FE clears counter 1. MOVW to $FD writes $FD
  // and $FE but clears only counter 0. MOV (X)+,A and MOV dp,dp leave both counters at 5.
  const std::vector<DummyReadCase> cases = {
      {"MOV dp,A", {0xC4, 0xFD}, 0, 0, 5},
      {"MOV !abs,X", {0xC9, 0xFE, 0x00}, 0, 5, 0},
      {"MOV dp,#imm", {0x8F, 0x00, 0xFD}, 0, 0, 5},
      {"MOV (X),A", {0xC6}, 0xFD, 0, 5},
      {"MOV (X)+,A", {0xAF}, 0xFD, 5, 5},
      {"MOV dp,dp", {0xFA, 0x10, 0xFD}, 0, 5, 5},
      {"MOVW dp,YA reads the low byte only", {0xDA, 0xFD}, 0, 0, 5},
  };
  for (const DummyReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ApuRig r;
    r.apu.timers[0].counter = 5;
    r.apu.timers[1].counter = 5;
    r.code({});
    r.poke(kCode, c.code);
    r.spc.x = c.x;
    // A is loaded so the stores have a value to write; the checks look only at the counters.
    r.spc.a = 0x42;
    r.step();
    EXPECT_EQ(r.apu.timers[0].counter, c.counter0);
    EXPECT_EQ(r.apu.timers[1].counter, c.counter1);
  }
}

TEST(Spc700Ops, SleepAndStopHalt) {
  // Covers both SLEEP ($EF) and STOP ($FF).
  for (uint8_t op : {uint8_t(0xEF), uint8_t(0xFF)}) {
    ApuRig r;
    r.code({op, 0xE8, 0x12});
    // The halting instruction costs 3 cycles. Each later step costs 1 and runs nothing, so PC
    // stays past the opcode and the MOV A,#$12 never sets A.
    EXPECT_EQ(r.step(), 3);
    EXPECT_EQ(r.spc.halted, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.step(), 1);
    EXPECT_EQ(r.spc.pc, kCode + 1);
    EXPECT_EQ(r.spc.a, 0);
  }
}

TEST(Spc700Ops, ResetReadsTheBootRomVector) {
  ApuRig r;
  // A new rig starts at $FFC0, the start of the boot ROM area.
  EXPECT_EQ(r.spc.pc, 0xFFC0);
  r.apu.ipl_enabled = 0;
  // With the boot ROM off, spc_reset reads its reset vector $1200 from RAM at $FFFE.
  r.poke(0xFFFE, {0x00, 0x12});
  r.spc.a = 9;
  r.spc.halted = 1;
  spc_reset(&r.spc);
  EXPECT_EQ(r.spc.pc, 0x1200);
  EXPECT_EQ(r.spc.a, 0);
  // Reset also clears A and the halted state that was set just before it.
  EXPECT_EQ(r.spc.halted, 0);
}

TEST(Spc700Ops, SaveBlockLayoutAndLoad) {
  ApuRig r;
  r.spc.a = 1;
  r.spc.x = 2;
  r.spc.y = 3;
  r.spc.sp = 4;
  r.spc.pc = 0x1234;
  spc_set_psw(&r.spc, N | P | C);
  r.spc.halted = 1;
  // kSpcBlockBytes must be exactly the 15 bytes the serializer writes, which the position check
  // confirms.
  uint8_t block[apu_test::kSpcBlockBytes];
  SaveStream out = save_stream_builder(block, sizeof block, 0);
  spc_serialize(&r.spc, &out);
  ASSERT_FALSE(out.failed);
  ASSERT_EQ(out.position, sizeof block);
  // A, X, Y and SP come first, then PC low byte and high byte, then one byte per flag, then
  // halted.
  const uint8_t expected[] = {1, 2, 3, 4, 0x34, 0x12, 1, 0, 0, 1, 0, 0, 1, 0, 1};
  EXPECT_EQ(std::vector<uint8_t>(block, block + sizeof block), std::vector<uint8_t>(expected, expected + 15));

  // A loaded flag byte other than 0 or 1 becomes 1.
  block[7] = 0x80;  // Z
  // A second rig loads the edited block, so nothing carries over from the rig that saved it.
  ApuRig back;
  SaveStream in = save_stream_loader(block, sizeof block, 0);
  spc_serialize(&back.spc, &in);
  ASSERT_FALSE(in.failed);
  EXPECT_EQ(back.spc.pc, 0x1234);
  // The $80 stored in the Z byte loads as set, so Z joins N|P|C.
  EXPECT_EQ(spc_get_psw(&back.spc), N | P | Z | C);
  EXPECT_EQ(back.spc.halted, 1);
}

// The trace switch is read once per process, so it is checked in a child.
TEST(Spc700TraceDeathTest, HaltPrintsTheTrace) {
  // The threadsafe style runs the child as a new process, so the environment variable set inside
  // it is seen when the trace switch is first read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs NOP, MOV A,#1, SLEEP and one halted step. It flushes stderr and calls _Exit so
  // only that output reaches the matcher. Three instructions are traced before the halt is
  // reported at $0203.
  EXPECT_EXIT(
      {
        setenv("CORVELQUIN_SPC_TRACE", "", 1);
        ApuRig r;
        r.code({0x00, 0xE8, 0x01, 0xEF});  // NOP; MOV A,#1; SLEEP
        for (int i = 0; i < 4; ++i) r.step();
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "\\[spc\\] HALT at pc=0203 opcode=ef \\(SLEEP\\) after 3 traced insns\n"
      "\\[spc\\] 0200: 00\n\\[spc\\] 0201: e8\n\\[spc\\] 0203: ef\n");
}

}  // namespace

}  // namespace spc700_ops_test
