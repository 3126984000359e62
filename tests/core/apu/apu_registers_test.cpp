// The SPC700's view of the APU: the $F0-$FF registers, the boot ROM window
// and the three timers.
#include <gtest/gtest.h>

#include <vector>

#include "tests/core/apu/apu_rig.h"

namespace apu_registers_test {

namespace {

using apu_test::ApuRig;

struct RegCase {
  const char* name;
  uint16_t address;
  uint8_t value;     // written by the SPC700
  uint8_t readback;  // what the SPC700 then reads there
};

// Every write also lands in RAM; reads follow the register, not RAM.
TEST(ApuRegisters, WritesReachRamAndReadsFollowTheRegister) {
  const std::vector<RegCase> cases = {
      {"$F0 test register reads 0", 0xF0, 0x0A, 0x00},
      {"$F1 control reads 0", 0xF1, 0x80, 0x00},
      {"$F2 S-DSP address", 0xF2, 0x4C, 0x4C},
      {"$F4 write goes to the CPU side", 0xF4, 0x77, 0x00},
      {"$F7 write goes to the CPU side", 0xF7, 0x78, 0x00},
      {"$F8 plain register", 0xF8, 0x12, 0x12},
      {"$F9 plain register", 0xF9, 0x34, 0x34},
      {"$FA timer 0 target reads 0", 0xFA, 0x20, 0x00},
      {"$FC timer 2 target reads 0", 0xFC, 0x21, 0x00},
      {"$FD counter is read-only", 0xFD, 0x0F, 0x00},
      {"RAM", 0x1234, 0x56, 0x56},
      {"boot ROM area: RAM under the ROM", 0xFFC0, 0x11, 0xCD},
  };
  for (const RegCase& c : cases) {
    SCOPED_TRACE(c.name);
    ApuRig r;
    apu_write(&r.apu, c.address, c.value);
    EXPECT_EQ(r.apu.ram[c.address], c.value);
    EXPECT_EQ(apu_read(&r.apu, c.address), c.readback);
  }
}

TEST(ApuRegisters, PortsInBothDirections) {
  ApuRig r;
  apu_write_port_now(&r.apu, 5, 0x42);  // port number taken AND 3
  EXPECT_EQ(apu_read(&r.apu, 0xF5), 0x42);
  apu_write(&r.apu, 0xF5, 0x99);
  EXPECT_EQ(r.apu.out_ports[1], 0x99);
  EXPECT_EQ(r.apu.in_ports[1], 0x42);  // the two directions are separate latches
  EXPECT_EQ(apu_read(&r.apu, 0xF5), 0x42);

  for (int p = 0; p < 4; ++p) apu_write_port_now(&r.apu, uint8_t(p), uint8_t(0x10 + p));
  apu_write(&r.apu, 0xF1, 0x10);  // clears input ports 0 and 1
  EXPECT_EQ(r.apu.in_ports[0], 0);
  EXPECT_EQ(r.apu.in_ports[1], 0);
  EXPECT_EQ(r.apu.in_ports[2], 0x12);
  apu_write(&r.apu, 0xF1, 0x20);  // clears input ports 2 and 3
  EXPECT_EQ(r.apu.in_ports[2], 0);
  EXPECT_EQ(r.apu.in_ports[3], 0);
}

TEST(ApuRegisters, DspRegisterWindow) {
  ApuRig r;
  apu_write(&r.apu, 0xF2, 0x0C);  // MVOLL
  apu_write(&r.apu, 0xF3, 0x7F);
  EXPECT_EQ(dsp_read_register(&r.dsp, 0x0C), 0x7F);
  EXPECT_EQ(apu_read(&r.apu, 0xF3), 0x7F);

  apu_write(&r.apu, 0xF2, 0x8C);  // addresses $80-$FF: reads mirror, writes are dropped
  apu_write(&r.apu, 0xF3, 0x11);
  EXPECT_EQ(dsp_read_register(&r.dsp, 0x0C), 0x7F);
  EXPECT_EQ(apu_read(&r.apu, 0xF3), 0x7F);
  EXPECT_EQ(apu_read(&r.apu, 0xF2), 0x8C);
}

TEST(ApuRegisters, BootRomWindowFollowsControlBit7) {
  ApuRig r;
  EXPECT_EQ(apu_read(&r.apu, 0xFFC0), 0xCD);  // MOV X,#$EF
  EXPECT_EQ(apu_read(&r.apu, 0xFFFE), 0xC0);  // reset vector $FFC0
  EXPECT_EQ(apu_read(&r.apu, 0xFFFF), 0xFF);
  EXPECT_EQ(apu_read(&r.apu, 0xFFBF), 0x00);  // below the window: RAM

  for (uint32_t a = 0xFFC0; a <= 0xFFFF; ++a) apu_write(&r.apu, uint16_t(a), uint8_t(a));
  EXPECT_EQ(apu_read(&r.apu, 0xFFC0), 0xCD);
  apu_write(&r.apu, 0xF1, 0x00);
  EXPECT_EQ(r.apu.ipl_enabled, 0);
  for (uint32_t a = 0xFFC0; a <= 0xFFFF; ++a) EXPECT_EQ(apu_read(&r.apu, uint16_t(a)), uint8_t(a));
  apu_write(&r.apu, 0xF1, 0x80);
  EXPECT_EQ(apu_read(&r.apu, 0xFFC0), 0xCD);
}

TEST(ApuRegisters, ResetState) {
  ApuRig r;
  r.apu.ram[0x1234] = 9;
  r.apu.out_ports[2] = 9;
  r.apu.timers[1].counter = 3;
  r.apu.apu_cycles = 99;
  r.apu.anchored = 1;
  apu_reset(&r.apu);
  EXPECT_EQ(r.apu.ram[0x1234], 0);
  EXPECT_EQ(r.apu.out_ports[2], 0);
  EXPECT_EQ(r.apu.timers[1].counter, 0);
  EXPECT_EQ(r.apu.apu_cycles, 0u);
  EXPECT_EQ(r.apu.anchored, 0);
  EXPECT_EQ(r.apu.ipl_enabled, 1);
  EXPECT_EQ(r.apu.spc_cycles_left, 7);
  EXPECT_EQ(r.spc.pc, 0xFFC0);
  EXPECT_EQ(r.dsp.apu_ram, r.apu.ram);
}

// --- timers ---------------------------------------------------------------------

// Cycles from one output-counter step to the next.
uint32_t counter_period(ApuRig& r, int timer) {
  const ApuTimer& t = r.apu.timers[timer];
  uint32_t n = 0;
  while (t.counter == 0 && n < 1u << 20) {
    apu_cycle(&r.apu);
    ++n;
  }
  n = 0;
  while (t.counter == 1 && n < 1u << 20) {
    apu_cycle(&r.apu);
    ++n;
  }
  return n;
}

struct RateCase {
  int timer;
  uint8_t target;
  uint32_t period;  // APU cycles per output step
};

TEST(ApuTimers, CountAtTheirRates) {
  const std::vector<RateCase> cases = {
      {0, 1, 128}, {1, 1, 128}, {2, 1, 16}, {0, 4, 512}, {2, 10, 160}, {1, 0, 128 * 256}, {2, 0, 16 * 256},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "timer " << c.timer << " target " << int(c.target));
    ApuRig r;
    r.park();
    apu_write(&r.apu, uint16_t(0xFA + c.timer), c.target);
    apu_write(&r.apu, 0xF1, uint8_t(1 << c.timer));
    EXPECT_EQ(counter_period(r, c.timer), c.period);
  }
}

TEST(ApuTimers, CounterWrapsAndClearsOnRead) {
  ApuRig r;
  r.park();
  apu_write(&r.apu, 0xFC, 1);
  apu_write(&r.apu, 0xF1, 0x04);
  apu_run_cycles(&r.apu, 15 * 16);  // ticks at cycles 0, 16, ..., 224: 15 steps
  EXPECT_EQ(r.apu.timers[2].counter, 15);
  apu_run_cycles(&r.apu, 16);
  EXPECT_EQ(r.apu.timers[2].counter, 0);  // 4 bits wrap from 15 to 0
  apu_run_cycles(&r.apu, 48);
  EXPECT_EQ(apu_read(&r.apu, 0xFF), 3);
  EXPECT_EQ(apu_read(&r.apu, 0xFF), 0);
}

TEST(ApuTimers, EnablingClearsOnlyADisabledTimer) {
  ApuRig r;
  r.park();
  apu_write(&r.apu, 0xFA, 1);
  apu_write(&r.apu, 0xFB, 3);
  apu_write(&r.apu, 0xF1, 0x03);
  apu_run_cycles(&r.apu, 128 * 5);
  const ApuTimer t0 = r.apu.timers[0], t1 = r.apu.timers[1];
  ASSERT_GT(t0.counter, 0);
  ASSERT_GT(t1.stage, 0);
  apu_write(&r.apu, 0xF1, 0x03);  // both already on: nothing cleared
  EXPECT_EQ(r.apu.timers[0].counter, t0.counter);
  EXPECT_EQ(r.apu.timers[1].stage, t1.stage);
  apu_write(&r.apu, 0xF1, 0x01);  // timer 1 off: keeps its counts, stops
  apu_run_cycles(&r.apu, 128 * 3);
  EXPECT_EQ(r.apu.timers[1].stage, t1.stage);
  apu_write(&r.apu, 0xF1, 0x03);  // back on: cleared
  EXPECT_EQ(r.apu.timers[1].stage, 0);
  EXPECT_EQ(r.apu.timers[1].counter, 0);
}

}  // namespace

}  // namespace apu_registers_test
