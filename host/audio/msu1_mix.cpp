#include "host/audio/msu1_mix.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/chips/msu1/msu1.h"
#include "runtime/frame_driver.h"

namespace {

int16_t clamp16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Room for `frames` source frames; false (nothing changed) when memory runs out.
bool reserve_scratch(Msu1State* m, int32_t frames) {
  if (frames <= m->scratch_frames) return true;
  void* grown = std::realloc(m->scratch, sizeof(Msu1Frame) * size_t(frames));
  if (!grown) return false;
  m->scratch = static_cast<Msu1Frame*>(grown);
  m->scratch_frames = frames;
  return true;
}

}  // namespace

void msu1_mix(int16_t* out, int n) {
  Msu1State* m = msu1_state();
  if (!msu1_active() || !m->playing || !m->track_file || !out || n <= 0) return;
  double rate = recomp_output_rate_get();
  if (rate < 1.0) rate = MSU1_RATE_HZ;
  const double step = MSU1_RATE_HZ / rate;  // source frames per output frame

  // Source frames this block touches: up to the one after the last position.
  const int64_t last = int64_t(double(n - 1) * step + m->resample_pos);
  const int64_t need64 = last + 2 > 2 ? last + 2 : 2;
  if (need64 > INT32_MAX / int64_t(sizeof(Msu1Frame))) return;
  const int32_t need = int32_t(need64);
  if (!reserve_scratch(m, need)) return;

  Msu1Frame* s = m->scratch;
  const int32_t carried = m->carry_count < need ? m->carry_count : need;
  std::memcpy(s, m->carry, sizeof(Msu1Frame) * size_t(carried));
  const int32_t got = carried + msu1_track_read(s + carried, need - carried);
  std::memset(s + got, 0, sizeof(Msu1Frame) * size_t(need - got));  // past the end: silence

  if (m->volume) {
    const int64_t lim = last + 1 > 1 ? last + 1 : 1;
    for (int j = 0; j < n; ++j) {
      const double p = double(j) * step + m->resample_pos;
      const int64_t k = int64_t(p);
      const double t = p - double(k);
      const Msu1Frame& a = s[k < lim ? k : lim];
      const Msu1Frame& b = s[k + 1 < lim ? k + 1 : lim];
      const int32_t left = int32_t(a.left + (b.left - a.left) * t);
      const int32_t right = int32_t(a.right + (b.right - a.right) * t);
      out[2 * j] = clamp16(out[2 * j] + left * m->volume / 255);
      out[2 * j + 1] = clamp16(out[2 * j + 1] + right * m->volume / 255);
    }
  }

  // The next block starts where this one ended; the frames it still needs
  // from this block's source are carried over.
  const double end = double(n) * step + m->resample_pos;
  int64_t k = int64_t(end);
  if (k > need) k = need;
  int32_t carry = int32_t(need - k);
  if (carry > MSU1_CARRY_FRAMES) carry = MSU1_CARRY_FRAMES;
  std::memcpy(m->carry, s + k, sizeof(Msu1Frame) * size_t(carry));
  m->carry_count = carry;
  m->resample_pos = end - double(k);
}
