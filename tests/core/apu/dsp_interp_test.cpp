#include <gtest/gtest.h>

#include <functional>

#include "tests/core/apu/dsp_rig.h"

namespace dsp_interp_test {

namespace {

using namespace dsp_test;

TEST(DspInterp, ModeNamesAndRange) {
  EXPECT_STREQ(dsp_interpolation_mode_name(0), "Gaussian (hardware)");
  EXPECT_STREQ(dsp_interpolation_mode_name(1), "Cubic");
  EXPECT_STREQ(dsp_interpolation_mode_name(2), "Sinc (Lanczos)");
  EXPECT_STREQ(dsp_interpolation_mode_name(3), "?");
  EXPECT_STREQ(dsp_interpolation_mode_name(-1), "?");
  dsp_set_interpolation_mode(2);
  EXPECT_EQ(dsp_interpolation_mode(), 2);
  dsp_set_interpolation_mode(3);
  EXPECT_EQ(dsp_interpolation_mode(), 0);
  dsp_set_interpolation_mode(1);
  dsp_set_interpolation_mode(-4);
  EXPECT_EQ(dsp_interpolation_mode(), 0);
}

struct PhaseCase {
  const char* name;
  int mode;
  std::function<int16_t(int)> sample;  // buf[pos]
  int i, f;                            // pitch counter = i << 12 | f << 4
  int16_t left;                        // ((2032 x value) >> 11), then main volume 64: >> 1
};

// Values worked out by hand: Catmull-Rom is exact on a straight line; a step
// at t = 1/2 gives half its height, at t = 1/4 0.5 x (256 + 192 - 32) = 208;
// a peak between two outer minima overshoots to 20,479 and is clamped to
// 16,383; the sinc weights are symmetric, so a step centred between taps
// 3 and 4 gives half, and they sum to 1.
const PhaseCase kPhases[] = {
    {"cubic line", DSP_INTERP_CUBIC, [](int p) { return int16_t(800 * p); }, 4, 128, 4365 >> 1},
    {"cubic step half", DSP_INTERP_CUBIC, [](int p) { return int16_t(p < 6 ? 0 : 1024); }, 4, 128, 508 >> 1},
    {"cubic step quarter", DSP_INTERP_CUBIC, [](int p) { return int16_t(p < 6 ? 0 : 1024); }, 4, 64, 206 >> 1},
    {"cubic overshoot clamps", DSP_INTERP_CUBIC,
     [](int p) { return int16_t(p == 5 || p == 6 ? 16383 : -16384); }, 4, 128, 16255 >> 1},
    {"cubic constant", DSP_INTERP_CUBIC, [](int) { return int16_t(1000); }, 4, 77, 992 >> 1},
    {"sinc step half", DSP_INTERP_SINC, [](int p) { return int16_t(p < 8 ? 0 : 1024); }, 8, 128, 508 >> 1},
    {"sinc constant", DSP_INTERP_SINC, [](int) { return int16_t(1000); }, 8, 77, 992 >> 1},
    {"sinc integer phase is the sample", DSP_INTERP_SINC, [](int p) { return int16_t(p == 7 ? 3000 : 0); }, 8, 0,
     2976 >> 1},
};

TEST(DspInterp, HighQualityValuesAtAPhase) {
  for (const PhaseCase& c : kPhases) {
    SCOPED_TRACE(c.name);
    DspRig rig;
    dsp_set_interpolation_mode(c.mode);
    rig.wv(0, ADSR1, 0x00);
    rig.wv(0, GAIN, 0x7F);
    rig.wv(0, VOLL, 64);
    rig.w(MVOLL, 64);
    rig.start();
    DspVoice& v = rig.voice(0);
    for (int p = 0; p < 19; ++p) v.buf[p] = c.sample(p);
    v.pitch_counter = uint16_t(c.i << 12 | c.f << 4);  // pitch 0: it stays there
    rig.run(1);
    EXPECT_EQ(rig.drain().at(0).left, c.left);
  }
}

// The main mix takes the high-quality value; the echo input (and so the echo
// buffer) still gets the Gaussian one. Cubic at phase 0 is the sample
// buf[i + 1], so the block ramps in a frame later and without the Gaussian
// steps: ..., 0, 0, 508 where Gaussian gives 92, 416, 508.
TEST(DspInterp, CubicFeedsTheMixButNotTheEcho) {
  DspRig rig;
  dsp_set_interpolation_mode(DSP_INTERP_CUBIC);
  rig.echoed_voice(0x40, 0x00);
  rig.run(17);
  // Frame 16's Gaussian out is 185: echo input (64 x 185) >> 6, low bit off.
  EXPECT_EQ(rig.ram[0x4000] | rig.ram[0x4001] << 8, 184);
  rig.run(23);
  const std::vector<DspFrame> ring = rig.drain();
  EXPECT_EQ(ring[15].left, 0);
  EXPECT_EQ(ring[16].left, 0);
  for (int f = 17; f < 40; ++f) EXPECT_EQ(ring[f].left, 508) << "frame " << f;
}

// Sinc reads four samples before the current position; at the start of a
// block they come from the previous block. A looping constant therefore
// stays constant across every block boundary, two frames later than cubic.
TEST(DspInterp, SincReadsThePreviousBlockAcrossBoundaries) {
  DspRig rig;
  dsp_set_interpolation_mode(DSP_INTERP_SINC);
  rig.constant_voice(0);
  rig.start();
  rig.w(KON, 1);
  rig.run(100);
  const std::vector<DspFrame> ring = rig.drain();
  for (int f = 0; f < 19; ++f) EXPECT_EQ(ring[f].left, 0) << "frame " << f;
  for (int f = 19; f < 100; ++f) EXPECT_EQ(ring[f].left, 508) << "frame " << f;
}

}  // namespace

}  // namespace dsp_interp_test
