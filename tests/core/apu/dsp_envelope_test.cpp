#include <gtest/gtest.h>

#include "tests/core/apu/dsp_rig.h"

namespace dsp_envelope_test {

namespace {

using namespace dsp_test;

struct EnvCase {
  const char* name;
  uint8_t adsr1, adsr2, gain;
  int then_gain;  // >= 0: written after the key-on frame; frames are counted from there
  int state;      // >= 0: the target is this env_state
  int level;      // >= 0: the target is this env level
  int frames;     // frames to the target; the key-on frame is frame 1
};

// Frame counts worked out from the rate table: attack +32 per step to $7E0
// (63 steps), +1,024 at rate 15; decay and exponential GAIN take
// ((env - 1) >> 8) + 1 per step; GAIN bent line +32 below $600, then +8.
const EnvCase kCases[] = {
    {"attack rate 15 reaches decay on the second step", 0x8F, 0xE0, 0, -1, DSP_ENV_DECAY, -1, 2},
    {"attack rate 15 tops out", 0x8F, 0xE0, 0, -1, -1, 0x7FF, 2},
    {"attack rate 14, period 3", 0x8E, 0xE0, 0, -1, DSP_ENV_DECAY, -1, 63 * 3},
    {"attack rate 10, period 20", 0x8A, 0xE0, 0, -1, DSP_ENV_DECAY, -1, 63 * 20},
    {"attack rate 0, period 2048", 0x80, 0xE0, 0, -1, DSP_ENV_DECAY, -1, 63 * 2048},
    // 2 attack frames, then 32 + 37 + 42 + 52 = 163 decay steps of 2 frames
    // (8, 7, 6, 5 off each) from $7FF to 1,020, below (3 + 1) x 256.
    {"decay rate 7 to sustain level 3", 0xFF, 0x60, 0, -1, DSP_ENV_SUSTAIN, -1, 2 + 163 * 2},
    {"decay ends at level 1,020", 0xFF, 0x60, 0, -1, -1, 1020, 2 + 163 * 2},
    {"direct GAIN sets the level at once", 0x00, 0x00, 0x40, -1, -1, 1024, 1},
    {"GAIN linear up, rate 31", 0x00, 0x00, 0xDF, -1, -1, 0x7FF, 64},
    {"GAIN linear up, rate 28 (period 4)", 0x00, 0x00, 0xDC, -1, -1, 0x7FF, 64 * 4},
    {"GAIN bent up, rate 31", 0x00, 0x00, 0xFF, -1, -1, 0x7FF, 48 + 64},
    {"GAIN linear down from 1,024", 0x00, 0x00, 0x40, 0x9F, -1, 0, 32},
    // 64 steps of 4 to 768, 86 of 3 to 510, 127 of 2 to 256, 256 of 1.
    {"GAIN exponential down from 1,024", 0x00, 0x00, 0x40, 0xBF, -1, 0, 64 + 86 + 127 + 256},
    {"GAIN rate 0 never steps", 0x00, 0x00, 0x40, 0x80, -1, 1024, -1},
};

bool reached(const DspVoice& v, const EnvCase& c) {
  if (c.state >= 0) return v.env_state == c.state;
  return v.env == c.level;
}

class DspEnvelope : public testing::TestWithParam<EnvCase> {};

TEST_P(DspEnvelope, ReachesTargetAtFrame) {
  const EnvCase& c = GetParam();
  DspRig rig;
  rig.start();
  // Key-on leaves the rate counter running: program the voice on the frame
  // before the odd one that acts on KON, so the count starts from 0.
  rig.run(1);
  rig.wv(0, ADSR1, c.adsr1);
  rig.wv(0, ADSR2, c.adsr2);
  rig.wv(0, GAIN, c.gain);
  rig.key_on(0);
  if (c.then_gain >= 0) {
    rig.wv(0, GAIN, uint8_t(c.then_gain));
    rig.run(1);
  }
  const DspVoice& v = rig.voice(0);
  if (c.frames < 0) {
    rig.run(5000);
    EXPECT_EQ(v.env, c.level);
    return;
  }
  int frame = 1;
  while (!reached(v, c) && frame < c.frames + 10) {
    rig.run(1);
    ++frame;
  }
  EXPECT_EQ(frame, c.frames) << "env " << v.env << " state " << int(v.env_state);
}

INSTANTIATE_TEST_SUITE_P(Rates, DspEnvelope, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<EnvCase>& info) { return case_name(info.param.name); });

// A rate write that lowers the period below the running count must step the
// envelope at the next frame, not after the 16-bit counter wraps.
TEST(DspEnvelopeRate, LoweringThePeriodTakesEffectAtOnce) {
  DspRig rig;
  rig.start();
  rig.wv(0, ADSR1, 0x00);
  rig.wv(0, GAIN, 0xC1);  // linear up, period 2,048
  rig.key_on(0);
  rig.run(1000);
  ASSERT_EQ(rig.voice(0).env, 0);
  rig.wv(0, GAIN, 0xDF);  // period 1
  rig.run(1);
  EXPECT_EQ(rig.voice(0).env, 32);
}

TEST(DspEnvelopeRate, ReleaseTakesEightPerFrame) {
  DspRig rig;
  rig.start();
  rig.wv(0, ADSR1, 0x8F);
  rig.wv(0, ADSR2, 0xE0);
  rig.key_on(0);
  rig.run(1);
  ASSERT_EQ(rig.voice(0).env, 0x7FF);
  rig.w(KOFF, 1);
  while (rig.voice(0).env_state != DSP_ENV_RELEASE) rig.run(1);
  EXPECT_EQ(rig.voice(0).env, 0x7FF - 8);
  rig.run(254);
  EXPECT_EQ(rig.voice(0).env, 0x7FF - 8 * 255);
  rig.run(1);
  EXPECT_EQ(rig.voice(0).env, 0);
}

// Key-off is a level: a voice with its KOFF bit set is released at the next
// odd frame even while a key-on is pending, and the key-on waits for KOFF to
// clear.
TEST(DspKeys, KeyOffWinsOverPendingKeyOn) {
  DspRig rig;
  rig.constant_voice(0);
  rig.start();
  rig.key_on(0);
  rig.run(40);
  ASSERT_EQ(rig.voice(0).env, 2032);

  rig.w(KOFF, 1);
  rig.w(KON, 1);
  rig.run(2);  // one of the two frames is odd
  EXPECT_EQ(rig.voice(0).env_state, DSP_ENV_RELEASE);
  EXPECT_EQ(rig.voice(0).key_on, 1);
  rig.run(4);
  EXPECT_EQ(rig.voice(0).key_on, 1);

  rig.w(KOFF, 0);
  rig.run(2);
  EXPECT_EQ(rig.voice(0).key_on, 0);
  EXPECT_EQ(rig.voice(0).env_state, DSP_ENV_ATTACK);
  EXPECT_EQ(rig.voice(0).env, 2032);  // direct GAIN again
}

TEST(DspKeys, KeyEventsOnlyOnOddFrames) {
  DspRig rig;
  rig.start();
  rig.run(1);  // the next frame is odd
  ASSERT_EQ(rig.dsp->odd_sample, 1);
  rig.w(KON, 1);
  rig.run(1);
  EXPECT_EQ(rig.voice(0).key_on, 0);

  rig.w(KON, 2);  // the following frame is even: nothing yet
  rig.run(1);
  EXPECT_EQ(rig.voice(1).key_on, 1);
  rig.run(1);
  EXPECT_EQ(rig.voice(1).key_on, 0);
}

TEST(DspKeys, WritingZeroWithdrawsPendingKeyOn) {
  DspRig rig;
  rig.start();
  rig.run(1);
  rig.w(KON, 1);
  rig.w(KON, 0);
  rig.run(2);
  EXPECT_EQ(rig.voice(0).key_on, 0);
  EXPECT_EQ(rig.voice(0).env_state, DSP_ENV_ATTACK);  // never keyed: fields from reset
  EXPECT_EQ(rig.voice(0).brr_addr, 0);
}

TEST(DspKeys, FlgResetHoldsVoicesSilent) {
  DspRig rig;
  rig.wv(0, ADSR1, 0x00);
  rig.wv(0, GAIN, 0x7F);
  rig.w(FLG, 0xA0);  // soft reset
  rig.key_on(0);
  rig.run(3);
  EXPECT_EQ(rig.voice(0).env, 0);
  EXPECT_EQ(rig.voice(0).env_state, DSP_ENV_RELEASE);
}

}  // namespace

}  // namespace dsp_envelope_test
