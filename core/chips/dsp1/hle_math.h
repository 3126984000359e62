// The DSP-1's command arithmetic, computed directly from the input words:
// Q15 products, sines from a 256-entry coarse table corrected by the
// derivative, reciprocals by normalisation and two Newton steps, and block
// normalisation with saturating denormalisation for the projection commands.
//
// The math state is 19 signed words (k0-k18) that command $02 fills and
// commands $06 and $0A read; it lives in the DSP-1's save block.
#pragma once
#include <cstdint>

constexpr uint32_t DSP1_MATH_WORDS = 19;
constexpr uint32_t DSP1_MAX_INPUTS = 7;
constexpr uint32_t DSP1_MAX_OUTPUTS = 4;

// Input and output word counts of a command the high-level path knows;
// false for any other command byte (and for $81-$FF).
bool dsp1_command_word_counts(uint8_t command, uint8_t* inputs, uint8_t* outputs);

// Runs one command on `math` (DSP1_MATH_WORDS words). False, with no outputs,
// for an unknown command, an input count that is not the command's, too small
// an output buffer, a missing buffer, or a failed guard ($02 with Azs outside
// -$3800..$3800, $06 and $0A before a valid $02, $28 below its table range).
bool dsp1_hle_execute(int16_t* math, uint8_t command, const uint16_t* inputs, uint32_t input_count,
                      uint16_t* outputs, uint32_t output_capacity, uint32_t* output_count);
// Zeroes the math state; null is ignored.
void dsp1_hle_math_reset(int16_t* math);

// Primitives (angles: $8000 = -pi .. $7FFF = just below pi).
int16_t dsp1_hle_sin_coarse(int16_t angle);  // the table entry of the angle's high byte
int16_t dsp1_hle_sin(int16_t angle);
int16_t dsp1_hle_cos(int16_t angle);
// Shifts `value` left until bit 14 differs from the sign (at most 15) and
// takes the shift off *exponent.
int16_t dsp1_hle_normalize(int16_t value, int16_t* exponent);
// Reciprocal of coefficient x 2^exponent as a coefficient and an exponent.
void dsp1_hle_inverse(int16_t coefficient, int16_t exponent, int16_t* out_coefficient, int16_t* out_exponent);
// Square-root table entry i (0-64): isqrt((i x $3FFF0005) >> 6).
uint16_t dsp1_hle_sqrt_entry(uint32_t i);
