// The interpreter bridge's wait-loop gates on the floor: with them on and
// off, every fixture ROM draws the same frames, leaves the same work RAM,
// plays the same sound and ends each frame at the same guest clock.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/game_side.h"
#include "runtime/wait_gates.h"
#include "tests/title/gameside/floor/floor_run.h"

namespace floor_wait_gates_test {

namespace {

using floor_test::FloorRun;
using floor_test::Trace;

struct Outcome {
  Trace frames;
  std::vector<uint64_t> clocks;  // guest master clock after each frame
  uint32_t audio = 0;
  uint64_t replayed = 0;         // passes the gates charged without interpreting them
};

Outcome run_rom(const char* rom, uint32_t frames, bool gates) {
  wait_gates_set_all_off(!gates);
  Outcome out;
  const uint64_t replayed_before = wait_gates_replayed_passes();
  {
    FloorRun run(rom);
    EXPECT_TRUE(run.started) << rom;
    for (uint32_t i = 0; i < frames && run.started; ++i) {
      run.run_to(run.session.frame + 1);
      out.frames.pictures.push_back(run.picture_crc());
      out.frames.wram.push_back(FloorRun::wram_crc());
      out.clocks.push_back(g_cpu_state.master_clock);
    }
    out.audio = run.audio_crc();
  }
  out.replayed = wait_gates_replayed_passes() - replayed_before;
  wait_gates_set_all_off(false);
  return out;
}

struct Case {
  const char* rom;
  uint32_t frames;
};

class GatesOnAndOff : public ::testing::TestWithParam<Case> {};

TEST_P(GatesOnAndOff, GiveTheSameFramesWorkRamSoundAndClock) {
  const Case c = GetParam();
  const Outcome off = run_rom(c.rom, c.frames, false);
  const Outcome on = run_rom(c.rom, c.frames, true);
  EXPECT_EQ(off.replayed, 0u);
  EXPECT_EQ(on.frames.pictures, off.frames.pictures);
  EXPECT_EQ(on.frames.wram, off.frames.wram);
  EXPECT_EQ(on.clocks, off.clocks);
  EXPECT_EQ(on.audio, off.audio);
}

INSTANTIATE_TEST_SUITE_P(FixtureRoms, GatesOnAndOff,
                         ::testing::Values(Case{"floor_wait.sfc", 120}, Case{"floor_irq.sfc", 30},
                                           Case{"floor_plot.sfc", 30}, Case{"floor_hirom.sfc", 20},
                                           Case{"floor_open_bus.sfc", 20}, Case{"floor_long_dma.sfc", 20},
                                           Case{"floor_stp.sfc", 10}, Case{"demo.sfc", 60},
                                           Case{"idle_plain.sfc", 20}, Case{"idle_superfx.sfc", 20},
                                           Case{"idle_sa1.sfc", 20}, Case{"idle_hdma.sfc", 20}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.rom;
                           return name.substr(0, name.find('.'));
                         });

// floor_wait.s: every kind of wait, each ended by the NMI, the $4212 status,
// the V-IRQ or WAI.
constexpr uint32_t kNmiCount = 0x0020, kIrqCount = 0x0022, kWork = 0x0024;

TEST(WaitGates, TheWaitFixtureGoesThroughEveryWaitAndTheGatesTakeMostOfIt) {
  const Outcome on = run_rom("floor_wait.sfc", 120, true);
  EXPECT_GT(on.replayed, 100000u);  // tens of thousands of loop passes a frame
  FloorRun run("floor_wait.sfc");
  run.run_to(120);
  EXPECT_EQ(FloorRun::wram16(kNmiCount), 119);  // none in the first frame
  EXPECT_GT(FloorRun::wram16(kIrqCount), 30);
  EXPECT_GT(FloorRun::wram16(kWork), 7 * 10);  // each of the seven waits ended at least ten times
}

// idle.s: the main line waits in work RAM for the NMI's flag, all frame long.
// Only the plain board's loop is charged without running; beside a SuperFX or
// an SA-1 (either could end it) every pass is interpreted. Under HDMA the
// pass that meets each line's HDMA point runs (the cycle it stops at lies
// inside it), and the others are still charged.
TEST(WaitGates, TheIdleLoopIsChargedOnThePlainBoardAlone) {
  EXPECT_GT(run_rom("idle_plain.sfc", 20, true).replayed, 19 * 10000u);  // about 15,600 passes a frame
  EXPECT_GT(run_rom("idle_hdma.sfc", 20, true).replayed, 19 * 10000u);
  EXPECT_EQ(run_rom("idle_superfx.sfc", 20, true).replayed, 0u);
  EXPECT_EQ(run_rom("idle_sa1.sfc", 20, true).replayed, 0u);
}

TEST(WaitGates, TheD9GateTakesItsLoopAndChangesNothing) {
  const Outcome with_d9 = run_rom("floor_wait.sfc", 60, true);
  setenv("CORVELQUIN_NO_D9FF", "1", 1);
  wait_gates_reload_switches();
  const Outcome without_d9 = run_rom("floor_wait.sfc", 60, true);
  unsetenv("CORVELQUIN_NO_D9FF");
  wait_gates_reload_switches();
  // Without the D9 gate the detector needs a few passes to see the loop.
  EXPECT_GT(with_d9.replayed, without_d9.replayed);
  EXPECT_EQ(with_d9.frames, without_d9.frames);
  EXPECT_EQ(with_d9.clocks, without_d9.clocks);
}

}  // namespace

}  // namespace floor_wait_gates_test
