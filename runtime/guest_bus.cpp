// Placeholder: the guest bus arrives with its own module. Until then there is
// no DRAM refresh state and no I/O counter to reset.
#include "runtime/guest_bus.h"

void recomp_dram_refresh_set(uint64_t, uint64_t) {}
void recomp_io_counters_reset(void) {}
