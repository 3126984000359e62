#include <gtest/gtest.h>

#include "tests/core/apu/dsp_rig.h"

namespace dsp_voice_test {

namespace {

using namespace dsp_test;

// constant_voice at one sample per frame: frames 0-14 run on the empty buffer
// (key-on at frame 1), frame 15 wraps the pitch counter and decodes the first
// block. The Gaussian weights at phase 0 are G[255] = 370, G[511] = 1,305,
// G[256] = 374, G[0] = 0, so the block's first samples ramp in:
//   frame 15: 0
//   frame 16: 374 >> 1 = 187;            out (2032 x 187) >> 11 = 185
//   frame 17: (1305 + 374) >> 1 = 839;   out 832
//   frame 18: (370 + 1305 + 374) >> 1 = 1024; out 1016, and so on.
// Left: (64 x out) >> 6, then (64 x .) >> 7. Right: (32 x out) >> 6, then >> 7.
TEST(DspVoice, LoopingSamplePlaysIntoTheRing) {
  DspRig rig;
  rig.constant_voice(0);
  rig.start();
  rig.w(KON, 1);
  rig.run(31);
  EXPECT_EQ(rig.r(ENDX), 0);
  rig.run(9);

  const std::vector<DspFrame> ring = rig.drain();
  ASSERT_EQ(ring.size(), 40u);
  for (int f = 0; f < 16; ++f) EXPECT_EQ(ring[f].left, 0) << "frame " << f;
  EXPECT_EQ(ring[16].left, 92);
  EXPECT_EQ(ring[16].right, 46);
  EXPECT_EQ(ring[17].left, 416);
  EXPECT_EQ(ring[17].right, 208);
  for (int f = 18; f < 40; ++f) {  // across the loop at frame 31
    EXPECT_EQ(ring[f].left, 508) << "frame " << f;
    EXPECT_EQ(ring[f].right, 254) << "frame " << f;
  }
  EXPECT_EQ(rig.r(ENDX), 0x01);  // set when the end block looped
  EXPECT_EQ(rig.r(ENVX), 2032 >> 4);
  EXPECT_EQ(rig.r(OUTX), 1016 >> 7);
  EXPECT_EQ(rig.voice(0).out, 1016);
}

TEST(DspVoice, EndWithoutLoopReleasesAtTheBlockBoundary) {
  DspRig rig;
  rig.constant_voice(0);
  rig.ram[kSample] = 0xB1;  // end, no loop
  rig.start();
  rig.w(KON, 1);
  rig.run(31);  // the end block has played; frame 31 moves past it
  ASSERT_EQ(rig.voice(0).env, 2032);
  rig.run(1);
  EXPECT_EQ(rig.r(ENDX), 0x01);
  EXPECT_EQ(rig.voice(0).env_state, DSP_ENV_RELEASE);
  EXPECT_EQ(rig.voice(0).env, 0);
  EXPECT_EQ(rig.voice(0).out, 0);
  EXPECT_EQ(rig.voice(0).brr_addr, kSample + 9);  // decoding goes on from the loop address
}

TEST(DspVoice, WritingEndxClearsItWhateverTheValue) {
  DspRig rig;
  EXPECT_EQ(rig.r(ENDX), 0xFF);
  rig.w(ENDX, 0x5A);
  EXPECT_EQ(rig.r(ENDX), 0);
}

// Voice 1 modulated by voice 0: step = (pitch x ((out0 >> 4) + $400)) >> 10,
// at most $3FFF. The interpolation mode of the main mix must not change it.
TEST(DspVoice, PitchModulationFollowsTheGaussianOutput) {
  for (int mode : {DSP_INTERP_GAUSSIAN, DSP_INTERP_CUBIC, DSP_INTERP_SINC}) {
    SCOPED_TRACE(mode);
    DspRig rig;
    dsp_set_interpolation_mode(mode);
    rig.constant_voice(0);
    rig.wv(1, PL, 0x00);
    rig.wv(1, PH, 0x10);
    rig.w(PMON, 0x03);  // voice 0's bit does nothing
    rig.start();
    rig.w(KON, 1);
    rig.run(20);
    ASSERT_EQ(rig.voice(0).out, 1016);
    const uint16_t before = rig.voice(1).pitch_counter;
    rig.run(1);
    // (0x1000 x ((1016 >> 4) + 0x400)) >> 10 = 4 x 1087.
    EXPECT_EQ(uint16_t(rig.voice(1).pitch_counter - before), 4348);
    EXPECT_EQ(rig.voice(0).pitch_counter % 0x1000, 0);

    rig.wv(1, PH, 0x3F);
    rig.wv(1, PL, 0xFF);
    const uint16_t at = rig.voice(1).pitch_counter;
    rig.run(1);
    EXPECT_EQ(uint16_t(rig.voice(1).pitch_counter - at), 0x3FFF);  // limited
  }
}

// The generator after reset holds $4000; each step shifts right and feeds
// bit 0 XOR bit 1 into bit 14 (a 15-bit value kept sign-extended).
TEST(DspNoise, StepsFromTheResetValue) {
  DspRig rig;
  EXPECT_EQ(rig.dsp->noise, -16384);
  rig.w(FLG, 0x3F);  // noise rate 31: a step every frame
  const int16_t expect[] = {8192, 4096, 2048, 1024, 512, 256, 128, 64, 32, 16, 8, 4, 2, -16383, -8192, 12288};
  for (int16_t value : expect) {
    rig.run(1);
    EXPECT_EQ(rig.dsp->noise, value);
  }
}

TEST(DspNoise, RateZeroNeverSteps) {
  DspRig rig;
  rig.w(FLG, 0x20);
  rig.run(5000);
  EXPECT_EQ(rig.dsp->noise, -16384);
  EXPECT_EQ(rig.dsp->noise_counter, 0);
}

TEST(DspNoise, LoweringThePeriodTakesEffectAtOnce) {
  DspRig rig;
  rig.w(FLG, 0x21);  // period 2,048
  rig.run(100);
  ASSERT_EQ(rig.dsp->noise, -16384);
  rig.w(FLG, 0x3F);  // period 1
  rig.run(1);
  EXPECT_EQ(rig.dsp->noise, 8192);
}

// A noise voice outputs env x noise: with the generator stopped at -16,384
// and direct GAIN 2,032, out = (2032 x -16384) >> 11 = -16256.
TEST(DspNoise, NoiseVoicePlaysTheGenerator) {
  DspRig rig;
  rig.constant_voice(0);
  rig.w(NON, 1);
  rig.start();
  rig.key_on(0);
  rig.run(1);
  EXPECT_EQ(rig.voice(0).out, -16256);
}

struct RegCase {
  const char* name;
  uint8_t reg, value;
  bool (*check)(const Dsp&);
};

const RegCase kRegs[] = {
    {"VxVOLL signed", 0x30, 0x80, [](const Dsp& d) { return d.voices[3].vol_l == -128; }},
    {"VxPITCHH keeps 6 bits", 0x23, 0xFF, [](const Dsp& d) { return d.voices[2].pitch == 0x3F00; }},
    {"ADSR1 rates", 0x15, 0xDA,
     [](const Dsp& d) {
       const DspVoice& v = d.voices[1];
       return v.period[DSP_PERIOD_ATTACK] == 20 && v.period[DSP_PERIOD_DECAY] == 6 && v.gain_mode == 0;
     }},
    {"ADSR1 bit 7 clear selects GAIN", 0x15, 0x0A, [](const Dsp& d) { return d.voices[1].gain_mode == 1; }},
    {"ADSR2 level and rate", 0x16, 0x5F,
     [](const Dsp& d) {
       return d.voices[1].sustain_level == 3 * 256 && d.voices[1].period[DSP_PERIOD_SUSTAIN] == 1;
     }},
    {"GAIN direct", 0x77, 0x7F, [](const Dsp& d) { return d.voices[7].direct_gain && d.voices[7].direct_level == 2032; }},
    {"GAIN mode", 0x77, 0xE8,
     [](const Dsp& d) {
       const DspVoice& v = d.voices[7];
       return !v.direct_gain && v.gain_type == 3 && v.period[DSP_PERIOD_GAIN] == 384;
     }},
    {"FIR coefficient", 0x5F, 0xC0, [](const Dsp& d) { return d.fir_coef[5] == -64; }},
    {"FLG", 0x6C, 0x5D,
     [](const Dsp& d) { return !d.flg_reset && d.flg_mute && d.echo_write && d.noise_period == 3; }},
    {"DIR", 0x5D, 0x12, [](const Dsp& d) { return d.dir_base == 0x1200; }},
    {"ESA", 0x6D, 0xFE, [](const Dsp& d) { return d.echo_start == 0xFE00; }},
    {"EDL 15", 0x7D, 0xFF, [](const Dsp& d) { return d.echo_length == 15 * 512; }},
    {"EDL 0 is one frame", 0x7D, 0xF0, [](const Dsp& d) { return d.echo_length == 1; }},
    {"EON per voice", 0x4D, 0x81,
     [](const Dsp& d) { return d.voices[0].echo_on && !d.voices[1].echo_on && d.voices[7].echo_on; }},
};

TEST(DspRegisters, WritesTakeEffect) {
  for (const RegCase& c : kRegs) {
    DspRig rig;
    rig.w(c.reg, c.value);
    EXPECT_TRUE(c.check(*rig.dsp)) << c.name;
    EXPECT_EQ(rig.r(c.reg), c.value) << c.name;
  }
}

TEST(DspRegisters, HighAddressesMirrorOnReadAndDropOnWrite) {
  DspRig rig;
  rig.w(0x2C, 0x11);
  EXPECT_EQ(rig.r(0xAC), 0x11);
  rig.w(0xAC, 0x22);
  EXPECT_EQ(rig.r(0x2C), 0x11);
  EXPECT_EQ(rig.dsp->echo_vol_l, 0x11);
}

TEST(DspRegisters, ResetState) {
  DspRig rig;
  rig.w(FLG, 0x00);
  rig.w(MVOLL, 0x7F);
  rig.ram[0] = 1;
  dsp_reset(rig.dsp.get());
  EXPECT_EQ(rig.r(FLG), 0);  // reads 0 although the chip acts as $E0
  EXPECT_EQ(rig.dsp->flg_mute, 1);
  EXPECT_EQ(rig.dsp->flg_reset, 1);
  EXPECT_EQ(rig.dsp->echo_write, 0);
  EXPECT_EQ(rig.r(ENDX), 0xFF);
  EXPECT_EQ(rig.dsp->main_vol_l, 0);
  EXPECT_EQ(rig.dsp->echo_length, 1);
  EXPECT_EQ(rig.dsp->echo_countdown, 1);
  EXPECT_EQ(rig.dsp->apu_ram, rig.ram.data());
  EXPECT_EQ(rig.ram[0], 1);  // APU RAM is the APU's to clear
}

}  // namespace

}  // namespace dsp_voice_test
