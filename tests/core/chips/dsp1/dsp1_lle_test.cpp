// DSP-1 low-level path: the uPD77C25 interpreter on hand-assembled
// programs, the host handshake in 8- and 16-bit mode, the catch-up clock
// with its step budget, and the firmware image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/save_stream.h"
#include "core/chips/dsp1/dsp1.h"
#include "tests/core/chips/dsp1/dsp1_rig.h"

namespace dsp1_lle_test {

namespace {

using namespace dsp1_test;

// Snapshot of one accumulator's six flag bytes, so a test can compare them all in one expectation
// and print which one differs.
struct Flags {
  uint8_t ov0, ov1, z, c, s0, s1;
};
// Reads the flags through the DSP1_FLAG_* indices rather than by position, so the struct's field
// order need not match the order in the array.
Flags flags_of(const uint8_t* f) {
  return {f[DSP1_FLAG_OV0], f[DSP1_FLAG_OV1], f[DSP1_FLAG_Z], f[DSP1_FLAG_C], f[DSP1_FLAG_S0], f[DSP1_FLAG_S1]};
}
// The struct holds six uint8_t fields and no padding, so memcmp compares exactly the six flags.
bool operator==(const Flags& a, const Flags& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Lets gtest print both sides of a failed flag comparison by name instead of as raw bytes.
std::ostream& operator<<(std::ostream& o, const Flags& f) {
  return o << "ov0=" << int(f.ov0) << " ov1=" << int(f.ov1) << " z=" << int(f.z) << " c=" << int(f.c)
           << " s0=" << int(f.s0) << " s1=" << int(f.s1);
}

// Each case runs a three-word program: load the accumulator, load P into TR, then one ALU
// instruction that takes P from the bus with TR as the source. For example, "SUB borrows" is 5 - 7
// = $FFFE, which sets C and both sign flags. "SHL4 fills ones" is $1234 << 4 = $2340, and the four
// bits shifted in are ones, giving $234F.
TEST(Dsp1Lle, AluOperations) {
  struct Case {
    const char* name;
    uint32_t alu;
    uint16_t acc, p;
    // Only the carry of the other accumulator feeds ADC, SBB and SHL1, so this is written into the
    // opposite flag array.
    uint8_t carry_in;  // C of the other accumulator
    uint8_t ov1_in, s1_in;
    uint16_t result;
    Flags flags;
  };
  const Case cases[] = {
      {"OR", OR, 0x00F0, 0x0F0F, 0, 0, 0, 0x0FFF, {0, 0, 0, 0, 0, 0}},
      {"AND", AND, 0xFF00, 0x0FF0, 0, 0, 0, 0x0F00, {0, 0, 0, 0, 0, 0}},
      {"XOR to zero", XOR, 0xFFFF, 0xFFFF, 0, 0, 0, 0x0000, {0, 0, 1, 0, 0, 0}},
      {"SUB borrows", SUB, 0x0005, 0x0007, 0, 0, 0, 0xFFFE, {0, 0, 0, 1, 1, 1}},
      {"SUB overflows", SUB, 0x8000, 0x0001, 0, 0, 0, 0x7FFF, {1, 1, 0, 0, 0, 0}},
      {"ADD overflows", ADD, 0x7FFF, 0x0001, 0, 0, 0, 0x8000, {1, 1, 0, 0, 1, 1}},
      {"ADD carries", ADD, 0xFFFF, 0x0001, 0, 0, 0, 0x0000, {0, 0, 1, 1, 0, 0}},
      {"SBB with borrow in", SBB, 0x0010, 0x0001, 1, 0, 0, 0x000E, {0, 0, 0, 0, 0, 0}},
      {"SBB borrows out", SBB, 0x0000, 0x0000, 1, 0, 0, 0xFFFF, {0, 0, 0, 1, 1, 1}},
      {"ADC with carry in", ADC, 0xFFFE, 0x0001, 1, 0, 0, 0x0000, {0, 0, 1, 1, 0, 0}},
      {"DEC below zero", DEC, 0x0000, 0x5555, 0, 0, 0, 0xFFFF, {0, 0, 0, 1, 1, 1}},
      {"DEC overflows", DEC, 0x8000, 0x5555, 0, 0, 0, 0x7FFF, {1, 1, 0, 0, 0, 0}},
      {"INC overflows", INC, 0x7FFF, 0x5555, 0, 0, 0, 0x8000, {1, 1, 0, 0, 1, 1}},
      {"INC carries", INC, 0xFFFF, 0x5555, 0, 0, 0, 0x0000, {0, 0, 1, 1, 0, 0}},
      {"NOT", NOT, 0x00FF, 0x5555, 0, 0, 0, 0xFF00, {0, 0, 0, 0, 1, 1}},
      {"SHR1 keeps the sign", SHR1, 0x8003, 0x5555, 0, 0, 0, 0xC001, {0, 0, 0, 1, 1, 1}},
      {"SHL1 shifts the carry in", SHL1, 0x8001, 0x5555, 1, 0, 0, 0x0003, {0, 0, 0, 1, 0, 0}},
      {"SHL2 fills ones", SHL2, 0x1000, 0x5555, 1, 0, 0, 0x4003, {0, 0, 0, 0, 0, 0}},
      {"SHL4 fills ones", SHL4, 0x1234, 0x5555, 0, 0, 0, 0x234F, {0, 0, 0, 0, 0, 0}},
      {"XCHG", XCHG, 0x1234, 0x5555, 0, 0, 0, 0x3412, {0, 0, 0, 0, 0, 0}},
      // With OV1 already set S1 holds; a second overflow sets OV1 to S0 == S1.
      {"second overflow, same sign", ADD, 0x7FFF, 0x0001, 0, 1, 1, 0x8000, {1, 1, 0, 0, 1, 1}},
      {"second overflow, sign back", ADD, 0x7FFF, 0x0001, 0, 1, 0, 0x8000, {1, 0, 0, 0, 1, 0}},
      {"no overflow keeps OV1", ADD, 0x0001, 0x0001, 0, 1, 1, 0x0002, {0, 1, 0, 0, 0, 1}},
      {"logic clears OV1, S1 held", OR, 0x0001, 0x0000, 0, 1, 1, 0x0001, {0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    // Every case runs once on A and once on B, to check that the two accumulators behave the same
    // and that an operation on one leaves the other alone.
    for (uint32_t on_b = 0; on_b < 2; ++on_b) {
      Rig rig(false, {ld(c.acc, on_b ? D_B : D_A), ld(c.p, D_TR), op({.src = S_TR, .alu = c.alu, .psel = P_IDB, .on_b = on_b})});
      Dsp1* d = rig.d.get();
      uint8_t* f = on_b ? d->flags_b : d->flags_a;
      (on_b ? d->flags_a : d->flags_b)[DSP1_FLAG_C] = c.carry_in;
      // OV1 and S1 are preset before the first step to test their sticky rules: a later overflow
      // checks S1, and a non-overflowing result keeps OV1.
      f[DSP1_FLAG_OV1] = c.ov1_in;
      f[DSP1_FLAG_S1] = c.s1_in;
      // Two loads and the ALU instruction, one step each.
      rig.steps(3);
      EXPECT_EQ(on_b ? d->acc_b : d->acc_a, c.result) << c.name << (on_b ? " on B" : " on A");
      EXPECT_EQ(flags_of(f), c.flags) << c.name << (on_b ? " on B" : " on A");
    }
  }
}

// Selects each P source in turn, with TR = $300, data RAM word 0 = $11, and K and L loaded so that
// M and N are known. The fresh accumulator is ORed with P, so A ends up equal to the selected
// operand.
TEST(Dsp1Lle, OperandSelectAndMultiplier) {
  // K = L = $4000: M = $2000, N = 0 after every instruction.
  struct Case {
    uint32_t psel;
    uint16_t expected;
  };
  const Case cases[] = {{P_RAM, 0x0011}, {P_IDB, 0x0300}, {P_M, 0x2000}, {P_N, 0x0000}};
  for (const Case& c : cases) {
    Rig rig(false, {ld(0x4000, D_K), ld(0x4000, D_L), ld(0x0300, D_TR),
                    op({.src = S_TR, .alu = OR, .psel = c.psel})});
    rig.d->data_ram[0] = 0x0011;
    rig.steps(4);
    EXPECT_EQ(rig.d->acc_a, c.expected) << c.psel;
  }
  struct Product {
    uint16_t k, l;
    uint16_t m, n;
  };
  // M:N is the signed 32-bit product of K and L shifted left once. For example, $C000 x $4000 =
  // -2^28, which doubles to -2^29 = $E0000000, so M = $E000 and N = 0.
  const Product products[] = {
      {0x4000, 0x4000, 0x2000, 0x0000},
      {0x1234, 0x0003, 0x0000, 0x6D38},  // 13980: M 0, N 27960
      {0x8000, 0x8000, 0x8000, 0x0000},  // 2^30: M wraps to $8000
      {0xFFFF, 0x0001, 0xFFFF, 0xFFFE},
      {0xC000, 0x4000, 0xE000, 0x0000},
  };
  for (const Product& p : products) {
    // The product is formed after the loads alone, without any ALU instruction.
    Rig rig(false, {ld(p.k, D_K), ld(p.l, D_L)});
    rig.steps(2);
    EXPECT_EQ(uint16_t(rig.d->m), p.m) << std::hex << p.k << " x " << p.l;
    EXPECT_EQ(uint16_t(rig.d->n), p.n) << std::hex << p.k << " x " << p.l;
  }
}

// One machine state serves every source. Each case moves a single source into TRB and checks both
// the value and whether the read raised RQM.
TEST(Dsp1Lle, Sources) {
  struct Case {
    const char* name;
    uint32_t src;
    uint16_t expected;
    uint8_t rqm_after;
  };
  // Only DR raises RQM, which is the request for the next host word; DRNF reads the same register
  // without it. SR reads $0401 from the DRC and P0 bits that are set below.
  const Case cases[] = {
      {"TRB", S_TRB, 0x0B0B, 0}, {"A", S_A, 0x0A0A, 0},      {"B", S_B, 0x0B00, 0},
      {"TR", S_TR, 0x7777, 0},   {"DP", S_DP, 0x0042, 0},     {"RP", S_RP, 0x0123, 0},
      {"RO", S_RO, 0xBEEF, 0},   {"SGN", S_SGN, 0x8000, 0},   {"DR", S_DR, 0xD00D, 1},
      {"DRNF", S_DRNF, 0xD00D, 0}, {"SR", S_SR, 0x0401, 0},  {"SI", S_SIM, 0x5151, 0},
      {"SIL", S_SIL, 0x5151, 0}, {"K", S_K, 0x1111, 0},       {"L", S_L, 0x2222, 0},
      {"MEM", S_MEM, 0xCAFE, 0},
  };
  for (const Case& c : cases) {
    Rig rig(false, {move(c.src, D_TRB)});
    Dsp1* d = rig.d.get();
    d->trb = 0x0B0B;
    d->acc_a = 0x0A0A;
    d->acc_b = 0x0B00;
    d->tr = 0x7777;
    d->dp = 0x42;
    d->rp = 0x123;
    // RO reads data ROM at RP, so the RP value above is the index.
    d->data_rom[0x123] = 0xBEEF;
    d->dr = 0xD00D;
    d->sr_bits[DSP1_SR_DRC] = 1;
    d->sr_bits[DSP1_SR_P0] = 1;
    d->si = 0x5151;
    d->k = 0x1111;
    d->l = 0x2222;
    // MEM reads data RAM at DP, here $42.
    d->data_ram[0x42] = 0xCAFE;
    rig.steps(1);
    EXPECT_EQ(d->trb, c.expected) << c.name;
    EXPECT_EQ(d->sr_bits[DSP1_SR_RQM], c.rqm_after) << c.name;
  }
  // SGN depends on S1 of A: with S1 clear it gives $8000, as above, and with S1 set it gives
  // $7FFF.
  Rig sgn(false, {move(S_SGN, D_A)});
  sgn.d->flags_a[DSP1_FLAG_S1] = 1;
  sgn.steps(1);
  EXPECT_EQ(sgn.d->acc_a, 0x7FFF);
}

TEST(Dsp1Lle, Destinations) {
  // Destinations run in order, and some depend on earlier ones: KLR reads data ROM at the RP from
  // the first load, KLM reads RAM through the DP loaded just before it, and MEM writes through
  // that same DP before the final DP load.
  Rig rig(false, {ld(0x0003, D_RP), ld(0x1234, D_KLR), ld(0x0085, D_DP), ld(0x5678, D_KLM), ld(0xFFFF, D_SR),
                  ld(0x00C5, D_SOL), ld(0x9ABC, D_DR), ld(0x4321, D_MEM), ld(0x0FFF, D_DP)});
  Dsp1* d = rig.d.get();
  d->data_rom[3] = 0xAAAA;
  d->data_ram[0xC5] = 0x0F0F;  // ($85 & $BF) | $40
  // Loads RP, then KLR.
  rig.steps(2);
  EXPECT_EQ(uint16_t(d->k), 0x1234);
  EXPECT_EQ(uint16_t(d->l), 0xAAAA);  // KLR: L from data ROM at RP
  rig.steps(2);
  EXPECT_EQ(uint16_t(d->l), 0x5678);
  EXPECT_EQ(uint16_t(d->k), 0x0F0F);  // KLM: K from data RAM at (DP & $BF) | $40
  // The load of $FFFF into SR.
  rig.steps(1);
  // SR: RQM and DRS are not writable.
  EXPECT_EQ(dsp1_pack_status(d), 0x6F83);
  rig.steps(1);
  EXPECT_EQ(d->so, 0x00C5);
  rig.steps(1);
  EXPECT_EQ(d->dr, 0x9ABC);
  // Writing DR from the DSP side raises RQM, which tells the host a word is ready.
  EXPECT_EQ(d->sr_bits[DSP1_SR_RQM], 1);
  rig.steps(2);
  EXPECT_EQ(d->data_ram[0x85], 0x4321);
  // $0FFF loaded into DP keeps only its low 8 bits.
  EXPECT_EQ(d->dp, 0xFF);  // 8 bits
  Rig rp(false, {ld(0xFFFF, D_RP)});
  rp.steps(1);
  // RP is 10 bits wide, so $FFFF becomes $3FF.
  EXPECT_EQ(rp.d->rp, 0x3FF);
}

// DP updates act on its nibbles separately, and RP has its own decrement. A move into DP or RP in
// the same instruction overrides the automatic update.
TEST(Dsp1Lle, PointerUpdates) {
  struct Case {
    const char* name;
    OpFields fields;
    uint16_t dp, rp;
    uint16_t dp_after, rp_after;
  };
  // Low nibble modes: 1 increments within the nibble ($1F -> $10), 2 decrements ($30 -> $3F), and
  // 3 clears. dph_mask is XORed into the high nibble ($12 ^ $F0 = $E2).
  const Case cases[] = {
      {"DP low nibble increments within the nibble", {.dpl = 1}, 0x1F, 0, 0x10, 0},
      {"DP low nibble decrements", {.dpl = 2}, 0x30, 0, 0x3F, 0},
      {"DP low nibble clears", {.dpl = 3}, 0x57, 0, 0x50, 0},
      {"DP high nibble XOR mask", {.dph_mask = 0xF}, 0x12, 0, 0xE2, 0},
      {"both nibbles", {.dpl = 1, .dph_mask = 1}, 0x0F, 0, 0x10, 0},
      {"a move into DP wins", {.src = S_TR, .dst = D_DP, .dpl = 1, .dph_mask = 3}, 0x00, 0, 0x77, 0},
      {"RP decrements in 10 bits", {.rp_dec = 1}, 0, 0x000, 0, 0x3FF},
      {"a move into RP wins", {.src = S_TR, .dst = D_RP, .rp_dec = 1}, 0, 0x100, 0, 0x077},
  };
  for (const Case& c : cases) {
    Rig rig(false, {op(c.fields)});
    rig.d->dp = c.dp;
    rig.d->rp = c.rp;
    // TR is the source for the move-wins cases: $77 must replace whatever DP or RP would have
    // become.
    rig.d->tr = 0x0077;
    rig.steps(1);
    EXPECT_EQ(rig.d->dp, c.dp_after) << c.name;
    EXPECT_EQ(rig.d->rp, c.rp_after) << c.name;
  }
}

// Each flag is tested on both accumulators, at both values, and with both codes of its pair. When
// the jump is not taken, PC just advances to 1.
TEST(Dsp1Lle, FlagJumps) {
  // Codes $080-$0AE in pairs: the even code jumps when the flag is clear,
  // the next even code when it is set.
  struct Case {
    uint32_t clear_code;
    bool on_b;
    Dsp1Flag flag;
  };
  const Case cases[] = {
      {0x080, false, DSP1_FLAG_C},   {0x084, true, DSP1_FLAG_C},   {0x088, false, DSP1_FLAG_Z},
      {0x08C, true, DSP1_FLAG_Z},    {0x090, false, DSP1_FLAG_OV0}, {0x094, true, DSP1_FLAG_OV0},
      {0x098, false, DSP1_FLAG_OV1}, {0x09C, true, DSP1_FLAG_OV1}, {0x0A0, false, DSP1_FLAG_S0},
      {0x0A4, true, DSP1_FLAG_S0},   {0x0A8, false, DSP1_FLAG_S1}, {0x0AC, true, DSP1_FLAG_S1},
  };
  for (const Case& c : cases) {
    for (uint8_t value = 0; value < 2; ++value) {
      for (uint32_t code : {c.clear_code, c.clear_code + 2}) {
        Rig rig(false, {jp(code, 0x123)});
        uint8_t* mine = c.on_b ? rig.d->flags_b : rig.d->flags_a;
        uint8_t* other = c.on_b ? rig.d->flags_a : rig.d->flags_b;
        // Every flag of the opposite accumulator is set to the inverse value, so a condition that
        // read the wrong array would flip the outcome.
        for (int f = 0; f < DSP1_FLAGS; ++f) other[f] = !value;  // the other accumulator must not matter
        mine[c.flag] = value;
        rig.steps(1);
        // The second code of each pair wants the flag set. For example, $082 with C of A = 1 jumps
        // to $123, and $080 with C of A = 1 falls through to 1.
        const bool wants_set = code != c.clear_code;
        EXPECT_EQ(rig.d->pc, wants_set == bool(value) ? 0x123 : 1) << std::hex << code << " flag=" << int(value);
      }
    }
  }
}

// Each case sets only the state its condition reads, then runs one jump to $456; when the jump is
// not taken, PC is 1.
TEST(Dsp1Lle, OtherJumps) {
  struct Case {
    const char* name;
    uint32_t cond;
    void (*setup)(Dsp1*);
    bool taken;
  };
  // $080 would jump with every flag clear, but the odd code $081 does not, and $0C0 never jumps.
  const Case cases[] = {
      {"JMP", 0x100, [](Dsp1*) {}, true},
      {"JMP (odd)", 0x101, [](Dsp1*) {}, true},
      {"DP low 0", 0x0B0, [](Dsp1* d) { d->dp = 0x30; }, true},
      {"DP low 0, not", 0x0B0, [](Dsp1* d) { d->dp = 0x31; }, false},
      {"DP low not 0", 0x0B1, [](Dsp1* d) { d->dp = 0x31; }, true},
      {"DP low 15", 0x0B2, [](Dsp1* d) { d->dp = 0x2F; }, true},
      {"DP low not 15", 0x0B3, [](Dsp1* d) { d->dp = 0x2F; }, false},
      {"SI ack clear", 0x0B4, [](Dsp1*) {}, true},
      {"SI ack set", 0x0B6, [](Dsp1* d) { d->si_ack = 1; }, true},
      {"SO ack clear", 0x0B8, [](Dsp1* d) { d->so_ack = 1; }, false},
      {"SO ack set", 0x0BA, [](Dsp1* d) { d->so_ack = 1; }, true},
      {"RQM clear", JNRQM, [](Dsp1*) {}, true},
      {"RQM set", JRQM, [](Dsp1* d) { d->sr_bits[DSP1_SR_RQM] = 1; }, true},
      {"RQM set, not", JRQM, [](Dsp1*) {}, false},
      {"odd flag code", 0x081, [](Dsp1*) {}, false},
      {"unknown code", 0x0C0, [](Dsp1*) {}, false},
  };
  for (const Case& c : cases) {
    Rig rig(false, {jp(c.cond, 0x456)});
    c.setup(rig.d.get());
    rig.steps(1);
    EXPECT_EQ(rig.d->pc, c.taken ? 0x456 : 1) << c.name;
  }
  // JMPSO takes its target from SO, masked to 11 bits: $0FFF gives $7FF.
  Rig so(false, {ld(0x0FFF, D_SOL), jp(JMPSO, 0)});
  so.steps(2);
  EXPECT_EQ(so.d->pc, 0x7FF);  // SO as the target, 11 bits
}

TEST(Dsp1Lle, CallAndReturn) {
  // Word 3 is never executed; it only places the subroutine at 4. CALL goes to 4, which loads A,
  // and the RT at 5 copies A to TR and returns to 1. Word 1 loads B, and the JMP at 2 jumps to
  // itself.
  Rig rig(false, {jp(CALL, 4), ld(0x1111, D_B), jp(JMP, 2), 0, ld(0x2222, D_A), rt({.src = S_A, .dst = D_TR})});
  // CALL pushes the address after itself, 1, onto stack entry 0, then the load at 4 runs.
  rig.steps(2);
  EXPECT_EQ(rig.d->sp, 1);
  EXPECT_EQ(rig.d->stack[0], 1);
  rig.steps(1);  // RT: the move happens, then the return
  EXPECT_EQ(rig.d->tr, 0x2222);
  EXPECT_EQ(rig.d->pc, 1);
  EXPECT_EQ(rig.d->sp, 0);
  // The load into B at 1, then the self-jump at 2 leaves PC at 2.
  rig.steps(2);
  EXPECT_EQ(rig.d->acc_b, 0x1111);
  EXPECT_EQ(rig.d->pc, 2);
  // The program counter wraps at 2048 words.
  Rig wrap(false, {});
  // This rig has an empty program, so has_firmware is set by hand to let the step execute the word
  // at $7FF.
  wrap.d->has_firmware = 1;
  wrap.d->pc = 0x7FF;
  wrap.steps(1);
  EXPECT_EQ(wrap.d->pc, 0);
}

// Echo plus one: the DSP asks for a value (reading DR raises RQM), waits for
// the host's write, answers value + 1 through DR and waits for the read.
std::vector<uint32_t> echo_program(uint16_t status) {
  // The status argument goes to SR: $0400 sets DRC, which selects 8-bit host transfers, and 0
  // selects 16-bit. Each JRQM loops on itself while RQM is up, so the program stalls until the
  // host side acts.
  return {
      ld(status, D_SR),                 // 0: 8- or 16-bit mode
      move(S_DR, D_NON),                // 1: request input
      jp(JRQM, 2),                      // 2: wait for the write
      move(S_DRNF, D_A),                // 3
      op({.alu = INC}),                 // 4
      move(S_A, D_DR),                  // 5: answer, RQM up
      jp(JRQM, 6),                      // 6: wait for the read
      jp(JMP, 1),                       // 7
  };
}

// These are the status bits as the host reads them. The step counts follow the echo program: four
// steps reach the first wait, and six more run the answer into its wait.
TEST(Dsp1Lle, HostTransfers) {
  constexpr uint8_t RQM = 0x80, DRS = 0x10, DRC = 0x04;
  {
    Rig rig(false, echo_program(0x0400));
    rig.clocked = false;
    rig.steps(4);
    EXPECT_EQ(rig.status(), RQM | DRC);
    // The host's write lowers RQM, which releases the wait at word 2.
    rig.write(0x41);
    EXPECT_EQ(rig.status(), DRC);
    rig.steps(6);
    EXPECT_EQ(rig.status(), RQM | DRC);
    EXPECT_EQ(rig.data(), 0x42);
    EXPECT_EQ(rig.status(), DRC);
    rig.steps(4);
    EXPECT_EQ(rig.status(), RQM | DRC);  // asking for the next value
    rig.write(0xFF);
    rig.steps(6);
    // A value of $FF + 1 is $0100, and in 8-bit mode only its low byte comes back.
    EXPECT_EQ(rig.data(), 0x00);  // 8-bit mode: the low byte of $0100
  }
  {
    Rig rig(false, echo_program(0x0000));
    rig.clocked = false;
    rig.steps(4);
    EXPECT_EQ(rig.status(), RQM);
    // In 16-bit mode the low byte goes first. DRS marks that one byte of the word is still
    // pending, and RQM stays up until the second byte arrives.
    rig.write(0xFF);
    EXPECT_EQ(rig.status(), RQM | DRS);  // half a word
    rig.write(0x12);
    EXPECT_EQ(rig.status(), 0);
    rig.steps(6);
    EXPECT_EQ(rig.status(), RQM);
    EXPECT_EQ(rig.data(), 0x00);
    EXPECT_EQ(rig.status(), RQM | DRS);
    // $12FF + 1 = $1300, read back low byte first: $00, then $13.
    EXPECT_EQ(rig.data(), 0x13);  // $12FF + 1
    EXPECT_EQ(rig.status(), 0);
  }
  {
    // SR reads never move data; SR writes are ignored.
    Rig rig(false, echo_program(0x0000));
    rig.clocked = false;
    rig.steps(4);
    // Address 1 is the status register. Writing to it must neither satisfy the request nor change
    // DR.
    dsp1_write(rig.d.get(), 1, 0x00);
    EXPECT_EQ(rig.status(), RQM);
    EXPECT_EQ(rig.d->dr, 0);
  }
}

// Counts instructions: a one-word loop.
const std::vector<uint32_t> kLoop = {jp(JMP, 0)};

// Each step of the one-word loop is one instruction, so asking for 7600 DSP cycles of master time
// must run exactly 7600 and leave nothing owed.
TEST(Dsp1LleClock, RunsTheOwedInstructions) {
  Rig rig(false, kLoop);
  dsp1_run_to_clock(rig.d.get(), rig.now + master_for(7600));
  EXPECT_EQ(rig.d->dsp_cycles, 7600u);
  EXPECT_EQ(rig.d->owed, 0);
}

// Each case moves the master clock a long way, or backwards, by reset, state load, or a direct
// call. The DSP must then start counting from its new last_master instead of trying to catch up on
// the gap.
TEST(Dsp1LleClock, ResetAndLoadReBaseInsteadOfOwingTheGap) {
  struct Case {
    const char* name;
    void (*jump)(Rig&, uint64_t far);
  };
  const Case cases[] = {
      {"reset with the console clock far ahead",
       [](Rig& rig, uint64_t far) {
         dsp1_reset(rig.d.get());
         dsp1_run_to_clock(rig.d.get(), far);
       }},
      {"load of a state from far back",
       [](Rig& rig, uint64_t far) {
         std::vector<uint8_t> image(DSP1_STATE_BYTES);
         SaveStream out = save_stream_builder(image.data(), image.size(), 0);
         dsp1_serialize(rig.d.get(), &out);
         dsp1_run_to_clock(rig.d.get(), rig.now + 10);  // the state came from an earlier time
         SaveStream in = save_stream_loader(image.data(), image.size(), 0);
         dsp1_serialize(rig.d.get(), &in);
         dsp1_run_to_clock(rig.d.get(), far);
       }},
      {"clock going back",
       [](Rig& rig, uint64_t) { dsp1_run_to_clock(rig.d.get(), 10); }},
  };
  for (const Case& c : cases) {
    Rig rig(false, kLoop);
    // The gap is large enough that catching up would hit the step budget and print its warning,
    // which the empty stderr check would then catch.
    const uint64_t far = 3'000'000'000'000ull;  // about 39 hours of master clock
    testing::internal::CaptureStderr();
    c.jump(rig, far);
    const uint64_t base = rig.d->last_master;
    const uint64_t before = rig.d->dsp_cycles;
    // Measured from last_master, so exactly 7600 new cycles are expected whatever base each case
    // left behind.
    dsp1_run_to_clock(rig.d.get(), base + master_for(7600));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    EXPECT_EQ(rig.d->dsp_cycles - before, 7600u) << c.name;
  }
}

// Two seconds of master clock owe 15.2 million instructions. Only DSP1_STEP_BUDGET of them run,
// the rest is dropped so that owed returns to 0, and running is cleared afterward.
TEST(Dsp1LleClock, StepBudgetDropsTheRestAndReportsOnce) {
  Rig rig(false, kLoop);
  testing::internal::CaptureStderr();
  dsp1_run_to_clock(rig.d.get(), rig.now + 2ull * DSP1_MASTER_HZ);  // 15.2 million owed
  EXPECT_EQ(rig.d->dsp_cycles, DSP1_STEP_BUDGET);
  EXPECT_EQ(rig.d->owed, 0);
  EXPECT_EQ(rig.d->running, 0u);
  // A second overrun of the same size runs another full budget, but it must not print the warning
  // again.
  dsp1_run_to_clock(rig.d.get(), rig.d->last_master + 2ull * DSP1_MASTER_HZ);
  EXPECT_EQ(rig.d->dsp_cycles, 2ull * DSP1_STEP_BUDGET);
  const std::string err = testing::internal::GetCapturedStderr();
  const char* line = "[dsp1] catch-up step budget of 2097152 instructions spent; dropping ";
  const size_t first = err.find(line);
  EXPECT_NE(first, std::string::npos) << err;
  // Searching again from just past the first match checks that the line appears only once.
  EXPECT_EQ(err.find(line, first + 1), std::string::npos) << err;
}

// With no firmware loaded, two run calls must produce a single warning, count no cycles, and leave
// nothing owed.
TEST(Dsp1LleClock, MissingFirmwareWarnsOnceAndRunsNothing) {
  Rig rig(false);
  testing::internal::CaptureStderr();
  dsp1_run_to_clock(rig.d.get(), rig.now + 10000);
  dsp1_run_to_clock(rig.d.get(), rig.now + 20000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[dsp1] firmware missing; DSP-1 will not execute. Set CORVELQUIN_DSP1_ROM or place dsp1b.rom/dsp1.rom "
            "nearby.\n");
  EXPECT_EQ(rig.d->dsp_cycles, 0u);
  EXPECT_EQ(rig.d->owed, 0);
  rig.d->dr = 0x1234;
  // The host read returns the low byte of DR even though no instruction ever runs.
  EXPECT_EQ(rig.data(), 0x34);  // the host side still answers
}

TEST(Dsp1Firmware, ImageSizeMustBeExact) {
  std::vector<uint8_t> image(DSP1_FIRMWARE_BYTES);
  // The fill pattern is overwritten at the bytes checked below, so each expected word comes only
  // from the marked bytes.
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 3);
  // Program words are 3 bytes, little-endian: bytes 3 to 5 form word 1, $563412.
  image[3] = 0x12, image[4] = 0x34, image[5] = 0x56;
  // Data ROM follows the 2048 program words at offset 6144, as 2-byte little-endian words. The
  // last pair, at 8190 and 8191, is data word 1023.
  image[6144] = 0xCD, image[6145] = 0xAB;
  image[8190] = 0x01, image[8191] = 0x80;
  // Sizes one byte short, one byte over, program-only and doubled are all refused. The device must
  // then be left without firmware, with its program ROM still zero and none of the $77 fill copied
  // in.
  for (size_t size : {size_t(0), size_t(DSP1_FIRMWARE_BYTES - 1), size_t(DSP1_FIRMWARE_BYTES + 1),
                      size_t(DSP1_PROGRAM_WORDS * 3), size_t(16384)}) {
    Dsp1 d{};
    std::vector<uint8_t> sized(size, 0x77);
    EXPECT_FALSE(dsp1_load_firmware(&d, sized.data(), sized.size())) << size;
    EXPECT_EQ(d.has_firmware, 0u) << size;
    EXPECT_EQ(d.prog_rom[0], 0u) << size;
  }
  Dsp1 d{};
  EXPECT_FALSE(dsp1_load_firmware(&d, nullptr, DSP1_FIRMWARE_BYTES));
  // A null data pointer and a null device are each refused.
  EXPECT_FALSE(dsp1_load_firmware(nullptr, image.data(), image.size()));
  ASSERT_TRUE(dsp1_load_firmware(&d, image.data(), image.size()));
  EXPECT_EQ(d.has_firmware, 1u);
  EXPECT_EQ(d.prog_rom[1], 0x563412u);
  EXPECT_EQ(d.data_rom[0], 0xABCD);
  EXPECT_EQ(d.data_rom[1023], 0x8001);
}

}  // namespace

}  // namespace dsp1_lle_test
