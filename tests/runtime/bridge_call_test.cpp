// The bridge and translated bodies calling each other: bounces with the
// stack convention, inline parameter bytes, a body calling back into
// interpreted code (nested entries), the RAM guard sending a changed WRAM
// routine to the interpreter, exit PCs, nonzero body results and a yield
// handed outward to the entry that owns it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/bridge_diag.h"
#include "tests/runtime/bridge_rig.h"

namespace bridge_call_test {

namespace {

using bridge_test::BridgeRig;
using bridge_test::kCallerReturn;
using bridge_test::kStackTop;

// What the bodies saw, in call order.
struct Seen {
  uint32_t pc;            // which body
  uint8_t call_kind;
  uint32_t return_address;  // as pushed by the call (bank included for JSL)
  uint16_t a, s;
  int32_t nesting;
  uint32_t active;
};
std::vector<Seen> g_seen;
int g_inner_result;
uint32_t g_inner_return;

Seen seen(uint32_t pc, const CpuState* c, int return_bytes) {
  uint32_t ret = 0;
  for (int i = return_bytes; i >= 1; --i) ret = ret << 8 | c->wram[uint16_t(c->s + i)];
  return Seen{pc, c->call_kind, ret, c->a, c->s, interp_bridge_nesting(), interp_bridge_active()};
}

// $00:9000: A += 1, then pops the return address of its JSR.
int body_inc(CpuState* c) {
  g_seen.push_back(seen(0x009000, c, 2));
  c->a = uint16_t(c->a + 1);
  c->s = uint16_t(c->s + 2);
  return 0;
}

// Adds the two inline bytes after the call to Y; pops 2 (JSR) or 3 (JSL).
int body_inline(CpuState* c) {
  const int bytes = c->call_kind == RECOMP_CALL_JSL ? 3 : 2;
  g_seen.push_back(seen(c->call_kind == RECOMP_CALL_JSL ? 0x00A000 : 0x00A100, c, bytes));
  const uint32_t ret = g_seen.back().return_address;
  const uint8_t bank = uint8_t(ret >> 16);
  const uint16_t at = uint16_t(ret);
  c->y = uint16_t(c->y + recomp_bus_read8(c, bank, uint16_t(at + 1)) + recomp_bus_read8(c, bank, uint16_t(at + 2)));
  c->s = uint16_t(c->s + bytes);
  return 0;
}

// $00:B000: calls the interpreted routine at $00:8100 the way translated
// code does (its own JSR $8100 at $B000 pushes $B002), then returns.
int body_calls_back(CpuState* c) {
  g_seen.push_back(seen(0x00B000, c, 2));
  BridgeRig::push16(0xB002);
  g_inner_result = interp_bridge_enter(c, 0x008100, c->s, nullptr, &g_inner_return, INTERP_MODE_CALL, 0, 0, false,
                                       nullptr, 0, false);
  c->s = uint16_t(c->s + 2);
  return 0;
}

int body_exit(CpuState* c) {
  g_seen.push_back(seen(0x008703, c, 0));
  return 0;
}

int g_result_to_return;
// Pops its return address and answers g_result_to_return.
int body_result(CpuState* c) {
  g_seen.push_back(seen(0x009100, c, 2));
  c->a = 0x4242;
  c->s = uint16_t(c->s + 2);
  return g_result_to_return;
}

const DispatchEntry kTable[] = {
    {0x008703, {body_exit, body_exit, body_exit, body_exit}, 0},
    {0x009000, {body_inc, body_inc, body_inc, body_inc}, 0},
    {0x009100, {body_result, body_result, body_result, body_result}, 0},
    {0x00A000, {body_inline, body_inline, body_inline, body_inline}, 2},
    {0x00A100, {body_inline, body_inline, body_inline, body_inline}, 2},
    {0x00B000, {body_calls_back, body_calls_back, body_calls_back, body_calls_back}, 0},
};

RomBuilder program(void) {
  RomBuilder rom(RomMapping::LoRom, 0x20000);
  rom.put(0x008000, {
                        0xC2, 0x30,              // 8000 REP #$30
                        0xA9, 0x34, 0x12,        // 8002 LDA #$1234
                        0x20, 0x00, 0x90,        // 8005 JSR $9000      (body: A + 1)
                        0x22, 0x00, 0xA0, 0x00,  // 8008 JSL $00A000    (body, 2 inline bytes)
                        0xEE, 0xEE,              // 800C
                        0x20, 0x00, 0xA1,        // 800E JSR $A100      (body, 2 inline bytes)
                        0xDD, 0xDD,              // 8011
                        0x8D, 0x10, 0x00,        // 8013 STA $0010
                        0x20, 0x00, 0xB0,        // 8016 JSR $B000      (body calling $8100)
                        0x60,                    // 8019 RTS
                    });
  rom.put(0x008100, {0xE8, 0x20, 0x00, 0x90, 0x60});  // INX ; JSR $9000 ; RTS
  rom.put(0x009000, {0xE8, 0x60});                    // what $9000 does when interpreted: INX ; RTS
  rom.put(0x008700, {0xE8, 0xE8, 0xE8, 0xE8, 0x60});  // INX x4 ; RTS
  rom.put(0x008800, {0xC2, 0x30, 0x20, 0x00, 0x91, 0xE8, 0x60});  // REP #$30 ; JSR $9100 ; INX ; RTS
  return rom;
}

struct BridgeCalls : testing::Test {
  BridgeRig rig{program()};
  void SetUp() override {
    recomp_dispatch_install(kTable, uint32_t(std::size(kTable)), nullptr, 0);
    g_seen.clear();
    g_inner_result = -1;
    g_inner_return = 0;
  }
};

TEST_F(BridgeCalls, InterpreterAndBodiesCallEachOtherWithTheRightRegistersAndStack) {
  uint32_t return_pc = 0;
  ASSERT_EQ(BridgeRig::call(0x008000, &return_pc), 1);

  EXPECT_EQ(return_pc, uint32_t(kCallerReturn + 1)) << "the routine's RTS ended the entry";
  EXPECT_EQ(g_cpu_state.s, kStackTop) << "every return address was popped exactly once";
  EXPECT_EQ(g_cpu_state.a, 0x1236) << "both A + 1 bodies ran";
  EXPECT_EQ(g_cpu_state.x, 1) << "the interpreted routine the body called ran";
  EXPECT_EQ(g_cpu_state.y, 0xEE + 0xEE + 0xDD + 0xDD) << "inline bytes seen through the return address";
  EXPECT_EQ(BridgeRig::peek16(0x0010), 0x1235) << "the STA after the inline bytes ran";
  EXPECT_EQ(g_inner_result, 1);
  EXPECT_EQ(g_inner_return, 0x00B003u);
  EXPECT_EQ(interp_bridge_nesting(), 0);
  EXPECT_EQ(interp_bridge_active(), 0u);
  EXPECT_GT(g_cpu_state.master_clock, 0u);
  EXPECT_GT(g_cpu_state.cpu_cycles, 0u);

  struct Expect {
    uint32_t pc;
    uint8_t kind;
    uint32_t return_address;
    uint16_t a, s;
    int32_t nesting;
  } expect[] = {
      {0x009000, RECOMP_CALL_JSR, 0x8007, 0x1234, kStackTop - 4, 1},
      {0x00A000, RECOMP_CALL_JSL, 0x00800B, 0x1235, kStackTop - 5, 1},
      {0x00A100, RECOMP_CALL_JSR, 0x8010, 0x1235, kStackTop - 4, 1},
      {0x00B000, RECOMP_CALL_JSR, 0x8018, 0x1235, kStackTop - 4, 1},
      {0x009000, RECOMP_CALL_JSR, 0x8103, 0x1235, kStackTop - 8, 2},  // from the routine the body called
  };
  ASSERT_EQ(g_seen.size(), std::size(expect));
  for (size_t i = 0; i < g_seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_seen[i].pc, expect[i].pc);
    EXPECT_EQ(g_seen[i].call_kind, expect[i].kind);
    EXPECT_EQ(g_seen[i].return_address, expect[i].return_address);
    EXPECT_EQ(g_seen[i].a, expect[i].a) << "registers are stored before a bounce";
    EXPECT_EQ(g_seen[i].s, expect[i].s);
    EXPECT_EQ(g_seen[i].nesting, expect[i].nesting);
    EXPECT_EQ(g_seen[i].active, 0u) << "the active flag is clear while a body runs";
  }
  EXPECT_EQ(recomp_dispatch_hits(), 5u);
  EXPECT_EQ(interp_bridge_counters()->bounces >= 5, true);
}

TEST_F(BridgeCalls, ExitPcEndsTheEntryAfterRunningItsBody) {
  const uint32_t exits[] = {0x808703};  // bit 7 of the bank is not compared
  g_cpu_state.x = 0;
  BridgeRig::push16(kCallerReturn);
  EXPECT_EQ(interp_bridge_enter(&g_cpu_state, 0x008700, g_cpu_state.s, nullptr, nullptr, INTERP_MODE_CALL, 0, 0,
                                false, exits, 1, false),
            1);
  EXPECT_EQ(g_cpu_state.x, 3) << "registers stored before the exit body";
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].call_kind, RECOMP_CALL_NONE);
}

TEST_F(BridgeCalls, NonzeroBodyResults) {
  struct Case {
    int body_result;
    int entry_result;
    uint16_t x;  // 1: the routine went on after the call
  } cases[] = {
      {1, 1, 1},  // 1 with S not above the entry's: as for 0
      {2, 1, 0},  // anything else in an outermost plain call ends it with 1
      {5, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body_result);
    g_result_to_return = c.body_result;
    g_cpu_state.s = kStackTop;
    g_cpu_state.x = 0;
    EXPECT_EQ(BridgeRig::call(0x008800), c.entry_result);
    EXPECT_EQ(g_cpu_state.x, c.x);
    EXPECT_EQ(g_cpu_state.a, 0x4242) << "the body's registers come back";
  }
}

// A body at $9100 that enters the bridge for $8100 (nested), where the bounce
// of $9000 asks for a yield the way a gate of a nested plain call does: the
// yield passes the inner entry and is taken by the resume entry that owns it.
int body_yields(CpuState* c) {
  Cpu cpu{};
  interp_copy_registers_in(c, &cpu);
  return interp_bridge_yield(c, &cpu, 0x008F00, INTERP_MODE_CALL, INTERP_REASON_NESTED_HANDOFF);
}
int body_nests(CpuState* c) {
  BridgeRig::push16(0x9102);
  g_inner_result = interp_bridge_enter(c, 0x008100, c->s, nullptr, &g_inner_return, INTERP_MODE_CALL, 0, 0, false,
                                       nullptr, 0, false);
  return g_inner_result;
}

struct UnwindRig {
  RomBuilder rom{RomMapping::LoRom, 0x20000};
  std::unique_ptr<BridgeRig> rig;
  UnwindRig() {
    rom.put(0x008E00, {0x20, 0x00, 0x91, 0xEA, 0xCB});  // JSR $9100 ; NOP ; WAI
    rom.put(0x008100, {0x20, 0x00, 0x90, 0x60});        // JSR $9000 ; RTS
    rom.put(0x008F00, {0xC8, 0xCB});                    // INY ; WAI  (the hand-off target)
    rig = std::make_unique<BridgeRig>(rom);
    static const DispatchEntry table[] = {
        {0x009000, {body_yields, body_yields, body_yields, body_yields}, 0},
        {0x009100, {body_nests, body_nests, body_nests, body_nests}, 0},
    };
    recomp_dispatch_install(table, 2, nullptr, 0);
    g_cpu_state.y = 0;
  }
};

TEST(BridgeYieldUnwind, PassesOutwardAndIsTakenByTheEntryItWasArmedFor) {
  UnwindRig r;
  EXPECT_EQ(interp_bridge_resume(&g_cpu_state, 0x008E00), 1);
  EXPECT_EQ(g_inner_result, 1) << "the inner entry passed the yield on";
  EXPECT_EQ(g_cpu_state.y, 1) << "the resume entry continued at the hand-off target";
  EXPECT_EQ(interp_resume_pc(), 0x008F02u) << "and ran on to the WAI there";
  EXPECT_FALSE(interp_bridge_unwind_armed(nullptr, nullptr));
  EXPECT_TRUE(interp_take_yield());
}

// The unwind's lines: the watched resume entry's bounce and its unwind, and
// with CORVELQUIN_YIELD_STACK_DIAG the stack line, only after frame 5389.
TEST(BridgeYieldUnwind, TheWatchAndTheYieldStackSwitchReportTheUnwind) {
  for (const uint32_t frame : {5389u, 5390u}) {
    SCOPED_TRACE(frame);
    UnwindRig r;
    setenv("CORVELQUIN_IBRWATCH", "8E00-8E00", 1);
    setenv("CORVELQUIN_YIELD_STACK_DIAG", "", 1);
    interp_diag_reset();
    recomp_set_frame_counter(frame);
    testing::internal::CaptureStderr();
    EXPECT_EQ(interp_bridge_resume(&g_cpu_state, 0x008E00), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("CORVELQUIN_IBRWATCH");
    unsetenv("CORVELQUIN_YIELD_STACK_DIAG");
    recomp_set_frame_counter(0);
    interp_diag_reset();
    interp_take_yield();
    const std::string f = std::to_string(frame);
    EXPECT_NE(err.find("[ibr] ENTER frame=" + f + " pc=$008E00 "), std::string::npos) << err;
    EXPECT_NE(err.find("[ibr] call op=$20 pc=$008E00 -> $009100 sp_pre=$1FF0 aot_ret=1 sp_post="), std::string::npos)
        << err;
    EXPECT_NE(err.find("[ibr] yield-unwind -> $008F00 sp="), std::string::npos) << err;
    EXPECT_EQ(err.find("[ibr] ENTER frame=" + f + " pc=$008100"), std::string::npos) << "the inner entry is not watched";
    const bool stack_line = err.find("[yield_stack] frame=" + f + " bounce=$009100 sp_pre=$1FF0 sp_unwind=$") !=
                            std::string::npos;
    EXPECT_EQ(stack_line, frame > 5389) << err;
  }
}

// $7E:2000 holds LDA #$5555 ; RTL, translated into a body that loads $AAAA.
int body_wram(CpuState* c) {
  c->a = 0xAAAA;
  c->s = uint16_t(c->s + 3);
  return 0;
}

TEST(BridgeRamGuard, ChangedWramRoutineRunsOnTheInterpreter) {
  const uint8_t code[] = {0xA9, 0x55, 0x55, 0x6B};
  const RamGuardRecord guard[] = {{0x7E2000, sizeof code, bridge_test::fnv1a(code, sizeof code)}};
  const DispatchEntry table[] = {{0x7E2000, {body_wram, body_wram, body_wram, body_wram}, 0}};
  RomBuilder rom(RomMapping::LoRom, 0x20000);
  rom.put(0x008200, {0xC2, 0x30, 0x22, 0x00, 0x20, 0x7E, 0x60});  // REP #$30 ; JSL $7E2000 ; RTS
  struct Case {
    uint8_t patch;  // new high byte of the LDA operand; 0x55 leaves the code as translated
    uint16_t a;
    uint64_t hits;
  } cases[] = {{0x55, 0xAAAA, 1}, {0x66, 0x6655, 0}};
  for (const Case& c : cases) {
    BridgeRig rig(rom);
    recomp_dispatch_install(table, 1, guard, 1);
    std::memcpy(rig.wram() + 0x2000, code, sizeof code);
    rig.wram()[0x2002] = c.patch;
    testing::internal::CaptureStderr();
    EXPECT_EQ(BridgeRig::call(0x008200), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_cpu_state.a, c.a);
    EXPECT_EQ(g_cpu_state.s, kStackTop);
    EXPECT_EQ(recomp_dispatch_hits(), c.hits);
  }
}

}  // namespace

}  // namespace bridge_call_test
