// Wait-loop gates in the bridge's resume mode: a loop that neither writes
// nor reads I/O is charged without running, to the same clock, registers and
// exit as interpreting it; without a deadline it ends the entry as quiescent.
#include <gtest/gtest.h>

#include <string>

#include "runtime/bridge_diag.h"
#include "runtime/wait_gates.h"
#include "tests/runtime/bridge_rig.h"

namespace wait_gates_test {

namespace {

using bridge_test::BridgeRig;

// LDA $7E2000 ; BEQ back ; then STP.
RomBuilder high_flag_wait() {
  RomBuilder rom(RomMapping::LoRom, 0x8000);
  rom.put(0x008000, {0xAF, 0x00, 0x20, 0x7E,  // LDA $7E2000
                     0xF0, 0xFA,              // BEQ $8000
                     0xDB});                  // STP
  return rom;
}

struct Outcome {
  int result;
  uint64_t clock, cycles;
  uint32_t resume_pc;
  uint16_t a;
  uint8_t z, open_bus;
};

Outcome resume(bool gates, uint64_t deadline, uint8_t cart_type = CART_LOROM) {
  wait_gates_set_all_off(!gates);
  wait_gates_reset();
  BridgeRig rig(high_flag_wait(), cart_type);
  g_cpu_state.flag_e = 0;
  g_cpu_state.flag_m = 1;
  g_cpu_state.a = 0x1234;
  g_cpu_state.master_clock = 1000;
  interp_bridge_set_deadline(deadline);
  Outcome r{};
  r.result = interp_bridge_resume(&g_cpu_state, 0x008000);
  r.clock = g_cpu_state.master_clock;
  r.cycles = g_cpu_state.cpu_cycles;
  r.resume_pc = interp_resume_pc();
  r.a = g_cpu_state.a;
  r.z = g_cpu_state.flag_z;
  r.open_bus = g_cpu_state.open_bus;
  wait_gates_set_all_off(false);
  return r;
}

TEST(WaitGatesResume, AChargedLoopEndsAtTheDeadlineExactlyAsAnInterpretedOne) {
  for (uint64_t deadline : {20000ull, 20001ull, 20017ull, 357368ull}) {
    SCOPED_TRACE(deadline);
    const uint64_t before = wait_gates_replayed_passes();
    const Outcome on = resume(true, deadline);
    EXPECT_GT(wait_gates_replayed_passes(), before);
    const Outcome off = resume(false, deadline);
    EXPECT_EQ(on.result, off.result);
    EXPECT_EQ(on.clock, off.clock);
    EXPECT_EQ(on.cycles, off.cycles);
    EXPECT_EQ(on.resume_pc, off.resume_pc);
    EXPECT_EQ(on.a, off.a);
    EXPECT_EQ(on.z, off.z);
    EXPECT_EQ(on.open_bus, off.open_bus);
    EXPECT_GE(on.clock, deadline);
  }
}

// The last resume event's line.
std::string last_event_line() {
  FILE* f = std::tmpfile();
  interp_dump_resume_log(1, f);
  std::rewind(f);
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, f) && std::fgets(line, sizeof line, f);
  std::fclose(f);
  return read ? line : "";
}

TEST(WaitGatesResume, WithoutADeadlineTheLoopEndsTheEntryAsQuiescent) {
  // The same on a coprocessor board, where no loop is ever replayed: the
  // quiescent exit does not charge anything without running it.
  for (uint8_t cart_type : {uint8_t(CART_LOROM), uint8_t(CART_CX4)}) {
    SCOPED_TRACE(int(cart_type));
    interp_diag_reset();
    const uint64_t replayed = wait_gates_replayed_passes();
    const Outcome r = resume(true, 0, cart_type);
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(r.resume_pc == 0x008000 || r.resume_pc == 0x008004) << std::hex << r.resume_pc;
    EXPECT_NE(last_event_line().find(" quiescent "), std::string::npos);
    EXPECT_EQ(wait_gates_replayed_passes(), replayed);
  }
}

// A Cx4 (as a SuperFX or an SA-1) could end the loop at any pass: with a
// deadline the gates leave it to the interpreter and the entry ends exactly
// where one with the gates off does.
TEST(WaitGatesResume, OnACoprocessorBoardTheLoopRunsToTheDeadlineUncharged) {
  const uint64_t replayed = wait_gates_replayed_passes();
  const Outcome on = resume(true, 20017, CART_CX4);
  EXPECT_EQ(wait_gates_replayed_passes(), replayed);
  const Outcome off = resume(false, 20017, CART_CX4);
  EXPECT_EQ(on.result, off.result);
  EXPECT_EQ(on.clock, off.clock);
  EXPECT_EQ(on.cycles, off.cycles);
  EXPECT_EQ(on.resume_pc, off.resume_pc);
  EXPECT_GE(on.clock, 20017u);
}

}  // namespace

namespace {

struct OwnerRun {
  int result;
  uint32_t resume_pc;
  std::string last_event;
  uint8_t db, m;
};

// A yield-owner entry at $8000 whose yield PC is `yield_pc`, waiting for
// $00:0010 to hold `wanted`.
OwnerRun owner_entry(const RomBuilder& rom, uint32_t yield_pc, uint8_t flag, uint8_t wanted) {
  wait_gates_reset();
  interp_diag_reset();
  BridgeRig rig(rom);
  g_cpu_state.flag_e = 0;
  g_cpu_state.flag_m = 1;
  g_cpu_state.db = 0x7E;
  rig.wram()[0x0010] = flag;
  OwnerRun r{};
  r.result = interp_bridge_enter(&g_cpu_state, 0x008000, g_cpu_state.s, nullptr, nullptr, int32_t(yield_pc), 0x0010,
                                 wanted, false, nullptr, 0, false);
  r.resume_pc = interp_resume_pc();
  r.last_event = last_event_line();
  r.db = g_cpu_state.db;
  r.m = g_cpu_state.flag_m;
  return r;
}

RomBuilder owner_wait_rom() {
  RomBuilder rom(RomMapping::LoRom, 0x8000);
  rom.put(0x008000, {0xAD, 0x10, 0x00,  // LDA $0010
                     0xD0, 0xFB,        // BNE $8000
                     0xDB});            // STP
  return rom;
}

TEST(WaitGatesOwner, TheFlagAtItsWantedValueEndsTheOwnersWait) {
  const OwnerRun r = owner_entry(owner_wait_rom(), 0x008000, 5, 5);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.resume_pc, 0x008000u);
  EXPECT_NE(r.last_event.find(" yield_flag "), std::string::npos) << r.last_event;
}

// The wait reads DB:$0010 with DB = $7E here: the gate leaves it to the
// guest (no DB or M forced) and ends the entry after 16 passes, without an
// event.
TEST(WaitGatesOwner, AnotherFlagValueLeavesAfterSixteenPassesWithTheRegistersUntouched) {
  const OwnerRun r = owner_entry(owner_wait_rom(), 0x008000, 3, 5);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.db, 0x7E);
  EXPECT_EQ(r.m, 1);
  EXPECT_EQ(r.last_event.find(" yield_flag "), std::string::npos) << r.last_event;
}

TEST(WaitGatesPoll, AWaitForTheJoypadLeavesAtTheBranchTarget) {
  RomBuilder rom(RomMapping::LoRom, 0x8000);
  rom.put(0x008000, {0xAD, 0x18, 0x42,   // LDA $4218
                     0xD0, 0x05,         // BNE +5
                     0xAD, 0x19, 0x42,   // LDA $4219
                     0xF0, 0xF6,         // BEQ $8000
                     0xDB});             // STP
  const OwnerRun r = owner_entry(rom, 0x009000, 0, 1);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.resume_pc, 0x008000u);
  EXPECT_NE(r.last_event.find(" joypad_wait "), std::string::npos) << r.last_event;
}

TEST(WaitGatesPoll, AWorkRamPollThatNeverChangesIsStable) {
  RomBuilder rom(RomMapping::LoRom, 0x8000);
  rom.put(0x008000, {0xA5, 0x10,   // LDA $10
                     0xF0, 0xFC,   // BEQ $8000
                     0xDB});       // STP
  const OwnerRun r = owner_entry(rom, 0x009000, 0, 1);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.resume_pc, 0x008000u);
  EXPECT_NE(r.last_event.find(" stable_poll "), std::string::npos) << r.last_event;

  setenv("CORVELQUIN_NO_POLLGATE", "1", 1);
  wait_gates_reload_switches();
  ::testing::internal::CaptureStderr();  // the spin ends at the step cap, with its report
  const OwnerRun off = owner_entry(rom, 0x009000, 0, 1);
  ::testing::internal::GetCapturedStderr();
  unsetenv("CORVELQUIN_NO_POLLGATE");
  wait_gates_reload_switches();
  EXPECT_EQ(off.last_event.find(" stable_poll "), std::string::npos) << off.last_event;
}

}  // namespace

}  // namespace wait_gates_test
