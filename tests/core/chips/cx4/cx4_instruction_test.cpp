// Cx4 instructions one word at a time: the ALU groups with every shift of A,
// the flags they leave, loads, stores, the register file, data RAM and data
// ROM access. Expected values worked out by hand from 24-bit arithmetic.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/core/chips/cx4/cx4_rig.h"

namespace cx4_instruction_test {

namespace {

constexpr int X = -1;  // flag not checked

struct AluCase {
  uint16_t op;
  uint32_t a, r0;  // A and R0 (register operand $60) before
  uint32_t result;  // A after
  int n, z, c, v;
};

const AluCase kAluCases[] = {
    // ADD A<<s + imm / reg: carry above 24 bits, signed overflow.
    {0x8401, 0x000001, 0, 0x000002, 0, 0, 0, 0},
    {0x8401, 0x7FFFFF, 0, 0x800000, 1, 0, 0, 1},
    {0x8401, 0xFFFFFF, 0, 0x000000, 0, 1, 1, 0},
    {0x8405, 0x800000, 0, 0x800005, 1, 0, 0, 0},
    {0x8505, 0x000010, 0, 0x000025, 0, 0, 0, 0},  // A<<1
    {0x8601, 0x001234, 0, 0x123401, 0, 0, 0, 0},  // A<<8
    {0x87FF, 0x000012, 0, 0x1200FF, 0, 0, 0, 0},  // A<<16
    {0x8700, 0x123456, 0, 0x560000, 0, 0, 0, 0},  // A<<16 keeps 24 bits
    {0x8060, 0x100000, 0x0F0000, 0x1F0000, 0, 0, 0, 0},
    {0x8060, 0x800000, 0x800000, 0x000000, 0, 1, 1, 1},
    // SUB: C when nothing is borrowed.
    {0x9401, 0x000000, 0, 0xFFFFFF, 1, 0, 0, X},  // A<<s - imm
    {0x9405, 0x000005, 0, 0x000000, 0, 1, 1, X},
    {0x8C00, 0x000001, 0, 0xFFFFFF, 1, 0, 0, X},  // imm - A<<s
    {0x8D0A, 0x000004, 0, 0x000002, 0, 0, 1, X},  // imm - A<<1
    {0x8860, 0x000003, 10, 0x000007, 0, 0, 1, X},  // reg - A<<s
    {0x9060, 0x000003, 10, 0xFFFFF9, 1, 0, 0, X},  // A<<s - reg
    // CMP: flags only, A stays.
    {0x5405, 0x000005, 0, 0x000005, 0, 1, 1, X},
    {0x5406, 0x000005, 0, 0x000005, 1, 0, 0, X},
    {0x4860, 0x000005, 3, 0x000005, 1, 0, 0, X},
    {0x5060, 0x000005, 3, 0x000005, 0, 0, 1, X},
    {0x4C05, 0x000005, 0, 0x000005, 0, 1, 1, X},
    {0x5601, 0x000001, 0, 0x000001, 0, 0, 1, X},  // A<<8 - 1
    // Logic: N and Z from the result, C and V untouched.
    {0xA4FF, 0x0F0F0F, 0, 0xF0F00F, 1, 0, X, X},  // XNOR
    {0xAC0F, 0x00000F, 0, 0x000000, 0, 1, X, X},  // XOR
    {0xA860, 0x123456, 0xFFFFFF, 0xEDCBA9, 1, 0, X, X},
    {0xB480, 0xFFFFFF, 0, 0x000080, 0, 0, X, X},  // AND imm keeps the low byte
    {0xB7FF, 0x0000AB, 0, 0x000000, 0, 1, X, X},  // AND A<<16
    {0xB060, 0xF0F0F0, 0x3C3C3C, 0x303030, 0, 0, X, X},
    {0xBC01, 0x800000, 0, 0x800001, 1, 0, X, X},  // OR
    {0xBE01, 0x000080, 0, 0x008001, 0, 0, X, X},  // OR A<<8
    // Shifts by imm (bits 0-4) or reg; a count above 24 is 0.
    {0xC404, 0x800000, 0, 0x080000, 0, 0, X, X},  // SHR
    {0xCC04, 0x800000, 0, 0xF80000, 1, 0, X, X},  // ASR
    {0xCC18, 0x800000, 0, 0xFFFFFF, 1, 0, X, X},  // ASR 24: all sign bits
    {0xCC18, 0x7FFFFF, 0, 0x000000, 0, 1, X, X},
    {0xD401, 0x000001, 0, 0x800000, 1, 0, X, X},  // ROR
    {0xD418, 0x123456, 0, 0x123456, 0, 0, X, X},  // ROR 24 changes nothing
    {0xD408, 0x123456, 0, 0x561234, 0, 0, X, X},
    {0xDC01, 0x400001, 0, 0x800002, 1, 0, X, X},  // SHL
    {0xDC18, 0x123456, 0, 0x000000, 0, 1, X, X},  // SHL 24
    {0xC418, 0x123456, 0, 0x000000, 0, 1, X, X},  // SHR 24
    {0xC419, 0x123456, 0, 0x123456, 0, 0, X, X},  // 25 counts as 0
    {0xC43F, 0x923456, 0, 0x923456, 1, 0, X, X},  // only bits 0-4: 31, counts as 0
    {0xC060, 0x123456, 8, 0x001234, 0, 0, X, X},  // SHR by R0
    {0xD860, 0x000001, 4, 0x000010, 0, 0, X, X},  // SHL by R0
    // Sign extension.
    {0x5900, 0x000080, 0, 0xFFFF80, 1, 0, X, X},
    {0x5900, 0x12347F, 0, 0x00007F, 0, 0, X, X},
    {0x5A00, 0x128000, 0, 0xFF8000, 1, 0, X, X},
    {0x5A00, 0x127FFF, 0, 0x007FFF, 0, 0, X, X},
    // Loads into A: flags untouched.
    {0x64AB, 0x123456, 0, 0x0000AB, X, X, X, X},
    {0x6060, 0x000000, 0x123456, 0x123456, X, X, X, X},
    {0x6051, 0x000000, 0, 0xFFFFFF, X, X, X, X},  // constants $51-$5F
    {0x6056, 0x000000, 0, 0x800000, X, X, X, X},
    {0x605F, 0x000000, 0, 0x00FEFF, X, X, X, X},
    {0x6050, 0x123456, 0, 0x000000, X, X, X, X},
    {0x6000, 0x123456, 0, 0x000000, X, X, X, X},  // an unused register reads 0
    // Swap and clear.
    {0xF000, 0x000001, 0x000002, 0x000002, X, X, X, X},
    {0xF800, 0x123456, 0, 0x000000, X, X, X, X},
    // Below $0800 and unused groups do nothing.
    {0x0000, 0x123456, 0, 0x123456, X, X, X, X},
    {0x07FF, 0x123456, 0, 0x123456, X, X, X, X},
    {0x2000, 0x123456, 0, 0x123456, X, X, X, X},
};

TEST(Cx4Instructions, AluTable) {
  for (const AluCase& t : kAluCases) {
    Cx4Rig rig;
    Cx4* c = rig.c;
    c->acc = t.a;
    c->gpr[0] = t.r0;
    c->flag_n = c->flag_z = c->flag_c = c->flag_v = 1;  // so that "untouched" shows
    cx4_execute(c, t.op);
    char where[32];
    std::snprintf(where, sizeof where, "$%04X A=$%06X", t.op, t.a);
    EXPECT_EQ(c->acc, t.result) << where;
    const int expected[4] = {t.n, t.z, t.c, t.v};
    const uint8_t actual[4] = {c->flag_n, c->flag_z, c->flag_c, c->flag_v};
    for (int f = 0; f < 4; ++f) {
      if (expected[f] != X) {
        EXPECT_EQ(actual[f], expected[f]) << where << " flag " << "NZCV"[f];
      }
    }
    const bool logic_or_shift = (t.op >> 10) >= 40 && (t.op >> 10) <= 55;
    if (logic_or_shift) {
      EXPECT_EQ(c->flag_c & c->flag_v, 1) << where << " C and V stay";
    }
  }
  // The swap's other half.
  Cx4Rig rig;
  rig.c->acc = 7;
  rig.c->gpr[5] = 9;
  cx4_execute(rig.c, 0xF005);
  EXPECT_EQ(rig.c->gpr[5], 7u);
}

TEST(Cx4Instructions, MultiplyIsSigned24By24Into48Bits) {
  struct Case {
    uint16_t op;
    uint32_t a, r0;
    uint64_t product;
  };
  const Case kCases[] = {
      {0x9C02, 0xFFFFFF, 0, 0xFFFFFFFFFFFEull},         // -1 x 2
      {0x9CFF, 0xFFFFFF, 0, 0xFFFFFFFFFF01ull},         // imm is unsigned: -1 x 255
      {0x9860, 0x800000, 0x800000, 0x400000000000ull},  // -2^23 x -2^23
      {0x9860, 0x7FFFFF, 0x000003, 0x00000017FFFFDull},
      {0x9860, 0x123456, 0x000000, 0},
  };
  for (const Case& t : kCases) {
    Cx4Rig rig;
    rig.c->acc = t.a;
    rig.c->gpr[0] = t.r0;
    cx4_execute(rig.c, t.op);
    EXPECT_EQ(rig.c->mul, t.product) << std::hex << t.op << " " << t.a;
  }
  // The product reads back as two 24-bit registers.
  Cx4Rig rig;
  rig.c->mul = 0xABCDEF123456ull;
  cx4_execute(rig.c, 0x6001);
  EXPECT_EQ(rig.c->acc, 0xABCDEFu);
  cx4_execute(rig.c, 0x6002);
  EXPECT_EQ(rig.c->acc, 0x123456u);
}

TEST(Cx4Instructions, LoadsAndStoresReachEveryTarget) {
  Cx4Rig rig;
  Cx4* c = rig.c;
  c->gpr[3] = 0xFFABCD;
  cx4_execute(c, 0x65AB);  // MDR = imm
  EXPECT_EQ(c->mdr, 0xABu);
  cx4_execute(c, 0x6263);  // MAR = R3
  EXPECT_EQ(c->mar, 0xFFABCDu);
  cx4_execute(c, 0x6363);  // P = R3 & $7FFF
  EXPECT_EQ(c->p, 0x2BCD);
  cx4_execute(c, 0x6712);  // P = imm
  EXPECT_EQ(c->p, 0x12);
  cx4_execute(c, 0x7C34);  // P low byte
  cx4_execute(c, 0x7DFF);  // P high byte, 7 bits
  EXPECT_EQ(c->p, 0x7F34);
  cx4_execute(c, 0x4000);  // MAR + 1
  EXPECT_EQ(c->mar, 0xFFABCEu);
  c->mar = 0xFFFFFF;
  cx4_execute(c, 0x4000);
  EXPECT_EQ(c->mar, 0u);

  // Stores through the register file.
  c->acc = 0x123456;
  c->mdr = 0x00BEEF;
  cx4_execute(c, 0xE06F);  // R15 = A
  EXPECT_EQ(c->gpr[15], 0x123456u);
  cx4_execute(c, 0xE113);  // MAR = MDR
  EXPECT_EQ(c->mar, 0x00BEEFu);
  cx4_execute(c, 0xE01C);  // DPR = A
  EXPECT_EQ(c->dpr, 0x123456u);
  cx4_execute(c, 0xE028);  // P = A, 15 bits
  EXPECT_EQ(c->p, 0x3456);
  cx4_execute(c, 0xE001);  // product high
  cx4_execute(c, 0xE102);  // product low from MDR
  EXPECT_EQ(c->mul, 0x12345600BEEFull);
  cx4_execute(c, 0xE020);  // PC
  EXPECT_EQ(c->pc, 0x56);
  cx4_execute(c, 0xE260);  // bits 8-9 = 2: nothing
  EXPECT_EQ(c->gpr[0], 0u);

  cx4_execute(c, 0xF800);  // clear A, P, ram_data, DPR
  EXPECT_EQ(c->acc | c->p | c->ram_data | c->dpr, 0u);
  EXPECT_EQ(c->mar, 0x00BEEFu);  // the rest stays
}

TEST(Cx4Instructions, DataRamByteLanes) {
  Cx4Rig rig;
  Cx4* c = rig.c;
  for (uint32_t i = 0; i < 3072; ++i) c->data_ram[i] = uint8_t(i ^ (i >> 8));
  c->acc = 0x000010;
  c->ram_data = 0xAAAAAA;
  cx4_execute(c, 0x6800);  // lane 0 from data RAM at A
  EXPECT_EQ(c->ram_data, 0xAAAA10u);
  c->dpr = 0xBFE;
  cx4_execute(c, 0x6D05);  // lane 1 from DPR + 5 = $C03, which wraps to $803
  EXPECT_EQ(c->ram_data, 0xAA0B10u);
  c->acc = 0xFFF123;  // A's low 12 bits: $123
  cx4_execute(c, 0x6A00);  // lane 2
  EXPECT_EQ(c->ram_data, 0x220B10u);
  cx4_execute(c, 0x6B00);  // lane 3: nothing
  EXPECT_EQ(c->ram_data, 0x220B10u);

  c->ram_data = 0x445566;
  c->acc = 0x000020;
  cx4_execute(c, 0xE800);  // lane 0 to data RAM at A
  EXPECT_EQ(c->data_ram[0x20], 0x66);
  c->dpr = 0xFF0;
  cx4_execute(c, 0xEE10);  // lane 2 to DPR + $10 = $1000, 12 bits: $000
  EXPECT_EQ(c->data_ram[0x000], 0x44);
  c->dpr = 0xFFF;
  cx4_execute(c, 0xED00);  // lane 1 to $FFF, which wraps to $BFF
  EXPECT_EQ(c->data_ram[0xBFF], 0x55);
}

TEST(Cx4Instructions, DataRomReadsAtTenBitIndexes) {
  Cx4Rig rig;
  Cx4* c = rig.c;
  cx4_execute(c, 0x7612);  // imm: bits 0-9 = $212
  EXPECT_EQ(c->rom_data, cx4_rig_data_rom(0x212));
  c->acc = 0xABCDEF;  // only A's low 10 bits index the 1,024 entries
  cx4_execute(c, 0x7000);
  EXPECT_EQ(c->rom_data, cx4_rig_data_rom(0x1EF));
  c->acc = 0xFFFFFF;
  cx4_execute(c, 0x7000);
  EXPECT_EQ(c->rom_data, cx4_rig_data_rom(0x3FF));
  cx4_execute(c, 0x6008);  // and reads back through the register file
  EXPECT_EQ(c->acc, cx4_rig_data_rom(0x3FF));
}

TEST(Cx4Instructions, DataRomIsLoadedFromLittleEndianTriples) {
  Cx4Rig rig(false);
  uint8_t image[CX4_DATA_ROM_BYTES] = {};
  image[3] = 0x11;
  image[4] = 0x22;
  image[5] = 0x33;
  EXPECT_FALSE(cx4_load_firmware(rig.c, image, sizeof image - 1));
  EXPECT_EQ(rig.c->data_rom_loaded, 0);
  EXPECT_TRUE(cx4_load_firmware(rig.c, image, sizeof image));
  EXPECT_EQ(rig.c->data_rom[1], 0x332211u);
  EXPECT_EQ(rig.c->data_rom_loaded, 1);
  cx4_reset(rig.c);  // a reset keeps it
  EXPECT_EQ(rig.c->data_rom[1], 0x332211u);
  EXPECT_EQ(rig.c->data_rom_loaded, 1);
}

TEST(Cx4Instructions, RdromWithoutADataRomWarnsOnceAndReadsZeros) {
  Cx4Rig rig(false);
  testing::internal::CaptureStderr();
  cx4_execute(rig.c, 0x7405);
  cx4_execute(rig.c, 0x7406);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rig.c->rom_data, 0u);
  EXPECT_NE(err.find("[cx4] RDROM executed before the HG51B S169 data ROM was initialized"), std::string::npos);
  EXPECT_NE(err.find("[cx4] Call cx4_load_firmware() during cartridge initialization."), std::string::npos);
  EXPECT_EQ(err.find("RDROM executed"), err.rfind("RDROM executed")) << err;
}

}  // namespace

}  // namespace cx4_instruction_test
