/*
 * Tests the S-DSP output ring, whose slots are indexed by free-running 32-bit read and write
 * counters masked with DSP_RING_FRAMES - 1. Some tests run a real chip through DspRig to fill it.
 * Others use fill to set counters and slots directly, which reaches wrap and overflow cases at
 * once. Together they pin down clamping on full, empty and out-of-range requests, and the
 * capture/restore pair a host uses across a state load.
 */
#include <gtest/gtest.h>

#include <memory>

#include "tests/core/apu/dsp_rig.h"

namespace dsp_ring_test {

namespace {

using namespace dsp_test;

// Fills the ring's counters and slots directly: frames read .. write - 1 hold
// (i, -i) for their counter value i.
void fill(Dsp* d, uint32_t read, uint32_t write) {
  d->ring_read = read;
  d->ring_write = write;
  // The loop uses != rather than < so that a fill straddling the 2^32 wrap, such as 0xFFFFFFF0 to
  // 0x10, still stores every frame; masking i to 15 bits keeps the right value within int16_t.
  for (uint32_t i = read; i != write; ++i)
    d->ring[i & (DSP_RING_FRAMES - 1)] = DspFrame{int16_t(i), int16_t(-int32_t(i & 0x7FFF))};
}

TEST(DspRing, FullRingDropsNewFrames) {
  DspRig rig;
  rig.constant_voice(0);
  rig.start();
  rig.w(KON, 1);
  rig.run(int(DSP_RING_FRAMES));
  ASSERT_EQ(dsp_ring_available(rig.dsp.get()), DSP_RING_FRAMES);
  const DspFrame first = rig.dsp->ring[0];
  rig.run(100);
  EXPECT_EQ(dsp_ring_available(rig.dsp.get()), DSP_RING_FRAMES);
  // Reset left ring_read at 0, so a write counter stuck at DSP_RING_FRAMES, with slot 0 unchanged,
  // shows that the 100 extra frames were discarded rather than overwriting the oldest.
  EXPECT_EQ(rig.dsp->ring_write, DSP_RING_FRAMES);
  EXPECT_EQ(rig.dsp->ring[0].left, first.left);
  int16_t l, r;
  // Steady constant_voice output is 1016, and left is (64 x 1016) >> 6 = 1016, then (64 x 1016) >>
  // 7 = 508.
  dsp_ring_peek(rig.dsp.get(), DSP_RING_FRAMES - 1, &l, &r);
  EXPECT_EQ(l, 508);  // the last frame stored before the ring filled
}

TEST(DspRing, PeekWrapsAroundTheEnd) {
  DspRig rig;
  // With N = DSP_RING_FRAMES, the four frames sit in slots N-2, N-1, 0 and 1, so peek offsets 2
  // and 3 must come from the start of the array.
  fill(rig.dsp.get(), DSP_RING_FRAMES - 2, DSP_RING_FRAMES + 2);
  for (uint32_t k = 0; k < 4; ++k) {
    int16_t l, r;
    dsp_ring_peek(rig.dsp.get(), k, &l, &r);
    EXPECT_EQ(l, int16_t(DSP_RING_FRAMES - 2 + k));
  }
}

TEST(DspRing, ConsumeTakesAtMostTheFill) {
  DspRig rig;
  fill(rig.dsp.get(), 10, 30);
  dsp_ring_consume(rig.dsp.get(), 5);
  EXPECT_EQ(rig.dsp->ring_read, 15u);
  dsp_ring_consume(rig.dsp.get(), 1000);
  EXPECT_EQ(rig.dsp->ring_read, 30u);
  EXPECT_EQ(dsp_ring_available(rig.dsp.get()), 0u);
  dsp_ring_consume(rig.dsp.get(), 7);  // empty: nothing changes
  EXPECT_EQ(rig.dsp->ring_read, 30u);
}

TEST(DspRing, CountersRunAcross32Bits) {
  DspRig rig;
  // Available is write - read in unsigned arithmetic: 0x10 - 0xFFFFFFF0 = 0x20, and consuming 0x18
  // wraps read to 0x8.
  fill(rig.dsp.get(), 0xFFFFFFF0u, 0x10u);
  EXPECT_EQ(dsp_ring_available(rig.dsp.get()), 0x20u);
  dsp_ring_consume(rig.dsp.get(), 0x18);
  EXPECT_EQ(rig.dsp->ring_read, 0x8u);
  rig.start();
  rig.run(3);
  EXPECT_EQ(rig.dsp->ring_write, 0x13u);
}

struct WritePosCase {
  const char* name;
  uint32_t read, write, pos, expect;
};

// The cases treat pos as a wrapped distance from read and clamp it to read .. read +
// DSP_RING_FRAMES; for example, 0xFFFFFFF0 lies 21 below read 5, so the write counter stops at 5.
const WritePosCase kWritePos[] = {
    {"inside the fill", 100, 200, 150, 150},
    {"rewinds to the read counter", 100, 200, 100, 100},
    {"below the read counter stops there", 100, 200, 50, 100},
    {"forward to a full ring", 100, 200, 100 + DSP_RING_FRAMES, 100 + DSP_RING_FRAMES},
    {"beyond a full ring stops there", 100, 200, 100 + DSP_RING_FRAMES + 1, 100 + DSP_RING_FRAMES},
    {"far beyond stops there", 100, 200, 0x7FFFFFFFu, 100 + DSP_RING_FRAMES},
    {"below read across the wrap", 5, 10, 0xFFFFFFF0u, 5},
    {"ahead of read across the wrap", 0xFFFFFFF0u, 0xFFFFFFF8u, 0x20, 0x20},
};

TEST(DspRing, SetWritePosStaysWithinTheRing) {
  for (const WritePosCase& c : kWritePos) {
    DspRig rig;
    rig.dsp->ring_read = c.read;
    rig.dsp->ring_write = c.write;
    dsp_ring_set_write_pos(rig.dsp.get(), c.pos);
    EXPECT_EQ(rig.dsp->ring_write, c.expect) << c.name;
    EXPECT_EQ(dsp_ring_write_pos(rig.dsp.get()), c.expect) << c.name;
    EXPECT_LE(dsp_ring_available(rig.dsp.get()), DSP_RING_FRAMES) << c.name;
  }
}

TEST(DspRing, NullRecordsAreHarmless) {
  EXPECT_EQ(dsp_ring_write_pos(nullptr), 0u);
  // Each call must return without effect on a null record or null snapshot; the test passes by not
  // crashing.
  dsp_ring_set_write_pos(nullptr, 5);
  dsp_set_muted(nullptr, 1);
  DspRingSnapshot snap{};
  dsp_ring_capture(nullptr, &snap);
  dsp_ring_restore(nullptr, &snap);
  DspRig rig;
  dsp_ring_capture(rig.dsp.get(), nullptr);
  dsp_ring_restore(rig.dsp.get(), nullptr);
}

// A state load replaces the ring; the host keeps the live one across it.
TEST(DspRing, CaptureAndRestoreKeepTheRingAcrossALoad) {
  DspRig rig;
  fill(rig.dsp.get(), 1000, 1000 + 300);
  auto snap = std::make_unique<DspRingSnapshot>();
  dsp_ring_capture(rig.dsp.get(), snap.get());
  EXPECT_EQ(snap->ring_write, 1300u);
  EXPECT_EQ(snap->ring_read, 1000u);

  // Reset empties the ring, as loading a state would replace it.
  dsp_reset(rig.dsp.get());
  EXPECT_EQ(dsp_ring_available(rig.dsp.get()), 0u);
  dsp_ring_restore(rig.dsp.get(), snap.get());
  EXPECT_EQ(dsp_ring_available(rig.dsp.get()), 300u);
  int16_t l, r;
  dsp_ring_peek(rig.dsp.get(), 299, &l, &r);
  // Offset 299 from the restored read counter 1000 holds counter 1299's frame, so both the slots
  // and the counters come back.
  EXPECT_EQ(l, 1299);
}

}  // namespace

}  // namespace dsp_ring_test
