// Colour math and the conversion to output pixels, shared by the layered
// compose, the per-pixel renderer and HD Mode 7. The brightness tables fold
// the 5-to-8-bit expansion, the INIDISP brightness, saturation and halving
// into one lookup per channel.
#pragma once
#include <algorithm>
#include <cstdint>

#include "core/ppu/ppu.h"

namespace ppu_math {

// CGWSEL selector fields (2 bits) against the colour window: 0 always, 1
// inside, 2 outside, 3 never. Bits 4-5 allow math, bits 6-7 keep the main
// colour (else it is clipped to black).
inline bool select_by_window(unsigned field, bool inside) {
  switch (field & 3) {
    case 0: return true;
    case 1: return inside;
    case 2: return !inside;
    default: return false;
  }
}

// 0x00RRGGBB through a brightness table from 5-bit channel values (0-63).
inline uint32_t to_output(const uint8_t* table, int r, int g, int b) {
  return uint32_t(table[r]) << 16 | uint32_t(table[g]) << 8 | table[b];
}
inline uint32_t to_output(const uint8_t* table, uint16_t bgr555) {
  return to_output(table, bgr555 & 31, (bgr555 >> 5) & 31, (bgr555 >> 10) & 31);
}

// What colour math does to one pixel (bits), decided from its main screen
// pixel, its sub screen pixel and the colour window.
using Decision = uint8_t;
constexpr Decision MATH_KEPT = 1 << 0;    // the main colour shows (else it is clipped to black)
constexpr Decision MATH_ON = 1 << 1;      // the pixel takes colour math
constexpr Decision MATH_HALVE = 1 << 2;   // the result is halved
constexpr Decision MATH_SCREEN = 1 << 3;  // the operand is the other screen's colour, else the fixed colour

// A colour's channels 10 bits apart: red in bits 0-4, green in 10-14, blue
// in 20-24, so one integer operation adds or subtracts all three.
using Channels = uint32_t;
inline Channels spread(uint32_t bgr555) { return (bgr555 & 0x1F) | (bgr555 & 0x3E0) << 5 | (bgr555 & 0x7C00) << 10; }

// 0x00RRGGBB through a brightness table from channels of 0-63.
inline uint32_t channels_output(const uint8_t* table, Channels c) {
  return to_output(table, c & 63, (c >> 10) & 63, (c >> 20) & 63);
}

// The line's colour math registers.
struct Setup {
  uint8_t layers;  // CGADSUB bits 0-5: BG1-BG4, sprites (palettes 4-7), backdrop
  bool subtract;   // CGADSUB bit 7
  bool halve;      // CGADSUB bit 6
  bool use_sub;    // CGWSEL bit 1: the sub screen is the operand
  uint16_t fixed;  // COLDATA
  Channels fixed_channels;
  // MATH_HALVE and MATH_SCREEN for a pixel whose sub screen shows a layer
  // [0] or gave the backdrop [1]: with the sub screen as the operand, the
  // backdrop makes the operand the fixed colour and cancels halving.
  Decision operand[2];
};

inline Setup setup(const Ppu* p) {
  Setup m;
  m.layers = p->regs.cgadsub & 0x3F;
  m.subtract = p->regs.cgadsub & 0x80;
  m.halve = p->regs.cgadsub & 0x40;
  m.use_sub = p->regs.cgwsel & 2;
  m.fixed = p->regs.fixed_color & 0x7FFF;
  m.fixed_channels = spread(m.fixed);
  const Decision halve = m.halve ? MATH_HALVE : 0;
  m.operand[0] = m.use_sub ? Decision(halve | MATH_SCREEN) : halve;
  m.operand[1] = m.use_sub ? 0 : halve;
  return m;
}

// Whether a pixel of layer 0-15 takes math: sprites with palettes 0-3
// (layer 6) never do, nor do layers past the backdrop (bits 6 and 7 of
// `layers` are clear).
inline bool takes_math(const Setup& m, int layer) { return m.layers >> layer & 1; }

// Channels c plus or minus the operand, clamped per channel, then halved
// or not: the output.
[[gnu::always_inline]] inline uint32_t apply(const Ppu* p, const Setup& m, Channels c, Channels operand, bool halve) {
  Channels s;
  if (m.subtract) {
    // Bit 9 of a channel (set beforehand) survives where the channel does
    // not go below 0; the others clamp to 0.
    s = (c | 0x20080200u) - operand;
    s &= ((s >> 9) & 0x00100401u) * 31;
  } else {
    s = c + operand;  // 0-62 per channel
  }
  return channels_output(halve ? p->half_table : p->bright_table, s);
}

inline Decision decide(const Setup& m, bool kept, bool math, bool sub_transparent) {
  return Decision((kept ? MATH_KEPT : 0) | (math ? MATH_ON : 0) | m.operand[sub_transparent ? 1 : 0]);
}

// A colour through a decision: `screen` is the operand when the decision
// takes the other screen's colour.
[[gnu::always_inline]] inline uint32_t blend(const Ppu* p, const Setup& m, Decision d, Channels colour,
                                             Channels screen) {
  // Without math the operand is 0 and nothing is halved: the colour as it
  // is, or black where it is clipped (brightness entry 0 is 0). Selects, not
  // branches: which pixels take math is as random as the picture.
  const Channels operand = (d & MATH_ON) ? ((d & MATH_SCREEN) ? screen : m.fixed_channels) : 0;
  const bool halve = (d & (MATH_ON | MATH_HALVE)) == (MATH_ON | MATH_HALVE);
  // A clipped pixel still takes its operand.
  return apply(p, m, (d & MATH_KEPT) ? colour : 0, operand, halve);
}

// One output pixel from resolved colours (BGR555). `sub` is the sub
// screen's colour and `sub_transparent` says it gave the backdrop.
inline uint32_t pixel(const Ppu* p, const Setup& m, uint16_t main, bool kept, bool math, uint16_t sub,
                      bool sub_transparent) {
  return blend(p, m, decide(m, kept, math, sub_transparent), spread(main), spread(sub));
}

// Hires and pseudo-hires: each screen column shows two halves, the sub
// screen's pixel first and then the main screen's. The main half is the
// pixel above. The sub half is the sub screen's colour (the fixed colour
// where it gave the backdrop) taken through the decision of the column to
// the left (the same clip, math on or off, add or subtract and halving)
// with the roles of the screens swapped: where the other screen is the
// operand (CGWSEL bit 1) it is that column's main colour, which is never
// transparent, else the fixed colour. At one pixel per column the two
// halves are averaged (what a TV shows of them).
struct HiresLeft {
  Decision decision;
  Channels main;  // the column's main colour
};

// The left neighbour of a line's first column: the backdrop outside every
// window.
inline HiresLeft hires_line_start(const Ppu* p, const Setup& m) {
  const bool kept = select_by_window(p->regs.cgwsel >> 6, false);
  const bool math = select_by_window(p->regs.cgwsel >> 4, false) && takes_math(m, 5);
  return {decide(m, kept, math, true), spread(p->cgram[0])};
}

inline uint32_t average(uint32_t a, uint32_t b) { return ((a ^ b) & 0xFEFEFE) / 2 + (a & b); }

// The output of a column whose main half is `main_half` and whose sub
// screen colour is `sub` (transparent: the backdrop), after the column
// `left`; `left` becomes this column (its decision `d`, main colour `main`).
[[gnu::always_inline]] inline uint32_t hires_pixel(const Ppu* p, const Setup& m, HiresLeft& left, Decision d,
                                                   Channels main, uint32_t main_half, Channels sub,
                                                   bool sub_transparent) {
  const Decision sub_decision = Decision((left.decision & ~MATH_SCREEN) | (m.use_sub ? MATH_SCREEN : 0));
  const uint32_t sub_half = blend(p, m, sub_decision, sub_transparent ? m.fixed_channels : sub, left.main);
  left = {d, main};
  return average(sub_half, main_half);
}

}  // namespace ppu_math
