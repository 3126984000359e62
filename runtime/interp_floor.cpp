// Placeholder: the interpreter floor arrives with its own module; until then
// a frame runs no guest code.
#include "runtime/interp_floor.h"

void interp_run_frame(void) {}
void interp_render_frame(void) {}
void interp_frame_state_reset(void) {}
bool interp_irq_pending(void) { return false; }
void interp_enter_interrupt(uint16_t vector_target, uint64_t deadline) {}
