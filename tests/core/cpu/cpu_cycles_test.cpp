// Instruction lengths over the whole opcode map and the cycle counts of a
// representative set of opcodes, modes and widths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/core/cpu/cpu_rig.h"

namespace cpu_cycles_test {

namespace {

// Bytes per instruction with 8-bit A and index registers and every operand
// byte zero; 0 marks opcodes that leave through a jump, return or vector.
const char* const kLengths[16] = {
    "0202222212113334", "2222222213113334", "0202222212113334", "2222222213113334",
    "0222322212110334", "2222322213110334", "0232222212100334", "2222222213110334",
    "2232222212113334", "2222222213113334", "2222222212113334", "2222222213113334",
    "2222222212113334", "2222222213110334", "2222222212113334", "2222322213110334",
};

// The low five bits 01001 pick one opcode in every $20 step, $09 through $E9; for example $89 &
// $1F = $09, so BIT # counts too.
bool immediate_m(int op) { return (op & 0x1F) == 0x09; }  // ORA..SBC #, BIT #
// These four immediates take their operand width from X rather than M.
bool immediate_x(int op) { return op == 0xA0 || op == 0xA2 || op == 0xC0 || op == 0xE0; }

// Every one of the 256 opcodes is decoded: each consumes exactly its operand
// bytes, with immediate operands growing to 16 bits with M or X clear.
TEST(CpuOpcodeMap, EveryOpcodeHasItsLength) {
  CpuRig r;
  // First pass: M and X set, so every immediate is 8-bit. Second pass: P = 0 clears both, so A and
  // index immediates each gain a byte.
  for (uint8_t p : {uint8_t(kM | kX), uint8_t(0)}) {
    for (int op = 0; op < 256; op++) {
      // The row is the high nibble and the column the low nibble. For example $AD gives row 10,
      // column 13, digit '3'.
      int want = kLengths[op >> 4][op & 15] - '0';
      // Opcodes whose table entry is 0 leave through a jump, return or vector, so PC says nothing
      // about their length.
      if (want == 0) continue;
      // For example $A9 goes from 2 to 3 bytes with M clear.
      if (!p && (immediate_m(op) || immediate_x(op))) want++;
      // Wiping memory makes every operand zero and removes the previous opcode's bytes. It also
      // wipes the reset vector, so the next line rewrites it before the reset.
      std::memset(r.bus.mem.get(), 0, 0x10000);
      flat_bus_poke16(&r.bus, 0xFFFC, 0x8000);
      cpu_reset(&r.cpu);
      // This sets P after the reset, so the reset cannot leave other M or X values behind.
      r.native(p);
      r.code({uint8_t(op)});
      r.step();
      EXPECT_EQ(r.cpu.pc, 0x8000 + want) << "opcode $" << std::hex << op << (p ? " 8-bit" : " 16-bit");
    }
  }
}

struct CycleCase {
  const char* name;
  uint8_t p;   // native-mode P
  // A non-zero low byte of D costs one cycle on direct-page modes: "lda dp 16" takes 4 cycles,
  // while "lda dp 16 DL" with D = $0080 takes 5.
  uint16_t d;  // direct page
  std::vector<uint8_t> code;
  uint32_t want;
};

// kA16 sets only X, so A is 16-bit with 8-bit index registers. kI16 sets only M, the reverse.
constexpr uint8_t k8 = kM | kX;
constexpr uint8_t kA16 = kX;
constexpr uint8_t kI16 = kM;

const CycleCase kCycles[] = {
    {"nop", k8, 0, {0xEA}, 2},
    {"lda #8", k8, 0, {0xA9, 0}, 2},
    {"lda #16", kA16, 0, {0xA9, 0, 0}, 3},
    {"ldx #16", kI16, 0, {0xA2, 0, 0}, 3},
    {"lda dp 8", k8, 0, {0xA5, 0}, 3},
    {"lda dp 16", kA16, 0, {0xA5, 0}, 4},
    {"lda dp 16 DL", kA16, 0x0080, {0xA5, 0}, 5},
    {"lda abs 16", kA16, 0, {0xAD, 0, 0}, 5},
    {"lda long 8", k8, 0, {0xAF, 0, 0, 0}, 5},
    {"lda (dp) 8 DL", k8, 0x0001, {0xB2, 0}, 6},
    {"adc [dp],Y 16", kA16, 0, {0x77, 0}, 7},
    {"lda (sr,S),Y 8", k8, 0, {0xB3, 0}, 7},
    {"sta dp 8", k8, 0, {0x85, 0}, 3},
    {"stz abs 16", kA16, 0, {0x9C, 0, 0}, 5},
    {"sta long,X 16", kA16, 0, {0x9F, 0, 0, 0}, 6},
    {"stx abs 16", kI16, 0, {0x8E, 0, 0}, 5},
    {"asl dp 8", k8, 0, {0x06, 0}, 5},
    {"asl dp 16", kA16, 0, {0x06, 0}, 7},
    {"asl dp 16 DL", kA16, 0x0001, {0x06, 0}, 8},
    {"inc abs,X 16", kA16, 0, {0xFE, 0, 0}, 9},
    {"dec dp,X 8", k8, 0, {0xD6, 0}, 6},
    {"tsb abs 16", kA16, 0, {0x0C, 0, 0}, 8},
    {"trb dp 8", k8, 0, {0x14, 0}, 5},
    {"rol a 16", kA16, 0, {0x2A}, 2},
    {"bit abs 16", kA16, 0, {0x2C, 0, 0}, 5},
    {"cpx abs 16", kI16, 0, {0xEC, 0, 0}, 5},
    {"cpy dp 8 DL", k8, 0x0010, {0xC4, 0}, 4},
    {"pha 16", kA16, 0, {0x48}, 4},
    {"pla 8", k8, 0, {0x68}, 4},
    {"pla 16", kA16, 0, {0x68}, 5},
    {"phx 16", kI16, 0, {0xDA}, 4},
    {"ply 16", kI16, 0, {0x7A}, 5},
    {"plx 8", k8, 0, {0xFA}, 4},
    {"php", k8, 0, {0x08}, 3},
    {"plp", k8, 0, {0x28}, 4},
    {"phd", k8, 0, {0x0B}, 4},
    {"pld", k8, 0, {0x2B}, 5},
    {"pei DL", k8, 0x0001, {0xD4, 0}, 7},
    {"rep", k8, 0, {0xC2, 0}, 3},
    {"sep", k8, 0, {0xE2, 0}, 3},
    {"xba", k8, 0, {0xEB}, 3},
    {"xce", k8, 0, {0xFB}, 2},
    {"tcs", k8, 0, {0x1B}, 2},
    {"inx 16", kI16, 0, {0xE8}, 2},
    {"wdm", k8, 0, {0x42, 0}, 2},
    {"mvn", k8, 0, {0x54, 0, 0}, 7},
    {"rts", k8, 0, {0x60}, 6},
    {"rtl", k8, 0, {0x6B}, 6},
    {"rti native", k8, 0, {0x40}, 7},
    {"wai", k8, 0, {0xCB}, 3},
    {"stp", k8, 0, {0xDB}, 3},
};

// gtest finds this overload by argument-dependent lookup and prints the case name instead of raw
// bytes.
void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.name; }

class CpuCycles : public ::testing::TestWithParam<CycleCase> {};

TEST_P(CpuCycles, Count) {
  const CycleCase& tc = GetParam();
  // Each case gets a new rig, so cpu.cycles holds only this one step.
  CpuRig r;
  r.native(tc.p);
  r.cpu.d = tc.d;
  // The rig's reset vector already put PC at $8000, and native() leaves PC alone.
  flat_bus_load(&r.bus, 0x8000, tc.code.data(), tc.code.size());
  EXPECT_EQ(r.step(), tc.want);
  EXPECT_EQ(r.cpu.cycles, tc.want);
}

INSTANTIATE_TEST_SUITE_P(Table, CpuCycles, ::testing::ValuesIn(kCycles));

// Where each access of an instruction falls among its cycles: `cycles` spells
// the instruction cycle by cycle as the 65816 runs it, 'b' a bus access, 'i'
// an internal cycle. At every access the core must count exactly the 'i's
// ahead of it.
struct IdleCase {
  const char* name;
  uint8_t p;
  // X and Y set the index that decides page crossings. D adds a cycle when its low byte is
  // non-zero.
  uint16_t d, x, y;
  std::vector<uint8_t> code;
  // The string's length is also the instruction's total cycle count.
  const char* cycles;
};

// In "lda abs,X across a page", $10F0 + $20 = $1110 crosses a page, which adds an 'i' before the
// final read. A 16-bit X adds that 'i' even with no crossing.
const IdleCase kIdleCases[] = {
    {"lda abs", k8, 0, 0, 0, {0xAD, 0x10, 0x42}, "bbbb"},
    {"lda dp DL", k8, 0x0001, 0, 0, {0xA5, 0x10}, "bbib"},
    {"lda dp,X DL", k8, 0x0001, 2, 0, {0xB5, 0x10}, "bbiib"},
    {"ldx dp,Y", k8, 0, 0, 2, {0xB6, 0x10}, "bbib"},
    {"lda abs,X", k8, 0, 1, 0, {0xBD, 0x00, 0x10}, "bbbb"},
    {"lda abs,X across a page", k8, 0, 0x20, 0, {0xBD, 0xF0, 0x10}, "bbbib"},
    {"lda abs,X 16-bit X", kM, 0, 1, 0, {0xBD, 0x00, 0x10}, "bbbib"},
    {"lda abs,X 16 16-bit X", 0, 0, 1, 0, {0xBD, 0x00, 0x10}, "bbbibb"},
    {"sta abs,X", k8, 0, 1, 0, {0x9D, 0x00, 0x21}, "bbbib"},
    {"lda (dp,X)", k8, 0, 2, 0, {0xA1, 0x10}, "bbibbb"},
    {"lda (dp),Y across a page", k8, 0, 0, 0x20, {0xB1, 0x10}, "bbbbib"},
    {"lda long,X", k8, 0, 1, 0, {0xBF, 0x10, 0x42, 0x00}, "bbbbb"},
    {"lda sr", k8, 0, 0, 0, {0xA3, 0x03}, "bbib"},
    {"inc abs", k8, 0, 0, 0, {0xEE, 0x00, 0x21}, "bbbbib"},
    {"inc abs 16", kX, 0, 0, 0, {0xEE, 0x00, 0x21}, "bbbbbibb"},
    {"inc abs,X", k8, 0, 1, 0, {0xFE, 0x00, 0x21}, "bbbibib"},
    {"pha", k8, 0, 0, 0, {0x48}, "bib"},
    {"pla", k8, 0, 0, 0, {0x68}, "biib"},
    {"jsr", k8, 0, 0, 0, {0x20, 0x00, 0x90}, "bbbibb"},
    {"rts", k8, 0, 0, 0, {0x60}, "biibbi"},
    {"nop", k8, 0, 0, 0, {0xEA}, "bi"},
};

void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }

// The read8/write8 callbacks receive only the bus context, so they reach the CPU and the log
// through these globals.
const Cpu* g_idle_cpu;
std::vector<uint32_t>* g_idle_seen;

uint8_t idle_read(void* ctx, uint32_t address) {
  // The count is taken before the access is forwarded, with false marking a read.
  g_idle_seen->push_back(cpu_idle_cycles_before(g_idle_cpu, address, false));
  return flat_bus_read8(ctx, address);
}
void idle_write(void* ctx, uint32_t address, uint8_t value) {
  g_idle_seen->push_back(cpu_idle_cycles_before(g_idle_cpu, address, true));
  flat_bus_write8(ctx, address, value);
}

class CpuIdle : public ::testing::TestWithParam<IdleCase> {};

TEST_P(CpuIdle, EachAccessCountsTheInternalCyclesAheadOfIt) {
  const IdleCase& tc = GetParam();
  CpuRig r;
  r.native(tc.p);
  r.cpu.d = tc.d;
  r.cpu.x = tc.x;
  r.cpu.y = tc.y;
  // The wrappers record the count and then forward to the flat bus, so memory contents behave as
  // with the rig's own callbacks.
  r.cpu.read8 = idle_read;
  r.cpu.write8 = idle_write;
  // (dp),Y with Y = $20 reads $10F0 + $20 = $1110, which crosses a page.
  flat_bus_poke16(&r.bus, 0x0010, 0x10F0);  // a pointer at $10 for the indirect modes
  flat_bus_load(&r.bus, 0x8000, tc.code.data(), tc.code.size());
  std::vector<uint32_t> seen;
  g_idle_cpu = &r.cpu;
  g_idle_seen = &seen;
  const uint32_t cycles = r.step();
  // Clearing the pointer keeps a dangling reference to the local vector out of later accesses.
  g_idle_seen = nullptr;
  const std::string pattern = tc.cycles;
  EXPECT_EQ(cycles, pattern.size());
  std::vector<uint32_t> want;
  uint32_t idle = 0;
  // "bbib" yields {0, 0, 1}: the two accesses before the 'i' see 0 idle cycles, and the last one
  // sees 1.
  for (const char c : pattern) {
    if (c == 'i') ++idle;
    else want.push_back(idle);
  }
  EXPECT_EQ(seen, want);
}

INSTANTIATE_TEST_SUITE_P(Table, CpuIdle, ::testing::ValuesIn(kIdleCases));

}  // namespace

}  // namespace cpu_cycles_test
