// Results and flags of the 65816's data operations in 8 and 16 bits.
#include <gtest/gtest.h>

#include <vector>

#include "tests/core/cpu/cpu_rig.h"

namespace cpu_ops_test {

namespace {

struct OpCase {
  const char* name;
  uint8_t p;  // native-mode P before the instruction
  uint16_t a, x, y;
  std::vector<uint8_t> code;  // at $00:8000
  std::vector<uint8_t> dp;    // bytes at $00:0010 (the direct-page operand)
  char reg;                   // what to check: A, X, Y, S, D, or M (word at $0010)
  uint16_t want;
  const char* nvzc;  // expected N V Z C: '0', '1' or '-' (not checked)
};

constexpr uint8_t k8 = kM | kX;  // 8-bit A and index registers
constexpr uint8_t kM8 = kM;      // 8-bit A, 16-bit index
constexpr uint8_t kX8 = kX;      // 16-bit A, 8-bit index

const OpCase kCases[] = {
    // Binary ADC / SBC.
    {"adc8 overflow", k8, 0x007F, 0, 0, {0x69, 0x01}, {}, 'A', 0x0080, "1100"},
    {"adc8 carry out, keeps B", k8, 0x12FF, 0, 0, {0x69, 0x01}, {}, 'A', 0x1200, "0011"},
    {"adc8 carry in", k8 | kC, 0x0010, 0, 0, {0x69, 0x01}, {}, 'A', 0x0012, "0000"},
    {"adc16 overflow", kX8, 0x7FFF, 0, 0, {0x69, 0x01, 0x00}, {}, 'A', 0x8000, "1100"},
    {"adc16 carry out", kX8 | kC, 0xFFFF, 0, 0, {0x69, 0x00, 0x00}, {}, 'A', 0x0000, "0011"},
    {"adc16 dp", kX8, 0x1234, 0, 0, {0x65, 0x10}, {0x11, 0x11}, 'A', 0x2345, "0000"},
    {"sbc8 borrow", k8 | kC, 0x0000, 0, 0, {0xE9, 0x01}, {}, 'A', 0x00FF, "1000"},
    {"sbc8 overflow", k8 | kC, 0x0080, 0, 0, {0xE9, 0x01}, {}, 'A', 0x007F, "0101"},
    {"sbc8 borrow in", k8, 0x0005, 0, 0, {0xE9, 0x01}, {}, 'A', 0x0003, "0001"},
    {"sbc16 overflow", kX8 | kC, 0x8000, 0, 0, {0xE9, 0x01, 0x00}, {}, 'A', 0x7FFF, "0101"},
    {"sbc16 equal", kX8 | kC, 0x4242, 0, 0, {0xE9, 0x42, 0x42}, {}, 'A', 0x0000, "0011"},

    // Decimal ADC / SBC.
    {"adc8 bcd 09+01", k8 | kD, 0x0009, 0, 0, {0x69, 0x01}, {}, 'A', 0x0010, "-0-0"},
    {"adc8 bcd 99+01", k8 | kD, 0x0099, 0, 0, {0x69, 0x01}, {}, 'A', 0x0000, "--11"},
    {"adc8 bcd 58+46", k8 | kD, 0x0058, 0, 0, {0x69, 0x46}, {}, 'A', 0x0004, "--01"},
    {"adc8 bcd 12+34+c", k8 | kD | kC, 0x0012, 0, 0, {0x69, 0x34}, {}, 'A', 0x0047, "0000"},
    // V is taken before the top digit is corrected: $79 + $10 = $89 overflows.
    {"adc8 bcd v before top fix", k8 | kD, 0x0079, 0, 0, {0x69, 0x10}, {}, 'A', 0x0089, "1100"},
    {"adc16 bcd 0999+0001", kX8 | kD, 0x0999, 0, 0, {0x69, 0x01, 0x00}, {}, 'A', 0x1000, "0000"},
    {"adc16 bcd 9999+0001", kX8 | kD, 0x9999, 0, 0, {0x69, 0x01, 0x00}, {}, 'A', 0x0000, "--11"},
    {"adc16 bcd 1234+4321", kX8 | kD, 0x1234, 0, 0, {0x69, 0x21, 0x43}, {}, 'A', 0x5555, "0000"},
    {"adc16 bcd 5678+4444", kX8 | kD, 0x5678, 0, 0, {0x69, 0x44, 0x44}, {}, 'A', 0x0122, "--01"},
    {"sbc8 bcd 10-01", k8 | kD | kC, 0x0010, 0, 0, {0xE9, 0x01}, {}, 'A', 0x0009, "0001"},
    {"sbc8 bcd 00-01", k8 | kD | kC, 0x0000, 0, 0, {0xE9, 0x01}, {}, 'A', 0x0099, "1000"},
    {"sbc8 bcd 46-12", k8 | kD | kC, 0x0046, 0, 0, {0xE9, 0x12}, {}, 'A', 0x0034, "0001"},
    {"sbc8 bcd borrow in", k8 | kD, 0x0046, 0, 0, {0xE9, 0x12}, {}, 'A', 0x0033, "0001"},
    {"sbc16 bcd 1000-0001", kX8 | kD | kC, 0x1000, 0, 0, {0xE9, 0x01, 0x00}, {}, 'A', 0x0999, "0001"},
    // A result of exactly $FF still has no carry out and is corrected.
    {"sbc8 bcd no carry at $FF", k8 | kD, 0x0000, 0, 0, {0xE9, 0x0A}, {}, 'A', 0x009F, "1--0"},
    {"sbc16 bcd 0000-0001", kX8 | kD | kC, 0x0000, 0, 0, {0xE9, 0x01, 0x00}, {}, 'A', 0x9999, "1000"},
    {"sbc16 bcd 5000-1234", kX8 | kD | kC, 0x5000, 0, 0, {0xE9, 0x34, 0x12}, {}, 'A', 0x3766, "0001"},

    // Compares: C = register >= operand, N and Z from the difference.
    {"cmp8 equal", k8, 0x1140, 0, 0, {0xC9, 0x40}, {}, 'A', 0x1140, "0-11"},
    {"cmp8 less", k8, 0x0040, 0, 0, {0xC9, 0x41}, {}, 'A', 0x0040, "1-00"},
    {"cmp16 greater", kX8, 0x8000, 0, 0, {0xC9, 0x01, 0x00}, {}, 'A', 0x8000, "0-01"},
    {"cpx16", kM8, 0, 0x1234, 0, {0xE0, 0x35, 0x12}, {}, 'X', 0x1234, "1-00"},
    {"cpy8 dp", k8, 0, 0, 0x80, {0xC4, 0x10}, {0x7F}, 'Y', 0x0080, "0-01"},

    // Logic; an 8-bit result keeps A's high byte.
    {"and8", k8, 0xAAF0, 0, 0, {0x29, 0x3C}, {}, 'A', 0xAA30, "0-0-"},
    {"ora16", kX8, 0x8000, 0, 0, {0x09, 0x01, 0x00}, {}, 'A', 0x8001, "1-0-"},
    {"eor8 zero", k8, 0x12FF, 0, 0, {0x49, 0xFF}, {}, 'A', 0x1200, "0-1-"},
    {"lda8 keeps B", k8, 0x1234, 0, 0, {0xA9, 0x80}, {}, 'A', 0x1280, "1-0-"},
    {"lda16", kX8, 0x1234, 0, 0, {0xA9, 0x00, 0x00}, {}, 'A', 0x0000, "0-1-"},
    {"ldx8 zero-extends", k8, 0, 0x1234, 0, {0xA2, 0xFF}, {}, 'X', 0x00FF, "1-0-"},
    {"ldy16", kM8, 0, 0, 0, {0xA0, 0x00, 0x80}, {}, 'Y', 0x8000, "1-0-"},

    // BIT: memory gives N and V from the operand; immediate sets only Z.
    {"bit8 dp", k8, 0x0001, 0, 0, {0x24, 0x10}, {0xC0}, 'A', 0x0001, "111-"},
    {"bit16 dp", kX8, 0x0001, 0, 0, {0x24, 0x10}, {0x01, 0x40}, 'A', 0x0001, "010-"},
    {"bit8 imm keeps N V", k8 | kN | kV, 0x0001, 0, 0, {0x89, 0x00}, {}, 'A', 0x0001, "111-"},

    // Shifts and rotates, accumulator and memory.
    {"asl8 a", k8, 0x1281, 0, 0, {0x0A}, {}, 'A', 0x1202, "0-01"},
    {"asl16 a", kX8, 0x8001, 0, 0, {0x0A}, {}, 'A', 0x0002, "0-01"},
    {"lsr8 a", k8, 0x0001, 0, 0, {0x4A}, {}, 'A', 0x0000, "0-11"},
    {"rol16 a", kX8 | kC, 0x4000, 0, 0, {0x2A}, {}, 'A', 0x8001, "1-00"},
    {"ror8 a", k8 | kC, 0x0001, 0, 0, {0x6A}, {}, 'A', 0x0080, "1-01"},
    {"ror16 dp", kX8 | kC, 0, 0, 0, {0x66, 0x10}, {0x02, 0x00}, 'M', 0x8001, "1-00"},
    {"asl8 dp", k8, 0, 0, 0, {0x06, 0x10}, {0xC0, 0x55}, 'M', 0x5580, "1-01"},
    {"inc8 a keeps B", k8, 0x12FF, 0, 0, {0x1A}, {}, 'A', 0x1200, "0-1-"},
    {"dec16 a", kX8, 0x0000, 0, 0, {0x3A}, {}, 'A', 0xFFFF, "1-0-"},
    {"inc16 dp", kX8, 0, 0, 0, {0xE6, 0x10}, {0xFF, 0x7F}, 'M', 0x8000, "1-0-"},
    {"dec8 dp", k8, 0, 0, 0, {0xC6, 0x10}, {0x01, 0x99}, 'M', 0x9900, "0-1-"},
    {"tsb8", k8, 0x0003, 0, 0, {0x04, 0x10}, {0x0C}, 'M', 0x000F, "--1-"},
    {"trb16", kX8, 0x00FF, 0, 0, {0x14, 0x10}, {0x0F, 0xF0}, 'M', 0xF000, "--0-"},

    // Index steps: 8-bit wraps within the low byte.
    {"inx8 wraps", k8, 0, 0x00FF, 0, {0xE8}, {}, 'X', 0x0000, "0-1-"},
    {"dex16", kM8, 0, 0x0000, 0, {0xCA}, {}, 'X', 0xFFFF, "1-0-"},
    {"iny16", kM8, 0, 0, 0x7FFF, {0xC8}, {}, 'Y', 0x8000, "1-0-"},
    {"dey8", k8, 0, 0, 0x0080, {0x88}, {}, 'Y', 0x007F, "0-0-"},

    // Transfers take the destination's width.
    {"tax8", k8, 0x1234, 0, 0, {0xAA}, {}, 'X', 0x0034, "0-0-"},
    {"tax16 from 8-bit A", kM8, 0x8034, 0, 0, {0xAA}, {}, 'X', 0x8034, "1-0-"},
    {"txa8 keeps B", k8, 0x1200, 0x0080, 0, {0x8A}, {}, 'A', 0x1280, "1-0-"},
    {"tya16", kX8, 0x1234, 0, 0x0000, {0x98}, {}, 'A', 0x0000, "0-1-"},
    {"txy16", 0, 0, 0x8001, 0, {0x9B}, {}, 'Y', 0x8001, "1-0-"},
    {"tsx8", k8, 0, 0, 0, {0xBA}, {}, 'X', 0x00F0, "1-0-"},
    {"tsc", k8, 0x1234, 0, 0, {0x3B}, {}, 'A', 0x1FF0, "0-0-"},
    {"tcd", k8, 0x8000, 0, 0, {0x5B}, {}, 'D', 0x8000, "1-0-"},
    {"tcs 16 bits", k8, 0x0000, 0, 0, {0x1B}, {}, 'S', 0x0000, "----"},
    {"xba flags from new low", k8, 0x00FF, 0, 0, {0xEB}, {}, 'A', 0xFF00, "0-1-"},
    {"xba negative", kX8, 0x8012, 0, 0, {0xEB}, {}, 'A', 0x1280, "1-0-"},

    // P loads: SEP #$10 drops the index high bytes.
    {"sep x clears XH", 0, 0, 0x1234, 0x5678, {0xE2, 0x10}, {}, 'X', 0x0034, "----"},
    {"sep x clears YH", 0, 0, 0x1234, 0x5678, {0xE2, 0x10}, {}, 'Y', 0x0078, "----"},
    {"rep c", kC | kZ, 0, 0, 0, {0xC2, 0x03}, {}, 'A', 0, "--00"},
};

void PrintTo(const OpCase& c, std::ostream* os) { *os << c.name; }

class CpuOps : public ::testing::TestWithParam<OpCase> {};

TEST_P(CpuOps, ResultAndFlags) {
  const OpCase& tc = GetParam();
  for (bool fast16 : {false, true}) {
    SCOPED_TRACE(fast16 ? "16-bit callbacks" : "byte callbacks");
    CpuRig r(fast16);
    r.native(tc.p);
    r.cpu.a = tc.a;
    r.cpu.x = tc.x;
    r.cpu.y = tc.y;
    flat_bus_load(&r.bus, 0x000010, tc.dp.data(), tc.dp.size());
    flat_bus_load(&r.bus, 0x008000, tc.code.data(), tc.code.size());
    r.step();
    EXPECT_EQ(r.cpu.pc, 0x8000 + tc.code.size()) << "instruction length";
    uint16_t got = 0;
    switch (tc.reg) {
      case 'A': got = r.cpu.a; break;
      case 'X': got = r.cpu.x; break;
      case 'Y': got = r.cpu.y; break;
      case 'S': got = r.cpu.s; break;
      case 'D': got = r.cpu.d; break;
      case 'M': got = flat_bus_peek16(&r.bus, 0x10); break;
    }
    EXPECT_EQ(got, tc.want) << tc.reg;
    const uint8_t flags[4] = {r.cpu.flag_n, r.cpu.flag_v, r.cpu.flag_z, r.cpu.flag_c};
    for (int i = 0; i < 4; i++) {
      if (tc.nvzc[i] == '-') continue;
      EXPECT_EQ(flags[i], tc.nvzc[i] - '0') << "flag " << "NVZC"[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CpuOps, ::testing::ValuesIn(kCases));

// Loads of P in emulation mode keep M and X set and S in page 1.
TEST(CpuP, EmulationModeForcesMXAndStackPage) {
  CpuRig r;
  r.cpu.s = 0x01F0;
  r.cpu.flag_c = 0;
  r.code({0xC2, 0x30});  // REP #$30
  r.step();
  EXPECT_EQ(r.cpu.flag_m, 1);
  EXPECT_EQ(r.cpu.flag_x, 1);

  // XCE into emulation mode from native 16-bit registers.
  CpuRig n;
  n.native(0);
  n.cpu.flag_c = 1;
  n.cpu.s = 0x1FF0;
  n.cpu.x = 0x1234;
  n.cpu.y = 0xABCD;
  n.code({0xFB});
  n.step();
  EXPECT_EQ(n.cpu.flag_e, 1);
  EXPECT_EQ(n.cpu.flag_c, 0);
  EXPECT_EQ(n.cpu.flag_m, 1);
  EXPECT_EQ(n.cpu.flag_x, 1);
  EXPECT_EQ(n.cpu.s, 0x01F0);
  EXPECT_EQ(n.cpu.x, 0x0034);
  EXPECT_EQ(n.cpu.y, 0x00CD);

  // And back out: XCE with C = 0 leaves M and X set.
  n.code({0x18, 0xFB});
  n.step();
  n.step();
  EXPECT_EQ(n.cpu.flag_e, 0);
  EXPECT_EQ(n.cpu.flag_c, 1);
  EXPECT_EQ(n.cpu.flag_m, 1);
  EXPECT_EQ(n.cpu.flag_x, 1);
}

// PLP loads every flag, then applies the same rule.
TEST(CpuP, PlpLoadsAllFlags) {
  CpuRig r;
  r.native(kM | kX);
  r.cpu.x = 0x00FF;
  flat_bus_load(&r.bus, 0x1FF1, {0xCF});  // N V D I Z C, M = X = 0
  r.code({0x28});
  r.step();
  EXPECT_EQ(r.p(), 0xCF);
  EXPECT_EQ(r.cpu.s, 0x1FF1);
}

}  // namespace

}  // namespace cpu_ops_test
