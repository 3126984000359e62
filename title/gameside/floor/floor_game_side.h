/* The floor game side's machinery: the console for a LoROM or HiROM image
 * with every routine running on the interpreter floor, its save-state block
 * and reset hook. The floor game side exports it as it is
 * (gameside/floor/side/); a generated game side whose routines all run on
 * the floor builds on it and adds what it knows of its dump.
 *
 * C-compatible: generated code may be C. */
#ifndef FABLEWICK_TITLE_FLOOR_GAME_SIDE_H
#define FABLEWICK_TITLE_FLOOR_GAME_SIDE_H

#include <stdbool.h>
#include <stdint.h>

#include "runtime/game_side.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The floor's exports record (GameInfo, SnesInit, console hooks, coverage
 * identity); the caller keeps the copy it hands the runtime. */
GameSideExports floor_game_side_exports(void);

/* The floor's SnesInit: builds the console for the image, or refuses it
 * (recomp_refuse_rom) and answers false. */
bool floor_snes_init(const uint8_t* rom, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
