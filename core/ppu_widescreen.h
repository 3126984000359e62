// Widescreen margins and HUD anchoring: the PPU draws the 256-pixel screen
// with up to 272 extra pixels per side. The host sets the margin; the rest
// is a per-title configuration the game side writes into the Ppu record.
#pragma once
#include <cstdint>

struct Ppu;

// left = right = margin = min(margin, 272); clears the clip configuration.
void ppu_set_widescreen_margin(Ppu* ppu, int margin);
void ppu_ws_reset_clip_config(Ppu* ppu);
// The margin a layer (0-3 BG1-BG4, 4 sprites, 5 colour window) may use on a
// line: `margin`, or 0 when the layer stays inside the 256 pixels.
int ppu_ws_layer_margin(const Ppu* ppu, int layer, int line, int margin);
// Screen X of sprite k (= 2 x index) on sprite line y under HUD anchoring.
int ppu_ws_hud_obj_x(const Ppu* ppu, int k, int y, int x);
