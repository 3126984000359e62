// DSP-1 command arithmetic. Every product of two 16-bit words is formed in
// 32 or 64 bits and every stored word keeps its low 16 bits, the way the
// chip's 16-bit registers do; nothing here relies on signed overflow.
#include "core/chips/dsp1/hle_math.h"

#include <cstring>

namespace {

// sin(i x 2 pi / 256) x 32768, truncated toward zero and limited to
// -$8000..$7FFF, for the angle's high byte i. Kept as data so the results do
// not depend on the C library's sine; the entries lie at least 1e-6 away from
// an integer except at 0 and +-90 degrees, so any correct sine gives them.
constexpr int16_t kSinCoarse[256] = {
    0, 804, 1607, 2410, 3211, 4011, 4808, 5602, 6392, 7179, 7961, 8739, 9512, 10278, 11039, 11793,
    12539, 13278, 14010, 14732, 15446, 16151, 16846, 17530, 18204, 18868, 19519, 20159, 20787, 21403, 22005, 22594,
    23170, 23732, 24279, 24812, 25330, 25832, 26319, 26790, 27245, 27684, 28106, 28511, 28898, 29269, 29621, 29956,
    30273, 30572, 30852, 31114, 31357, 31581, 31785, 31971, 32138, 32285, 32413, 32521, 32610, 32679, 32728, 32758,
    32767, 32758, 32728, 32679, 32610, 32521, 32413, 32285, 32138, 31971, 31785, 31581, 31357, 31114, 30852, 30572,
    30273, 29956, 29621, 29269, 28898, 28511, 28106, 27684, 27245, 26790, 26319, 25832, 25330, 24812, 24279, 23732,
    23170, 22594, 22005, 21403, 20787, 20159, 19519, 18868, 18204, 17530, 16846, 16151, 15446, 14732, 14010, 13278,
    12539, 11793, 11039, 10278, 9512, 8739, 7961, 7179, 6392, 5602, 4808, 4011, 3211, 2410, 1607, 804,
    0, -804, -1607, -2410, -3211, -4011, -4808, -5602, -6392, -7179, -7961, -8739, -9512, -10278, -11039, -11793,
    -12539, -13278, -14010, -14732, -15446, -16151, -16846, -17530, -18204, -18868, -19519, -20159, -20787, -21403, -22005, -22594,
    -23170, -23732, -24279, -24812, -25330, -25832, -26319, -26790, -27245, -27684, -28106, -28511, -28898, -29269, -29621, -29956,
    -30273, -30572, -30852, -31114, -31357, -31581, -31785, -31971, -32138, -32285, -32413, -32521, -32610, -32679, -32728, -32758,
    -32768, -32758, -32728, -32679, -32610, -32521, -32413, -32285, -32138, -31971, -31785, -31581, -31357, -31114, -30852, -30572,
    -30273, -29956, -29621, -29269, -28898, -28511, -28106, -27684, -27245, -26790, -26319, -25832, -25330, -24812, -24279, -23732,
    -23170, -22594, -22005, -21403, -20787, -20159, -19519, -18868, -18204, -17530, -16846, -16151, -15446, -14732, -14010, -13278,
    -12539, -11793, -11039, -10278, -9512, -8739, -7961, -7179, -6392, -5602, -4808, -4011, -3211, -2410, -1607, -804,
};

// k-word indexes of the math state.
enum : uint32_t {
  kSinAas = 0,
  kCosAas = 1,
  kSinAzs = 2,
  kCosAzs = 3,
  kK4 = 4,         // (SinAzs x -SinAas) >> 15
  kK5 = 5,         // (CosAas x SinAzs) >> 15
  kK6 = 6,         // (CosAzs x $7FFF) >> 15
  kCamX = 7,       // camera point
  kCamY = 8,
  kCamZ = 9,
  kLesNorm = 10,   // Les normalised ...
  kLesExp = 11,    // ... and its exponent
  kLes = 12,
  kFzNorm = 13,    // the normalised Fz term ...
  kFzExp = 14,     // ... and its exponent (a negative shift)
  kLesCos = 15,    // (Les x CosAzs) >> 15
  kInvCos = 16,    // the inverse of CosAzs ...
  kInvCosExp = 17, // ... and its exponent
  kValid = 18,     // 1 once a $02 succeeded
};

struct Command {
  uint8_t code, inputs, outputs;
};
constexpr Command kCommands[] = {
    {0x00, 2, 1}, {0x20, 2, 1}, {0x02, 7, 4}, {0x04, 2, 2}, {0x06, 3, 3}, {0x08, 3, 2},
    {0x0A, 1, 4}, {0x0C, 3, 2}, {0x10, 2, 2}, {0x18, 4, 1}, {0x28, 3, 1}, {0x80, 0, 0},
};

// The low 16 bits as a signed word.
inline int16_t s16(int64_t v) { return int16_t(uint16_t(uint64_t(v))); }
// Left shift without signed overflow: the bits above 64 are dropped.
inline int64_t shl(int64_t v, int n) { return int64_t(uint64_t(v) << n); }
// a x b >> 15 of two words, kept to 16 bits.
inline int16_t q15(int32_t a, int32_t b) { return s16((int64_t(a) * b) >> 15); }
inline int32_t product(int32_t a, int32_t b) { return int32_t(int64_t(a) * b); }  // |a|, |b| <= $8000
inline bool bit30(int32_t v) { return (uint32_t(v) >> 30) & 1; }

// The left shift that normalises a word: the smallest d in 0-14 with bit
// 14 - d set, else 15.
int lz15(int32_t v) {
  const uint32_t u = uint16_t(v);
  for (int d = 0; d < 15; ++d)
    if (u & (0x4000u >> d)) return d;
  return 15;
}

// The left shift (0-30) that brings a 32-bit value's magnitude to bit 29.
int nz32(int32_t v) {
  const uint32_t u = uint32_t(v ^ (v >> 31));
  int d = 0;
  while (d < 30 && !(u & (1u << (29 - d)))) ++d;
  return d;
}

// The 16-bit mantissa of a 32-bit value shifted by nz32's amount.
int16_t fix32(int32_t v, int d) {
  const int64_t r = shl(v, d) >> 15;
  return s16(d == 4 ? r - ((v >> 11) & 15) : r);
}

// Denormalises v by exponent e: saturates for e > 0, shifts right for e < 0.
int16_t sat(int32_t e, int32_t v) {
  if (e > 0) return v > 0 ? int16_t(0x7FFF) : v < 0 ? int16_t(-0x7FFF) : int16_t(0);
  if (e < 0) return -e >= 16 ? int16_t(0) : s16(v >> -e);
  return s16(v);
}

// A word normalised by lz15 with the sign taken from bit 30 of the product
// it came from: (v << shift) as a word, and the shift.
int16_t norm_by_product(int16_t v, int32_t product_of_v, int* shift) {
  *shift = lz15(bit30(product_of_v) ? ~int32_t(v) : v);
  return s16(shl(v, *shift));
}

// Squares of three (or four) words: at most 3 x 2^30, exact in 64 bits.
inline int64_t sum_squares(int16_t x, int16_t y, int16_t z) {
  return int64_t(x) * x + int64_t(y) * y + int64_t(z) * z;
}

uint32_t isqrt64(uint64_t v) {
  uint64_t r = 0;
  for (uint64_t bit = uint64_t(1) << 62; bit; bit >>= 2) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
  }
  return uint32_t(r);
}

// Distance: the square root of x^2 + y^2 + z^2 through the interpolated
// table. Sums of 2^30 and above (a distance of 32768 or more, which a word
// cannot hold) give $7FFF. False when the normalised value falls below the
// table.
bool distance(int16_t x, int16_t y, int16_t z, int16_t* out) {
  const uint64_t s = uint64_t(sum_squares(x, y, z));
  if (s == 0) {
    *out = 0;
    return true;
  }
  if (s >= (uint64_t(1) << 30)) {
    *out = 0x7FFF;
    return true;
  }
  int m = 0;  // s < 2^30 and nonzero: at most 29 shifts bring bit 29 up
  while (!((s << m) & (uint64_t(1) << 29))) ++m;
  uint32_t q = uint32_t((s << m) >> 15) & 0xFFFF;
  if (m & 1) q >>= 1;
  if (q < 0x2000) return false;
  const uint32_t i = q >> 9;  // 16-63
  const int32_t r0 = dsp1_hle_sqrt_entry(i), r1 = dsp1_hle_sqrt_entry(i + 1);
  const int32_t r = (((r1 - r0) * int32_t(q & 0x1FF)) >> 9) + r0;
  *out = s16(r >> (m >> 1));
  return true;
}

// $02: projection parameters Fx, Fy, Fz, Lfe, Les, Aas, Azs -> Vof, Vva, Cx, Cy.
bool parameter(int16_t* k, const int16_t* in, int16_t* out) {
  const int16_t fx = in[0], fy = in[1], fz = in[2], lfe = in[3], les = in[4], aas = in[5], azs = in[6];
  k[kValid] = 0;
  if (((uint32_t(uint16_t(azs)) + 0x3800) & 0xFFFF) > 0x7000) return false;

  k[kSinAas] = dsp1_hle_sin(aas);
  k[kCosAas] = dsp1_hle_cos(aas);
  k[kSinAzs] = dsp1_hle_sin(azs);
  k[kCosAzs] = dsp1_hle_cos(azs);
  k[kK6] = q15(k[kCosAzs], 0x7FFF);
  k[kK5] = q15(k[kCosAas], k[kSinAzs]);
  k[kK4] = q15(k[kSinAzs], -int32_t(k[kSinAas]));

  int16_t cx = s16(fx + q15(lfe, k[kK4]));
  k[kCamX] = s16(cx - q15(k[kK4], les));
  int16_t cy = s16(fy + q15(k[kK5], lfe));
  k[kCamY] = s16(cy - q15(k[kK5], les));
  const int16_t r = s16(fz + q15(k[kK6], lfe));
  k[kCamZ] = s16(r - q15(k[kK6], les));
  k[kLes] = les;

  k[kLesExp] = 0;
  k[kLesNorm] = dsp1_hle_normalize(les, &k[kLesExp]);

  const int g = lz15(r ^ (r >> 15));
  k[kFzNorm] = s16(shl(r, g));
  k[kFzExp] = int16_t(-g);

  // The centre moves by the vertical tilt.
  int16_t c, e;
  dsp1_hle_inverse(k[kCosAzs], 0, &c, &e);
  const int32_t t = product(c, k[kFzNorm]);
  int a;
  int16_t o = norm_by_product(s16(t >> 15), t, &a);
  o = sat(e - g - a, o);
  const int16_t q = q15(k[kSinAzs], o);
  cx = s16(cx + q15(k[kSinAas], q));
  cy = s16(cy - q15(q, k[kCosAas]));

  // Vertical position of the vanishing line.
  const int32_t les_cos = product(les, k[kCosAzs]);
  const int16_t h = s16(les_cos >> 15);
  k[kLesCos] = h;
  int16_t c2, f;
  dsp1_hle_inverse(k[kSinAzs], 0, &c2, &f);
  int b;
  const int16_t hn = norm_by_product(h, les_cos, &b);
  const int32_t u = product(c2, hn);
  const int16_t un = s16(u >> 15);
  a = lz15(un ^ (bit30(u) ? -1 : 0));
  const int16_t vva = sat(f - b - a, -int32_t(s16(shl(un, a))));

  out[0] = 0;
  out[1] = vva;
  out[2] = cx;
  out[3] = cy;
  dsp1_hle_inverse(k[kCosAzs], 0, &k[kInvCos], &k[kInvCosExp]);
  k[kValid] = 1;
  return true;
}

// One step-2 operand of $06: v shifted right by a positive shift, 0 from 16
// on, else scaled by $7FFF >> 15.
int16_t align(int16_t v, int shift) {
  if (shift >= 16) return 0;
  if (shift > 0) return int16_t(v >> shift);
  return q15(v, 0x7FFF);
}

// $06: point X, Y, Z -> screen H, V and scale.
bool project(const int16_t* k, const int16_t* in, int16_t* out) {
  if (!k[kValid]) return false;
  const int32_t dx = int32_t(in[0]) - k[kCamX], dy = int32_t(in[1]) - k[kCamY], dz = int32_t(in[2]) - k[kCamZ];
  const int l = nz32(dx), kk = nz32(dy), j = nz32(dz);
  const int16_t nx = fix32(dx, l);
  const int16_t ny = int16_t(fix32(dy, kk) >> 1);
  const int16_t nz = int16_t(fix32(dz, j) >> 1);

  int e = l - 1;
  if (kk - 1 < e) e = kk - 1;
  if (j - 1 < e) e = j - 1;
  const int16_t ax = align(int16_t(nx >> 1), l - 1 - e);
  const int16_t ay = align(ny, kk - 1 - e);
  const int16_t az = align(nz, j - 1 - e);

  // Depth along the view axis. |dx|, |dy|, |dz| < 2^16 keep e at 12 or more,
  // so E is at most 4 and p << E stays within 21 bits.
  const int E = 16 - e;
  int64_t p = s16(-int32_t(q15(k[kK6], az)) - q15(k[kK5], ay) - q15(ax, k[kK4]));
  p = E < 0 ? p >> -E : shl(p, E);
  const int32_t w = int32_t((p == -1 ? 0 : p >> 1) + k[kLes]);

  const int i = nz32(w);
  int16_t c, ce;
  dsp1_hle_inverse(fix32(w, i), 0, &c, &ce);
  const int32_t m = product(c, k[kLesNorm]);
  const int16_t C = s16(m >> 15);
  const int A = 15 - i;
  const int base = E + k[kLesExp] - A;

  const int16_t hx = s16(int32_t(q15(ax, q15(k[kCosAas], 0x7FFF))) + q15(ay, q15(k[kSinAas], 0x7FFF)));
  const int32_t th = product(C, hx);
  int a;
  const int16_t h = norm_by_product(s16(th >> 15), th, &a);
  out[0] = sat(base - a, h);

  const int16_t vy = s16(int32_t(q15(q15(k[kCosAzs], k[kCosAas]), ay)) + q15(q15(-int32_t(k[kSinAzs]), 0x7FFF), az) +
                         q15(q15(k[kCosAzs], -int32_t(k[kSinAas])), ax));
  const int32_t tv = product(C, vy);
  const int16_t v = norm_by_product(s16(tv >> 15), tv, &a);
  out[1] = sat(base - a, v);

  const int16_t sc = norm_by_product(C, m, &a);
  out[2] = sat(k[kLesExp] + ce - A - a - 7, sc);
  return true;
}

// $0A: raster line -> An, Bn, Cn, Dn.
bool raster(const int16_t* k, int16_t line, int16_t* out) {
  if (!k[kValid]) return false;
  int16_t c, e;
  dsp1_hle_inverse(s16(q15(k[kSinAzs], line) + k[kLesCos]), 7, &c, &e);
  const int32_t m = product(k[kFzNorm], c);
  const int16_t s = s16(m >> 15);
  int a;
  const int16_t sn = norm_by_product(s, m, &a);
  const int16_t P = sat(e + k[kFzExp] - a, sn);
  const int32_t n = product(k[kInvCos], s);
  const int16_t nn = s16(n >> 15);
  const int b = lz15(nn ^ (bit30(n) ? -1 : 0));
  const int16_t Q = sat(e + k[kFzExp] + k[kInvCosExp] - b, s16(shl(nn, b)));
  out[0] = q15(P, k[kCosAas]);
  out[1] = q15(Q, -int32_t(k[kSinAas]));
  out[2] = q15(P, k[kSinAas]);
  out[3] = q15(Q, k[kCosAas]);
  return true;
}

}  // namespace

bool dsp1_command_word_counts(uint8_t command, uint8_t* inputs, uint8_t* outputs) {
  for (const Command& c : kCommands)
    if (c.code == command) {
      if (inputs) *inputs = c.inputs;
      if (outputs) *outputs = c.outputs;
      return true;
    }
  return false;
}

void dsp1_hle_math_reset(int16_t* math) {
  if (math) std::memset(math, 0, DSP1_MATH_WORDS * sizeof *math);
}

int16_t dsp1_hle_sin_coarse(int16_t angle) { return kSinCoarse[uint16_t(angle) >> 8]; }

// The coarse entry plus the derivative (the entry a quarter turn on) times
// the low byte's share of a step: (low x 102944) >> 15 is low x pi / 256 in Q8
// steps of the table.
int16_t dsp1_hle_sin(int16_t angle) {
  if (angle < 0) return angle == -0x8000 ? int16_t(0) : int16_t(-dsp1_hle_sin(int16_t(-angle)));
  const int32_t step = ((angle & 0xFF) * 102944) >> 15;
  const int32_t r = dsp1_hle_sin_coarse(angle) + ((dsp1_hle_sin_coarse(s16(angle + 0x4000)) * step) >> 15);
  return int16_t(r > 0x7FFF ? 0x7FFF : r);
}

int16_t dsp1_hle_cos(int16_t angle) {
  if (angle == -0x8000) return int16_t(-0x8000);
  if (angle < 0) angle = int16_t(-angle);
  const int32_t step = ((angle & 0xFF) * 102944) >> 15;
  const int32_t r = dsp1_hle_sin_coarse(s16(angle + 0x4000)) - ((dsp1_hle_sin_coarse(angle) * step) >> 15);
  return int16_t(r < -0x7FFF ? -0x7FFF : r);
}

int16_t dsp1_hle_normalize(int16_t value, int16_t* exponent) {
  const int i = lz15(value < 0 ? ~int32_t(value) : value);
  if (exponent) *exponent = s16(*exponent - i);
  return s16(shl(value, i));
}

void dsp1_hle_inverse(int16_t coefficient, int16_t exponent, int16_t* out_coefficient, int16_t* out_exponent) {
  int16_t c = 0x7FFF, e = 0x002F;
  if (coefficient != 0) {
    const bool negative = coefficient < 0;
    int32_t d = negative ? (coefficient == -0x8000 ? 0x7FFF : -int32_t(coefficient)) : coefficient;
    int32_t x = exponent;
    while (d < 0x4000) {  // d is nonzero: at most 14 doublings
      d <<= 1;
      --x;
    }
    if (d == 0x4000) {
      if (negative) {
        c = int16_t(-0x4000);
        --x;
      } else {
        c = 0x7FFF;
      }
    } else {
      int32_t h = int32_t((int64_t(d / 128) * 64 + 0x20000000) / (d & ~0x7F));
      if (h > 0x7FFF) h = 0x7FFF;
      for (int n = 0; n < 2; ++n) h = (h - ((h * ((d * h) >> 15)) >> 15)) * 2;  // d, h < 2^15
      c = s16(negative ? -h : h);
    }
    e = s16(1 - x);
  }
  if (out_coefficient) *out_coefficient = c;
  if (out_exponent) *out_exponent = e;
}

uint16_t dsp1_hle_sqrt_entry(uint32_t i) {
  if (i > 64) i = 64;
  return uint16_t(isqrt64((uint64_t(i) * 0x3FFF0005u) >> 6));
}

bool dsp1_hle_execute(int16_t* math, uint8_t command, const uint16_t* inputs, uint32_t input_count,
                      uint16_t* outputs, uint32_t output_capacity, uint32_t* output_count) {
  if (output_count) *output_count = 0;
  uint8_t need_in = 0, need_out = 0;
  if (!math || !output_count || !dsp1_command_word_counts(command, &need_in, &need_out)) return false;
  if (input_count != need_in || output_capacity < need_out || (need_in && !inputs) || (need_out && !outputs))
    return false;

  int16_t in[DSP1_MAX_INPUTS] = {};
  int16_t out[DSP1_MAX_OUTPUTS] = {};
  for (uint32_t n = 0; n < need_in; ++n) in[n] = int16_t(inputs[n]);
  bool ok = true;
  switch (command) {
    case 0x00:
      out[0] = q15(in[0], in[1]);
      break;
    case 0x20:
      out[0] = int16_t(q15(in[0], in[1]) | 1);
      break;
    case 0x02:
      ok = parameter(math, in, out);
      break;
    case 0x04:
      out[0] = q15(in[1], dsp1_hle_sin(in[0]));
      out[1] = q15(in[1], dsp1_hle_cos(in[0]));
      break;
    case 0x06:
      ok = project(math, in, out);
      break;
    case 0x08: {
      // Radius: the 33-bit value 2 x (x^2 + y^2 + z^2) as low and high word.
      const int64_t s = sum_squares(in[0], in[1], in[2]);
      out[0] = s16(s * 2);
      out[1] = s16(s >> 15);
      break;
    }
    case 0x0A:
      ok = raster(math, in[0], out);
      break;
    case 0x0C: {
      const int16_t c = dsp1_hle_cos(in[0]), s = dsp1_hle_sin(in[0]);
      out[0] = s16(int32_t(q15(c, in[1])) + q15(s, in[2]));
      out[1] = s16(int32_t(q15(c, in[2])) - q15(s, in[1]));
      break;
    }
    case 0x10:
      dsp1_hle_inverse(in[0], in[1], &out[0], &out[1]);
      break;
    case 0x18:
      out[0] = s16((sum_squares(in[0], in[1], in[2]) - int64_t(in[3]) * in[3]) >> 15);
      break;
    case 0x28:
      ok = distance(in[0], in[1], in[2], &out[0]);
      break;
    case 0x80:
      break;
    default:
      ok = false;
      break;
  }
  if (!ok) return false;
  for (uint32_t n = 0; n < need_out; ++n) outputs[n] = uint16_t(out[n]);
  *output_count = need_out;
  return true;
}
