// Colour math and the conversion to output pixels, shared by the layered
// compose, the per-pixel renderer and HD Mode 7. The brightness tables fold
// the 5-to-8-bit expansion, the INIDISP brightness, saturation and halving
// into one lookup per channel.
#pragma once
#include <algorithm>
#include <cstdint>

#include "core/ppu.h"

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

// The line's colour math registers.
struct Setup {
  uint8_t layers;  // CGADSUB bits 0-5: BG1-BG4, sprites (palettes 4-7), backdrop
  bool subtract;   // CGADSUB bit 7
  bool halve;      // CGADSUB bit 6
  bool use_sub;    // CGWSEL bit 1: the sub screen is the operand
  uint16_t fixed;  // COLDATA
};

inline Setup setup(const Ppu* p) {
  Setup m;
  m.layers = p->regs.cgadsub & 0x3F;
  m.subtract = p->regs.cgadsub & 0x80;
  m.halve = p->regs.cgadsub & 0x40;
  m.use_sub = p->regs.cgwsel & 2;
  m.fixed = p->regs.fixed_color & 0x7FFF;
  return m;
}

// Whether a pixel of layer 0-6 takes math: sprites with palettes 0-3
// (layer 6) never do.
inline bool takes_math(const Setup& m, int layer) { return layer <= 5 && (m.layers >> layer & 1); }

// A pixel that takes math: main colour c (0 when clipped) plus or minus the
// operand, halved or not, clamped per channel.
inline uint32_t apply(const Ppu* p, const Setup& m, uint16_t c, uint16_t operand, bool halve) {
  const int r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
  const int orr = operand & 31, og = (operand >> 5) & 31, ob = (operand >> 10) & 31;
  const uint8_t* table = halve ? p->half_table : p->bright_table;
  if (m.subtract) return to_output(table, std::max(r - orr, 0), std::max(g - og, 0), std::max(b - ob, 0));
  return to_output(table, r + orr, g + og, b + ob);
}

// One output pixel from resolved colours. `sub` is the sub screen's colour
// and `sub_transparent` says it gave the backdrop, which makes the operand
// the fixed colour and cancels halving.
inline uint32_t pixel(const Ppu* p, const Setup& m, uint16_t main, bool kept, bool math, uint16_t sub,
                      bool sub_transparent) {
  if (!math) return kept ? to_output(p->bright_table, main) : 0;
  uint16_t operand = m.fixed;
  bool halve = m.halve;
  if (m.use_sub) {
    if (!sub_transparent) operand = sub;
    else halve = false;
  }
  return apply(p, m, kept ? main : 0, operand, halve);  // a clipped pixel still takes its operand
}

}  // namespace ppu_math
