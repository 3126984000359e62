// APU clock synchronisation: the guest-to-APU clock map, the bounded run to
// a target, the untimed sync's port-traffic and wall-clock charges, stamped
// port writes, the port hooks, the boot ROM handshake through the guest bus
// in both clock paths and the frame-end catch-up.
#include <gtest/gtest.h>

#include "base/emu_lock.h"
#include "runtime/interp_bridge.h"
#include "tests/runtime/guest_bus_rig.h"

namespace apu_sync_test {

namespace {

using bus_test::BusRig;

TEST(ApuSync, TargetClockMapsTheGuestClockInBothModes) {
  struct Case {
    bool timed;
    uint32_t frames;
    uint64_t master;
    uint64_t target;
  };
  RecompFrameClock clock{};
  clock.frame_start_clock = 50000;
  clock.guest_anchor = 50000;
  clock.apu_anchor = 1000;
  clock.apu_exact = 1000;
  const Case cases[] = {
      {true, 9, 50000, 1000},
      {true, 9, 50000 + 357368, 1000 + 17088},
      {true, 9, 50000 + 400000, 1000 + 19126},  // rounded down
      {true, 9, 40000, 1000},                   // behind the anchor: nothing yet
      {false, 3, 50000, 3 * 17088},
      {false, 3, 50000 + 178684, 3 * 17088 + 8544},
      {false, 3, 50000 + 357368, 3 * 17088 + 17087},  // held at the frame's last cycle
      {false, 3, 50000 + 5000000, 3 * 17088 + 17087},
      {false, 3, 40000, 3 * 17088 + 17087},  // behind the frame start counts as its end
  };
  for (const Case& k : cases)
    EXPECT_EQ(recomp_apu_target_clock_for(k.timed, &clock, k.frames, k.master), k.target)
        << k.timed << " " << k.master;
  // Years of guest time do not overflow the map.
  EXPECT_EQ(recomp_apu_target_clock_for(true, &clock, 0, 50000 + 357368ull * 1000000000000ull),
            1000 + 17088ull * 1000000000000ull);
  // The carried fraction counts: 357,361 of 357,368 toward the next clock.
  clock.apu_fraction = 357361;
  EXPECT_EQ(recomp_apu_target_clock_for(true, &clock, 0, 50000), 1000u);
  EXPECT_EQ(recomp_apu_target_clock_for(true, &clock, 0, 50000 + 1), 1001u);  // 17,088 more is past a whole one
  // A frame that the frames' minimum started ahead of the exact clock runs
  // from its anchor at once, up to the end the frame would have now.
  clock.apu_fraction = 0;
  clock.apu_anchor = 5000;
  EXPECT_EQ(recomp_apu_target_clock_for(true, &clock, 0, 50000), 5000u);
  EXPECT_EQ(recomp_apu_target_clock_for(true, &clock, 0, 50000 + 1000), 5000u + 47);  // 1000 x 17088 / 357368
  EXPECT_EQ(recomp_apu_target_clock_for(true, &clock, 0, 50000 + 357368), 1000u + 17088);
}

// After a reset the first frame runs from line 0 to the VBlank (225 lines):
// its exact APU time is 14,674 clocks, the minimum makes it end at 17,088.
// The next frame's APU runs from 17,088 at the guest's pace from its first
// cycle, not from where the exact clock would put it (2,414 clocks, 37
// lines, later), and ends at 34,176: a frame's 17,088, also when a DMA pushed
// the frame past its VBlank (the exact clock is still behind the minimum).
TEST(ApuSync, MidFrameTargetsRunFromTheFramesApuStart) {
  RecompFrameClock clock{};
  const uint64_t first = 225ull * MASTER_CYCLES_PER_LINE;
  EXPECT_EQ(recomp_apu_frame_end_target(true, &clock, first, 0), 17088u);
  EXPECT_EQ(clock.apu_exact, 14674u);
  clock.apu_anchor = clock.apu_target = 17088;
  clock.guest_anchor = first;
  struct Case {
    uint64_t into;  // master cycles into the frame
    uint64_t target;
  };
  const Case cases[] = {
      {0, 17088},
      {37 * 1364, 17088 + 2414},  // (50,468 x 17,088 + the first frame's fraction) / 357,368
      {178684, 17088 + 8544},     // half a frame
      {357368, 34176},            // the frame's end
      {400000, 34176},            // past it: held at the frame's end
  };
  for (const Case& c : cases) EXPECT_EQ(recomp_apu_target_clock_for(true, &clock, 1, first + c.into), c.target) << c.into;
}

TEST(ApuSync, ClocksForCarryTheFraction) {
  uint64_t fraction = 0;
  uint64_t clocks = 0;
  for (int i = 0; i < 357368; ++i) clocks += recomp_apu_clocks_for(1, &fraction);
  EXPECT_EQ(clocks, 17088u);  // one master cycle at a time adds up to the frame's
  EXPECT_EQ(fraction, 0u);
  fraction = 0;
  EXPECT_EQ(recomp_apu_clocks_for(357368ull * 5 + 100, &fraction), 17088u * 5 + 4);  // 100 x 17088 / 357368 = 4.78
  EXPECT_EQ(fraction, 100u * 17088 - 4u * 357368);
}

struct LockHeld {
  LockHeld() { host_emulation_lock(); }
  ~LockHeld() { host_emulation_unlock(); }
};

TEST(ApuSync, RunToStopsAfterItsBudgetAndSaysSo) {
  BusRig rig;
  Apu* apu = &rig.tc->apu;
  LockHeld lock;
  ASSERT_TRUE(apu_run_to_clock(apu, 0, 0));  // anchors the APU clock at 0
  EXPECT_FALSE(recomp_apu_run_to(2000000));
  EXPECT_EQ(apu->apu_cycles, 1048576u);
  EXPECT_EQ(host_emulation_lock_depth(), 1);
  EXPECT_TRUE(recomp_apu_run_to(apu->apu_cycles + 30000));
  EXPECT_GE(apu->apu_cycles, 1048576u + 30000);
}

TEST(ApuSyncDeathTest, RunToWantsTheLockHeldExactlyOnce) {
  BusRig rig;
  EXPECT_DEBUG_DEATH(recomp_apu_run_to(0), "exactly once");
  LockHeld outer;
  LockHeld inner;
  EXPECT_DEBUG_DEATH(recomp_apu_run_to(0), "exactly once");
}

uint64_t g_now_ms;
uint64_t fake_ms(void) { return g_now_ms; }

struct UntimedSync : testing::Test {
  BusRig rig;
  double& owed = rig.snes()->apu_cycles_owed;
  uint32_t& reads = rig.tc->dsp->ring_read;
  void SetUp() override {
    g_now_ms = 1000;
    recomp_apu_set_tick_source(fake_ms);
    recomp_apu_sync_reset(0);
  }
  void TearDown() override { interp_bridge_set_active(0); }
};

TEST_F(UntimedSync, EachPortAccessOwesTwoSeventhsOf256Cycles) {
  reads = 1;  // the consumer is draining: no wall-clock charge
  recomp_io_counters_set(0, 7 * 256);
  g_cpu_state.master_clock = 777;
  recomp_apu_clock_sync();
  EXPECT_DOUBLE_EQ(owed, 512.0);
  uint64_t counted, anchor;
  recomp_apu_touch_get(&counted, &anchor);
  EXPECT_EQ(counted, 7u * 256);
  EXPECT_EQ(anchor, 777u);
  recomp_apu_clock_sync();
  EXPECT_DOUBLE_EQ(owed, 512.0) << "only new accesses count";

  interp_bridge_set_active(1);
  recomp_io_counters_set(0, 14 * 256);
  recomp_apu_clock_sync();
  EXPECT_DOUBLE_EQ(owed, 512.0) << "the bridge charges APU time itself";
}

TEST_F(UntimedSync, SilentAudioConsumerIsMadeUpInWallClockTime) {
  reads = 5;
  recomp_apu_clock_sync();  // the consumer read: nothing owed
  g_now_ms = 1200;
  recomp_apu_clock_sync();  // 200 ms quiet: still nothing
  EXPECT_DOUBLE_EQ(owed, 0.0);
  g_now_ms = 1300;  // 300 ms quiet, 100 ms since the last catch-up: capped at 32 ms
  recomp_apu_clock_sync();
  EXPECT_DOUBLE_EQ(owed, 32768.0);
  g_now_ms = 1305;
  recomp_apu_clock_sync();
  EXPECT_DOUBLE_EQ(owed, 32768.0 + 5 * 1024);
  reads = 6;  // the consumer is back
  g_now_ms = 1400;
  recomp_apu_clock_sync();
  EXPECT_DOUBLE_EQ(owed, 32768.0 + 5 * 1024);
}

TEST_F(UntimedSync, FirstStalledSyncOwesNothing) {
  g_now_ms = 90000;
  recomp_apu_clock_sync();
  EXPECT_DOUBLE_EQ(owed, 0.0);
  g_now_ms = 90010;
  recomp_apu_clock_sync();
  EXPECT_DOUBLE_EQ(owed, 10.0 * 1024);
}

int g_hook_order[4];
int g_hook_calls;
int swallow(uint16_t, uint8_t) {
  g_hook_order[g_hook_calls++] = 1;
  return 1;
}
int pass(uint16_t, uint8_t) {
  g_hook_order[g_hook_calls++] = 2;
  return 0;
}

TEST(ApuSync, SwallowedWriteStillRunsLaterHooksAndNeverReachesTheApu) {
  BusRig rig;
  Apu* apu = &rig.tc->apu;
  recomp_apu_write_hook_table[0] = swallow;
  recomp_apu_write_hook_table[1] = pass;
  recomp_apu_write_hook_count = 2;
  for (bool anchored : {false, true}) {
    recomp_set_in_frame(anchored);
    g_hook_calls = 0;
    const uint32_t tail = apu->queue_tail;
    BusRig::w8(0x002143, 0x99);
    EXPECT_EQ(g_hook_calls, 2);
    EXPECT_EQ(g_hook_order[0], 1);
    EXPECT_EQ(g_hook_order[1], 2);
    EXPECT_EQ(apu->in_ports[3], 0);
    EXPECT_EQ(apu->queue_tail, tail);
  }
  recomp_apu_write_hook_table[0] = recomp_apu_write_hook_table[1] = nullptr;
  recomp_apu_write_hook_count = 0;
}

// In a frame, the timed clock: the APU time follows master_clock from the
// frame's anchors.
void enter_timed_frame(uint64_t master_clock) {
  recomp_apu_timed_mode_on();
  RecompFrameClock* clock = recomp_frame_clock();
  *clock = RecompFrameClock{};
  clock->frame_start_clock = clock->guest_anchor = master_clock;
  g_cpu_state.master_clock = master_clock;
  recomp_set_in_frame(true);
}

TEST(ApuSync, StampedWritesLandAtTheirApuTime) {
  BusRig rig;
  Apu* apu = &rig.tc->apu;
  enter_timed_frame(0);
  {
    LockHeld lock;
    ASSERT_TRUE(recomp_apu_run_to(0));  // anchors the APU at 0
  }
  g_cpu_state.master_clock = 178684;  // half a frame: APU clock 8544
  BusRig::w8(0x002141, 0x42);
  g_cpu_state.master_clock = 178684 + 3741;  // + 178 APU clocks
  BusRig::w8(0x002142, 0x43);
  ASSERT_EQ(apu->queue_tail - apu->queue_head, 2u);
  EXPECT_EQ(apu->port_queue[apu->queue_head & 1023].time, 8544u);
  EXPECT_EQ(apu->port_queue[(apu->queue_head + 1) & 1023].time, 8544u + 178);

  apu_run_cycles(apu, 8543);
  apu_apply_due_port_writes(apu);
  EXPECT_EQ(apu->in_ports[1], 0) << "one cycle early";
  apu_run_cycles(apu, 1);
  apu_apply_due_port_writes(apu);
  EXPECT_EQ(apu->in_ports[1], 0x42);
  EXPECT_EQ(apu->in_ports[2], 0);

  // A port read syncs the APU to the guest's time, which takes the second.
  g_cpu_state.master_clock = 200000;
  BusRig::r8(0x002140);
  EXPECT_EQ(apu->in_ports[2], 0x43);
  EXPECT_EQ(apu->queue_tail, apu->queue_head);
}

TEST(ApuSync, FullQueueRunsTheApuUntilASlotFrees) {
  BusRig rig;
  Apu* apu = &rig.tc->apu;
  enter_timed_frame(0);
  {
    LockHeld lock;
    ASSERT_TRUE(recomp_apu_run_to(0));
  }
  g_cpu_state.master_clock = 2091;  // APU clock 99
  for (uint32_t i = 0; i < APU_PORT_QUEUE_SIZE; ++i) BusRig::w8(0x002140, uint8_t(i));
  EXPECT_EQ(apu->apu_cycles, 0u);
  BusRig::w8(0x002140, 0xEE);
  EXPECT_GE(apu->apu_cycles, 99u) << "the queued writes became due";
  EXPECT_LE(apu->queue_tail - apu->queue_head, APU_PORT_QUEUE_SIZE);
  EXPECT_EQ(apu->port_queue[(apu->queue_tail - 1) & 1023].value, 0xEE);
}

// The 65816 side of the boot ROM's first handshake, through the guest bus:
// wait for $BBAA, send $CC with a block address, wait for the echo.
bool boot_handshake(uint64_t clock_per_poll) {
  auto poll16 = [&](uint16_t want) {
    for (int i = 0; i < 5000; ++i) {
      g_cpu_state.master_clock += clock_per_poll;
      if (BusRig::r16(0x002140) == want) return true;
    }
    return false;
  };
  if (!poll16(0xBBAA)) return false;
  BusRig::w16(0x002142, 0x0200);
  BusRig::w8(0x002141, 0x01);
  BusRig::w8(0x002140, 0xCC);
  for (int i = 0; i < 5000; ++i) {
    g_cpu_state.master_clock += clock_per_poll;
    if (BusRig::r8(0x002140) == 0xCC) return true;
  }
  return false;
}

TEST(ApuSync, BootHandshakeRoundTripsBeforeAnyFrameAnchorsTheClock) {
  BusRig rig;
  recomp_set_in_frame(false);
  EXPECT_TRUE(boot_handshake(0)) << "port traffic alone moves the APU";
  EXPECT_EQ(rig.tc->apu.in_ports[2], 0x00);
  EXPECT_EQ(rig.tc->apu.in_ports[3], 0x02);
}

TEST(ApuSync, BootHandshakeRoundTripsOnTheTimedGuestClock) {
  BusRig rig;
  enter_timed_frame(0);
  EXPECT_TRUE(boot_handshake(300));
  EXPECT_EQ(host_emulation_lock_depth(), 0);
}

// A frame whose entry writes a port half way and runs 400,000 master cycles.
void port_writing_entry(void) {
  g_cpu_state.master_clock += 200000;
  BusRig::w8(0x002141, 0x5A);
  g_cpu_state.master_clock += 200000;
}

TEST(ApuSync, FrameEndCatchUpReachesTheTargetAndTheQueuedWrite) {
  BusRig rig;
  GameInfo info{};
  info.frame_entry = port_writing_entry;
  recomp_install_game_info(&info);
  recomp_apu_timed_mode_on();
  recomp_reset(0);
  recomp_run_frame(0);
  const Apu& apu = rig.tc->apu;
  const uint64_t target = recomp_frame_clock()->apu_target;
  EXPECT_EQ(target, 19126u);
  EXPECT_GE(apu.apu_cycles - apu.anchor_apu + apu.anchor_guest, target);
  EXPECT_EQ(apu.in_ports[1], 0x5A);
  EXPECT_EQ(apu.queue_tail, apu.queue_head);
  EXPECT_DOUBLE_EQ(recomp_apu_frame_ratio(), 19126.0 / 17088.0);
  recomp_install_game_info(nullptr);
}

}  // namespace

TEST(ApuSync, ConsolePortReadsTakeTheLockAndRunTheReadHooks) {
  auto tc = make_runtime_test_console();
  Snes& s = tc->snes;
  tc->apu.out_ports[1] = 0x5A;
  EXPECT_EQ(snes_read(&s, 0x002141), 0x5A);

  static int depth_seen;
  depth_seen = -1;
  recomp_apu_read_hook_table[0] = [](uint16_t address, uint8_t* byte) {
    depth_seen = host_emulation_lock_depth();
    if (address == 0x2141) *byte ^= 0xFF;
    return 0;
  };
  recomp_apu_read_hook_count = 1;
  EXPECT_EQ(snes_read(&s, 0x002141), 0xA5);
  recomp_apu_read_hook_count = 0;
  recomp_apu_read_hook_table[0] = nullptr;
  EXPECT_EQ(depth_seen, 1);
  EXPECT_EQ(host_emulation_lock_depth(), 0);

  snes_write(&s, 0x002142, 0x33);
  EXPECT_EQ(tc->apu.in_ports[2], 0x33);
}

}  // namespace apu_sync_test
