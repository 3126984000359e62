// DSP-1 command arithmetic against values worked out by hand from the
// fixed-point rules (Q15 products, truncating shifts, 16-bit words).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/chips/dsp1/hle_math.h"

namespace dsp1_math_test {

namespace {

using Words = std::vector<uint16_t>;

Words run(int16_t* math, uint8_t command, const Words& in, bool* ok = nullptr) {
  uint16_t out[DSP1_MAX_OUTPUTS] = {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};
  uint32_t count = 99;
  const bool done = dsp1_hle_execute(math, command, in.data(), uint32_t(in.size()), out, DSP1_MAX_OUTPUTS, &count);
  if (ok) *ok = done;
  return Words(out, out + (done ? count : 0));
}

TEST(Dsp1Math, CoarseSineTableIsTheTruncatedSine) {
  // The committed table must be the definition: sin(i x 2 pi / 256) x 32768,
  // truncated toward zero, limited to a signed word.
  for (int i = 0; i < 256; ++i) {
    const double exact = std::sin(i * 2.0 * 3.14159265358979323846 / 256.0) * 32768.0;
    double t = std::trunc(exact);
    if (t > 32767) t = 32767;
    if (t < -32768) t = -32768;
    EXPECT_EQ(dsp1_hle_sin_coarse(int16_t(uint16_t(i << 8 | 0x5A))), int(t)) << "entry " << i;
  }
}

TEST(Dsp1Math, SineAndCosine) {
  struct Case {
    uint16_t angle;
    int16_t sin, cos;
  };
  const Case cases[] = {
      {0x0000, 0, 32767},
      {0x4000, 32767, 0},
      {0x2000, 23170, 23170},      // table entries 32 and 96
      {0x0080, 401, 32767},        // 0 + (32767 x 402) >> 15; low byte 128 -> step 402
      {0x3FFF, 32767, 4},          // 32758 + 19 = 32777 limited; 804 - 800
      {0x7FFF, 3, -32767},         // 804 - 801; -32758 - 19 = -32777 limited
      {0xC000, -32767, 0},         // negative angles: sine negated, cosine of |a|
      {0xFF80, -401, 32767},
      {0x8000, 0, int16_t(0x8000)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dsp1_hle_sin(int16_t(c.angle)), c.sin) << std::hex << c.angle;
    EXPECT_EQ(dsp1_hle_cos(int16_t(c.angle)), c.cos) << std::hex << c.angle;
  }
}

TEST(Dsp1Math, Normalize) {
  struct Case {
    uint16_t value;
    int16_t exponent;
    uint16_t normalized;
    int16_t new_exponent;
  };
  const Case cases[] = {
      {0x4000, 0, 0x4000, 0},  {0x7FFF, 3, 0x7FFF, 3},   {0x0001, 0, 0x4000, -14}, {0x0080, 0, 0x4000, -7},
      {0x0000, 5, 0x0000, -10}, {0xFFFF, 0, 0x8000, -15}, {0xFF80, 0, 0x8000, -8},  {0xC000, 0, 0x8000, -1},
      {0xA000, 2, 0xA000, 2},
  };
  for (const Case& c : cases) {
    int16_t e = c.exponent;
    EXPECT_EQ(uint16_t(dsp1_hle_normalize(int16_t(c.value), &e)), c.normalized) << std::hex << c.value;
    EXPECT_EQ(e, c.new_exponent) << std::hex << c.value;
  }
}

TEST(Dsp1Math, Inverse) {
  struct Case {
    uint16_t coefficient;
    int16_t exponent;
    uint16_t out_coefficient;
    int16_t out_exponent;
  };
  const Case cases[] = {
      {0x0000, 0, 0x7FFF, 0x2F},
      {0x4000, 0, 0x7FFF, 1},
      {0xC000, 0, 0xC000, 2},
      {0x2000, 0, 0x7FFF, 2},   // doubled once to $4000
      {0x0001, 0, 0x7FFF, 15},  // 14 doublings
      // d = $6000: first guess 21845, then 21848, then 21846 (1 / 0.75 = 1.3333 x 2^14).
      {0x6000, 0, 0x5556, 1},
      {0xA000, 3, uint16_t(-21846), -2},
      // d = $7FFF: 16448, then 16386 twice.
      {0x7FFF, 0, 16386, 1},
      {0x8000, 0, uint16_t(-16386), 1},  // |$8000| taken as $7FFF
  };
  for (const Case& c : cases) {
    int16_t coefficient = 0, exponent = 0;
    dsp1_hle_inverse(int16_t(c.coefficient), c.exponent, &coefficient, &exponent);
    EXPECT_EQ(uint16_t(coefficient), c.out_coefficient) << std::hex << c.coefficient;
    EXPECT_EQ(exponent, c.out_exponent) << std::hex << c.coefficient;
  }
}

TEST(Dsp1Math, InverseNeverTurnsNegativeForPositiveInput) {
  // Near $4000 the first Newton step reaches $8000; the result must still
  // come out as a positive word.
  for (int c = 1; c < 0x8000; ++c) {
    int16_t coefficient = 0, exponent = 0;
    dsp1_hle_inverse(int16_t(c), 0, &coefficient, &exponent);
    ASSERT_GT(coefficient, 0) << c;
  }
}

TEST(Dsp1Math, SquareRootTable) {
  EXPECT_EQ(dsp1_hle_sqrt_entry(0), 0);
  EXPECT_EQ(dsp1_hle_sqrt_entry(16), 16383);  // isqrt($0FFFC001)
  EXPECT_EQ(dsp1_hle_sqrt_entry(25), 20479);  // isqrt(419404801)
  EXPECT_EQ(dsp1_hle_sqrt_entry(63), 32510);  // isqrt(1056900100) = 32510 exactly
  EXPECT_EQ(dsp1_hle_sqrt_entry(64), 32767);  // isqrt($3FFF0005): needs 64-bit products
}

struct CommandCase {
  const char* name;
  uint8_t command;
  Words in, out;
};

TEST(Dsp1Math, SimpleCommands) {
  const CommandCase cases[] = {
      {"multiply halves", 0x00, {0x4000, 0x4000}, {0x2000}},
      {"multiply near one", 0x00, {0x7FFF, 0x7FFF}, {0x7FFE}},
      {"multiply negative", 0x00, {0x8000, 0x4000}, {0xC000}},
      {"multiply -1 x -1 wraps", 0x00, {0x8000, 0x8000}, {0x8000}},
      {"multiply floors", 0x00, {0xFFFF, 0x0001}, {0xFFFF}},
      {"multiply or 1", 0x20, {0x4000, 0x4000}, {0x2001}},
      {"multiply or 1 of 0", 0x20, {0x0000, 0x0000}, {0x0001}},
      {"polar 0", 0x04, {0x0000, 0x1000}, {0x0000, 0x0FFF}},
      {"polar 45", 0x04, {0x2000, 0x7FFF}, {23169, 23169}},
      {"polar small angle", 0x04, {0x0080, 0x7FFF}, {400, 32766}},
      {"polar -90", 0x04, {0xC000, 0x1000}, {0xF000, 0x0000}},
      {"radius", 0x08, {0x4000, 0, 0}, {0x0000, 0x2000}},
      {"radius 3-4", 0x08, {3, 4, 0}, {50, 0}},
      {"radius of three", 0x08, {0x0100, 0x0100, 0x0100}, {0x0000, 0x0006}},
      {"radius at the 32-bit edge", 0x08, {0x8000, 0x8000, 0x8000}, {0x0000, 0x8000}},
      {"rotate 90", 0x0C, {0x4000, 0x1000, 0x2000}, {0x1FFF, 0xF001}},
      {"rotate 0", 0x0C, {0x0000, 0x1234, 0x5678}, {0x1233, 0x5677}},
      {"inverse", 0x10, {0x6000, 0x0000}, {0x5556, 0x0001}},
      {"inverse of 0", 0x10, {0x0000, 0x0000}, {0x7FFF, 0x002F}},
      {"range 0", 0x18, {0x4000, 0, 0, 0x4000}, {0x0000}},
      {"range positive", 0x18, {0x4000, 0x4000, 0, 0x4000}, {0x2000}},
      {"range negative", 0x18, {0, 0, 0, 0x4000}, {0xE000}},
      {"range at the 32-bit edge", 0x18, {0x8000, 0x8000, 0x8000, 0}, {0x8000}},
      {"distance 0", 0x28, {0, 0, 0}, {0}},
      {"distance 3-4", 0x28, {3, 4, 0}, {4}},  // 20479 >> 12: the table floors
      {"distance even shift", 0x28, {0x4000, 0, 0}, {0x3FFF}},
      // q = $3200: i = 25 with bit 9 set; plain interpolation keeps the
      // distance at 20479 (the true one is 20480).
      {"distance odd table step", 0x28, {0x5000, 0, 0}, {0x4FFF}},
      {"distance top of the table", 0x28, {0x7FFF, 0, 0}, {32765}},
      // Sums of 2^30 and more: a distance of 32768 or more saturates.
      {"distance 2^30 and above", 0x28, {0x7FFF, 0x7FFF, 0}, {0x7FFF}},
      {"distance of the largest sum", 0x28, {0x8000, 0x8000, 0x8000}, {0x7FFF}},
      {"no operation", 0x80, {}, {}},
  };
  int16_t math[DSP1_MATH_WORDS] = {};
  for (const CommandCase& c : cases) {
    bool ok = false;
    EXPECT_EQ(run(math, c.command, c.in, &ok), c.out) << c.name;
    EXPECT_TRUE(ok) << c.name;
  }
}

TEST(Dsp1Math, DistanceIsCloseToTheTrueLength) {
  // Plain interpolation between table entries stays within a few units of
  // the exact length over the whole single-axis range.
  int16_t math[DSP1_MATH_WORDS] = {};
  for (int x = 1; x < 0x8000; x += 3) {
    const Words out = run(math, 0x28, {uint16_t(x), 0, 0});
    ASSERT_EQ(out.size(), 1u);
    ASSERT_LE(std::abs(int(int16_t(out[0])) - x), 4) << x;
  }
}

// Camera: Fx = Fy = Fz = 0, Lfe = $100, Les = $80, Aas = 0, Azs = $1000 (22.5
// degrees). SinAzs 12539, CosAzs 30273; camera point (0, 49, 118); Les
// normalises to $4000 with exponent -7; the Fz term 236 to 30208 (shift 7).
const Words kTilted = {0, 0, 0, 0x100, 0x80, 0, 0x1000};

TEST(Dsp1Math, ProjectionCommands) {
  struct Case {
    const char* name;
    Words parameters;
    Words view;  // outputs of $02
    Words point, screen;
    uint16_t line;
    Words raster;
  };
  const Case cases[] = {
      // Level camera: SinAzs 0, so the vanishing line saturates (Vva $8001)
      // and the raster rows have no cross terms.
      {"level", {0, 0, 0, 0x100, 0x80, 0, 0}, {0, 0x8001, 0, 0}, {0x40, 0x100, 128}, {63, 255, 255}, 0, {513, 0, 0, 513}},
      // Tilted: Vva = -19737 >> 6; Cy = 97 - 96 after the tilt correction.
      {"tilted", kTilted, {0, uint16_t(-309), 0, 1}, {0x100, 0x200, 0}, {555, 1025, 555}, 0x10, {486, 0, 0, 526}},
  };
  for (const Case& c : cases) {
    int16_t math[DSP1_MATH_WORDS] = {};
    EXPECT_EQ(run(math, 0x02, c.parameters), c.view) << c.name;
    EXPECT_EQ(math[18], 1) << c.name;
    EXPECT_EQ(run(math, 0x06, c.point), c.screen) << c.name;
    EXPECT_EQ(run(math, 0x0A, {c.line}), c.raster) << c.name;
  }
}

TEST(Dsp1Math, RefusedCalls) {
  int16_t math[DSP1_MATH_WORDS] = {};
  uint16_t in[8] = {}, out[4] = {};
  uint32_t count = 7;
  struct Case {
    const char* name;
    uint8_t command;
    uint32_t inputs, capacity;
    bool null_in, null_out;
  };
  const Case cases[] = {
      {"unknown command", 0x01, 0, 4, false, false},
      {"unknown high command", 0x81, 0, 4, false, false},
      {"command $FF", 0xFF, 0, 4, false, false},
      {"too few inputs", 0x00, 1, 4, false, false},
      {"too many inputs", 0x00, 3, 4, false, false},
      {"output buffer too small", 0x02, 7, 3, false, false},
      {"no input buffer", 0x00, 2, 4, true, false},
      {"no output buffer", 0x00, 2, 4, false, true},
      {"projection before parameters", 0x06, 3, 4, false, false},
      {"raster before parameters", 0x0A, 1, 4, false, false},
  };
  for (const Case& c : cases) {
    count = 7;
    EXPECT_FALSE(dsp1_hle_execute(math, c.command, c.null_in ? nullptr : in, c.inputs, c.null_out ? nullptr : out,
                                  c.capacity, &count))
        << c.name;
    EXPECT_EQ(count, 0u) << c.name;
  }
  EXPECT_FALSE(dsp1_hle_execute(nullptr, 0x00, in, 2, out, 4, &count));
  EXPECT_FALSE(dsp1_hle_execute(math, 0x00, in, 2, out, 4, nullptr));
}

TEST(Dsp1Math, ParameterAngleGuard) {
  struct Case {
    uint16_t azs;
    bool accepted;
  };
  const Case cases[] = {{0x3800, true}, {0xC800, true}, {0x0000, true}, {0x3801, false}, {0xC7FF, false}, {0x8000, false}};
  for (const Case& c : cases) {
    int16_t math[DSP1_MATH_WORDS] = {};
    bool ok = false;
    ASSERT_EQ(run(math, 0x02, kTilted).size(), 4u);
    Words p = kTilted;
    p[6] = c.azs;
    run(math, 0x02, p, &ok);
    EXPECT_EQ(ok, c.accepted) << std::hex << c.azs;
    // A refused $02 leaves no valid parameters behind, even after a good one.
    run(math, 0x06, {1, 2, 3}, &ok);
    EXPECT_EQ(ok, c.accepted) << std::hex << c.azs;
    run(math, 0x0A, {0}, &ok);
    EXPECT_EQ(ok, c.accepted) << std::hex << c.azs;
  }
}

TEST(Dsp1Math, MathResetClearsParameters) {
  int16_t math[DSP1_MATH_WORDS];
  for (int16_t& w : math) w = 0x55;
  dsp1_hle_math_reset(math);
  for (int16_t w : math) EXPECT_EQ(w, 0);
  dsp1_hle_math_reset(nullptr);
  bool ok = true;
  run(math, 0x06, {1, 2, 3}, &ok);
  EXPECT_FALSE(ok);
}

TEST(Dsp1Math, WordCounts) {
  struct Case {
    uint8_t command, in, out;
  };
  const Case cases[] = {{0x00, 2, 1}, {0x20, 2, 1}, {0x02, 7, 4}, {0x04, 2, 2}, {0x06, 3, 3}, {0x08, 3, 2},
                        {0x0A, 1, 4}, {0x0C, 3, 2}, {0x10, 2, 2}, {0x18, 4, 1}, {0x28, 3, 1}, {0x80, 0, 0}};
  int known = 0;
  for (int c = 0; c < 256; ++c) known += dsp1_command_word_counts(uint8_t(c), nullptr, nullptr);
  EXPECT_EQ(known, int(std::size(cases)));
  for (const Case& c : cases) {
    uint8_t in = 0xFF, out = 0xFF;
    ASSERT_TRUE(dsp1_command_word_counts(c.command, &in, &out)) << int(c.command);
    EXPECT_EQ(in, c.in);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace

}  // namespace dsp1_math_test
