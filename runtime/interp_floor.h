// Interpreter floor: the frame scheduler that runs a guest with no
// translated code, from the reset and interrupt vectors up to the VBlank
// deadline, and renders the frame afterwards from the PPU's logged writes.
// The three frame entries are declared with C linkage in runtime/game_side.h.
#pragma once
#include <cstdint>

#include "runtime/game_side.h"

// The console's timer IRQ, a SuperFX IRQ line, a Cx4 or SA-1 IRQ pending.
bool interp_irq_pending(void);
void interp_enter_interrupt(uint16_t vector_target, uint64_t deadline);
