// GSU instructions: ALU results and flags with every ALT form, branches and
// their delay slot, LOOP, jumps, RAM loads and stores with the RAM buffer and
// SBK, the ROM buffer with the GETB family, ROMB/RAMB, and COLOR/GETC.
// Expected values are worked out by hand from the instruction definitions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/chips/superfx/superfx_rig.h"

namespace {

using superfx_rig::Rig;

constexpr uint8_t Z = 0x02, CY = 0x04, S = 0x08, OV = 0x10;

struct Reg {
  int n;
  uint16_t v;
};

struct AluCase {
  const char* name;
  std::vector<Reg> in;    // registers before the start
  uint8_t flags_in;       // SFR low byte before the start
  std::vector<uint8_t> program;  // runs at $8000, followed by STOP
  int out_reg;
  uint16_t out;
  uint8_t flags;          // Z, CY, S and OV after it
};

const AluCase kAlu[] = {
    {"ADD R1 overflows into the sign", {{0, 0x7FFF}, {1, 0x0001}}, 0, {0x51}, 0, 0x8000, S | OV},
    {"ADD R1 carries out", {{0, 0xFFFF}, {1, 0x0001}}, 0, {0x51}, 0, 0x0000, Z | CY},
    {"ADC R1 adds the carry", {{0, 0x0010}, {1, 0x0020}}, CY, {0x3D, 0x51}, 0, 0x0031, 0},
    {"ADD #15", {{0, 0x0005}}, CY, {0x3E, 0x5F}, 0, 0x0014, 0},
    {"ADC #15 with carry wraps", {{0, 0xFFF0}}, CY, {0x3F, 0x5F}, 0, 0x0000, Z | CY},
    {"FROM R3 TO R5 ADD R4", {{3, 0x1000}, {4, 0x0234}, {0, 0x5555}}, 0, {0xB3, 0x15, 0x54}, 5, 0x1234, 0},
    {"FROM R3 TO R5 leaves R0", {{3, 0x1000}, {4, 0x0234}, {0, 0x5555}}, 0, {0xB3, 0x15, 0x54}, 0, 0x5555, 0},
    {"WITH R2 is source and destination", {{2, 0x0100}, {3, 0x0001}}, 0, {0x22, 0x53}, 2, 0x0101, 0},
    {"SUB R1 borrows", {{0, 0x0005}, {1, 0x0007}}, 0, {0x61}, 0, 0xFFFE, S},
    {"SUB R1 overflows", {{0, 0x8000}, {1, 0x0001}}, 0, {0x61}, 0, 0x7FFF, CY | OV},
    {"SBC without carry takes one more", {{0, 0x0010}, {1, 0x0001}}, 0, {0x3D, 0x61}, 0, 0x000E, CY},
    {"SBC with carry", {{0, 0x0010}, {1, 0x0001}}, CY, {0x3D, 0x61}, 0, 0x000F, CY},
    {"SUB #4", {{0, 0x0003}}, 0, {0x3E, 0x64}, 0, 0xFFFF, S},
    {"CMP sets flags only", {{0, 0x0042}, {1, 0x0042}}, 0, {0x3F, 0x61}, 0, 0x0042, Z | CY},
    {"AND R1", {{0, 0xF0F0}, {1, 0x3C3C}}, 0, {0x71}, 0, 0x3030, 0},
    {"BIC R1", {{0, 0xF0F0}, {1, 0x3C3C}}, 0, {0x3D, 0x71}, 0, 0xC0C0, S},
    {"AND #15", {{0, 0x1234}}, 0, {0x3E, 0x7F}, 0, 0x0004, 0},
    {"BIC #15", {{0, 0x123F}}, 0, {0x3F, 0x7F}, 0, 0x1230, 0},
    {"AND keeps CY and OV", {{0, 0x8001}, {1, 0x8000}}, CY | OV | Z, {0x71}, 0, 0x8000, S | CY | OV},
    {"AND to zero", {{0, 0x5555}, {2, 0xAAAA}}, S, {0x72}, 0, 0x0000, Z},
    {"AND R15 reads the address after the opcode", {{0, 0xFFFF}}, 0, {0x7F}, 0, 0x8001, S},
    {"BIC R15", {{0, 0xFFFF}}, 0, {0x3D, 0x7F}, 0, 0x7FFD, 0},
    {"AND #1", {{0, 0x8003}}, S, {0x3E, 0x71}, 0, 0x0001, 0},
    {"AND #n clears the sign", {{0, 0x8000}}, S | CY, {0x3E, 0x77}, 0, 0x0000, Z | CY},
    {"BIC #1 keeps the high bits", {{0, 0xFFFF}}, OV, {0x3F, 0x71}, 0, 0xFFFE, S | OV},
    {"BIC R2 of all bits", {{0, 0x1234}, {2, 0xFFFF}}, 0, {0x3D, 0x72}, 0, 0x0000, Z},
    {"FROM R3 TO R5 BIC R4", {{3, 0xF0F0}, {4, 0x00FF}, {0, 0x5555}}, 0, {0xB3, 0x15, 0x3D, 0x74}, 5, 0xF000, S},
    {"ALT1 before FROM and TO", {{3, 0xF0F0}, {4, 0x00FF}, {0, 0x5555}}, 0, {0x3D, 0xB3, 0x15, 0x74}, 5, 0xF000, S},
    {"... and R0 stays", {{3, 0xF0F0}, {4, 0x00FF}, {0, 0x5555}}, 0, {0x3D, 0xB3, 0x15, 0x74}, 0, 0x5555, S},
    {"WITH R3 then TO R5 AND #n", {{3, 0x00FF}, {0, 0x5555}}, 0, {0x23, 0x3E, 0x15, 0x7C}, 5, 0x000C, 0},
    // ALT1-3 end a WITH: the TO after them selects the destination, no MOVE.
    {"WITH R2, ALT1, TO R4, BIC R3", {{2, 0x00FF}, {3, 0x000F}, {0, 0x5555}}, 0, {0x22, 0x3D, 0x14, 0x73}, 4, 0x00F0, 0},
    {"... leaves R0", {{2, 0x00FF}, {3, 0x000F}, {0, 0x5555}}, 0, {0x22, 0x3D, 0x14, 0x73}, 0, 0x5555, 0},
    {"WITH R2, ALT2, FROM R5, AND #3: R2 = R5 & 3", {{2, 0x1111}, {5, 0x00FE}}, 0, {0x22, 0x3E, 0xB5, 0x73}, 2, 0x0002, 0},
    {"OR R1", {{0, 0x0F00}, {1, 0x00F0}}, 0, {0xC1}, 0, 0x0FF0, 0},
    {"XOR R1", {{0, 0xFFFF}, {1, 0xFFFF}}, 0, {0x3D, 0xC1}, 0, 0x0000, Z},
    {"OR #5", {{0, 0x8000}}, 0, {0x3E, 0xC5}, 0, 0x8005, S},
    {"XOR #5", {{0, 0x0005}}, 0, {0x3F, 0xC5}, 0, 0x0000, Z},
    {"NOT", {{0, 0x00FF}}, 0, {0x4F}, 0, 0xFF00, S},
    {"LSR", {{0, 0x8001}}, 0, {0x03}, 0, 0x4000, CY},
    {"ASR keeps the sign", {{0, 0x8001}}, 0, {0x96}, 0, 0xC000, S | CY},
    {"DIV2 of -1 is 0", {{0, 0xFFFF}}, 0, {0x3D, 0x96}, 0, 0x0000, Z | CY},
    {"DIV2 of -3", {{0, 0xFFFD}}, 0, {0x3D, 0x96}, 0, 0xFFFE, S | CY},
    {"ROL through carry", {{0, 0x8000}}, CY, {0x04}, 0, 0x0001, CY},
    {"ROR through carry", {{0, 0x0001}}, CY, {0x97}, 0, 0x8000, S | CY},
    {"SWAP", {{0, 0x1234}}, 0, {0x4D}, 0, 0x3412, 0},
    {"SEX", {{0, 0x0080}}, 0, {0x95}, 0, 0xFF80, S},
    {"LOB: sign from bit 7", {{0, 0x12F0}}, 0, {0x9E}, 0, 0x00F0, S},
    {"HIB: sign from bit 7", {{0, 0x8012}}, 0, {0xC0}, 0, 0x0080, S},
    // MERGE's flags look at the top bits of both bytes: S b7, OV b7-6,
    // CY b7-5, Z b7-4 (Z set when any of them is set).
    {"MERGE", {{7, 0xA1B2}, {8, 0xC3D4}}, 0, {0x70}, 0, 0xA1C3, S | OV | CY | Z},
    {"MERGE of small bytes", {{7, 0x0F00}, {8, 0x0F00}}, S | OV | CY | Z, {0x70}, 0, 0x0F0F, 0},
    {"MERGE: S from the low byte's b7", {{7, 0x00FF}, {8, 0x80FF}}, 0, {0x70}, 0, 0x0080, S | OV | CY | Z},
    {"MERGE: OV from b14", {{7, 0x4000}, {8, 0x0000}}, 0, {0x70}, 0, 0x4000, OV | CY | Z},
    {"MERGE: CY from b5", {{7, 0x0000}, {8, 0x2000}}, 0, {0x70}, 0, 0x0020, CY | Z},
    {"MERGE: Z from b12", {{7, 0x1000}, {8, 0x0FFF}}, S | OV | CY, {0x70}, 0, 0x100F, Z},
    {"MERGE into R3 with TO", {{7, 0x1234}, {8, 0x5678}, {0, 0xAAAA}}, 0, {0x13, 0x70}, 3, 0x1256, OV | CY | Z},
    {"ALT1 MERGE is MERGE", {{7, 0x1234}, {8, 0x5678}, {0, 0xFFFF}}, 0, {0x3D, 0x70}, 0, 0x1256, OV | CY | Z},
    {"ALT2 MERGE is MERGE", {{7, 0x1234}, {8, 0x5678}, {0, 0xFFFF}}, 0, {0x3E, 0x70}, 0, 0x1256, OV | CY | Z},
    {"ALT3 MERGE is MERGE", {{7, 0x1234}, {8, 0x5678}, {0, 0xFFFF}}, 0, {0x3F, 0x70}, 0, 0x1256, OV | CY | Z},
    {"MULT is signed 8 x 8", {{0, 0x00FE}, {1, 0x0003}}, 0, {0x81}, 0, 0xFFFA, S},
    {"UMULT", {{0, 0x00FE}, {1, 0x0003}}, 0, {0x3D, 0x81}, 0, 0x02FA, 0},
    {"MULT #5", {{0, 0x00FF}}, 0, {0x3E, 0x85}, 0, 0xFFFB, S},
    {"UMULT #5", {{0, 0x00FF}}, 0, {0x3F, 0x85}, 0, 0x04FB, 0},
    {"FMULT", {{0, 0x4000}, {6, 0x4000}}, CY, {0x9F}, 0, 0x1000, 0},
    {"FMULT carry is product bit 15", {{0, 0x0003}, {6, 0x8000}}, 0, {0x9F}, 0, 0xFFFE, S | CY},
    {"LMULT high word", {{0, 0x1234}, {6, 0x5678}}, 0, {0x3D, 0x9F}, 0, 0x0626, 0},
    {"LMULT low word in R4", {{0, 0x1234}, {6, 0x5678}}, 0, {0x3D, 0x9F}, 4, 0x0060, 0},
    {"INC R3 wraps", {{3, 0xFFFF}}, 0, {0xD3}, 3, 0x0000, Z},
    {"DEC R3 wraps", {{3, 0x0000}}, 0, {0xE3}, 3, 0xFFFF, S},
    {"IBT sign-extends", {}, Z, {0xA3, 0x80}, 3, 0xFF80, Z},
    {"IWT", {}, 0, {0xF3, 0x34, 0x12}, 3, 0x1234, 0},
    {"MOVE keeps the flags", {{1, 0x8000}}, Z | CY, {0x21, 0x13}, 3, 0x8000, Z | CY},
    {"MOVES sets S, Z and OV from bit 7", {{1, 0x0080}}, Z, {0x23, 0xB1}, 3, 0x0080, OV},
    {"TO without B picks the destination", {{0, 0x0002}, {1, 0x0003}}, 0, {0x13, 0x51}, 3, 0x0005, 0},
    {"LINK #4: R11 = address after LINK + 4", {}, 0, {0x94}, 11, 0x8005, 0},
    {"a NOP ends ALT1", {{0, 0x0001}, {1, 0x0001}}, CY, {0x3D, 0x01, 0x51}, 0, 0x0002, 0},
};

TEST(SuperFxOps, AluResultsAndFlags) {
  for (const AluCase& c : kAlu) {
    SCOPED_TRACE(c.name);
    Rig rig;
    for (const Reg& r : c.in) rig.set(r.n, r.v);
    rig.flags(c.flags_in);
    std::vector<uint8_t> program = c.program;
    program.push_back(0x00);  // STOP
    program.push_back(0x01);
    for (size_t i = 0; i < program.size(); ++i) rig.rom[i] = program[i];
    rig.start();
    ASSERT_TRUE(rig.run());
    EXPECT_EQ(rig.get(c.out_reg), c.out);
    EXPECT_EQ(rig.read(0x3030) & (Z | CY | S | OV), c.flags);
    EXPECT_EQ(rig.gsu.sfr & (GSU_SFR_ALT1 | GSU_SFR_ALT2 | GSU_SFR_B), 0);
  }
}

// $8000 branch +4 ; $8002 INC R1 (delay slot) ; INC R2 ; STOP ; $8006 INC R3 ; STOP.
struct BranchCase {
  uint8_t op;
  uint8_t flags;
  bool taken;
};
const BranchCase kBranches[] = {
    {0x05, 0, true},           // BRA
    {0x06, S | OV, true},      {0x06, S, false},     // BGE
    {0x07, OV, true},          {0x07, 0, false},     // BLT
    {0x08, 0, true},           {0x08, Z, false},     // BNE
    {0x09, Z, true},           {0x09, 0, false},     // BEQ
    {0x0A, 0, true},           {0x0A, S, false},     // BPL
    {0x0B, S, true},           {0x0B, 0, false},     // BMI
    {0x0C, 0, true},           {0x0C, CY, false},    // BCC
    {0x0D, CY, true},          {0x0D, 0, false},     // BCS
    {0x0E, 0, true},           {0x0E, OV, false},    // BVC
    {0x0F, OV, true},          {0x0F, 0, false},     // BVS
};

TEST(SuperFxOps, BranchesRunTheirDelaySlot) {
  for (const BranchCase& c : kBranches) {
    SCOPED_TRACE(testing::Message() << "op " << int(c.op) << " flags " << int(c.flags));
    Rig rig;
    rig.flags(c.flags);
    ASSERT_TRUE(rig.run_program({c.op, 0x04, 0xD1, 0xD2, 0x00, 0x01, 0xD3, 0x00, 0x01}));
    EXPECT_EQ(rig.get(1), 1);
    EXPECT_EQ(rig.get(2), c.taken ? 0 : 1);
    EXPECT_EQ(rig.get(3), c.taken ? 1 : 0);
  }
}

TEST(SuperFxOps, LoopRepeatsWithItsDelaySlot) {
  Rig rig;
  // IBT R12,#5 ; IWT R13,#$8005 ; $8005 INC R1 ; LOOP ; INC R2 ; STOP
  ASSERT_TRUE(rig.run_program({0xAC, 0x05, 0xFD, 0x05, 0x80, 0xD1, 0x3C, 0xD2, 0x00, 0x01}));
  EXPECT_EQ(rig.get(1), 5);
  EXPECT_EQ(rig.get(2), 5);
  EXPECT_EQ(rig.get(12), 0);
}

TEST(SuperFxOps, JumpsTakeEffectAfterTheDelaySlot) {
  Rig rig;
  // IWT R8,#$8010 ; JMP R8 ; INC R1 (delay) ; INC R2 ; STOP ... $8010 INC R3 ; STOP
  rig.code({0xF8, 0x10, 0x80, 0x98, 0xD1, 0xD2, 0x00, 0x01});
  rig.code({0xD3, 0x00, 0x01}, 0x8010);
  rig.start();
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(rig.get(1), 1);
  EXPECT_EQ(rig.get(2), 0);
  EXPECT_EQ(rig.get(3), 1);
}

TEST(SuperFxOps, LongJumpChangesBankAndCacheBase) {
  Rig rig;
  // IBT R8,#1 ; IWT R0,#$8000 ; LJMP R8 ; INC R1 (delay) ; STOP ... $01:8000 INC R3 ; STOP
  rig.code({0xA8, 0x01, 0xF0, 0x00, 0x80, 0x3D, 0x98, 0xD1, 0x00, 0x01});
  rig.code({0xD3, 0x00, 0x01}, 0x8000, 0x01);
  rig.start();
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(rig.get(1), 1);
  EXPECT_EQ(rig.get(3), 1);
  EXPECT_EQ(rig.read(0x3034), 0x01);
  EXPECT_EQ(rig.gsu.cbr, 0x8000);
}

TEST(SuperFxOps, LongJumpWithinACachedLineRunsTheNewBank) {
  Rig rig;
  // CACHE ; IBT R8,#1 ; IWT R0,#$8018 ; NOPs ; $8010 LJMP R8 ; NOP (delay) ...
  // $8018 INC R2 ; STOP. The line $8010-$801F is cached when LJMP jumps into
  // it in bank 1, where $01:8018 holds INC R3 ; STOP.
  rig.code({0x02, 0xA8, 0x01, 0xF0, 0x18, 0x80, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
            0x3D, 0x98, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xD2, 0x00, 0x01});
  rig.code({0xD3, 0x00, 0x01}, 0x8018, 0x01);
  rig.start();
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(rig.get(2), 0);
  EXPECT_EQ(rig.get(3), 1);
  EXPECT_EQ(rig.gsu.cbr, 0x8010);
}

TEST(SuperFxOps, RamLoadsStoresAndSbk) {
  Rig rig;
  rig.run_program({
      0xF1, 0x00, 0x01,        // IWT R1,#$0100
      0xF0, 0xEF, 0xBE,        // IWT R0,#$BEEF
      0x31,                    // STW (R1)
      0xF2, 0x03, 0x01,        // IWT R2,#$0103
      0x3D, 0x32,              // STB (R2)
      0xF0, 0x34, 0x12,        // IWT R0,#$1234
      0x3E, 0xF0, 0x00, 0x02,  // SM ($0200),R0
      0x3E, 0xA0, 0x88,        // SMS ($0110),R0
      0x13, 0x41,              // TO R3 ; LDW (R1)
      0x14, 0x3D, 0x41,        // TO R4 ; LDB (R1)
      0x3D, 0xF5, 0x00, 0x02,  // LM R5,($0200)
      0x3D, 0xA6, 0x88,        // LMS R6,($0110)
      0xF0, 0x55, 0xAA,        // IWT R0,#$AA55
      0x90,                    // SBK: to $0110, the last RAM address
      0xF7, 0x05, 0x03,        // IWT R7,#$0305
      0xF0, 0xCD, 0xAB,        // IWT R0,#$ABCD
      0x37,                    // STW (R7): an odd address pairs with $0304
      0x00, 0x01,
  });
  ASSERT_FALSE(rig.running());
  gsu_catch_up(&rig.gsu, rig.gsu.clock_cursor + 100);  // the last buffered byte lands
  const std::vector<uint8_t>& m = rig.ram;
  EXPECT_EQ(m[0x100], 0xEF);
  EXPECT_EQ(m[0x101], 0xBE);
  EXPECT_EQ(m[0x103], 0xEF);
  EXPECT_EQ(m[0x200], 0x34);
  EXPECT_EQ(m[0x201], 0x12);
  EXPECT_EQ(m[0x110], 0x55);
  EXPECT_EQ(m[0x111], 0xAA);
  EXPECT_EQ(m[0x305], 0xCD);
  EXPECT_EQ(m[0x304], 0xAB);
  EXPECT_EQ(rig.get(3), 0xBEEF);
  EXPECT_EQ(rig.get(4), 0x00EF);
  EXPECT_EQ(rig.get(5), 0x1234);
  EXPECT_EQ(rig.get(6), 0x1234);
}

TEST(SuperFxOps, RambSelectsTheSecondRamBank) {
  Rig rig(0x20000);
  rig.run_program({
      0xA0, 0x01,        // IBT R0,#1
      0x3E, 0xDF,        // RAMB
      0xF1, 0x40, 0x00,  // IWT R1,#$0040
      0x31,              // STW (R1)
      0x12, 0x41,        // TO R2 ; LDW (R1): waits for the store
      0x00, 0x01,
  });
  EXPECT_EQ(rig.read(0x303C), 0x01);
  EXPECT_EQ(rig.ram[0x10040], 0x01);
  EXPECT_EQ(rig.ram[0x00040], 0x00);
  EXPECT_EQ(rig.get(2), 0x0001);
}

TEST(SuperFxOps, RomBufferFeedsTheGetbFamily) {
  Rig rig;
  rig.rom[Rig::rom_at(0x01, 0x8000)] = 0x81;
  rig.rom[Rig::rom_at(0x01, 0x8001)] = 0x7F;
  rig.rom[Rig::rom_at(0x01, 0x8002)] = 0x80;
  rig.run_program({
      0xA0, 0x01,        // IBT R0,#1
      0x3F, 0xDF,        // ROMB: ROM bank 1
      0xFE, 0x00, 0x80,  // IWT R14,#$8000
      0xEF,              // GETB -> R0
      0x11, 0x3D, 0xEF,  // TO R1 ; GETBH
      0x12, 0x3E, 0xEF,  // TO R2 ; GETBL
      0xDE,              // INC R14
      0x13, 0x3F, 0xEF,  // TO R3 ; GETBS
      0xDE,              // INC R14
      0x14, 0x3F, 0xEF,  // TO R4 ; GETBS
      0x00, 0x01,
  });
  EXPECT_EQ(rig.read(0x3036), 0x01);
  EXPECT_EQ(rig.get(0), 0x0081);
  EXPECT_EQ(rig.get(1), 0x8181);
  EXPECT_EQ(rig.get(2), 0x0081);
  EXPECT_EQ(rig.get(3), 0x007F);
  EXPECT_EQ(rig.get(4), 0xFF80);
}

struct ColourCase {
  uint8_t por;
  uint8_t color;  // COLR after COLOR $30 (no options), CMODE, COLOR $5C
  uint8_t getc;   // COLR after COLOR $30 (no options), CMODE, GETC of ROM byte $A5
};
const ColourCase kColour[] = {
    {0x00, 0x5C, 0xA5},  // the whole byte
    {0x04, 0x35, 0x3A},  // b2: the byte's high nibble into the low one
    {0x08, 0x3C, 0x35},  // b3 (freeze high): the byte's low nibble only
    {0x0C, 0x35, 0x3A},  // b2 wins over b3
};

TEST(SuperFxOps, ColorAndGetcFollowThePlotOptions) {
  for (const ColourCase& c : kColour) {
    SCOPED_TRACE(int(c.por));
    Rig color;
    ASSERT_TRUE(color.run_program({
        0xA0, 0x30,   // IBT R0,#$30
        0x4E,         // COLOR
        0xA0, c.por,  // IBT R0,#por
        0x3D, 0x4E,   // CMODE
        0xA0, 0x5C,   // IBT R0,#$5C
        0x4E,         // COLOR
        0x00, 0x01,
    }));
    EXPECT_EQ(color.gsu.colr, c.color);
    EXPECT_EQ(color.gsu.por, c.por);

    Rig getc;
    getc.rom[Rig::rom_at(0x00, 0x9000)] = 0xA5;
    ASSERT_TRUE(getc.run_program({
        0xA0, 0x30,        // IBT R0,#$30
        0x4E,              // COLOR
        0xA0, c.por,       // IBT R0,#por
        0x3D, 0x4E,        // CMODE
        0xFE, 0x00, 0x90,  // IWT R14,#$9000
        0xDF,              // GETC
        0x00, 0x01,
    }));
    EXPECT_EQ(getc.gsu.colr, c.getc);
  }
}

}  // namespace
