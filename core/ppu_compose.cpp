// The layered path's last stage: main and sub screens, colour math with the
// colour window, brightness, and the conversion of a tagged line into the
// host's 32-bit output row. Window decisions are taken once per span; the
// brightness tables fold the 5-to-8-bit expansion, brightness, saturation
// and halving into one lookup per channel.
#include <algorithm>
#include <cstring>

#include "core/ppu.h"
#include "core/ppu_render.h"

namespace {

// CGWSEL selector fields (2 bits) against a span's colour-window bit.
inline bool select_by_window(unsigned field, bool inside) {
  switch (field & 3) {
    case 0: return true;
    case 1: return inside;
    case 2: return !inside;
    default: return false;
  }
}

inline uint16_t pixel_color(const Ppu* p, uint16_t px, int at) {
  const int layer = (px >> 8) & 15;
  if (p->overlay_sprites && (layer == 4 || layer == 6) && (p->overlay_color[at] & 0x8000))
    return p->overlay_color[at] & 0x7FFF;
  return p->cgram[px & 0xFF];
}

inline uint32_t to_output(const uint8_t* table, int r, int g, int b) {
  return uint32_t(table[r]) << 16 | uint32_t(table[g]) << 8 | table[b];
}

struct MathSetup {
  bool possible;    // some pixel of the line may take math
  bool subtract;    // CGADSUB bit 7
  bool halve;       // CGADSUB bit 6
  bool use_sub;     // CGWSEL bit 1: the sub screen is the operand
  uint16_t fixed;   // COLDATA
  uint8_t layers;   // CGADSUB bits 0-5
  int mode;         // BG mode, for mode 0's BG4
};

inline bool takes_math(const MathSetup& m, uint16_t px) {
  const int layer = ppu_pixel_layer(px, m.mode);
  return layer <= 5 && (m.layers >> layer & 1);
}

// One output pixel of a span; `plain` holds every CGRAM entry converted at
// the current brightness for pixels that take no math.
inline uint32_t compose_pixel(const Ppu* p, const MathSetup& m, const uint32_t* plain, int at, bool kept,
                              bool math) {
  const uint16_t main = p->main_line[at];
  if (!(math && takes_math(m, main))) {
    if (!kept) return 0;  // clipped to black
    if (!p->overlay_sprites) return plain[main & 0xFF];
    const uint16_t c = pixel_color(p, main, at);
    return to_output(p->bright_table, c & 31, (c >> 5) & 31, (c >> 10) & 31);
  }
  const uint16_t c = kept ? pixel_color(p, main, at) : 0;  // a clipped pixel still takes its operand
  const int r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
  uint16_t operand = m.fixed;
  bool halve = m.halve;
  if (m.use_sub) {
    const uint16_t sub = p->sub_line[at];
    if (sub & 0xFF) operand = pixel_color(p, sub, at);
    else halve = false;  // a transparent sub screen gives the fixed colour, unhalved
  }
  const int orr = operand & 31, og = (operand >> 5) & 31, ob = (operand >> 10) & 31;
  const uint8_t* table = halve ? p->half_table : p->bright_table;
  if (m.subtract) return to_output(table, std::max(r - orr, 0), std::max(g - og, 0), std::max(b - ob, 0));
  return to_output(table, r + orr, g + og, b + ob);
}

}  // namespace

void ppu_compose_line(Ppu* p, int line) {
  if (line < 1 || line > 224) return;
  for (int l = 0; l < PPU_CAPTURE_LAYERS; ++l) {
    if (p->capture_surface[l] && p->capture_width[l])
      std::memset(reinterpret_cast<uint8_t*>(p->capture_surface[l]) + size_t(line - 1) * p->capture_width[l], 0,
                  p->capture_width[l]);
  }
  const PpuRegisters& regs = p->regs;
  if (regs.inidisp & 0x80) {  // forced blank
    ppu_clear_output_row(p, line);
    return;
  }

  ppu_fill_backdrop(p, p->main_line);
  ppu_draw_bg_layers(p, line, 0);
  const bool hook = p->margin_hook && (p->margin_left || p->margin_right);
  if (hook) p->margin_hook(p, line, 0, p->margin_hook_context);

  bool sub_drawn = false;
  if (((regs.cgwsel >> 4) & 3) != 3 && (regs.cgwsel & 2) && (regs.cgadsub & 0x3F)) {
    ppu_fill_backdrop(p, p->sub_line);
    if (regs.ts) {
      ppu_draw_bg_layers(p, line, 1);
      if (hook) p->margin_hook(p, line, 1, p->margin_hook_context);
      sub_drawn = true;
    }
  }

  MathSetup m;
  m.layers = regs.cgadsub & 0x3F;
  m.fixed = regs.fixed_color & 0x7FFF;
  m.subtract = regs.cgadsub & 0x80;
  m.halve = regs.cgadsub & 0x40;
  m.use_sub = regs.cgwsel & 2;
  m.mode = regs.bgmode & 7;
  m.possible = m.layers && !(m.fixed == 0 && !m.halve && !sub_drawn);

  const int columns = ppu_output_columns(p);
  if (columns > 0) {
    // Screen X lands in column X + M; columns past the pitch are never written.
    uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(p->output) +
                                                size_t(line - 1) * size_t(p->output_pitch));
    const int M = std::min<int>(p->margin, PPU_MAX_MARGIN);
    const int left = std::min<int>(p->margin_left, M), right = std::min<int>(p->margin_right, M);
    for (int col = 0; col < std::min(M - left, columns); ++col) row[col] = 0;
    for (int col = std::max(M + 256 + right, 0); col < columns; ++col) row[col] = 0;

    uint32_t plain[256];
    for (int i = 0; i < 256; ++i) {
      const uint16_t c = p->cgram[i];
      plain[i] = to_output(p->bright_table, c & 31, (c >> 5) & 31, (c >> 10) & 31);
    }
    PpuSpanList window;
    ppu_window_spans(&window, p, PPU_WINDOW_COLOR, line, left, right);
    for (int k = 0; k < window.count; ++k) {
      const bool inside = window.inside >> k & 1;
      const bool kept = select_by_window(regs.cgwsel >> 6, inside);
      const bool math = m.possible && select_by_window(regs.cgwsel >> 4, inside);
      const int from = std::max<int>(window.edges[k], -M);
      const int to = std::min<int>(window.edges[k + 1], columns - M);
      if (kept && !math && !p->overlay_sprites) {
        for (int x = from; x < to; ++x) row[x + M] = plain[p->main_line[PPU_LINE_ORIGIN + x] & 0xFF];
        continue;
      }
      for (int x = from; x < to; ++x) row[x + M] = compose_pixel(p, m, plain, PPU_LINE_ORIGIN + x, kept, math);
    }
  }
  ppu_capture_layer_line(p, 4, line);
}
