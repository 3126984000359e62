#include <gtest/gtest.h>

#include "tests/core/apu/dsp_rig.h"

namespace dsp_mirror_test {

namespace {

using namespace dsp_test;

// Voice 0 plays the constant loop with echo (C7 = 64, EVOL 64, one-frame
// buffer at $4000); voice 1 plays the same loop into the dry mix only.
void two_voices(DspRig& rig) {
  rig.constant_voice(0);
  rig.constant_voice(1);
  rig.w(EON, 0x01);
  rig.w(0x7F, 64);
  rig.w(EVOLL, 64);
  rig.w(ESA, 0x40);
  rig.w(FLG, 0x00);
  rig.w(KON, 0x03);
}

TEST(DspMirror, MaskHearsOnlyTheChosenVoicesAndLeavesTheEmulationAlone) {
  DspRig plain, masked;
  two_voices(plain);
  two_voices(masked);
  dsp_set_voice_mask(masked.dsp.get(), 0x02);  // voice 1 only
  ASSERT_NE(masked.dsp->mirror, nullptr);
  plain.run(60);
  masked.run(60);

  // The emulated state, APU RAM included, is the same with or without it.
  EXPECT_EQ(plain.ram, masked.ram);
  EXPECT_EQ(0, std::memcmp(plain.dsp->voices, masked.dsp->voices, sizeof plain.dsp->voices));
  EXPECT_EQ(plain.dsp->fir_pos, masked.dsp->fir_pos);

  const std::vector<DspFrame> a = plain.drain(), b = masked.drain();
  // Steady state: each voice gives 508 dry; voice 0's echo input 1,016 is
  // read back halved, 508, and EVOL 64 halves it again: 508 + 508 + 254.
  EXPECT_EQ(a[59].left, 1270);
  EXPECT_EQ(b[59].left, 508);  // voice 1 dry; voice 0 and its echo are gone
}

TEST(DspMirror, FullMaskSoundsLikeNoMirror) {
  DspRig plain, masked;
  two_voices(plain);
  two_voices(masked);
  dsp_set_voice_mask(masked.dsp.get(), 0x01);
  dsp_set_voice_mask(masked.dsp.get(), 0x03);  // both voices
  plain.run(60);
  masked.run(60);
  const std::vector<DspFrame> a = plain.drain(), b = masked.drain();
  for (int f = 0; f < 60; ++f) ASSERT_EQ(a[f].left, b[f].left) << "frame " << f;
}

TEST(DspMirror, NoMaskAllocatesNothingAndFFIdlesIt) {
  DspRig rig;
  dsp_set_voice_mask(rig.dsp.get(), 0xFF);
  EXPECT_EQ(rig.dsp->mirror, nullptr);

  two_voices(rig);
  dsp_set_voice_mask(rig.dsp.get(), 0x00);
  rig.run(40);
  for (const DspFrame& f : rig.drain()) ASSERT_EQ(f.left, 0);
  dsp_set_voice_mask(rig.dsp.get(), 0xFF);
  ASSERT_NE(rig.dsp->mirror, nullptr);
  rig.run(1);
  EXPECT_EQ(rig.drain().at(0).left, 1270);
}

TEST(DspMirror, ResetClearsTheCopiesAndKeepsTheMask) {
  DspRig rig;
  two_voices(rig);
  dsp_set_voice_mask(rig.dsp.get(), 0x01);
  rig.run(40);
  DspMirror* m = rig.dsp->mirror;
  dsp_reset(rig.dsp.get());
  EXPECT_EQ(rig.dsp->mirror, m);
  EXPECT_EQ(m->mask, 0x01);
  EXPECT_EQ(m->ram, m->ram_copy);
  EXPECT_EQ(m->dsp.apu_ram, m->ram_copy);
  EXPECT_EQ(m->ram_copy[0x4000], 0);
  dsp_free_attachments(rig.dsp.get());
  EXPECT_EQ(rig.dsp->mirror, nullptr);
}

}  // namespace

}  // namespace dsp_mirror_test
