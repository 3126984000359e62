// The APU clock: when instructions start, the S-DSP frame cadence, and
// batched running against single cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/core/apu/apu_rig.h"

namespace apu_clock_test {

namespace {

using apu_test::ApuRig;
using apu_test::full_state;

TEST(ApuClock, FirstInstructionStartsAtCycleSeven) {
  ApuRig r;
  apu_run_cycles(&r.apu, 7);
  EXPECT_EQ(r.spc.pc, 0xFFC0);
  apu_cycle(&r.apu);
  EXPECT_EQ(r.spc.pc, 0xFFC2);  // MOV X,#$EF ran, and it takes 2 cycles
  EXPECT_EQ(r.spc.x, 0xEF);
  EXPECT_EQ(r.apu.spc_cycles_left, 1);
  apu_cycle(&r.apu);
  EXPECT_EQ(r.spc.pc, 0xFFC2);
  apu_cycle(&r.apu);
  EXPECT_EQ(r.spc.pc, 0xFFC3);
}

TEST(ApuClock, OneDspFrameEvery32Cycles) {
  ApuRig r;
  const uint32_t start = dsp_ring_write_pos(&r.dsp);
  apu_cycle(&r.apu);  // phase 0 makes a frame
  EXPECT_EQ(dsp_ring_write_pos(&r.dsp) - start, 1u);
  apu_run_cycles(&r.apu, 31);
  EXPECT_EQ(dsp_ring_write_pos(&r.dsp) - start, 1u);
  apu_run_cycles(&r.apu, 32 * 100);
  EXPECT_EQ(dsp_ring_write_pos(&r.dsp) - start, 101u);
  EXPECT_EQ(r.apu.apu_cycles, 32u * 101);
}

// SPC700 program that keeps every part of the APU busy: timers 0 and 2 with
// small targets, their counters summed into $20/$21, port 0 echoed to port 1
// and written into the S-DSP's main volume.
const std::vector<uint8_t> kBusyProgram = {
    0x8F, 0x03, 0xFA,  // MOV $FA,#3      timer 0 target
    0x8F, 0x05, 0xFC,  // MOV $FC,#5      timer 2 target
    0x8F, 0x05, 0xF1,  // MOV $F1,#$05    timers 0 and 2 on, boot ROM off
    0xE4, 0xFF,        // loop: MOV A,$FF
    0x60,              // CLRC
    0x84, 0x20,        // ADC A,$20
    0xC4, 0x20,        // MOV $20,A
    0xE4, 0xF4,        // MOV A,$F4
    0xC4, 0xF5,        // MOV $F5,A
    0x8F, 0x0C, 0xF2,  // MOV $F2,#$0C
    0xC4, 0xF3,        // MOV $F3,A
    0xE4, 0xFD,        // MOV A,$FD
    0x60,              // CLRC
    0x84, 0x21,        // ADC A,$21
    0xC4, 0x21,        // MOV $21,A
    0x2F, 0xE7,        // BRA loop
};

void start_busy(ApuRig& r) {
  r.poke(apu_test::kCode, kBusyProgram);
  r.spc.pc = apu_test::kCode;
  // Port writes spread over the run, two of them on one stamp.
  const uint64_t guests[] = {0, 5, 90, 90, 1000, 1001, 4321, 9000, 15000};
  uint8_t v = 1;
  for (uint64_t g : guests) ASSERT_TRUE(apu_queue_port_write(&r.apu, 0, v++, 100 + g));
}

TEST(ApuClock, BatchedRunMatchesSingleCycles) {
  constexpr uint32_t kCycles = 20000;
  ApuRig single, batched, chunked;
  start_busy(single);
  start_busy(batched);
  start_busy(chunked);
  for (uint32_t i = 0; i < kCycles; ++i) apu_cycle(&single.apu);
  apu_run_cycles(&batched.apu, kCycles);
  const uint32_t chunks[] = {1, 2, 3, 5, 7, 31, 32, 33, 100, 127, 129, 1000};
  uint32_t done = 0;
  for (uint32_t k = 0; done < kCycles; ++k) {
    const uint32_t n = std::min(chunks[k % 12], kCycles - done);
    apu_run(&chunked.apu, n);
    done += n;
  }
  ASSERT_EQ(single.apu.apu_cycles, kCycles);
  EXPECT_GT(single.apu.ram[0x20], 0);  // the program ran and saw the timers
  EXPECT_GT(single.apu.ram[0x21], 0);
  EXPECT_EQ(single.apu.out_ports[1], 9);  // and every port write
  EXPECT_EQ(full_state(single), full_state(batched));
  EXPECT_EQ(full_state(single), full_state(chunked));
}

// A loaded state may hold an instruction span longer than timer 2's period,
// so one batch can carry several timer ticks.
TEST(ApuClock, LongBatchesTickTimersAsSingleCyclesDo) {
  ApuRig single, batched;
  for (ApuRig* r : {&single, &batched}) {
    apu_write(&r->apu, 0xFA, 1);
    apu_write(&r->apu, 0xFC, 1);
    apu_write(&r->apu, 0xF1, 0x85);  // timers 0 and 2
    r->apu.spc_cycles_left = 250;
  }
  for (int i = 0; i < 1000; ++i) apu_cycle(&single.apu);
  apu_run_cycles(&batched.apu, 1000);
  EXPECT_EQ(full_state(single), full_state(batched));
  EXPECT_EQ(single.apu.timers[2].counter, (1000 / 16 + 1) & 15);
}

}  // namespace

}  // namespace apu_clock_test
