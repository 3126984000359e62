// The layered path's last stage: main and sub screens, colour math with the
// colour window, brightness, and the conversion of a tagged line into the
// host's 32-bit output row. Window decisions are taken once per span; the
// brightness tables fold the 5-to-8-bit expansion, brightness, saturation
// and halving into one lookup per channel.
#include <algorithm>
#include <cstring>

#include "core/ppu.h"
#include "core/ppu_math.h"
#include "core/ppu_render.h"
#include "core/ppu_widescreen.h"

namespace {

using ppu_math::select_by_window;
using ppu_math::to_output;

inline uint16_t pixel_color(const Ppu* p, uint16_t px, int at) {
  const int layer = (px >> 8) & 15;
  if (p->overlay_sprites && (layer == 4 || layer == 6) && (p->overlay_color[at] & 0x8000))
    return p->overlay_color[at] & 0x7FFF;
  return p->cgram[px & 0xFF];
}

// One output pixel of a span; `plain` holds every CGRAM entry converted at
// the current brightness for pixels that take no math.
inline uint32_t compose_pixel(const Ppu* p, const ppu_math::Setup& m, int mode, const uint32_t* plain, int at,
                              bool kept, bool math) {
  const uint16_t main = p->main_line[at];
  if (!(math && ppu_math::takes_math(m, ppu_pixel_layer(main, mode)))) {
    if (!kept) return 0;  // clipped to black
    if (!p->overlay_sprites) return plain[main & 0xFF];
    return to_output(p->bright_table, pixel_color(p, main, at));
  }
  const uint16_t sub = m.use_sub ? p->sub_line[at] : PPU_BACKDROP;
  const bool sub_transparent = !(sub & 0xFF);
  return ppu_math::pixel(p, m, pixel_color(p, main, at), kept, true, sub_transparent ? 0 : pixel_color(p, sub, at),
                         sub_transparent);
}

// The CGRAM converted at the current brightness, brought up to date.
const uint32_t* plain_colors(Ppu* p) {
  const uint16_t key = uint16_t(0x100 | (p->regs.inidisp & 15));
  if (p->plain_brightness != key) {
    for (int i = 0; i < 256; ++i) p->plain_colors[i] = to_output(p->bright_table, p->cgram[i]);
    std::memcpy(p->plain_cgram, p->cgram, sizeof p->plain_cgram);
    p->plain_brightness = key;
  } else {
    // Four entries at a time: a palette changed on every line touches few.
    for (int i = 0; i < 256; i += 4) {
      uint64_t was, now;
      std::memcpy(&was, p->plain_cgram + i, 8);
      std::memcpy(&now, p->cgram + i, 8);
      if (was == now) continue;
      for (int j = i; j < i + 4; ++j) p->plain_colors[j] = to_output(p->bright_table, p->cgram[j]);
      std::memcpy(p->plain_cgram + i, &now, 8);
    }
  }
  return p->plain_colors;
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
  // The game side may draw into the margins once a screen's layers are down.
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

  const ppu_math::Setup m = ppu_math::setup(p);
  const int mode = regs.bgmode & 7;
  // Adding or subtracting a zero fixed colour unhalved changes nothing.
  const bool math_possible = m.layers && !(m.fixed == 0 && !m.halve && !sub_drawn);

  // HUD anchoring may widen the line to the whole margin M: outside the side
  // margins only the anchored layers show.
  const PpuWsWidening wide = ppu_ws_compose_widening(p, line);
  PpuOutputRow out;
  if (ppu_begin_output_row(p, line, &out, wide.widened)) {
    const uint32_t* plain = plain_colors(p);
    uint32_t* row = out.row + out.margin;  // indexed by screen X
    PpuSpanList window;
    const int wl = wide.widened ? out.margin : out.left, wr = wide.widened ? out.margin : out.right;
    ppu_window_spans(&window, p, PPU_WINDOW_COLOR, line, wl, wr);
    const int inner_from = -out.left, inner_to = 256 + out.right;
    for (int k = 0; k < window.count; ++k) {
      const bool inside = window.inside >> k & 1;
      const bool kept = select_by_window(regs.cgwsel >> 6, inside);
      const bool math = math_possible && select_by_window(regs.cgwsel >> 4, inside);
      const int from = std::max<int>(window.edges[k], out.from);
      const int to = std::min<int>(window.edges[k + 1], out.to);
      const auto outer = [&](int x0, int x1) {
        for (int x = x0; x < x1; ++x) {
          const int at = PPU_LINE_ORIGIN + x;
          const bool shown = wide.exempt >> ppu_pixel_layer(p->main_line[at], mode) & 1;
          row[x] = shown ? compose_pixel(p, m, mode, plain, at, kept, math) : 0;
        }
      };
      outer(from, std::min(to, inner_from));
      outer(std::max(from, inner_to), to);
      const int a = std::max(from, inner_from), b = std::min(to, inner_to);
      if (kept && !math && !p->overlay_sprites) {
        for (int x = a; x < b; ++x) row[x] = plain[p->main_line[PPU_LINE_ORIGIN + x] & 0xFF];
        continue;
      }
      for (int x = a; x < b; ++x) row[x] = compose_pixel(p, m, mode, plain, PPU_LINE_ORIGIN + x, kept, math);
    }
  }
  ppu_capture_layer_line(p, 4, line);
}
