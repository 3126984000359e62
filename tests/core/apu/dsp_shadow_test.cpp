// The S-DSP float shadow: on a playing chip it calibrates, takes over and
// tracks the canonical output; its judging (silence, lag, calibration,
// degradation) on synthetic follower signals; what never reaches it.
#include "core/apu/dsp_shadow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "tests/core/apu/dsp_rig.h"

namespace dsp_shadow_test {

namespace {

using namespace dsp_test;

constexpr uint32_t kWindowFrames = DSP_SHADOW_POINTS * DSP_SHADOW_POINT_FRAMES;
constexpr double kPi = 3.14159265358979323846;

struct ShadowPtr {
  std::unique_ptr<DspShadow, void (*)(DspShadow*)> p{dsp_shadow_create(), dsp_shadow_destroy};
  DspShadow* operator->() const { return p.get(); }
  DspShadow* get() const { return p.get(); }
};

// ---- on a playing chip ----------------------------------------------------------

// Voice 0 plays a looping 32-sample sine through ADSR, keyed on every 6,000
// frames and off halfway, so the level rises and falls within a window.
void program_music(DspRig& rig) {
  const uint8_t wave[2][8] = {{0x01, 0x34, 0x56, 0x67, 0x77, 0x66, 0x54, 0x31},
                              {0x0F, 0xDC, 0xBA, 0xA9, 0x99, 0xAA, 0xBC, 0xDF}};
  rig.brr_block(kSample, 0xB0, wave[0]);       // range 11, filter 0
  rig.brr_block(kSample + 9, 0xB3, wave[1]);   // loop + end
  rig.dir_entry(0, kSample, kSample);
  rig.w(DIR, kDirPage);
  rig.wv(0, PL, 0x00);
  rig.wv(0, PH, 0x08);  // half a sample a frame
  rig.wv(0, ADSR1, 0xFA);
  rig.wv(0, ADSR2, 0x6C);
  rig.wv(0, VOLL, 0x60);
  rig.wv(0, VOLR, 0x30);
  rig.w(MVOLL, 0x70);
  rig.w(MVOLR, 0x70);
  rig.start();
}

// Runs the chip (and a twin without a shadow, when given) for `frames`,
// keying the music; calls `frame` with each pair of ring frames.
void play(DspRig& rig, DspRig* twin, uint32_t frames, uint32_t* clock,
          const std::function<void(DspFrame, DspFrame)>& frame = nullptr) {
  for (uint32_t i = 0; i < frames; ++i, ++*clock) {
    const uint32_t phase = *clock % 6000;
    for (DspRig* r : {&rig, twin}) {
      if (!r) continue;
      if (phase == 0) {
        r->w(KOFF, 0);
        r->w(KON, 1);
      } else if (phase == 3000) {
        r->w(KOFF, 1);
      }
      r->run(1);
    }
    if (dsp_ring_available(rig.dsp.get()) >= 4096) {
      const std::vector<DspFrame> a = rig.drain();
      const std::vector<DspFrame> b = twin ? twin->drain() : a;
      if (frame)
        for (size_t k = 0; k < a.size(); ++k) frame(a[k], b[k]);
    }
  }
}

TEST(DspShadowOnTheChip, CalibratesTakesOverAndTracksTheCanonicalOutput) {
  DspRig rig, twin;
  rig.dsp->shadow = dsp_shadow_create();
  program_music(rig);
  program_music(twin);
  const DspShadow* s = rig.dsp->shadow;
  uint32_t clock = 0;

  // Three windows calibrate: the shadow's curve runs at half the level.
  play(rig, &twin, 3 * kWindowFrames, &clock);
  ASSERT_TRUE(s->calibrated);
  EXPECT_NEAR(s->gain, 2.0f, 0.1f);
  EXPECT_FALSE(s->active);
  // Two good windows more and its frames replace the canonical dry mix.
  play(rig, &twin, 2 * kWindowFrames, &clock);
  ASSERT_TRUE(s->active);

  // While active, the output follows the chip without the shadow closely.
  double sxy = 0, sxx = 0, syy = 0, peak = 0;
  uint32_t differ = 0;
  play(rig, &twin, kWindowFrames, &clock, [&](DspFrame a, DspFrame b) {
    sxy += double(a.left) * b.left;
    sxx += double(a.left) * a.left;
    syy += double(b.left) * b.left;
    peak = std::max(peak, std::fabs(double(b.left)));
    differ += a.left != b.left;
  });
  EXPECT_GT(peak, 2000.0);
  EXPECT_GT(differ, 0u);  // it is the shadow that plays
  EXPECT_GT(sxy / std::sqrt(sxx * syy), 0.95);
  EXPECT_TRUE(s->active);
  EXPECT_EQ(s->bad_windows, 0u);
  EXPECT_STREQ(s->message, "");
}

TEST(DspShadowOnTheChip, MutedFramesNeverReachIt) {
  DspRig rig;
  rig.dsp->shadow = dsp_shadow_create();
  program_music(rig);
  uint32_t clock = 0;
  play(rig, nullptr, 100, &clock);
  const uint32_t frames = rig.dsp->shadow->frame_count, points = rig.dsp->shadow->point_count;
  dsp_set_muted(rig.dsp.get(), 1);
  play(rig, nullptr, 5000, &clock);
  EXPECT_EQ(rig.dsp->shadow->frame_count, frames);
  EXPECT_EQ(rig.dsp->shadow->point_count, points);
  dsp_set_muted(rig.dsp.get(), 0);
  play(rig, nullptr, 1, &clock);
  EXPECT_EQ(rig.dsp->shadow->frame_count, frames + 1);
}

TEST(DspShadowOnTheChip, DisabledItPassesTheCanonicalFrameAndComputesNothing) {
  ShadowPtr s;
  s->shadow_enabled = 0;
  s->active = 1;
  DspRig rig;
  program_music(rig);
  int32_t l = 0, r = 0;
  dsp_shadow_mix(s.get(), rig.dsp.get(), 1234, -4321, &l, &r);
  EXPECT_EQ(l, 1234);
  EXPECT_EQ(r, -4321);
  EXPECT_EQ(s->frame_count, 0u);
  EXPECT_EQ(s->env_follow[0], 0.0f);
  dsp_shadow_mix(nullptr, rig.dsp.get(), 7, 8, &l, &r);
  EXPECT_EQ(l, 7);
  EXPECT_EQ(r, 8);
}

// ---- judging, on synthetic signals ----------------------------------------------

// A window's worth of frames: the canonical signal is a square carrier whose
// level swells and fades (period 20,000 frames); the shadow is `ratio` times
// the canonical signal `lead` points later, or, with `unrelated`, a swell of
// another period and phase.
struct Signal {
  float level = 0.3f;
  float ratio = 1.0f;
  uint32_t lead = 0;
  bool unrelated = false;
};

float swell(double t, double period, double phase) { return float(1.0 + 0.8 * std::sin(2 * kPi * t / period + phase)); }

float canon_at(const Signal& g, uint64_t t) { return g.level * swell(double(t), 20000, 0) * (t & 1 ? 1.0f : -1.0f); }

float shadow_at(const Signal& g, uint64_t t) {
  if (g.unrelated) return g.ratio * g.level * swell(double(t), 7300, 2.0) * (t & 1 ? -1.0f : 1.0f);
  return g.ratio * canon_at(g, t + uint64_t(g.lead) * DSP_SHADOW_POINT_FRAMES);
}

// Feeds whole windows through the judge.
void judge_windows(DspShadow* s, const Signal& g, int windows, uint64_t* t) {
  for (uint32_t i = 0; i < uint32_t(windows) * kWindowFrames; ++i, ++*t)
    dsp_shadow_judge(s, canon_at(g, *t), canon_at(g, *t), shadow_at(g, *t), shadow_at(g, *t));
}

// One window through the envelope match alone: its correlation and ratio.
bool match_window(const Signal& g, float* c, float* r) {
  ShadowPtr s;
  bool judged = false;
  for (uint64_t t = 0; t < kWindowFrames; ++t)
    judged = dsp_shadow_envelope_match(s.get(), canon_at(g, t), canon_at(g, t), shadow_at(g, t), shadow_at(g, t), c, r);
  return judged;
}

TEST(DspShadowJudge, CorrelationAndRatioOfAWindow) {
  struct Case {
    const char* name;
    Signal signal;
    bool judged;
    float min_c, max_c, ratio;
  };
  const Case cases[] = {
      {"in step", {0.3f, 1.0f, 0, false}, true, 0.99f, 1.01f, 1.0f},
      {"a shadow 56 points off still correlates", {0.3f, 1.0f, 56, false}, true, 0.99f, 1.01f, 1.0f},
      {"a shadow 30 points off", {0.3f, 1.0f, 30, false}, true, 0.99f, 1.01f, 1.0f},
      {"half the level", {0.3f, 0.5f, 0, false}, true, 0.99f, 1.01f, 0.5f},
      {"unrelated", {0.3f, 1.0f, 0, true}, true, -1.0f, 0.5f, 1.0f},
      {"silence says nothing", {0.001f, 1.0f, 0, false}, false, 0, 0, 0},
  };
  for (const Case& k : cases) {
    float c = -2, r = -2;
    ASSERT_EQ(match_window(k.signal, &c, &r), k.judged) << k.name;
    if (!k.judged) continue;
    EXPECT_GE(c, k.min_c) << k.name;
    EXPECT_LE(c, k.max_c) << k.name;
    if (!k.signal.unrelated) {
      EXPECT_NEAR(r, k.ratio, 0.02f) << k.name;
    }
  }
}

TEST(DspShadowJudge, CalibratesOnThreeAgreeingRatiosOnly) {
  {
    ShadowPtr s;
    uint64_t t = 0;
    judge_windows(s.get(), {0.3f, 1.5f, 0, false}, 2, &t);
    EXPECT_FALSE(s->calibrated);
    EXPECT_EQ(s->calib_count, 2u);
    judge_windows(s.get(), {0.3f, 1.5f, 0, false}, 1, &t);
    EXPECT_TRUE(s->calibrated);
    EXPECT_NEAR(s->gain, 1.0f / 1.5f, 0.01f);
    EXPECT_EQ(s->good_run, 0u);  // calibration windows are not judged
  }
  {
    // Ratios 1.5, 2.5, 3.5 repeating never agree; after six tries the
    // windows are judged as they come.
    ShadowPtr s;
    uint64_t t = 0;
    for (int i = 0; i < 6; ++i) judge_windows(s.get(), {0.3f, 1.5f + float(i % 3), 0, false}, 1, &t);
    EXPECT_FALSE(s->calibrated);
    EXPECT_EQ(s->calib_count, 6u);
    EXPECT_FLOAT_EQ(s->gain, 1.0f);
    judge_windows(s.get(), {0.3f, 1.5f, 0, false}, 1, &t);
    EXPECT_EQ(s->calib_count, 6u);
    EXPECT_FALSE(s->calibrated);
    EXPECT_EQ(s->good_run, 1u);
  }
}

TEST(DspShadowJudge, PromotionDegradationAndSilence) {
  const Signal good{0.3f, 1.0f, 0, false}, bad{0.3f, 1.0f, 0, true}, silent{0.001f, 1.0f, 0, true};
  ShadowPtr s;
  uint64_t t = 0;
  judge_windows(s.get(), good, 1, &t);
  EXPECT_EQ(s->good_run, 1u);
  judge_windows(s.get(), bad, 1, &t);
  EXPECT_EQ(s->good_run, 0u);  // the run starts over
  judge_windows(s.get(), good, 1, &t);
  judge_windows(s.get(), silent, 2, &t);  // neither promotes nor resets the run
  EXPECT_EQ(s->good_run, 1u);
  EXPECT_FALSE(s->active);
  judge_windows(s.get(), good, 1, &t);
  ASSERT_TRUE(s->active);

  // Active: bad, bad, good (takes one back), bad, then the third net bad one.
  const Signal steps[] = {bad, bad, good, bad};
  for (const Signal& g : steps) judge_windows(s.get(), g, 1, &t);
  EXPECT_TRUE(s->active);
  EXPECT_EQ(s->bad_windows, 2u);
  judge_windows(s.get(), silent, 1, &t);
  EXPECT_EQ(s->bad_windows, 2u);
  judge_windows(s.get(), bad, 1, &t);
  EXPECT_FALSE(s->active);
  EXPECT_EQ(s->required_windows, 4u);  // earns twice as many next time
  EXPECT_EQ(std::string(s->message).rfind("shadow/canon correlation ", 0), 0u) << s->message;
  EXPECT_NE(std::string(s->message).find("(driver variant or unsupported feature)"), std::string::npos);

  // Degrading again and again doubles the requirement up to 16.
  for (uint32_t want : {8u, 16u, 16u}) {
    s->active = 1;
    judge_windows(s.get(), bad, 3, &t);
    EXPECT_FALSE(s->active);
    EXPECT_EQ(s->required_windows, want);
  }
}

TEST(DspShadowJudge, TheMixReportsADegradationOnceAndFallsBackToTheCanonicalFrame) {
  ShadowPtr s;
  s->active = 1;
  s->bad_windows = 2;
  DspRig rig;  // silent voices: the shadow frame is 0
  testing::internal::CaptureStderr();
  int32_t l = 0, r = 0;
  // The canonical side swells and fades while the shadow stays silent: a bad window.
  for (uint64_t t = 0; t < kWindowFrames; ++t) {
    const int32_t canon = int32_t(canon_at(Signal{}, t) * 32768.0f);
    dsp_shadow_mix(s.get(), rig.dsp.get(), canon, canon, &l, &r);
    if (t + 1 < kWindowFrames) {
      ASSERT_EQ(l, 0) << t;  // active: the shadow's frame plays
    }
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(s->active);
  EXPECT_EQ(l, int32_t(canon_at(Signal{}, kWindowFrames - 1) * 32768.0f));
  EXPECT_EQ(err.rfind("[audio] SNES S-DSP shadow DEGRADED: shadow/canon correlation ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_STREQ(s->message, "");
}

}  // namespace

}  // namespace dsp_shadow_test
