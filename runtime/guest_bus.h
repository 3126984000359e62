// The guest bus of translated code: memory accesses with their timing, the
// DRAM refresh charge and the I/O access counters.
#pragma once
#include <cstdint>

// The DRAM refresh state: the remainder in master cycles and the master
// clock seen last (the anchor).
void recomp_dram_refresh_set(uint64_t remainder, uint64_t anchor);
// io_access_count and apu_port_access_count back to 0 (console reset).
void recomp_io_counters_reset(void);
