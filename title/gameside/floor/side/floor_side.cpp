// The floor game side's exports: the floor's machinery as it is.
#include "title/gameside/floor/floor_game_side.h"

namespace {
const GameSideExports g_exports = floor_game_side_exports();
}  // namespace

extern "C" const GameSideExports* game_side_exports(void) { return &g_exports; }

extern "C" bool SnesInit(const uint8_t* rom, uint32_t size) { return floor_snes_init(rom, size); }
