// Placeholder: the bridge's rings, reports and target file arrive with their
// own module. Until then nothing is recorded and no target is listed.
#include "runtime/bridge_diag.h"

void interp_note_edge(uint32_t, uint32_t, uint8_t, uint8_t, uint16_t) {}
void interp_diag_entry(const InterpEntry*) {}
void interp_diag_step(const InterpEntry*, const InterpStepInfo*) {}
bool interp_diag_step_wanted(void) { return false; }
void interp_diag_resume_event(const InterpResumeEvent*) {}
void interp_diag_step_cap(const InterpEntry*) {}
bool interp_diag_target_listed(uint32_t) { return false; }
