// Wait-loop gates in the bridge's resume mode: a loop that neither writes
// nor reads I/O is charged without running, to the same clock, registers and
// exit as interpreting it; without a deadline it ends the entry as quiescent.
#include <gtest/gtest.h>

#include <string>

#include "runtime/bridge_diag.h"
#include "runtime/wait_gates.h"
#include "tests/runtime/bridge_rig.h"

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

Outcome resume(bool gates, uint64_t deadline) {
  wait_gates_set_all_off(!gates);
  wait_gates_reset();
  BridgeRig rig(high_flag_wait());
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

TEST(WaitGatesResume, WithoutADeadlineTheLoopEndsTheEntryAsQuiescent) {
  interp_diag_reset();
  const Outcome r = resume(true, 0);
  EXPECT_EQ(r.result, 1);
  EXPECT_TRUE(r.resume_pc == 0x008000 || r.resume_pc == 0x008004) << std::hex << r.resume_pc;
  FILE* f = std::tmpfile();
  interp_dump_resume_log(1, f);
  std::rewind(f);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  std::fclose(f);
  EXPECT_NE(std::string(line).find(" quiescent "), std::string::npos) << line;
}

}  // namespace
