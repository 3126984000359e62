/* Compiles the game-side interface as C: generated game code may be C, so
 * the header must stay valid C with the same record layouts (its static
 * assertions run here under the C compiler too). */
#include "runtime/game_side.h"
