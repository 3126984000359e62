// Placeholder: run-ahead arrives with the snapshot module. Until then it is
// never active.
#include "host/runahead.h"

bool runahead_active(void) { return false; }
