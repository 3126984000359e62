#include "core/apu/dsp_shadow.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <new>

#include "core/apu/dsp.h"

namespace {

constexpr float kFollow = 0.0075f;        // follower step towards |sample| per frame
constexpr float kSilentLevel = 0.002f;    // mean canonical level below which a window says nothing
constexpr double kFlatVariance = 1e-10;   // canonical followers flatter than this correlate by definition
constexpr double kChannelVariance = 1e-12;  // a channel this flat is left out of a lag's score
constexpr uint32_t kFirstRequired = 2;    // good windows to become active the first time

// Calibration: a confident window whose level is off by more than 15%.
constexpr float kCalibCorrelation = 0.7f;
constexpr float kCalibNear = 0.85f, kCalibFar = 1.15f;  // ratios inside need no calibration
constexpr float kCalibMin = 0.2f, kCalibMax = 5.0f;     // ratios outside are not believed
constexpr uint32_t kCalibTries = 6;
constexpr float kCalibAgree = 0.1f;                     // each ratio within 10% of the mean
constexpr float kGainMin = 0.25f, kGainMax = 4.0f;

// A good window: similar in shape and in level.
constexpr float kGoodCorrelation = 0.5f;
constexpr float kGoodRatioMin = 0.55f, kGoodRatioMax = 1.6f;
constexpr uint32_t kBadToDegrade = 3;

// Pearson correlation of canonical points [kLagStart, POINTS) against shadow
// points L earlier; false when either side is flat.
constexpr uint32_t kLagStart = DSP_SHADOW_MAX_LAG;
bool pearson(const DspShadowPoint* canon, const DspShadowPoint* shadow, uint32_t lag, bool right, double* out) {
  const uint32_t n = DSP_SHADOW_POINTS - kLagStart;
  double mx = 0.0, my = 0.0;
  for (uint32_t i = kLagStart; i < DSP_SHADOW_POINTS; ++i) {
    mx += right ? canon[i].right : canon[i].left;
    my += right ? shadow[i - lag].right : shadow[i - lag].left;
  }
  mx /= n;
  my /= n;
  double sxy = 0.0, sxx = 0.0, syy = 0.0;
  for (uint32_t i = kLagStart; i < DSP_SHADOW_POINTS; ++i) {
    const double x = (right ? canon[i].right : canon[i].left) - mx;
    const double y = (right ? shadow[i - lag].right : shadow[i - lag].left) - my;
    sxy += x * y;
    sxx += x * x;
    syy += y * y;
  }
  if (sxx <= kChannelVariance || syy <= kChannelVariance) return false;
  *out = sxy / std::sqrt(sxx * syy);
  return true;
}

// Means of one window's points (single precision, as gathered).
void point_means(const DspShadowPoint* points, float* left, float* right) {
  float l = 0.0f, r = 0.0f;
  for (uint32_t i = 0; i < DSP_SHADOW_POINTS; ++i) {
    l += points[i].left;
    r += points[i].right;
  }
  *left = l * (1.0f / DSP_SHADOW_POINTS);
  *right = r * (1.0f / DSP_SHADOW_POINTS);
}

// Correlation of a completed window: 1 for flat canonical followers, else
// the best score of any lag with a usable channel (0 when none has one).
float window_correlation(const DspShadow* s, float mean_l, float mean_r) {
  double flat = 0.0;
  for (uint32_t i = 0; i < DSP_SHADOW_POINTS; ++i) {
    const double dl = s->canon_points[i].left - mean_l, dr = s->canon_points[i].right - mean_r;
    flat += dl * dl + dr * dr;
  }
  if (flat / DSP_SHADOW_POINTS <= kFlatVariance) return 1.0f;

  bool any = false;
  double best = 0.0;
  for (uint32_t lag = 0; lag <= DSP_SHADOW_MAX_LAG; lag += 2) {
    double sum = 0.0, c;
    int counted = 0;
    for (const bool right : {false, true}) {
      if (!pearson(s->canon_points, s->shadow_points, lag, right, &c)) continue;
      sum += c;
      ++counted;
    }
    if (!counted) continue;
    const double score = sum / counted;
    if (!any || score > best) best = score;
    any = true;
  }
  return any ? float(best) : 0.0f;
}

void degrade(DspShadow* s, float c, float r) {
  std::snprintf(s->message, sizeof s->message,
                "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", double(c),
                double(r));
  s->active = 0;
  s->good_run = 0;
  s->bad_windows = 0;
  s->required_windows = s->required_windows * 2 > DSP_SHADOW_MAX_REQUIRED ? DSP_SHADOW_MAX_REQUIRED
                                                                            : s->required_windows * 2;
}

// True when the window went to calibration (and is not judged further).
bool calibrate(DspShadow* s, float c, float r) {
  if (s->calibrated || c < kCalibCorrelation || (r >= kCalibNear && r <= kCalibFar) || r < kCalibMin ||
      r > kCalibMax || s->calib_count >= kCalibTries)
    return false;
  s->calib_ratio[s->calib_count % 3] = r;
  if (++s->calib_count >= 3) {
    const float mean = (s->calib_ratio[0] + s->calib_ratio[1] + s->calib_ratio[2]) / 3.0f;
    bool agree = true;
    for (const float ratio : s->calib_ratio) agree = agree && std::fabs(ratio / mean - 1.0f) < kCalibAgree;
    if (agree) {
      const float gain = s->gain / mean;
      s->gain = gain < kGainMin ? kGainMin : gain > kGainMax ? kGainMax : gain;
      s->calibrated = 1;
      s->bad_windows = 0;
    }
  }
  return true;
}

}  // namespace

DspShadow* dsp_shadow_create(void) {
  DspShadow* s = new (std::nothrow) DspShadow();
  if (!s) return nullptr;
  s->gain = 1.0f;
  s->required_windows = kFirstRequired;
  s->shadow_enabled = 1;
  return s;
}

void dsp_shadow_destroy(DspShadow* shadow) { delete shadow; }

void dsp_shadow_voice_sum(const DspShadow* s, const Dsp* d, float* left, float* right) {
  float l = 0.0f, r = 0.0f;
  for (const DspVoice& v : d->voices) {
    float x;
    if (v.noise_on) {
      x = float(d->noise);
    } else {
      // Catmull-Rom through buf[i + 1] .. buf[i + 3], the last point doubled
      // (the buffer ends at i + 3), at half the curve's own scale.
      const int i = v.pitch_counter >> 12;
      const float t = float((v.pitch_counter >> 4) & 255) / 256.0f;
      const float p0 = v.buf[i + 1], p1 = v.buf[i + 2], p2 = v.buf[i + 3], p3 = p2;
      x = 0.25f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * t * t * t);
    }
    x = x * float(v.env) / 2048.0f;
    l += x * float(v.vol_l) / 64.0f;
    r += x * float(v.vol_r) / 64.0f;
  }
  *left = float(d->main_vol_l) / 128.0f * s->gain * l;
  *right = float(d->main_vol_r) / 128.0f * s->gain * r;
}

bool dsp_shadow_envelope_match(DspShadow* s, float canon_left, float canon_right, float shadow_left,
                               float shadow_right, float* correlation, float* ratio) {
  const float x[4] = {canon_left, canon_right, shadow_left, shadow_right};
  for (int k = 0; k < 4; ++k) s->env_follow[k] += (std::fabs(x[k]) - s->env_follow[k]) * kFollow;
  if (++s->frame_count < DSP_SHADOW_POINT_FRAMES) return false;
  s->frame_count = 0;
  s->canon_points[s->point_count] = {s->env_follow[0], s->env_follow[1]};
  s->shadow_points[s->point_count] = {s->env_follow[2], s->env_follow[3]};
  if (++s->point_count < DSP_SHADOW_POINTS) return false;
  s->point_count = 0;

  float canon_l, canon_r, shadow_l, shadow_r;
  point_means(s->canon_points, &canon_l, &canon_r);
  point_means(s->shadow_points, &shadow_l, &shadow_r);
  const float level = (canon_l + canon_r) / 2.0f;
  if (level < kSilentLevel) return false;
  *correlation = window_correlation(s, canon_l, canon_r);
  *ratio = (shadow_l + shadow_r) / 2.0f / level;
  return true;
}

void dsp_shadow_judge(DspShadow* s, float canon_left, float canon_right, float shadow_left, float shadow_right) {
  float c, r;
  if (!dsp_shadow_envelope_match(s, canon_left, canon_right, shadow_left, shadow_right, &c, &r)) return;
  if (calibrate(s, c, r)) return;

  const bool good = c >= kGoodCorrelation && r >= kGoodRatioMin && r <= kGoodRatioMax;
  if (!s->active) {
    if (!good) {
      s->good_run = 0;
    } else if (++s->good_run >= s->required_windows) {
      s->active = 1;
      s->bad_windows = 0;
    }
  } else if (good) {
    if (s->bad_windows) --s->bad_windows;
  } else if (++s->bad_windows >= kBadToDegrade) {
    degrade(s, c, r);
  }
}

void dsp_shadow_mix(DspShadow* s, const Dsp* d, int32_t canon_left, int32_t canon_right, int32_t* out_left,
                    int32_t* out_right) {
  *out_left = canon_left;
  *out_right = canon_right;
  if (!s || !s->shadow_enabled) return;

  float left, right;
  dsp_shadow_voice_sum(s, d, &left, &right);
  constexpr float kScale = 1.0f / 32768.0f;
  dsp_shadow_judge(s, float(canon_left) * kScale, float(canon_right) * kScale, left * kScale, right * kScale);
  if (s->message[0]) {
    std::fprintf(stderr, "[audio] SNES S-DSP shadow DEGRADED: %s\n", s->message);
    s->message[0] = '\0';
  }
  if (!s->shadow_enabled || !s->active) return;
  const auto to16 = [](float v) -> int32_t {
    const float t = std::trunc(v);
    return t < -32768.0f ? -32768 : t > 32767.0f ? 32767 : int32_t(t);
  };
  *out_left = to16(left);
  *out_right = to16(right);
}
