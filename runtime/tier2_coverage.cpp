// Placeholder: coverage capture arrives with its own module. Until then
// capture never turns on and a frame tick has nothing to do.
#include "runtime/tier2_coverage.h"

void tier2_set_game_request(bool) {}
void tier2_frame_tick(void) {}
