// Placeholder: the Mode 7 drawers are filled in by their own change. Until
// then a Mode 7 line shows its sprites over the backdrop and the HD surface
// is left as it is.
#include "core/ppu_mode7.h"

void ppu_draw_bg_mode7(Ppu* ppu, uint16_t* buffer, int line, int screen, uint16_t tag) {}
void ppu_draw_mode7_hd(Ppu* ppu, int line) {}
