// S-DSP float shadow: a second renderer of the dry voice mix in single
// precision, reading the voices exactly as the integer S-DSP has just
// advanced them and mixing them again with a Catmull-Rom curve and no
// intermediate clamping. It judges itself against the integer (canonical)
// mix over windows of 65,536 frames: it first calibrates its overall gain
// to the canonical level, replaces the canonical dry mix only after enough
// sound windows in a row, and drops out with one message when it stops
// resembling the canonical output. Echo is always added afterwards by the
// integer path, so the shadow never reaches the echo buffer.
//
// Off unless asked for: dsp_reset attaches one when CORVELQUIN_DSP_SHADOW is
// "1" (read once per process). It is not part of the save state, and frames
// made while the S-DSP is muted (hidden run-ahead frames) never reach it.
#pragma once
#include <cstdint>

struct Dsp;

constexpr uint32_t DSP_SHADOW_POINTS = 1024;      // follower points per window
constexpr uint32_t DSP_SHADOW_POINT_FRAMES = 64;  // frames between points
constexpr uint32_t DSP_SHADOW_MAX_LAG = 56;       // points the match searches back in the shadow
constexpr uint32_t DSP_SHADOW_MAX_REQUIRED = 16;  // good windows needed at most after degradations

struct DspShadowPoint {
  float left, right;
};

struct DspShadow {
  float env_follow[4];  // level followers: canonical left, right, shadow left, right (scaled by 1/32,768)
  DspShadowPoint canon_points[DSP_SHADOW_POINTS];   // canonical followers, one point every 64 frames
  DspShadowPoint shadow_points[DSP_SHADOW_POINTS];  // shadow followers at the same moments
  uint32_t point_count;   // points gathered in the current window
  uint32_t frame_count;   // frames since the last point
  uint32_t bad_windows;   // net failing windows while active; 3 degrade
  float gain;             // overall gain of the shadow mix
  uint8_t calibrated;     // gain calibration done
  float calib_ratio[3];   // level ratios collected for calibration
  uint32_t calib_count;   // calibration windows collected, at most 6
  uint8_t active;         // the shadow's frames replace the canonical dry mix
  uint32_t required_windows;  // consecutive good windows needed to become active
  uint32_t good_run;          // consecutive good windows while inactive
  char message[160];          // pending degradation text, empty when none
  uint32_t shadow_enabled;    // nonzero: the shadow runs at all
};

// A fresh, enabled shadow: gain 1, uncalibrated, inactive, two good windows
// to become active. Null when memory runs out.
DspShadow* dsp_shadow_create(void);
void dsp_shadow_destroy(DspShadow* shadow);

// Called by dsp_produce_sample after the main volumes, for frames that reach
// the ring. Copies the canonical pair to the outputs; with an enabled shadow
// it then renders and judges the shadow frame and, while the shadow is
// active, outputs that instead (truncated toward zero, clamped to 16 bits).
void dsp_shadow_mix(DspShadow* shadow, const Dsp* dsp, int32_t canon_left, int32_t canon_right, int32_t* out_left,
                    int32_t* out_right);
// The shadow frame of the voices as they stand.
void dsp_shadow_voice_sum(const DspShadow* shadow, const Dsp* dsp, float* left, float* right);
// Feeds one frame (all four values scaled by 1/32,768) to the envelope match
// and, when a window completes, calibrates, promotes or degrades the shadow.
void dsp_shadow_judge(DspShadow* shadow, float canon_left, float canon_right, float shadow_left,
                      float shadow_right);
// One frame into the followers; true when a window has just been evaluated,
// with its correlation (best over the lags) and its level ratio shadow /
// canonical. A near-silent window is skipped (false).
bool dsp_shadow_envelope_match(DspShadow* shadow, float canon_left, float canon_right, float shadow_left,
                               float shadow_right, float* correlation, float* ratio);
