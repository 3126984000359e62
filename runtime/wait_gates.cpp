// Placeholder: the wait-loop gates arrive with their own module. Until then
// no gate fires.
#include "runtime/wait_gates.h"

bool wait_gates_enabled(void) { return false; }
bool wait_gates_resume(InterpEntry*, int*) { return false; }
bool wait_gates_poll(InterpEntry*, int*) { return false; }
