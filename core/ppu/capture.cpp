// Layer capture for the game side: a layer (BG1-BG4) whose capture rectangle
// covers the line is drawn into its own scratch line, copied as 32-bit
// pixels into its capture surface and then merged into the screen (or kept
// out of it). Sprites are captured while they are drawn. In modes 1 and 2
// the colour indices of one layer and BG1's palette bits are also kept per
// pixel in the capture planes.
#include <algorithm>
#include <cstring>

#include "core/ppu/ppu.h"
#include "core/ppu/render.h"
#include "core/ppu/tiles.h"

using namespace ppu_tiles;

bool ppu_capture_covers(const Ppu* p, int layer, int line) {
  if (layer < 0 || layer >= PPU_CAPTURE_LAYERS || !p->capture_surface[layer] || !p->capture_width[layer]) return false;
  const PpuCaptureRect& r = p->capture_rects[layer];
  return r.x0 < r.x1 && r.y0 < r.y1 && line - 1 >= r.y0 && line - 1 < r.y1;
}

uint16_t* ppu_layer_draw_target(Ppu* p, int line, int screen, int layer) {
  if (!ppu_capture_covers(p, layer, line)) return screen ? p->sub_line : p->main_line;
  std::memset(p->layer_lines[layer], 0, sizeof p->layer_lines[layer]);
  return p->layer_lines[layer];
}

void ppu_layer_merge_capture(Ppu* p, int line, int screen, int layer, uint16_t* buffer) {
  if (layer >= 4 || !ppu_capture_covers(p, layer, line)) return;
  if (screen == 0) ppu_capture_layer_line(p, layer, line);
  const PpuCaptureRect& r = p->capture_rects[layer];
  const uint16_t* src = p->layer_lines[layer];
  for (int i = 0; i < PPU_LINE_PIXELS; ++i) {
    const int x = i - PPU_LINE_ORIGIN;
    if ((r.flags & 1) && x >= r.x0 && x < r.x1) continue;  // hidden from the picture
    buffer[i] = std::max(buffer[i], src[i]);
  }
}

void ppu_capture_layer_line(Ppu* p, int layer, int line) {
  if (layer < 0 || layer >= PPU_CAPTURE_LAYERS || line < 1 || line > 224) return;
  uint32_t* surface = p->capture_surface[layer];
  const uint32_t width = p->capture_width[layer];
  if (!surface || !width) return;
  const PpuCaptureRect& r = p->capture_rects[layer];
  const int columns = int(width / 4);
  const int l = std::max(0, (columns - 256) / 2);  // a wide surface centres the screen
  const int from = std::max({-l, int(r.x0), -PPU_LINE_ORIGIN});
  const int to = std::min({int(r.x1), columns - l, PPU_LINE_PIXELS - PPU_LINE_ORIGIN});
  uint8_t* row = reinterpret_cast<uint8_t*>(surface) + size_t(line - 1) * width;
  for (int x = from; x < to; ++x) {
    const uint16_t s = p->layer_lines[layer][PPU_LINE_ORIGIN + x];
    uint32_t argb = 0;
    if (s & 0xFF) {
      const uint16_t c = p->cgram[s & 0xFF];
      argb = 0xFF000000u | uint32_t(p->bright_table[c & 31]) << 16 | uint32_t(p->bright_table[(c >> 5) & 31]) << 8 |
             p->bright_table[(c >> 10) & 31];
    }
    std::memcpy(row + size_t(x + l) * 4, &argb, 4);
  }
}

void ppu_capture_layer_indices(Ppu* p, int line, int screen, int layer) {
  if (screen != 0 || line < 1 || line > 224 || !p->capture_selector || layer > 3) return;
  uint8_t* index_row = p->capture_selector == layer + 1 ? p->capture_index_plane[line - 1] : nullptr;
  uint8_t* palette_row = layer == 0 ? p->capture_palette_plane[line - 1] : nullptr;
  if (index_row) std::memset(index_row, 0, 256);
  if (palette_row) std::memset(palette_row, 0, 256);
  if (!index_row && !palette_row) return;

  // Windows as drawn, margins left out; no mosaic and no widescreen rules.
  PpuSpanList spans{};
  if (p->regs.tmw >> layer & 1) {
    ppu_window_spans(&spans, p, layer, line, 0, 0);
  } else {
    spans.edges[0] = 0;
    spans.edges[1] = 256;
    spans.count = 1;
  }
  const BgLayer b = bg_layer(p, layer, big_tiles(p, layer));
  const int y = (line + b.vofs) & 0x3FF;
  for (int k = 0; k < spans.count; ++k) {
    if (spans.inside >> k & 1) continue;
    for (int x = std::max<int>(spans.edges[k], 0); x < std::min<int>(spans.edges[k + 1], 256); ++x) {
      const int sx = (b.hofs + x) & 0x3FF;
      const uint16_t e = map_entry(b, sx, y);
      const uint8_t palette = uint8_t(((e >> 10) & 7) << 4);
      const uint8_t c = uint8_t(tile_row<4>(b, e, sx, y) >> (8 * (sx & 7)));
      if (index_row && c) index_row[x] = palette | c;
      if (palette_row) palette_row[x] = palette;
    }
  }
}
