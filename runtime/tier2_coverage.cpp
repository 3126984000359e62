// Placeholder: coverage capture arrives with its own module. Until then
// capture never turns on, a frame tick has nothing to do and nothing is
// recorded.
#include "runtime/tier2_coverage.h"

void tier2_set_game_request(bool) {}
void tier2_frame_tick(void) {}
bool tier2_capture_enabled(void) { return false; }
void tier2_set_mod_request(int) {}
int tier2_expose_coverage_mod(void) { return 0; }
const char* tier2_capture_source(void) { return "default"; }
int32_t tier2_note_site(uint32_t, uint32_t, uint8_t, uint8_t, int) { return -1; }
void tier2_site_observed(int32_t) {}
void tier2_note_ram_routine(uint32_t, uint32_t, uint8_t) {}
void tier2_cost_sample(uint32_t, uint8_t, uint8_t, uint32_t) {}
