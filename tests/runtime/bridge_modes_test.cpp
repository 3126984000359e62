// How bridge entries end: RTI in interrupt mode, WAI by mode, the resume
// deadline, a due IRQ, the step cap; the switches' parsing; PC hooks with a
// redirect and the exclusion list; the console's timer IRQ seen at the same
// instruction whether the console catches up after every instruction or
// only where it must; and the abandon reset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/snes.h"
#include "runtime/call_stack.h"
#include "runtime/io_dispatch.h"
#include "tests/runtime/bridge_rig.h"

namespace bridge_modes_test {

namespace {

using bridge_test::BridgeRig;
using bridge_test::kStackTop;

int body_inc_a(CpuState* c) {
  c->a = uint16_t(c->a + 1);
  c->s = uint16_t(c->s + 2);
  return 0;
}

RomBuilder program(void) {
  RomBuilder rom(RomMapping::LoRom, 0x20000);
  rom.put(0x008300, {0xE8, 0x40});                          // INX ; RTI
  rom.put(0x008310, {0x68, 0x68, 0x80, 0xFE});              // PLA ; PLA ; BRA *
  rom.put(0x008400, {0xCB, 0xE8, 0x60});                    // WAI ; INX ; RTS
  rom.put(0x008500, {0x80, 0xFE});                          // BRA *
  rom.put(0x008600, {0xEA, 0xEA, 0x80, 0xFE});              // NOP ; NOP ; BRA *
  rom.put(0x008800, {0x68, 0x80, 0xFE});                    // PLA (the return address) ; BRA *
  rom.put(0x008C00, {0xE8, 0x60});                          // INX ; RTS  (skipped by the hook's redirect)
  rom.put(0x008C10, {0xC8, 0x20, 0x00, 0x90, 0x60});        // INY ; JSR $9000 ; RTS
  rom.put(0x009000, {0xE8, 0x60});                          // INX ; RTS  (the body does A + 1 instead)
  rom.put(0x008D00, {0xE8, 0x80, 0xFD});                    // INX ; BRA $8D00
  rom.put(0x008D10, {0xAD, 0x11, 0x42, 0xE8, 0x80, 0xFA});  // LDA $4211 ; INX ; BRA $8D10
  return rom;
}

const DispatchEntry kTable[] = {{0x009000, {body_inc_a, body_inc_a, body_inc_a, body_inc_a}, 0}};

struct BridgeModes : testing::Test {
  BridgeRig rig{program()};
  void SetUp() override { recomp_dispatch_install(kTable, 1, nullptr, 0); }
};

TEST_F(BridgeModes, InterruptEntryEndsAtRtiWithThePushedStatus) {
  BridgeRig::push8(0x00);    // PB
  BridgeRig::push16(0x8123);  // PC
  BridgeRig::push8(0x01);    // P: carry set, 16-bit registers, I clear
  g_cpu_state.x = 7;
  EXPECT_EQ(interp_bridge_enter_interrupt(&g_cpu_state, 0x008300), 1);
  EXPECT_EQ(g_cpu_state.x, 8);
  EXPECT_EQ(g_cpu_state.s, kStackTop) << "RTI pulled what was pushed";
  EXPECT_EQ(g_cpu_state.flag_c, 1);
  EXPECT_EQ(g_cpu_state.flag_i, 0);
  EXPECT_EQ(g_cpu_state.p, 0x01);
}

TEST_F(BridgeModes, InterruptHandlerThatLeavesItsFrameStopsAtTheDeadline) {
  BridgeRig::push8(0x00);
  BridgeRig::push16(0x8123);
  BridgeRig::push8(0x00);
  g_cpu_state.master_clock = 1000;
  interp_bridge_set_deadline(1500);
  // PLA twice (16-bit A): S rises 4 above the entry's, then BRA * forever.
  EXPECT_EQ(interp_bridge_enter_interrupt(&g_cpu_state, 0x008310), 1);
  EXPECT_GE(g_cpu_state.master_clock, 1500u);
  EXPECT_EQ(interp_resume_pc(), 0x008312u);
  interp_bridge_set_deadline(0);
}

TEST_F(BridgeModes, WaiEndsAResumeAndIsDroppedInAPlainCall) {
  g_cpu_state.x = 0;
  EXPECT_EQ(BridgeRig::call(0x008400), 1);
  EXPECT_EQ(g_cpu_state.x, 1) << "a plain call goes on past WAI";
  EXPECT_FALSE(interp_take_yield());

  EXPECT_EQ(interp_bridge_resume(&g_cpu_state, 0x008400), 1);
  EXPECT_EQ(interp_resume_pc(), 0x008401u) << "resume after the WAI";
  EXPECT_EQ(g_cpu_state.x, 1);
  EXPECT_TRUE(interp_take_yield());
  EXPECT_FALSE(interp_take_yield()) << "taking the yield clears it";
}

TEST_F(BridgeModes, ResumeLeavesAtTheDeadline) {
  g_cpu_state.master_clock = 10000;
  interp_bridge_set_deadline(10500);
  EXPECT_EQ(interp_bridge_resume(&g_cpu_state, 0x008500), 1);
  EXPECT_GE(g_cpu_state.master_clock, 10500u);
  EXPECT_LT(g_cpu_state.master_clock, 10500u + 22 + 40) << "at the first instruction past it (BRA, a refresh)";
  EXPECT_EQ(interp_resume_pc(), 0x008500u);
}

TEST_F(BridgeModes, ResumeLeavesForADueIrqOnlyWhileIrqsAreEnabled) {
  struct Case {
    uint8_t i;
    uint32_t resume_pc;
  } cases[] = {{0, 0x008601}, {1, 0x008602}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.i));
    rig.tc->snes.timeup = 1;  // the console's timer IRQ line
    g_cpu_state.flag_i = c.i;
    interp_bridge_set_deadline(g_cpu_state.master_clock + 2000);
    EXPECT_EQ(interp_bridge_resume(&g_cpu_state, 0x008600), 1);
    EXPECT_EQ(interp_resume_pc(), c.resume_pc) << "one instruction runs before the test";
  }
}

// A loop that touches nothing the console answers (INX ; BRA in ROM) still
// sees a timer IRQ at the instruction after the one it fired in.
TEST_F(BridgeModes, ATimerIrqEndsAResumeThatOnlyTouchesMemory) {
  Snes& s = rig.tc->snes;
  snes_reset(&s, true);
  s.master_cycles = 0;
  s.irq_count = 0;
  s.h_irq_enable = 1;
  s.htime = 100;  // position 414 of every line
  g_cpu_state.master_clock = 0;
  recomp_dram_refresh_set(0, 0);
  g_cpu_state.flag_i = 0;
  g_cpu_state.flag_m = 1;
  g_cpu_state.x = 0;
  interp_bridge_set_deadline(MASTER_CYCLES_PER_FRAME);
  EXPECT_EQ(interp_bridge_resume(&g_cpu_state, 0x008D00), 1);
  EXPECT_EQ(s.irq_count, 1u);
  EXPECT_EQ(s.timeup, 1);
  EXPECT_GE(g_cpu_state.master_clock, 414u);
  EXPECT_LT(g_cpu_state.master_clock, 414u + 30) << "one INX or BRA past the IRQ at most";
  interp_bridge_set_deadline(0);
}

TEST_F(BridgeModes, CallThatNeverReturnsEndsAtTheStepCap) {
  setenv("CORVELQUIN_INTERP_STEP_CAP", "10", 1);
  interp_bridge_reload_switches();
  const uint64_t steps_before = interp_bridge_counters()->steps;
  EXPECT_EQ(BridgeRig::call(0x008800), 0);
  EXPECT_EQ(interp_bridge_counters()->steps - steps_before, 1000u) << "a cap of 10 is raised to 1000";
  EXPECT_EQ(interp_resume_pc(), 0x008801u);
  unsetenv("CORVELQUIN_INTERP_STEP_CAP");
  interp_bridge_reload_switches();
}

TEST(BridgeSwitches, StepCapAndFlushThreshold) {
  struct Case {
    const char* text;
    uint64_t cap, threshold;
  } cases[] = {
      {nullptr, 2000000, 1024}, {"", 2000000, 1024}, {"10", 1000, 10}, {"5000", 5000, 5000},
      {"abc", 2000000, 1024},   {"-5", 1000, 0},     {"0x400", 1000, 1024}, {"010", 1000, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    EXPECT_EQ(interp_step_cap_from(c.text), c.cap);
    EXPECT_EQ(interp_apu_threshold_from(c.text), c.threshold);
  }
}

TEST(BridgeCosts, AccessCostsAreTheGuestBusCostsInBothFastRomSettings) {
  for (int fastrom = 0; fastrom < 2; ++fastrom) {
    recomp_io_set_fastrom(fastrom != 0);
    for (uint32_t address = 0; address < 0x1000000; address += 0x80)
      ASSERT_EQ(interp_bridge_access_cost(address), recomp_bus_access_cycles(address))
          << std::hex << address << " FastROM " << fastrom;
  }
  recomp_io_set_fastrom(false);
}

TEST(BridgeSwitches, PolledAddresses) {
  struct Case {
    uint32_t address;
    bool polled;
  } cases[] = {
      {0x000000, true},  {0x001FFF, true},  {0x802000, false}, {0x002133, false}, {0x002134, true},
      {0x00217F, true},  {0x002180, false}, {0x003000, true},  {0x0032FF, true},  {0x003300, false},
      {0x004016, true},  {0x004017, true},  {0x004212, true},  {0x004211, false}, {0x7E0000, false},
      {0xC00000, false}, {0x408000, false},
  };
  auto console = make_runtime_test_console();
  for (const Case& c : cases) EXPECT_EQ(interp_is_polled_address(c.address), c.polled) << std::hex << c.address;
  TestConsoleOptions sdd1;
  sdd1.cart_type = CART_SDD1;
  auto sdd1_console = make_runtime_test_console(sdd1);
  EXPECT_TRUE(interp_is_polled_address(0xC00000)) << "every address outside the system banks on an S-DD1 board";
  EXPECT_FALSE(interp_is_polled_address(0x002180));
}

// The game side's PC hook at $8C00 sets Y and sends the interpreter to $8C10;
// $9000 is excluded from bouncing, so its ROM code runs instead of its body.
void hook_redirect(CpuState* c, uint32_t, uint8_t, uint8_t) {
  c->y = 5;
  interp_set_redirect(0x00, 0x8C10);
}
void noop_frame(void) {}
bool noop_init(const uint8_t*, uint32_t) { return true; }

TEST_F(BridgeModes, PcHookRedirectsAndExcludedTargetsAreInterpreted) {
  static GameInfo info{};
  info.frame_entry = noop_frame;
  static const InterpPcHook hooks[] = {{0x808C00, hook_redirect}};
  static const uint32_t excluded[] = {0x809000};
  static GameSideExports e{};  // installed records must outlive the test
  e.abi_version = GAME_SIDE_ABI_VERSION;
  e.struct_size = sizeof e;
  e.game_info = &info;
  e.snes_init = noop_init;
  e.interp_pc_hooks = hooks;
  e.interp_pc_hook_count = 1;
  ASSERT_TRUE(recomp_install_game_side(&e));
  recomp_dispatch_install(kTable, 1, nullptr, 0);

  g_cpu_state.a = g_cpu_state.x = g_cpu_state.y = 0;
  EXPECT_EQ(BridgeRig::call(0x008C00), 1);
  EXPECT_EQ(g_cpu_state.y, 6) << "the hook's Y reached the interpreter, which went on at $8C10";
  EXPECT_EQ(g_cpu_state.x, 0) << "the code at $8C00 did not run";
  EXPECT_EQ(g_cpu_state.a, 1) << "$9000 bounced to its body";

  e.interp_exclude_pcs = excluded;
  e.interp_exclude_count = 1;
  ASSERT_TRUE(recomp_install_game_side(&e));
  recomp_dispatch_install(kTable, 1, nullptr, 0);
  g_cpu_state.s = kStackTop;
  g_cpu_state.a = g_cpu_state.x = g_cpu_state.y = 0;
  EXPECT_EQ(BridgeRig::call(0x008C00), 1);
  EXPECT_EQ(g_cpu_state.a, 0);
  EXPECT_EQ(g_cpu_state.x, 1) << "the excluded target ran on the interpreter";

  static GameSideExports empty{};
  empty.abi_version = GAME_SIDE_ABI_VERSION;
  empty.struct_size = sizeof empty;
  empty.game_info = &info;
  empty.snes_init = noop_init;
  recomp_install_game_side(&empty);
}

// Timer IRQs while a resume entry spins: the entry must leave at the same
// instruction, with the console in the same state, whether the console
// catches up after every instruction (inline HDMA on) or only where a timer
// IRQ can fire and where the guest looks.
TEST_F(BridgeModes, TimerIrqsAreSeenAtTheSameInstructionWithDeferredCatchUp) {
  struct Scenario {
    const char* name;
    uint32_t pc;
    uint8_t flag_i, h_irq, v_irq;
    uint16_t htime, vtime;
    uint64_t deadline;
  } scenarios[] = {
      {"H+V IRQ, IRQs enabled: leave at it", 0x008D00, 0, 1, 1, 77, 100, 3 * MASTER_CYCLES_PER_FRAME},
      {"H-IRQ every line, masked, TIMEUP never read", 0x008D00, 1, 1, 0, 200, 0, MASTER_CYCLES_PER_FRAME + 5000},
      {"V-IRQ, masked, $4211 read every pass", 0x008D10, 1, 0, 1, 0, 30, MASTER_CYCLES_PER_FRAME + 5000},
  };
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    struct Result {
      uint16_t x;
      uint64_t clock, console_clock;
      uint16_t vpos, hpos;
      uint32_t irq_count;
      uint8_t timeup;
      uint32_t resume_pc;
    } results[2];
    for (int deferred = 0; deferred < 2; ++deferred) {
      Snes& s = rig.tc->snes;
      snes_reset(&s, true);
      s.inline_hdma_off = uint8_t(deferred);
      s.irq_count = 0;
      s.master_cycles = 0;
      s.h_irq_enable = sc.h_irq;
      s.v_irq_enable = sc.v_irq;
      s.htime = sc.htime;
      s.vtime = sc.vtime;
      g_cpu_state.master_clock = 0;
      g_cpu_state.cpu_cycles = 0;
      recomp_dram_refresh_set(0, 0);
      g_cpu_state.flag_i = sc.flag_i;
      g_cpu_state.flag_m = 1;
      g_cpu_state.x = 0;
      interp_bridge_set_deadline(sc.deadline);
      EXPECT_EQ(interp_bridge_resume(&g_cpu_state, sc.pc), 1);
      results[deferred] = {g_cpu_state.x, g_cpu_state.master_clock, s.master_cycles, s.vpos, s.hpos,
                           s.irq_count, s.timeup, interp_resume_pc()};
      EXPECT_GT(s.irq_count, 0u);
    }
    EXPECT_EQ(results[0].x, results[1].x);
    EXPECT_EQ(results[0].clock, results[1].clock);
    EXPECT_EQ(results[0].console_clock, results[1].console_clock);
    EXPECT_EQ(results[0].vpos, results[1].vpos);
    EXPECT_EQ(results[0].hpos, results[1].hpos);
    EXPECT_EQ(results[0].irq_count, results[1].irq_count);
    EXPECT_EQ(results[0].timeup, results[1].timeup);
    EXPECT_EQ(results[0].resume_pc, results[1].resume_pc);
  }
}

// A frame abandoned inside a nested entry (resume -> body -> call that spins)
// leaves no bridge state behind.
int g_abandon_depth_seen;
int body_spins(CpuState* c) {
  BridgeRig::push16(0x9402);
  interp_bridge_enter(c, 0x008500, c->s, nullptr, nullptr, INTERP_MODE_CALL, 0, 0, false, nullptr, 0, false);
  return 0;
}
void abandoning_frame(void) {
  io_ignored = 1;
  abort_countdown = 50;
  interp_bridge_resume(&g_cpu_state, 0x008E00);
}
int body_probe_depth(CpuState*) {
  g_abandon_depth_seen = interp_bridge_nesting();
  return 0;
}

TEST(BridgeAbandon, LongJumpOutOfNestedEntriesForgetsTheirState) {
  RomBuilder rom = program();
  rom.put(0x008E00, {0x20, 0x00, 0x94});  // JSR $9400 (a body that enters the bridge and spins)
  rom.put(0x008F00, {0x20, 0x00, 0x95, 0x60});  // JSR $9500 ; RTS
  BridgeRig rig(rom);
  const DispatchEntry table[] = {
      {0x009400, {body_spins, body_spins, body_spins, body_spins}, 0},
      {0x009500, {body_probe_depth, body_probe_depth, body_probe_depth, body_probe_depth}, 0},
  };
  recomp_dispatch_install(table, 2, nullptr, 0);
  static GameInfo info{};
  info.frame_entry = abandoning_frame;
  recomp_install_game_info(&info);
  recomp_run_frame(0);
  io_ignored = 0;
  recomp_install_game_info(nullptr);

  EXPECT_EQ(interp_bridge_active(), 0u);
  EXPECT_EQ(interp_bridge_nesting(), 0);
  EXPECT_EQ(interp_bridge_scheduler_depth(), 0);
  EXPECT_EQ(interp_bridge_pc(), 0u);
  EXPECT_EQ(interp_bridge_entry_name(), nullptr);
  EXPECT_FALSE(interp_bridge_unwind_armed(nullptr, nullptr));

  // The next entry starts from depth 0 again.
  g_cpu_state.s = kStackTop;
  recomp_set_in_frame(false);
  EXPECT_EQ(BridgeRig::call(0x008F00), 1);
  EXPECT_EQ(g_abandon_depth_seen, 1);
}

}  // namespace

}  // namespace bridge_modes_test
