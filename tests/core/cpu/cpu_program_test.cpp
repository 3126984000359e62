// Runs the assembled fixture program cpu_program.s to its STP and checks the
// results it leaves in work RAM.
#include <gtest/gtest.h>

#include <vector>

#include "core/cpu/cpu.h"
#include "tests/support/lorom_bus.h"

namespace cpu_program_test {

namespace {

// Bytes the program stores from $7E:0100 on (see cpu_program.s).
const std::vector<uint8_t> kExpected = {
    0xBA, 0x13,              // +0  sum of 1..100
    0x08, 0xB6,              // +2  $1234 * 10
    0xFF, 0x0F,              // +4  $1000 - 1
    0x04, 0x01,              // +6  BCD $58 + $46 and its carry
    0x99, 0x19,              // +8  BCD $2000 - 1
    0x22, 0x01,              // +10 BCD $4567 + $5555
    0x12, 0x00,              // +12 JSR / JSL result
    0x00, 0x00,              // +14 untouched
    1, 2, 3, 4, 5, 6, 7, 8,  // +16 MVN copy
    0x18, 0x01,              // +24 Y after MVN
    0xEF, 0xBE,              // +26 PEA / PLA
    0x12, 0x34,              // +28 PHA / PLX / XBA
    0x04,                    // +30 bits set in $A5
    0x24,                    // +31 table sum through [dp],Y
    0xA5,                    // +32 end marker
};

class CpuProgram : public ::testing::TestWithParam<bool> {};

TEST_P(CpuProgram, RunsToStpWithExpectedResults) {
  LoRomBus bus;
  ASSERT_TRUE(lorom_bus_load_file(&bus, FW_ROM_DIR "/cpu_program.sfc"));
  Cpu cpu{};
  lorom_bus_attach(&bus, &cpu, GetParam());
  cpu_reset(&cpu);
  int steps = 0;
  while (!cpu.stopped && steps < 100000) {
    cpu_step(&cpu);
    steps++;
  }
  ASSERT_TRUE(cpu.stopped) << "no STP after " << steps << " steps, PC $" << std::hex << int(cpu.pb) << ":"
                           << cpu.pc;
  const std::vector<uint8_t> got(bus.wram.begin() + 0x100, bus.wram.begin() + 0x100 + kExpected.size());
  EXPECT_EQ(got, kExpected);
  EXPECT_EQ(cpu.s, 0x1FFF);  // every push was pulled again
  EXPECT_EQ(cpu.flag_e, 0);
}

INSTANTIATE_TEST_SUITE_P(Callbacks, CpuProgram, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Fast16" : "Bytes"; });

}  // namespace

}  // namespace cpu_program_test
