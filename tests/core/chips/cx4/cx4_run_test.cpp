// Cx4 programs run through the sequencer: loops, calls and the stack, the
// two cache slots and page changes, the bus, DMA, suspend, the IRQ toward the
// 65816, and the catch-up against the master clock with its step budget.
#include <gtest/gtest.h>

#include <string>

#include "tests/core/chips/cx4/cx4_rig.h"

namespace cx4_run_test {

namespace {

constexpr uint16_t HALT = 0xFC00, RET = 0x3C00, WAIT = 0x1C00;
constexpr uint32_t kCacheLoadCycles = 256 * 4;  // 256 words from ROM at 3 wait states

// Sum 10 + 9 + ... + 1 into R0, the counter in R1.
void sum_program(Cx4Rig& rig) {
  rig.program(0, {
                     0x6400,  // 0: A = 0
                     0xE060,  // 1: R0 = A
                     0x640A,  // 2: A = 10
                     0xE061,  // 3: R1 = A
                     0x6060,  // 4: A = R0
                     0x8061,  // 5: A += R1
                     0xE060,  // 6: R0 = A
                     0x6061,  // 7: A = R1
                     0x9401,  // 8: A -= 1
                     0xE061,  // 9: R1 = A
                     0x0C0C,  // 10: JZ 12
                     0x0804,  // 11: JMP 4
                     HALT,    // 12
                 });
}

TEST(Cx4Run, LoopSumsAndTakesItsCycles) {
  Cx4Rig rig;
  sum_program(rig);
  rig.start(0, 0);
  EXPECT_EQ(rig.c->stopped, 0);
  // 4 set-up words; 9 passes of 8 words with the JMP taken (+2); the last
  // pass of 7 words with the JZ taken (+2); HALT.
  EXPECT_EQ(cx4_rig_cycles_to_stop(rig), int64_t(kCacheLoadCycles + 4 + 9 * 10 + 9 + 1));
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(rig.c->gpr[0], 55u);
  EXPECT_EQ(rig.c->gpr[1], 0u);
  EXPECT_EQ(rig.c->pc, 13);
}

TEST(Cx4Run, WaitStatesPriceTheCacheLoad) {
  Cx4Rig rig;
  sum_program(rig);
  rig.write(0x7F50, 0x00);  // no wait states
  rig.start(0, 0);
  EXPECT_EQ(cx4_rig_cycles_to_stop(rig), int64_t(256 + 4 + 9 * 10 + 9 + 1));
  EXPECT_EQ(rig.read(0x7F50), 0x00);
  rig.write(0x7F50, 0xFF);
  EXPECT_EQ(rig.read(0x7F50), 0x77);
}

TEST(Cx4Run, CallsReturnAndTheStackKeepsTheNewestEight) {
  Cx4Rig rig;
  rig.program(0, {
                     0x2805,  // 0: CALL 5
                     0x6401,  // 1: A = 1
                     0x280A,  // 2: CALL 10: nine calls deep
                     HALT,    // 3
                 });
  rig.program(0, {0x6402, RET}, 5);  // 5: A = 2 (overwritten on return)
  for (uint16_t i = 0; i < 9; ++i) rig.program(0, {uint16_t(0x2800 | (11 + i))}, 10 + i);  // 10-18: CALL next
  rig.program(0, {HALT}, 19);
  rig.start(0, 0);
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(rig.c->acc, 1u);
  EXPECT_EQ(rig.c->pc, 20);
  // Return addresses 3, 11, 12, ..., 19 were pushed: a ninth push drops the oldest.
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(rig.c->stack[i], 19u - i) << i;

  // Returning all the way: the ninth RET finds the shifted-in zero.
  for (int i = 0; i < 8; ++i) cx4_execute(rig.c, RET);
  EXPECT_EQ(rig.c->pc, 12);
  cx4_execute(rig.c, RET);
  EXPECT_EQ(rig.c->pc, 0);
  EXPECT_EQ(rig.c->page, 0);
}

TEST(Cx4Run, ConditionalJumpsCallsAndSkips) {
  struct Case {
    uint16_t op;
    uint8_t n, z, c, v;
    bool taken;
  };
  const Case kCases[] = {
      {0x0C20, 0, 1, 0, 0, true},  {0x0C20, 0, 0, 0, 0, false},  // JZ
      {0x1020, 0, 0, 1, 0, true},  {0x1020, 1, 1, 0, 1, false},  // JC
      {0x1420, 1, 0, 0, 0, true},  {0x1420, 0, 1, 1, 1, false},  // JN
      {0x1820, 0, 0, 0, 1, true},  {0x1820, 1, 1, 1, 0, false},  // JV
      {0x2C20, 0, 1, 0, 0, true},  {0x3020, 0, 0, 0, 0, false},  // CALL on Z, on C
      {0x3420, 1, 0, 0, 0, true},  {0x3820, 0, 0, 0, 1, true},   // on N, on V
  };
  for (const Case& t : kCases) {
    Cx4Rig rig;
    Cx4* c = rig.c;
    c->pc = 5;
    c->flag_n = t.n, c->flag_z = t.z, c->flag_c = t.c, c->flag_v = t.v;
    c->owed = 100;
    cx4_execute(c, t.op);
    EXPECT_EQ(c->pc, t.taken ? 0x20 : 5) << std::hex << t.op;
    EXPECT_EQ(c->owed, t.taken ? 98 : 100) << std::hex << t.op << ": 2 cycles when taken";
    const bool is_call = (t.op >> 10) >= 10;
    EXPECT_EQ(c->stack[0], is_call && t.taken ? 5u : 0u) << std::hex << t.op;
  }

  // SKIP when V, C, Z or N (bits 8-9) equals bit 0: the next word is passed over.
  struct Skip {
    uint16_t op;
    uint8_t flag_value;
    bool skips;
  };
  const Skip kSkips[] = {{0x2400, 0, true}, {0x2401, 0, false}, {0x2501, 1, true},
                         {0x2600, 1, false}, {0x2701, 1, true}, {0x2700, 1, false}};
  for (const Skip& t : kSkips) {
    Cx4Rig rig;
    Cx4* c = rig.c;
    const uint32_t which = (t.op >> 8) & 3;
    uint8_t* flags[4] = {&c->flag_v, &c->flag_c, &c->flag_z, &c->flag_n};
    *flags[which] = t.flag_value;
    c->pc = 5;
    c->owed = 100;
    cx4_execute(c, t.op);
    EXPECT_EQ(c->pc, t.skips ? 6 : 5) << std::hex << t.op;
    EXPECT_EQ(c->owed, t.skips ? 99 : 100) << std::hex << t.op;
  }
}

TEST(Cx4Run, RunningOffSlotZeroContinuesInSlotOneWithPageP) {
  Cx4Rig rig;
  rig.program(0, {0x7C01});            // 0: P = 1; then NOPs to the end of the page
  rig.program(1, {0x6442, HALT}, 0);   // page 1: A = $42
  rig.preload_slot0(0);
  EXPECT_EQ(rig.c->cache_slot, 0);
  rig.start(0, 0);
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(rig.c->acc, 0x42u);
  EXPECT_EQ(rig.c->page, 1);
  EXPECT_EQ(rig.c->cache_slot, 1);
  EXPECT_EQ(rig.c->slot_tag[0], Cx4Rig::kRomBase);
  EXPECT_EQ(rig.c->slot_tag[1], Cx4Rig::kRomBase + 512);
  EXPECT_EQ(rig.c->irq_line, 1);  // HALT with interrupts unmasked
}

TEST(Cx4Run, RunningOffSlotOneEndsTheProgramWithTheIrq) {
  struct Case {
    uint8_t lock;  // $7F4C
    uint8_t mask;  // $7F51
    uint16_t page_at_end;
  };
  const Case kCases[] = {{0x00, 0x00, 1}, {0x02, 0x00, 0}, {0x00, 0x01, 1}};
  for (const Case& t : kCases) {
    Cx4Rig rig;
    rig.program(0, {0x7C01});  // P = 1, then NOPs; page 1 is all NOPs
    rig.write(0x7F4C, t.lock);
    rig.write(0x7F51, t.mask);
    rig.preload_slot0(0);
    rig.start(0, 0);
    ASSERT_TRUE(rig.run());
    EXPECT_EQ(rig.c->page, t.page_at_end) << int(t.lock);
    EXPECT_EQ(rig.c->irq_line, t.mask ? 0 : 1) << int(t.lock);
    EXPECT_EQ(rig.read(0x7F5E), t.mask ? 0x00 : 0x02) << int(t.lock);
  }
}

TEST(Cx4Run, FarJumpsAndCallsRunTheCodeOfPageP) {
  Cx4Rig rig;
  rig.program(0, {
                     0x7C02,  // 0: P = 2
                     0x2A07,  // 1: CALL far to page 2, word 7
                     0x7C03,  // 2: P = 3
                     0x0A04,  // 3: JMP far to page 3, word 4
                 });
  rig.program(0, {0x6411, HALT}, 7);  // what a jump that kept the old page would run
  rig.program(2, {0x6433, RET}, 7);
  rig.program(3, {0x8401, HALT}, 4);
  rig.start(0, 0);
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(rig.c->acc, 0x34u);
  EXPECT_EQ(rig.c->page, 3);
  EXPECT_EQ(rig.c->pc, 6);
}

TEST(Cx4Run, LockedSlotsAndPreloads) {
  // $7F48 while stopped loads the program page into the other slot first.
  Cx4Rig rig;
  rig.write(0x7F4D, 0x01);
  rig.write(0x7F48, 0x00);
  EXPECT_TRUE(cx4_busy(rig.c));
  EXPECT_EQ(rig.read(0x7F5E) & 0xC0, 0xC0);  // busy and running while it loads
  rig.advance(2000);
  EXPECT_FALSE(cx4_busy(rig.c));
  EXPECT_EQ(rig.c->cache_slot, 1);
  EXPECT_EQ(rig.c->slot_tag[1], Cx4Rig::kRomBase + 512);

  // Both slots locked and the page in neither: the program cannot start.
  Cx4Rig locked;
  locked.write(0x7F4C, 0x03);
  EXPECT_EQ(locked.read(0x7F4C), 0x03);
  locked.start(0, 0);
  ASSERT_TRUE(locked.run());
  EXPECT_EQ(locked.c->pc, 0);
  EXPECT_EQ(locked.c->irq_line, 1);
}

TEST(Cx4Run, BusReadsAndWritesThroughMarAndMdr) {
  Cx4Rig rig;
  rig.c->gpr[2] = 0x008805;  // ROM offset $805
  rig.c->gpr[3] = 0x710004;  // cartridge RAM: bank $71 is the second 32 KiB, 8 KiB here
  rig.program(0, {
                     0x6262,  // MAR = R2
                     0x602E,  // start a read at ROM speed
                     WAIT,
                     0x6003,  // A = MDR
                     0x6263,  // MAR = R3
                     0x65AB,  // MDR = $AB
                     0xE12F,  // start a write of MDR at RAM speed
                     WAIT,
                     HALT,
                 });
  rig.start(0, 0);
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(rig.c->acc, rig.rom[0x805]);
  EXPECT_EQ(rig.sram[(0x8000 + 4) & 0x1FFF], 0xAB);
  EXPECT_EQ(rig.c->bus_wait, 0);
}

TEST(Cx4Run, DmaCopiesIntoDataRamAndCartridgeRam) {
  Cx4Rig rig;
  auto dma = [&rig](uint32_t src, uint16_t len, uint32_t dst) {
    const uint8_t regs[8] = {uint8_t(src), uint8_t(src >> 8), uint8_t(src >> 16), uint8_t(len),
                             uint8_t(len >> 8), uint8_t(dst), uint8_t(dst >> 8), uint8_t(dst >> 16)};
    for (uint16_t i = 0; i < 8; ++i) rig.write(uint16_t(0x7F40 + i), regs[i]);  // $7F47 starts it
  };
  dma(0x008800, 16, 0x006100);
  EXPECT_TRUE(cx4_busy(rig.c));
  EXPECT_EQ(rig.read(0x7F53), 0xC0);
  ASSERT_TRUE(rig.run());
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(rig.c->data_ram[0x100 + i], rig.rom[0x800 + i]) << i;
  EXPECT_EQ(rig.read(0x7F53), 0x00);

  dma(0x006100, 4, 0x700010);  // data RAM to cartridge RAM
  ASSERT_TRUE(rig.run());
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(rig.sram[0x10 + i], rig.rom[0x800 + i]) << i;
}

TEST(Cx4Run, DmaCostsTheWaitStatesOfBothSides) {
  Cx4Rig rig;
  rig.write(0x7F50, 0x21);  // ROM 2, RAM 1 wait states
  const uint8_t regs[8] = {0x00, 0x88, 0x00, 10, 0, 0x00, 0x00, 0x70};  // 10 bytes, ROM to cartridge RAM
  for (uint16_t i = 0; i < 8; ++i) rig.write(uint16_t(0x7F40 + i), regs[i]);
  rig.run_cycles(1);
  EXPECT_EQ(rig.c->dma_pending, 0);
  EXPECT_EQ(rig.c->owed, 1 - 10 * (3 + 2));  // the whole DMA runs in one step
}

TEST(Cx4Run, DmaWithinRomOrWithinRamLocksUntilStopped) {
  struct Case {
    uint32_t src, dst;
  };
  const Case kCases[] = {{0x008000, 0x008800}, {0x700000, 0x700100}};
  for (const Case& t : kCases) {
    Cx4Rig rig;
    const uint8_t regs[8] = {uint8_t(t.src), uint8_t(t.src >> 8), uint8_t(t.src >> 16), 4, 0,
                             uint8_t(t.dst), uint8_t(t.dst >> 8), uint8_t(t.dst >> 16)};
    for (uint16_t i = 0; i < 8; ++i) rig.write(uint16_t(0x7F40 + i), regs[i]);
    rig.advance(5000);
    EXPECT_EQ(rig.c->locked, 1);
    EXPECT_TRUE(cx4_busy(rig.c));
    EXPECT_EQ(rig.c->owed, 0) << "locked, the owed time passes";
    rig.advance(5000);
    EXPECT_EQ(rig.c->locked, 1);
    rig.write(0x7F53, 0x00);  // stop: unlocks and abandons the DMA
    EXPECT_EQ(rig.c->locked, 0);
    EXPECT_FALSE(cx4_busy(rig.c));
    rig.advance(5000);
    EXPECT_EQ(rig.c->locked, 0);
  }
}

TEST(Cx4Run, SuspendHoldsTheProgram) {
  Cx4Rig rig;
  rig.program(0, {0x0800});  // JMP 0 forever
  rig.start(0, 0);
  rig.advance(2000);
  rig.write(0x7F55, 0);  // until $7F5D
  EXPECT_EQ(rig.read(0x7F53) & 1, 1);
  const uint8_t pc = rig.c->pc;
  rig.advance(100000);
  EXPECT_EQ(rig.c->pc, pc);
  EXPECT_EQ(rig.c->suspended, 1);
  rig.write(0x7F5D, 0);
  rig.advance(10);
  EXPECT_EQ(rig.read(0x7F53) & 1, 0);

  rig.write(0x7F56, 0);  // 32 cycles
  EXPECT_EQ(rig.c->suspend_cycles, 32);
  rig.run_cycles(1);
  EXPECT_EQ(rig.c->suspended, 0);
  EXPECT_EQ(rig.c->owed, 1 - 32);
}

TEST(Cx4Run, IrqFlagLineAndMask) {
  Cx4Rig rig;
  rig.program(0, {HALT});
  rig.start(0, 0);
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(cx4_irq_pending(rig.c), 1);
  EXPECT_EQ(rig.read(0x7F5E), 0x02);
  rig.write(0x7F5E, 0);  // acknowledge: flag and line drop together
  EXPECT_EQ(cx4_irq_pending(rig.c), 0);
  EXPECT_EQ(rig.read(0x7F5E), 0x00);

  rig.start(0, 0);
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(cx4_irq_pending(rig.c), 1);
  rig.write(0x7F51, 0x01);  // masking clears it as well
  EXPECT_EQ(cx4_irq_pending(rig.c), 0);
  rig.start(0, 0);
  ASSERT_TRUE(rig.run());
  EXPECT_EQ(cx4_irq_pending(rig.c), 0);
}

TEST(Cx4Run, StartingWhileRunningOnlyStoresTheStartPc) {
  Cx4Rig rig;
  rig.program(0, {0x0800});  // JMP 0 forever
  rig.start(0, 0);
  rig.advance(3000);
  rig.write(0x7F4F, 0x40);
  EXPECT_EQ(rig.c->start_pc, 0x40);
  EXPECT_LT(rig.c->pc, 2);
  EXPECT_EQ(rig.read(0x7F4F), 0x40);
}

// ---- catch-up ---------------------------------------------------------------

// A counting loop: R0 += 1 every 6 cycles.
void counting_program(Cx4Rig& rig) { rig.program(0, {0x6060, 0x8401, 0xE060, 0x0800}); }

TEST(Cx4Clock, SmallCatchUpsAddUpToOneBigOne) {
  Cx4Rig big, small;
  counting_program(big);
  counting_program(small);
  big.start(0, 0);
  small.start(0, 0);
  big.advance(100003);
  for (int i = 0; i < 100003; i += 7) small.advance(i + 7 <= 100003 ? 7 : 100003 - i);
  EXPECT_EQ(small.clock, big.clock);
  EXPECT_EQ(small.c->gpr[0], big.c->gpr[0]);
  EXPECT_EQ(small.c->pc, big.c->pc);
  EXPECT_EQ(small.c->owed, big.c->owed);
  EXPECT_EQ(small.c->clock_rem, big.c->clock_rem);
  // 100,003 master cycles are 93,124 Cx4 cycles, less the cache load.
  EXPECT_NEAR(double(big.c->gpr[0]), (93124.0 - kCacheLoadCycles) / 6, 1.0);
}

TEST(Cx4Clock, AnEarlierTimeRebasesWithoutRunning) {
  Cx4Rig rig;
  counting_program(rig);
  rig.start(0, 0);
  rig.advance(20000);
  const uint32_t count = rig.c->gpr[0];
  cx4_catch_up(rig.c, 500);
  EXPECT_EQ(rig.c->clock_cursor, 500u);
  EXPECT_EQ(rig.c->gpr[0], count);
  cx4_catch_up(rig.c, 500 + 6443);  // 6,000 cycles on from the new base
  EXPECT_NEAR(double(rig.c->gpr[0]), count + 1000.0, 1.0);
}

TEST(Cx4Clock, AStoppedUnitDropsItsTimeEvenAfterAHugeGap) {
  Cx4Rig rig;
  rig.program(0, {0x6401, HALT});
  rig.start(0, 0);
  testing::internal::CaptureStderr();
  rig.c->clock_cursor = 0;  // as if it last ran at time 0
  cx4_catch_up(rig.c, uint64_t(1) << 34);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rig.c->acc, 1u);
  EXPECT_EQ(rig.c->stopped, 1);
  EXPECT_EQ(rig.c->owed, 0);
  EXPECT_EQ(rig.c->clock_cursor, uint64_t(1) << 34);
  EXPECT_EQ(err, "") << "it stopped on its own; the budget was not needed";
}

TEST(Cx4Clock, StepBudgetEndsARunawayCatchUpAndReportsOnce) {
  Cx4Rig rig;
  rig.program(0, {0x0800});  // JMP 0 forever
  rig.start(0, 0);
  const uint64_t far = uint64_t(1) << 40;
  testing::internal::CaptureStderr();
  cx4_catch_up(rig.c, far);
  cx4_catch_up(rig.c, far * 2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rig.c->clock_cursor, far * 2);
  EXPECT_EQ(rig.c->owed, 0);
  EXPECT_EQ(rig.c->running, 0u);
  EXPECT_NE(err.find("[cx4] sync guard tripped \xE2\x80\x94 DSP is not converging\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("[cx4]"), err.rfind("[cx4]")) << err;
  rig.advance(3000);  // and it runs on normally
  EXPECT_EQ(rig.c->stopped, 0);
}

TEST(Cx4Clock, ResetRebasesOnTheNextCatchUp) {
  Cx4Rig rig;
  counting_program(rig);
  rig.clock = uint64_t(1) << 40;  // a reset late in a long session
  cx4_reset(rig.c);
  EXPECT_EQ(rig.c->clock_cursor, CX4_CLOCK_UNSET);
  rig.advance(0);
  EXPECT_EQ(rig.c->clock_cursor, rig.clock);
  EXPECT_EQ(rig.c->owed, 0);
  rig.write(0x7F49, 0x00);
  rig.write(0x7F4A, 0x80);
  rig.start(0, 0);
  rig.advance(21477);  // 20,000 cycles
  EXPECT_NEAR(double(rig.c->gpr[0]), (20000.0 - kCacheLoadCycles) / 6, 1.0);
}

}  // namespace

}  // namespace cx4_run_test
