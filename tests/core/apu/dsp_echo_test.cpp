#include <gtest/gtest.h>

#include "tests/core/apu/dsp_rig.h"

namespace dsp_echo_test {

namespace {

using namespace dsp_test;

// A one-frame echo buffer at $4000 holding an impulse (left 8,192, right
// -8,192), written over with silence after the first frame. Each frame's
// return is the FIR's impulse response: the halved sample 4,096 meets C7 in
// frame 0, C6 in frame 1 .. C0 in frame 7; (4096 x c) >> 6 = 64c, and EVOL
// 64 gives (64 x 64c) >> 7 = 32c.
TEST(DspEcho, FirImpulseResponse) {
  DspRig rig;
  const int8_t coef[8] = {1, 2, 4, 8, 16, 32, 64, -64};
  for (int k = 0; k < 8; ++k) rig.w(uint8_t(k << 4 | FIR), uint8_t(coef[k]));
  rig.w(ESA, 0x40);
  rig.w(EDL, 0);
  rig.w(EVOLL, 64);
  rig.w(EVOLR, 64);
  rig.w(FLG, 0x00);  // echo writes on
  rig.poke16(0x4000, 0x2000);
  rig.poke16(0x4002, 0xE000);
  rig.run(10);

  const std::vector<DspFrame> out = rig.drain();
  ASSERT_EQ(out.size(), 10u);
  for (int f = 0; f < 8; ++f) {
    EXPECT_EQ(out[f].left, 32 * coef[7 - f]) << "frame " << f;
    EXPECT_EQ(out[f].right, -32 * coef[7 - f]) << "frame " << f;
  }
  EXPECT_EQ(out[8].left, 0);
  EXPECT_EQ(out[9].left, 0);
  EXPECT_EQ(rig.ram[0x4000], 0);  // silence written back
}

// Feedback 64 (one half) with C7 = 64 alone: each pass returns half the
// sample read and writes back half the return, so the return quarters:
// 4,096 -> out 2,048; 1,024 -> 512; 256 -> 128 ... until the low bit goes.
TEST(DspEcho, FeedbackDecays) {
  DspRig rig;
  rig.w(0x7F, 64);  // C7
  rig.w(ESA, 0x40);
  rig.w(EDL, 0);
  rig.w(EVOLL, 64);
  rig.w(EFB, 64);
  rig.w(FLG, 0x00);
  rig.poke16(0x4000, 0x2000);
  rig.run(8);
  const std::vector<DspFrame> out = rig.drain();
  const int16_t expect[] = {2048, 512, 128, 32, 8, 2, 0, 0};
  for (int f = 0; f < 8; ++f) EXPECT_EQ(out[f].left, expect[f]) << "frame " << f;
}

// The voices with EON feed the buffer with (vol x out) >> 6, low bit cleared.
// With ESA $FF and EDL 1 (512 frames) the buffer runs from $FF00 across the
// top of RAM into $0000-$06FF.
TEST(DspEcho, VoicesFeedTheBufferAcrossTheTopOfRam) {
  DspRig rig;
  rig.echoed_voice(0xFF, 0x00);
  rig.w(EDL, 1);
  bool wrapped = false;
  for (int f = 0; f < 600; ++f) {
    const uint32_t a = (0xFF00 + rig.dsp->echo_offset * 4u) & 0xFFFF;
    rig.run(1);
    if (f < 20) continue;  // the voice is steady from frame 18 on: out 1,016
    ASSERT_EQ(rig.ram[a] | rig.ram[(a + 1) & 0xFFFF] << 8, 1016) << "frame " << f;
    ASSERT_EQ(rig.ram[(a + 2) & 0xFFFF] | rig.ram[(a + 3) & 0xFFFF] << 8, 508) << "frame " << f;
    wrapped |= a < 0xFF00;
  }
  EXPECT_TRUE(wrapped);
  EXPECT_EQ(rig.ram[0x0700], 0);  // 512 frames end at $06FF
}

// A new EDL applies only when the running pass through the buffer ends.
TEST(DspEcho, NewLengthWaitsForTheEndOfThePass) {
  DspRig rig;
  rig.w(ESA, 0x40);
  rig.w(EDL, 1);
  rig.w(FLG, 0x20);
  rig.run(1);  // the reset pass of one frame ends here; the next is 512 long
  ASSERT_EQ(rig.dsp->echo_offset, 0);
  rig.run(100);
  ASSERT_EQ(rig.dsp->echo_offset, 100);
  rig.w(EDL, 0);
  rig.run(411);
  EXPECT_EQ(rig.dsp->echo_offset, 511);
  rig.run(1);
  EXPECT_EQ(rig.dsp->echo_offset, 0);
  rig.run(1);
  EXPECT_EQ(rig.dsp->echo_offset, 0);  // now one frame long
}

TEST(DspEcho, EchoWriteOffLeavesRamAlone) {
  DspRig rig;
  rig.w(ESA, 0x40);
  rig.w(FLG, 0x20);
  rig.poke16(0x4000, 0x1234);
  rig.run(4);
  EXPECT_EQ(rig.ram[0x4000], 0x34);
  EXPECT_EQ(rig.ram[0x4001], 0x12);
}

// Hidden frames: the echo unit still writes APU RAM (the emulation goes on)
// but the ring gets nothing.
TEST(DspEcho, MutedFramesStillWriteTheEchoBuffer) {
  DspRig rig;
  rig.echoed_voice(0x40, 0x00);
  dsp_set_muted(rig.dsp.get(), 1);
  rig.run(30);
  EXPECT_EQ(dsp_ring_available(rig.dsp.get()), 0u);
  EXPECT_EQ(rig.ram[0x4000] | rig.ram[0x4001] << 8, 1016);
  dsp_set_muted(rig.dsp.get(), 0);
  rig.run(1);
  EXPECT_EQ(dsp_ring_available(rig.dsp.get()), 1u);
}

TEST(DspEcho, FlgMuteSilencesTheOutputOnly) {
  DspRig rig;
  rig.echoed_voice(0x40, 0x40);  // FLG: mute, echo writes on
  rig.run(30);
  for (const DspFrame& f : rig.drain()) ASSERT_EQ(f.left, 0);
  EXPECT_EQ(rig.ram[0x4000] | rig.ram[0x4001] << 8, 1016);
}

}  // namespace

}  // namespace dsp_echo_test
