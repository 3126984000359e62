// The runtime's end of the console's hook record: APU port traffic through
// the clock sync, the bridge's clock ownership, the frame counter for the PPU
// journal, the VRAM watch and the APU telemetry.
#pragma once

// Fills the console's hook record and points the telemetry recorder at the
// frame counter. Idempotent; recomp_install_game_info calls it.
void recomp_install_console_hooks(void);
