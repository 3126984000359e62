// Widescreen margins. The per-layer clip configuration, HUD anchoring and
// margin placement are filled in by their own change; until then every
// background but BG3 extends into the margins and sprites keep their X.
#include "core/ppu_widescreen.h"

#include "core/ppu.h"

void ppu_set_widescreen_margin(Ppu* ppu, int margin) {
  const uint16_t m = uint16_t(margin < 0 ? 0 : margin > PPU_MAX_MARGIN ? PPU_MAX_MARGIN : margin);
  ppu->margin_left = ppu->margin_right = ppu->margin = m;
  ppu_ws_reset_clip_config(ppu);
}

void ppu_ws_reset_clip_config(Ppu* ppu) {}

int ppu_ws_layer_margin(const Ppu* ppu, int layer, int line, int margin) {
  if (layer >= 4) return margin;  // sprites and the colour window
  if (ppu->ws_layer_enable && !(ppu->ws_layer_enable >> layer & 1)) return 0;
  // BG3 (usually the HUD) stays inside the screen above its start line.
  if (layer == 2 && (ppu->bg3_ws_start_line == 0 || line < ppu->bg3_ws_start_line)) return 0;
  return margin;
}

int ppu_ws_hud_obj_x(const Ppu* ppu, int k, int y, int x) { return x; }
