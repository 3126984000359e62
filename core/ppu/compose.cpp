// The layered path's last stage: main and sub screens, colour math with the
// colour window, brightness, and the conversion of a tagged line into the
// host's 32-bit output row. Window decisions are taken once per span; the
// brightness tables fold the 5-to-8-bit expansion, brightness, saturation
// and halving into one lookup per channel.
#include <algorithm>
#include <cstring>

#include "core/ppu/ppu.h"
#include "core/ppu/color_math.h"
#include "core/ppu/pixel.h"
#include "core/ppu/render.h"
#include "core/ppu/widescreen.h"

namespace {

using ppu_math::select_by_window;
using ppu_math::to_output;

// How the pixels of a line find their colours: overlay sprites and direct
// colour aside (kSpecial), a tagged pixel's colour is its CGRAM entry.
struct Colours {
  const Ppu* p;
  int mode;       // BGMODE bits 0-2
  bool overlays;  // the overlay list is set
  bool direct;    // direct colour: BG1's 8 bpp pixels are their own colour
  bool special() const { return overlays || direct; }
};

inline Colours line_colours(const Ppu* p) {
  const int mode = p->regs.bgmode & 7;
  return {p, mode, p->overlay_sprites != nullptr, (p->regs.cgwsel & 1) && (mode == 3 || mode == 4 || mode == 7)};
}

// The colour of a tagged pixel of a screen (0 main, 1 sub) at buffer index
// `at`, as channels (ppu_math::spread).
template <bool kSpecial>
inline ppu_math::Channels pixel_channels(const Colours& c, uint16_t px, int at, int screen) {
  if constexpr (kSpecial) {
    const int layer = (px >> 8) & 15;
    if (c.direct && layer == 0) {
      const int palette = c.mode == 7 ? 0 : c.p->bg1_palette[screen][at];
      return ppu_math::spread(ppu_pixel_direct_color(uint16_t((px & 0xFF) | palette << 8)));
    }
    if (c.overlays && (layer == 4 || layer == 6) && (c.p->overlay_color[at] & 0x8000))
      return ppu_math::spread(c.p->overlay_color[at]);
  }
  return c.p->cgram_channels[px & 0xFF];
}

// One output pixel of a span; `plain` holds every CGRAM entry converted at
// the current brightness for pixels that take no math.
template <bool kSpecial>
inline uint32_t compose_pixel(const Ppu* p, const ppu_math::Setup& m, const Colours& colours, const uint32_t* plain,
                              int at, bool kept, bool math) {
  const uint16_t main = p->main_line[at];
  if (!math) {
    if (!kept) return 0;  // clipped to black
    if (!kSpecial) return plain[main & 0xFF];
    return ppu_math::channels_output(p->bright_table, pixel_channels<kSpecial>(colours, main, at, 0));
  }
  // Whether the pixel's layer takes math decides by selects, not branches
  // (ppu_math::blend): it is as random as the picture. A transparent sub
  // screen's colour is never the operand.
  const uint16_t sub = m.use_sub ? p->sub_line[at] : PPU_BACKDROP;
  const bool layer_math = ppu_math::takes_math(m, ppu_pixel_layer(main, colours.mode));
  return ppu_math::blend(p, m, ppu_math::decide(m, kept, layer_math, !(sub & 0xFF)),
                         pixel_channels<kSpecial>(colours, main, at, 0), pixel_channels<kSpecial>(colours, sub, at, 1));
}

// One output pixel of a hires or pseudo-hires line (ppu_math::hires_pixel);
// `left` is the column to its left and becomes this one.
template <bool kSpecial>
[[gnu::always_inline]] inline uint32_t compose_hires_pixel(const Ppu* p, const ppu_math::Setup& m,
                                                           const Colours& colours, int at, bool kept, bool math,
                                                           ppu_math::HiresLeft& left) {
  const uint16_t main = p->main_line[at], sub = p->sub_line[at];
  const bool sub_transparent = !(sub & 0xFF);
  const ppu_math::Channels main_colour = pixel_channels<kSpecial>(colours, main, at, 0);
  // Unused where the sub screen is transparent (the fixed colour stands in).
  const ppu_math::Channels sub_colour = pixel_channels<kSpecial>(colours, sub, at, 1);
  const ppu_math::Decision d = ppu_math::decide(
      m, kept, math && ppu_math::takes_math(m, ppu_pixel_layer(main, colours.mode)), sub_transparent);
  const uint32_t main_half = ppu_math::blend(p, m, d, main_colour, sub_colour);
  return ppu_math::hires_pixel(p, m, left, d, main_colour, main_half, sub_colour, sub_transparent);
}

// A line's output row, composed span by span of the colour window.
struct LineOutput {
  const Ppu* p;
  ppu_math::Setup m;
  Colours colours;
  const uint32_t* plain;  // CGRAM at the current brightness
  uint32_t* row;          // indexed by screen X
  int inner_from, inner_to;  // outside: black unless the layer is exempt
  uint8_t exempt;
  bool two_halves;
  ppu_math::HiresLeft left;  // hires: the column left of the next one

  bool shown(int x) const {
    return (x >= inner_from && x < inner_to) ||
           (exempt >> ppu_pixel_layer(p->main_line[PPU_LINE_ORIGIN + x], colours.mode) & 1);
  }

  // Columns [from, to) of one colour-window span.
  template <bool kSpecial>
  void span(int from, int to, bool kept, bool math) {
    const int a = std::max(from, inner_from), b = std::min(to, inner_to);
    if (two_halves) {
      // Each column needs the one to its left: in order.
      const auto general = [&](int x0, int x1) {
        for (int x = x0; x < x1; ++x) {
          const uint32_t c = compose_hires_pixel<kSpecial>(p, m, colours, PPU_LINE_ORIGIN + x, kept, math, left);
          row[x] = shown(x) ? c : 0;
        }
      };
      general(from, std::min(to, inner_from));
      int x = a;
      if (!kSpecial && kept && !math && a < b) {
        // No math here: after the first column (whose left neighbour may
        // take math) both halves are plain colours.
        general(x, x + 1);
        const uint32_t fixed = to_output(p->bright_table, m.fixed);
        for (x = a + 1; x < b; ++x) {
          const int at = PPU_LINE_ORIGIN + x;
          // A select, not a branch: where the sub screen is transparent is
          // as random as the picture.
          const uint32_t index = p->sub_line[at] & 0xFF, sub = plain[index];
          row[x] = ppu_math::average(index ? sub : fixed, plain[p->main_line[at] & 0xFF]);
        }
        left.decision = ppu_math::MATH_KEPT;
      }
      general(x, b);
      general(std::max(from, inner_to), to);
      return;
    }
    const auto outer = [&](int x0, int x1) {
      for (int x = x0; x < x1; ++x)
        row[x] = shown(x) ? compose_pixel<kSpecial>(p, m, colours, plain, PPU_LINE_ORIGIN + x, kept, math) : 0;
    };
    outer(from, std::min(to, inner_from));
    outer(std::max(from, inner_to), to);
    if (!kSpecial && kept && !math) {
      for (int x = a; x < b; ++x) row[x] = plain[p->main_line[PPU_LINE_ORIGIN + x] & 0xFF];
      return;
    }
    for (int x = a; x < b; ++x) row[x] = compose_pixel<kSpecial>(p, m, colours, plain, PPU_LINE_ORIGIN + x, kept, math);
  }
};

// The CGRAM converted at the current brightness (and into channels),
// brought up to date.
const uint32_t* plain_colors(Ppu* p) {
  const uint16_t key = uint16_t(0x100 | (p->regs.inidisp & 15));
  const auto convert = [p](int i) {
    p->plain_colors[i] = to_output(p->bright_table, p->cgram[i]);
    p->cgram_channels[i] = ppu_math::spread(p->cgram[i]);
  };
  if (p->plain_brightness != key) {
    for (int i = 0; i < 256; ++i) convert(i);
    std::memcpy(p->plain_cgram, p->cgram, sizeof p->plain_cgram);
    p->plain_brightness = key;
  } else {
    // Four entries at a time: a palette changed on every line touches few.
    for (int i = 0; i < 256; i += 4) {
      uint64_t was, now;
      std::memcpy(&was, p->plain_cgram + i, 8);
      std::memcpy(&now, p->cgram + i, 8);
      if (was == now) continue;
      for (int j = i; j < i + 4; ++j) convert(j);
      std::memcpy(p->plain_cgram + i, &now, 8);
    }
  }
  return p->plain_colors;
}

}  // namespace

bool ppu_line_two_halves(const Ppu* p) {
  const int mode = p->regs.bgmode & 7;
  return mode == 5 || mode == 6 || (p->regs.setini & 0x08);
}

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

  // Hires and pseudo-hires lines show the sub screen in every column.
  const bool two_halves = ppu_line_two_halves(p);
  const bool sub_math = ((regs.cgwsel >> 4) & 3) != 3 && (regs.cgwsel & 2) && (regs.cgadsub & 0x3F);
  const int mode = regs.bgmode & 7;
  const bool hires = mode == 5 || mode == 6;
  // Both screens at once where they show the same layers: each layer's
  // tiles serve both.
  const bool sub_wanted = sub_math || two_halves;
  PpuSharedLayers shared{sub_wanted && regs.ts && mode <= 1, 0};
  ppu_fill_backdrop(p, p->main_line);
  if (hires || shared.on) ppu_fill_backdrop(p, p->sub_line);
  if (hires) ppu_draw_hires_screens(p, line);
  else ppu_draw_bg_layers(p, line, 0, &shared);
  // The game side may draw into the margins once a screen's layers are down.
  const bool hook = p->margin_hook && (p->margin_left || p->margin_right);
  if (hook) p->margin_hook(p, line, 0, p->margin_hook_context);

  bool sub_drawn = false;
  if (sub_wanted) {
    if (!hires && !shared.on) ppu_fill_backdrop(p, p->sub_line);
    if (regs.ts) {
      if (!hires) ppu_draw_bg_layers(p, line, 1, &shared);
      if (hook && sub_math) p->margin_hook(p, line, 1, p->margin_hook_context);
      sub_drawn = true;
    }
  }

  const ppu_math::Setup m = ppu_math::setup(p);
  const Colours colours = line_colours(p);
  // Adding or subtracting a zero fixed colour unhalved changes nothing.
  const bool math_possible = m.layers && !(m.fixed == 0 && !m.halve && !sub_drawn);

  // HUD anchoring may widen the line to the whole margin M: outside the side
  // margins only the anchored layers show.
  const PpuWsWidening wide = ppu_ws_compose_widening(p, line);
  PpuOutputRow out;
  if (ppu_begin_output_row(p, line, &out, wide.widened)) {
    PpuSpanList window;
    const int wl = wide.widened ? out.margin : out.left, wr = wide.widened ? out.margin : out.right;
    ppu_window_spans(&window, p, PPU_WINDOW_COLOR, line, wl, wr);
    LineOutput o{p,           m, colours, plain_colors(p), out.row + out.margin, -out.left, 256 + out.right,
                 wide.exempt, two_halves, ppu_math::hires_line_start(p, m)};
    for (int k = 0; k < window.count; ++k) {
      const bool inside = window.inside >> k & 1;
      const bool kept = select_by_window(regs.cgwsel >> 6, inside);
      const bool math = math_possible && select_by_window(regs.cgwsel >> 4, inside);
      const int from = std::max<int>(window.edges[k], out.from);
      const int to = std::min<int>(window.edges[k + 1], out.to);
      if (colours.special()) o.span<true>(from, to, kept, math);
      else o.span<false>(from, to, kept, math);
    }
  }
  ppu_capture_layer_line(p, 4, line);
}
