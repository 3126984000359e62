// The timed CPU-port queue: stamps, anchors, run-to-clock, the snapshot
// image and the APU save block.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/core/apu/apu_rig.h"

namespace apu_queue_test {

namespace {

using apu_test::ApuRig;
using apu_test::kApuBlockBytes;
using apu_test::kCode;

const ApuPortWrite& queued(const Apu& a, uint32_t i) { return a.port_queue[(a.queue_head + i) % APU_PORT_QUEUE_SIZE]; }

TEST(ApuPortQueue, WritesApplyAtTheirStampedCycle) {
  ApuRig r;
  r.park();
  ASSERT_TRUE(apu_queue_port_write(&r.apu, 0, 0x11, 500));  // first write anchors guest 500 at cycle 0
  ASSERT_TRUE(apu_queue_port_write(&r.apu, 4, 0x22, 600));  // cycle 100, port 4 AND 3 = 0
  EXPECT_EQ(r.apu.anchor_guest, 500u);
  EXPECT_EQ(r.apu.anchor_apu, 0u);
  EXPECT_EQ(queued(r.apu, 1).time, 100u);
  EXPECT_EQ(queued(r.apu, 1).port, 0);
  EXPECT_EQ(r.apu.in_ports[0], 0);  // nothing applies before the APU runs
  apu_run_cycles(&r.apu, 100);
  EXPECT_EQ(r.apu.in_ports[0], 0x11);
  apu_cycle(&r.apu);  // cycle 100 starts: the second write lands
  EXPECT_EQ(r.apu.in_ports[0], 0x22);
  EXPECT_EQ(r.apu.queue_head, r.apu.queue_tail);
}

// Four reads of port 0 starting at cycles 0, 8, 16 and 24 (MOV A,!$00F4 and
// PUSH A, 4 cycles each), pushed to the stack.
TEST(ApuPortQueue, InstructionsSeeWritesStampedAtOrBeforeTheirStart) {
  ApuRig r;
  r.code({0xE5, 0xF4, 0x00, 0x2D, 0xE5, 0xF4, 0x00, 0x2D, 0xE5, 0xF4, 0x00, 0x2D, 0xE5, 0xF4, 0x00, 0x2D, 0xEF});
  r.spc.sp = 0xEF;
  ASSERT_TRUE(apu_queue_port_write(&r.apu, 0, 1, 1000));  // cycle 0
  ASSERT_TRUE(apu_queue_port_write(&r.apu, 0, 2, 1008));  // cycle 8: seen by the read starting there
  ASSERT_TRUE(apu_queue_port_write(&r.apu, 0, 3, 1009));  // cycle 9: that read is already under way
  ASSERT_TRUE(apu_queue_port_write(&r.apu, 0, 4, 1016));  // cycle 16, one stamp, two writes:
  ASSERT_TRUE(apu_queue_port_write(&r.apu, 0, 5, 1016));  // the later one wins
  apu_run_cycles(&r.apu, 40);
  EXPECT_EQ(r.apu.ram[0x01EF], 1);
  EXPECT_EQ(r.apu.ram[0x01EE], 2);
  EXPECT_EQ(r.apu.ram[0x01ED], 5);
  EXPECT_EQ(r.apu.ram[0x01EC], 5);
}

TEST(ApuPortQueue, StampsInThePastApplyNowAndKeepOrder) {
  ApuRig r;
  r.park();
  ASSERT_TRUE(apu_queue_port_write(&r.apu, 0, 1, 0));
  apu_run_cycles(&r.apu, 1000);
  ASSERT_TRUE(apu_queue_port_write(&r.apu, 0, 2, 100));  // maps to cycle 100: re-anchored at 1000
  ASSERT_TRUE(apu_queue_port_write(&r.apu, 1, 3, 120));
  EXPECT_EQ(r.apu.anchor_guest, 100u);
  EXPECT_EQ(r.apu.anchor_apu, 1000u);
  EXPECT_EQ(queued(r.apu, 0).time, 1000u);
  EXPECT_EQ(queued(r.apu, 1).time, 1020u);
  apu_cycle(&r.apu);
  EXPECT_EQ(r.apu.in_ports[0], 2);
  EXPECT_EQ(r.apu.in_ports[1], 0);
}

TEST(ApuPortQueue, GuestClockGoingBackReanchors) {
  ApuRig r;
  r.park();
  ASSERT_TRUE(apu_queue_port_write(&r.apu, 0, 1, 5000));
  apu_run_cycles(&r.apu, 300);
  ASSERT_TRUE(apu_queue_port_write(&r.apu, 0, 2, 10));  // far behind the last write
  EXPECT_EQ(r.apu.anchor_guest, 10u);
  EXPECT_EQ(r.apu.anchor_apu, 300u);
  EXPECT_EQ(queued(r.apu, 0).time, 300u);
  ASSERT_TRUE(apu_queue_port_write(&r.apu, 0, 3, 60));
  EXPECT_EQ(queued(r.apu, 1).time, 350u);
  EXPECT_EQ(r.apu.last_guest, 60u);
}

TEST(ApuPortQueue, FullQueueRefusesAndChangesNothing) {
  ApuRig r;
  for (uint32_t i = 0; i < APU_PORT_QUEUE_SIZE; ++i) ASSERT_TRUE(apu_queue_port_write(&r.apu, 0, uint8_t(i), i));
  const Apu before = r.apu;
  EXPECT_FALSE(apu_queue_port_write(&r.apu, 1, 0xFF, 5000));
  EXPECT_EQ(r.apu.queue_head, before.queue_head);
  EXPECT_EQ(r.apu.queue_tail, before.queue_tail);
  EXPECT_EQ(r.apu.anchor_guest, before.anchor_guest);
  EXPECT_EQ(r.apu.anchor_apu, before.anchor_apu);
  EXPECT_EQ(r.apu.last_guest, before.last_guest);
  EXPECT_EQ(r.apu.last_scheduled, before.last_scheduled);
  apu_cycle(&r.apu);  // the write stamped at cycle 0 frees a slot
  EXPECT_TRUE(apu_queue_port_write(&r.apu, 1, 0xFF, 5000));
}

TEST(ApuRunToClock, FirstSyncAnchorsAtZeroOnlyNearTheStart) {
  ApuRig late;
  EXPECT_TRUE(apu_run_to_clock(&late.apu, APU_FIRST_SYNC_LIMIT + 1, 1u << 20));
  EXPECT_EQ(late.apu.anchored, 0);
  EXPECT_EQ(late.apu.apu_cycles, 0u);

  ApuRig early;
  EXPECT_TRUE(apu_run_to_clock(&early.apu, APU_FIRST_SYNC_LIMIT, 1u << 20));
  EXPECT_EQ(early.apu.anchored, 1);
  EXPECT_EQ(early.apu.anchor_guest, 0u);
  EXPECT_EQ(early.apu.apu_cycles, APU_FIRST_SYNC_LIMIT);
}

TEST(ApuRunToClock, BudgetStopsAndResumes) {
  ApuRig r;
  EXPECT_FALSE(apu_run_to_clock(&r.apu, 1000, 300));
  EXPECT_EQ(r.apu.apu_cycles, 300u);
  EXPECT_TRUE(apu_run_to_clock(&r.apu, 1000, 5000));
  EXPECT_EQ(r.apu.apu_cycles, 1000u);
  EXPECT_TRUE(apu_run_to_clock(&r.apu, 999, 5000));  // already there
  EXPECT_EQ(r.apu.apu_cycles, 1000u);
  EXPECT_FALSE(apu_run_to_clock(&r.apu, 2000, 0));
}

TEST(ApuRunToClock, CarriesTheApuThroughTheLastQueuedWrite) {
  ApuRig r;
  r.park();
  ASSERT_TRUE(apu_run_to_clock(&r.apu, 100, 1000));  // anchors guest 0 at cycle 0
  ASSERT_TRUE(apu_queue_port_write(&r.apu, 2, 0x33, 5000));
  EXPECT_TRUE(apu_run_to_clock(&r.apu, 2000, 1u << 20));
  EXPECT_EQ(r.apu.in_ports[2], 0x33);  // the sync ran past cycle 5000 to apply it
  EXPECT_EQ(r.apu.apu_cycles, 5001u);
  EXPECT_TRUE(apu_run_to_clock(&r.apu, 10, 1u << 20));  // the APU is already past it: nothing to do
  EXPECT_EQ(r.apu.apu_cycles, 5001u);
}

// --- snapshot image -------------------------------------------------------------

uint64_t le(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

TEST(ApuPortQueueSnapshot, LayoutAndRoundTrip) {
  ApuRig r;
  r.park();
  ASSERT_TRUE(apu_queue_port_write(&r.apu, 1, 0xAB, 40));
  apu_run_cycles(&r.apu, 10);
  ASSERT_TRUE(apu_queue_port_write(&r.apu, 3, 0xCD, 90));
  ASSERT_TRUE(apu_queue_port_write(&r.apu, 2, 0xEF, 95));

  auto snap = std::make_unique<ApuPortQueueSnapshot>();
  std::memset(snap->bytes, 0xCC, sizeof snap->bytes);
  apu_port_queue_capture(&r.apu, snap.get());
  const uint8_t* b = snap->bytes;
  const uint32_t slot = r.apu.queue_head % APU_PORT_QUEUE_SIZE;  // the write stamped at cycle 50
  EXPECT_EQ(le(b + slot * 16, 8), 50u);
  EXPECT_EQ(b[slot * 16 + 8], 3);
  EXPECT_EQ(b[slot * 16 + 9], 0xCD);
  for (uint32_t i = 0; i < APU_PORT_QUEUE_SIZE; ++i) {
    for (int k = 10; k < 16; ++k) ASSERT_EQ(b[i * 16 + k], 0) << "filler of slot " << i;
  }
  EXPECT_EQ(le(b + 16384, 4), r.apu.queue_head);
  EXPECT_EQ(le(b + 16388, 4), r.apu.queue_tail);
  EXPECT_EQ(le(b + 16392, 8), 10u);  // apu_cycles
  EXPECT_EQ(le(b + 16400, 8), 40u);  // anchor_guest
  EXPECT_EQ(le(b + 16408, 8), 0u);   // anchor_apu
  EXPECT_EQ(le(b + 16416, 8), 95u);  // last_guest
  EXPECT_EQ(le(b + 16424, 8), 55u);  // last_scheduled
  EXPECT_EQ(b[16432], 1);

  // Restoring brings back the queue and the clock, so the same writes land.
  ApuRig other;
  other.park();
  apu_port_queue_restore(&other.apu, snap.get());
  EXPECT_EQ(other.apu.apu_cycles, 10u);
  apu_run_cycles(&other.apu, 46);
  EXPECT_EQ(other.apu.in_ports[3], 0xCD);
  EXPECT_EQ(other.apu.in_ports[2], 0xEF);

  apu_port_queue_capture(nullptr, snap.get());
  apu_port_queue_capture(&r.apu, nullptr);
  apu_port_queue_restore(&r.apu, nullptr);
  apu_port_queue_restore(nullptr, snap.get());
}

// --- save block -------------------------------------------------------------------

TEST(ApuSaveBlock, LayoutWithZeroFiller) {
  ApuRig r;
  r.apu.ram[0x1234] = 0x56;
  apu_write(&r.apu, 0xF2, 0x4C);
  apu_write(&r.apu, 0xF8, 0x18);
  apu_write(&r.apu, 0xF9, 0x19);
  apu_write(&r.apu, 0xF5, 0x25);
  apu_write_port_now(&r.apu, 2, 0x32);
  apu_write(&r.apu, 0xFB, 0x0B);  // timer 1 target
  apu_write(&r.apu, 0xF1, 0x02);
  apu_run_cycles(&r.apu, 3);
  const std::vector<uint8_t> image = r.save();
  ASSERT_EQ(image.size(), apu_test::kAllBlockBytes);
  const uint8_t* b = image.data();
  EXPECT_EQ(b[0x1234], 0x56);
  EXPECT_EQ(b[65536], 0);     // ipl_enabled: $F1 bit 7 was cleared
  EXPECT_EQ(b[65537], 0x4C);  // dsp_addr
  EXPECT_EQ(b[65538], 0);
  EXPECT_EQ(b[65539], 0);
  EXPECT_EQ(le(b + 65540, 4), 3u);  // cycle_phase
  EXPECT_EQ(b[65546], 0x32);        // in_ports[2]
  EXPECT_EQ(b[65548], 0x18);
  EXPECT_EQ(b[65549], 0x19);
  EXPECT_EQ(b[65551], 0x25);  // out_ports[1]
  EXPECT_EQ(b[65559 + 2], 0x0B);  // timer 1 target
  EXPECT_EQ(b[65559 + 4], 1);     // timer 1 enabled
  EXPECT_EQ(b[65569], r.apu.spc_cycles_left);
  for (int i = 65570; i < 65576; ++i) EXPECT_EQ(b[i], 0) << i;
  // The S-DSP block follows, then the SPC700's.
  EXPECT_EQ(b[kApuBlockBytes + 0x4C], dsp_read_register(&r.dsp, 0x4C));
  EXPECT_EQ(b[apu_test::kAllBlockBytes - apu_test::kSpcBlockBytes + 4], uint8_t(r.spc.pc));
}

TEST(ApuSaveBlock, LoadRestoresTheMachine) {
  ApuRig r;
  r.code({0xBC, 0xC4, 0xF4, 0x2F, 0xFB});  // loop: INC A; MOV $F4,A; BRA loop
  apu_write(&r.apu, 0xFC, 2);
  apu_write(&r.apu, 0xF1, 0x04);
  apu_run_cycles(&r.apu, 777);
  const std::vector<uint8_t> image = r.save();

  ApuRig back;
  ASSERT_TRUE(back.load(image));
  EXPECT_EQ(back.save(), image);
  apu_run_cycles(&r.apu, 500);
  apu_run_cycles(&back.apu, 500);
  EXPECT_EQ(back.save(), r.save());
  EXPECT_EQ(back.apu.out_ports[0], r.apu.out_ports[0]);
}

TEST(ApuSaveBlock, LoadSanitizesFlagsAndCounters) {
  ApuRig r;
  std::vector<uint8_t> image = r.save();
  image[65536] = 7;           // ipl_enabled
  image[65554 + 3] = 0xFE;    // timer 0 counter: 4 bits
  image[65554 + 4] = 9;       // timer 0 enabled
  ASSERT_TRUE(r.load(image));
  EXPECT_EQ(r.apu.ipl_enabled, 1);
  EXPECT_EQ(r.apu.timers[0].counter, 0x0E);
  EXPECT_EQ(r.apu.timers[0].enabled, 1);
}

// Writes queued before a load belong to the timeline that was left: the load
// drops them and lets new writes apply from the current cycle. The anchor pair
// stays, because the guest's APU clock runs on across a load and an
// unanchored APU would not run at all until the next port write.
TEST(ApuSaveBlock, LoadDropsPendingWritesButKeepsTheClockRunning) {
  ApuRig r;
  r.park();
  ASSERT_TRUE(apu_run_to_clock(&r.apu, 1000, 1u << 20));
  const std::vector<uint8_t> image = r.save();
  ASSERT_TRUE(apu_queue_port_write(&r.apu, 0, 0x77, 90000));  // stamped far ahead
  ASSERT_EQ(r.apu.queue_tail - r.apu.queue_head, 1u);

  ASSERT_TRUE(r.load(image));
  EXPECT_EQ(r.apu.queue_head, r.apu.queue_tail);
  EXPECT_EQ(r.apu.last_scheduled, r.apu.apu_cycles);
  EXPECT_EQ(r.apu.anchored, 1);

  EXPECT_TRUE(apu_run_to_clock(&r.apu, 3000, 1u << 20));
  EXPECT_EQ(r.apu.apu_cycles, 3000u);  // not held back to cycle 90000
  EXPECT_EQ(r.apu.in_ports[0], 0);     // the stale write never lands
  ASSERT_TRUE(apu_queue_port_write(&r.apu, 0, 0x12, 3000));
  apu_cycle(&r.apu);
  EXPECT_EQ(r.apu.in_ports[0], 0x12);
}

TEST(ApuSaveBlock, DryRunLeavesTheLiveApuAlone) {
  ApuRig r;
  ASSERT_TRUE(apu_queue_port_write(&r.apu, 0, 1, 100));
  std::vector<uint8_t> image = r.save();
  image[65536] = 0;
  image[0x4000] = 0x99;
  SaveStream dry = save_stream_dry_run(image.data(), image.size(), 0);
  apu_serialize(&r.apu, &dry);
  EXPECT_FALSE(dry.failed);
  EXPECT_EQ(dry.position, image.size());
  EXPECT_EQ(r.apu.ipl_enabled, 1);
  EXPECT_EQ(r.apu.ram[0x4000], 0);
  EXPECT_EQ(r.apu.queue_tail - r.apu.queue_head, 1u);
}

}  // namespace

}  // namespace apu_queue_test
