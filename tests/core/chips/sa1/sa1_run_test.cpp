// sa1_run_to: reset and halt, re-basing, the overrun carried from one
// catch-up to the next, the step budget, interrupt
// delivery to the SA-1's CPU, DMA cost and the entry hook. Programs run in
// emulation mode from $00:8000.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console_hooks.h"
#include "tests/core/chips/sa1/sa1_rig.h"

namespace sa1_run_test {

namespace {

// Opcodes.
constexpr uint8_t INX = 0xE8, INY = 0xC8, NOP = 0xEA, CLI = 0x58, RTI = 0x40, BRA = 0x80, LDA_IMM = 0xA9,
                  STA_ABS = 0x8D;

// $8000: INX; BRA $8000.
void counting_loop(Sa1Board& b) { b.code({INX, BRA, 0xFD}); }

TEST(Sa1Run, HeldInResetUntilCcntReleasesItAtCrv) {
  Sa1Board b;
  counting_loop(b);
  b.code({INX, INX, BRA, 0xFC}, 0x10);  // $8010
  sa1_run_to(&b.sa1, 1001);
  EXPECT_EQ(b.sa1.instruction_count, 0u);
  EXPECT_EQ(b.sa1.master_cursor, 1002u);  // held time passes in 2-cycle steps
  EXPECT_EQ(b.sa1.timer_h, 1002u);        // and the timer runs meanwhile
  b.cpu.pb = 0x12;
  b.start(0x8010);
  EXPECT_EQ(b.cpu.pc, 0x8010);
  EXPECT_EQ(b.cpu.pb, 0);
  EXPECT_EQ(b.cpu.db, 0);
  b.steps(3);
  EXPECT_EQ(b.cpu.x, 2);
  EXPECT_EQ(b.sa1.instruction_count, 3u);
}

TEST(Sa1Run, CcntWaitHaltsWithoutResetting) {
  Sa1Board b;
  counting_loop(b);
  b.start(0x8000);
  b.steps(10);
  const uint16_t x = b.cpu.x, pc = b.cpu.pc;
  b.write(0x2200, 0x40);
  sa1_run_to(&b.sa1, b.sa1.master_cursor + 5000);
  EXPECT_EQ(b.cpu.x, x);
  EXPECT_EQ(b.cpu.pc, pc);
  b.write(0x2200, 0x00);  // bit 5 was already clear: no reset
  b.steps(2);
  EXPECT_EQ(b.cpu.x, x + 1);
}

TEST(Sa1Run, EarlierTimeRebasesWithoutRunning) {
  Sa1Board b;
  counting_loop(b);
  b.start(0x8000);
  sa1_run_to(&b.sa1, 5000);
  EXPECT_GE(b.sa1.master_cursor, 5000u);
  const uint64_t count = b.sa1.instruction_count;
  sa1_run_to(&b.sa1, 100);
  EXPECT_EQ(b.sa1.master_cursor, 100u);
  EXPECT_EQ(b.sa1.instruction_count, count);
  sa1_run_to(&b.sa1, 200);  // runs on from the new base instead of freezing
  EXPECT_GT(b.sa1.instruction_count, count);
  EXPECT_GE(b.sa1.master_cursor, 200u);
  const uint64_t reached = b.sa1.master_cursor;
  sa1_run_to(&b.sa1, reached);  // already there: nothing
  EXPECT_EQ(b.sa1.master_cursor, reached);
}

TEST(Sa1Run, StepBudgetEndsAHugeCatchUpAndReportsOnce) {
  Sa1Board b;
  counting_loop(b);
  b.start(0x8000);
  const uint64_t far = 1ull << 40;
  testing::internal::CaptureStderr();
  sa1_run_to(&b.sa1, far);
  sa1_run_to(&b.sa1, far * 2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(b.sa1.master_cursor, far * 2);  // the rest of the time is skipped
  EXPECT_EQ(b.sa1.instruction_count, 2u << 20);
  EXPECT_NE(err.find("[sa1]"), std::string::npos);
  EXPECT_EQ(err.find("[sa1]"), err.rfind("[sa1]")) << err;
}

// ---- the SA-1's own clock ---------------------------------------------------------

// A frame of the console (262 lines of 1,364 master cycles) caught up the
// way the S-CPU's cartridge accesses do it: a catch-up every `spacing`
// master cycles, twice at the same time when `twice`. The SA-1 runs at half
// the master clock; time an instruction or its DMA ran past a catch-up is
// carried to the next one, so the count over the frame is the same for
// every spacing.
struct ClockCase {
  const char* name;
  uint64_t spacing;
  bool twice;
};
const ClockCase kClockCases[] = {
    {"every 6 master cycles", 6, false},   {"every 8 master cycles", 8, false},
    {"every 12 master cycles", 12, false}, {"every 8, twice at the same time", 8, true},
    {"once a line", 1364, false},          {"once a frame", 262 * 1364, false},
};
constexpr uint64_t kFrame = 262 * 1364;  // 357,368 master cycles

uint64_t instructions_over_a_frame(Sa1Board& b, const ClockCase& c) {
  b.start(0x8000);
  for (uint64_t t = c.spacing;; t += c.spacing) {
    if (t > kFrame) t = kFrame;
    sa1_run_to(&b.sa1, t);
    if (c.twice) sa1_run_to(&b.sa1, t);
    if (t == kFrame) break;
  }
  return b.sa1.instruction_count;
}

TEST(Sa1Clock, InstructionsOverAFrameDoNotDependOnHowOftenTheConsoleCatchesUp) {
  for (const ClockCase& c : kClockCases) {
    Sa1Board b;
    counting_loop(b);  // INX (2 cycles), BRA (3): 10 master cycles a pair
    // 35,736 pairs end at 357,360; the INX after them at 357,364, short of
    // the frame's end, so the BRA that ends at 357,370 runs too.
    EXPECT_EQ(instructions_over_a_frame(b, c), 2u * 35736 + 2) << c.name;
    EXPECT_EQ(b.sa1.master_cursor, 357370u) << c.name;
    EXPECT_EQ(b.cpu.x & 0xFF, 35737u & 0xFF) << c.name;
  }
}

TEST(Sa1Clock, ItsOwnDmaIsChargedToItsClock) {
  for (const ClockCase& c : kClockCases) {
    Sa1Board b;
    // $8000 LDA #16; STA $2238; STZ $2239 (DTC = 16); STA $2236 (a ROM to
    // I-RAM DMA of 16 bytes, 1 cycle a byte); BRA $8000. In emulation mode:
    // 2 + 4 + 4 + 4 + 3 = 17 cycles and 16 of DMA, 66 master cycles a pass.
    b.code({LDA_IMM, 16, STA_ABS, 0x38, 0x22, 0x9C, 0x39, 0x22, STA_ABS, 0x36, 0x22, BRA, 0xF3});
    b.side_write(0x2230, 0x80);  // DCNT: DMA on, ROM to I-RAM
    // 5,414 passes end at 357,324; the next pass's LDA, STA and STZ end at
    // 357,328, 357,336 and 357,344, its STA with the DMA at 357,384.
    EXPECT_EQ(instructions_over_a_frame(b, c), 5u * 5414 + 4) << c.name;
    EXPECT_EQ(b.sa1.master_cursor, 357384u) << c.name;
  }
}

TEST(Sa1Clock, AnOverrunWaitsForTheConsoleAndThenRunsOn) {
  Sa1Board b;
  counting_loop(b);
  b.start(0x8000);
  sa1_run_to(&b.sa1, 1);  // INX: 4 master cycles
  EXPECT_EQ(b.sa1.master_cursor, 4u);
  sa1_run_to(&b.sa1, 3);  // the console is still behind: nothing runs
  EXPECT_EQ(b.sa1.master_cursor, 4u);
  EXPECT_EQ(b.sa1.instruction_count, 1u);
  sa1_run_to(&b.sa1, 5);  // BRA: 6 more
  EXPECT_EQ(b.sa1.master_cursor, 10u);
  EXPECT_EQ(b.sa1.instruction_count, 2u);
}

// ---- interrupts toward the SA-1 -------------------------------------------------

TEST(Sa1Run, NmiEntersItsHandlerOncePerRisingEdge) {
  Sa1Board b;
  counting_loop(b);
  b.code({INY, RTI}, 0x10);  // a handler that leaves the pending bit set
  b.start(0x8000, 0x8010);
  b.side_write(0x220A, 0x10);  // CIE: NMI from the SNES
  b.write(0x2200, 0x10);
  b.steps(200);
  EXPECT_EQ(b.cpu.y, 1);
  EXPECT_GT(b.cpu.x, 50);  // the main loop runs on
  EXPECT_EQ(b.sa1.regs[SA1_PENDING_NMI], 1);

  b.write(0x2200, 0x10);  // still pending: no new edge
  b.steps(50);
  EXPECT_EQ(b.cpu.y, 1);
  b.side_write(0x220B, 0x10);  // CIC clears it; the next request is an edge
  b.steps(2);
  b.write(0x2200, 0x10);
  b.steps(50);
  EXPECT_EQ(b.cpu.y, 2);
}

TEST(Sa1Run, NmiPendingBeforeTheEnableArrivesWithIt) {
  Sa1Board b;
  counting_loop(b);
  b.code({INY, RTI}, 0x10);
  b.start(0x8000, 0x8010);
  b.write(0x2200, 0x10);
  b.steps(20);
  EXPECT_EQ(b.cpu.y, 0);
  b.side_write(0x220A, 0x10);
  b.steps(20);
  EXPECT_EQ(b.cpu.y, 1);
}

TEST(Sa1Run, IrqFollowsItsLevelUntilTheHandlerClearsIt) {
  Sa1Board b;
  b.code({CLI, INX, BRA, 0xFD});
  b.code({LDA_IMM, 0x80, STA_ABS, 0x0B, 0x22, INY, RTI}, 0x20);  // clears via CIC
  b.start(0x8000, 0x8000, 0x8020);
  b.side_write(0x220A, 0x80);
  b.steps(5);
  b.write(0x2200, 0x80);
  b.steps(100);
  EXPECT_EQ(b.cpu.y, 1);
  EXPECT_EQ(b.sa1.regs[SA1_PENDING_IRQ], 0);
}

TEST(Sa1Run, IrqClearedWhileMaskedIsNotTakenLater) {
  Sa1Board b;
  counting_loop(b);  // I stays set from reset
  b.code({INY, RTI}, 0x20);
  b.start(0x8000, 0x8000, 0x8020);
  b.side_write(0x220A, 0x80);
  b.write(0x2200, 0x80);
  b.steps(10);
  EXPECT_EQ(b.cpu.y, 0);
  EXPECT_EQ(b.cpu.irq_wanted, 1);
  b.side_write(0x220B, 0x80);
  b.steps(1);
  EXPECT_EQ(b.cpu.irq_wanted, 0);
  b.cpu.flag_i = 0;
  b.steps(50);
  EXPECT_EQ(b.cpu.y, 0);
}

TEST(Sa1Run, TimerIrqEveryLineAtTheHPosition) {
  Sa1Board b;
  b.code({CLI, INX, BRA, 0xFD});
  b.code({LDA_IMM, 0x40, STA_ABS, 0x0B, 0x22, INY, RTI}, 0x30);
  b.start(0x8000, 0x8000, 0x8030);
  b.side_write(0x220A, 0x40);  // CIE: timer
  b.side_write(0x2212, 100);   // H match at dot 100 = 400 master cycles
  b.side_write(0x2210, 0x01);
  b.side_write(0x2211, 0x00);  // restart the counters
  const uint64_t start = b.sa1.master_cursor;
  sa1_run_to(&b.sa1, start + 10 * 1364 + 200);
  EXPECT_EQ(b.cpu.y, 10);
}

TEST(Sa1Run, DmaCyclesLengthenTheStepThatStartedIt) {
  Sa1Board b;
  b.code({LDA_IMM, 0x02, STA_ABS, 0x36, 0x22});  // the $2236 write starts a ROM to I-RAM DMA
  b.start(0x8000);
  b.side_write(0x2230, 0x80);
  b.side_write(0x2238, 16);
  b.side_write(0x2233, 0x81);  // SDA $008100
  b.step();
  const uint64_t before = b.sa1.master_cursor;
  b.step();
  EXPECT_EQ(b.sa1.extra_cycles, 16u);
  EXPECT_EQ(b.sa1.master_cursor - before, (4u + 16u) * 2);  // STA abs is 4 cycles
}

// ---- entry hook ------------------------------------------------------------------------

struct HookLog {
  std::vector<Sa1EntryInfo> calls;
};

TEST(Sa1Run, EntryHookSeesOnlyItsPcsBeforeTheyExecute) {
  Sa1Board b;
  b.code({NOP, INX, BRA, 0xFC});  // $8000 NOP, $8001 INX, $8002 BRA $8000
  HookLog log;
  b.sa1.entry_hook = [](void* ctx, const Sa1EntryInfo* info) { static_cast<HookLog*>(ctx)->calls.push_back(*info); };
  b.sa1.entry_context = &log;
  b.sa1.entry_pcs[0] = 0x008001;
  b.sa1.entry_pcs[1] = 0x008000;  // beyond entry_count: ignored
  b.sa1.entry_count = 1;
  b.start(0x8000);
  b.steps(9);  // NOP INX BRA, three times
  ASSERT_EQ(log.calls.size(), 3u);
  for (size_t i = 0; i < log.calls.size(); ++i) {
    const Sa1EntryInfo& c = log.calls[i];
    EXPECT_EQ(c.pc24, 0x008001u);
    EXPECT_EQ(c.x, i);  // before the INX ran
    EXPECT_EQ(c.iram, b.sa1.iram);
    EXPECT_EQ(c.bwram, b.bwram.data());
    EXPECT_EQ(c.iram_size, 2048u);
    EXPECT_EQ(c.bwram_size, b.bwram.size());
  }
  EXPECT_LT(log.calls[0].master_cursor, log.calls[1].master_cursor);
}

// Coverage capture's hook: each SA-1 instruction with the PC, M/X and E it
// started with and its cycles.
struct CostCall {
  uint8_t processor;
  uint32_t pc24;
  uint8_t mx, emulation;
  uint32_t cycles;
  bool operator==(const CostCall&) const = default;
};
std::vector<CostCall> g_cost_calls;

TEST(Sa1Run, EveryInstructionReachesTheCostHook) {
  Sa1Board b;
  b.code({0x18, 0xFB, 0xC2, 0x20, INX, BRA, 0xFD});  // $8000 CLC, XCE, REP #$20, $8004 INX, BRA $8004
  g_cost_calls.clear();
  g_console_hooks.coproc_cost = [](uint8_t processor, uint32_t pc24, uint8_t mx, uint8_t emulation, uint32_t cycles) {
    g_cost_calls.push_back(CostCall{processor, pc24, mx, emulation, cycles});
  };
  b.start(0x8000);
  b.steps(6);
  g_console_hooks.coproc_cost = nullptr;
  b.steps(2);  // no hook, nothing reported
  const std::vector<CostCall> want = {
      {1, 0x008000, 3, 1, 2},  // CLC in emulation mode: M and X set
      {1, 0x008001, 3, 1, 2},  // XCE: E as it was before the step
      {1, 0x008002, 3, 0, 3},  // REP #$20
      {1, 0x008004, 1, 0, 2},  // INX with a 16-bit accumulator
      {1, 0x008005, 1, 0, 3},  // BRA taken
      {1, 0x008004, 1, 0, 2},
  };
  EXPECT_EQ(g_cost_calls, want);
}

}  // namespace

}  // namespace sa1_run_test
